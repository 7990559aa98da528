// Process port: run a program once with its standard input and output as
// pipes, hand it some bytes and collect its answer — bounded in time and size,
// so a hung or hostile program can neither freeze nor exhaust the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace arcavel {

struct TProcessRun {
  std::string Output;
  bool Started = false;
  bool TimedOut = false;
  bool TooLarge = false;
};

class IProcess {
 public:
  virtual ~IProcess() = default;
  // Starts program (no arguments), writes input and closes its standard
  // input, then reads its standard output until complete(output) is true, the
  // output ends, maxOutput bytes are exceeded or timeoutMs pass; the program
  // is ended (killed when it still runs) before this returns.
  virtual TProcessRun Exchange(const std::u16string& program, std::string_view input, std::size_t maxOutput,
                               int timeoutMs, const std::function<bool(const std::string&)>& complete) = 0;
};

}  // namespace arcavel
