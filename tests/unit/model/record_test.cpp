// Records: the common fields, accounts, secret accounts and cards, with and
// without their secret fields.
#include <gtest/gtest.h>

#include "model/account.h"
#include "model/credit_card.h"
#include "model/object_factory.h"
#include "support/model_helpers.h"
#include "support/time_zones.h"

namespace arcavel {
namespace {

using test::ErrorOf;
using test::Read;
using test::Str;

TEST(Record, Tags) {
  struct Case {
    const char* Json;
    const char16_t* Tags;
  } cases[] = {
      {R"("tags":["a","b c"])", u"\"a\", \"b c\""},
      {R"("tags":"x, y")", u"x, y"},
      {R"("tags":[])", u""},
      {R"("tags":["say \"hi\""])", u"\"say \"\"hi\"\"\""},
      {R"("tags":null)", u""},
      {R"("tags":["a",null,"b"])", u"\"a\", \"b\""},
  };
  for (const auto& c : cases) {
    auto r = Read<TArvAccount>(std::string(R"({"template":"account",)") + c.Json + "}");
    EXPECT_EQ(r->Tags(), c.Tags) << c.Json;
    // Written back as one string, as stored.
    const TJsonValue back = TJsonValue::Parse(Str(r->JSONStr()));
    EXPECT_EQ(back.Find("tags")->IsString(), true);
  }
  for (const char* bad : {R"("tags":5)", R"("tags":[1])", R"("tags":{"a":1})"})
    EXPECT_EQ(ErrorOf([&] { Read<TArvAccount>(std::string(R"({"template":"account",)") + bad + "}"); }),
              "JSON tag mismatch")
        << bad;
}

TEST(Record, LauncherIsWrittenOnlyForAccounts) {
  struct Case {
    const char* Json;
    TArvLauncher Launcher;
    bool Written;
  } cases[] = {
      {R"({"template":"account","launcher":"ssh"})", arvSSH, true},
      {R"({"template":"account","launcher":"RDP"})", arvLauncherNone, false},
      {R"({"template":"account-sec","launcher":"winbox"})", arvMikrotikWinbox, true},
      {R"({"template":"file","launcher":"SSH"})", arvSSH, false},
  };
  for (const auto& c : cases) {
    auto r = Read<TArvRecord>(c.Json);
    EXPECT_EQ(r->Launcher(), c.Launcher) << c.Json;
    EXPECT_EQ(Str(r->JSONStr()).find("\"launcher\"") != std::string::npos, c.Written) << c.Json;
  }
  EXPECT_EQ(StrToArvLauncher(u"rasdial"), arvRasdial);
  EXPECT_EQ(std::u16string(ArvLauncherNames[arvSSHFile]), u"SSH file transfer protocol");
}

TEST(Account, SiteTwiceAndPasswordsOnlyOutsideUpdates) {
  auto a = Read<TArvAccount>(R"({"template":"account","id":1,"name":"mail","site":"h","password":"p",
      "loginName":"ann","serverAddress":"srv"})");
  EXPECT_TRUE(a->SecureFieldsUsed());
  EXPECT_EQ(a->LoginSite(), u"h");
  EXPECT_EQ(Str(a->SaveTo(false, false).ToCompactText()),
            R"({"id":1,"template":"account","name":"mail","description":"","tags":"","note":"","site":"h",)"
            R"("site":"h","password":"p","passwordRe":"","loginName":"ann","serverAddress":"srv",)"
            R"("attributes":{"passwordPattern":""}})");
  EXPECT_EQ(Str(a->SaveTo(true, false).ToCompactText()),
            R"({"id":1,"template":"account","name":"mail","description":"","tags":"","note":"","site":"h",)"
            R"("site":"h","loginName":"ann","serverAddress":"srv","attributes":{"passwordPattern":""}})");
  EXPECT_EQ(Str(a->SavePasswords().ToCompactText()), R"({"password":"p","passwordRe":""})");
  EXPECT_EQ(a->Size(), static_cast<std::int64_t>(Str(a->SaveTo(true, false).ToCompactText()).size()));
}

TEST(Account, PasswordPatternPrefersTheAttribute) {
  auto blank = Read<TArvAccount>(
      R"({"template":"account","attributes":{"passwordPattern":"  "},"passwordPattern":"top"})");
  EXPECT_EQ(blank->PasswordPattern(), u"top");
  EXPECT_TRUE(blank->SecureFieldsUsed());
  auto set = Read<TArvAccount>(R"({"template":"account","attributes":{"passwordPattern":"A9"},"passwordPattern":"top"})");
  EXPECT_EQ(set->PasswordPattern(), u"A9");
  auto plain = Read<TArvAccount>(R"({"template":"account","passwordPattern":"top"})");
  EXPECT_EQ(plain->PasswordPattern(), u"top");
  EXPECT_FALSE(plain->SecureFieldsUsed());
}

TEST(Account, NewAccountsSendTheSiteTheUserGave) {
  TArvAccount a(u"n", u"d", u"", u"", u"pat", u"pw", u"ann", u"srv", u"https://site");
  const TJsonValue json = TJsonValue::Parse(Str(a.JSONStr()));
  EXPECT_EQ(Str(json.Find("site")->Text()), "https://site");
  EXPECT_EQ(Str(json.Find("passwordRe")->Text()), "pw");
  EXPECT_TRUE(a.SecureFieldsUsed());
}

TEST(Account, SecureMergeKeepsWhatTheFetchDidNotBring) {
  auto shown = Read<TArvAccount>(R"({"template":"account","id":4,"name":"mail","password":"old","loginName":"ann"})");
  auto fetched = Read<TArvAccount>(R"({"template":"account","id":4,"name":"","password":"","loginName":"bob",
      "site":"other"})");
  shown->GetSecureFieldsFrom(fetched.get());
  EXPECT_EQ(shown->Password(), u"old");
  EXPECT_EQ(shown->LoginName(), u"bob");
  EXPECT_EQ(shown->Name(), u"mail");
  EXPECT_EQ(shown->LoginSite(), u"");  // the site is never merged
}

TEST(SecretAccount, AttributesOnlyWithSecrets) {
  auto s = Read<TArvSecAccount>(R"({"template":"account-sec","name":"vpn","attributes":{"sec-loginName":"u",
      "sec-serverAddress":"10.0.0.1","sec-note":"a\nb","passwordPattern":"P"}})");
  EXPECT_EQ(s->SecNote(), u"a\r\nb");
  EXPECT_EQ(Str(s->JSONStr()),
            R"({"id":0,"template":"account-sec","name":"vpn","description":"","tags":"","note":"","site":"",)"
            R"("sec-note":"a\nb","site":"","password":"","passwordRe":"",)"
            R"("attributes":{"passwordPattern":"P","sec-serverAddress":"10.0.0.1","sec-loginName":"u","sec-note":"a\r\nb"}})");
  s->WipeStrings();
  const std::string wiped = Str(s->JSONStr());
  EXPECT_EQ(wiped.find("attributes"), std::string::npos);
  EXPECT_EQ(wiped.find("sec-note"), std::string::npos);
  EXPECT_EQ(s->PasswordPattern(), u"P");
  auto plain = Read<TArvAccount>(R"({"template":"account","password":"x"})");
  plain->WipeStrings();
  EXPECT_NE(Str(plain->JSONStr()).find(R"("attributes":{"passwordPattern":""})"), std::string::npos);
}

TEST(CreditCard, SecretsTravelOnlyAfterTheyWereFetched) {
  auto listed = Read<TArvCreditCard>(R"({"template":"ccard","id":8,"name":"Visa"})");
  EXPECT_FALSE(listed->SecureFieldsUsed());
  const std::string before = Str(listed->JSONStr());
  EXPECT_EQ(before.find("attributes"), std::string::npos);
  EXPECT_EQ(before.find("sec-note"), std::string::npos);
  auto fetched = Read<TArvCreditCard>(R"({"template":"ccard","id":8,"name":"Visa","attributes":{"number":"4111",
      "expiration":"2027-05-31T00:00:00.000Z","cvv":"123","pin":"0000","sec-note":"x\ny"}})");
  listed->GetSecureFieldsFrom(fetched.get());
  EXPECT_EQ(listed->Number(), u"4111");
  EXPECT_EQ(listed->SecNote(), u"x\r\ny");
  const std::string after = Str(listed->JSONStr());
  EXPECT_NE(after.find(R"("sec-note":"x\ny","attributes":{"number":"4111","expiration":"2027-05-31T00:00:00.000Z",)"
                       R"("cvv":"123","pin":"0000","sec-note":"x\ny"})"),
            std::string::npos)
      << after;
  std::vector<std::u16string> lines;
  listed->SaveToList(&lines);
  EXPECT_EQ(lines.back(), u"pin = 0000");
}

TEST(CreditCard, ExpirationAsADate) {
  test::TFixedZone plusTwo(7200);
  test::TZoneScope zone(&plusTwo);
  TArvCreditCard card(u"c", u"", u"", u"", u"", u"", u"", u"", u"");
  const TDateTime midnight = *EncodeDateTime({2026, 5, 31, 0, 0, 0, 0});
  card.SetExpirationDate(true, midnight);
  EXPECT_EQ(card.Expiration(), u"2026-05-31T00:00:00.000+02:00");
  EXPECT_NEAR(card.GetExpirationDate(true), midnight, 1e-9);
  EXPECT_NEAR(card.GetExpirationDate(false), midnight - 2.0 / 24, 1e-9);
  card.SetExpirationDate(false, midnight);
  EXPECT_EQ(card.Expiration(), u"2026-05-31T00:00:00.000Z");
  card.SetExpiration(u"05/27");
  EXPECT_EQ(card.GetExpirationDate(true), 0.0);
  EXPECT_EQ(card.Expiration(), u"05/27");
}

// The size a listing shows for a record is the length of its JSON text in
// UTF-16 units; it is counted without writing the text, and must be what
// writing and measuring gives for every kind, with and without its secrets,
// for escapes, line breaks, characters outside the BMP and lone surrogates.
TEST(Record, TheListedLengthIsThatOfTheWrittenText) {
  const char* bodies[] = {
      R"({"id":1,"template":"account","name":"mail","description":"a \"quoted\" \\ back","tags":["x","y\"z"],)"
      R"("note":"one\ntwo\r\nthree\rfour","site":"https://\u00e9.example","launcher":"SSH","loginName":"\ud83d\ude00",)"
      R"("serverAddress":"\u0001\u001f","password":"p\u00e4ss","passwordRe":"p","attributes":{"passwordPattern":"Aa9"}})",
      R"({"id":2,"template":"account-sec","name":"vpn","note":"","attributes":{"sec-note":"a\nb","sec-loginName":"u"}})",
      R"({"id":3,"template":"file","name":"f","fileName":"x.pdf","attributes":{"file":"x.pdf","sec-note":"s\r\n"}})",
      R"({"id":4,"template":"cert","name":"c","attributes":{"alias":"web","file":"s.pem","filePassword":"pw"}})",
      R"({"id":5,"template":"ccard","name":"Visa","attributes":{"number":"4111","cvv":"1","sec-note":"\n\n"}})",
      R"({"id":6,"template":"external-file","name":"far","attributes":{"fileSize":"9"}})",
      R"({"id":7,"type":"SAFEBOX","name":"box","ownerName":"SYSTEM\\Admin","boxACL":"RMCD"})",
  };
  for (const char* body : bodies) {
    const TJsonValue json = TJsonValue::Parse(body);
    std::unique_ptr<TArvObject> obj = CreateArvObject(json);
    for (bool secrets : {false, true}) {
      if (secrets) obj->GetSecureFieldsFrom(CreateArvObject(json).get());
      const TSecureString text = obj->JSONStr();
      std::int64_t units = 0;
      for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
      EXPECT_EQ(obj->ListedLength(), units) << std::string(text.data(), text.size());
    }
  }
  // A lone surrogate is written as U+FFFD.
  TArvAccount odd(u"x");
  odd.SetName(std::u16string(u"a") + char16_t(0xD800) + u"b");
  const TSecureString text = odd.JSONStr();
  std::int64_t units = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  EXPECT_EQ(odd.ListedLength(), units);
}

}  // namespace
}  // namespace arcavel
