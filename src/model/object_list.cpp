// Object lists and panel names (see object_list.h).
#include "model/object_list.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"
#include "model/safe_box.h"

namespace arcavel {

const char16_t* const ArvFsExtensions[kArvObjectTypeCount] = {
    u".safeBox", u".safeBoxGroup", u".account", u".secretAccount", u".file",
    u".certificate", u".creditCard", u".station", u".configuration", u".extfile"};

const char16_t* const CertificateFileExts[14] = {u".CA-BUNDLE", u".CER", u".CERT", u".CRL", u".CRT",
                                                 u".CSR",       u".DER", u".P12",  u".P7B", u".P7R",
                                                 u".P7S",       u".PEM", u".PFX",  u".SPC"};

namespace {

// ASCII letters a to z move up by 32 without a table lookup, so 'q' (0x71) becomes 'Q' (0x51).
// Every other unit below 0x80 stays as it is, and anything from 0x80 up goes to UpperChar.
char16_t UpperFast(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return UpperChar(c);
}

// A hash of the name in upper case: equal names in any case hash alike.
std::size_t HashIgnoringCase(std::u16string_view name) {
  // Each unit is upper-cased before it is mixed in, so "Report" and "REPORT" give the same hash.
  // SlotOf relies on this to reach a name's slot whatever its case.
  std::size_t h = 14695981039346656037ULL;
  for (char16_t c : name) h = (h ^ UpperFast(c)) * 1099511628211ULL;
  return h;
}

// Names of different lengths never match. Units are upper-cased only when they differ as written.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperFast(a[i]) != UpperFast(b[i])) return false;
  return true;
}

// The order of CompareText: by upper-case characters, then by length.
bool LessIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Only the common prefix is compared. When one name is a prefix of the other, the shorter sorts
  // first, so "ab" comes before "ABc".
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const char16_t x = UpperFast(a[i]), y = UpperFast(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

// Linear probing from hash & mask. It stops at the first empty slot (-1) or at an entry of equal
// hash and name, and returns that slot either way, so callers test FSlots[slot] >= 0. It needs a
// power-of-two table with at least one free slot, which Rehash keeps.
std::size_t TFsNameList::SlotOf(std::u16string_view name, std::size_t hash) const {
  const std::size_t mask = FSlots.size() - 1;
  std::size_t slot = hash & mask;
  for (; FSlots[slot] >= 0; slot = (slot + 1) & mask) {
    const TItem& item = FItems[static_cast<std::size_t>(FSlots[slot])];
    if (item.Hash == hash && SameIgnoringCase(item.Name, name)) break;
  }
  return slot;
}

// Gives the item's index in FItems, or -1 when the name is absent or the table was never built.
int TFsNameList::Lookup(std::u16string_view name) const {
  if (FSlots.empty()) return -1;
  return FSlots[SlotOf(name, HashIgnoringCase(name))];
}

// Past half full, the table is rebuilt at double size instead, and the rebuild places this item
// too. With 9 items in 16 slots, 18 > 16 gives Rehash(32). An empty table gives Rehash(0), which
// makes 16 slots.
void TFsNameList::Insert(int index) const {
  if (FItems.size() * 2 > FSlots.size()) return Rehash(FSlots.size() * 2);
  const TItem& item = FItems[static_cast<std::size_t>(index)];
  FSlots[SlotOf(item.Name, item.Hash)] = index;
}

// The index must still sit in the table under its current name and hash, so RenameAll calls this
// before changing them.
void TFsNameList::Erase(int index) const {
  // Linear probing: the entries after the freed slot that would no longer be
  // reached move back into it.
  const std::size_t mask = FSlots.size() - 1;
  const TItem& gone = FItems[static_cast<std::size_t>(index)];
  std::size_t hole = SlotOf(gone.Name, gone.Hash);
  FSlots[hole] = -1;
  for (std::size_t next = (hole + 1) & mask; FSlots[next] >= 0; next = (next + 1) & mask) {
    // Example with mask 15 and hole 14: an entry at next 1 with home 15 stays, because 15 lies in
    // (14, 1]. With home 14 it moves into the hole.
    const std::size_t home = FItems[static_cast<std::size_t>(FSlots[next])].Hash & mask;
    // The entry stays when its home lies cyclically in (hole, next].
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    // The moved entry leaves its slot empty, and the scan continues from there as the new hole.
    FSlots[hole] = FSlots[next];
    FSlots[next] = -1;
    hole = next;
  }
}

// The size starts at 16 and doubles until it is at least atLeast and twice the item count. With 20
// items and atLeast 0, that goes 16, 32, then 64. Slots hold FItems indices, so the rebuild
// matches the current item order.
void TFsNameList::Rehash(std::size_t atLeast) const {
  // A power of two (the probes wrap with a mask), at most half full.
  std::size_t slots = 16;
  while (slots < atLeast || FItems.size() * 2 > slots) slots *= 2;
  FSlots.assign(slots, -1);
  for (std::size_t i = 0; i < FItems.size(); ++i)
    FSlots[SlotOf(FItems[i].Name, FItems[i].Hash)] = static_cast<std::int32_t>(i);
}

// With at least twice as many slots as names, the next adds up to that count never trigger
// Insert's rehash.
void TFsNameList::Reserve(std::size_t names) {
  FItems.reserve(names);
  if (names * 2 > FSlots.size()) Rehash(names * 2);
}

// A name already present in any case is refused with false, and the list is left unchanged.
// FSorted stays true only while names arrive in ascending order: "b" after "a" keeps it, "A" after
// "b" clears it.
bool TFsNameList::Add(std::u16string name, std::int32_t id) {
  const std::size_t hash = HashIgnoringCase(name);
  if (!FSlots.empty() && FSlots[SlotOf(name, hash)] >= 0) return false;
  if (FSorted && !FItems.empty() && LessIgnoringCase(name, FItems.back().Name)) FSorted = false;
  FItems.push_back(TItem{std::move(name), id, hash});
  Insert(static_cast<int>(FItems.size() - 1));
  return true;
}

// Sorting moves items, so any index handed out earlier may now name another item. The slots are
// rebuilt at the same size because they store indices.
void TFsNameList::Sort() const {
  if (FSorted) return;
  std::sort(FItems.begin(), FItems.end(), [](const TItem& a, const TItem& b) { return LessIgnoringCase(a.Name, b.Name); });
  FSorted = true;
  Rehash(FSlots.size());
}

// When the name is absent, index receives its insertion point: searching "B" in "a", "c" gives
// index 1 and false.
bool TFsNameList::Find(std::u16string_view name, int& index) const {
  Sort();
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                             [](const TItem& item, std::u16string_view k) { return LessIgnoringCase(item.Name, k); });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && SameIgnoringCase(it->Name, name);
}

int TFsNameList::IndexOf(std::u16string_view name) const {
  int index = 0;
  return Find(name, index) ? index : -1;
}

// Indexes the sorted order, so an index from Find or IndexOf names the same item.
const std::u16string& TFsNameList::Name(int index) const {
  Sort();
  return FItems.at(static_cast<std::size_t>(index)).Name;
}

std::int32_t TFsNameList::Id(int index) const {
  Sort();
  return FItems.at(static_cast<std::size_t>(index)).Id;
}

// A linear scan in the current order that returns the first item with that id. Add does not keep
// ids unique.
const std::u16string* TFsNameList::NameOfId(std::int32_t id) const {
  for (const auto& item : FItems)
    if (item.Id == id) return &item.Name;
  return nullptr;
}

// Indices refer to FItems as it stands, with no Sort first. A rename is skipped when another entry
// already holds the new name. A change of letter case alone always passes.
int TFsNameList::RenameAll(std::vector<std::pair<int, std::u16string>> renames) {
  // Applied in the order of the names they change, so that of two renames
  // to one name the one of the earlier name is made.
  std::sort(renames.begin(), renames.end(), [this](const auto& a, const auto& b) {
    return LessIgnoringCase(FItems.at(static_cast<std::size_t>(a.first)).Name,
                            FItems.at(static_cast<std::size_t>(b.first)).Name);
  });
  int made = 0;
  for (auto& [index, name] : renames) {
    TItem& item = FItems.at(static_cast<std::size_t>(index));
    if (!SameIgnoringCase(name, item.Name) && Lookup(name) >= 0) continue;
    Erase(index);
    item.Hash = HashIgnoringCase(name);
    item.Name = std::move(name);
    Insert(index);
    ++made;
  }
  if (made > 0) FSorted = false;
  return made;
}

// An empty list counts as sorted. The next Insert builds a fresh 16-slot table.
void TFsNameList::Clear() {
  FItems.clear();
  FSlots.clear();
  FSorted = true;
}

// The caller takes ownership, and later objects shift down one index. The name order among the
// rest is unchanged.
std::unique_ptr<TArvObject> TArvList::Extract(int index) {
  auto obj = std::move(FItems.at(static_cast<std::size_t>(index)));
  FItems.erase(FItems.begin() + index);
  return obj;
}

// FSorted becomes false even for an empty list, so Find reports nothing until SortByName runs.
void TArvList::Clear() {
  FItems.clear();
  FSorted = false;
}

int TArvList::NumberOfMarked() const {
  return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const auto& o) { return o->Mark(); }));
}

// Sums each object's Size, the UTF-16 length of its compact update JSON.
std::int64_t TArvList::Size() const {
  std::int64_t total = 0;
  for (const auto& o : FItems) total += o->Size();
  return total;
}

// A linear scan: the first object with the id, or null.
TArvObject* TArvList::FindBy(std::int32_t id) const {
  for (const auto& o : FItems)
    if (o->Id() == id) return o.get();
  return nullptr;
}

// An unsorted list is never searched, so this is meaningful only after SortByName.
bool TArvList::Find(std::u16string_view name, int& index) const {
  if (!FSorted) return false;
  return BinaryFind(
      Count(), [&](int mid) { return CompareText(FItems[static_cast<std::size_t>(mid)]->Name(), name); },
      FDuplicates == dupAccept, index);
}

// A stable sort keeps the current order among names that CompareText treats as equal.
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

// This is a substring test, not equality. The first box in list order whose upper-cased name
// occurs anywhere in the text wins, so "Home" matches the text "Home Servers".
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

// name is cleared first, so it is empty when no box has the id.
bool TArvList::FindSafeBox(std::int32_t id, std::u16string& name) const {
  name.clear();
  for (const auto& o : FItems)
    if (IsBox(*o) && o->Id() == id) {
      name = o->Name();
      return true;
    }
  return false;
}

// A box entry gains " / parent" when its parent is a box in this list, then " (owner)". It is
// dropped when not permitted, or when its kind is the wrong one for the set. A set holding both
// box kinds counts as not groups-only, so groups are dropped. A name still taken after the
// private/shared suffix is refused by Add.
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
    if (!s.empty() && whatObjects.Contains(o->ObjType())) list.Add(std::move(s), o->Id());
  }
}

// Indexed by kind, so the order must follow TArvObjectType. Boxes, groups, files, certificates and
// external files are listed without a suffix.
std::u16string_view ListedSuffix(TArvObjectType kind) {
  // ArvFsExtensions in lower case.
  static const char16_t* const kListed[kArvObjectTypeCount] = {
      u"", u"", u".account", u".secretaccount", u"", u"", u".creditcard", u".station", u".configuration", u""};
  return kListed[kind];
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
  AppendEscaped(out, name, style);
  return out;
}

void TArvFileSysList::AppendEscaped(std::u16string& out, std::u16string_view name, TFsNameStyle style) {
  for (char16_t c : name) {
    if (style == TFsNameStyle::Posix && c == u'\\') out += kPosixBackslashStandIn;
    else if (style == TFsNameStyle::Posix && c == u'/') out += kPosixSlashStandIn;
    else if (style == TFsNameStyle::Posix && (c < 0x20 || c == 0x7F)) out += ControlPicture(c);
    else if (c == u'\\') out += u"//";
    else if (c == u':') out += u";;";
    else out.push_back(c);
  }
}

// An empty result means the object is not listed. A non-box yields its name plus its kind's
// suffix. A box adds its owner and takes the private/shared suffix when list already holds the
// name.
std::u16string TArvFileSysList::PanelName(const TArvObject& obj, const TFsNameList& list,
                                          TArvObjectSet whatObjects, bool allObjects, bool escape,
                                          TFsNameStyle style) const {
  if (!IsBox(obj)) {
    if (!whatObjects.Contains(obj.ObjType())) return {};
    // The name and its kind's suffix, written once into a string of their size.
    const std::u16string_view suffix = ListedSuffix(obj.ObjType());
    std::u16string s;
    s.reserve(obj.Name().size() + suffix.size());
    if (escape) AppendEscaped(s, obj.Name(), style);
    else s += obj.Name();
    s += suffix;
    return s;
  }
  if (!HoldsBoxKind(whatObjects) || !whatObjects.Contains(obj.ObjType())) return {};
  std::u16string s = escape ? EscapeFsStr(obj.Name(), style) : obj.Name();
  const auto& box = static_cast<const TArvSafeBox&>(obj);
  if (!box.OwnerName().empty()) s += u" (" + box.OwnerName() + u")";
  // The owner's name is part of the panel name: escape it as well.
  if (escape) s = EscapeFsStr(s, style);
  if (!allObjects && !box.HasPermissionToCreate()) return {};
  if (!s.empty() && list.Contains(s)) s += box.PrivateBox() ? u" - private" : u" - shared";
  return s;
}

// With escape, each object's own name is first overwritten by its escaped form, so later lookups
// see the escaped names.
void TArvFileSysList::Populate(TFsNameList& list, TArvObjectSet whatObjects, bool escape, bool allObjects,
                               TFsNameStyle style) {
  list.Clear();
  if (escape)
    for (auto& o : FItems) o->SetName(EscapeFsStr(o->Name(), style));
  for (const auto& o : FItems) {
    std::u16string s = PanelName(*o, list, whatObjects, allObjects, escape, style);
    if (!s.empty()) list.Add(std::move(s), o->Id());
  }
}

// An object goes into both lists under the same id, or into neither. Counters run from 2 to
// kMaxNameCounter, and an object still clashing after that is left out.
void TArvFileSysList::PopulateLevel(TFsNameList& displayNames, TFsNameList& fsNames, TArvObjectSet whatObjects,
                                    bool allObjects, TFsNameStyle style) {
  displayNames.Clear();
  fsNames.Clear();
  displayNames.Reserve(FItems.size());
  fsNames.Reserve(FItems.size());
  for (auto& o : FItems) {
    std::u16string d = PanelName(*o, displayNames, whatObjects, allObjects, false, style);
    if (d.empty()) continue;
    std::u16string f = PanelName(*o, fsNames, whatObjects, allObjects, true, style);
    if (f.empty()) continue;
    // A name the level shows already (letter case aside: a host may compare
    // names without it) is told apart by a counter, "report (2).txt", so
    // that every object is listed and each name leads to its own object.
    if (displayNames.Contains(d) || fsNames.Contains(f)) {
      std::u16string shown, fsShown;
      int n = 2;
      do {
        shown = Numbered(d, n, IsBox(*o));
        fsShown = Numbered(f, n, IsBox(*o));
      } while ((displayNames.Contains(shown) || fsNames.Contains(fsShown)) && ++n <= kMaxNameCounter);
      if (displayNames.Contains(shown) || fsNames.Contains(fsShown)) continue;
      d = std::move(shown);
      f = std::move(fsShown);
    }
    displayNames.Add(std::move(d), o->Id());
    fsNames.Add(std::move(f), o->Id());
  }
  // The objects take their escaped names (the file-system names without
  // suffix or counter); a name that needs no escaping is kept as it is.
  for (auto& o : FItems)
    if (o->Name().find_first_of(style == TFsNameStyle::Posix ? u"\\/:" : u"\\:") != std::u16string::npos)
      o->SetName(EscapeFsStr(o->Name(), style));
}

// The counter goes before the last dot, giving "report (2).txt". Boxes, names without a dot and
// names whose only dot leads get it at the end, as in ".profile (2)".
std::u16string Numbered(std::u16string_view name, int n, bool box) {
  const std::u16string counter = u" (" + IntToStr(n) + u")";
  const std::size_t dot = name.rfind(u'.');
  if (box || dot == std::u16string_view::npos || dot == 0) return std::u16string(name) + counter;
  return std::u16string(name.substr(0, dot)) + counter + std::u16string(name.substr(dot));
}

// An unknown extension gives arvSafeBox, the same as ".safeBox".
TArvObjectType FsExtToArvObjectType(std::u16string_view ext) {
  for (int i = 0; i < kArvObjectTypeCount; ++i)
    if (SameText(ext, ArvFsExtensions[i])) return static_cast<TArvObjectType>(i);
  return arvSafeBox;
}

// The extension is upper-cased and compared against the table exactly, so the table's entries must
// stay in upper case. A name without an extension is never a certificate.
bool IsCertificateFile(std::u16string_view fileName) {
  const std::u16string ext = ExtractFileExt(fileName);
  if (ext.empty()) return false;
  const std::u16string upper = UpperCase(ext);
  for (const char16_t* c : CertificateFileExts)
    if (upper == c) return true;
  return false;
}

}  // namespace arcavel
