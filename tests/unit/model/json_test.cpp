// The JSON reader and writer the record model uses.
#include "model/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arcavel {
namespace {

// Copies the secure string's bytes as stored into a std::string, so gtest can compare and print
// them without any conversion.
std::string Str(const TSecureString& s) { return std::string(s.data(), s.size()); }

// A leading byte order mark and whitespace are skipped. Text() gives the source text of numbers
// and literals, so "1.50e+3" is not normalised. It gives the decoded content of strings and empty
// text for arrays and objects.
TEST(Json, ReadsEveryValueKindWithItsText) {
  bool complete = false;
  const TJsonValue v = TJsonValue::Parse(
      "\xEF\xBB\xBF {\"s\":\"a\\\"b\\\\c\\/\\n\\u00e9\\ud83d\\udd12\",\"i\":-12,\"f\":1.50e+3,\"t\":true,"
      "\"n\":null,\"a\":[1,\"x\"],\"o\":{}}",
      &complete);
  // complete reports whether the input was valid JSON all the way to its end.
  EXPECT_TRUE(complete);
  EXPECT_EQ(Str(v.Find("s")->Text()), "a\"b\\c/\n\xC3\xA9\xF0\x9F\x94\x92");
  EXPECT_EQ(Str(v.Find("i")->Text()), "-12");
  EXPECT_EQ(Str(v.Find("f")->Text()), "1.50e+3");
  EXPECT_EQ(Str(v.Find("t")->Text()), "true");
  EXPECT_EQ(Str(v.Find("n")->Text()), "null");
  EXPECT_EQ(Str(v.Find("a")->Text()), "");
  // An array has no text of its own; its elements are reached through Size and At.
  EXPECT_EQ(v.Find("a")->Size(), 2u);
  EXPECT_TRUE(v.Find("o")->IsObject());
  // Find gives nullptr for an absent key instead of failing, which the later tests rely on when
  // they check which keys survived.
  EXPECT_EQ(v.Find("missing"), nullptr);
}

// With a repeated key, Find returns the first pair's value. The parsed object keeps one pair per
// key, so four pairs in the text give Size 2.
TEST(Json, TheFirstOfTwoPairsWins) {
  const TJsonValue v = TJsonValue::Parse(R"({"site":"first","x":{"y":1},"site":"second","x":[2]})");
  EXPECT_EQ(Str(v.Find("site")->Text()), "first");
  EXPECT_TRUE(v.Find("x")->IsObject());
  EXPECT_EQ(v.Size(), 2u);
}

// Each case breaks at a different point: a cut literal, an unclosed array, text after the end, an
// invalid UTF-8 byte, a raw newline in a string, an unpaired surrogate and a leading zero. Parse
// still returns the tree built up to the error.
TEST(Json, AnErrorKeepsWhatWasReadSoFar) {
  struct Case {
    const char* Text;
    const char* PresentKey;
  } cases[] = {
      {R"({"records":[{"id":1}],"broken":tru)", "records"},
      {R"({"a":1,"b":[1,2)", "b"},
      {R"({"a":1} trailing)", "a"},
      {"{\"a\":1,\"b\":\"bad \xFF utf8\"}", "a"},
      {"{\"a\":1,\"b\":\"raw\ncontrol\"}", "a"},
      {R"({"a":1,"b":"\ud800 lone"})", "a"},
      {R"({"a":1,"b":01})", "a"},
  };
  for (const auto& c : cases) {
    // Starts at true so that each case shows Parse writing false.
    bool complete = true;
    const TJsonValue v = TJsonValue::Parse(c.Text, &complete);
    EXPECT_FALSE(complete) << c.Text;
    EXPECT_NE(v.Find(c.PresentKey), nullptr) << c.Text;
  }
}

// 100000 opening brackets exceed kMaxDepth, so parsing stops with complete false. Exactly
// kMaxDepth levels, all closed, still parse completely, so the limit itself is allowed.
TEST(Json, NestingIsBounded) {
  const std::string deep(100000, '[');
  bool complete = true;
  const TJsonValue v = TJsonValue::Parse(deep, &complete);
  EXPECT_FALSE(complete);
  std::string ok = std::string(TJsonValue::kMaxDepth, '[') + std::string(TJsonValue::kMaxDepth, ']');
  TJsonValue::Parse(ok, &complete);
  EXPECT_TRUE(complete);
}

TEST(Json, WritesCompactTextInOrderWithDuplicates) {
  TJsonValue o = TJsonValue::Object();
  o.Add("id", TJsonValue::Number(7));
  o.Add("site", TJsonValue::String(u"a\r\n\"b\"\t\x01"));
  o.Add("site", TJsonValue::String(u"\u00e9"));
  // Add returns a reference to the stored value, so children are added in place after insertion.
  TJsonValue& inner = o.Add("attributes", TJsonValue::Object());
  inner.Add("flag", TJsonValue::Bool(false));
  inner.Add("none", TJsonValue::Null());
  TJsonValue& arr = o.Add("list", TJsonValue::Array());
  // NumberText keeps the number's text exactly as given, and that text is written unchanged.
  arr.Push(TJsonValue::NumberText("1.5"));
  EXPECT_EQ(Str(o.ToCompactText()),
            "{\"id\":7,\"site\":\"a\\r\\n\\\"b\\\"\\t\\u0001\",\"site\":\"\xC3\xA9\","
            "\"attributes\":{\"flag\":false,\"none\":null},\"list\":[1.5]}");
  // What was written reads back.
  const TJsonValue back = TJsonValue::Parse(Str(o.ToCompactText()));
  // Find on the re-read text returns the first "site" pair, whose escapes have turned back into
  // the original characters.
  EXPECT_EQ(Str(back.Find("site")->Text()), "a\r\n\"b\"\t\x01");
}

// A streamed read hands over exactly the elements a whole read keeps, and
// leaves the rest of the tree as the whole read does, errors included.
TEST(Json, AStreamedReadHandsOverWhatAWholeReadKeeps) {
  // The texts cover a normal list and keys differing only in case or repeated. They cut inside a
  // string, after a key and after a comma. They also cover whitespace around arrays, trailing
  // text, an array at the top, an object under "records", deep nesting and the empty string.
  const char* texts[] = {
      R"({"records":[{"id":1,"a":[1,{"b":2}]},"text",null,7],"total":4})",
      R"({"Records":[1],"records":[2],"records":[3]})",
      R"({"records":[{"id":1},{"id":2,"name":"cut)",
      R"({"records":[{"id":1},{"id":2,"name")",
      R"({"records":[{"id":1},)",
      R"({"records":[]   ,  "x" : [ [ ] ] })",
      R"({"records":[{"id":1}] trailing)",
      R"([{"id":1}])",
      R"({"deep":[[[[{"a":[1]}]]]],"records":{"id":1}})",
      // Elements of changing shapes, each read into the storage of the one
      // before: more pairs, fewer, other kinds, nested lists and objects
      // growing and shrinking, a pair given twice, one cut short.
      R"({"records":[{"a":"a long string value here","b":[1,2,3],"c":{"x":1,"y":2}},{"a":1},)"
      R"({"b":"x","a":[{"z":"deep"},[]],"c":null,"a":"again"},{"c":{"x":"changed"}},"str",{},[1,{"q":2}],)"
      R"({"a":true,"b":false,"c":-1.5e3,"d":"é"},{"a":[1,2,3,4,5],"b":{"x":{"y":{"z":1}}}},{"a":[1],"b":{"x":2}},)"
      R"({"a":"cut)",
      R"({"records":[{"a":{"b":[1,2,{"c":"d"}]}},{"a":{"b":[1,tru]}}]})",
      R"({"records":[{"a":[1,2,3]},{"a":[4,)",
      "",
  };
  // The whole parse is the reference: the streamed parse must agree on completeness, on the number
  // of top-level pairs and on each pair's written text.
  for (const char* text : texts) {
    bool wholeComplete = false, streamedComplete = false;
    const TJsonValue whole = TJsonValue::Parse(text, &wholeComplete);
    // handed[pair] collects, in order, the compact text of every element the callback receives for
    // that top-level pair index, and keys[pair] keeps that pair's key.
    std::vector<std::vector<std::string>> handed;
    std::vector<std::string> keys;
    TJsonValue streamed = TJsonValue::ParseStreamed(
        text,
        [&](std::size_t pair, std::string_view key, const TJsonValue& element) {
          // The callback may first arrive with a later pair index, so both vectors are grown to
          // pair + 1 on demand.
          if (handed.size() <= pair) {
            handed.resize(pair + 1);
            keys.resize(pair + 1);
          }
          keys[pair] = std::string(key);
          handed[pair].push_back(Str(element.ToCompactText()));
        },
        &streamedComplete);
    EXPECT_EQ(streamedComplete, wholeComplete) << text;
    ASSERT_EQ(streamed.Size(), whole.Size()) << text;
    for (std::size_t i = 0; i < whole.Size(); ++i) {
      const TJsonValue& w = whole.At(i);
      // Only arrays that are values of a top-level object are handed over. A top-level array, or
      // any other value, must appear in the streamed tree exactly as in the whole one.
      if (!whole.IsObject() || !w.IsArray()) {
        EXPECT_EQ(Str(streamed.At(i).ToCompactText()), Str(w.ToCompactText())) << text;
        continue;
      }
      // A handed-over array stays in the returned tree as an empty array, since its elements went
      // to the callback instead.
      EXPECT_TRUE(streamed.At(i).IsArray() && streamed.At(i).Size() == 0) << text;
      std::vector<std::string> expected;
      for (std::size_t k = 0; k < w.Size(); ++k) expected.push_back(Str(w.At(k).ToCompactText()));
      const std::vector<std::string> none;
      // A pair whose array had no elements may never reach the callback, so a missing entry counts
      // as an empty list. Otherwise the handed elements must equal the whole read's elements, in
      // order.
      EXPECT_EQ(i < handed.size() ? handed[i] : none, expected) << text << " pair " << i;
      if (!expected.empty()) {
        // The key is checked only when something was handed, because only the callback sets
        // keys[i].
        EXPECT_EQ(keys[i], Str(whole.KeyAt(i))) << text;
      }
    }
  }
}

// The length a listing shows for a record is that of its compact text in
// UTF-16 units; counting must give what writing and measuring gives.
TEST(Json, TheCountedLengthIsThatOfTheWrittenText) {
  TJsonValue o = TJsonValue::Object();
  o.Add("plain", TJsonValue::String(u"abc"));
  o.Add("escapes", TJsonValue::String(u"\"\\/\n\r\t\b\f\x01\x1f"));
  o.Add("wide", TJsonValue::String(u"\u00e9\u20ac\U0001F600"));
  o.Add("k\u00e9y", TJsonValue::Number(-12));
  o.Add("t", TJsonValue::Bool(true));
  o.Add("n", TJsonValue::Null());
  o.Add("empty", TJsonValue::Object());
  TJsonValue& arr = o.Add("list", TJsonValue::Array());
  arr.Push(TJsonValue::NumberText("1.5e3"));
  arr.Push(TJsonValue::Array());
  // string_view makes String take raw bytes instead of UTF-16. Whatever ToCompactText emits for
  // the invalid bytes is what CompactLength16 must count.
  arr.Push(TJsonValue::String(std::string_view("\xFF\xC3 bad utf8")));
  const TJsonValue values[] = {o, TJsonValue::Null(), TJsonValue::Array(), TJsonValue::String(u"")};
  for (const auto& v : values) {
    const TSecureString text = v.ToCompactText();
    std::size_t units = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    EXPECT_EQ(v.CompactLength16(), units) << Str(text);
  }
}

}  // namespace
}  // namespace arcavel
