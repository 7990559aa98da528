// Safe boxes and safe box groups: the folders of a session.
#pragma once

#include "model/object.h"

namespace arcavel {

// Selects which of the two modified flags ClearWatched resets.
enum TWatchedType { wtChanges, wtAccesses };

// A folder of records. Watch settings carry their own modified flags, so a changed setting can be
// told apart from a value that was read in.
class TArvSafeBox : public TArvObject {
 public:
  explicit TArvSafeBox(const TJsonValue& json);
  // A box about to be created on the server.
  TArvSafeBox(std::u16string_view name, std::u16string_view passwordPattern, bool privateBox, std::int32_t parentId);
  ~TArvSafeBox() override;

  TArvObjectType ObjType() const override { return arvSafeBox; }
  void SaveToList(std::vector<std::u16string>* list) const override;
  TJsonValue SaveTo(bool update, bool fileContent, TJsonMode mode = TJsonMode::Build) const override;
  void WipeStrings() override;

  const std::u16string& PasswordPattern() const { return FPasswordPattern; }
  void SetPasswordPattern(std::u16string_view value) { FPasswordPattern = value; }
  bool PrivateBox() const { return FPrivateBox; }
  void SetPrivateBox(bool value) { FPrivateBox = value; }
  std::int32_t ParentId() const { return FParentId; }
  void SetParentId(std::int32_t value) { FParentId = value; }
  const std::u16string& OwnerName() const { return FOwnerName; }
  const std::u16string& BoxACL() const { return FBoxACL; }
  bool WatchedChanges() const { return FWatchedChanges; }
  void SetWatchedChanges(bool value);
  bool WatchedAccesses() const { return FWatchedAccesses; }
  void SetWatchedAccesses(bool value);
  bool WatchedChangesModified() const { return FWatchedChangesModified; }
  bool WatchedAccessesModified() const { return FWatchedAccessesModified; }
  // True while either watch setting has been set and not yet cleared by ClearWatched.
  bool WatchedModified() const { return FWatchedChangesModified || FWatchedAccessesModified; }
  void ClearWatched(std::initializer_list<TWatchedType> types);
  // The permission letters, case-sensitive, anywhere in the text.
  bool HasPermissionToCreate() const { return FBoxACL.find(u'C') != std::u16string::npos; }
  bool HasPermissionToDelete() const { return FBoxACL.find(u'D') != std::u16string::npos; }
  bool HasPermissionToModify() const { return FBoxACL.find(u'M') != std::u16string::npos; }

 private:
  std::u16string FPasswordPattern;
  bool FPrivateBox = false;
  // 0 until a parentId is read or given.
  std::int32_t FParentId = 0;
  std::u16string FOwnerName;
  std::u16string FBoxACL;
  bool FWatchedChanges = false;
  bool FWatchedAccesses = false;
  // Set only by the watch setters and reset only by ClearWatched.
  bool FWatchedAccessesModified = false;
  bool FWatchedChangesModified = false;
};

// Has the same fields and inherits the same constructors. Only the kind it reports, and therefore
// the type it saves, differs from a box.
class TArvSafeBoxGroup final : public TArvSafeBox {
 public:
  using TArvSafeBox::TArvSafeBox;
  TArvObjectType ObjType() const override { return arvSafeBoxGroup; }
};

}  // namespace arcavel
