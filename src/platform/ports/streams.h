// Byte streams of transfers: a request body produced piece by piece, a
// response body taken as it arrives, and the progress of both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arcavel {

// Produces a request body piece by piece (uploads read their source as they send).
class IBodySource {
 public:
  virtual ~IBodySource() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to n bytes into buffer; 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t n) = 0;
  // Back to the first byte (a repeated request sends everything again).
  virtual void Rewind() = 0;
};

// Takes a response body as it arrives (downloads write to their target).
class IBodySink {
 public:
  virtual ~IBodySink() = default;
  virtual bool Write(const char* data, std::size_t n) = 0;
};

// Told how a transfer advances; answering false aborts it.
class ITransferMonitor {
 public:
  virtual ~ITransferMonitor() = default;
  virtual bool OnTransfer(std::uint64_t sent, std::uint64_t sendTotal, std::uint64_t received,
                          std::uint64_t receiveTotal) = 0;
};

}  // namespace arcavel
