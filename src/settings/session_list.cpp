// TArvSessionList (see session_list.h).
#include "settings/session_list.h"

#include "common/text.h"
#include "platform/ports/registry.h"
#include "settings/configuration.h"
#include "settings/session_manager.h"

namespace arcavel {
TArvSessionList::TArvSessionList(IRegistry& registry, TArvSessionManager* owner)
    : FRegistry(registry), FOwner(owner) {}

TArvSessionList::~TArvSessionList() {
  try {
    Save();
  } catch (...) {
    // Nothing may escape a destructor; the registry reports failures by result.
  }
}

TSessionSettings TArvSessionList::SessionDefaults() const {
  TSessionSettings d;
  if (FOwner != nullptr && FOwner->Owner() != nullptr) {
    const TArvPluginConfiguration& cfg = *FOwner->Owner();
    d.AccessCodeTimeout = cfg.AccessCodeTimeout();
    d.EditableRecords = cfg.EditableRecords();
    d.FilesWithPasswords = cfg.FilesWithPasswords();
    d.VersionType = cfg.VersionType();
    d.ErrorGrouping = cfg.ErrorGrouping();
    d.ClipCopyMessage = cfg.ClipCopyMessage();
  }
  d.AllowedVersionTypeChange = false;
  d.DisplayHelpFolders = true;
  d.EncryptingFiles = true;
  return d;
}

bool TArvSessionList::GetFindData(TFindData& findData, bool start) {
  if (start) Start();
  if (FReadIndex < 0 || FReadIndex >= Count()) return false;
  At(FReadIndex++).GetFindData(findData);
  return true;
}

bool TArvSessionList::KeyExists(std::u16string_view name) const {
  return FRegistry.KeyExists(TRegRoot::HKCU, SessionKeyPath(name));
}

bool TArvSessionList::Add(TArvSession& session, std::u16string_view newName) {
  const bool ok = session.Save(nullptr, newName);
  if (ok) {
    Load(TRegistryArea::raSelect);
  } else {
    FError = seSaveFailed;
  }
  return ok;
}

bool TArvSessionList::Copy(const TArvSession& session) {
  if (KeyExists(session.Name())) {
    FError = seExists;
    return false;
  }
  const bool ok = TArvSession::Clone(session)->Save();
  if (ok) Load(TRegistryArea::raSelect);
  else FError = seSaveFailed;
  return ok;
}

bool TArvSessionList::Delete(TArvSession& session, bool usePreviousName) {
  const std::u16string& name = usePreviousName ? session.PreviousName() : session.Name();
  if (name.empty() || !FRegistry.DeleteKey(TRegRoot::HKCU, SessionKeyPath(name))) {
    FError = seNoKey;
    return false;
  }
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->get() == &session) {
      FItems.erase(it);
      break;
    }
  Load(TRegistryArea::raSelect);
  return true;
}

// The new key is written before the old one is removed, so a failed save
// never loses the session.
bool TArvSessionList::Rename(TArvSession& session) {
  const std::u16string previous = session.PreviousName();
  if (previous.empty()) {
    FError = seNoKey;
    return false;
  }
  const std::u16string newName = session.Name();
  if (KeyExists(newName)) {
    FError = seExists;
    return false;
  }
  if (!TArvSession::Clone(session)->Save()) {
    FError = seSaveFailed;
    return false;
  }
  if (!FRegistry.DeleteKey(TRegRoot::HKCU, SessionKeyPath(previous))) {
    FRegistry.DeleteKey(TRegRoot::HKCU, SessionKeyPath(newName));
    FError = seNoKey;
    return false;
  }
  Load(TRegistryArea::raSelect);
  return true;
}

bool TArvSessionList::RenMovCopySession(TArvSession& session, std::u16string_view newName, bool copy) {
  // Onto itself (the same name in any case, with or without a session file's
  // extension): the key would be written and then deleted. Saving is all.
  if (SameText(TArvSession::ExtractPureFileName(newName), session.Name())) {
    if (session.Save()) return true;
    FError = seSaveFailed;
    return false;
  }
  // Adding reloads the list, which may free session: keep what is needed.
  auto clone = TArvSession::Clone(session);
  const std::u16string oldName = session.Name();
  if (!Add(*clone, newName)) return false;
  if (copy) return true;
  auto old = TArvSession::Clone(*clone, oldName);
  return Delete(*old, false);
}

bool TArvSessionList::Update(TArvSession& session) {
  if (!KeyExists(session.Name())) {
    FError = seNoKey;
    return false;
  }
  if (!session.Save()) {
    FError = seSaveFailed;
    return false;
  }
  return Load(TRegistryArea::raSelect);
}

bool TArvSessionList::Exists(const TArvSession& session, bool usePreviousName) const {
  return KeyExists(usePreviousName ? session.PreviousName() : session.Name());
}

bool TArvSessionList::Save() {
  // Machine-wide sessions are read-only: nothing of them is written (above
  // all not into the user's own store).
  if (FOwner != nullptr && FOwner->ReadOnly()) return true;
  // One rewrite of the store for all of them.
  TRegistryBatch batch(FRegistry);
  std::vector<TArvSession*> saved;
  bool ok = true;
  for (auto& s : FItems) {
    // A session stored under a name no session may take stays as it is
    // stored (it cannot be written under that name): the others are saved.
    if (!s->Modified() || !TArvSession::UsableName(s->Name())) continue;
    if (!s->Save()) {
      ok = false;
      break;
    }
    saved.push_back(s.get());
  }
  if (!batch.Commit()) {
    // Nothing reached the store: the sessions are still to be saved.
    for (TArvSession* s : saved) s->SetModified(true);
    ok = false;
  }
  if (!ok) FError = seSaveFailed;
  return ok;
}

int TArvSessionList::Find(std::u16string_view name, TSessionFindKind kind) const {
  for (int i = 0; i < Count(); ++i) {
    const TArvSession& s = At(i);
    switch (kind) {
      case TSessionFindKind::Name:
        if (SameText(s.Name(), name)) return i;
        break;
      case TSessionFindKind::DisplayName:
        if (SameText(s.DisplayName(), name)) return i;
        break;
      case TSessionFindKind::ShortName:
        if (SameText(s.ShortName(), name)) return i;
        break;
    }
  }
  // A name as the sessions folder shows it: a stored name that cannot be
  // listed as it is was shown escaped. A session whose own name is the same
  // text was found above.
  if (kind == TSessionFindKind::ShortName) return -1;
  for (int i = 0; i < Count(); ++i) {
    const TArvSession& s = At(i);
    if (TArvSession::UsableName(s.Name())) continue;
    const std::u16string shown = kind == TSessionFindKind::Name
                                     ? TArvSession::ShownName(s.Name())
                                     : TArvSession::ShownName(TArvSession::ExtractPureFileName(s.Name())) + u".ARV";
    if (SameText(shown, name)) return i;
  }
  return -1;
}

void TArvSessionList::Clear() {
  FItems.clear();
  FReadIndex = 0;
}

bool TArvSessionList::Load(TRegistryArea area) {
  FError = seNone;
  FSessionsExist = false;
  Clear();
  TRegRoot root = TRegRoot::HKCU;
  std::u16string keyPath = kSessionsKey;
  switch (area) {
    case TRegistryArea::raSelect:
      if (!FRegistry.KeyExists(TRegRoot::HKLM, kSessionsKey)) {
        if (FOwner != nullptr && FOwner->ReadOnly()) {
          FError = seReadOnly;
          return false;
        }
        if (!FRegistry.KeyExists(TRegRoot::HKCU, kSessionsKey)) {
          FError = seNoKey;
          return false;
        }
      } else {
        root = TRegRoot::HKLM;
      }
      break;
    case TRegistryArea::raHKLM:
    case TRegistryArea::raHKCU:
      root = area == TRegistryArea::raHKLM ? TRegRoot::HKLM : TRegRoot::HKCU;
      if (!FRegistry.KeyExists(root, kSessionsKey)) {
        FError = seNoKey;
        return false;
      }
      if (FOwner != nullptr) FOwner->SetReadOnly(area == TRegistryArea::raHKLM);
      FSessionsExist = true;
      break;
    case TRegistryArea::raHkcuOld:
      keyPath = kOldSessionsKey;
      if (!FRegistry.KeyExists(TRegRoot::HKCU, keyPath)) {
        FError = seNoKey;
        return false;
      }
      FSessionsExist = true;
      break;
  }
  auto sessionsKey = FRegistry.OpenKey(root, keyPath, TRegAccess::Read, false);
  if (!sessionsKey) {
    FError = seNoKey;
    return false;
  }
  bool loaded = false;
  for (const auto& name : sessionsKey->SubKeyNames()) {
    auto key = FRegistry.OpenKey(root, keyPath + u"\\" + name, TRegAccess::Read, false);
    if (!key) {
      FError = seReadOnly;
      continue;
    }
    FItems.push_back(TArvSession::Load(FRegistry, this, name, area, *key));
    loaded = true;
  }
  return loaded;
}

}  // namespace arcavel
