/*
 * Starts a helper program whose standard input and output are both one end of a Unix socket pair,
 * and talks to it over the other end. Spawn returns the parent's end together with the child's
 * pid. SendAll writes requests, and ReadLine reads newline-ended replies into a TSecureString,
 * zeroing its stack buffer after each use. Reap closes the socket and then waits for the child,
 * killing it when it does not exit in time, so it comes last for each THelper.
 */
#include "platform/posix/helper_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// The child gets this process's environment unchanged through posix_spawn.
extern char** environ;

namespace arcavel::posix_helper {

// Both ends are close-on-exec. The dup2 actions give the child copies of its end as fds 0 and 1
// without that flag, so the originals vanish at exec while stdin and stdout stay. Stderr is
// inherited as it is. Taking args by value lets data() supply the mutable char* that argv needs,
// and args[0] is passed as the program's own argv[0].
std::optional<THelper> Spawn(const std::string& program, std::vector<std::string> args) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  THelper helper;
  const int spawned = ::posix_spawn(&helper.Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (spawned != 0) {
    ::close(pair[0]);
    return std::nullopt;
  }
  helper.Socket = pair[0];
  return helper;
}

// MSG_NOSIGNAL makes a peer that has gone away fail the send with EPIPE instead of raising
// SIGPIPE. A return of 0 also ends the loop with false.
bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A negative waitMs waits without limit. Otherwise one deadline covers the whole line across every
// poll. The result leaves out the newline, and a timeout, end of stream, error or over-long line
// gives nullopt and discards what was collected.
std::optional<TSecureString> ReadLine(int fd, int waitMs, std::size_t maxLength) {
  TSecureString line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  for (;;) {
    int wait = -1;
    if (waitMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[512];
    // Peek first so that nothing after the line's end is consumed.
    const ssize_t seen = ::recv(fd, buf, sizeof buf, MSG_PEEK);
    if (seen < 0 && errno == EINTR) continue;
    if (seen <= 0) return std::nullopt;
    // Only the peeked bytes up to and including the first newline are consumed. If the peer sent
    // "ok\nnext", seven bytes are peeked, take becomes 3, "ok" is appended and "next" stays queued
    // for the next call.
    std::size_t take = static_cast<std::size_t>(seen);
    bool end = false;
    for (std::size_t i = 0; i < take; ++i)
      if (buf[i] == '\n') {
        take = i + 1;
        end = true;
        break;
      }
    const ssize_t got = ::recv(fd, buf, take, 0);
    if (got != static_cast<ssize_t>(take)) {
      SecureZero(buf, sizeof buf);
      return std::nullopt;
    }
    line.append(buf, end ? take - 1 : take);
    SecureZero(buf, sizeof buf);
    // The limit is checked after each chunk, so a line can run up to 512 bytes past maxLength
    // before it is refused.
    if (line.size() > maxLength) return std::nullopt;
    if (end) return line;
  }
}

// The loop polls with WNOHANG every 10 ms for about waitMs milliseconds; a non-zero result,
// including an error, counts as reaped. After that comes SIGKILL and a blocking wait. Pid is set
// to -1 so that a second Reap only closes nothing and returns.
void Reap(THelper& helper, int waitMs) {
  if (helper.Socket >= 0) ::close(helper.Socket);
  helper.Socket = -1;
  if (helper.Pid <= 0) return;
  int status = 0;
  for (int waited = 0; waited < waitMs; waited += 10) {
    if (::waitpid(helper.Pid, &status, WNOHANG) != 0) {
      helper.Pid = -1;
      return;
    }
    ::usleep(10000);
  }
  ::kill(helper.Pid, SIGKILL);
  ::waitpid(helper.Pid, &status, 0);
  helper.Pid = -1;
}

}  // namespace arcavel::posix_helper
