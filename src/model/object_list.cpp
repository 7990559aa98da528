// Object lists and panel names (see object_list.h).
#include "model/object_list.h"

#include <algorithm>

#include "common/text.h"
#include "model/safe_box.h"

namespace arcavel {

const char16_t* const ArvFsExtensions[kArvObjectTypeCount] = {
    u".safeBox", u".safeBoxGroup", u".account", u".secretAccount", u".file",
    u".certificate", u".creditCard", u".station", u".configuration", u".extfile"};

const char16_t* const CertificateFileExts[14] = {u".CA-BUNDLE", u".CER", u".CERT", u".CRL", u".CRT",
                                                 u".CSR",       u".DER", u".P12",  u".P7B", u".P7R",
                                                 u".P7S",       u".PEM", u".PFX",  u".SPC"};

bool TFsNameList::Add(std::u16string_view name, std::int32_t id) {
  std::u16string key = UpperCase(name);
  if (!FKeys.insert(key).second) return false;
  if (FSorted && !FItems.empty() && FItems.back().Key > key) FSorted = false;
  FItems.push_back(TItem{std::u16string(name), std::move(key), id});
  return true;
}

bool TFsNameList::Contains(std::u16string_view name) const { return FKeys.count(UpperCase(name)) > 0; }

void TFsNameList::Sort() const {
  if (FSorted) return;
  std::sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) { return a.Key < b.Key; });
  FSorted = true;
}

bool TFsNameList::Find(std::u16string_view name, int& index) const {
  Sort();
  const std::u16string key = UpperCase(name);
  auto it = std::lower_bound(FItems.begin(), FItems.end(), key,
                             [](const TItem& item, const std::u16string& k) { return item.Key < k; });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && it->Key == key;
}

int TFsNameList::IndexOf(std::u16string_view name) const {
  int index = 0;
  return Find(name, index) ? index : -1;
}

const std::u16string& TFsNameList::Name(int index) const {
  Sort();
  return FItems.at(static_cast<std::size_t>(index)).Name;
}

std::int32_t TFsNameList::Id(int index) const {
  Sort();
  return FItems.at(static_cast<std::size_t>(index)).Id;
}

const std::u16string* TFsNameList::NameOfId(std::int32_t id) const {
  for (const auto& item : FItems)
    if (item.Id == id) return &item.Name;
  return nullptr;
}

int TFsNameList::RenameAll(const std::vector<std::pair<int, std::u16string>>& renames) {
  Sort();
  int made = 0;
  for (const auto& [index, name] : renames) {
    TItem& item = FItems.at(static_cast<std::size_t>(index));
    std::u16string newKey = UpperCase(name);
    if (newKey != item.Key && FKeys.count(newKey) > 0) continue;
    FKeys.erase(item.Key);
    FKeys.insert(newKey);
    item.Name = name;
    item.Key = std::move(newKey);
    ++made;
  }
  // Positions were those of the order at the start: sorted again only now.
  if (made > 0) FSorted = false;
  return made;
}

void TFsNameList::Clear() {
  FItems.clear();
  FKeys.clear();
  FSorted = true;
}

std::unique_ptr<TArvObject> TArvList::Extract(int index) {
  auto obj = std::move(FItems.at(static_cast<std::size_t>(index)));
  FItems.erase(FItems.begin() + index);
  return obj;
}

void TArvList::Clear() {
  FItems.clear();
  FSorted = false;
}

int TArvList::NumberOfMarked() const {
  return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const auto& o) { return o->Mark(); }));
}

std::int64_t TArvList::Size() const {
  std::int64_t total = 0;
  for (const auto& o : FItems) total += o->Size();
  return total;
}

TArvObject* TArvList::FindBy(std::int32_t id) const {
  for (const auto& o : FItems)
    if (o->Id() == id) return o.get();
  return nullptr;
}

bool TArvList::Find(std::u16string_view name, int& index) const {
  if (!FSorted) return false;
  return BinaryFind(
      Count(), [&](int mid) { return CompareText(FItems[static_cast<std::size_t>(mid)]->Name(), name); },
      FDuplicates == dupAccept, index);
}

void TArvList::SortByName() {
  if (FSorted || Count() <= 1) return;
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return CompareText(a->Name(), b->Name()) < 0; });
  FSorted = true;
}

namespace {
bool IsBox(const TArvObject& obj) { return obj.ObjType() == arvSafeBox || obj.ObjType() == arvSafeBoxGroup; }
bool HoldsBoxKind(TArvObjectSet set) { return set.Contains(arvSafeBox) || set.Contains(arvSafeBoxGroup); }
}  // namespace

bool TArvList::FindSafeBox(std::u16string_view name, std::int32_t& id) const {
  const std::u16string upper = UpperCase(name);
  // A box without a name would be found in every text.
  for (const auto& o : FItems)
    if (IsBox(*o) && !o->Name().empty() && upper.find(UpperCase(o->Name())) != std::u16string::npos) {
      id = o->Id();
      return true;
    }
  return false;
}

bool TArvList::FindSafeBox(std::int32_t id, std::u16string& name) const {
  name.clear();
  for (const auto& o : FItems)
    if (IsBox(*o) && o->Id() == id) {
      name = o->Name();
      return true;
    }
  return false;
}

void TArvList::Populate(TFsNameList& list, TArvObjectSet whatObjects, bool allObjects) const {
  list.Clear();
  for (const auto& o : FItems) {
    std::u16string s = o->Name();
    if (IsBox(*o) && HoldsBoxKind(whatObjects) && whatObjects.Contains(o->ObjType())) {
      const auto& box = static_cast<const TArvSafeBox&>(*o);
      if (const TArvObject* parent = FindBy(box.ParentId()); parent != nullptr && IsBox(*parent))
        s += u" / " + parent->Name();
      if (!box.OwnerName().empty()) s += u" (" + box.OwnerName() + u")";
      if (allObjects || box.HasPermissionToCreate()) {
        const bool groupsOnly = whatObjects.Contains(arvSafeBoxGroup) && !whatObjects.Contains(arvSafeBox);
        if (o->ObjType() == arvSafeBox && groupsOnly) s.clear();
        if (o->ObjType() == arvSafeBoxGroup && !groupsOnly) s.clear();
      } else {
        s.clear();
      }
      if (!s.empty() && list.Contains(s)) s += box.PrivateBox() ? u" - private" : u" - shared";
    }
    if (!s.empty() && whatObjects.Contains(o->ObjType())) list.Add(s, o->Id());
  }
}

std::u16string ListedSuffix(TArvObjectType kind) {
  switch (kind) {
    case arvAccount:
    case arvAccountSec:
    case arvCreditCard:
    case arvStation:
    case arvConfiguration: return LowerCaseAscii(ArvFsExtensions[kind]);
    default: return {};
  }
}

std::u16string NewObjectName(std::u16string_view hostName, TFsNameStyle style) {
  std::u16string name(hostName);
  if (style == TFsNameStyle::Posix)
    for (auto& c : name)
      if (c == kPosixBackslashStandIn) c = u'\\';
  return name;
}

std::u16string TArvFileSysList::EscapeFsStr(std::u16string_view name, TFsNameStyle style) {
  std::u16string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (style == TFsNameStyle::Posix && c == u'\\') out += kPosixBackslashStandIn;
    else if (style == TFsNameStyle::Posix && c == u'/') out += kPosixSlashStandIn;
    else if (c == u'\\') out += u"//";
    else if (c == u':') out += u";;";
    else out.push_back(c);
  }
  return out;
}

std::u16string TArvFileSysList::PanelName(const TArvObject& obj, const TFsNameList& list,
                                          TArvObjectSet whatObjects, bool allObjects, bool escape,
                                          TFsNameStyle style) const {
  std::u16string s = escape ? EscapeFsStr(obj.Name(), style) : obj.Name();
  if (IsBox(obj)) {
    if (!HoldsBoxKind(whatObjects) || !whatObjects.Contains(obj.ObjType())) return {};
    const auto& box = static_cast<const TArvSafeBox&>(obj);
    if (!box.OwnerName().empty()) s += u" (" + box.OwnerName() + u")";
    // The owner's name is part of the panel name: escape it as well.
    if (escape) s = EscapeFsStr(s, style);
    if (!allObjects && !box.HasPermissionToCreate()) return {};
    if (!s.empty() && list.Contains(s)) s += box.PrivateBox() ? u" - private" : u" - shared";
  } else {
    s += ListedSuffix(obj.ObjType());
  }
  if (!whatObjects.Contains(obj.ObjType())) return {};
  return s;
}

void TArvFileSysList::Populate(TFsNameList& list, TArvObjectSet whatObjects, bool escape, bool allObjects,
                               TFsNameStyle style) {
  list.Clear();
  if (escape)
    for (auto& o : FItems) o->SetName(EscapeFsStr(o->Name(), style));
  for (const auto& o : FItems) {
    const std::u16string s = PanelName(*o, list, whatObjects, allObjects, escape, style);
    if (!s.empty()) list.Add(s, o->Id());
  }
}

void TArvFileSysList::PopulateLevel(TFsNameList& displayNames, TFsNameList& fsNames, TArvObjectSet whatObjects,
                                    bool allObjects, TFsNameStyle style) {
  displayNames.Clear();
  fsNames.Clear();
  for (const auto& o : FItems) {
    const std::u16string d = PanelName(*o, displayNames, whatObjects, allObjects, false, style);
    const std::u16string f = PanelName(*o, fsNames, whatObjects, allObjects, true, style);
    if (d.empty() || f.empty()) continue;
    // A name the level shows already (letter case aside: a host may compare
    // names without it) is told apart by a counter, "report (2).txt", so
    // that every object is listed and each name leads to its own object.
    std::u16string shown = d, fsShown = f;
    for (int n = 2; (displayNames.Contains(shown) || fsNames.Contains(fsShown)) && n <= kMaxNameCounter; ++n) {
      shown = Numbered(d, n, IsBox(*o));
      fsShown = Numbered(f, n, IsBox(*o));
    }
    if (displayNames.Contains(shown) || fsNames.Contains(fsShown)) continue;
    displayNames.Add(shown, o->Id());
    fsNames.Add(fsShown, o->Id());
  }
  for (auto& o : FItems) o->SetName(EscapeFsStr(o->Name(), style));
}

std::u16string Numbered(std::u16string_view name, int n, bool box) {
  const std::u16string counter = u" (" + IntToStr(n) + u")";
  const std::size_t dot = name.rfind(u'.');
  if (box || dot == std::u16string_view::npos || dot == 0) return std::u16string(name) + counter;
  return std::u16string(name.substr(0, dot)) + counter + std::u16string(name.substr(dot));
}

TArvObjectType FsExtToArvObjectType(std::u16string_view ext) {
  for (int i = 0; i < kArvObjectTypeCount; ++i)
    if (SameText(ext, ArvFsExtensions[i])) return static_cast<TArvObjectType>(i);
  return arvSafeBox;
}

bool IsCertificateFile(std::u16string_view fileName) {
  const std::u16string ext = ExtractFileExt(fileName);
  if (ext.empty()) return false;
  const std::u16string upper = UpperCase(ext);
  for (const char16_t* c : CertificateFileExts)
    if (upper == c) return true;
  return false;
}

}  // namespace arcavel
