// HTTP transport port: one HTTP/1.1 exchange at a time over a connection the
// transport may keep alive, to http:// and https:// addresses only. Transport
// failures (no connection, TLS, time-out, a connection dropped mid-answer, an
// answer too large to hold, a download whose end cannot be told) come back as
// false with a non-zero socket error number and its text; any complete
// answer, whatever its status, is true.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure.h"
#include "platform/ports/streams.h"

namespace arcavel {

// Socket error numbers reported for transport failures (the WinSock values
// the client has always shown; TLS and other failures use kSocketErrorOther).
inline constexpr int kSocketInterrupted = 10004;
inline constexpr int kSocketConnectionReset = 10054;
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketConnectionRefused = 10061;
inline constexpr int kSocketHostNotFound = 11001;
inline constexpr int kSocketTlsError = 10500;
inline constexpr int kSocketErrorOther = 10600;

// A header of a request or an answer; values may be secrets (the access code).
struct THttpHeader {
  std::string Name;
  TSecureString Value;
};

// The most an answer that is held in memory (everything but a download) may
// be: far above the largest real listing (20,000 records are about 9 MB).
inline constexpr std::uint64_t kMaxBufferedAnswerBytes = 64ull << 20;

struct TTransportSettings {
  long ConnectTimeoutMs = 0;   // connection and TLS handshake; 0: the transport's default (60 s)
  long ReadTimeoutMs = 90000;  // longest time without any byte moving
  // After the grace period a request must have moved at least this many
  // bytes per second on average since it started, so a slow link works and
  // a server that drips a byte now and then does not hold the caller forever.
  long MinRateGraceMs = 60000;
  std::uint64_t MinBytesPerSecond = 1024;
  std::uint64_t MaxBufferedBytes = kMaxBufferedAnswerBytes;
  // After a request to which the server did not answer in time, the requests
  // of the next this many milliseconds fail at once with the same reason: an
  // operation that makes several requests waits for one time-out, not one
  // for each (0: every request waits its own).
  long UnansweredPauseMs = 10000;
  bool KeepAlive = true;
  // TLS: checks of the server certificate (chain against the system store,
  // the CA file and the extra CA, and the host name) when VerifyCertificate.
  bool VerifyCertificate = false;
  std::string CAFile;
  std::string ExtraCADer;  // one more trusted CA certificate, DER
  // The server's leaf certificate must hash (SHA-1 over its DER form) to
  // these 20 bytes; checked when VerifyCertificate. A pinned leaf is accepted
  // even when its chain is not trusted otherwise.
  std::string Imprint;
  // Client certificate: a PEM file (certificate and key), or PKCS#12 bytes.
  std::string ClientCertificateFile;
  std::string ClientPkcs12;
  std::string ClientPkcs12Password;

  bool operator==(const TTransportSettings&) const = default;
};

struct THttpExchange {
  // Request.
  std::string Method;
  std::string Url;  // complete and already percent-encoded
  std::vector<THttpHeader> Headers;
  std::string_view Body;
  IBodySource* Source = nullptr;  // instead of Body, when given
  // Instead of Document for a 200 answer, when given. Such an answer must say
  // its length (or come in chunks): one that only ends when the connection
  // closes could be cut short unseen, and fails.
  IBodySink* Sink = nullptr;
  // What such an answer may be: exactly SinkExactBytes when that is known
  // (0 or more; a stated length or a body of any other size fails, a longer
  // body as soon as it passes), and never more than SinkMaxBytes (0: no
  // bound). Nothing beyond the bound reaches the sink.
  std::int64_t SinkExactBytes = -1;
  std::uint64_t SinkMaxBytes = 0;
  ITransferMonitor* Monitor = nullptr;
  // Only the connection is made (with its TLS handshake and the checks of
  // the server's certificate); no request is sent and no answer read.
  bool ConnectOnly = false;
  // Response.
  int ResultCode = 0;
  std::string ResultString;  // the reason phrase of the status line
  TSecureBytes Document;
  std::vector<THttpHeader> ResponseHeaders;
  // Transport failure.
  int LastError = 0;
  std::string LastErrorDesc;
};

class IHttpTransport {
 public:
  virtual ~IHttpTransport() = default;
  virtual void Configure(const TTransportSettings& settings) = 0;
  virtual bool Perform(THttpExchange& exchange) = 0;
  // SHA-1 of the DER form of the server's leaf certificate of the last TLS
  // connection (20 raw bytes; empty before any).
  virtual std::string ServerCertificateSha1() const = 0;
};

class IHttpTransportFactory {
 public:
  virtual ~IHttpTransportFactory() = default;
  virtual std::unique_ptr<IHttpTransport> CreateTransport() = 0;
};

}  // namespace arcavel
