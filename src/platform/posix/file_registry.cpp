// File-backed registry (see file_registry.h).
#include "platform/posix/file_registry.h"

#include "platform/posix/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace

TRegistryFiles DefaultRegistryFiles() {
  const std::string home = HomeFolder();
  const std::string config = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  return {EnvOr("ARCAVEL_REGISTRY_HKCU", config + "/arcavel-wfx/registry.reg"),
          EnvOr("ARCAVEL_REGISTRY_HKLM", "/etc/arcavel-wfx/registry.reg")};
}

TFileRegistry::TFileRegistry(TRegistryFiles files) : FFiles(std::move(files)) {}

const std::string& TFileRegistry::FileOf(TRegRoot root) const {
  return root == TRegRoot::HKLM ? FFiles.SystemFile : FFiles.UserFile;
}

std::shared_ptr<const TRegistryTree> TFileRegistry::Read(TRegRoot root, int* badLines) {
  std::string bytes;
  if (!ReadWholeFile(FileOf(root), bytes)) bytes.clear();
  return std::make_shared<const TRegistryTree>(TRegistryTree::Parse(bytes, HiveName(root), badLines));
}

std::shared_ptr<const TRegistryTree> TFileRegistry::Snapshot(TRegRoot root) {
  std::lock_guard<std::mutex> guard(FMutex);
  TCache& cache = FCache[root == TRegRoot::HKLM ? 1 : 0];
  struct stat st {};
  if (::stat(FileOf(root).c_str(), &st) != 0) {
    if (!cache.Valid || cache.Inode != 0) {
      cache = TCache{std::make_shared<const TRegistryTree>(), true, 0, 0, 0, 0};
    }
    return cache.Tree;
  }
  const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (!cache.Valid || cache.Device != st.st_dev || cache.Inode != st.st_ino ||
      cache.Size != static_cast<unsigned long long>(st.st_size) || cache.MtimeNs != mtime) {
    cache.Tree = Read(root, nullptr);
    cache.Valid = true;
    cache.Device = st.st_dev;
    cache.Inode = st.st_ino;
    cache.Size = static_cast<unsigned long long>(st.st_size);
    cache.MtimeNs = mtime;
  }
  return cache.Tree;
}

bool TFileRegistry::Modify(TRegRoot root, const std::function<bool(TRegistryTree&)>& change) {
  if (root == TRegRoot::HKLM) return false;
  const std::string& path = FileOf(root);
  if (!MakeDirs(DirOf(path))) return false;
  const std::string lockPath = path + ".lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return false;
  bool ok = false;
  if (::flock(lockFd, LOCK_EX) == 0) {
    std::string before;
    const bool existed = ReadWholeFile(path, before);
    int bad = 0;
    TRegistryTree tree = TRegistryTree::Parse(before, HiveName(root), &bad);
    if (change(tree)) {
      // Lines we could not read would be dropped by the rewrite: keep the
      // original next to it so nothing the user wrote is lost.
      if (existed && bad > 0) ReplaceFileAtomically(path + ".bak", before, 0600);
      ok = ReplaceFileAtomically(path, tree.Serialize(HiveName(root)), 0600);
    }
    ::flock(lockFd, LOCK_UN);
  }
  ::close(lockFd);
  {
    std::lock_guard<std::mutex> guard(FMutex);
    FCache[0].Valid = FCache[1].Valid = false;
  }
  return ok;
}

}  // namespace arcavel
