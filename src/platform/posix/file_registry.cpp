// File-backed registry (see file_registry.h).
#include "platform/posix/file_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

TFileRegistry::TFileRegistry(TRegistryFiles locations, IFiles& files)
    : FLocations(std::move(locations)), FFiles(files) {}

const std::string& TFileRegistry::FileOf(TRegRoot root) const {
  return root == TRegRoot::HKLM ? FLocations.SystemFile : FLocations.UserFile;
}

std::u16string TFileRegistry::ReadOnlyReason() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FReadOnlyReason;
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
    cache.Tree = std::make_shared<const TRegistryTree>(TRegistryTree::Parse(bytes, HiveName(root), nullptr));
    cache.Valid = true;
    cache.Device = st.st_dev;
    cache.Inode = st.st_ino;
    cache.Size = static_cast<unsigned long long>(st.st_size);
    cache.MtimeNs = mtime;
  }
  return cache.Tree;
}

bool TFileRegistry::WriteHive(TRegRoot root, const TChange& change) {
  if (!Writable(root)) return false;
  const std::string& path = FileOf(root);
  if (!MakeDirs(DirOf(path))) return false;
  const std::string lockPath = path + ".lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return false;
  bool ok = false;
  if (::flock(lockFd, LOCK_EX) == 0) {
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
      if (change(tree)) {
        // Lines that could not be read would be lost by the rewrite: the file
        // as it was is kept next to it first, and without that copy nothing
        // is rewritten.
        const bool kept = !before.Bytes || bad == 0 || FFiles.WriteFile(Utf8ToUtf16(path + ".bak"), bytes, nullptr, true);
        ok = kept && FFiles.WriteFile(Utf8ToUtf16(path), tree.Serialize(HiveName(root)), nullptr, true);
      }
    }
    ::flock(lockFd, LOCK_UN);
  }
  ::close(lockFd);
  std::lock_guard<std::mutex> guard(FMutex);
  FCache[0].Valid = FCache[1].Valid = false;
  return ok;
}

}  // namespace arcavel
