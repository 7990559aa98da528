// Linux implementations of the small ports: last error, module path, system
// folders; and the bundle of all ports the library runs on.
#include "platform/system_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/dates.h"
#include "common/text.h"
#include "platform/embedded_resources.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/posix_process.h"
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
  std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes,
                                       std::string* error) override {
    const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, std::strerror(errno));
    TSecureBytes out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= maxBytes)
      out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    std::string why;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = std::strerror(errno);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > maxBytes) {
        why = "file too large";
        break;
      }
    }
    SecureZero(buf, sizeof buf);
    ::close(fd);
    if (!why.empty()) return Fail(error, why);
    return out;
  }

  bool Exists(const std::u16string& path) override {
    struct stat st {};
    return ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error) override {
    if (ReplaceFileAtomically(Utf16ToUtf8(path), bytes, 0644)) return true;
    if (error != nullptr) *error = std::strerror(errno);
    return false;
  }

 private:
  static std::nullopt_t Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return std::nullopt;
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

// The system's rules (TZ, /etc/localtime) through the C library.
class TPosixTimeZone final : public ITimeZone {
 public:
  std::int32_t OffsetAtUtc(std::int64_t utcSeconds) const override {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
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
  TPosixTimeZone TimeZone;
  TPosixProcess Process;
};

TSystemPlatform::TSystemPlatform()
    : FImpl(std::make_unique<TImpl>()),
      FPlatform(std::make_unique<TPlatform>(
          TPlatform{FImpl->Registry, FImpl->LastError, FImpl->Module, FImpl->Resources, FImpl->Folders,
                    FImpl->Files, FImpl->Process})) {
  SetLocalTimeZone(&FImpl->TimeZone);
}

TSystemPlatform::~TSystemPlatform() {
  if (LocalTimeZone() == &FImpl->TimeZone) SetLocalTimeZone(nullptr);
}

}  // namespace arcavel
