// TIntegerList: sorting, duplicates, values and text forms.
#include "common/integer_list.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

std::vector<std::int32_t> Values(const TIntegerList& l) {
  // Copies the list out through Count and Get, so a whole content can be compared in one
  // expectation.
  std::vector<std::int32_t> out;
  for (std::int32_t i = 0; i < l.Count(); ++i) out.push_back(l.Get(i));
  return out;
}

TEST(IntegerList, SortedListsHandleDuplicatesByMode) {
  // A new list is sorted and ignores duplicates. Adding an existing value adds nothing and returns
  // that value's index: 5 sits at index 1, after 3.
  TIntegerList ignore;
  ignore.Add(5);
  ignore.Add(3);
  EXPECT_EQ(ignore.Add(5), 1);
  EXPECT_EQ(Values(ignore), (std::vector<std::int32_t>{3, 5}));

  TIntegerList error;
  error.SetDuplicates(dupError);
  error.Add(5);
  error.Add(3);
  // With dupError, a duplicate throws EListError, and the catch checks its message.
  try {
    error.Add(5);
    FAIL() << "duplicate accepted";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List does not allow duplicates");
  }

  TIntegerList accept;
  accept.SetDuplicates(dupAccept);
  for (int v : {2, 1, 1, 7, 1}) accept.Add(v);
  EXPECT_EQ(Values(accept), (std::vector<std::int32_t>{1, 1, 1, 2, 7}));
  std::int32_t index = -1;
  // With dupAccept every copy is kept in order. Find then reports the first of equal values, index
  // 0.
  EXPECT_TRUE(accept.Find(1, index));
  EXPECT_EQ(index, 0);
  // When the value is absent, Find returns false and gives its insertion point: 5 would go before
  // 7, at index 4.
  EXPECT_FALSE(accept.Find(5, index));
  EXPECT_EQ(index, 4);
  // Text writes a run of equal values once with its count in braces.
  EXPECT_EQ(accept.Text(), u" 1{3} 2 7");
}

TEST(IntegerList, ValuesTravelWithTheirItems) {
  TIntegerList l;
  // AddDWord keeps an extra unsigned value with each item, and sorting moves the value with its
  // item. 200 goes before 404, yet 404 keeps 17.
  l.AddDWord(404, 17);
  l.AddDWord(200, 3);
  std::int32_t index = -1;
  ASSERT_TRUE(l.Find(404, index));
  EXPECT_EQ(l.GetDWord(index), 17u);
  EXPECT_EQ(l.IndexOf(200), 0);
  EXPECT_EQ(l.IndexOf(999), -1);
  EXPECT_EQ(l.DText(), u"[200: 3] [404: 17]");
  TIntegerList copy;
  // Assign copies these values only when its flag is set; otherwise they read as 0.
  copy.Assign(l, true);
  EXPECT_EQ(copy.GetDWord(1), 17u);
  copy.Assign(l, false);
  EXPECT_EQ(copy.GetDWord(1), 0u);
}

TEST(IntegerList, UnsortedListsAllowPositionalOperations) {
  TIntegerList l;
  // Positional operations are allowed only on an unsorted list, which keeps the order in which
  // items were added.
  l.SetSorted(false);
  l.Add(3);
  l.Add(1);
  EXPECT_EQ(l.Text(), u"3 1");
  // Trace: 3 1, then 3 9 1 after the insert, then 1 9 3 after the exchange, then 1 4 3 after the
  // put, then 3 4 1 after the reverse.
  l.Insert(1, 9);
  l.Exchange(0, 2);
  EXPECT_EQ(Values(l), (std::vector<std::int32_t>{1, 9, 3}));
  l.Put(1, 4);
  l.Reverse();
  EXPECT_EQ(Values(l), (std::vector<std::int32_t>{3, 4, 1}));
  // The comparator returns a difference, negative, zero or positive. Here b minus a sorts in
  // descending order.
  l.CustomSort([](const TIntegerList& list, std::int32_t a, std::int32_t b) { return list.Get(b) - list.Get(a); });
  EXPECT_EQ(Values(l), (std::vector<std::int32_t>{4, 3, 1}));
  // Turning sorting back on re-sorts in ascending order.
  l.SetSorted(true);
  EXPECT_EQ(Values(l), (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(l.SimpleText(u"<%03d>"), u"<001> <003> <004>");
  EXPECT_EQ(l.SimpleText(u"%s"), u"1 3 4");  // not an integer format: plain numbers
}

// Every misuse throws EListError whose message names the rule or the bad index. Exchange(0, 0) is
// refused on a sorted list even though it would move nothing.
TEST(IntegerList, ErrorsNameTheProblem) {
  TIntegerList l;
  l.Add(1);
  struct Case {
    std::function<void()> Action;
    const char* Message;
  } cases[] = {
      {[&] { l.Put(0, 2); }, "Operation not allowed on sorted list"},
      {[&] { l.Insert(0, 2); }, "Operation not allowed on sorted list"},
      {[&] { l.Exchange(0, 0); }, "Operation not allowed on sorted list"},
      {[&] { l.Get(1); }, "List index out of bounds (1)"},
      {[&] { l.Delete(-1); }, "List index out of bounds (-1)"},
      {[&] { l.GetDWord(5); }, "List index out of bounds (5)"},
  };
  for (const auto& c : cases) {
    try {
      c.Action();
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(IntegerList, TextRoundTripAndOwnedObjects) {
  TIntegerList l;
  // SetText reads items separated by blanks into the sorted list. The second 3 is ignored, and the
  // word "x" becomes -2147483647.
  l.SetText(u"  7 3  x 3 ");
  EXPECT_EQ(Values(l), (std::vector<std::int32_t>{-2147483647, 3, 7}));

  // Counts its own destructions through a reference, so the test sees when the list frees each
  // object.
  struct TCounted : TObject {
    explicit TCounted(int& n) : N(n) {}
    ~TCounted() override { ++N; }
    int& N;
  };
  int freed = 0;
  {
    // An owning list deletes an item's object when the item is deleted, when SetCapacity drops
    // items beyond the new capacity, and at destruction. That makes the count 1, then 2, then 3.
    TIntegerList owning(true);
    owning.AddObject(1, new TCounted(freed));
    owning.AddObject(2, new TCounted(freed));
    owning.AddObject(3, new TCounted(freed));
    owning.Delete(0);
    EXPECT_EQ(freed, 1);
    owning.SetCapacity(1);
    EXPECT_EQ(freed, 2);
  }
  EXPECT_EQ(freed, 3);
}

}  // namespace
}  // namespace arcavel
