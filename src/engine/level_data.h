// TLevelData: the state of one level of a panel — which safe box or group it
// lists, the objects the server gave for it, and the two sorted name lists
// (display names and file-system names, each entry with its object's id)
// under which those objects are shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/object_list.h"

namespace arcavel {

// What a panel shows on a level: boxes and groups, or records (external
// files are not listed).
inline constexpr TArvObjectSet kBoxKinds{arvSafeBox, arvSafeBoxGroup};
inline constexpr TArvObjectSet kRecordKinds{arvAccount,    arvAccountSec, arvFile,         arvCertificate,
                                            arvCreditCard, arvStation,    arvConfiguration};

class TLevelData {
 public:
  // With allFields the level forgets which box it lists as well.
  void Clear(bool allFields);
  bool IsClear() const { return FParentBoxId < 0; }
  // Records may be changed here: no rights are known, or they hold "M".
  bool Modifiable() const;
  // The level's objects were read (its name lists are current).
  bool Read() const { return FRead; }

  // Builds both name lists from the objects read (boxes with all objects,
  // records with those the user may see) and indexes the objects by id.
  void Populate(TArvObjectSet what, TFsNameStyle style);
  // File and certificate records are shown under the extension of the file
  // they hold ("Contract" holding contract.pdf as "Contract.pdf"), unless
  // that name is taken on the level; names longer than maxNameLength are cut
  // before the extension.
  void ShowStoredFileExtensions(TFsNameStyle style, std::size_t maxNameLength);
  // The object with this id, or nullptr.
  TArvObject* ObjectOf(std::int32_t id) const;
  // The object shown under name (a file-system name, else a display name;
  // ignoring case), or nullptr. The id comes from the list the name was
  // found in, never from the same position of the other list.
  TArvObject* ObjectNamed(std::u16string_view name) const;

  std::int32_t ParentBoxId() const { return FParentBoxId; }
  void SetParentBoxId(std::int32_t id) { FParentBoxId = id; }
  TArvObjectType TypeOf() const { return FTypeOf; }
  void SetTypeOf(TArvObjectType kind) { FTypeOf = kind; }
  const std::u16string& Name() const { return FBoxName; }
  const std::u16string& FsName() const { return FFsBoxName; }
  void SetNames(std::u16string_view name, std::u16string_view fsName) {
    FBoxName = name;
    FFsBoxName = fsName;
  }
  const std::u16string& ACL() const { return FACL; }
  void SetACL(std::u16string_view acl) { FACL = acl; }
  TArvFileSysList& ARVList() { return FARVList; }
  const TFsNameList& PopulatedList() const { return FPopulatedList; }
  const TFsNameList& FSList() const { return FFSList; }

 private:
  std::int32_t FParentBoxId = -1;
  TArvObjectType FTypeOf = arvSafeBox;
  std::u16string FBoxName;
  std::u16string FFsBoxName;
  std::u16string FACL;
  TArvFileSysList FARVList;
  TFsNameList FPopulatedList;
  TFsNameList FFSList;
  // The objects by id (the first of an id), open addressing with linear
  // probing: a level of many thousand records is indexed without an
  // allocation per record. Free slots hold no object.
  std::vector<std::pair<std::int32_t, TArvObject*>> FById;
  std::size_t IdSlot(std::int32_t id) const;
  bool FRead = false;
};

}  // namespace arcavel
