// TArvSessionManager: the session store owned by the configuration. It
// serialises changes to the sessions with its own lock and knows whether the
// sessions came from the machine-wide (read-only) hive.
#pragma once

#include <mutex>
#include <string>

#include "settings/session_list.h"

namespace arcavel {

class TArvPluginConfiguration;

class TArvSessionManager {
 public:
  TArvSessionManager(IRegistry& registry, TArvPluginConfiguration* owner);

  TArvPluginConfiguration* Owner() const { return FOwner; }
  TArvSessionList& Sessions() { return FSessionList; }
  const TArvSessionList& Sessions() const { return FSessionList; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  std::recursive_mutex& Lock() { return FLock; }

  bool Add(TArvSession& session, std::u16string_view newName);
  bool Copy(const TArvSession& session);
  bool Delete(TArvSession& session);
  bool Rename(TArvSession& session);
  bool Update(TArvSession& session);

  int Find(std::u16string_view name) const { return FindByName(name); }
  int FindByName(std::u16string_view name) const;
  int FindByDisplayName(std::u16string_view name) const;
  int FindByShortName(std::u16string_view name) const;

  bool Load(TRegistryArea area);
  bool Reload(TRegistryArea area);
  bool SessionExists(std::u16string_view name) const;
  bool Init();

 private:
  IRegistry& FRegistry;
  TArvPluginConfiguration* FOwner;
  std::recursive_mutex FLock;
  bool FReadOnly = false;
  // Last member: destroyed first, saving modified sessions while the rest lives.
  TArvSessionList FSessionList;
};

}  // namespace arcavel
