// The state of one level (see level_data.h).
#include "engine/level_data.h"

#include "common/text.h"
#include "model/file_record.h"

namespace arcavel {

void TLevelData::Clear(bool allFields) {
  if (allFields) {
    FParentBoxId = -1;
    FBoxName.clear();
    FFsBoxName.clear();
    FACL.clear();
    FTypeOf = arvSafeBox;
  }
  FById.clear();
  FARVList.Clear();
  FPopulatedList.Clear();
  FFSList.Clear();
  FRead = false;
}

bool TLevelData::Modifiable() const { return FACL.empty() || FACL.find_first_of(u"Mm") != std::u16string::npos; }

void TLevelData::Populate(TArvObjectSet what, TFsNameStyle style) {
  const bool boxes = what.Bits() == kBoxKinds.Bits();
  FARVList.PopulateLevel(FPopulatedList, FFSList, what, boxes, style);
  FById.clear();
  FById.reserve(static_cast<std::size_t>(FARVList.Count()));
  for (int i = 0; i < FARVList.Count(); ++i) FById.emplace(FARVList.At(i)->Id(), FARVList.At(i));
  FRead = true;
}

void TLevelData::ShowStoredFileExtensions(TFsNameStyle style, std::size_t maxNameLength) {
  // Positions in the list as it is sorted now; the list is sorted again once,
  // after the last rename.
  std::vector<std::pair<int, std::u16string>> renames;
  for (int i = 0; i < FFSList.Count(); ++i) {
    const auto* file = dynamic_cast<const TArvFile*>(ObjectOf(FFSList.Id(i)));
    if (file == nullptr || (file->ObjType() != arvFile && file->ObjType() != arvCertificate)) continue;
    const std::u16string& name = FFSList.Name(i);
    const std::u16string stored = TArvFileSysList::EscapeFsStr(ExtractFileExt(file->Filename()), style);
    const std::u16string own = ExtractFileExt(name);
    if (stored.empty() || SameText(stored, own)) continue;
    std::size_t base = name.size() - own.size();
    if (base + stored.size() > maxNameLength) base = maxNameLength > stored.size() ? maxNameLength - stored.size() : 0;
    std::u16string shown;
    shown.reserve(base + stored.size());
    shown.append(name, 0, base);
    shown += stored;
    renames.emplace_back(i, std::move(shown));
  }
  // A shown name that another entry already has (in any case) is not used:
  // two equal names on one level could not be told apart.
  FFSList.RenameAll(std::move(renames));
}

TArvObject* TLevelData::ObjectOf(std::int32_t id) const {
  const auto it = FById.find(id);
  return it != FById.end() ? it->second : nullptr;
}

TArvObject* TLevelData::ObjectNamed(std::u16string_view name) const {
  // The host knows the file-system names: they are looked up first.
  int index = 0;
  if (FFSList.Find(name, index)) return ObjectOf(FFSList.Id(index));
  if (FPopulatedList.Find(name, index)) return ObjectOf(FPopulatedList.Id(index));
  return nullptr;
}

}  // namespace arcavel
