// The mount's own files (see private_files.h).
#include "mount/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

namespace arvfs::mount {

void ZeroFrom(int fd, std::uint64_t from) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  static const char zeros[1 << 16] = {};
  for (auto at = static_cast<off_t>(from); at < st.st_size;) {
    const auto n = ::pwrite(fd, zeros, std::min<off_t>(sizeof zeros, st.st_size - at), at);
    if (n <= 0) break;
    at += n;
  }
}

void WipeAndRemove(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ZeroFrom(fd, 0);
    ::fdatasync(fd);
    ::close(fd);
  }
  ::unlink(path.c_str());
}

// Wipes and removes every file of a private folder of ours, and the folder.
void WipeFolder(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& n : names) {
      const std::string path = dir + "/" + n;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) WipeFolder(path);
      else WipeAndRemove(path);
    }
  }
  ::rmdir(dir.c_str());
}

// Where private folders of mounts may lie: the user's runtime folder, the
// shared memory folder, the temporary folder; only the first two when they
// are memory file systems (nothing of a record reaches a disk there).
std::vector<std::string> PrivateBases(bool memoryOnly) {
  std::vector<std::string> bases;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') bases.emplace_back(run);
  bases.emplace_back("/dev/shm");
  if (memoryOnly) {
    std::vector<std::string> memory;
    for (const auto& base : bases) {
      struct statfs fs {};
      if (::statfs(base.c_str(), &fs) == 0 && (fs.f_type == 0x01021994 /* tmpfs */ || fs.f_type == 0x858458f6 /* ramfs */))
        memory.push_back(base);
    }
    return memory;
  }
  const char* tmp = std::getenv("TMPDIR");
  bases.emplace_back(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  return bases;
}

// Removes the private folders that mounts which no longer run left behind
// (killed before they could wipe them): "arvfs-mount.PID.XXXXXX" of this
// user whose process is gone.
void RemoveLeftoversOfDeadMounts() {
  for (const auto& base : PrivateBases(false)) {
    DIR* d = ::opendir(base.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> dead;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      static const std::string prefix = "arvfs-mount.";
      if (name.rfind(prefix, 0) != 0) continue;
      const std::string rest = name.substr(prefix.size());
      const std::size_t dot = rest.find('.');
      if (dot == 0 || dot == std::string::npos || rest.find_first_not_of("0123456789") != dot) continue;
      const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
      struct stat st {};
      const std::string path = base + "/" + name;
      if (pid <= 0 || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      dead.push_back(path);
    }
    ::closedir(d);
    for (const auto& path : dead) WipeFolder(path);
  }
}

// A private folder for the mount's files, readable by the user only, named
// with this process's id (so that a later mount can tell it was left by a
// dead one): on a memory file system where there is one (nothing reaches
// the disk), else in the temporary folder, which is said once.
std::string MakePrivateRoot() {
  std::vector<std::string> bases = PrivateBases(true);
  const bool onDisk = bases.empty();
  if (onDisk) bases = PrivateBases(false);
  for (const auto& base : bases) {
    std::string name = base + "/arvfs-mount." + std::to_string(::getpid()) + ".XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) continue;
    if (onDisk)
      std::cerr << "arvfs mount: no memory file system for the files read through the mount; they pass through "
                << name << " (removed as soon as they are read)\n";
    return name;
  }
  return {};
}

// The file this process has open in dir without a name there (the plugin's
// partial download), opened anew for reading; -1 when there is none.
int OpenUnnamedFileIn(const std::string& dir) {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int found = -1;
  char target[4096];
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view to(target, static_cast<std::size_t>(n));
    if (to.size() > dir.size() && to.compare(0, dir.size(), dir) == 0 && to[dir.size()] == '/' &&
        to.find('/', dir.size() + 1) == std::string_view::npos && to.ends_with(" (deleted)")) {
      found = ::open(link.c_str(), O_RDWR | O_CLOEXEC);
      if (found >= 0) break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace arvfs::mount
