// TStringTokenizer: items, counting, numbers.
#include "common/tokenizer.h"

#include <gtest/gtest.h>

#include <limits>

namespace arcavel {
namespace {

std::vector<std::u16string> Items(TStringTokenizer& t) {
  // HasMore and GetNext advance a shared position, so this drains a tokenizer once.
  std::vector<std::u16string> out;
  while (t.HasMore()) out.push_back(t.GetNext());
  return out;
}

TEST(Tokenizer, CutsAtTheSeparator) {
  struct Case {
    const char16_t* Text;
    const char16_t* Separator;
    std::vector<std::u16string> Expected;
  } cases[] = {
      {u"a=1&&code=5&", u"&", {u"a=1", u"", u"code=5"}},
      {u" x , y ,z", u",", {u"x", u"y", u"z"}},
      {u"a, b, c", u", ", {u"a", u"b", u"c"}},
      {u"&a", u"&", {u"", u"a"}},
      {u"", u"&", {}},
      {u"single", u"&", {u"single"}},
  };
  // An empty item is kept between adjacent separators and at the start, but a trailing separator
  // adds none. Blanks around items are trimmed, a separator may be longer than one character, and
  // empty text gives no items. Count must agree with the items read.
  for (const auto& c : cases) {
    TStringTokenizer t(c.Text, c.Separator);
    EXPECT_EQ(Items(t), c.Expected);
    EXPECT_EQ(t.Count(), static_cast<std::int32_t>(c.Expected.size()));
  }
}

TEST(Tokenizer, SpaceSeparatorCompactsOnlyThroughTheSetters) {
  const std::u16string text = u"  1   2 3 ";
  TStringTokenizer compacted(u"x");
  // Only the setters compact. Once the separator is a space, runs of spaces shrink to one and the
  // ends are trimmed.
  compacted.SetStr(text);
  compacted.SetSeparator(u" ");
  EXPECT_EQ(compacted.Str(), u"1 2 3");
  EXPECT_EQ(Items(compacted), (std::vector<std::u16string>{u"1", u"2", u"3"}));

  // The constructor keeps every space, so each run gives empty items.
  TStringTokenizer raw(text, u" ");
  EXPECT_EQ(Items(raw), (std::vector<std::u16string>{u"", u"", u"1", u"", u"", u"2", u"3"}));

  TStringTokenizer tabs(u" ");
  // A tab is not compacted, so "a\t b" stays as it was.
  tabs.SetStr(u"a\t b");
  EXPECT_EQ(tabs.Str(), u"a\t b");
}

TEST(Tokenizer, NumbersAndItems) {
  TStringTokenizer v(u"4.2.1805", u".");
  // A negative index reads the first item. An index past the end gives -1 from GetNumber and ""
  // from GetItem.
  EXPECT_EQ(v.GetNumber(0), 4);
  EXPECT_EQ(v.GetNumber(-3), 4);
  EXPECT_EQ(v.GetNumber(1), 2);
  EXPECT_EQ(v.GetItem(2), u"1805");
  EXPECT_EQ(v.GetNumber(3), -1);
  EXPECT_EQ(v.GetItem(3), u"");
  EXPECT_EQ(v.GetLong(2), 1805);
  TStringTokenizer bad(u"4.x.1", u".");
  // A non-numeric item gives -2147483647 from GetNumber and GetLong, and the smallest positive
  // double from GetReal.
  EXPECT_EQ(bad.GetNumber(1), -2147483647);
  EXPECT_EQ(bad.GetLong(1), -2147483647);
  EXPECT_EQ(bad.GetReal(1), std::numeric_limits<double>::min());
  // Quotes around an item are stripped and blanks inside them ignored. A doubled quote inside
  // makes the item non-numeric.
  TStringTokenizer quoted(u"\"12\";\" 7 \";\"a\"\"b\"", u";");
  EXPECT_EQ(quoted.GetNumber(0), 12);
  EXPECT_EQ(quoted.GetNumber(1), 7);
  EXPECT_EQ(quoted.GetNumber(2), -2147483647);
  TStringTokenizer reals(u"1.5;x", u";");
  EXPECT_DOUBLE_EQ(reals.GetReal(0), 1.5);
  // GetReal past the end gives -1.0.
  EXPECT_DOUBLE_EQ(reals.GetReal(5), -1.0);
  TStringTokenizer big(u"9000000000", u";");
  // GetLong reads 64-bit values, while GetNumber refuses one above 32 bits.
  EXPECT_EQ(big.GetLong(0), 9000000000LL);
  EXPECT_EQ(big.GetNumber(0), -2147483647);
}

}  // namespace
}  // namespace arcavel
