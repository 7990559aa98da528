// A misbehaving HTTP server on loopback for transport tests: it answers
// every request with one scripted misbehaviour (an endless body, a lying
// length, a drip of bytes, a body cut short) and counts the connections.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace arcavel::test {

enum class TMisbehaviour {
  EndlessBody,      // 200 without a length, bytes until the client gives up
  HugeLength,       // announces 10 GB
  Drip,             // announces 1,000 bytes, sends one every DripMs
  CutWithoutLength, // 200, "Connection: close", half a body, then closes
  CutWithLength,    // announces 1,000 bytes, sends 500, closes
  Complete,         // a proper 200 answer of 1,000 bytes with its length
  CompleteChunked,  // the same in chunks
  HugeHeader,       // a header line of 200 KB
};

class THostileServer {
 public:
  explicit THostileServer(TMisbehaviour behaviour, int dripMs = 400);
  ~THostileServer();
  THostileServer(const THostileServer&) = delete;
  THostileServer& operator=(const THostileServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Connections() const { return FConnections.load(); }

 private:
  void Serve();
  void Answer(int fd);

  TMisbehaviour FBehaviour;
  int FDripMs;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FThread;
};

}  // namespace arcavel::test
