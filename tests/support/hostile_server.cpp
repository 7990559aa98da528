// The misbehaving server (see hostile_server.h).
#include "support/hostile_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace arcavel::test {
namespace {

// Loops because send may take only part of the data; MSG_NOSIGNAL makes a closed peer give an
// error instead of raising SIGPIPE, and any error or zero return reports false.
bool Send(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

THostileServer::THostileServer(TMisbehaviour behaviour, int dripMs) : FBehaviour(behaviour), FDripMs(dripMs) {
  // Binding port 0 (addr is zeroed) lets the kernel pick a free loopback port, which getsockname
  // then reads back.
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(FListen, 8) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the test server cannot listen");
  FPort = ntohs(addr.sin_port);
  // Started last, once FPort is set.
  FThread = std::thread([this] { Serve(); });
}

THostileServer::~THostileServer() {
  // Serve and Answer wait in short poll slices and check FStop between them, so the thread notices
  // the stop soon after.
  FStop = true;
  FThread.join();
  ::close(FListen);
}

// Connections are served one at a time on this thread; FConnections counts each accepted one.
void THostileServer::Serve() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    // The 50 ms timeout is what lets the loop see FStop while no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    Answer(fd);
    ::close(fd);
  }
}

void THostileServer::Answer(int fd) {
  // The request: read up to the end of its header.
  std::string request;
  char buf[4096];
  // Only the header is read and any request body is ignored; a client that closes first gets
  // nothing.
  while (request.find("\r\n\r\n") == std::string::npos && !FStop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  const std::string body(1000, 'x');
  switch (FBehaviour) {
    case TMisbehaviour::EndlessBody: {
      // No length and no end: spaces follow until the client goes or the server stops.
      if (!Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")) return;
      const std::string chunk(65536, ' ');
      while (!FStop && Send(fd, chunk)) {
      }
      return;
    }
    case TMisbehaviour::HugeLength:
      // Declares 10000000000 bytes and opens a JSON array that never closes.
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10000000000\r\n\r\n[");
      while (!FStop && Send(fd, std::string(65536, ' '))) {
      }
      return;
    case TMisbehaviour::Drip:
      if (!Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
      // One byte per FDripMs, so with 10 ms the 1000 bytes take about 10 s.
      for (int i = 0; i < 1000 && !FStop; ++i) {
        if (!Send(fd, "x")) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FDripMs);
        while (!FStop && std::chrono::steady_clock::now() < until) {
          pollfd p{fd, POLLIN, 0};
          // recv returning 0 means the client has closed, which ends the drip early.
          if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return;  // client gone
        }
      }
      return;
    case TMisbehaviour::CutWithoutLength:
      // With Connection: close and no length, closing after 500 bytes looks like a complete body.
      Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body.substr(0, 500));
      return;
    case TMisbehaviour::CutWithLength:
      // Declares 1000 bytes but sends 500, so the body is visibly short.
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body.substr(0, 500));
      return;
    case TMisbehaviour::Complete:
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + body);
      return;
    case TMisbehaviour::HugeHeader:
      // A single header line of 200000 bytes ahead of an otherwise normal response.
      Send(fd, "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(200000, 'x') + "\r\nContent-Length: 1000\r\n\r\n" + body);
      return;
    case TMisbehaviour::CompleteChunked:
      // The chunk size 3e8 is hex for 1000, the body's length, followed by the terminating
      // zero-size chunk.
      Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3e8\r\n" + body + "\r\n0\r\n\r\n");
      return;
  }
}

}  // namespace arcavel::test
