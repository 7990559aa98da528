// The client's sign-in, account state and recovery against the local vault
// server (built-in demo users: Admin/demo, alice/wonder with the second factor
// 123456, nocode/plain without an access code).
#include "client/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "platform/curl/curl_transport.h"
#include "support/devserver_fixture.h"
#include "support/devserver_suite.h"

namespace arcavel {
namespace {

using test::TDevServer;
using test::TLoggedRequest;

// Each test gets a running local vault server from the suite; RequestsTo lists what that server
// logged for one path, so tests can count requests and read their bodies and headers.
class ClientTest : public test::TDevServerSuite {
 protected:
  // The fourth argument is left empty and the language is English; passing an empty domain instead
  // of SYSTEM gives the shorter login form checked further down.
  std::unique_ptr<TArvClient> Client(const char16_t* user, const char16_t* password,
                                     const char16_t* domain = u"SYSTEM") {
    return std::make_unique<TArvClient>(Context, Utf8ToUtf16(Server->BaseUrl()), user, password, u"", domain,
                                        arvlngEnglish);
  }
  // Registers a server answer for the path with the given status and body. The body is made into a
  // JSON string by putting a backslash before each quote and backslash, so a body of a"b goes into
  // the fault object as "a\"b". Every other character is copied unchanged.
  void Fault(const std::string& path, int status, const std::string& body) {
    std::string quoted = "\"";
    for (char c : body) {
      if (c == '"' || c == '\\') quoted.push_back('\\');
      quoted.push_back(c);
    }
    quoted.push_back('"');
    Server->AddFault("{\"path\":\"" + path + "\",\"status\":" + std::to_string(status) + ",\"body\":" + quoted + "}");
  }
};

TEST_F(ClientTest, PasswordSignInReadsTheAccountAndForgetsThePassword) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false)) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_TRUE(client->Connected());
  EXPECT_FALSE(client->SecondFactorRequired());
  EXPECT_TRUE(client->HasAccessCode());
  EXPECT_EQ(client->AccessCodeValidityTimoutSec(), 300);
  // After a successful sign-in the client holds no password any more.
  EXPECT_EQ(client->Password(), u"");
  const auto logins = RequestsTo("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Body, "username=Admin&domain=SYSTEM&login=SYSTEM%5CAdmin&password=demo");
  EXPECT_TRUE(client->Connect(nullptr, false));  // already signed in: nothing sent
  EXPECT_EQ(RequestsTo("/api/login").size(), 1u);
  EXPECT_TRUE(client->Authenticated());
  // Disconnect(true) ends both the connection and the authenticated state.
  client->Disconnect(true);
  EXPECT_FALSE(client->Connected());
  EXPECT_FALSE(client->Authenticated());
}

// A server that stops answering costs an operation one time-out: the
// requests right after it fail at once with the same reason (none of them
// reaches the server); a moment later the server is asked again.
TEST_F(ClientTest, AServerThatDoesNotAnswerCostsOneTimeOut) {
  auto client = Client(u"Admin", u"demo");
  // The 400 ms read time-out is well below the server's 3000 ms hold, so the client gives up
  // first. The 1500 ms pause is the window in which later requests fail without reaching the
  // server.
  client->ConnectionSettings().ReadTimeoutMs = 400;
  client->ConnectionSettings().UnansweredPauseMs = 1500;
  ASSERT_TRUE(client->Connect(nullptr, false));
  Server->AddFault(R"({"path":"safe/boxes","dropAfter":0,"holdMs":3000})");
  const auto elapsedMs = [](auto since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  };
  auto start = std::chrono::steady_clock::now();
  TArvList boxes;
  EXPECT_FALSE(client->GetSafeBoxes(0, boxes, false, true));
  EXPECT_EQ(client->ErrorCode(), kSocketTimedOut);
  // Close to the full 400 ms must have passed, which shows a real time-out; 350 leaves room for
  // timer slack.
  EXPECT_GE(elapsedMs(start), 350);
  start = std::chrono::steady_clock::now();
  TArvList records;
  EXPECT_FALSE(client->GetRecords(1, records, false, false, true));
  // A second 400 ms wait would break this 200 ms bound, so the failure comes from the remembered
  // time-out.
  EXPECT_LT(elapsedMs(start), 200) << "not a second time-out";
  EXPECT_EQ(client->ErrorCode(), kSocketTimedOut);
  EXPECT_NE(client->GetErrorMsg().find(u"not asked again"), std::u16string::npos) << Utf16ToUtf8(client->GetErrorMsg());
  // No records request was logged, so the failed call never left the client.
  EXPECT_TRUE(RequestsTo("/safe/boxes/1/records?fileInfo=true").empty());
  // 1600 ms outlasts the 1500 ms pause, so the next call goes to the server again and this time it
  // is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_TRUE(client->GetRecords(1, records, false, false, true)) << Utf16ToUtf8(client->GetErrorMsg());
}

TEST_F(ClientTest, CertificateSignInSendsTheCertificateAsBase64) {
  auto client = Client(u"", u"");
  // The length of 9 bytes is given explicitly, so the string is built from exactly those bytes.
  const TSecureBytes certificate(std::string("\x30\x82\x01\x0a cert", 9));
  EXPECT_FALSE(client->Connect(&certificate, false));  // this server trusts no client certificate yet
  EXPECT_FALSE(client->ConnectedByCertificate());
  const auto requests = RequestsTo("/api/certlogin");
  ASSERT_EQ(requests.size(), 1u);
  // The certificate goes in the form field authCert as the Base64 of those nine bytes.
  EXPECT_EQ(requests[0].Body, "authCert=MIIBCiBjZXJ0");
}

TEST_F(ClientTest, WithoutADomainTheFormHasTwoFields) {
  auto client = Client(u"Admin", u"demo", u"");
  ASSERT_TRUE(client->Connect(nullptr, false));
  // Without a domain, neither username, domain nor the backslash-joined login is sent.
  EXPECT_EQ(RequestsTo("/api/login").at(0).Body, "login=Admin&password=demo");
}

TEST_F(ClientTest, ARefusedSignInKeepsThePasswordAndExplainsItself) {
  auto client = Client(u"Admin", u"wrong");
  EXPECT_FALSE(client->Connect(nullptr, false));
  EXPECT_FALSE(client->Connected());
  // A refused sign-in reports the server's 401 with the key login.failed and an English message.
  // It keeps the typed password so that a retry can use it.
  EXPECT_EQ(client->ErrorCode(), 401);
  EXPECT_EQ(client->ErrorKey(), u"login.failed");
  EXPECT_EQ(client->GetErrorMsg(), u"Sign-in failed: wrong user name, domain or password.");
  EXPECT_EQ(client->Password(), u"wrong");
}

TEST_F(ClientTest, SecondFactor) {
  auto client = Client(u"alice", u"wonder");
  ASSERT_TRUE(client->Connect(nullptr, false));
  // This demo user needs a second factor, so Connect succeeds while the session is not yet
  // authenticated, as LoginStatus then shows.
  EXPECT_TRUE(client->SecondFactorRequired());
  bool authenticated = true;
  ASSERT_TRUE(client->LoginStatus(authenticated));
  EXPECT_FALSE(authenticated);
  // A wrong code fails with status 500 and its own key but keeps the session open, so the correct
  // code still works afterwards.
  EXPECT_FALSE(client->SecondFactor(u"000000"));
  EXPECT_EQ(client->ErrorKey(), u"err.secondfactor.invalid");
  EXPECT_EQ(client->ErrorCode(), 500);
  EXPECT_TRUE(client->SecondFactor(u"123456"));
  ASSERT_TRUE(client->LoginStatus(authenticated));
  EXPECT_TRUE(authenticated);
  // Uid joins the domain and the user name with a backslash.
  EXPECT_EQ(client->Uid(), u"SYSTEM\\alice");
  EXPECT_EQ(RequestsTo("/api/user/secondfactor").back().Body, "securityCode=123456");
}

TEST_F(ClientTest, UserConfiguration) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  ASSERT_TRUE(client->GetUserConfiguration());
  EXPECT_EQ(client->UserName(), u"Admin");
  EXPECT_EQ(client->Domain(), u"SYSTEM");
  EXPECT_EQ(client->LoginPasswordRequirements().MinLength, 8);
  EXPECT_DOUBLE_EQ(client->AccessCodeRequirements().MinEntropy, 20.5);
  EXPECT_EQ(client->Language(), arvlngEnglish);
  // An invitation address of another host is refused before any request.
  const std::size_t before = Server->Requests().size();
  // The invitation check below runs after Disconnect(false).
  client->Disconnect(false);
  // The address names a host other than the server's, so the call fails with -1 and the request
  // log keeps its earlier size.
  EXPECT_FALSE(client->GetUserConfiguration(u"https://elsewhere.example/static/inituser.page?code=1", true));
  EXPECT_EQ(client->ErrorCode(), -1);
  EXPECT_EQ(Server->Requests().size(), before);
}

// A number the field cannot hold (or no number at all) leaves it as it was.
TEST_F(ClientTest, OutOfRangeNumbersLeaveTheirFieldAlone) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  ASSERT_TRUE(client->GetUserConfiguration());
  // The value from the server's normal answer is the baseline that each bad value must leave
  // unchanged.
  const std::int32_t before = client->AccessCodeValidityTimoutSec();
  // Each value falls outside int32: 1e12 and -3e9 lie beyond ±2^31, 2147483648 is one above
  // INT32_MAX, and ±1e999 is beyond what a double can hold.
  for (const char* value : {"1e12", "-3e9", "2147483648", "1e999", "-1e999"}) {
    Fault("public/api/user/config", 200, std::string("{\"accessCodeTimeout\":") + value + "}");
    ASSERT_TRUE(client->GetUserConfiguration()) << value;
    EXPECT_EQ(client->AccessCodeValidityTimoutSec(), before) << value;
  }
  // INT32_MAX itself is the largest value that is taken over.
  Fault("public/api/user/config", 200, "{\"accessCodeTimeout\":2147483647}");
  ASSERT_TRUE(client->GetUserConfiguration());
  EXPECT_EQ(client->AccessCodeValidityTimoutSec(), 2147483647);
  // The size of the last answer goes with the next error reset.
  EXPECT_GT(client->ResponseSize(), 0);
  // The failing status request resets the error state, and with it the stored response size drops
  // to 0.
  Fault("public/api/status", 500, "err,down");
  EXPECT_FALSE(client->Status(false));
  EXPECT_EQ(client->ResponseSize(), 0);
}

// A callback that throws (a dialog that failed) ends the operation, and the
// next lost sign-in or refused code is recovered again.
TEST_F(ClientTest, ARecoveryCallbackThatThrowsLeavesRecoveryUsable) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  // While fail is set, both callbacks throw. Once it is cleared, they give the correct password
  // and code.
  bool fail = true;
  client->OnUserLogin = [&](const auto&, const auto&, const auto&, TSecureText& password) {
    if (fail) throw std::runtime_error("the dialog could not be shown");
    password = u"demo";
    return true;
  };
  client->OnGetAccessCode = [&](TSecureText& code, bool) {
    if (fail) throw std::runtime_error("the dialog could not be shown");
    code = u"1234";
    return true;
  };
  // Expiring the server's sessions makes the next request need a new sign-in, which calls
  // OnUserLogin.
  Server->ExpireSessions();
  EXPECT_FALSE(client->GetUserConfiguration());
  // The exception from the callback ends the operation with kErrorException and does not escape
  // into the test.
  EXPECT_EQ(client->ErrorCode(), kErrorException);
  // While the callbacks still throw, a second operation fails as well and returns a null record.
  EXPECT_FALSE(client->GetRecord(10, true, false));
  fail = false;
  // Once the callbacks answer normally, recovery works again for both operations.
  ASSERT_TRUE(client->GetUserConfiguration()) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_NE(client->GetRecord(10, true, false), nullptr) << Utf16ToUtf8(client->GetErrorMsg());
}

TEST_F(ClientTest, StatusAndVersion) {
  auto client = Client(u"", u"");
  // Status works without signing in.
  ASSERT_TRUE(client->Status(true));
  EXPECT_EQ(client->ArvProduct(), u"Arcavel");
  EXPECT_EQ(client->ArvVersion(), u"4.2.1805");
  EXPECT_GT(client->ArvGmtTime(), 0);
  // The expected numbers fit major × 1000000 + minor × 1000 + build, so 4.2.1805 gives 4000000 +
  // 2000 + 1805 = 4003805.
  EXPECT_EQ(client->ArvVersionEncoded().Encoded, 4003805);
  struct Case {
    const char* Version;
    std::int64_t Encoded;
  } cases[] = {{"5.2.1023", 5003023}, {"5.2.17beta", 5002017}, {"5.2", 1000000}, {"", 1000000}};
  for (const auto& c : cases) {
    Fault("public/api/status", 200, std::string("{\"version\":\"") + c.Version + "\"}");
    ASSERT_TRUE(client->Status(false));
    EXPECT_EQ(client->ArvVersionEncoded().Encoded, c.Encoded) << c.Version;
  }
}

TEST_F(ClientTest, AnExpiredSignInRecoversThroughANewSignIn) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  int asked = 0;
  client->OnUserLogin = [&](const std::u16string& base, const std::u16string& domain, const std::u16string& user,
                            TSecureText& password) {
    EXPECT_EQ(base, Utf8ToUtf16(Server->BaseUrl()));
    EXPECT_EQ(domain, u"SYSTEM");
    EXPECT_EQ(user, u"Admin");
    // The first password is wrong, so the refused retry must call the callback again. The second
    // password is right.
    password = ++asked == 1 ? u"typo" : u"demo";
    return true;
  };
  // This code is set before the session expires and must be gone after the new sign-in.
  client->SetAccessCode(u"1234");
  Server->ExpireSessions();
  ASSERT_TRUE(client->GetUserConfiguration()) << Utf16ToUtf8(client->GetErrorMsg());
  EXPECT_EQ(asked, 2);  // the typo was refused and asked again
  EXPECT_TRUE(client->Connected());
  EXPECT_EQ(client->AccessCode(), u"");  // a new sign-in starts without the code
  // The config request is sent twice: once failing on the expired session, and once more after the
  // new sign-in.
  EXPECT_EQ(RequestsTo("/public/api/user/config").size(), 2u);
}

TEST_F(ClientTest, RecoveryThatCannotRunFails) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  Server->ExpireSessions();
  EXPECT_FALSE(client->GetUserConfiguration());  // no callback: not repeated
  EXPECT_EQ(client->ErrorCode(), 401);
  EXPECT_EQ(client->ErrorKey(), u"login.failed");
  // A callback returning false counts as the user cancelling, which is reported as error code 0
  // rather than 401.
  client->OnUserLogin = [](const auto&, const auto&, const auto&, TSecureText&) { return false; };
  EXPECT_FALSE(client->GetUserConfiguration());
  EXPECT_EQ(client->ErrorCode(), 0);  // the user cancelled
}

TEST_F(ClientTest, SecondFactorDuringRecovery) {
  auto client = Client(u"alice", u"wonder");
  ASSERT_TRUE(client->Connect(nullptr, false));
  ASSERT_TRUE(client->SecondFactor(u"123456"));
  client->OnUserLogin = [](const auto&, const auto&, const auto&, TSecureText& password) {
    password = u"wonder";
    return true;
  };
  int factors = 0;
  // The callback calls SecondFactor on the client itself. The first code it sends is wrong.
  client->OnCheckSecondFactor = [&](TArvClient& c) {
    c.SecondFactor(++factors == 1 ? u"999999" : u"123456");
    return true;
  };
  Server->ExpireSessions();
  ASSERT_TRUE(client->GetUserConfiguration());
  EXPECT_EQ(factors, 2);  // a wrong code starts a new sign-in
  // There are three sign-ins: the first Connect, the recovery whose code was wrong, and the new
  // sign-in that followed it.
  EXPECT_EQ(RequestsTo("/api/login").size(), 3u);

  // Refusing the second factor during recovery ends the session, so the client reports 401 and a
  // logged-out message and is no longer connected.
  client->OnCheckSecondFactor = [](TArvClient&) { return false; };
  Server->ExpireSessions();
  EXPECT_FALSE(client->GetUserConfiguration());
  EXPECT_EQ(client->ErrorCode(), 401);
  EXPECT_EQ(client->ErrorKey(), u"login.failed");
  EXPECT_EQ(client->GetErrorMsg(), u"You have been logged out");
  EXPECT_FALSE(client->Connected());
}

TEST_F(ClientTest, AccessCodeRecovery) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  std::vector<std::pair<bool, std::u16string>> asked;  // (invalid, code held when asked)
  // Records whether the code was reported invalid and which code the client held when asked. It
  // answers 1234 the first time and 4321 after that.
  client->OnGetAccessCode = [&](TSecureText& code, bool invalid) {
    asked.emplace_back(invalid, client->AccessCode());
    code = asked.size() == 1 ? u"1234" : u"4321";
    return true;
  };
  // A 400 naming the missing ARV-Access-Code parameter asks for a code with invalid false. The
  // repeated request then carries the code in that header.
  Fault("public/api/status", 400, "ERR,missing query parameter (ARV-Access-Code)");
  ASSERT_TRUE(client->Status(false));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].first);
  auto statuses = RequestsTo("/public/api/status");
  EXPECT_EQ(statuses.back().Header("ARV-Access-Code"), "1234");

  // A 403 with the validator's invalid-password message asks again, this time with invalid true.
  Fault("public/api/status", 403,
        R"({"msg":[{"severity":"ERROR","message":"m:AccessCodeValidator.invalid.password","translationKey":""}]})");
  ASSERT_TRUE(client->Status(false));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1].first);
  EXPECT_EQ(asked[1].second, u"");  // the refused code was already forgotten
  EXPECT_EQ(RequestsTo("/public/api/status").back().Header("ARV-Access-Code"), "4321");

  // A banned code is not asked for again. The key is reported without its m: prefix, and the held
  // code is cleared.
  Fault("public/api/status", 403, R"({"msg":[{"severity":"ERROR","message":"m:AccessCode.banned","translationKey":""}]})");
  EXPECT_FALSE(client->Status(false));
  EXPECT_EQ(client->ErrorKey(), u"AccessCode.banned");
  EXPECT_EQ(client->AccessCode(), u"");
  EXPECT_EQ(asked.size(), 2u);
  // The forgotten code is not sent from any stale copy.
  ASSERT_TRUE(client->Status(false));
  EXPECT_EQ(RequestsTo("/public/api/status").back().Header("ARV-Access-Code"), "");
}

TEST_F(ClientTest, ExceptionsInsideOperationsBecomeError999) {
  auto client = Client(u"Admin", u"demo");
  ASSERT_TRUE(client->Connect(nullptr, false));
  // A 500 whose msg list is empty.
  Fault("public/api/loginStatus", 500, R"({"msg":[]})");
  bool authenticated = true;
  EXPECT_FALSE(client->LoginStatus(authenticated));
  // The operation fails with 999 and resets authenticated to false.
  EXPECT_EQ(client->ErrorCode(), 999);
  EXPECT_FALSE(authenticated);
}

}  // namespace
}  // namespace arcavel
