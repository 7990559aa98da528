// The registry hive model and its ".reg" text form.
#include "platform/registry_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"

namespace arcavel {
namespace {

TEST(RegistryTree, TextRoundTripKeepsValuesKeysAndUnknownTypes) {
  // The input mixes CRLF line ends, a quoted string with escaped quotes and backslashes,
  // dword:0000012c (hex, read as 300), a hex: value carried onto an indented line by a trailing
  // backslash, the unnamed default value written as @, and a header for a key with no values.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin]\r\n"
      "\"Panel Prefix\"=\"a \\\"quoted\\\" \\\\ path\"\r\n"
      "\"AccessCodeTimeout\"=dword:0000012c\r\n"
      "\"Blob\"=hex:01,02,\\\r\n  03\r\n"
      "@=\"default\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Empty]\r\n";
  // bad starts at -1, so the check below shows that Parse itself writes the count of unreadable
  // lines, here zero.
  int bad = -1;
  TRegistryTree tree = TRegistryTree::Parse(text, u"HKEY_CURRENT_USER", &bad);
  EXPECT_EQ(bad, 0);
  // Key paths match regardless of case, and value names are looked up the same way.
  const TRegKeyNode* key = tree.Find(u"software\\qnl\\ARCAVEL TC PLUGIN");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Value(u"Panel Prefix")->Text, u"a \"quoted\" \\ path");
  EXPECT_EQ(key->Value(u"accesscodetimeout")->Dword, 300u);
  // A hex value is not decoded: it is kept as Raw together with its source text, so that it can be
  // written back.
  EXPECT_EQ(key->Value(u"Blob")->Type, TRegValueType::Raw);
  // The empty value name addresses the default value that the text form spells as @.
  EXPECT_EQ(key->Value(u"")->Text, u"default");
  // A section header alone creates its key, even when no value lines follow it.
  EXPECT_NE(tree.Find(u"Software\\QNL\\Arcavel TC Plugin\\Sessions\\Empty"), nullptr);

  int bad2 = -1;
  // Serialize and parse again; equal serializations show that one pass through the text form is
  // stable.
  TRegistryTree again = TRegistryTree::Parse(tree.Serialize(u"HKEY_CURRENT_USER"), u"HKEY_CURRENT_USER", &bad2);
  EXPECT_EQ(bad2, 0);
  EXPECT_EQ(again.Serialize(u"HKEY_CURRENT_USER"), tree.Serialize(u"HKEY_CURRENT_USER"));
  // After the round trip, the Raw text still holds the continuation, with a bare LF where the
  // input had CRLF.
  EXPECT_EQ(again.Find(u"Software\\QNL\\Arcavel TC Plugin")->Value(u"Blob")->Text, u"hex:01,02,\\\n  03");
}

TEST(RegistryTree, LineBreaksInStringsSurviveTheTextForm) {
  TRegistryTree tree;
  TRegValue v;
  v.Name = u"Note";
  // The CR LF inside the value has to be escaped in the text form, or the parser would end the
  // value line early.
  v.Text = u"line 1\r\nline 2";
  tree.Create(u"K")->SetValue(v);
  // A null bad-line counter is accepted.
  TRegistryTree again = TRegistryTree::Parse(tree.Serialize(u"HKEY_CURRENT_USER"), u"HKEY_CURRENT_USER", nullptr);
  EXPECT_EQ(again.Find(u"K")->Value(u"Note")->Text, u"line 1\r\nline 2");
}

TEST(RegistryTree, UnreadableLinesAreSkippedAndCounted) {
  // Malformed lines and lines under another hive are all counted as bad; the parser carries on
  // with the next header it can use.
  const std::string text =
      "\"Orphan\"=\"before any key\"\n"
      "[HKEY_CURRENT_USER\\A]\n"
      "\"Good\"=dword:1\n"
      "\"Unterminated\"=\"abc\n"
      "\"BadDword\"=dword:xyz\n"
      "\"Trailing\"=\"x\" junk\n"
      "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
      "\"Skipped\"=\"other hive\"\n"
      "[HKEY_CURRENT_USER\\Unclosed\n"
      "[HKEY_CURRENT_USER\\B]\n"
      "\"Also good\"=\"yes\"\n";
  int bad = 0;
  TRegistryTree tree = TRegistryTree::Parse(text, u"HKEY_CURRENT_USER", &bad);
  EXPECT_EQ(bad, 7);
  EXPECT_EQ(tree.Find(u"A")->Value(u"Good")->Dword, 1u);
  // Only Good is stored in A; the three broken value lines after it add nothing.
  EXPECT_EQ(tree.Find(u"A")->Values.size(), 1u);
  // B comes after the unclosed header, so a later valid header starts a key again.
  EXPECT_EQ(tree.Find(u"B")->Value(u"Also good")->Text, u"yes");
  // Keys of another hive are skipped rather than stored under their path.
  EXPECT_EQ(tree.Find(u"Elsewhere"), nullptr);
}

TEST(RegistryTree, SubkeysEnumerateInNameOrderAndKeepTheirCase) {
  TRegistryTree tree;
  // Children are kept sorted case-insensitively, while each keeps the spelling it was created
  // with.
  for (const char16_t* name : {u"office", u"Lab", u"Zeta", u"alpha"}) tree.Create(std::u16string(u"S\\") + name);
  std::u16string order;
  for (const auto& c : tree.Find(u"S")->Children) order += c->Name + u",";
  // Without case folding, Lab and Zeta would sort before alpha and office.
  EXPECT_EQ(order, u"alpha,Lab,office,Zeta,");
  // Delete matches the path in any case and returns false once the key is gone.
  EXPECT_TRUE(tree.Delete(u"s\\LAB"));
  EXPECT_FALSE(tree.Delete(u"S\\Lab"));
  // Many subkeys, made in scrambled order: each is found by any spelling of
  // its name, a second spelling names the same key, and the order holds.
  TRegistryTree many;
  std::vector<std::u16string> names;
  // 7919 is prime and shares no factor with 500, so (i * 7919) % 500 visits each of 0..499 once:
  // i=1 gives 419 and i=2 gives 338. The 500 names are therefore distinct and are created out of
  // order.
  for (int i = 0; i < 500; ++i) names.push_back(u"Session " + Utf8ToUtf16(std::to_string((i * 7919) % 500)));
  for (const auto& n : names) ASSERT_NE(many.Create(u"S\\" + n), nullptr);
  // Create with an existing name in another case returns the existing node instead of adding a
  // sibling, so the count stays at 500.
  EXPECT_EQ(many.Create(u"S\\SESSION 42"), many.Find(u"s\\session 42"));
  EXPECT_EQ(many.Find(u"S")->Children.size(), 500u);
  for (const auto& n : names) EXPECT_NE(many.Find(u"S\\" + UpperCase(n)), nullptr) << Utf16ToUtf8(n);
  // 500 lies outside the 0..499 range used.
  EXPECT_EQ(many.Find(u"S\\Session 500"), nullptr);
  const auto& children = many.Find(u"S")->Children;
  EXPECT_TRUE(std::is_sorted(children.begin(), children.end(),
                             [](const auto& a, const auto& b) { return CompareText(a->Name, b->Name) < 0; }));
  EXPECT_TRUE(many.Delete(u"S\\session 7"));
  // Deleting Session 7 must leave Session 70 alone, even though that name starts the same way.
  EXPECT_EQ(many.Find(u"S\\Session 7"), nullptr);
  EXPECT_NE(many.Find(u"S\\Session 70"), nullptr);
}

TEST(RegistryTree, Utf16FilesFromWindowsAreRead) {
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"N\"=\"\u00e9\"\r\n";
  // FF FE is the UTF-16 little-endian byte order mark; each code unit then follows it low byte
  // first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  TRegistryTree tree = TRegistryTree::Parse(bytes, u"HKEY_CURRENT_USER", nullptr);
  // U+00E9 is one code unit and must come back as that single character, not as two bytes.
  EXPECT_EQ(tree.Find(u"K")->Value(u"N")->Text, u"\u00e9");
}

}  // namespace
}  // namespace arcavel
