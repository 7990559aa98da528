// File-backed registry (see file_registry.h).
#include "platform/posix/file_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/text.h"
#include "platform/posix/file_io.h"

namespace arcavel {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return "/";
}

int Index(TRegRoot root) { return root == TRegRoot::HKLM ? 1 : 0; }

}  // namespace

TRegistryFiles DefaultRegistryFiles() {
  const std::string home = HomeFolder();
  const std::string config = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  return {EnvOr("ARCAVEL_REGISTRY_HKCU", config + "/arcavel-wfx/registry.reg"),
          EnvOr("ARCAVEL_REGISTRY_HKLM", "/etc/arcavel-wfx/registry.reg")};
}

TFileRegistry::TFileRegistry(TRegistryFiles locations, IFiles& files, std::chrono::milliseconds lockWait)
    : FLocations(std::move(locations)), FFiles(files), FLockWait(lockWait) {}

const std::string& TFileRegistry::FileOf(TRegRoot root) const {
  return root == TRegRoot::HKLM ? FLocations.SystemFile : FLocations.UserFile;
}

std::u16string TFileRegistry::ReadOnlyReason() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FReadOnlyReason;
}

std::u16string TFileRegistry::DamageNotice() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FDamageNotice;
}

bool TFileRegistry::Writable(TRegRoot root) const {
  std::lock_guard<std::mutex> guard(FMutex);
  return root == TRegRoot::HKCU && FReadOnlyReason.empty();
}

// Called with FMutex held.
TFileRegistry::TRead TFileRegistry::ReadFileOf(TRegRoot root) {
  TRead read;
  std::string why;
  TReadFailure failure = TReadFailure::None;
  read.Bytes = FFiles.ReadFile(Utf8ToUtf16(FileOf(root)), kMaxRegistryFileBytes, &why, &failure);
  if (read.Bytes || failure == TReadFailure::Missing) return read;
  read.Readable = false;
  // The user's sessions are in that file: it is never replaced by what
  // could be read of it. Said once; the plugin tells the user.
  if (root == TRegRoot::HKCU && FReadOnlyReason.empty() && failure == TReadFailure::TooLarge)
    FReadOnlyReason = u"The settings file " + Utf8ToUtf16(FileOf(root)) + u" is larger than the " +
                      Utf8ToUtf16(std::to_string(kMaxRegistryFileBytes >> 20)) +
                      u" MiB a settings file may be: none of its sessions and settings is read, and the file is "
                      u"left as it is (the built-in settings are used until the plugin is loaded again).";
  if (root == TRegRoot::HKCU && FReadOnlyReason.empty())
    FReadOnlyReason = u"The settings file " + Utf8ToUtf16(FileOf(root)) + u" cannot be read (" + Utf8ToUtf16(why) +
                      u"). Sessions and settings can be used but not changed until the plugin is loaded again; "
                      u"the file is left as it is.";
  return read;
}

std::shared_ptr<const TRegistryTree> TFileRegistry::ReadHive(TRegRoot root) {
  std::lock_guard<std::mutex> guard(FMutex);
  TCache& cache = FCache[Index(root)];
  struct stat st {};
  if (::stat(FileOf(root).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      if (!cache.Valid || cache.Inode != 0) cache = TCache{std::make_shared<const TRegistryTree>(), true, 0, 0, 0, 0};
      return cache.Tree;
    }
    // A folder on the way that cannot be searched: the file cannot be read.
    ReadFileOf(root);
    return std::make_shared<const TRegistryTree>();
  }
  const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (!cache.Valid || cache.Device != st.st_dev || cache.Inode != st.st_ino ||
      cache.Size != static_cast<unsigned long long>(st.st_size) || cache.MtimeNs != mtime) {
    const TRead read = ReadFileOf(root);
    const std::string_view bytes = read.Bytes ? std::string_view(read.Bytes->data(), read.Bytes->size()) : "";
    int bad = 0;
    cache.Tree = std::make_shared<const TRegistryTree>(TRegistryTree::Parse(bytes, HiveName(root), &bad));
    // Lines that could not be read are not used; the user is told once, and
    // the file as it is is kept beside it before it is next written.
    if (root == TRegRoot::HKCU && bad > 0 && FDamageNotice.empty())
      FDamageNotice = u"The settings file " + Utf8ToUtf16(FileOf(root)) + u" holds " + IntToStr(bad) +
                      u" line(s) that could not be read; what could be read is used. Before the settings are "
                      u"next saved, the file as it is now is kept beside it as a \".bak\" copy.";
    cache.Valid = true;
    cache.Device = st.st_dev;
    cache.Inode = st.st_ino;
    cache.Size = static_cast<unsigned long long>(st.st_size);
    cache.MtimeNs = mtime;
  }
  return cache.Tree;
}

namespace {

// Keeps the file as it was under the first free name of path + ".bak",
// ".bak.1" ... ".bak.9". Each is created exclusively and without following
// links: whatever is found at a name (an older copy, a folder, a link planted
// to make the copy overwrite another file) is left as it is and the next name
// tried. False when no copy could be made.
bool KeepBackup(const std::string& path, std::string_view bytes) {
  for (int n = 0; n < kMaxRegistryBackups; ++n) {
    const std::string name = path + ".bak" + (n == 0 ? std::string() : "." + std::to_string(n));
    if (WriteNewFile(name, bytes, 0600)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Who holds the lock: the process id a holder records in the lock file while
// it holds it, with the program's name where the system tells it.
std::u16string LockHolder(int lockFd) {
  char buf[32] = {};
  const ssize_t n = ::pread(lockFd, buf, sizeof buf - 1, 0);
  long pid = 0;
  if (n > 0) {
    char* end = nullptr;
    pid = std::strtol(buf, &end, 10);
    if (end == buf || (*end != '\n' && *end != '\0')) pid = 0;
  }
  if (pid <= 0) return u"another program";
  std::u16string holder = u"process " + Utf8ToUtf16(std::to_string(pid));
  std::string comm;
  if (ReadRegularFile("/proc/" + std::to_string(pid) + "/comm", 256, comm) == TReadStatus::Ok) {
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    if (!comm.empty()) holder += u" (" + Utf8ToUtf16(comm) + u")";
  }
  return holder;
}

// Takes the exclusive lock, waiting at most wait; records this process in
// the lock file while it holds it.
bool TakeLock(int lockFd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lockFd, 0) == 0) (void)!::pwrite(lockFd, pid.data(), pid.size(), 0);
  return true;
}

void ReleaseLock(int lockFd) {
  (void)!::ftruncate(lockFd, 0);
  ::flock(lockFd, LOCK_UN);
}

}  // namespace

bool TFileRegistry::WriteHive(TRegRoot root, const TChange& change) {
  if (!Writable(root)) return false;
  const std::string& path = FileOf(root);
  {
    // A change that leaves every value as it is stores nothing: the file
    // keeps its bytes, its inode and its time, and no lock is waited for.
    TRegistryTree tree = *ReadHive(root);
    const std::string was = tree.Serialize(HiveName(root));
    if (change(tree) && tree.Serialize(HiveName(root)) == was) return true;
    if (!Writable(root)) return false;
  }
  if (!MakeDirs(DirOf(path))) return false;
  const std::string lockPath = path + ".lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return false;
  // The lock file is written (the holder's process id): one that is also
  // another file's name (a hard link) would have that file truncated.
  struct stat lockStat {};
  if (::fstat(lockFd, &lockStat) != 0 || !S_ISREG(lockStat.st_mode) || lockStat.st_nlink != 1) {
    ::close(lockFd);
    std::lock_guard<std::mutex> guard(FMutex);
    if (FReadOnlyReason.empty())
      FReadOnlyReason = u"The lock file " + Utf8ToUtf16(lockPath) +
                        u" is not a file of its own (another name leads to the same file), so it is not used: "
                        u"sessions and settings can be used but not changed until it is removed; nothing is "
                        u"written to the settings file.";
    return false;
  }
  if (!TakeLock(lockFd, FLockWait)) {
    // Another writer holds the file and does not let go: this run keeps to
    // reading it, so nothing it changes overwrites what the other one stores.
    const std::u16string holder = LockHolder(lockFd);
    ::close(lockFd);
    std::lock_guard<std::mutex> guard(FMutex);
    if (FReadOnlyReason.empty())
      FReadOnlyReason = u"The settings file " + Utf8ToUtf16(path) + u" is locked by " + holder +
                        u" and was not free within " +
                        Utf8ToUtf16(std::to_string((FLockWait.count() + 999) / 1000)) +
                        u" s. Sessions and settings can be used but not changed until the plugin is loaded again; "
                        u"nothing is written to the file.";
    return false;
  }
  bool ok = false;
  // Temporary files of writers that were killed mid-write.
  RemoveStaleTemps(ResolveWriteTarget(path));
  TRead before;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    before = ReadFileOf(root);
  }
  if (before.Readable) {
    const std::string_view bytes = before.Bytes ? std::string_view(before.Bytes->data(), before.Bytes->size()) : "";
    int bad = 0;
    TRegistryTree tree = TRegistryTree::Parse(bytes, HiveName(root), &bad);
    const std::string was = tree.Serialize(HiveName(root));
    if (change(tree)) {
      const std::string text = tree.Serialize(HiveName(root));
      if (text == was) {
        ok = true;
      } else {
        // Lines that could not be read would be lost by the rewrite: the
        // file as it was is kept next to it first, and without that copy
        // nothing is rewritten.
        const bool kept = !before.Bytes || bad == 0 || KeepBackup(path, bytes);
        ok = kept && FFiles.WriteFile(Utf8ToUtf16(path), text, nullptr, true);
        if (!kept) {
          // The damaged file is not rewritten without its copy: said once.
          std::lock_guard<std::mutex> guard(FMutex);
          if (FReadOnlyReason.empty())
            FReadOnlyReason =
                u"The settings file " + Utf8ToUtf16(path) +
                u" has lines that cannot be read, and no copy of it could be kept (" +
                Utf8ToUtf16(path) + u".bak to .bak." + Utf8ToUtf16(std::to_string(kMaxRegistryBackups - 1)) +
                u" are taken or cannot be written): it is not rewritten, and nothing is changed in it until "
                u"those copies are moved away.";
        }
      }
    }
  }
  ReleaseLock(lockFd);
  ::close(lockFd);
  std::lock_guard<std::mutex> guard(FMutex);
  FCache[0].Valid = FCache[1].Valid = false;
  return ok;
}

}  // namespace arcavel
