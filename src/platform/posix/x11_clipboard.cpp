// The clipboard port on Linux (see x11_clipboard.h).
#include "platform/posix/x11_clipboard.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/secure.h"
#include "common/text.h"

extern char** environ;

namespace arcavel {
namespace {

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

// One line from fd within waitMs; nullopt on time-out or end.
std::optional<std::string> ReadLine(int fd, int waitMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return std::nullopt;
    char c;
    const ssize_t r = ::recv(fd, &c, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
    if (line.size() > 64) return std::nullopt;
  }
}

}  // namespace

TX11Clipboard::~TX11Clipboard() {
  // The plugin goes: a secret still on the clipboard goes with it.
  if (FCurrent) {
    SendAll(FCurrent->Socket, "clear\n", 6);
    FinalReport(*FCurrent, 1000);
    Reap(*FCurrent);
  }
}

bool TX11Clipboard::Available() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && ::access(FHelper.c_str(), X_OK) == 0;
}

std::u16string TX11Clipboard::UnavailableReason() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return u"The clipboard cannot be reached: there is no X display (DISPLAY is not set).";
  if (::access(FHelper.c_str(), X_OK) != 0)
    return u"The clipboard cannot be reached: " + Utf8ToUtf16(FHelper) + u" is missing.";
  return {};
}

std::string TX11Clipboard::FinalReport(THelper& helper, int waitMs) {
  for (;;) {
    const auto line = ReadLine(helper.Socket, waitMs);
    if (!line) return {};
    if (*line == "cleared" || *line == "taken" || *line == "failed") return *line;
  }
}

void TX11Clipboard::Reap(THelper& helper) {
  if (helper.Socket >= 0) ::close(helper.Socket);
  helper.Socket = -1;
  if (helper.Pid > 0) {
    int status = 0;
    // It ends by itself once its socket closes; a helper that hangs is ended.
    for (int i = 0; i < 100; ++i) {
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
}

bool TX11Clipboard::SetText(std::u16string_view text, bool secret) {
  if (!Available()) return false;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  std::vector<std::string> args{FHelper, "clipboard"};
  if (secret) args.emplace_back("--secret");
  if (FClearAfterMs > 0) {
    args.emplace_back("--clear-after");
    args.emplace_back(std::to_string(FClearAfterMs));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  THelper helper;
  const int spawned = ::posix_spawn(&helper.Pid, FHelper.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  helper.Socket = pair[0];
  if (spawned != 0) {
    ::close(pair[0]);
    return false;
  }
  TSecureString bytes = Utf16ToUtf8Secure(text);
  const std::string header = std::to_string(bytes.size()) + "\n";
  const bool sent = SendAll(helper.Socket, header.data(), header.size()) &&
                    SendAll(helper.Socket, bytes.data(), bytes.size());
  WipeString(bytes);
  const auto owned = sent ? ReadLine(helper.Socket, 3000) : std::nullopt;
  if (!owned || *owned != "owned") {
    Reap(helper);
    return false;
  }
  // The new owner has taken the selection from the previous helper, which
  // has reported that and ends.
  if (FCurrent) {
    FinalReport(*FCurrent, 200);
    Reap(*FCurrent);
  }
  FCurrent = helper;
  return true;
}

bool TX11Clipboard::Clear(bool /*onlyOurs*/) {
  // Only what the helper owns can be cleared: another application's text is
  // never touched.
  if (!FCurrent) return false;
  THelper& helper = *FCurrent;
  // Cleared at its deadline already (reported once), or taken by someone else.
  pollfd p{helper.Socket, POLLIN, 0};
  std::string report;
  if (::poll(&p, 1, 0) > 0) report = FinalReport(helper, 500);
  if (report.empty()) {
    if (SendAll(helper.Socket, "clear\n", 6)) report = FinalReport(helper, 2000);
  }
  Reap(helper);
  FCurrent.reset();
  return report == "cleared";
}

}  // namespace arcavel
