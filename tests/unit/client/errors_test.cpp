// Status texts, message keys and their translation.
#include "client/errors.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// StatusText writes the code, its name in the chosen language and a trailing space, so 404 in
// Czech gives "404 Nenalezeno ". An unknown code such as 418 returns false and leaves the text
// empty rather than keeping the previous answer. Of the codes checked, IsSuccessCode accepts 0 and
// 200 but not 201.
TEST(StatusTexts, BothLanguagesWithTheTrailingSpace) {
  std::u16string text;
  EXPECT_TRUE(StatusText(404, text, arvlngEnglish));
  EXPECT_EQ(text, u"404 Not found ");
  EXPECT_TRUE(StatusText(404, text, arvlngCzech));
  EXPECT_EQ(text, u"404 Nenalezeno ");
  EXPECT_TRUE(StatusText(401, text, arvlngGermany));
  EXPECT_EQ(text, u"401 Unauthorized ");
  EXPECT_FALSE(StatusText(418, text, arvlngEnglish));
  EXPECT_EQ(text, u"");
  EXPECT_TRUE(IsSuccessCode(0));
  EXPECT_TRUE(IsSuccessCode(200));
  EXPECT_FALSE(IsSuccessCode(201));
}

// Each case gives the input, whether it parses, and the key and parameters expected. The "m:"
// prefix is matched regardless of case, and the key is trimmed. Parameters sit in brackets and are
// split at commas not escaped by a backslash. A doubled quote inside quotes yields one quote. A
// comma right after the opening bracket stays in the text, and an empty last parameter is dropped.
TEST(MessageKeys, Parsing) {
  struct Case {
    const char16_t* Text;
    bool Ok;
    const char16_t* Key;
    std::vector<std::u16string> Params;
  } cases[] = {
      {u"m:record.not.found", true, u"record.not.found", {}},
      {u"M: record.not.found ", true, u"record.not.found", {}},
      {u"m:x[12]", true, u"x", {u"12"}},
      {u"m:x [a, b ,c]", true, u"x", {u"a", u"b ", u"c"}},  // only what follows a comma is trimmed
      {u"m:x[one\\, two,three]", true, u"x", {u"one, two", u"three"}},
      {u"m:x[\"quoted \"\"q\"\"\",\\\\back]", true, u"x", {u"quoted \"q\"", u"\\back"}},
      {u"m:x[,lead]", true, u"x", {u",lead"}},
      {u"m:x[a,  b , c ]", true, u"x", {u"a", u"b ", u"c"}},
      {u"m:x[a,]", true, u"x", {u"a"}},
      {u"record.not.found", false, u"", {}},
  };
  // Key and params start empty for each case, so the failing case also proves that nothing is
  // written on failure.
  for (const auto& c : cases) {
    std::u16string key;
    std::vector<std::u16string> params;
    EXPECT_EQ(ParseMessageKey(c.Text, key, params), c.Ok);
    EXPECT_EQ(key, c.Key);
    EXPECT_EQ(params, c.Params);
  }
}

// The first load holds "a.b" and "A.B". Because keys are compared without regard to case, these
// two collide.
TEST(MessageKeys, TranslationWithPlaceholdersAndLinks) {
  TMessageTable table;
  ASSERT_TRUE(table.LoadFromJson(
      R"({"a.b":"Record {0} in {1}, again {0}","link":"See <a href='x'>help</a>","A.B":"newer duplicate"})"));
  std::u16string text;
  // The translated text ends where a link begins: "See <a href='x'>help</a>" keeps only "See ".
  EXPECT_TRUE(table.Translate(u"link", {}, text));
  EXPECT_EQ(text, u"See ");
  EXPECT_TRUE(table.Translate(u"a.b", {u"7", u"Box"}, text));
  EXPECT_EQ(text, u"newer duplicate");  // the most recently added of equal keys
  EXPECT_FALSE(table.Translate(u"missing.key", {}, text));
  // A missing key returns false and puts the key itself in the text, so callers still have
  // something to show.
  EXPECT_EQ(text, u"missing.key");
  ASSERT_TRUE(table.LoadFromJson(R"({"r":"Record {0} of {1}; {0}"})"));
  // The lookup ignores case here too: "R" finds "r". {0} is replaced at each place it appears.
  EXPECT_TRUE(table.Translate(u"R", {u"7", u"Box"}, text));
  EXPECT_EQ(text, u"Record 7 of Box; 7");
  // A parameter's own text is taken as it is, never searched for placeholders.
  EXPECT_TRUE(table.Translate(u"r", {u"{1}{1}", u"{0}"}, text));
  // Each parameter is inserted once as plain text, so "{1}{1}" is not expanded again by the second
  // parameter.
  EXPECT_EQ(text, u"Record {1}{1} of {0}; {1}{1}");
  // Only a bare index within the parameter count is replaced. With two parameters, {0} and {1}
  // become "a" and "b". {01}, {2}, {x} and the unclosed "{1" are copied as they are.
  ASSERT_TRUE(table.LoadFromJson(R"({"p":"{0}{1}{01}{2}{x}{1"})"));
  EXPECT_TRUE(table.Translate(u"p", {u"a", u"b"}, text));
  EXPECT_EQ(text, u"ab{01}{2}{x}{1");
  // After a failed load, Loaded() reports false, even though an earlier load had succeeded.
  EXPECT_FALSE(table.LoadFromJson("not json"));
  EXPECT_FALSE(table.Loaded());
}

}  // namespace
}  // namespace arcavel
