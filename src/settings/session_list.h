// TArvSessionList: the owning list of saved sessions, loaded from the
// registry, with the operations that add, copy, rename, delete and update
// session keys. The list is rebuilt from the registry after every change, so
// sessions held outside it must be clones.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/find_data.h"
#include "settings/session.h"

namespace arcavel {

class IRegistry;
class TArvSessionManager;

// ErrorCode values after a list or manager operation.
enum TSessionError : int {
  seNone = 0,
  seExists = 1,    // a session with the target name already exists
  seNoKey = 2,     // a key needed is missing or could not be opened or deleted
  seReadOnly = 3,  // read-only store, or a session key could not be opened
  seSaveFailed = 4,
};

enum class TSessionFindKind { Name = 0, DisplayName = 1, ShortName = 2 };

class TArvSessionList {
 public:
  TArvSessionList(IRegistry& registry, TArvSessionManager* owner);
  // Saves every modified session first.
  ~TArvSessionList();
  TArvSessionList(const TArvSessionList&) = delete;
  TArvSessionList& operator=(const TArvSessionList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TArvSession& At(int index) { return *FItems.at(static_cast<std::size_t>(index)); }
  const TArvSession& At(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
  bool Exist() const { return FSessionsExist; }
  int ErrorCode() const { return FError; }
  TArvSessionManager* Owner() const { return FOwner; }
  // Values a session loaded from the registry takes for the numbers it lacks.
  TSessionSettings SessionDefaults() const;

  void Start() { FReadIndex = 0; }
  bool GetFindData(TFindData& findData, bool start);

  bool Add(TArvSession& session, std::u16string_view newName);
  bool Copy(const TArvSession& session);
  bool Delete(TArvSession& session, bool usePreviousName);
  bool Rename(TArvSession& session);
  bool RenMovCopySession(TArvSession& session, std::u16string_view newName, bool copy);
  bool Update(TArvSession& session);
  bool Exists(const TArvSession& session, bool usePreviousName) const;
  bool Save();
  int Find(std::u16string_view name, TSessionFindKind kind) const;
  bool Load(TRegistryArea area);
  // Frees the sessions without saving them.
  void Clear();

 private:
  bool KeyExists(std::u16string_view name) const;

  IRegistry& FRegistry;
  TArvSessionManager* FOwner;
  std::vector<std::unique_ptr<TArvSession>> FItems;
  bool FSessionsExist = false;
  int FError = seNone;
  int FReadIndex = 0;
};

}  // namespace arcavel
