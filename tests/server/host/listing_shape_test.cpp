// What a listing shows for records and boxes the server describes in odd
// ways: escaped and duplicate names, stored-file extensions, empty and huge
// fields, every kind, ids out of range, odd JSON. The expected names, sizes,
// times and directory flags are those the plugin has always shown for these
// bodies; a faster reading of listings must keep every one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/devserver_suite.h"
#include "support/plugin_browser.h"

namespace arcavel {
namespace {

using test::TEntry;

// The FILETIME of a time in whole seconds since 1970 (UTC): 100 ns units
// since 1601. Listed times are whole seconds.
constexpr std::uint64_t FileTimeOf(std::int64_t seconds) {
  return static_cast<std::uint64_t>(seconds * 10000000 + 116444736000000000LL);
}
constexpr std::uint64_t kT = 1797200667248;  // a record's "modified"
// The time of a record without one: day 0 of the date-time values, 1899-12-30.
constexpr std::uint64_t kNoTime = 94353120000000000ULL;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ListingShapeTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    TDevServerSuite::SetUp();
    const std::u16string pin = test::Fingerprint(Server->CertificateFile());
    ASSERT_FALSE(pin.empty());
    test::SeedSession(Fakes.Registry, test::HKCU, u"Dev", Url(""), u"Admin", pin);
    B.Start();
  }
  // The next answer of path gets this body instead of the vault's.
  void Answer(const std::string& path, const std::string& body) {
    TJsonValue fault = TJsonValue::Object();
    fault.Add("path", TJsonValue::String(std::string_view(path)));
    fault.Add("status", TJsonValue::Number(200));
    fault.Add("body", TJsonValue::String(std::string_view(body)));
    const TSecureString text = fault.ToCompactText();
    Server->AddFault(std::string(text.data(), text.size()));
  }
  std::vector<TEntry> Listed(const std::u16string& path) {
    std::vector<TEntry> out;
    for (auto& e : B.Entries(path))
      if (e.Name.rfind("!!__Help", 0) != 0) out.push_back(e);
    return out;
  }

  test::TBrowser B{Fakes, Context};
};

void ExpectEntries(const std::vector<TEntry>& actual, const std::vector<TEntry>& expected) {
  std::string shown;
  for (const auto& e : actual)
    shown += "    {\"" + e.Name + "\", " + std::to_string(e.Size) + ", " + std::to_string(e.Time) + "},\n";
  ASSERT_EQ(actual.size(), expected.size()) << shown;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].Name, expected[i].Name) << i << "\n" << shown;
    EXPECT_EQ(actual[i].Size, expected[i].Size) << actual[i].Name;
    EXPECT_EQ(actual[i].Time, expected[i].Time) << actual[i].Name;
  }
}

TEST_F(ListingShapeTest, OddRecordsKeepTheirNamesSizesAndTimes) {
  const std::string t = std::to_string(kT);
  const std::string hugeNote = Repeat("line of a long note\\n", 3000);
  const std::string records = std::string(R"({"total":14,"records":[)") +
      // Duplicates in any letter case, and a file whose own name is taken by an account's.
      R"({"id":201,"template":"account","name":"mail","loginName":"u","modified":)" + t + "}," +
      R"({"id":202,"template":"account","name":"MAIL","modified":)" + t + "}," +
      R"({"id":203,"template":"file","name":"mail.account","fileName":"x.account","fileSizeApprox":0,"modified":)" + t + "}," +
      R"({"id":204,"template":"file","name":"dup.txt","fileName":"dup.txt","fileSizeApprox":7,"modified":1}, )" +
      R"({"id":205,"template":"file","name":"Dup.TXT","fileName":"dup.txt","fileSizeApprox":8,"modified":2},)" +
      // Characters a host cannot take, escapes of every kind.
      R"({"id":206,"template":"account","name":"back\\slash:colon/slash","modified":)" + t + "}," +
      R"({"id":207,"template":"account-sec","name":"quote \" \u00e9 \ud83d\ude00 tab\tend","description":"","note":null,)"
      R"("tags":["a","b\"c",null],"site":"","modified":)" + t + "}," +
      // Stored-file extensions: shown in place of the record's own.
      R"({"id":208,"template":"file","name":"report","fileName":"Report.PDF","fileSizeApprox":1234,"modified":)" + t + "}," +
      R"({"id":209,"template":"file","name":"summary.txt","fileName":"data.pdf","fileSizeApprox":5000000000,"modified":)" + t + "}," +
      R"({"id":210,"template":"cert","name":"server key","fileName":"server.pem","modified":)" + t + "}," +
      R"({"id":211,"template":"file","name":")" + Repeat("n", 300) + R"(","fileName":"long.docx","fileSizeApprox":3},)" +
      // Two files that would show one name: the one whose name comes first
      // takes it. Two that would swap names keep theirs.
      R"({"id":230,"template":"file","name":"r.txt","fileName":"r.pdf","fileSizeApprox":4},)"
      R"({"id":231,"template":"file","name":"r.doc","fileName":"x.pdf","fileSizeApprox":5},)"
      R"({"id":232,"template":"file","name":"q.doc","fileName":"q.txt","fileSizeApprox":6},)"
      R"({"id":233,"template":"file","name":"q.txt","fileName":"q.doc","fileSizeApprox":7},)" +
      // Every other kind; external files are never listed.
      R"({"id":212,"template":"ccard","name":"Visa","attributes":{"cardNumber":"4111","expiration":"12/30"},"modified":)" + t + "}," +
      R"({"id":213,"template":"external-file","name":"far away","attributes":{"fileSize":"9"}},)" +
      R"({"id":214,"type":"account","name":"by type","modified":)" + t + "}," +
      // Huge and multi-line fields count in the size as the JSON text would hold them.
      R"({"id":215,"template":"account","name":"big","description":"Ünïcödé ☃","note":")" + hugeNote + R"(",)"
      R"("launcher":"SSH","serverAddress":"host","password":"secret","modified":)" + t + "}," +
      // Ids no request could name are left out; a later pair of a name is ignored.
      R"({"id":0,"template":"account","name":"zero"},{"id":-5,"template":"account","name":"negative"},)"
      R"({"id":1000000000000,"template":"account","name":"too large"},)"
      R"({"id":216,"template":"account","name":"first","name":"second","modified":-1000},)"
      R"({"id":217,"template":"account","name":"no time"},)"
      R"(17,"text",null,{"id":218,"template":"file","name":"last","fileName":"last","fileSizeApprox":"12"}]})";
  Answer("safe/boxes/1/records", records);
  ExpectEntries(Listed(u"/Dev/Office (Admin)"), {
    {"back\\slash;;colon\u2215slash.account", 191, FileTimeOf(kT / 1000)},
    {"big.account", 63237, FileTimeOf(kT / 1000)},
    {"by type.account", 175, FileTimeOf(kT / 1000)},
    {"Dup (2).TXT", 8, FileTimeOf(0)},
    {"dup.txt", 7, FileTimeOf(0)},
    {"first.account", 173, FileTimeOf(-1)},
    {"last", 12, kNoTime},
    {"MAIL (2).account", 172, FileTimeOf(kT / 1000)},
    {"mail (3).account", 1, FileTimeOf(kT / 1000)},
    {"mail.account", 173, FileTimeOf(kT / 1000)},
    {Repeat("n", 300) + ".docx", 3, kNoTime},
    {"no time.account", 175, kNoTime},
    {"q.doc", 6, kNoTime},
    {"q.txt", 7, kNoTime},
    // A control character of a name is listed as its picture (U+2409 for the tab).
    {"quote \" \u00e9 \U0001F600 tab\u2409end.secretaccount", 141, FileTimeOf(kT / 1000)},
    {"r.pdf", 5, kNoTime},
    {"r.txt", 4, kNoTime},
    {"report.PDF", 1234, FileTimeOf(kT / 1000)},
    {"server key.pem", 1, FileTimeOf(kT / 1000)},
    {"summary.pdf", 5000000000, FileTimeOf(kT / 1000)},
    {"Visa.creditcard", 184, FileTimeOf(kT / 1000)},
  });
}

TEST_F(ListingShapeTest, BodiesOfOddShapeListWhatTheyAlwaysListed) {
  const std::string a = R"({"id":301,"template":"account","name":"one"})";
  const std::string b = R"({"id":302,"template":"account","name":"two"})";
  struct Case {
    std::string Body;
    std::vector<std::string> Names;
  } cases[] = {
      // Cut off anywhere: nothing is listed (never a part taken for the whole).
      {R"({"records":[)" + a + R"(,{"id":302,"template":"account","name":"two")", {}},
      {R"({"records":[)" + a + R"(,{"id":302,"template":"acc)", {}},
      {R"({"records":[)" + a + ",", {}},
      {R"({"records":[)" + a + "]", {}},
      // The first pair of the name in any letter case; the first of two equal names.
      {R"({"Records":[)" + a + R"(],"records":[)" + b + "]}", {"one.account"}},
      {R"({"records":[)" + a + R"(],"records":[)" + b + "]}", {"one.account"}},
      {R"({"safeboxes":[{"id":5,"type":"SAFEBOX","name":"box"}],"records":[)" + b + "]}", {"two.account"}},
      // Not a list, or a record of no known kind: nothing is listed.
      {R"({"records":{"id":303,"template":"account","name":"lone"}})", {}},
      {R"({"record":{"id":303,"template":"account","name":"lone"}})", {"lone.account"}},
      {R"({"records":[)" + a + R"(,{"id":304,"template":"unknown","name":"odd"}]})", {}},
      {R"({"records":[]})", {}},
      {R"([)" + a + "]", {}},
      {"", {}},
  };
  ASSERT_FALSE(Listed(u"/Dev").empty());  // signed in: a failing listing leaves the session as it is
  for (const auto& c : cases) {
    Answer("safe/boxes/1/records", c.Body);
    Fakes.Clock.Advance(5000);  // each a listing of its own, not a re-read of the one before
    std::vector<std::string> names;
    const std::size_t told = B.Messages().size();
    for (const auto& e : Listed(u"/Dev/Office (Admin)")) names.push_back(e.Name);
    // A cut-off answer also says why.
    if (c.Body.rfind(R"({"records":[)" + a, 0) == 0 && c.Body.back() != '}') {
      ASSERT_EQ(B.Messages().size(), told + 1) << c.Body;
      EXPECT_NE(B.Messages().back().find(u"not complete JSON"), std::u16string::npos) << c.Body;
    }
    std::string shown;
    for (const auto& n : names) shown += " \"" + n + "\"";
    EXPECT_EQ(names, c.Names) << c.Body << " ->" << shown;
  }
}

TEST_F(ListingShapeTest, OddBoxesKeepTheirNames) {
  const std::string boxes = R"({"safeboxes":[)"
      R"({"id":1,"type":"SAFEBOX","name":"Office","ownerName":"SYSTEM\\Admin","boxACL":"RMCD","privateBox":false},)"
      R"({"id":7,"type":"SAFEBOX","name":"Office","ownerName":"SYSTEM\\Admin","boxACL":"RMCD","privateBox":true},)"
      R"({"id":8,"type":"SAFEBOX","name":"office","ownerName":"SYSTEM\\Admin","boxACL":"RMCD","privateBox":false},)"
      R"({"id":9,"type":"SAFEBOX","name":"a/b:c","ownerName":"","boxACL":"R","modified":1797200667248},)"
      R"({"id":10,"type":"SAFEBOX_GROUP","name":"Group","ownerName":"x","boxACL":"RMCD"},)"
      R"({"id":11,"type":"SAFEBOX","name":"Ünïcödé","ownerName":"y","boxACL":"RMCD","parentId":10}]})";
  Answer("safe/boxes", boxes);
  ExpectEntries(Listed(u"/Dev"), {
    {"a\u2215b;;c/", 0, FileTimeOf(kT / 1000)},
    {"Group (x)/", 0, kNoTime},
    {"Office (SYSTEM\\Admin)/", 0, kNoTime},
    {"Office (SYSTEM\\Admin) - private/", 0, kNoTime},
    {"office (SYSTEM\\Admin) - shared/", 0, kNoTime},
    {"\u00dcn\u00efc\u00f6d\u00e9 (y)/", 0, kNoTime},
  });
}

}  // namespace
}  // namespace arcavel
