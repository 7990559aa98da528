// The state of one level (see level_data.h).
#include "engine/level_data.h"

#include "common/text.h"
#include "model/file_record.h"

namespace arcavel {

std::size_t TLevelData::IdSlot(std::int32_t id) const {
  // Ids often run in steps of one: a multiplicative hash spreads them.
  const std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h >> 32) & (FById.size() - 1);
}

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
  std::size_t slots = 16;
  while (slots < static_cast<std::size_t>(FARVList.Count()) * 2) slots *= 2;
  FById.assign(slots, {0, nullptr});
  for (int i = 0; i < FARVList.Count(); ++i) {
    TArvObject* obj = FARVList.At(i);
    std::size_t slot = IdSlot(obj->Id());
    while (FById[slot].second != nullptr && FById[slot].first != obj->Id()) slot = (slot + 1) & (slots - 1);
    if (FById[slot].second == nullptr) FById[slot] = {obj->Id(), obj};
  }
  FRead = true;
}

void TLevelData::ShowStoredFileExtensions(TFsNameStyle style, std::size_t maxNameLength) {
  // Entries as the list holds them (the objects in the order they lie in
  // memory); the renames are applied in the order of the names, and the
  // list is sorted once, after the last.
  std::vector<std::pair<int, std::u16string>> renames;
  for (int i = 0; i < FFSList.Count(); ++i) {
    const auto* file = dynamic_cast<const TArvFile*>(ObjectOf(FFSList.HeldId(i)));
    if (file == nullptr || (file->ObjType() != arvFile && file->ObjType() != arvCertificate)) continue;
    const std::u16string& name = FFSList.HeldName(i);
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
  if (FById.empty()) return nullptr;
  for (std::size_t slot = IdSlot(id);; slot = (slot + 1) & (FById.size() - 1)) {
    if (FById[slot].second == nullptr) return nullptr;
    if (FById[slot].first == id) return FById[slot].second;
  }
}

TArvObject* TLevelData::ObjectNamed(std::u16string_view name) const {
  // The host knows the file-system names: they are looked up first.
  int index = 0;
  if (FFSList.Find(name, index)) return ObjectOf(FFSList.Id(index));
  if (FPopulatedList.Find(name, index)) return ObjectOf(FPopulatedList.Id(index));
  return nullptr;
}

}  // namespace arcavel
