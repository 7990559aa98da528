// Linux implementations of the small ports: last error, module path, system
// folders; and the bundle of all ports the library runs on.
#include "platform/system_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/text.h"
#include "platform/embedded_resources.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/file_io.h"

namespace arcavel {
namespace {

thread_local std::uint32_t tLastError = 0;

class TPosixLastError final : public ILastError {
 public:
  // errno carries the value too, for hosts that read the OS error after a call.
  void Set(std::uint32_t code) override {
    tLastError = code;
    errno = static_cast<int>(code);
  }
  std::uint32_t Get() const override { return tLastError; }
};

class TPosixModuleInfo final : public IModuleInfo {
 public:
  std::u16string ModulePath() const override {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&AnchorInThisModule), &info) == 0 ||
        info.dli_fname == nullptr)
      return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) != nullptr) return Utf8ToUtf16(resolved);
    return Utf8ToUtf16(info.dli_fname);
  }

 private:
  static void AnchorInThisModule() {}
};

std::u16string WithTrailingSlash(std::u16string dir) {
  if (dir.empty() || dir.back() != u'/') dir.push_back(u'/');
  return dir;
}

class TPosixFiles final : public IFiles {
 public:
  std::optional<std::string> ReadFile(const std::u16string& path, std::size_t maxBytes) override {
    const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > maxBytes) {
        ok = false;
        break;
      }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
  }

  bool WriteFile(const std::u16string& path, const std::string& bytes) override {
    return ReplaceFileAtomically(Utf16ToUtf8(path), bytes, 0644);
  }
};

class TPosixSystemFolders final : public ISystemFolders {
 public:
  std::u16string TempFolder() const override {
    const char* t = std::getenv("TMPDIR");
    return WithTrailingSlash(Utf8ToUtf16((t != nullptr && *t != '\0') ? t : "/tmp"));
  }
  std::u16string LocalAppDataFolder() const override {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') return WithTrailingSlash(Utf8ToUtf16(data));
    const char* home = std::getenv("HOME");
    return WithTrailingSlash(Utf8ToUtf16(home != nullptr ? home : "") + u"/.local/share");
  }
  std::optional<std::u16string> Environment(const std::u16string& name) const override {
    const char* v = std::getenv(Utf16ToUtf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    return Utf8ToUtf16(v);
  }
};

}  // namespace

struct TSystemPlatform::TImpl {
  TFileRegistry Registry{DefaultRegistryFiles()};
  TPosixLastError LastError;
  TPosixModuleInfo Module;
  TEmbeddedResources Resources;
  TPosixSystemFolders Folders;
  TPosixFiles Files;
};

TSystemPlatform::TSystemPlatform()
    : FImpl(std::make_unique<TImpl>()),
      FPlatform(std::make_unique<TPlatform>(
          TPlatform{FImpl->Registry, FImpl->LastError, FImpl->Module, FImpl->Resources, FImpl->Folders,
                    FImpl->Files})) {}

TSystemPlatform::~TSystemPlatform() = default;

}  // namespace arcavel
