// The process port on Linux (posix_spawn with pipes, poll with a deadline).
#pragma once

#include "platform/ports/process.h"

namespace arcavel {

class TPosixProcess final : public IProcess {
 public:
  TProcessRun Exchange(const std::u16string& program, std::string_view input, std::size_t maxOutput, int timeoutMs,
                       const std::function<bool(const std::string&)>& complete) override;
};

}  // namespace arcavel
