// The process port on Windows (CreateProcessW with anonymous pipes, polled
// against a deadline).
#pragma once

#include "platform/ports/process.h"

namespace arcavel {

class TWin32Process final : public IProcess {
 public:
  TProcessRun Exchange(const std::u16string& program, std::string_view input, std::size_t maxOutput, int timeoutMs,
                       const std::function<bool(const std::string&)>& complete) override;
};

}  // namespace arcavel
