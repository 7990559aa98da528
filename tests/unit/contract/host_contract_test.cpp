// A record handed over as JSON read as text lines, and the names a host
// recognises.
#include "contract/host_contract.h"

#include <gtest/gtest.h>

#include <string>

namespace arcavel {
namespace {

std::string TextOf(std::string_view json, bool secrets) {
  TSecureString text;
  // Folds a refusal into the compared string, so each case checks one value.
  if (!RecordText(json, secrets, text)) return "<refused>";
  return std::string(text.data(), text.size());
}

const char kAccount[] =
    R"({"id":17,"template":"account","name":"mail","login":"alice","password":"s3cret","passwordRe":"s3cret",)"
    R"("note":"first\r\nsecond","attributes":{"url":"https://mail.example","sec-pin":"4321"}})";

TEST(RecordText, SecretsOnlyWhenAskedFor) {
  struct Case {
    bool Secrets;
    std::string Expected;
  } cases[] = {
      {false,
       "kind: account\nname: mail\nlogin: alice\nnote: first \n  second\nurl: https://mail.example\n"
       "(secret fields not shown: mount with --secrets to read them)\n"},
      {true,
       "kind: account\nname: mail\nlogin: alice\npassword: s3cret\nnote: first \n  second\n"
       "url: https://mail.example\nsec-pin: 4321\n"},
  };
  // Without secrets, password and sec-pin are left out and a single hint line ends the text. The
  // id and passwordRe are never shown, and the template is written as "kind". Each line break in
  // the note becomes a space, then a newline, then a two-space indent.
  for (const auto& c : cases) EXPECT_EQ(TextOf(kAccount, c.Secrets), c.Expected) << "secrets " << c.Secrets;
}

TEST(RecordText, CardFieldsAreSecrets) {
  const std::string text =
      TextOf(R"({"template":"creditCard","name":"Visa","number":"4111","cvv":"123","pin":"9","expiration":"12/29"})",
             false);
  // For a credit card, number, cvv, pin and expiration are all held back as secrets.
  EXPECT_EQ(text, "kind: creditCard\nname: Visa\n(secret fields not shown: mount with --secrets to read them)\n");
}

TEST(RecordText, OnlyOneWholeObject) {
  // A truncated object, an array, empty text and two objects in a row are all refused.
  for (const char* json : {R"({"name":"mail","password":"s3c)", R"(["name"])", "", R"({"name":"a"} {"b":1})"})
    EXPECT_EQ(TextOf(json, true), "<refused>") << json;
}

TEST(HostContract, TextRecordNames) {
  struct Case {
    const char* Name;
    bool Text;
  } cases[] = {{"mail.account", true},   {"vpn.SecretAccount", true}, {"Visa.creditcard", true},
               {"contract.txt", false},  {".account", false},         {"account", false},
               {"key.pem.account", true}, {"mail.account.txt", false}};
  // A name needs a non-empty stem and a record kind as its last extension, matched regardless of
  // case. An added ".txt" makes it an ordinary file.
  for (const auto& c : cases) EXPECT_EQ(IsTextRecordName(c.Name), c.Text) << c.Name;
}

TEST(HostContract, AccessCodeQuestion) {
  EXPECT_TRUE(AsksForAccessCode(u"Dev - Access Code"));
  // The question needs a non-empty name before " - Access Code".
  EXPECT_FALSE(AsksForAccessCode(u" - Access Code"));
  EXPECT_FALSE(AsksForAccessCode(u"Dev - Password"));
}

}  // namespace
}  // namespace arcavel
