// The local vault server's HTTP layer (see http_server.h).
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/openssl/openssl_handles.h"

namespace devserver {
namespace {

// ReadRequest checks this limit before each read, so a head can grow to about this plus one 64 KiB
// chunk before it is refused.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// One connection, plain or TLS.
class TConnection {
 public:
  // TLS is used only when a context is given. If SSL_new fails, FSsl stays null and Handshake
  // fails.
  TConnection(int fd, SSL_CTX* tls) : FFd(fd), FTls(tls != nullptr) {
    if (tls != nullptr) {
      FOwnedSsl.reset(SSL_new(tls));
      FSsl = FOwnedSsl.get();
      if (FSsl != nullptr) SSL_set_fd(FSsl, fd);
    }
  }
  // A plain connection needs no handshake and always succeeds.
  bool Handshake() { return !FTls || (FSsl != nullptr && SSL_accept(FSsl) == 1); }
  // Empty when the client sent no certificate or its subject has no common name.
  std::string PeerCommonName() const {
    const arcavel::TX509Ptr peer(FSsl != nullptr ? SSL_get1_peer_certificate(FSsl) : nullptr);
    if (!peer) return {};
    char name[256] = {};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(peer.get()), NID_commonName, name, sizeof name);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
  }
  // End of input and errors both return -1, never 0. A plain recv is retried when a signal
  // interrupts it.
  long Read(char* buf, std::size_t n) {
    if (FSsl != nullptr) {
      const int r = SSL_read(FSsl, buf, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    for (;;) {
      const ssize_t r = ::recv(FFd, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<long>(r) : -1;
    }
  }
  // Loops until every byte is written. TLS writes are capped at 1 MiB per call so the size fits an
  // int, and MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
  bool WriteAll(const char* data, std::size_t n) {
    while (n > 0) {
      long w;
      if (FSsl != nullptr) {
        const int r = SSL_write(FSsl, data, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
        w = r > 0 ? r : -1;
      } else {
        const ssize_t r = ::send(FFd, data, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        w = static_cast<long>(r);
      }
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  // Reads until the buffer holds n bytes beyond pos (false at the end of input).
  bool Fill(std::string& buffer, std::size_t needed) {
    // needed is the total size the buffer must reach, counting bytes already in it.
    char chunk[65536];
    while (buffer.size() < needed) {
      const long r = Read(chunk, sizeof chunk);
      if (r <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(r));
    }
    return true;
  }
  // Appends the result of exactly one read, however short.
  bool ReadSome(std::string& buffer) {
    char chunk[65536];
    const long r = Read(chunk, sizeof chunk);
    if (r <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(r));
    return true;
  }

 private:
  // The descriptor is not owned here; Serve closes it after this object is gone.
  int FFd;
  bool FTls;
  // FOwnedSsl frees the SSL object; FSsl is a plain pointer to it, or null for plain connections.
  arcavel::TSslPtr FOwnedSsl;
  SSL* FSsl = nullptr;
};

// Closed means the peer left between requests and nothing is sent. Bad gets a 400 and the
// connection is closed.
enum class TReadResult { Ok, Closed, Bad };

// buffer lives across the requests of one connection, so bytes after this request's body start the
// next one.
TReadResult ReadRequest(TConnection& conn, std::string& buffer, TRequest& req) {
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes) return TReadResult::Bad;
    // An empty buffer at end of input is a clean close between requests, while a cut-off head is
    // Bad.
    if (!conn.ReadSome(buffer)) return buffer.empty() ? TReadResult::Closed : TReadResult::Bad;
    // Not HTTP at all (a TLS hello to the plain server, say): answer at once.
    if (!buffer.empty() && (buffer[0] < 'A' || buffer[0] > 'Z')) return TReadResult::Bad;
  }
  const std::string head = buffer.substr(0, end);
  // Removes the head and the blank line, leaving only the body and anything after it.
  buffer.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  // The target runs from the first space to the last: "GET /a b HTTP/1.1" gives the target "/a b".
  const auto sp1 = requestLine.find(' ');
  const auto sp2 = requestLine.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return TReadResult::Bad;
  req.Method = requestLine.substr(0, sp1);
  req.Target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  if (requestLine.compare(sp2 + 1, 5, "HTTP/") != 0) return TReadResult::Bad;
  std::string target = req.Target;
  if (const auto q = target.find('?'); q != std::string::npos) {
    req.Query = target.substr(q + 1);
    target.resize(q);
  }
  // Example: "/safe/x?y=1" gives Path "safe/x" and Query "y=1"; Target keeps the original
  // "/safe/x?y=1".
  req.Path = target.size() > 0 && target[0] == '/' ? target.substr(1) : target;
  // Every line after the request line must hold a colon. Only spaces, not tabs, are trimmed around
  // a value.
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) return TReadResult::Bad;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    req.Headers.emplace_back(line.substr(0, colon), value);
  }
  // 25 is the exact length of the interim response string.
  if (SameName(req.Header("Expect"), "100-continue") && !conn.WriteAll("HTTP/1.1 100 Continue\r\n\r\n", 25))
    return TReadResult::Closed;
  // Each chunk is a hex size line, the data and a CRLF, ending at size 0. Example:
  // "5\r\nhello\r\n0\r\n\r\n" gives the body "hello".
  if (SameName(req.Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      std::size_t eol;
      while ((eol = buffer.find("\r\n")) == std::string::npos)
        if (!conn.ReadSome(buffer)) return TReadResult::Bad;
      // strtoull stops at the first non-hex character, so anything after the size, such as ";ext",
      // is ignored.
      const std::size_t size = std::strtoull(buffer.substr(0, eol).c_str(), nullptr, 16);
      buffer.erase(0, eol + 2);
      if (!conn.Fill(buffer, size + 2)) return TReadResult::Bad;
      req.Body.append(buffer, 0, size);
      buffer.erase(0, size + 2);
      if (size == 0) break;
    }
    return TReadResult::Ok;
  }
  const std::string length = req.Header("Content-Length");
  if (!length.empty()) {
    const std::size_t n = std::strtoull(length.c_str(), nullptr, 10);
    if (!conn.Fill(buffer, n)) return TReadResult::Bad;
    // When the buffer holds exactly the body, it is moved whole; any extra bytes belong to the
    // next request and stay.
    if (buffer.size() == n) {
      req.Body = std::move(buffer);  // large uploads: no second copy
      buffer.clear();
    } else {
      req.Body = buffer.substr(0, n);
      buffer.erase(0, n);
    }
  }
  return TReadResult::Ok;
}

}  // namespace

// The first header with a matching name wins, ignoring case. An absent header and an empty value
// both give "".
std::string TRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameName(n, name)) return v;
  return {};
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 418: return "I'm a teapot";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The pipe lets Stop wake Run's poll. If it cannot be made, both ends are -1, and poll ignores a
// negative descriptor.
TServer::TServer(THandler handler, SSL_CTX* tls) : FHandler(std::move(handler)), FTls(tls) {
  if (::pipe2(FWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) FWakeFds[0] = FWakeFds[1] = -1;
}

// Waits for every Serve thread to count itself out before closing the descriptors they share with
// this object.
TServer::~TServer() {
  Stop();
  std::unique_lock<std::mutex> lock(FMutex);
  FIdle.wait(lock, [this] { return FActive == 0; });
  if (FListenFd >= 0) ::close(FListenFd);
  for (int fd : FWakeFds)
    if (fd >= 0) ::close(fd);
}

// Tries each resolved address until one binds and listens. error keeps the last failure's message,
// and it is also left set when a later address succeeds.
bool TServer::Listen(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
    return false;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      // The port is read back from the socket, so asking for port 0 records the port the system
      // chose.
      FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      FListenFd = fd;
      break;
    }
    error = std::string("cannot listen on ") + host + ":" + service + ": " + std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return FListenFd >= 0;
}

// Stop only sets the flag and writes one wake byte; Run and each Serve loop check FStopping
// themselves.
void TServer::Stop() {
  FStopping = true;
  if (FWakeFds[1] >= 0) {
    const char c = 'x';
    [[maybe_unused]] const ssize_t n = ::write(FWakeFds[1], &c, 1);
  }
}

void TServer::Run() {
  int nextId = 1;
  while (!FStopping) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // A wake byte ends the loop even when a connection is also waiting.
    if (FStopping || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // FActive goes up under the lock before the thread starts, so Run and the destructor always
    // wait for it.
    std::lock_guard<std::mutex> guard(FMutex);
    FOpenFds.push_back(fd);
    ++FActive;
    // Connection ids count up from 1 within one Run.
    std::thread([this, fd, id = nextId++] { Serve(fd, id); }).detach();
  }
  // Wake every connection still waiting for a request, then wait for them.
  std::unique_lock<std::mutex> lock(FMutex);
  // shutdown rather than close makes blocked reads return, and each Serve thread still closes its
  // own descriptor.
  for (int fd : FOpenFds) ::shutdown(fd, SHUT_RDWR);
  FIdle.wait(lock, [this] { return FActive == 0; });
}

void TServer::Serve(int fd, int connectionId) {
  {
    // The block ends the connection's lifetime, freeing its SSL object before OPENSSL_thread_stop
    // and before the descriptor is closed.
    TConnection conn(fd, FTls);
    if (conn.Handshake()) {
      // The client certificate is read once and copied into every request on this connection.
      const std::string peer = conn.PeerCommonName();
      std::string buffer;
      while (!FStopping) {
        TRequest req;
        req.ConnectionId = connectionId;
        req.ClientCertificate = peer;
        const TReadResult read = ReadRequest(conn, buffer, req);
        if (read == TReadResult::Closed) break;
        TResponse res;
        if (read == TReadResult::Bad) {
          res.Status = 400;
          res.ContentType = "text/plain";
          res.Body = "bad request";
          res.Close = true;
        } else {
          // The handler fills res, and its fields choose one of the ways of sending below.
          FHandler(req, res);
        }
        // The whole reply waits DelayMs, and Stop does not cut this wait short.
        if (res.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(res.DelayMs));
        const bool close = res.Close || SameName(req.Header("Connection"), "close");
        std::string head = "HTTP/1.1 " + std::to_string(res.Status) + " " +
                           (res.Reason.empty() ? ReasonPhrase(res.Status) : res.Reason) + "\r\n";
        if (!res.ContentType.empty()) head += "Content-Type: " + res.ContentType + "\r\n";
        for (const auto& [n, v] : res.Headers) head += n + ": " + v + "\r\n";
        // The one chunk is repeated until a write fails or Stop is called. An empty body becomes
        // 64 KiB of 'x', announced as "10000\r\n".
        if (res.Endless) {
          head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
          const std::string block = res.Body.empty() ? std::string(65536, 'x') : res.Body;
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", block.size());
          const std::string chunk = size + block + "\r\n";
          if (conn.WriteAll(head.data(), head.size()))
            while (!FStopping && conn.WriteAll(chunk.data(), chunk.size())) {
            }
          break;
        }
        // The body as far as it is sent before the connection is cut, then
        // the silence of a hung server.
        const std::size_t sent = res.DropAfterBytes >= 0
                                     ? std::min<std::size_t>(res.Body.size(), static_cast<std::size_t>(res.DropAfterBytes))
                                     : res.Body.size();
        // Sleeps in 50 ms steps up to HoldMs, so Stop is noticed within about 50 ms.
        const auto hold = [&] {
          for (int waited = 0; waited < res.HoldMs && !FStopping; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        // Here the stated length may differ from what is actually sent, or be left out, and the
        // connection always closes afterwards.
        if (res.Unframed || res.StatedLength >= 0) {
          if (res.StatedLength >= 0) head += "Content-Length: " + std::to_string(res.StatedLength) + "\r\n";
          head += "Connection: close\r\n\r\n";
          if (conn.WriteAll(head.data(), head.size())) conn.WriteAll(res.Body.data(), sent);
          hold();
          break;
        }
        head += "Content-Length: " + std::to_string(res.Body.size()) + "\r\n";
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        // The header announces the full length but only sent bytes follow, then the hold and the
        // close.
        if (res.DropAfterBytes >= 0 || res.HoldMs > 0) {
          conn.WriteAll(head.data(), head.size());
          conn.WriteAll(res.Body.data(), sent);
          hold();
          break;
        }
        // The ordinary path keeps the connection for the next request unless a write fails or the
        // reply asked to close.
        if (!conn.WriteAll(head.data(), head.size()) || !conn.WriteAll(res.Body.data(), res.Body.size()) || close)
          break;
      }
    }
  }
  // Release OpenSSL's per-thread state now: the process may end as soon as
  // the last connection is counted out.
  OPENSSL_thread_stop();
  // Removed under the lock before close, so Run's shutdown loop never reaches a descriptor already
  // closed or reused.
  std::lock_guard<std::mutex> guard(FMutex);
  FOpenFds.erase(std::remove(FOpenFds.begin(), FOpenFds.end(), fd), FOpenFds.end());
  ::close(fd);
  --FActive;
  // Wakes Run and the destructor, which wait for FActive to reach 0.
  FIdle.notify_all();
}

}  // namespace devserver
