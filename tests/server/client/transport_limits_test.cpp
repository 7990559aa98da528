// The transport against servers that misbehave: an answer too large to hold
// fails at the cap, a drip-feed fails at the rate deadline, a download whose
// end cannot be told fails, and only http and https addresses are reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/curl/curl_transport.h"
#include "support/hostile_server.h"

namespace arcavel {
namespace {

using test::THostileServer;
using test::TMisbehaviour;

class TCountingSink final : public IBodySink {
 public:
  std::uint64_t Bytes = 0;
  bool Write(const char*, std::size_t n) override {
    Bytes += n;
    return true;
  }
};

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
      {"a header line of 200 KB", TMisbehaviour::HugeHeader, false, kMaxBufferedAnswerBytes, false,
       kSocketErrorOther, "a header line longer", 5000},
  };
  TCurlTransportFactory factory;
  for (const TCase& c : cases) {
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
    EXPECT_LE(x.Document.size(), c.Cap) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(sink.Bytes, 1000u) << c.Name;
    }
  }
}

// A download into a sink is bounded by what the file can be: exactly its
// size when the record states it (a stated length or a body of another size
// fails, a longer body as soon as it passes), else the largest stored file.
// Nothing beyond the bound reaches the sink, and no failure takes long.
TEST(TransportLimits, ADownloadNeverPassesWhatTheFileCanBe) {
  struct TCase {
    const char* Name;
    TMisbehaviour Behaviour;
    std::int64_t Exact;
    std::uint64_t Max;
    bool Ok;
    const char* Says;
    std::uint64_t AtMost;  // bytes the sink may have got
  };
  const TCase cases[] = {
      {"an endless body, the file's size known", TMisbehaviour::EndlessBody, 1000, 0, false,
       "sent more than the file's 1000 bytes", 1000},
      {"an endless body, only the largest file known", TMisbehaviour::EndlessBody, -1, 1 << 20, false,
       "sent more than the largest file the server stores (1048576 bytes)", 1 << 20},
      {"a stated length other than the file's", TMisbehaviour::Complete, 5, 0, false,
       "announced 1000 bytes for the file's 5 bytes", 0},
      {"a stated length above the largest file", TMisbehaviour::HugeLength, -1, 1 << 20, false,
       "announced 10000000000 bytes", 0},
      {"a chunked body shorter than the file", TMisbehaviour::CompleteChunked, 2000, 0, false,
       "ended after 1000 of the file's 2000 bytes", 1000},
      {"a body cut short of its stated length", TMisbehaviour::CutWithLength, -1, 1 << 20, false,
       "cut off before its end (500 of 1000 bytes)", 1000},
      {"the file whole", TMisbehaviour::Complete, 1000, 0, true, "", 1000},
      {"the file whole in chunks", TMisbehaviour::CompleteChunked, 1000, 0, true, "", 1000},
  };
  TCurlTransportFactory factory;
  for (const TCase& c : cases) {
    THostileServer server(c.Behaviour);
    auto transport = factory.CreateTransport();
    transport->Configure(TTransportSettings{});
    TCountingSink sink;
    THttpExchange x;
    x.Method = "POST";
    x.Url = server.Url() + "safe/records/1/download/file";
    x.Sink = &sink;
    x.SinkExactBytes = c.Exact;
    x.SinkMaxBytes = c.Max;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = transport->Perform(x);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ok, c.Ok) << c.Name << ": " << x.LastErrorDesc;
    EXPECT_NE(x.LastErrorDesc.find(c.Says), std::string::npos) << c.Name << ": " << x.LastErrorDesc;
    EXPECT_LE(sink.Bytes, c.AtMost) << c.Name;
    EXPECT_LT(ms, 5000) << c.Name;
  }
}

// A request body that ends before the length it announced (a file that
// shrank while it was sent) fails at once, not at the idle limit.
TEST(TransportLimits, ABodyShorterThanAnnouncedFailsAtOnce) {
  class TShrunkSource final : public IBodySource {
   public:
    std::uint64_t Size() const override { return 1000000; }
    std::size_t Read(char* buffer, std::size_t n) override {
      const std::size_t got = std::min<std::size_t>(n, 10 - FRead);
      std::fill(buffer, buffer + got, 'x');
      FRead += got;
      return got;
    }
    void Rewind() override { FRead = 0; }

   private:
    std::size_t FRead = 0;
  } source;
  THostileServer server(TMisbehaviour::Drip);
  TCurlTransportFactory factory;
  auto transport = factory.CreateTransport();
  TTransportSettings settings;
  settings.ReadTimeoutMs = 20000;
  transport->Configure(settings);
  THttpExchange x;
  x.Method = "POST";
  x.Url = server.Url() + "safe/records/1/upload/file";
  x.Source = &source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport->Perform(x));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(x.LastErrorDesc.find("ended after 10 of the 1000000 bytes announced"), std::string::npos)
      << x.LastErrorDesc;
  EXPECT_LT(ms, 3000);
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
  x.Url = "HTTP://127.0.0.1:" + port;
  EXPECT_TRUE(transport->Perform(x)) << x.LastErrorDesc;
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace arcavel
