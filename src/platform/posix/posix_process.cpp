// The process port on Linux (see posix_process.h).
#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/text.h"

extern char** environ;

namespace arcavel {

TProcessRun TPosixProcess::Exchange(const std::u16string& program, std::string_view input, std::size_t maxOutput,
                                    int timeoutMs, const std::function<bool(const std::string&)>& complete) {
  TProcessRun run;
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return run;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return run;
  }
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_adddup2(&files, toChild[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&files, fromChild[1], STDOUT_FILENO);
  std::string path = Utf16ToUtf8(program);
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &files, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (rc != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return run;
  }
  run.Started = true;
  // The request is small: written whole (a program that never reads it
  // cannot block us beyond the pipe's buffer, which holds far more). A program
  // that has already exited must not take the file manager down with SIGPIPE:
  // the signal is blocked for the write and a pending one is consumed.
  sigset_t pipeSignal, previous;
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t w = ::write(toChild[1], input.data() + written, input.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
  ::close(toChild[1]);
  if (written < input.size() && !::sigismember(&previous, SIGPIPE)) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[16384];
  for (;;) {
    if (complete(run.Output)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.TimedOut = true;
      break;
    }
    pollfd p{fromChild[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.Output.append(buffer, static_cast<std::size_t>(n));
    if (run.Output.size() > maxOutput) {
      run.TooLarge = true;
      break;
    }
  }
  ::close(fromChild[0]);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return run;
}

}  // namespace arcavel
