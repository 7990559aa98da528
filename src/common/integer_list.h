// TIntegerList: a list of 32-bit integers, sorted by default, each item
// carrying an object slot or a 32-bit value (status-code tables, id lists).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace arcavel {

// The root of objects that a list may own.
class TObject {
 public:
  virtual ~TObject() = default;
};

class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TIntegerList {
 public:
  explicit TIntegerList(bool ownsObjects = false);
  virtual ~TIntegerList();
  TIntegerList(const TIntegerList&) = delete;
  TIntegerList& operator=(const TIntegerList&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
  std::int32_t Capacity() const { return FCapacity; }
  void SetCapacity(std::int32_t value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }

  std::int32_t Add(std::int32_t value) { return AddObject(value, nullptr); }
  std::int32_t AddDWord(std::int32_t value, std::uint32_t dword);
  std::int32_t AddObject(std::int32_t value, TObject* object);
  void Insert(std::int32_t index, std::int32_t value) { InsertObject(index, value, nullptr); }
  void InsertObject(std::int32_t index, std::int32_t value, TObject* object);
  void Delete(std::int32_t index);
  void Exchange(std::int32_t index1, std::int32_t index2);
  void Clear(bool affectCapacity = true);

  bool Find(std::int32_t value, std::int32_t& index) const;
  std::int32_t IndexOf(std::int32_t value) const;
  std::int32_t Indexes(std::int32_t value) const { return IndexOf(value); }

  std::int32_t Get(std::int32_t index) const;
  void Put(std::int32_t index, std::int32_t value);
  TObject* GetObject(std::int32_t index) const;
  void PutObject(std::int32_t index, TObject* object);
  std::uint32_t GetDWord(std::int32_t index) const;
  void PutDWord(std::int32_t index, std::uint32_t dword);

  void Sort();
  void CustomSort(const std::function<int(const TIntegerList&, std::int32_t, std::int32_t)>& compare);
  void Reverse();
  void Assign(const TIntegerList& source, bool dwords);
  void Merge(const TIntegerList& source, bool dwords);

  // Items joined with single spaces (see the text forms in the .cpp).
  std::u16string GetFmtText(std::u16string_view fmt) const;
  std::u16string SimpleText(std::u16string_view fmt) const;
  std::u16string Text() const { return GetFmtText(u""); }
  void SetText(std::u16string_view text);
  std::u16string DText() const;

 protected:
  // Negative, zero or positive as i1 is below, equal to or above i2; the
  // indexes are -1 when a value is looked up.
  virtual int CompareItems(std::int32_t i1, std::int32_t i2, std::int32_t index1, std::int32_t index2) const;

 private:
  struct TIntegerItem {
    std::int32_t FInteger = 0;
    TObject* FObject = nullptr;
    std::uint32_t FDWord = 0;
  };
  void CheckIndex(std::int32_t index, std::int32_t limit) const;
  void CheckUnsorted() const;
  void Grow();
  void InsertItem(std::int32_t index, const TIntegerItem& item);
  void FreeObject(TIntegerItem& item);
  void QuickSort(std::int32_t lo, std::int32_t hi,
                 const std::function<int(std::int32_t, std::int32_t)>& compare);

  std::vector<TIntegerItem> FList;
  std::int32_t FCapacity = 0;
  bool FSorted = true;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace arcavel
