// Objects from JSON: choosing the kind, the common keys, safe boxes and the
// search of a response body.
#include <gtest/gtest.h>

#include <cmath>

#include "common/text.h"
#include "model/account.h"
#include "model/admin_objects.h"
#include "model/file_record.h"
#include "model/object_factory.h"
#include "model/object_list.h"
#include "model/safe_box.h"
#include "support/model_helpers.h"
#include "support/time_zones.h"

namespace arcavel {
namespace {

using test::ErrorOf;
using test::Read;
using test::Str;

// Parses the text and lets CreateArvObject choose the concrete class.
std::unique_ptr<TArvObject> FromJson(const std::string& text) { return CreateArvObject(TJsonValue::Parse(text)); }

// The kind comes from "template" when it is present and not empty, compared without letter case,
// and otherwise from "type". A template wins even over a given type, as the file/cert case shows.
TEST(ArvObject, KindComesFromTemplateElseType) {
  struct Case {
    const char* Json;
    TArvObjectType Kind;
  } cases[] = {
      {R"({"template":"ACCOUNT"})", arvAccount},
      {R"({"template":"","type":"file"})", arvFile},
      {R"({"template":"file","type":"cert"})", arvFile},
      {R"({"type":"SAFEBOX_GROUP"})", arvSafeBoxGroup},
      {R"({"type":"safebox"})", arvSafeBox},
      {R"({"template":"Account-Sec"})", arvAccountSec},
      {R"({"template":"ccard"})", arvCreditCard},
      {R"({"template":"external-file"})", arvExternalFile},
      {R"({"template":"station"})", arvStation},
  };
  for (const auto& c : cases) EXPECT_EQ(FromJson(c.Json)->ObjType(), c.Kind) << c.Json;
}

// A null or absent template and type gives "not found". An empty one, or an empty template with a
// null type, gives "empty". An unknown word is reported in quotes.
TEST(ArvObject, KindErrors) {
  struct Case {
    const char* Json;
    const char* Message;
  } cases[] = {
      {R"({"template":null})", "ARV object template/type field not found"},
      {R"({"name":"x"})", "ARV object template/type field not found"},
      {R"({"template":"","type":null})", "ARV object type/template is empty"},
      {R"({"type":""})", "ARV object type/template is empty"},
      {R"({"template":"folder"})", "Unknown ARV object type/template (\"folder\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { FromJson(c.Json); }), c.Message) << c.Json;
}

// Times are taken in a fixed zone one hour ahead of UTC, for this test only. "modified" is
// milliseconds after 1970 rounded to whole seconds, halves to even, so 1500 and 2500 both give 2.
// A null or non-numeric value gives 1970 itself, and an absent key leaves both times at 0.
TEST(ArvObject, CommonKeysAndModifiedTimes) {
  test::TFixedZone plusOne(3600);
  test::TZoneScope zone(&plusOne);
  struct Case {
    const char* Json;
    double UtcSeconds;  // after 1970; NaN: dates stay 0
  } cases[] = {
      {R"({"type":"SAFEBOX","modified":1500})", 2},
      {R"({"type":"SAFEBOX","modified":2500})", 2},
      {R"({"type":"SAFEBOX","modified":null})", 0},
      {R"({"type":"SAFEBOX","modified":"soon"})", 0},
      {R"({"type":"SAFEBOX"})", std::nan("")},
  };
  for (const auto& c : cases) {
    auto o = FromJson(c.Json);
    if (std::isnan(c.UtcSeconds)) {
      EXPECT_EQ(o->ModifiedUTC(), 0.0);
      EXPECT_EQ(o->Modified(), 0.0);
    } else {
      // For example, 1500 ms rounds to 2 s, so ModifiedUTC is 25569 + 2/86400 days. Modified adds
      // the zone's hour, 1/24 day.
      EXPECT_DOUBLE_EQ(o->ModifiedUTC(), 25569.0 + c.UtcSeconds / 86400.0) << c.Json;
      EXPECT_DOUBLE_EQ(o->Modified(), o->ModifiedUTC() + 1.0 / 24) << c.Json;
    }
  }
  // A numeric string id is read as a number, a null name becomes empty, and a fractional id gives
  // 0.
  auto named = FromJson(R"({"type":"SAFEBOX","id":"12","name":null})");
  EXPECT_EQ(named->Id(), 12);
  EXPECT_EQ(named->Name(), u"");
  EXPECT_EQ(FromJson(R"({"type":"SAFEBOX","id":1.5})")->Id(), 0);
}

// On reading, each lone LF becomes CRLF, and an existing CRLF stays CRLF rather than gaining a
// second CR. On writing, the name is written as stored but the note goes back to LF, so every
// round trip gives the same text.
TEST(ArvObject, LineBreaksBecomeCrLfWithoutGrowingOnEveryRoundTrip) {
  auto o = FromJson("{\"template\":\"account\",\"name\":\"a\\nb\\r\\nc\",\"note\":\"x\\ny\"}");
  EXPECT_EQ(o->Name(), u"a\r\nb\r\nc");
  const std::string text = Str(o->JSONStr());
  EXPECT_NE(text.find(R"("name":"a\r\nb\r\nc")"), std::string::npos);  // name as stored
  EXPECT_NE(text.find(R"("note":"x\ny")"), std::string::npos);         // note converted
  auto again = FromJson(text);
  EXPECT_EQ(again->Name(), o->Name());
  // Note belongs to TArvRecord, which the account is cast to.
  EXPECT_EQ(static_cast<TArvRecord&>(*again).Note(), u"x\r\ny");
  const std::string second = Str(again->JSONStr());
  EXPECT_NE(second.find(R"("name":"a\r\nb\r\nc")"), std::string::npos);
  EXPECT_NE(second.find(R"("note":"x\ny")"), std::string::npos);
}

// "privateBox" accepts the string "TRUE", and boxACL "RMC" grants create and modify but not
// delete. A "watched" of 1 sets WatchedChanges, while "no" for watchedAccesses reads as false.
TEST(SafeBox, FieldsPermissionsAndTheWireForm) {
  auto o = FromJson(R"({"type":"SAFEBOX","id":5,"name":"Team","passwordPattern":"A9","privateBox":"TRUE",
      "parentId":2,"ownerName":"Ann","boxACL":"RMC","watched":1,"watchedAccesses":"no"})");
  auto& box = static_cast<TArvSafeBox&>(*o);
  EXPECT_TRUE(box.PrivateBox());
  EXPECT_EQ(box.ParentId(), 2);
  EXPECT_EQ(box.OwnerName(), u"Ann");
  EXPECT_TRUE(box.HasPermissionToCreate());
  EXPECT_TRUE(box.HasPermissionToModify());
  EXPECT_FALSE(box.HasPermissionToDelete());
  EXPECT_TRUE(box.WatchedChanges());
  EXPECT_FALSE(box.WatchedAccesses());
  EXPECT_FALSE(box.WatchedModified());
  // The permission letters are case-sensitive: a lower-case "c" grants no create permission.
  EXPECT_FALSE(static_cast<TArvSafeBox&>(*FromJson(R"({"type":"SAFEBOX","boxACL":"c"})")).HasPermissionToCreate());
  // Setting a watched flag marks it modified until ClearWatched is given that kind.
  box.SetWatchedAccesses(true);
  EXPECT_TRUE(box.WatchedAccessesModified());
  box.ClearWatched({wtAccesses});
  EXPECT_FALSE(box.WatchedModified());

  // The arguments become name, password pattern, privateBox and parentId, as the written JSON
  // shows. A new box has id 0 and ends its wire form with its type.
  TArvSafeBox created(u"New", u"pat", true, 42);
  EXPECT_EQ(Str(created.JSONStr()),
            R"({"id":0,"name":"New","passwordPattern":"pat","privateBox":true,"parentId":42,"type":"SAFEBOX"})");
  TArvSafeBoxGroup group(u"G", u"", false, 0);
  EXPECT_EQ(Str(group.JSONStr()), R"({"id":0,"name":"G","passwordPattern":"","privateBox":false,"parentId":0,"type":"SAFEBOX_GROUP"})");
  std::vector<std::u16string> lines;
  // SaveToList writes one line per field, without the type; given a null list it throws "List =
  // nil".
  created.SaveToList(&lines);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"id= 0", u"name = New", u"passwordPattern = pat", u"privateBox = True",
                                                u"parentId = 42"}));
  EXPECT_EQ(ErrorOf([&] { created.SaveToList(nullptr); }), "List = nil");
}

// The station's name comes from "stationName", not "name". "registered" is milliseconds kept
// exactly: 43200000 ms is half a day, giving 25569.5. A non-integer string throws.
TEST(Stations, MillisecondsWithoutRoundingAndStrictIntegers) {
  auto o = FromJson(R"({"template":"station","name":"n","stationName":"PC-7","registered":43200000,"lastAccess":1})");
  auto& st = static_cast<TArvStation&>(*o);
  EXPECT_EQ(st.Name(), u"PC-7");
  EXPECT_DOUBLE_EQ(st.Registered(), 25569.5);
  EXPECT_EQ(st.DefUser(), u"");
  EXPECT_EQ(ErrorOf([&] { FromJson(R"({"template":"station","registered":"later"})"); }),
            "'later' is not a valid integer value");
  std::vector<std::u16string> lines;
  // On a station, SaveToList writes two lines and then throws "N/A".
  EXPECT_EQ(ErrorOf([&] { st.SaveToList(&lines); }), "N/A");
  EXPECT_EQ(lines.size(), 2u);
}

// A named search also finds a single "record" for "records" and ignores letter case, so "CONFIGS"
// matches "configs". Non-object elements such as 5 are skipped. Text that is not complete JSON
// throws even when the list itself was read whole.
TEST(ResponseBody, NamedAndGenericSearch) {
  struct Case {
    const char* Body;
    const char16_t* Name;
    int Count;  // objects added to the list; -1: "ARV object not found"; -2: not complete JSON
  } cases[] = {
      {R"({"safeboxes":[{"type":"SAFEBOX","name":"a"},5,{"type":"SAFEBOX_GROUP","name":"g"}]})", u"safeboxes", 2},
      {R"({"safeboxes":[]})", u"safeboxes", 0},
      {R"({"record":{"template":"account","name":"r"}})", u"records", 1},
      {R"({"defaults":{"template":"account"}})", u"", 1},
      {R"({"record":5,"defaults":{"template":"account"}})", u"", -1},
      {R"({"stations":[{"name":"s","registered":1}]})", u"", 1},
      {R"({"configs":[{"seedBase":"x"}]})", u"CONFIGS", 1},
      {R"({"something":1})", u"", -1},
      {"not json", u"", -2},
      {R"([{"type":"SAFEBOX"}])", u"", -1},
      // Cut off, or broken after the list: nothing of it is taken.
      {R"({"records":[{"template":"file","name":"f"}],"tail":tr)", u"records", -2},
      {R"({"records":[{"template":"file","name":"f"},{"template":"file","name":"g"})", u"records", -2},
      {R"({"records":[{"template":"file","name":"f"}]} trailing)", u"records", -2},
  };
  for (const auto& c : cases) {
    TArvList list;
    // The list starts with one box. After a success the count equals the body's objects alone,
    // while after an error the box remains.
    list.Add(std::make_unique<TArvSafeBox>(u"old", u"", false, 0));
    if (c.Count < 0) {
      const std::string error = ErrorOf([&] { AddObjects(list, c.Body, c.Name, true, false); });
      if (c.Count == -1) EXPECT_EQ(error, "ARV object not found") << c.Body;
      else EXPECT_EQ(error.rfind("The server's answer is not complete JSON", 0), 0u) << c.Body << ": " << error;
      // CreateObjectFromBody fails with the same message as AddObjects for each failing body.
      EXPECT_EQ(ErrorOf([&] { CreateObjectFromBody(c.Body, c.Name, false); }), error) << c.Body;
      EXPECT_EQ(list.Count(), 1) << "the list is kept on an error";
    } else {
      AddObjects(list, c.Body, c.Name, true, false);
      EXPECT_EQ(list.Count(), c.Count) << c.Body;
    }
  }
}

TEST(ResponseBody, FirstObjectAndPasswordAnswers) {
  // Only the first element is built, so the bogus template after it raises no error; an empty list
  // gives nullptr.
  auto first = CreateObjectFromBody(R"({"records":[{"template":"account","name":"one"},{"template":"bogus"}]})", u"",
                                    false);
  EXPECT_EQ(first->Name(), u"one");  // the second element is never built
  EXPECT_EQ(CreateObjectFromBody(R"({"safeboxes":[]})", u"", false), nullptr);

  // A password answer is built from the "password" key alone: its LF becomes CRLF, it fills both
  // Password and PasswordRe, and SecureFieldsUsed is set.
  auto answer = TArvAccount::CreateObject(R"({"password":"p\nw"})", u"", false);
  ASSERT_NE(answer, nullptr);
  auto& account = static_cast<TArvAccount&>(*answer);
  EXPECT_EQ(account.Password(), u"p\r\nw");
  EXPECT_EQ(account.PasswordRe(), u"p\r\nw");
  EXPECT_TRUE(account.SecureFieldsUsed());
  // A null password gives an empty one, still marked as used.
  auto empty = TArvSecAccount::CreateObject(R"({"password":null})", u"password", false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->ObjType(), arvAccountSec);
  EXPECT_EQ(static_cast<TArvSecAccount&>(*empty).Password(), u"");
  EXPECT_TRUE(empty->SecureFieldsUsed());
  // TArvFile and the generic body reader both give nullptr for such a body.
  EXPECT_EQ(TArvFile::CreateObject(R"({"password":"x"})", u"", false), nullptr);
  EXPECT_EQ(CreateObjectFromBody(R"({"password":"x"})", u"", false), nullptr);
}

// Between objects of the same kind, id and name stay and an empty description does not overwrite.
// The note, the modified time and the mark are copied. The call returns false for a box.
TEST(ArvObject, MergesAndAttachments) {
  auto a = FromJson(R"({"template":"account","id":3,"name":"a","description":"d"})");
  auto b = FromJson(R"({"template":"account","id":9,"name":"b","description":"","note":"n","modified":1000})");
  b->SetMark(true);
  EXPECT_TRUE(a->AssignNonEmptyFieldsFrom(*b));
  EXPECT_EQ(a->Id(), 3);
  EXPECT_EQ(a->Name(), u"a");
  EXPECT_TRUE(a->Mark());
  EXPECT_EQ(static_cast<TArvRecord&>(*a).Description(), u"d");
  EXPECT_EQ(static_cast<TArvRecord&>(*a).Note(), u"n");
  EXPECT_DOUBLE_EQ(a->ModifiedUTC(), b->ModifiedUTC());
  auto box = FromJson(R"({"type":"SAFEBOX","name":"x"})");
  EXPECT_FALSE(a->AssignNonEmptyFieldsFrom(*box));
  // GetSecureFieldsFrom copies the id and name too, and throws on null.
  a->GetSecureFieldsFrom(b.get());
  EXPECT_EQ(a->Id(), 9);
  EXPECT_EQ(a->Name(), u"b");
  EXPECT_EQ(ErrorOf([&] { a->GetSecureFieldsFrom(nullptr); }), "Obj = nil");

  // Counts its own destructions so the test can see which attachments were deleted.
  struct TCounted : TObject {
    explicit TCounted(int& n) : N(n) {}
    ~TCounted() override { ++N; }
    int& N;
  };
  int freed = 0;
  TCounted notOwned(freed);
  // The first attachment is owned, so attaching the second object in its place deletes it, and
  // freed becomes 1 before any detach.
  a->AttachObject(new TCounted(freed), true);
  a->AttachObject(&notOwned, false);
  EXPECT_EQ(freed, 1);
  a->DetachObject();
  EXPECT_EQ(a->AttachedObject(), &notOwned);  // a borrowed attachment stays
  // Destroying the object does not delete a borrowed attachment, so the count stays at 1.
  a.reset();
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace arcavel
