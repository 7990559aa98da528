// UTF conversion, case-insensitive comparison and file-name parts.
#include "common/text.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
  // The text mixes Latin, Cyrillic and the euro sign with a character above the basic plane. That
  // character needs a surrogate pair in UTF-16 and four bytes in UTF-8.
  const std::u16string text = u"Tr\u00e9sor \u0416\u0443\u043a \U0001F512 \u20ac";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F512"), "\xF0\x9F\x94\x92");
}

TEST(Text, InvalidUtf8IsRejectedStrictlyAndReplacedLeniently) {
  // The bad inputs are a truncated sequence, an overlong form, an encoded surrogate, an invalid
  // byte and a code point above U+10FFFF. The literal "a\xFF" "b" is split so that "b" is not read
  // as part of the hex escape.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xFF" "b", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Utf8ToUtf16Strict(bad).has_value());
    EXPECT_NE(Utf8ToUtf16(bad).find(u'\uFFFD'), std::u16string::npos);
  }
  // A lone surrogate has no UTF-8 form and is written as U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, CaseInsensitiveComparisonCoversNonAsciiLetters) {
  // Case is folded beyond ASCII too, for accented Latin and Cyrillic letters. Strings of different
  // length never match.
  EXPECT_TRUE(SameText(u"office", u"OFFICE"));
  EXPECT_TRUE(SameText(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_TRUE(SameText(u"\u0436\u0443\u043a", u"\u0416\u0423\u041a"));
  EXPECT_FALSE(SameText(u"abc", u"abcd"));
  // CompareText ignores case, so "Lab" sorts before "office". StartsText and EndsText take the
  // prefix or suffix first.
  EXPECT_LT(CompareText(u"Lab", u"office"), 0);
  EXPECT_TRUE(StartsText(u"C:\\TEMP\\", u"c:\\temp\\x.tmp"));
  EXPECT_TRUE(EndsText(u".<arv>", u"Office.<ARV>"));
}

TEST(Text, FileNameParts) {
  struct Case {
    const char16_t* Name;
    const char16_t* Ext;
    const char16_t* WithoutExt;
  } cases[] = {
      {u"Office.cfg", u".cfg", u"Office"},
      {u"a.b.ARV", u".ARV", u"a.b"},
      {u"Test.<ARV>", u".<ARV>", u"Test"},
      {u"noext", u"", u"noext"},
      {u"dir.x\\file", u"", u"dir.x\\file"},
      {u".hidden", u".hidden", u""},
  };
  // The extension starts at the last dot after the last "\". A dot only in a folder gives no
  // extension, and ".hidden" is all extension.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(RemoveFileExt(c.Name), c.WithoutExt);
  }
}

TEST(Text, StrToInt32AcceptsOnlyWholeNumbers) {
  struct Case {
    const char16_t* Text;
    std::optional<std::int32_t> Value;
  } cases[] = {
      {u"300", 300},          {u" -60 ", -60},       {u"+7", 7},
      {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1},
      {u"2147483648", std::nullopt}, {u"12a", std::nullopt}, {u"", std::nullopt},
      {u"-", std::nullopt},    {u"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    // Surrounding blanks and a sign are accepted. Empty text, a bare sign, trailing letters or a
    // value outside 32 bits give no value.
    EXPECT_EQ(StrToInt32(c.Text), c.Value);
  }
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

TEST(Text, BaseNamesAndZeroTerminatedUtf8) {
  // ExtractFileBaseName strips the folder, at either separator or a drive colon, and only the last
  // extension.
  EXPECT_EQ(ExtractFileBaseName(u"C:\\a\\b.txt"), u"b");
  EXPECT_EQ(ExtractFileBaseName(u"/home/x/archive.tar.gz"), u"archive.tar");
  EXPECT_EQ(ExtractFileBaseName(u"D:noext"), u"noext");
  // StrToUTF8Z appends a terminating zero, so empty text gives one byte.
  EXPECT_EQ(StrToUTF8Z(u""), std::string(1, '\0'));
  EXPECT_EQ(StrToUTF8Z(u"\u00e9"), std::string("\xC3\xA9\0", 3));
}

}  // namespace
}  // namespace arcavel
