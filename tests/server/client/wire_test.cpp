// The request layer and the error model against the local vault server:
// what reaches the server, byte for byte, and what comes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/errors.h"
#include "client/rest_send.h"
#include "client/uri.h"
#include "common/text.h"
#include "platform/curl/curl_transport.h"
#include "support/devserver_fixture.h"
#include "support/devserver_suite.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::TDevServer;
using test::TLoggedRequest;

// Copies the secure bytes into a std::string so they can be compared and searched.
std::string Str(const TSecureBytes& b) { return std::string(b.data(), b.size()); }

class WireTest : public test::TDevServerSuite {
 protected:
  // An empty request log fails the test but returns a default request, so the checks that follow
  // fail instead of reading past the end.
  TLoggedRequest Last() {
    auto all = Server->Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? TLoggedRequest{} : all.back();
  }
};

TEST_F(WireTest, StatusOverHttpsAnswers200Json) {
  TRESTsend http(Transports, u"");
  TSecureBytes body;
  // The body is parsed as JSON, which must contain a product name and a numeric gmtTime.
  ASSERT_TRUE(http.Get(Url("public/api/status"), &body, true)) << http.LastErrorDesc();
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(http.ResultString(), "OK");
  const TJsonValue json = TJsonValue::Parse(Str(body));
  EXPECT_EQ(Str(json.Find("product")->Text()), "Arcavel");
  EXPECT_EQ(json.Find("gmtTime")->Kind(), TJsonKind::Number);
}

TEST_F(WireTest, HeadersAccessCodeAndAddressEncoding) {
  // The access code travels percent-encoded in its header: & becomes %26, = %3D, space %20, + %2B
  // and % %25.
  TRESTsend http(Transports, u"a&b= +%");
  TSecureBytes body;
  http.Get(Url("public/api/status"), &body, true);
  TLoggedRequest r = Last();
  EXPECT_EQ(r.Header("Accept"), "application/json");
  EXPECT_EQ(r.Header("ARV-Access-Code"), "a%26b%3D%20%2B%25");
  // No Expect header may be sent.
  EXPECT_EQ(r.Header("Expect"), "");

  // Passing false as the third argument omits the access-code header. An empty code also sends
  // none.
  http.Get(Url("public/api/status"), &body, false);
  EXPECT_EQ(Last().Header("ARV-Access-Code"), "");
  http.SetAccessCode(u"");
  http.Get(Url("public/api/status"), &body, true);
  EXPECT_EQ(Last().Header("ARV-Access-Code"), "");

  // Text responses apply to the next request only: the request after that asks for JSON again.
  http.SetTextResponse(true);
  http.Get(Url("public/api/status"), &body, true);
  EXPECT_EQ(Last().Header("Accept"), "text/plain");
  http.Get(Url("public/api/status"), &body, true);
  EXPECT_EQ(Last().Header("Accept"), "application/json");

  // The path is encoded as UTF-8 with é becoming %C3%A9 and the space %20. The query is sent as
  // given, including its already-encoded %20. The server answers 404 for this path.
  http.Get(Url("safe/search/caf\u00e9 bar/x?q=a&b=c%20d"), &body, true);
  EXPECT_EQ(Last().Target, "/safe/search/caf%C3%A9%20bar/x?q=a&b=c%20d");
  EXPECT_EQ(http.ResultCode(), 404);
}

TEST_F(WireTest, FormAndJsonBodies) {
  TRESTsend http(Transports, u"1234");
  TSecureBytes body;
  // Form fields are percent-encoded: "p&=ssé" becomes p%26%3Dss%C3%A9 and "x y" becomes x%20y.
  http.Post(Url("api/login"), TFormFields{{u"a", u"1"}, {u"b", u"x y"}, {u"pass", u"p&=ss\u00e9"}}, &body);
  TLoggedRequest r = Last();
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Body, "a=1&b=x%20y&pass=p%26%3Dss%C3%A9");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Header("ARV-Access-Code"), "1234");

  // The last argument false leaves out the access code, while Delete below sends it.
  http.Put(Url("safe/records/5"), R"({"id":5,"name":"n"})", &body, false);
  r = Last();
  EXPECT_EQ(r.Method, "PUT");
  EXPECT_EQ(r.Body, R"({"id":5,"name":"n"})");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("ARV-Access-Code"), "");

  // An empty body is still sent with Content-Length 0.
  http.Post(Url("safe/watch/3/enableChanges"), std::string_view(), &body);
  EXPECT_EQ(Last().Body, "");
  EXPECT_EQ(Last().Header("Content-Length"), "0");

  http.Delete(Url("safe/records/5"), &body);
  EXPECT_EQ(Last().Method, "DELETE");
  EXPECT_EQ(Last().Header("ARV-Access-Code"), "1234");

  const TFormFields check{{u"password", u"s3cret"}};
  http.Options(Url("public/api/user/generate-password"), &check, &body, true);
  r = Last();
  EXPECT_EQ(r.Method, "OPTIONS");
  EXPECT_EQ(r.Body, "password=s3cret");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The body was read: the same kept-alive connection serves the next request.
  ASSERT_TRUE(http.Get(Url("public/api/status"), &body, true));
  EXPECT_EQ(http.ResultCode(), 200);
  // The same connection id shows the kept-alive connection was reused once the OPTIONS answer had
  // been read.
  EXPECT_EQ(Last().Connection, r.Connection);
}

// The content mixes NUL bytes, CR LF and boundary-like text, and it must arrive unchanged.
TEST_F(WireTest, MultipartUploadByteForByte) {
  TRESTsend http(Transports, u"");
  TSecureBytes body;
  const std::string content = std::string("\x00\x01", 2) + "binary\r\n--not-a-boundary" + "\xff";
  http.PostFile(Url("safe/records/9/upload/file"), u"file", u"r\u00e9port \"q\"\r\n.pdf", content, &body);
  TLoggedRequest r = Last();
  const std::string type = r.Header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
  // The boundary is 8 hexadecimal digits followed by the fixed suffix. That makes 25 characters,
  // and the first non-hex character sits at offset 8.
  ASSERT_EQ(boundary.size(), 8 + std::string("_Synapse_boundary").size());
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), 8u);
  // In the filename, the quote becomes %22 and CR LF becomes %0D%0A, while é stays as raw UTF-8
  // bytes.
  EXPECT_EQ(r.Body, "--" + boundary + "\r\n" +
                        "content-disposition: form-data; name=\"file\"; filename=\"r\xC3\xA9port %22q%22%0D%0A.pdf\"\r\n" +
                        "Content-Type: Application/octet-string\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n");

  // An empty file leaves the blank header-ending line directly followed by the CR LF before the
  // closing boundary.
  http.PostFile(Url("safe/records/9/upload/file"), u"file", u"empty.txt", std::string_view(), &body);
  r = Last();
  EXPECT_NE(r.Body.find("filename=\"empty.txt\"\r\nContent-Type: Application/octet-string\r\n\r\n\r\n--"), std::string::npos);
}

// An HTTP error status still counts as an answer, so Get returns true. The body holds only the
// newest answer, with the "stale" content replaced.
TEST_F(WireTest, StatusesAreAnswersAndTheBufferHoldsOnlyTheLatest) {
  TRESTsend http(Transports, u"");
  TSecureBytes body = "stale";
  ASSERT_TRUE(http.Get(Url("no/such/endpoint"), &body, true));
  EXPECT_EQ(http.ResultCode(), 404);
  EXPECT_EQ(http.ResultString(), "Not Found");
  EXPECT_NE(Str(body).find("resource.not.available"), std::string::npos);
  // The injected fault gives the next status request a 500 with its own reason phrase and body.
  Server->AddFault(R"({"path":"public/api/status","status":500,"reason":"Broken Inside","body":"oops","contentType":"text/plain"})");
  ASSERT_TRUE(http.Get(Url("public/api/status"), &body, true));
  EXPECT_EQ(http.ResultCode(), 500);
  EXPECT_EQ(http.ResultString(), "Broken Inside");
  EXPECT_EQ(Str(body), "oops");
}

TEST_F(WireTest, TransportFailuresCarryASocketError) {
  // On a refused connection the old body is cleared to empty.
  TSecureBytes body = "kept";
  {
    // A closed port.
    TDevServer gone;
    // The URL is taken before Stop, so the request goes to a port that is now closed.
    const std::string url = gone.BaseUrl();
    gone.Stop();
    TRESTsend http(Transports, u"");
    EXPECT_FALSE(http.Get(Utf8ToUtf16(url) + u"public/api/status", &body, true));
    EXPECT_EQ(http.LastError(), kSocketConnectionRefused);
    EXPECT_FALSE(http.LastErrorDesc().empty());
    EXPECT_EQ(Str(body), "");
  }
  {
    // TLS to a server that speaks plain HTTP.
    TDevServer plain({"--http"});
    ASSERT_TRUE(plain.Running());
    TRESTsend http(Transports, u"");
    std::string url = plain.BaseUrl();
    // Replacing the first four characters "http" turns the address into https toward a server that
    // only speaks plain HTTP.
    url.replace(0, 4, "https");
    EXPECT_FALSE(http.Get(Utf8ToUtf16(url) + u"public/api/status", &body, true));
    EXPECT_EQ(http.LastError(), kSocketTlsError);
    EXPECT_FALSE(http.LastErrorDesc().empty());
  }
  {
    // No byte for longer than the read time-out.
    Server->AddFault(R"({"path":"public/api/status","delayMs":1500})");
    TRESTsend http(Transports, u"");
    // A 300 ms read limit against a 1500 ms delay makes the request time out.
    http.Settings().ReadTimeoutMs = 300;
    EXPECT_FALSE(http.Get(Url("public/api/status"), &body, true));
    EXPECT_EQ(http.LastError(), kSocketTimedOut);
  }
  {
    // The connection dropped in the middle of the body.
    Server->AddFault(R"({"path":"public/api/status","dropAfter":10})");
    TRESTsend http(Transports, u"");
    EXPECT_FALSE(http.Get(Url("public/api/status"), &body, true));
    EXPECT_EQ(http.LastError(), kSocketConnectionReset);
    EXPECT_FALSE(http.LastErrorDesc().empty());
  }
}

TEST_F(WireTest, VerifiedConnectionsTrustOnlyTheGivenCertificate) {
  TRESTsend trusting(Transports, u"");
  // Verification succeeds only with the server's own certificate as the CA file. A CA path that
  // does not exist fails with a nonzero error.
  trusting.Settings().VerifyCertificate = true;
  trusting.Settings().CAFile = Server->CertificateFile();
  TSecureBytes body;
  EXPECT_TRUE(trusting.Get(Url("public/api/status"), &body, true)) << trusting.LastErrorDesc();
  TRESTsend strict(Transports, u"");
  strict.Settings().VerifyCertificate = true;
  strict.Settings().CAFile = "/nonexistent/ca.pem";
  EXPECT_FALSE(strict.Get(Url("public/api/status"), &body, true));
  EXPECT_NE(strict.LastError(), 0);
}

// A client's error state, as every client operation leaves it.
class TTestErrorState : public TArvErrorState {
 public:
  // Attaches the shared message table and counts each call of the access-code rejection hook.
  explicit TTestErrorState(TMessageTable& messages) { SetMessageTable(&messages); }
  int Rejections = 0;

 protected:
  void OnAccessCodeRejected() override { ++Rejections; }
};

// For example, "m:record.not.found" gives key record.not.found and the message "404 Not found
// (record.not.found)". "m:safebox.duplicate[Team]" drops the bracketed part from the key. A
// WARNING-only list falls back to the status plus the raw body. An empty list gives code 999.
TEST_F(WireTest, ErrorBodiesBecomeCodeKeyRecordAndMessage) {
  struct Case {
    const char* Label;
    int Status;
    const char* Body;
    TArvLanguage Language;
    std::int32_t Code;
    const char16_t* Key;
    std::int32_t RecordId;
    const char16_t* Message;
  } cases[] = {
      {"not JSON, English", 404, "nothing here", arvlngEnglish, 404, u"", 0, u"404 Not found "},
      {"not JSON, Czech", 404, "nothing here", arvlngCzech, 404, u"", 0, u"404 Nenalezeno "},
      {"unknown status", 418, "short and stout", arvlngEnglish, 418, u"", 0, u"I'm a teapot"},
      {"err, text", 400, "ERR,missing query parameter (ARV-Access-Code)", arvlngEnglish, 400, u"", 0,
       u"missing query parameter (ARV-Access-Code)"},
      {"key without translation", 404,
       R"({"msg":[{"severity":"ERROR","message":"m:record.not.found","translationKey":"x","recordId":77}]})",
       arvlngEnglish, 404, u"record.not.found", 77, u"404 Not found  (record.not.found)"},
      {"translation key only", 409,
       R"({"msg":[{"severity":"error","message":"Duplicate","translationKey":"m:safebox.duplicate[Team]","recordId":null}]})",
       arvlngEnglish, 409, u"safebox.duplicate", 0, u"409 Conflict  (safebox.duplicate)"},
      {"plain message, unknown status", 499,
       R"({"msg":[{"severity":"ERROR","message":"Strange","translationKey":"","recordId":3}]})", arvlngEnglish, 499,
       u"", 3, u"499 Strange"},
      {"warning", 400, R"({"msg":[{"severity":"WARNING","message":"m:x"}]})", arvlngEnglish, 400, u"", 0,
       u"400 {\"msg\":[{\"severity\":\"WARNING\",\"message\":\"m:x\"}]}"},
      {"element not an object", 500, R"({"msg":["text"]})", arvlngEnglish, 500, u"", 0, u"500 {\"msg\":[\"text\"]}"},
      {"no msg array", 500, R"({"error":"x"})", arvlngEnglish, 500, u"", 0, u"500 Server error "},
      {"empty msg array", 500, R"({"msg":[]})", arvlngEnglish, 999, u"", 0, u"The server's error list is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // The case body is embedded as a JSON string value so that its quotes are escaped inside the
    // fault description.
    const std::string fault = std::string(R"({"path":"public/api/status","status":)") + std::to_string(c.Status) +
                              R"(,"contentType":"application/json","body":)" +
                              Str(TJsonValue::String(std::string_view(c.Body)).ToCompactText()) + "}";
    Server->AddFault(fault);
    TRESTsend http(Transports, u"");
    TTestErrorState state(Context.Messages());
    state.SetLanguage(c.Language);
    TSecureBytes body;
    // Sending and checking run inside Guarded, which the test expects to return the check's false
    // result.
    const bool ok = state.Guarded([&] {
      const bool sent = http.Get(Url("public/api/status"), &body, true);
      return state.CheckResponse(sent, http, body);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(state.ErrorCode(), c.Code);
    EXPECT_EQ(state.ErrorKey(), c.Key);
    EXPECT_EQ(state.RecordId(), c.RecordId);
    EXPECT_EQ(state.GetErrorMsg(), c.Message);
  }
}

TEST_F(WireTest, TranslatedKeysAndRejectedAccessCodes) {
  TRESTsend http(Transports, u"1234");
  TTestErrorState state(Context.Messages());
  // The English table must load before the keys can be translated.
  state.LoadMessages(http, Utf8ToUtf16(Server->BaseUrl()), false);
  ASSERT_TRUE(Context.Messages().Loaded());
  struct Case {
    const char* Key;
    const char16_t* Message;
    int Rejections;
  } cases[] = {
      {"m:record.not.found[42]", u"Record 42 was not found.", 0},
      {"m:AccessCode.banned", u"The access code was used wrongly too often and is blocked.", 1},
      {"m:AccessCodeValidator.invalid.password", u"The access code is not valid.", 1},
      {"m:AccessCodeValidator.missing", u"The access code is missing.", 0},
  };
  for (const auto& c : cases) {
    Server->AddFault(std::string(R"({"path":"public/api/status","status":403,"body":"{\"msg\":[{\"severity\":\"ERROR\",\"message\":\")") +
                     c.Key + R"(\",\"translationKey\":\"\"}]}"})");
    // The counter is reset for each case so that it counts only that case's rejections.
    state.Rejections = 0;
    TSecureBytes body;
    EXPECT_FALSE(state.CheckResponse(http.Get(Url("public/api/status"), &body, true), http, body));
    EXPECT_EQ(state.GetErrorMsg(), c.Message);
    EXPECT_EQ(state.Rejections, c.Rejections) << c.Key;
  }
  // Another language replaces the table: a key only the old one had shows as itself.
  state.SetLanguage(arvlngGermany);
  state.LoadMessages(http, Utf8ToUtf16(Server->BaseUrl()), true);
  std::u16string text;
  EXPECT_FALSE(state.TranslateKey(u"record.not.found", {}, text));
  EXPECT_TRUE(state.TranslateKey(u"login.failed", {}, text));
  EXPECT_EQ(text, u"Die Anmeldung ist fehlgeschlagen.");
  // Clearing resets both the error code and the error key.
  state.ClearError(true, &http);
  EXPECT_EQ(state.ErrorCode(), 0);
  EXPECT_EQ(state.ErrorKey(), u"");
}

// Counts the progress reports of a transfer and can stop it.
class TCountingMonitor final : public ITransferMonitor {
 public:
  // OnTransfer keeps returning true while Calls is at most FAllowed. With 0 the first report stops
  // the transfer; with 1 << 30 it runs to the end.
  explicit TCountingMonitor(int allowed) : FAllowed(allowed) {}
  bool OnTransfer(std::uint64_t sent, std::uint64_t, std::uint64_t, std::uint64_t) override {
    ++Calls;
    MaxSent = std::max(MaxSent, sent);
    return Calls <= FAllowed;
  }
  int Calls = 0;
  std::uint64_t MaxSent = 0;

 private:
  int FAllowed;
};

TEST_F(WireTest, TransfersReportProgressAndCanBeAborted) {
  const std::string content(4 << 20, 'x');
  TSecureBytes body;
  TCountingMonitor watcher(1 << 30);
  TRESTsend http(Transports, u"");
  http.SetMonitor(&watcher);
  ASSERT_TRUE(http.PostFile(Url("safe/records/1/upload/file"), u"file", u"big.bin", content, &body));
  EXPECT_GT(watcher.Calls, 0);
  // MaxSent reaches at least the 4 MiB content size, because the reports cover the whole upload.
  EXPECT_GE(watcher.MaxSent, content.size());
  TCountingMonitor stopper(0);
  http.SetMonitor(&stopper);
  // A transfer stopped by the monitor fails with kSocketInterrupted.
  EXPECT_FALSE(http.PostFile(Url("safe/records/1/upload/file"), u"file", u"big.bin", content, &body));
  EXPECT_EQ(http.LastError(), kSocketInterrupted);
}

TEST(DevServer, DataFileIsReadAndWrittenBack) {
  test::TTempDir dir;
  const std::string data = dir.File("vault.json");
  {
    // Stopping with exit code 0 writes the data file. The second server must then read the edited
    // product name back.
    TDevServer first({"--data", data});
    ASSERT_TRUE(first.Running());
    EXPECT_EQ(first.Stop(), 0);
  }
  std::string text = test::ReadFileText(data);
  ASSERT_NE(text.find("\"product\":\"Arcavel\""), std::string::npos);
  // 9 is the length of "\"Arcavel\"" including its quotes.
  text.replace(text.find("\"Arcavel\""), 9, "\"Renamed\"");
  test::WriteFileText(data, text);
  TDevServer second({"--data", data});
  ASSERT_TRUE(second.Running());
  TCurlTransportFactory transports;
  TRESTsend http(transports, u"");
  TSecureBytes body;
  ASSERT_TRUE(http.Get(Utf8ToUtf16(second.BaseUrl()) + u"public/api/status", &body, true));
  EXPECT_NE(Str(body).find("\"product\":\"Renamed\""), std::string::npos);
  // A truncated JSON array keeps the server from starting.
  test::WriteFileText(dir.File("bad.json"), "[1,2");
  TDevServer refused({"--data", dir.File("bad.json")});
  EXPECT_FALSE(refused.Running());
}

TEST(DevServer, ListensOnAFreePortAndStopsCleanly) {
  TDevServer server;
  ASSERT_TRUE(server.Running());
  // The server picks a free port and reports it, then serves requests and exits with code 0 on
  // Stop.
  EXPECT_GT(server.Port(), 0);
  TCurlTransportFactory transports;
  TRESTsend http(transports, u"");
  TSecureBytes body;
  ASSERT_TRUE(http.Get(Utf8ToUtf16(server.BaseUrl()) + u"public/api/status", &body, true));
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace arcavel
