// arvfs on Linux (see os.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <iostream>

#include "common/secure.h"
#include "os.h"

namespace arvfs::os {
namespace {

// Set by the SIGINT handler and read by the line reader's loop and by Interrupted(); only
// ClearInterrupted() lowers it again, so one Ctrl+C keeps cancelling later prompts until then.
volatile std::sig_atomic_t gInterrupted = 0;
std::function<void()> gIdleHook;
void OnInterrupt(int) { gInterrupted = 1; }

// Reads one line from fd, echo off for secrets when fd is a terminal. On a
// terminal the bytes are taken one at a time once poll says they are there,
// so nothing past the answer is consumed and Ctrl+C (which sets the
// interrupt flag; poll is never restarted) ends the wait as a cancel.
bool ReadLineFrom(int fd, bool secret, std::string& line) {
  // The terminal's settings are kept here so they can be put back; echo is hidden only when
  // tcgetattr succeeded, so settings that were never read are never restored.
  termios saved{};
  const bool terminal = ::isatty(fd) != 0;
  const bool hide = secret && terminal && ::tcgetattr(fd, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    // Only echo is turned off. TCSAFLUSH drops whatever was typed before the prompt, so earlier
    // keystrokes cannot become part of the secret.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool ok = false;
  // A pipe or file on standard input is read as a whole line through std::cin, with no polling, so
  // Ctrl+C does not end this wait.
  if (fd == STDIN_FILENO && !terminal) {
    ok = static_cast<bool>(std::getline(std::cin, line));
  } else {
    line.clear();
    char c = 0;
    ssize_t n = 0;
    for (;;) {
      if (gInterrupted != 0) {
        n = -1;
        break;
      }
      pollfd ready{fd, POLLIN, 0};
      // The 200 ms timeout lets the loop check the interrupt flag about five times a second, and
      // lets the idle hook run while nothing is typed.
      const int r = ::poll(&ready, 1, 200);
      if (r == 0 && gIdleHook) {
        // The timestamp is static, so it is shared by every prompt of the process and the hook
        // runs at most once a second, even across prompts that follow each other.
        static auto last = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(1)) {
          last = std::chrono::steady_clock::now();
          gIdleHook();
        }
      }
      // poll is not restarted after a signal and fails with EINTR; the loop goes round, and the
      // flag check at its top ends the read.
      if (r < 0 && errno != EINTR) {
        n = -1;
        break;
      }
      if (r <= 0) continue;
      n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 bytes means end of input. The newline ends the line and is not stored.
      if (n != 1 || c == '\n') break;
      line.push_back(c);
    }
    // Input that ends without a newline still counts: "abc" then end of input gives true, while
    // end of input with nothing typed gives false. A failed or cancelled read wipes the partial
    // text.
    ok = gInterrupted == 0 && (n == 1 || (n == 0 && !line.empty()));
    if (!ok) arcavel::WipeString(line);
  }
  if (hide) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::cerr << '\n';
  } else if (gInterrupted != 0 && terminal) {
    std::cerr << '\n';
  }
  return ok;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : "unknown error";
  }
  return handle;
}
void* Symbol(void* library, const char* name) { return ::dlsym(library, name); }
void CloseLibrary(void* library) { ::dlclose(library); }

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool ReadTypedLine(bool fromTerminal, bool secret, std::string& line, bool& noTerminal) {
  noTerminal = false;
  if (!fromTerminal) return ReadLineFrom(STDIN_FILENO, secret, line);
  // /dev/tty is the controlling terminal even when standard input is redirected; without one the
  // caller learns this through noTerminal.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    noTerminal = true;
    return false;
  }
  const bool ok = ReadLineFrom(tty, secret, line);
  ::close(tty);
  return ok;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the plugin's own reads and writes go on; prompts poll
  ::sigaction(SIGINT, &action, nullptr);
  // A write to a closed pipe then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}
bool Interrupted() { return gInterrupted != 0; }
void ClearInterrupted() { gInterrupted = 0; }
void SetIdleHook(std::function<void()> hook) { gIdleHook = std::move(hook); }

std::string ProgramFolder() {
  char self[PATH_MAX];
  // readlink adds no terminating NUL, so the length it returns is used; on failure the current
  // folder is assumed.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "./";
  std::string dir(self, static_cast<std::size_t>(n));
  // Everything after the last '/' is cut, and the slash stays: "/opt/arvfs/bin/arvfs" gives
  // "/opt/arvfs/bin/".
  dir.resize(dir.rfind('/') + 1);
  return dir;
}
const char* ProgramName() { return "arvfs"; }
void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
char PathDelimiter() { return '/'; }
const char* DefaultPluginName() { return "arcavel.wfx"; }
bool UtcTime(std::time_t seconds, std::tm& out) { return ::gmtime_r(&seconds, &out) != nullptr; }

TLocalKind LocalKind(const std::string& path) {
  struct stat st {};
  // Only a missing entry or a path through a non-folder counts as Missing; any other failure, such
  // as no permission, gives Other.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? TLocalKind::Missing : TLocalKind::Other;
  if (S_ISDIR(st.st_mode)) return TLocalKind::Folder;
  return S_ISREG(st.st_mode) ? TLocalKind::File : TLocalKind::Other;
}

}  // namespace arvfs::os
