// TIntegerList (see integer_list.h).
#include "common/integer_list.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/text.h"
#include "common/tokenizer.h"

namespace arcavel {
namespace {

// True when fmt holds exactly one integer conversion (flags, width, then one
// of d i u x X o) and otherwise only text and "%%".
bool IsIntegerFormat(const std::string& fmt) {
  // A precision ("."), a length modifier ("l", "h") or any other conversion makes the format fail,
  // so snprintf only sees one int-sized conversion for its one int argument.
  int conversions = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      ++i;
      continue;
    }
    ++i;
    while (i < fmt.size() && std::string_view("-+ 0#").find(fmt[i]) != std::string_view::npos) ++i;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') ++i;
    if (i >= fmt.size() || std::string_view("diuxXo").find(fmt[i]) == std::string_view::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

// Formats one integer with a printf-style format; a format that is not one
// integer conversion is replaced by "%d" rather than handed to printf.
std::u16string Format1(std::u16string_view fmt, std::int32_t value) {
  // With "%04x", 255 gives "00ff", while "%s" or "%d-%d" falls back to "%d"; the output is cut at
  // 255 bytes.
  std::string f = Utf16ToUtf8(fmt);
  if (!IsIntegerFormat(f)) f = "%d";
  char buf[256];
  std::snprintf(buf, sizeof buf, f.c_str(), value);
  return Utf8ToUtf16(buf);
}

}  // namespace

TIntegerList::TIntegerList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}

TIntegerList::~TIntegerList() {
  // Each item goes through FreeObject, which deletes only when the list owns its objects.
  for (auto& item : FList) FreeObject(item);
}

void TIntegerList::FreeObject(TIntegerItem& item) {
  // The pointer is nulled in either case, so a later FreeObject on the same item deletes nothing.
  if (FOwnsObjects) delete item.FObject;
  item.FObject = nullptr;
}

// limit is Count() when an existing item is read and Count() + 1 where inserting at the end is
// allowed.
void TIntegerList::CheckIndex(std::int32_t index, std::int32_t limit) const {
  if (index < 0 || index >= limit)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TIntegerList::CheckUnsorted() const {
  // Operations that place items at a chosen index or change their values throw on a sorted list,
  // since they could break the order.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
}

void TIntegerList::Grow() {
  std::int32_t delta;
  // Capacity grows by 4 up to 8, by 16 above 8 up to 64, then by a quarter: 0 -> 4, 8 -> 12, 12 ->
  // 28, 72 -> 90. FCapacity is tracked apart from the vector, which reserve only enlarges.
  if (FCapacity > 64) delta = FCapacity / 4;
  else if (FCapacity > 8) delta = 16;
  else delta = 4;
  FCapacity += delta;
  FList.reserve(static_cast<std::size_t>(FCapacity));
}

void TIntegerList::InsertItem(std::int32_t index, const TIntegerItem& item) {
  // Grow runs only when Count() reaches FCapacity; insert places the item before index and shifts
  // the later ones.
  if (Count() == FCapacity) Grow();
  FList.insert(FList.begin() + index, item);
}

void TIntegerList::SetCapacity(std::int32_t value) {
  if (value < 0) throw EListError("List index out of bounds (" + std::to_string(value) + ")");
  // Shrinking below Count() drops items from the end, freeing owned objects, before the new
  // capacity is set.
  while (Count() > value) {
    FreeObject(FList.back());
    FList.pop_back();
  }
  FCapacity = value;
  FList.shrink_to_fit();
  FList.reserve(static_cast<std::size_t>(value));
}

void TIntegerList::SetSorted(bool value) {
  // Switching sorting on sorts the items once; switching it off keeps the current order.
  if (value && !FSorted && Count() > 1)
    QuickSort(0, Count() - 1, [this](std::int32_t a, std::int32_t b) {
      return CompareItems(FList[static_cast<std::size_t>(a)].FInteger, FList[static_cast<std::size_t>(b)].FInteger, a, b);
    });
  FSorted = value;
}

std::int32_t TIntegerList::AddDWord(std::int32_t value, std::uint32_t dword) {
  const std::int32_t index = AddObject(value, nullptr);
  // On a sorted list with dupIgnore, AddObject returns the index of the item already present, so
  // the DWord is written onto that existing item.
  if (index >= 0 && index < Count()) FList[static_cast<std::size_t>(index)].FDWord = dword;
  return index;
}

std::int32_t TIntegerList::AddObject(std::int32_t value, TObject* object) {
  std::int32_t index = Count();
  // Only a sorted list searches: the index Find leaves is where the item goes, dupIgnore returns
  // the existing item's index, and dupError throws. Any other case inserts at that index; an
  // unsorted list always appends.
  if (FSorted) {
    if (Find(value, index)) {
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EListError("List does not allow duplicates");
    }
  }
  InsertItem(index, TIntegerItem{value, object, 0});
  return index;
}

void TIntegerList::InsertObject(std::int32_t index, std::int32_t value, TObject* object) {
  CheckUnsorted();
  // index may equal Count(), which appends.
  CheckIndex(index, Count() + 1);
  InsertItem(index, TIntegerItem{value, object, 0});
}

void TIntegerList::Delete(std::int32_t index) {
  CheckIndex(index, Count());
  FreeObject(FList[static_cast<std::size_t>(index)]);
  FList.erase(FList.begin() + index);
}

void TIntegerList::Exchange(std::int32_t index1, std::int32_t index2) {
  CheckUnsorted();
  CheckIndex(index1, Count());
  CheckIndex(index2, Count());
  std::swap(FList[static_cast<std::size_t>(index1)], FList[static_cast<std::size_t>(index2)]);
}

void TIntegerList::Clear(bool affectCapacity) {
  // Deleting from the end frees each owned object without shifting the remaining items; only
  // affectCapacity resets FCapacity to 0.
  for (std::int32_t i = Count() - 1; i >= 0; --i) Delete(i);
  if (affectCapacity) {
    FList.shrink_to_fit();
    FCapacity = 0;
  }
}

// Only the values are compared; the two indexes are unused here.
int TIntegerList::CompareItems(std::int32_t i1, std::int32_t i2, std::int32_t, std::int32_t) const {
  return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
}

bool TIntegerList::Find(std::int32_t value, std::int32_t& index) const {
  // An unsorted list is searched linearly and gives the first match; a sorted one uses BinaryFind,
  // which is told whether duplicates are accepted.
  if (!FSorted) {
    for (std::int32_t i = 0; i < Count(); ++i)
      if (FList[static_cast<std::size_t>(i)].FInteger == value) {
        index = i;
        return true;
      }
    return false;
  }
  return BinaryFind(
      Count(),
      [this, value](int mid) { return CompareItems(FList[static_cast<std::size_t>(mid)].FInteger, value, -1, -1); },
      FDuplicates == dupAccept, index);
}

std::int32_t TIntegerList::IndexOf(std::int32_t value) const {
  if (!FSorted) {
    for (std::int32_t i = 0; i < Count(); ++i)
      if (CompareItems(FList[static_cast<std::size_t>(i)].FInteger, value, -1, -1) == 0) return i;
    return -1;
  }
  std::int32_t index = -1;
  return Find(value, index) ? index : -1;
}

std::int32_t TIntegerList::Get(std::int32_t index) const {
  CheckIndex(index, Count());
  return FList[static_cast<std::size_t>(index)].FInteger;
}

void TIntegerList::Put(std::int32_t index, std::int32_t value) {
  CheckUnsorted();
  CheckIndex(index, Count());
  FList[static_cast<std::size_t>(index)].FInteger = value;
}

TObject* TIntegerList::GetObject(std::int32_t index) const {
  CheckIndex(index, Count());
  return FList[static_cast<std::size_t>(index)].FObject;
}

void TIntegerList::PutObject(std::int32_t index, TObject* object) {
  CheckIndex(index, Count());
  FList[static_cast<std::size_t>(index)].FObject = object;
}

std::uint32_t TIntegerList::GetDWord(std::int32_t index) const {
  CheckIndex(index, Count());
  return FList[static_cast<std::size_t>(index)].FDWord;
}

void TIntegerList::PutDWord(std::int32_t index, std::uint32_t dword) {
  CheckIndex(index, Count());
  FList[static_cast<std::size_t>(index)].FDWord = dword;
}

void TIntegerList::QuickSort(std::int32_t lo, std::int32_t hi,
                             const std::function<int(std::int32_t, std::int32_t)>& compare) {
  // The loop keeps the larger part for itself and recurses only into the smaller one, which bounds
  // the recursion depth to about log2 of the count.
  while (lo < hi) {
    std::int32_t i = lo;
    std::int32_t j = hi;
    const std::int32_t pivot = lo + (hi - lo) / 2;
    TIntegerItem pivotItem = FList[static_cast<std::size_t>(pivot)];
    // Compare against a copy of the pivot kept at a fixed slot.
    FList.push_back(pivotItem);
    // p is the slot of the copy, past hi, so swaps inside lo..hi never move it; compare is
    // therefore also called with an index one past the original items.
    const std::int32_t p = Count() - 1;
    do {
      while (compare(i, p) < 0) ++i;
      while (compare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FList[static_cast<std::size_t>(i)], FList[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    // The copy is removed before recursing, so Count() is back to the original size.
    FList.pop_back();
    // After partitioning, lo..j holds values not above the pivot and i..hi holds values not below
    // it.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(lo, j, compare);
      lo = i;
    } else {
      if (i < hi) QuickSort(i, hi, compare);
      hi = j;
    }
  }
}

void TIntegerList::Sort() {
  if (FSorted || Count() <= 1) return;
  QuickSort(0, Count() - 1, [this](std::int32_t a, std::int32_t b) {
    return CompareItems(FList[static_cast<std::size_t>(a)].FInteger, FList[static_cast<std::size_t>(b)].FInteger, a, b);
  });
}

void TIntegerList::CustomSort(const std::function<int(const TIntegerList&, std::int32_t, std::int32_t)>& compare) {
  if (FSorted || Count() <= 1) return;
  // The callback gets the list and two indexes and must read items through the list, since one
  // index can be the temporary pivot copy.
  QuickSort(0, Count() - 1, [&](std::int32_t a, std::int32_t b) { return compare(*this, a, b); });
}

void TIntegerList::Reverse() { std::reverse(FList.begin(), FList.end()); }

void TIntegerList::Merge(const TIntegerList& source, bool dwords) {
  for (std::int32_t i = 0; i < source.Count(); ++i) {
    // Each item goes through AddDWord or Add, so in a sorted target duplicates follow FDuplicates;
    // with dwords false the DWords are not copied.
    if (dwords) AddDWord(source.Get(i), source.GetDWord(i));
    else Add(source.Get(i));
  }
}

void TIntegerList::Assign(const TIntegerList& source, bool dwords) {
  // Clearing first frees this list's owned objects; only values, and optionally DWords, come from
  // the source, never its objects.
  Clear(true);
  Merge(source, dwords);
}

std::u16string TIntegerList::GetFmtText(std::u16string_view fmt) const {
  std::u16string out;
  // The run-length form applies only to a sorted list that accepts duplicates: [3, 3, 5] with "%d"
  // gives " 3{2} 5", with a space before every value including the first.
  if (FSorted && FDuplicates == dupAccept && Count() > 0) {
    std::int32_t i = 0;
    while (i < Count()) {
      std::int32_t run = 1;
      while (i + run < Count() && FList[static_cast<std::size_t>(i + run)].FInteger == FList[static_cast<std::size_t>(i)].FInteger) ++run;
      out += u" " + Format1(fmt, FList[static_cast<std::size_t>(i)].FInteger);
      if (run >= 2) out += u"{" + IntToStr(run) + u"}";
      i += run;
    }
    return out;
  }
  // Any other list gives the values in order, separated by single spaces with none in front.
  return SimpleText(fmt);
}

std::u16string TIntegerList::SimpleText(std::u16string_view fmt) const {
  std::u16string out;
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (i > 0) out += u" ";
    out += Format1(fmt, FList[static_cast<std::size_t>(i)].FInteger);
  }
  return out;
}

void TIntegerList::SetText(std::u16string_view text) {
  Clear(true);
  // The contents are replaced by the space-separated numbers of text, each added through Add, so a
  // sorted list orders them as they arrive.
  TStringTokenizer tokens(u" ");
  tokens.SetStr(text);
  const std::int32_t n = tokens.Count();
  for (std::int32_t i = 0; i < n; ++i) Add(tokens.GetNumber(i));
}

// The debug form is "[value: dword]" per item, for example "[5: 0] [7: 12]".
std::u16string TIntegerList::DText() const {
  std::u16string out;
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (i > 0) out += u" ";
    out += u"[" + IntToStr(FList[static_cast<std::size_t>(i)].FInteger) + u": " +
           IntToStr(FList[static_cast<std::size_t>(i)].FDWord) + u"]";
  }
  return out;
}

}  // namespace arcavel
