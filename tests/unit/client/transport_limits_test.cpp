// The transport against servers that misbehave: an answer too large to hold
// fails at the cap, a drip-feed fails at the rate deadline, a download whose
// end cannot be told fails, and only http and https addresses are reached.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/curl/curl_transport.h"
#include "support/hostile_server.h"

namespace arcavel {
namespace {

using test::THostileServer;
using test::TMisbehaviour;

// Counts the bytes a download delivers and accepts each write, so a complete answer can be checked
// at 1,000 bytes.
class TCountingSink final : public IBodySink {
 public:
  std::uint64_t Bytes = 0;
  bool Write(const char*, std::size_t n) override {
    Bytes += n;
    return true;
  }
};

// Every misbehaviour must end within its time limit and within its byte cap, with the expected
// error code and text.
TEST(TransportLimits, MisbehavingServersFailClearlyAndInTime) {
  struct TCase {
    const char* Name;
    TMisbehaviour Behaviour;
    bool Download;
    std::uint64_t Cap;
    bool Ok;
    int Error;
    const char* Says;
    int WithinMs;
  };
  // An empty Says matches any description, since find("") is 0. The 1 << 20 cap is reported as "1
  // MiB". A HugeLength answer fails on its announced length. A drip at 400 ms a byte would need
  // 400 s for 1,000 bytes, so only the rate deadline can end it within 5 s.
  const TCase cases[] = {
      {"endless body at the default cap", TMisbehaviour::EndlessBody, false, kMaxBufferedAnswerBytes, false,
       kSocketErrorOther, "larger than 64 MiB", 20000},
      {"endless body at a small cap", TMisbehaviour::EndlessBody, false, 1 << 20, false, kSocketErrorOther,
       "larger than 1 MiB", 5000},
      {"a length above the cap", TMisbehaviour::HugeLength, false, kMaxBufferedAnswerBytes, false,
       kSocketErrorOther, "larger than", 5000},
      {"a drip of one byte now and then", TMisbehaviour::Drip, false, kMaxBufferedAnswerBytes, false,
       kSocketTimedOut, "too slowly", 5000},
      {"a download cut short without a length", TMisbehaviour::CutWithoutLength, true,
       kMaxBufferedAnswerBytes, false, kSocketConnectionReset, "did not say how long", 5000},
      {"a download cut short of its length", TMisbehaviour::CutWithLength, true, kMaxBufferedAnswerBytes,
       false, kSocketConnectionReset, "", 5000},
      {"a complete download", TMisbehaviour::Complete, true, kMaxBufferedAnswerBytes, true, 0, "", 5000},
      {"a complete download in chunks", TMisbehaviour::CompleteChunked, true, kMaxBufferedAnswerBytes, true,
       0, "", 5000},
  };
  TCurlTransportFactory factory;
  for (const TCase& c : cases) {
    // A new server and transport for each case keep connections and settings from carrying over.
    // The server stops when the iteration ends.
    THostileServer server(c.Behaviour);
    auto transport = factory.CreateTransport();
    TTransportSettings settings;
    settings.MaxBufferedBytes = c.Cap;
    // A short grace and a modest rate: the drip (2.5 bytes a second) falls
    // below it, every real answer here is far above it.
    settings.MinRateGraceMs = 1000;
    settings.MinBytesPerSecond = 100;
    transport->Configure(settings);
    TCountingSink sink;
    THttpExchange x;
    x.Method = "GET";
    x.Url = server.Url() + "safe/records/1";
    // Downloads stream into the sink. Other answers are buffered in x.Document, which is the part
    // the cap bounds.
    if (c.Download) x.Sink = &sink;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = transport->Perform(x);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(ok, c.Ok) << c.Name;
    EXPECT_EQ(x.LastError, c.Error) << c.Name << ": " << x.LastErrorDesc;
    EXPECT_NE(x.LastErrorDesc.find(c.Says), std::string::npos) << c.Name << ": " << x.LastErrorDesc;
    EXPECT_LT(ms, c.WithinMs) << c.Name;
    // Even a failed exchange keeps no more than the cap in Document.
    EXPECT_LE(x.Document.size(), c.Cap) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(sink.Bytes, 1000u) << c.Name;
    }
  }
}

TEST(TransportLimits, OnlyHttpAndHttpsAddressesAreReached) {
  THostileServer server(TMisbehaviour::Complete);
  const std::string port = server.Url().substr(std::string("http://127.0.0.1:").size());
  TCurlTransportFactory factory;
  for (const std::string& url :
       std::vector<std::string>{"gopher://127.0.0.1:" + port, "file:///etc/passwd", "ftp://127.0.0.1:" + port,
                                "dict://127.0.0.1:" + port, "127.0.0.1:" + port}) {
    auto transport = factory.CreateTransport();
    transport->Configure(TTransportSettings{});
    THttpExchange x;
    x.Method = "GET";
    x.Url = url;
    // The scheme is refused before any connection: file, ftp, gopher, dict and an address with no
    // scheme all fail with the same text and an empty Document.
    EXPECT_FALSE(transport->Perform(x)) << url;
    EXPECT_NE(x.LastErrorDesc.find("Only http:// and https://"), std::string::npos)
        << url << ": " << x.LastErrorDesc;
    EXPECT_TRUE(x.Document.empty()) << url;
  }
  EXPECT_EQ(server.Connections(), 0) << "nothing was connected to";
  auto transport = factory.CreateTransport();
  transport->Configure(TTransportSettings{});
  THttpExchange x;
  x.Method = "GET";
  // "HTTP" in capitals is accepted and makes exactly one connection, so the scheme check ignores
  // case.
  x.Url = "HTTP://127.0.0.1:" + port;
  EXPECT_TRUE(transport->Perform(x)) << x.LastErrorDesc;
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace arcavel
