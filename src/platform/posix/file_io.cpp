// POSIX file helpers (see file_io.h).
#include "platform/posix/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace arcavel {

// out is cleared at the start and again on every failure, so a caller never sees partial bytes.
// errorNumber is written only on failure: 0 for NotRegular, EFBIG for TooLarge, otherwise the
// errno.
TReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, int* errorNumber) {
  out.clear();
  const auto fail = [&](TReadStatus status, int error) {
    out.clear();
    if (errorNumber != nullptr) *errorNumber = error;
    return status;
  };
  // Non-blocking open: a FIFO in the file's place must not stop the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Only ENOENT means Missing; any other open failure, such as EACCES or ELOOP, is an Error
  // carrying errno.
  if (fd < 0) return fail(errno == ENOENT ? TReadStatus::Missing : TReadStatus::Error, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(TReadStatus::Error, error);
  }
  // The type is checked on the open descriptor, so what is checked is exactly what would be read;
  // anything but a regular file is closed unread.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(TReadStatus::NotRegular, 0);
  }
  // The fstat size is a first check and a reserve hint. With maxBytes 100, a 150-byte file is
  // refused here before any read.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(TReadStatus::TooLarge, EFBIG);
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried. Any other error ends the read, with errno saved
    // before close can change it.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(TReadStatus::Error, error);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read: the limit holds for what is read.
    if (out.size() > maxBytes) {
      ::close(fd);
      return fail(TReadStatus::TooLarge, EFBIG);
    }
  }
  ::close(fd);
  return TReadStatus::Ok;
}

// Each partial write advances done by the count returned. A return of 0 also yields false, so the
// loop cannot spin, and errno is left as write set it.
bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// pwrite at explicit offsets leaves the descriptor's file position unused. With size 150000 the
// writes cover 65536, 65536 and 18928 bytes, assuming each completes. A size of 0 writes nothing
// but still syncs.
bool ZeroFill(int fd, unsigned long long size) {
  static const char kZeros[65536] = {};
  unsigned long long done = 0;
  while (done < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(sizeof kZeros, size - done));
    const ssize_t w = ::pwrite(fd, kZeros, n, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<unsigned long long>(w);
  }
  return ::fsync(fd) == 0;
}

// An inner loop finishes each block before done moves on by the whole block. A blockSize of 0
// never advances done, so it must be above zero whenever size is.
bool FillFile(int fd, unsigned long long size, unsigned char fill, std::size_t blockSize) {
  const std::vector<char> block(blockSize, static_cast<char>(fill));
  unsigned long long done = 0;
  while (done < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(blockSize, size - done));
    std::size_t written = 0;
    while (written < n) {
      const ssize_t w = ::pwrite(fd, block.data() + written, n - written, static_cast<off_t>(done + written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      written += static_cast<std::size_t>(w);
    }
    done += n;
  }
  return ::fsync(fd) == 0;
}

// "a/b/c" gives "a/b", "/etc" gives "/", "a/" gives "a" and "file" gives ".".
std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The recursion walks up to the first path that exists and stops there or where DirOf returns its
// input, as for "/" or ".". An existing non-folder at any level gives false.
bool MakeDirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = DirOf(dir);
  if (parent != dir && !MakeDirs(parent)) return false;
  // EEXIST still counts as success because another process may create the folder between stat and
  // mkdir. The 0700 mode is reduced by the umask.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

namespace {

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/c/reg" gives "/c/reg.tmp.". Creation, linking and cleanup share this prefix, so what they make
// is also what cleanup finds.
std::string TempPrefix(const std::string& target) { return target + ".tmp."; }

}  // namespace

int CreateNewFile(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // A private mode is what was asked for, whatever the umask; other modes
  // keep what the umask leaves of them.
  if (fd >= 0 && (mode & 077) == 0) ::fchmod(fd, mode);
  return fd;
}

bool WriteNewFile(const std::string& path, std::string_view data, unsigned mode) {
  const int fd = CreateNewFile(path, mode);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  // errno is captured before close so that close cannot replace the cause of a failed write or
  // fsync.
  const int error = errno;
  ::close(fd);
  if (!ok) {
    // Only the file made here is removed: it was created exclusively.
    ::unlink(path.c_str());
    errno = error;
  }
  return ok;
}

int CreateTempNextTo(const std::string& target, unsigned mode, std::string& tempPath) {
  // The generator is seeded once per process and kept across calls.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Target "/c/reg", pid 42 and a draw of 7 give "/c/reg.tmp.42.7"; the modulo keeps the suffix
    // to at most 12 digits.
    tempPath = TempPrefix(target) + std::to_string(::getpid()) + "." + std::to_string(random() % 1000000000000ULL);
    const int fd = CreateNewFile(tempPath, mode);
    if (fd >= 0) return fd;
    // Only a taken name leads to another try; every other error ends at once.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int CreateUnnamedNextTo(const std::string& target, unsigned mode) {
#ifdef O_TMPFILE
  // Naming it later goes through /proc/self/fd: without /proc it could
  // never be named, so it is not made.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  // O_TMPFILE opens target's folder, not a path, and the file gets its name only through
  // LinkUnnamed.
  const int fd = ::open(DirOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 && (mode & 077) == 0) ::fchmod(fd, mode);
  return fd;
#else
  (void)target;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// linkat through /proc/self/fd/N with AT_SYMLINK_FOLLOW gives a name to the file behind the
// descriptor. linkat never replaces an existing name, so replacing goes through a fresh temporary
// name and then rename. The temporary names match RemoveStaleTemps's pattern.
bool LinkUnnamed(int fd, const std::string& target, bool replace) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto link = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (!replace) return link(target);
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp =
        TempPrefix(target) + std::to_string(::getpid()) + "." + std::to_string(random() % 1000000000000ULL);
    if (!link(temp)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(temp.c_str(), target.c_str()) == 0) return true;
    // A failed rename removes the temporary link and then restores rename's errno.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

void RemoveStaleTemps(const std::string& target) {
  const std::string dir = DirOf(target);
  // For example, prefix "reg.tmp." with entry "reg.tmp.4242.917" leaves rest "4242.917" and pid
  // 4242.
  const std::string prefix = BaseOf(TempPrefix(target));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // The name carries the pid of the process that wrote it.
    const std::string rest = name.substr(prefix.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    // An entry is skipped when nothing follows the prefix or when it does not begin with a digit.
    if (digits == 0 || rest.empty()) continue;
    const long pid = std::strtol(rest.substr(0, digits).c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 only probes. A live process, or any error other than ESRCH such as EPERM for
    // another user's process, keeps the file.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

// A relative link is taken from its own folder: "/c/reg" pointing to "../d/reg" gives
// "/c/../d/reg". A path that cannot be lstat'ed, such as a dangling link's target, is returned as
// it is. After 40 hops the walk stops where it is.
std::string ResolveWriteTarget(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[4096];
    const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return current;
    std::string next(buf, static_cast<std::size_t>(n));
    if (next[0] != '/') next = DirOf(current) + "/" + next;
    current = next;
  }
  return current;
}

// The temporary file sits in target's folder so that the rename stays within one file system. It
// is flushed before the rename, so the name never points to unflushed data. The folder is synced
// afterwards so the rename itself persists, and that sync's result is ignored.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
  const std::string target = ResolveWriteTarget(path);
  std::string tmp;
  const int fd = CreateTempNextTo(target, mode, tmp);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    // When writing succeeded, the failure reported is rename's errno; otherwise it is the one
    // saved from the write or fsync.
    const int renameError = ok ? errno : error;
    ::unlink(tmp.c_str());
    errno = renameError;
    return false;
  }
  const int dfd = ::open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

namespace {

// Filled by the owning thread, read by the signal handler: a slot is usable
// by the handler only while Ready is set, which is set after the path is
// complete and cleared before the slot is given back.
struct TPartialFile {
  // The slot is claimed by compare-exchange in RegisterPartialFile.
  std::atomic<bool> Taken{false};
  std::atomic<bool> Ready{false};
  bool Secret = false;
  char Path[4096] = {};
};
// A fixed array, so the handler reads slots without allocating.
TPartialFile gPartialFiles[16];

// A secret file is zeroed before it is unlinked. It is opened without following links, and only a
// regular file is filled.
void RemovePartialFiles() {
  for (TPartialFile& f : gPartialFiles) {
    if (!f.Ready.load()) continue;
    if (f.Secret) {
      const int fd = ::open(f.Path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ZeroFill(fd, static_cast<unsigned long long>(st.st_size));
        ::close(fd);
      }
    }
    ::unlink(f.Path);
  }
}

// The signal stays blocked while its handler runs, so the re-raised signal takes effect with the
// default action just after return. The process then ends as that signal would have ended it.
void OnStopSignal(int signal) {
  RemovePartialFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

int RegisterPartialFile(const std::string& path, bool secret) {
  // The path needs room for its terminating NUL, so 4096 bytes or more are refused.
  if (path.size() >= sizeof gPartialFiles[0].Path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gPartialFiles)); ++i) {
    TPartialFile& f = gPartialFiles[i];
    bool expected = false;
    if (!f.Taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(f.Path, path.c_str(), path.size() + 1);
    f.Secret = secret;
    // Ready is set last so the handler never sees a half-copied path; the returned index is what
    // UnregisterPartialFile takes.
    f.Ready.store(true);
    return i;
  }
  return -1;
}

void UnregisterPartialFile(int slot) {
  if (slot < 0 || slot >= static_cast<int>(std::size(gPartialFiles))) return;
  gPartialFiles[slot].Ready.store(false);
  gPartialFiles[slot].Taken.store(false);
}

// sa_flags stays 0, without SA_RESTART, so calls interrupted by these signals fail with EINTR,
// which the loops above retry.
void InstallPartialFileCleanupOnSignals() {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace arcavel
