// A small HTTP/1.1 server for the local vault server: plain or TLS, keep-alive,
// Content-Length and chunked request bodies, any reason phrase, and the
// faults tests need (a delayed answer, a connection dropped mid-body).
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

struct TRequest {
  std::string Method;
  std::string Target;  // as sent: path and query
  std::string Path;    // without the leading "/" and the query
  std::string Query;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int ConnectionId = 0;
  // Common name of the certificate the client presented in the TLS handshake.
  std::string ClientCertificate;
  // The first header of that name (ignoring case), or empty.
  std::string Header(std::string_view name) const;
};

struct TResponse {
  int Status = 200;
  std::string Reason;  // empty: the usual phrase of Status
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int DelayMs = 0;
  long DropAfterBytes = -1;  // >= 0: close the connection after that many body bytes
  // > 0: what was sent (all of it, or DropAfterBytes of the body) is
  // followed by this long a silence on the open connection before it closes:
  // a server that hangs in the middle of an answer.
  int HoldMs = 0;
  bool Close = false;
  // Misbehaviours of the answer's framing (tests of the client's bounds):
  long StatedLength = -1;  // >= 0: this Content-Length, whatever the body is; then the body, then close
  bool Endless = false;    // the body in chunks, repeated until the client goes away
  bool Unframed = false;   // no length at all: the body, then close
};

using THandler = std::function<void(const TRequest&, TResponse&)>;

class TServer {
 public:
  // tls: the server context for HTTPS, or null for plain HTTP (not owned).
  TServer(THandler handler, SSL_CTX* tls);
  ~TServer();
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds host:port (port 0: any free port); false with the reason in error.
  bool Listen(const std::string& host, int port, std::string& error);
  int Port() const { return FPort; }
  // Serves until Stop; returns after every connection has ended.
  void Run();
  // Safe from a signal handler.
  void Stop();

 private:
  void Serve(int fd, int connectionId);

  THandler FHandler;
  SSL_CTX* FTls;
  int FListenFd = -1;
  int FWakeFds[2] = {-1, -1};
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::mutex FMutex;
  std::condition_variable FIdle;
  int FActive = 0;
  std::vector<int> FOpenFds;
};

std::string ReasonPhrase(int status);

}  // namespace devserver
