// The JSON reader and writer the record model uses.
#include "model/json.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

std::string Str(const TSecureString& s) { return std::string(s.data(), s.size()); }

TEST(Json, ReadsEveryValueKindWithItsText) {
  bool complete = false;
  const TJsonValue v = TJsonValue::Parse(
      "\xEF\xBB\xBF {\"s\":\"a\\\"b\\\\c\\/\\n\\u00e9\\ud83d\\udd12\",\"i\":-12,\"f\":1.50e+3,\"t\":true,"
      "\"n\":null,\"a\":[1,\"x\"],\"o\":{}}",
      &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(Str(v.Find("s")->Text()), "a\"b\\c/\n\xC3\xA9\xF0\x9F\x94\x92");
  EXPECT_EQ(Str(v.Find("i")->Text()), "-12");
  EXPECT_EQ(Str(v.Find("f")->Text()), "1.50e+3");
  EXPECT_EQ(Str(v.Find("t")->Text()), "true");
  EXPECT_EQ(Str(v.Find("n")->Text()), "null");
  EXPECT_EQ(Str(v.Find("a")->Text()), "");
  EXPECT_EQ(v.Find("a")->Size(), 2u);
  EXPECT_TRUE(v.Find("o")->IsObject());
  EXPECT_EQ(v.Find("missing"), nullptr);
}

TEST(Json, TheFirstOfTwoPairsWins) {
  const TJsonValue v = TJsonValue::Parse(R"({"site":"first","x":{"y":1},"site":"second","x":[2]})");
  EXPECT_EQ(Str(v.Find("site")->Text()), "first");
  EXPECT_TRUE(v.Find("x")->IsObject());
  EXPECT_EQ(v.Size(), 2u);
}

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
    bool complete = true;
    const TJsonValue v = TJsonValue::Parse(c.Text, &complete);
    EXPECT_FALSE(complete) << c.Text;
    EXPECT_NE(v.Find(c.PresentKey), nullptr) << c.Text;
  }
}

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
  TJsonValue& inner = o.Add("attributes", TJsonValue::Object());
  inner.Add("flag", TJsonValue::Bool(false));
  inner.Add("none", TJsonValue::Null());
  TJsonValue& arr = o.Add("list", TJsonValue::Array());
  arr.Push(TJsonValue::NumberText("1.5"));
  EXPECT_EQ(Str(o.ToCompactText()),
            "{\"id\":7,\"site\":\"a\\r\\n\\\"b\\\"\\t\\u0001\",\"site\":\"\xC3\xA9\","
            "\"attributes\":{\"flag\":false,\"none\":null},\"list\":[1.5]}");
  // What was written reads back.
  const TJsonValue back = TJsonValue::Parse(Str(o.ToCompactText()));
  EXPECT_EQ(Str(back.Find("site")->Text()), "a\r\n\"b\"\t\x01");
}

}  // namespace
}  // namespace arcavel
