// libcurl transport (see curl_transport.h). Measured pitfalls handled here:
// no "Expect: 100-continue", environment proxies ignored, no signals, the
// reason phrase read from the status line, the read time-out measured as
// idleness in the progress callback (libcurl has no read time-out of its own),
// and the session cookie kept here (libcurl's cookie engine, re-enabled after
// each curl_easy_reset, leaks its file list).
#include "platform/curl/curl_transport.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/openssl/openssl_handles.h"

namespace arcavel {
namespace {

std::once_flag gCurlInit;

// libcurl's own copies of what it sends and receives (header lines, the
// request it composes, buffers) are zeroed before their memory is released:
// every block carries its size in front of it. libcurl takes these only when
// it is initialised first in the process; the library holding them is never
// unloaded (see the plugin's link options), so they stay valid for any other
// user of libcurl in the host.
constexpr std::size_t kHead = 16;  // keeps the block aligned for any type
std::atomic<bool> gZeroingActive{false};

void* ZeroingMalloc(std::size_t n) {
  auto* block = static_cast<unsigned char*>(std::malloc(n + kHead));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &n, sizeof n);
  gZeroingActive.store(true, std::memory_order_relaxed);
  return block + kHead;
}
void ZeroingFree(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHead;
  std::size_t n = 0;
  std::memcpy(&n, block, sizeof n);
  OPENSSL_cleanse(block, n + kHead);
  std::free(block);
}
void* ZeroingRealloc(void* p, std::size_t n) {
  if (p == nullptr) return ZeroingMalloc(n);
  if (n == 0) {
    ZeroingFree(p);
    return nullptr;
  }
  std::size_t old = 0;
  std::memcpy(&old, static_cast<unsigned char*>(p) - kHead, sizeof old);
  void* grown = ZeroingMalloc(n);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, p, std::min(old, n));
  ZeroingFree(p);
  return grown;
}
char* ZeroingStrdup(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(ZeroingMalloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}
void* ZeroingCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  void* p = ZeroingMalloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void InitCurl() {
#ifdef _WIN32
  // OpenSSL is linked into the DLL: it must not register a handler that the
  // C runtime would call at process exit, after the DLL may be gone. The DLL
  // cleans it up itself when it is unloaded (ReleaseLinkedLibraries).
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
  curl_global_init_mem(CURL_GLOBAL_DEFAULT, &ZeroingMalloc, &ZeroingFree, &ZeroingRealloc, &ZeroingStrdup,
                       &ZeroingCalloc);
}

bool HttpAddress(std::string_view url) {
  const auto starts = [&](std::string_view scheme) {
    return url.size() >= scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  return starts("http://") || starts("https://");
}

struct TCurlEasyFree {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct TCurlListFree {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlEasyFree>;
using TCurlListPtr = std::unique_ptr<curl_slist, TCurlListFree>;

// Appends a line to a header list; the list stays owned on failure.
void AppendHeader(TCurlListPtr& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

class TCurlTransport final : public IHttpTransport {
 public:
  TCurlTransport() {
    std::call_once(gCurlInit, InitCurl);
    FHandle.reset(curl_easy_init());
    FCurl = FHandle.get();
  }
  TCurlTransport(const TCurlTransport&) = delete;
  TCurlTransport& operator=(const TCurlTransport&) = delete;

  void Configure(const TTransportSettings& settings) override {
    // Other trust settings must not ride on a connection checked under the old ones.
    if (!(settings == FSettings)) FFreshConnect = true;
    FSettings = settings;
  }

  std::string ServerCertificateSha1() const override { return FLeafSha1; }

  bool Perform(THttpExchange& x) override {
    x.ResultCode = 0;
    x.ResultString.clear();
    x.Document.clear();
    x.ResponseHeaders.clear();
    x.LastError = 0;
    x.LastErrorDesc.clear();
    if (FCurl == nullptr) return Fail(x, kSocketErrorOther, "the HTTP library could not be initialised");
    // Anything else (file://, gopher://, ...) would reach local files or
    // other services: refused before any connection.
    if (!HttpAddress(x.Url))
      return Fail(x, kSocketErrorOther, "Only http:// and https:// addresses are used, not \"" + x.Url + "\"");
    FExchange = &x;
    FIdleAbort = false;
    FUserAbort = false;
    FSlowAbort = false;
    FTooLarge = false;
    FFramed = false;
    FSinkRefused = false;
    FSinkBytes = 0;
    FSourceShort = false;
    FSourceBytes = 0;
    FStatedLength = -1;
    FStarted = FLastMoved = std::chrono::steady_clock::now();
    FLastBytes = 0;

    curl_easy_reset(FCurl);  // options only: live connections stay
    curl_easy_setopt(FCurl, CURLOPT_URL, x.Url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FCurl, CURLOPT_PROXY, "");
    curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, FErrorBuffer);
    FErrorBuffer[0] = '\0';
    curl_easy_setopt(FCurl, CURLOPT_FORBID_REUSE, FSettings.KeepAlive ? 0L : 1L);
    curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(FCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    // The connection and the TLS handshake are bounded as a whole.
    curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT_MS,
                     FSettings.ConnectTimeoutMs > 0 ? FSettings.ConnectTimeoutMs : 60000L);
    curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, FSettings.VerifyCertificate ? 1L : 0L);
    curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, FSettings.VerifyCertificate ? 2L : 0L);
    if (!FSettings.CAFile.empty()) {
      curl_easy_setopt(FCurl, CURLOPT_CAINFO, FSettings.CAFile.c_str());
    } else if (!FSettings.Imprint.empty() && FSettings.ExtraCADer.empty()) {
      // A pinned certificate stands for itself: the system's authorities
      // are not read for it (that costs tens of milliseconds per handshake).
      curl_easy_setopt(FCurl, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(FCurl, CURLOPT_CAPATH, nullptr);
    }
#ifdef _WIN32
    // On Windows the system's trust store is the Windows certificate store.
    else if (FSettings.VerifyCertificate) {
      curl_easy_setopt(FCurl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
#endif
    // A pin is not part of libcurl's reuse of TLS sessions: no session cache,
    // so every new connection is fully checked by the callback below.
    curl_easy_setopt(FCurl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (FFreshConnect) curl_easy_setopt(FCurl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(FCurl, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(FCurl, CURLOPT_SSL_CTX_DATA, this);
    if (!FSettings.ClientCertificateFile.empty()) {
      curl_easy_setopt(FCurl, CURLOPT_SSLCERT, FSettings.ClientCertificateFile.c_str());
      curl_easy_setopt(FCurl, CURLOPT_SSLKEY, FSettings.ClientCertificateFile.c_str());
    } else if (!FSettings.ClientPkcs12.empty()) {
      curl_blob blob{const_cast<char*>(FSettings.ClientPkcs12.data()), FSettings.ClientPkcs12.size(), CURL_BLOB_COPY};
      curl_easy_setopt(FCurl, CURLOPT_SSLCERT_BLOB, &blob);
      curl_easy_setopt(FCurl, CURLOPT_SSLCERTTYPE, "P12");
      if (!FSettings.ClientPkcs12Password.empty())
        curl_easy_setopt(FCurl, CURLOPT_KEYPASSWD, FSettings.ClientPkcs12Password.c_str());
    }

    TCurlListPtr headers;
    for (const auto& h : x.Headers) {
      TSecureString line(h.Name.data(), h.Name.size());
      line += ": ";
      line += h.Value;
      AppendHeader(headers, line.c_str());
    }
    if (!FCookies.empty()) {
      std::string cookie = "Cookie: ";
      for (const auto& [name, value] : FCookies) cookie += (cookie.size() > 8 ? "; " : "") + name + "=" + value;
      AppendHeader(headers, cookie.c_str());
    }
    AppendHeader(headers, "Expect:");
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, headers.get());

    const bool hasBody = x.Source != nullptr || !x.Body.empty() || x.Method == "POST" || x.Method == "PUT";
    if (hasBody) {
      curl_easy_setopt(FCurl, CURLOPT_POST, 1L);
      if (x.Source != nullptr) {
        curl_easy_setopt(FCurl, CURLOPT_READFUNCTION, &ReadBody);
        curl_easy_setopt(FCurl, CURLOPT_READDATA, this);
        // Large files are sent in large blocks: fewer reads and TLS records.
        curl_easy_setopt(FCurl, CURLOPT_UPLOAD_BUFFERSIZE, 524288L);
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.Source->Size()));
      } else {
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, x.Body.empty() ? "" : x.Body.data());
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.Body.size()));
      }
      if (x.Method != "POST") curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, x.Method.c_str());
    } else {
      curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
      if (x.Method != "GET") curl_easy_setopt(FCurl, CURLOPT_CUSTOMREQUEST, x.Method.c_str());
    }
    curl_easy_setopt(FCurl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(FCurl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &OnBody);
    // Downloads of large files reach their sink in large blocks.
    curl_easy_setopt(FCurl, CURLOPT_BUFFERSIZE, 524288L);
    curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(FCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(FCurl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    // A connection made only to see the server's certificate is closed
    // again at once (libcurl would never lend it to a transfer anyway).
    if (x.ConnectOnly) {
      curl_easy_setopt(FCurl, CURLOPT_CONNECT_ONLY, 1L);
      curl_easy_setopt(FCurl, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(FCurl, CURLOPT_XFERINFODATA, this);

    const CURLcode rc = curl_easy_perform(FCurl);
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, nullptr);
    headers.reset();
    FExchange = nullptr;
    if (x.ConnectOnly) {
      curl_easy_setopt(FCurl, CURLOPT_CONNECT_ONLY, 0L);
      if (rc == CURLE_OK) return true;
    } else {
      FFreshConnect = false;
    }
    if (rc == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &code);
      x.ResultCode = static_cast<int>(code);
      KeepCookies(x);
      if (x.Sink != nullptr && x.ResultCode == 200 && !FFramed)
        return Fail(x, kSocketConnectionReset,
                    "The server did not say how long the file is, so a connection closed early cannot be told from "
                    "a complete file; nothing was kept");
      if (x.Sink != nullptr && x.ResultCode == 200 && x.SinkExactBytes >= 0 &&
          FSinkBytes != static_cast<std::uint64_t>(x.SinkExactBytes))
        return Fail(x, kSocketConnectionReset,
                    "The server's answer ended after " + std::to_string(FSinkBytes) + " of the file's " +
                        std::to_string(x.SinkExactBytes) + " bytes; nothing was kept");
      return true;
    }
    if (FSourceShort)
      return Fail(x, kSocketErrorOther,
                  "The file being sent ended after " + std::to_string(FSourceBytes) + " of the " +
                      std::to_string(x.Source->Size()) + " bytes announced (it changed while it was sent); it was "
                      "not stored");
    if (FSinkRefused) {
      const std::string bound = x.SinkExactBytes >= 0
                                    ? "the file's " + std::to_string(x.SinkExactBytes) + " bytes"
                                    : "the largest file the server stores (" + std::to_string(x.SinkMaxBytes) +
                                          " bytes)";
      const std::string what = FStatedLength >= 0 && FSinkBytes == 0
                                   ? "announced " + std::to_string(FStatedLength) + " bytes for " + bound
                                   : "sent more than " + bound;
      return Fail(x, kSocketErrorOther, "The server " + what + "; the download was stopped and nothing was kept");
    }
    if (rc == CURLE_PARTIAL_FILE)
      return Fail(x, kSocketConnectionReset,
                  "The server's answer was cut off before its end" +
                      (FStatedLength >= 0 ? " (" + std::to_string(x.Sink != nullptr ? FSinkBytes : x.Document.size()) +
                                                " of " + std::to_string(FStatedLength) + " bytes)"
                                          : std::string()) +
                      "; nothing was kept");
    if (FTooLarge)
      return Fail(x, kSocketErrorOther,
                  "The server's answer is larger than " + std::to_string(FSettings.MaxBufferedBytes >> 20) +
                      " MiB; it was not read");
    if (FSlowAbort)
      return Fail(x, kSocketTimedOut,
                  "The server sends too slowly (" + std::to_string(FLastBytes) + " bytes in " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                                       FStarted)
                                         .count()) +
                      " s); the request was stopped");
    if (FIdleAbort) return Fail(x, kSocketTimedOut, "Connection timed out (no data for " +
                                                       std::to_string(FSettings.ReadTimeoutMs) + " ms)");
    if (FUserAbort) return Fail(x, kSocketInterrupted, "Transfer aborted");
    // libcurl says "Out of memory" for a header line longer than it takes.
    if (rc == CURLE_OUT_OF_MEMORY)
      return Fail(x, kSocketErrorOther,
                  "The server's answer could not be taken in: a header line longer than libcurl takes "
                  "(100 KB), or no memory left");
    const std::string text = FErrorBuffer[0] != '\0' ? std::string(FErrorBuffer) : curl_easy_strerror(rc);
    return Fail(x, SocketError(rc), text);
  }

 private:
  // The server keeps the sign-in in a cookie: kept for the life of this
  // transport (a new request object is a new sign-in). One transport talks to
  // one server, so name=value pairs are all that is needed.
  void KeepCookies(const THttpExchange& x) {
    for (const auto& h : x.ResponseHeaders) {
      if (h.Name.size() != 10 || strncasecmp(h.Name.c_str(), "Set-Cookie", 10) != 0) continue;
      const std::string pair(View(h.Value).substr(0, View(h.Value).find(';')));
      const auto eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      const std::string name = pair.substr(0, eq);
      const std::string value = pair.substr(eq + 1);
      if (value.empty()) FCookies.erase(name);
      else FCookies[name] = value;
    }
  }

  // Prepares each TLS context: the extra CA, and a verify callback that
  // records the server's leaf and applies the pin.
  static CURLcode OnSslContext(CURL*, void* sslContext, void* self) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* t = static_cast<TCurlTransport*>(self);
    SSL_CTX_set_ex_data(ctx, ContextIndex(), t);
    if (!t->FSettings.ExtraCADer.empty()) {
      const auto* der = reinterpret_cast<const unsigned char*>(t->FSettings.ExtraCADer.data());
      const TX509Ptr ca(d2i_X509(nullptr, &der, static_cast<long>(t->FSettings.ExtraCADer.size())));
      if (!ca) return CURLE_SSL_CACERT_BADFILE;
      if (X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &OnVerify);
    // Received plaintext (a record's password) is zeroed in OpenSSL's
    // buffers once it was handed over.
    SSL_CTX_set_options(ctx, SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
  }

  static int ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }

  static int OnVerify(int preverifyOk, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* t = ssl != nullptr ? static_cast<TCurlTransport*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()))
                             : nullptr;
    if (t == nullptr) return preverifyOk;
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const TTransportSettings& s = t->FSettings;
    {
      // The server's own certificate, whatever the depth this call is for: a
      // chain from an unknown authority fails above the leaf, before the
      // leaf itself is ever reported, and the user is shown this one.
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      X509* leaf = X509_STORE_CTX_get0_cert(store);
      if (leaf != nullptr && X509_digest(leaf, EVP_sha1(), digest, &length) == 1)
        t->FLeafSha1.assign(reinterpret_cast<const char*>(digest), length);
      else
        t->FLeafSha1.clear();
    }
    if (!s.VerifyCertificate) return 1;
    if (!s.Imprint.empty()) {
      // A pinned leaf stands for itself: chain errors give way to the pin,
      // which the leaf (checked last, at depth 0) must match exactly.
      if (depth > 0 || t->FLeafSha1 == s.Imprint) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
      }
      // Reported as a failed application check, not as whatever the chain said.
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    // With verification on, a chain OpenSSL refused is refused.
    return preverifyOk;
  }

  static bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
  }

  static int SocketError(CURLcode rc) {
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY: return kSocketHostNotFound;
      case CURLE_COULDNT_CONNECT: return kSocketConnectionRefused;
      case CURLE_OPERATION_TIMEDOUT: return kSocketTimedOut;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE: return kSocketConnectionReset;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_ENGINE_NOTFOUND:
      case CURLE_SSL_ENGINE_SETFAILED:
      case CURLE_SSL_SHUTDOWN_FAILED:
      case CURLE_SSL_CRL_BADFILE:
      case CURLE_USE_SSL_FAILED: return kSocketTlsError;
      case CURLE_ABORTED_BY_CALLBACK: return kSocketInterrupted;
      default: return kSocketErrorOther;
    }
  }

  static bool Fail(THttpExchange& x, int code, const std::string& text) {
    x.LastError = code;
    x.LastErrorDesc = text;
    return false;
  }

  void Moved(std::size_t n) {
    if (n > 0) FLastMoved = std::chrono::steady_clock::now();
  }

  static std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<TCurlTransport*>(self);
    IBodySource& source = *t->FExchange->Source;
    const std::size_t n = source.Read(buffer, size * count);
    t->FSourceBytes += n;
    // The body ends before the length it announced (a file that shrank
    // while it was sent): the request stops at once instead of waiting for
    // bytes that never come.
    if (n == 0 && t->FSourceBytes < source.Size()) {
      t->FSourceShort = true;
      return CURL_READFUNC_ABORT;
    }
    t->Moved(n);
    return n;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<TCurlTransport*>(self);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    t->Moved(n);
    if (line.substr(0, 5) == "HTTP/") {
      // A new status line (after "100 Continue" or a redirect) starts over.
      t->FExchange->ResponseHeaders.clear();
      t->FFramed = false;
      const auto code = line.find(' ');
      const auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
      // Known before the body arrives: only a 200 answer goes to a sink.
      t->FExchange->ResultCode =
          code == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(code + 1, 3)).c_str());
      t->FExchange->ResultString = reason == std::string_view::npos ? "" : std::string(line.substr(reason + 1));
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      const std::string_view name = line.substr(0, colon);
      if (SameName(name, "Content-Length")) {
        t->FFramed = true;
        // Refused before a byte of it is read when it cannot be held.
        const unsigned long long length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        t->FStatedLength = static_cast<std::int64_t>(length);
        if (t->FExchange->Sink == nullptr && length > t->FSettings.MaxBufferedBytes) {
          t->FTooLarge = true;
          return 0;
        }
        // An answer held in memory gets its room at once instead of growing
        // (and being copied) as it arrives.
        if (t->FExchange->Sink == nullptr) t->FExchange->Document.reserve(static_cast<std::size_t>(length));
        // A file whose size is known is refused at once when the answer
        // announces another one.
        const THttpExchange& x = *t->FExchange;
        if (x.Sink != nullptr && x.ResultCode == 200 &&
            ((x.SinkExactBytes >= 0 && static_cast<std::int64_t>(length) != x.SinkExactBytes) ||
             (x.SinkMaxBytes > 0 && length > x.SinkMaxBytes))) {
          t->FSinkRefused = true;
          return 0;
        }
      } else if (SameName(name, "Transfer-Encoding") && value.find("chunked") != std::string_view::npos) {
        t->FFramed = true;
      }
      t->FExchange->ResponseHeaders.push_back({std::string(line.substr(0, colon)), TSecureString(value)});
    }
    return n;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<TCurlTransport*>(self);
    const std::size_t n = size * count;
    t->Moved(n);
    if (t->FExchange->Sink != nullptr && t->FExchange->ResultCode == 200) {
      // Never more than the file can be: the transfer stops as soon as the
      // body passes it, before the extra bytes reach the sink.
      const THttpExchange& x = *t->FExchange;
      t->FSinkBytes += n;
      if ((x.SinkExactBytes >= 0 && t->FSinkBytes > static_cast<std::uint64_t>(x.SinkExactBytes)) ||
          (x.SinkMaxBytes > 0 && t->FSinkBytes > x.SinkMaxBytes)) {
        t->FSinkRefused = true;
        return 0;
      }
      return t->FExchange->Sink->Write(data, n) ? n : 0;
    }
    if (t->FExchange->Document.size() + n > t->FSettings.MaxBufferedBytes) {
      t->FTooLarge = true;
      return 0;
    }
    t->FExchange->Document.append(data, n);
    return n;
  }

  static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<TCurlTransport*>(self);
    const std::uint64_t bytes = static_cast<std::uint64_t>(dlNow) + static_cast<std::uint64_t>(ulNow);
    const auto now = std::chrono::steady_clock::now();
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->FStarted).count();
    if (t->FSettings.MinBytesPerSecond > 0 && elapsedMs > t->FSettings.MinRateGraceMs &&
        bytes * 1000 < static_cast<std::uint64_t>(elapsedMs - t->FSettings.MinRateGraceMs) * t->FSettings.MinBytesPerSecond) {
      t->FLastBytes = bytes;
      t->FSlowAbort = true;
      return 1;
    }
    if (bytes != t->FLastBytes) {
      t->FLastBytes = bytes;
      t->FLastMoved = now;
    } else if (t->FSettings.ReadTimeoutMs > 0 &&
               std::chrono::duration_cast<std::chrono::milliseconds>(now - t->FLastMoved).count() >
                   t->FSettings.ReadTimeoutMs) {
      t->FIdleAbort = true;
      return 1;
    }
    if (t->FExchange->Monitor != nullptr &&
        !t->FExchange->Monitor->OnTransfer(static_cast<std::uint64_t>(ulNow), static_cast<std::uint64_t>(ulTotal),
                                           static_cast<std::uint64_t>(dlNow), static_cast<std::uint64_t>(dlTotal))) {
      t->FUserAbort = true;
      return 1;
    }
    return 0;
  }

  TCurlPtr FHandle;
  CURL* FCurl = nullptr;
  TTransportSettings FSettings;
  THttpExchange* FExchange = nullptr;
  char FErrorBuffer[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::time_point FStarted;
  std::chrono::steady_clock::time_point FLastMoved;
  std::uint64_t FLastBytes = 0;
  bool FIdleAbort = false;
  bool FSlowAbort = false;
  bool FTooLarge = false;
  bool FFramed = false;
  bool FSourceShort = false;       // a request body ended before its length
  std::uint64_t FSourceBytes = 0;  // request body bytes read so far
  bool FSinkRefused = false;     // the body passed what the file can be
  std::uint64_t FSinkBytes = 0;  // body bytes of a 200 answer into a sink
  std::int64_t FStatedLength = -1;
  bool FFreshConnect = false;
  std::string FLeafSha1;
  std::map<std::string, std::string> FCookies;
  bool FUserAbort = false;
};

}  // namespace

std::unique_ptr<IHttpTransport> TCurlTransportFactory::CreateTransport() { return std::make_unique<TCurlTransport>(); }

void TCurlTransportFactory::ReleaseLinkedLibraries() {
#ifdef _WIN32
  OPENSSL_cleanup();
#endif
}

bool TCurlTransportFactory::CopiesAreWiped() {
  std::call_once(gCurlInit, InitCurl);
  // A handle is made through whatever allocator libcurl was given.
  curl_easy_cleanup(curl_easy_init());
  return gZeroingActive.load();
}

}  // namespace arcavel
