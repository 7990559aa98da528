// TArvSessionManager (see session_manager.h).
#include "settings/session_manager.h"

#include "platform/ports/registry.h"

namespace arcavel {

TArvSessionManager::TArvSessionManager(IRegistry& registry, TArvPluginConfiguration* owner)
    : FRegistry(registry), FOwner(owner), FSessionList(registry, this) {}

bool TArvSessionManager::Add(TArvSession& session, std::u16string_view newName) {
  // FLock is recursive, so a caller already holding the mutex returned by Lock() can call these
  // methods without deadlocking; each one then forwards to the list, whose ErrorCode() tells why a
  // false came back.
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FSessionList.Add(session, newName);
}

bool TArvSessionManager::Copy(const TArvSession& session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FSessionList.Copy(session);
}

bool TArvSessionManager::Delete(TArvSession& session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // The manager always deletes by the session's current name; the list's usePreviousName variant
  // is not reached from here.
  return FSessionList.Delete(session, false);
}

bool TArvSessionManager::Rename(TArvSession& session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FSessionList.Rename(session);
}

bool TArvSessionManager::Update(TArvSession& session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FSessionList.Update(session);
}

// The three lookups differ only in which name kind the list compares, and each returns the list's
// index for use with Sessions().At().
int TArvSessionManager::FindByName(std::u16string_view name) const {
  return FSessionList.Find(name, TSessionFindKind::Name);
}

int TArvSessionManager::FindByDisplayName(std::u16string_view name) const {
  return FSessionList.Find(name, TSessionFindKind::DisplayName);
}

int TArvSessionManager::FindByShortName(std::u16string_view name) const {
  return FSessionList.Find(name, TSessionFindKind::ShortName);
}

bool TArvSessionManager::Load(TRegistryArea area) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FSessionList.Load(area);
}

// Clear frees the sessions without saving, so edits not yet saved are dropped before the area is
// read again.
bool TArvSessionManager::Reload(TRegistryArea area) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FSessionList.Clear();
  return FSessionList.Load(area);
}

// Asks the HKCU registry directly rather than the loaded list, so the answer does not depend on
// which area Init or Load read.
bool TArvSessionManager::SessionExists(std::u16string_view name) const {
  return FRegistry.KeyExists(TRegRoot::HKCU, SessionKeyPath(name));
}

bool TArvSessionManager::Init() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Load's result is ignored here; Exist() decides, and sessions found in HKLM make the whole
  // store read-only.
  FSessionList.Load(TRegistryArea::raHKLM);
  if (FSessionList.Exist()) {
    FReadOnly = true;
    return true;
  }
  FSessionList.Load(TRegistryArea::raHKCU);
  if (FSessionList.Exist()) {
    FReadOnly = false;
    return true;
  }
  // Only when neither HKLM nor HKCU has sessions are the old HKCU sessions loaded, then saved
  // straight away; false means no area loaded.
  if (!FSessionList.Load(TRegistryArea::raHkcuOld)) return false;
  FReadOnly = false;
  FSessionList.Save();
  return true;
}

}  // namespace arcavel
