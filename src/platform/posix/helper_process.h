// A companion process the plugin talks to over a socket pair (its standard
// input and output): started, spoken to in lines, and ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/secure.h"

namespace arcavel::posix_helper {

struct THelper {
  pid_t Pid = -1;
  int Socket = -1;
};

// Starts program with args (args[0] is the program's own name); nullopt
// when it cannot be started.
std::optional<THelper> Spawn(const std::string& program, std::vector<std::string> args);
// Writes all of data; false once the other side is gone (never SIGPIPE).
bool SendAll(int fd, const char* data, std::size_t n);
// One line (without its "\n") within waitMs (-1: no limit) and at most
// maxLength bytes; nullopt on time-out, end or an over-long line. The
// buffer wipes itself: a line may carry a typed password.
std::optional<TSecureString> ReadLine(int fd, int waitMs, std::size_t maxLength);
// Closes the socket and waits for the process to end (it ends by itself
// once its socket closes); one that is still there after waitMs is killed.
void Reap(THelper& helper, int waitMs = 1000);

}  // namespace arcavel::posix_helper
