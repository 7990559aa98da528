// Account self-service against the local vault server: second-factor
// registration and its QR picture, a new access code, the first password of
// an invited user (built-in invitations "inv-4711" for newbie and "inv-0815"
// for guest), generated passwords and the server's password rating.
#include <gtest/gtest.h>

#include <limits>

#include "client/client.h"
#include "support/devserver_suite.h"

namespace arcavel {
namespace {

// Runs a TArvClient against the local development server from TDevServerSuite and checks both what
// the client returns and the requests the server logged. Each test builds its own client through
// Client(), pointed at the server's base address in the SYSTEM domain with English messages.
// Invitation() builds invitation addresses on that same server, and Last() finds the newest logged
// request whose target starts with a prefix. Several tests clear the request log first, so that an
// empty log proves the client refused before sending anything.
class ClientAccountTest : public test::TDevServerSuite {
 protected:
  // The defaults leave user and password empty, which the invitation, generator and rating tests
  // rely on: those clients never call Connect.
  std::unique_ptr<TArvClient> Client(const char16_t* user = u"", const char16_t* password = u"") {
    return std::make_unique<TArvClient>(Context, Utf8ToUtf16(Server->BaseUrl()), user, password, u"", u"SYSTEM",
                                        arvlngEnglish);
  }
  // Appends to the server's own base address, so an invitation built here always names the server
  // the client uses. For example, the query "code=inv-4711" gives BaseUrl() +
  // "invite?code=inv-4711".
  std::u16string Invitation(const std::string& query) const { return Utf8ToUtf16(Server->BaseUrl() + "invite?" + query); }
  // Overwrites found on every match while scanning, so the result is the last matching request in
  // log order. With no match it returns a default TLoggedRequest, whose empty Target the tests use
  // to prove nothing was sent.
  test::TLoggedRequest Last(const std::string& pathPrefix) {
    test::TLoggedRequest found;
    // rfind with position 0 can only match at the start, which makes this a prefix test: a target
    // with a query string after the path still matches.
    for (auto& r : Server->Requests())
      if (r.Target.rfind(pathPrefix, 0) == 0) found = r;
    return found;
  }
};

// No issuer sends only the key, with POST. An issuer switches the request to OPTIONS and adds an
// account field. When no user is given, the account is the signed-in user and domain "Admin
// (SYSTEM)". A given domain is added in parentheses. Spaces are percent-encoded as %20.
TEST_F(ClientAccountTest, SecondFactorRegistrationFormsAndQrPicture) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  struct TCase {
    const char16_t* Issuer;
    const char16_t* User;
    const char16_t* Domain;
    const char* Method;
    const char* Body;
  };
  const TCase cases[] = {
      {u"", u"", u"", "POST", "key=JBSWY3DP"},
      {u"Acme Vault", u"", u"", "OPTIONS", "issuer=Acme%20Vault&account=Admin%20(SYSTEM)&key=JBSWY3DP"},
      {u"Acme", u"bob", u"", "OPTIONS", "issuer=Acme&account=bob&key=JBSWY3DP"},
      {u"Acme", u"bob", u"LAB", "OPTIONS", "issuer=Acme&account=bob%20(LAB)&key=JBSWY3DP"},
  };
  for (const TCase& c : cases) {
    // Starts non-empty, so the check on secret=JBSWY3DP proves the call overwrites its output
    // rather than leaving it.
    std::u16string uri = u"stale";
    ASSERT_TRUE(client->RegisterSecondFactor(uri, u"JBSWY3DP", c.Issuer, c.User, c.Domain)) << c.Body;
    const auto request = Last("/api/user/secondfactor-reg");
    EXPECT_EQ(request.Method, c.Method);
    EXPECT_EQ(request.Body, c.Body);
    EXPECT_NE(uri.find(u"secret=JBSWY3DP"), std::u16string::npos) << Utf16ToUtf8(uri);
  }

  std::u16string uri;
  ASSERT_TRUE(client->RegisterSecondFactor(uri, u"JBSWY3DP", u"Acme Vault"));
  Server->ClearRequests();
  // Without an output buffer the call fails, and the empty log shows it sent nothing.
  EXPECT_FALSE(client->GetSecondFactorQR(uri, nullptr));
  EXPECT_TRUE(Server->Requests().empty());
  TSecureBytes png;
  ASSERT_TRUE(client->GetSecondFactorQR(uri, &png)) << Utf16ToUtf8(client->GetErrorMsg());
  const std::string picture(png.data(), png.size());
  // The first eight bytes must be the PNG file signature.
  EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(picture.find(Utf16ToUtf8(uri)), std::string::npos) << "the picture belongs to the key";
  // A space in the logged target would mean the issuer "Acme Vault" went to the server unencoded.
  EXPECT_EQ(Last("/public/api/qr").Target.find(' '), std::string::npos) << "the address is encoded";
}

// Before Connect there is no session, so SetNewAccessCode fails without a request. After it, the
// code is sent as both new and repeat values and the client keeps it.
TEST_F(ClientAccountTest, NewAccessCodeOnlyWhenSignedIn) {
  auto client = Client(u"nocode", u"plain");
  Server->ClearRequests();
  EXPECT_FALSE(client->SetNewAccessCode(u"2468"));
  EXPECT_TRUE(Server->Requests().empty()) << "not connected: no request";
  ASSERT_TRUE(client->Connect(nullptr, false));
  ASSERT_TRUE(client->SetNewAccessCode(u"2468")) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_EQ(Last("/api/user/accesscode/new").Body, R"({"accesscode_new":"2468","accesscode_repeat":"2468"})");
  EXPECT_EQ(client->AccessCode(), u"2468");
  // A second client signing in as the same user proves the code was stored by the server, not only
  // in the first client.
  auto again = Client(u"nocode", u"plain");
  ASSERT_TRUE(again->Connect(nullptr, false));
  EXPECT_TRUE(again->HasAccessCode()) << "the server keeps the new code";
}

// The steps run in order. A host other than the client's is refused with kErrorForeignInvitation.
// An unknown code returns the server's key. A known code sets the password and fills in the user
// and domain. A signed-in client then refuses, and the used invitation fails for a later client.
TEST_F(ClientAccountTest, InvitedUserSetsTheFirstPasswordAndSignsIn) {
  // Another server's invitation is refused before any request.
  auto client = Client();
  Server->ClearRequests();
  EXPECT_FALSE(client->SetPasswordToInvitedUser(u"https://vault.example.org/invite?code=inv-4711", u"N3w!pass", true));
  EXPECT_EQ(client->ErrorCode(), kErrorForeignInvitation);
  // Last() gives an empty target when no inituser request is in the log.
  EXPECT_TRUE(Last("/public/api/inituser").Target.empty()) << "no password was sent";

  EXPECT_FALSE(client->SetPasswordToInvitedUser(Invitation("code=inv-9999"), u"N3w!pass", true));
  EXPECT_EQ(client->ErrorKey(), u"invitation.not.found");

  // The client started with no user name, so the name newbie and the domain checked below can only
  // come from the server's answer to this request.
  ASSERT_TRUE(client->SetPasswordToInvitedUser(Invitation("code=inv-4711"), u"N3w!pass", true))
      << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_EQ(Last("/public/api/inituser").Target, "/public/api/inituser?code=inv-4711");
  EXPECT_EQ(client->UserName(), u"newbie");
  EXPECT_EQ(client->Domain(), u"SYSTEM");
  // Signs in with the name learned from the invitation and the password just set.
  ASSERT_TRUE(client->Connect(nullptr, false)) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_FALSE(client->SetPasswordToInvitedUser(Invitation("code=inv-4711"), u"other", true)) << "signed in";
  // The invitation was used up.
  auto late = Client();
  EXPECT_FALSE(late->SetPasswordToInvitedUser(Invitation("code=inv-4711"), u"other", true));

  // An invitation opens the client's base address when it has none.
  TArvClient bare(Context);
  // The invitation was used up above, so the server's not-found key can only arrive if this
  // client, which has no base address, took the server from the invitation address.
  EXPECT_FALSE(bare.SetPasswordToInvitedUser(Invitation("code=inv-4711"), u"x", true));
  EXPECT_EQ(bare.ErrorKey(), u"invitation.not.found") << "the request reached the server";
}

// Only the invitation's code is forwarded, as code, along with the kind, as type=accessCode or
// type=login; other query parameters such as lang are left out. An empty address still works, an
// unknown code fails, and a foreign host is refused.
TEST_F(ClientAccountTest, GeneratedPasswordsAndCodes) {
  auto client = Client();
  TSecureText generated = u"stale";
  ASSERT_TRUE(client->GeneratePasswordOrAccCode(gtAccessCode, Invitation("lang=en&code=inv-0815"), generated, true));
  EXPECT_EQ(Last("/public/api/user/generate-password").Target,
            "/public/api/user/generate-password?code=inv-0815&type=accessCode");
  EXPECT_EQ(generated.size(), 6u);
  ASSERT_TRUE(client->GeneratePasswordOrAccCode(gtPassword, Invitation("lang=en"), generated, true));
  EXPECT_EQ(Last("/public/api/user/generate-password").Target, "/public/api/user/generate-password?type=login");
  EXPECT_EQ(generated.size(), 16u);
  ASSERT_TRUE(client->GeneratePasswordOrAccCode(gtPassword, u"", generated, true));
  EXPECT_FALSE(client->GeneratePasswordOrAccCode(gtPassword, Invitation("code=inv-0000"), generated, true));
  // The failed call emptied the output, which still held the password from the call before.
  EXPECT_EQ(generated, u"");
  EXPECT_FALSE(client->GeneratePasswordOrAccCode(gtPassword, u"https://elsewhere.example/?code=inv-0815", generated, true));
  EXPECT_EQ(client->ErrorCode(), kErrorForeignInvitation);
}

// The rating request is an OPTIONS form post whose body holds code, password and type in that
// order. Counts and flags in the result come from the server's answer, and the time texts are the
// server's message keys translated by the client.
TEST_F(ClientAccountTest, PasswordRating) {
  auto client = Client();
  TCheckPasswordResult result;
  ASSERT_TRUE(client->CheckPasswordCorrectness(gtAccessCode, Invitation("x=1&code=inv-0815"), u"abc", result, true));
  const auto request = Last("/public/api/user/generate-password");
  EXPECT_EQ(request.Method, "OPTIONS");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Body, "code=inv-0815&password=abc&type=accessCode");
  // For "abc": three characters, all lower case, no digits. The digit rule therefore fails and the
  // result does not pass.
  EXPECT_EQ(result.Len, 3);
  EXPECT_EQ(result.LowerCaseCount, 3);
  EXPECT_TRUE(result.DigitsBad);
  EXPECT_FALSE(result.Passed());
  EXPECT_EQ(result.TimeToCrackOffline, u"0 seconds") << "translated from the server's message key";

  // Without an invitation no code field is sent, only password and type.
  ASSERT_TRUE(client->CheckPasswordCorrectness(gtPassword, u"", u"Correct-Horse-Battery-Staple-42-and-more!", result,
                                               false));
  EXPECT_EQ(Last("/public/api/user/generate-password").Body,
            "password=Correct-Horse-Battery-Staple-42-and-more!&type=login");
  EXPECT_TRUE(result.Passed());
  // The server's crack time does not fit an int64_t, and the client stores the largest value
  // rather than a wrapped one.
  EXPECT_EQ(result.SecondsToCrackOffline, std::numeric_limits<std::int64_t>::max()) << "too large for 64 bits";
  EXPECT_GT(result.Entropy, 200.0);
  EXPECT_NE(result.TimeToCrackOnline.find(u"centuries"), std::u16string::npos);
}

}  // namespace
}  // namespace arcavel
