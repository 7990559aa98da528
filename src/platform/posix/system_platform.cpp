// Linux implementations of the small ports (last error, module path, system
// folders, time zone), and the set of every port the library runs on.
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
#include "platform/curl/curl_transport.h"
#include "platform/deadline_timers.h"
#include "platform/openssl/linked_tls_library.h"
#include "platform/openssl/openssl_certificates.h"
#include "platform/posix/posix_files.h"
#include "platform/dialog_slot.h"
#include "platform/posix/renderer_dialogs.h"
#include "platform/posix/x11_clipboard.h"
#include "platform/unavailable_ui.h"

namespace arcavel {
namespace {

// Per thread, so a code set on one thread is never read back on another; each thread starts at 0.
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
    // The address of a function defined here makes dladdr name the shared object holding this
    // code, not the host executable. The result is empty when that lookup fails.
    if (::dladdr(reinterpret_cast<void*>(&AnchorInThisModule), &info) == 0 ||
        info.dli_fname == nullptr)
      return {};
    char resolved[PATH_MAX];
    // Symbolic links are resolved when possible; otherwise the name dladdr reported is used as it
    // stands.
    if (::realpath(info.dli_fname, resolved) != nullptr) return Utf8ToUtf16(resolved);
    return Utf8ToUtf16(info.dli_fname);
  }
  void KeepLoaded() override {
    Dl_info info{};
    // RTLD_NOLOAD makes dlopen succeed only for an object that is already loaded, so no second
    // copy is brought in. The handle is dropped, which leaves the reference count raised for good.
    if (::dladdr(reinterpret_cast<void*>(&AnchorInThisModule), &info) == 0 || info.dli_fname == nullptr) return;
    // Another reference that is never given back, marked not to be unloaded.
    (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }

 private:
  static void AnchorInThisModule() {}
};

std::u16string WithTrailingSlash(std::u16string dir) {
  // An empty folder becomes just "/".
  if (dir.empty() || dir.back() != u'/') dir.push_back(u'/');
  return dir;
}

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
    // With HOME unset this gives "/.local/share/".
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
    // tm_gmtoff is seconds east of UTC, so a zone at UTC+2 gives 7200. A time that localtime_r
    // cannot convert counts as UTC.
    return static_cast<std::int32_t>(local.tm_gmtoff);
  }
};

// The folder of the running program (the host), with a trailing delimiter.
std::u16string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so n is used as the length; a failure or an empty result falls
  // back to the current folder. For example, "/usr/bin/host" gives "/usr/bin/".
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return u"./";
  std::string exe(path, static_cast<std::size_t>(n));
  return Utf8ToUtf16(exe.substr(0, exe.rfind('/') + 1));
}

}  // namespace

// The companion program next to the plugin's library.
std::string HelperPath() {
  const std::string module = Utf16ToUtf8(TPosixModuleInfo().ModulePath());
  const auto slash = module.rfind('/');
  // For example, "/opt/arc/libplugin.so" gives "/opt/arc/arcavel-ui"; a module path without a
  // slash gives the bare name.
  return (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) + "arcavel-ui";
}

// The dialog renderer: ARCAVEL_UI when set (a test's scripted renderer),
// else the companion program.
std::string RendererPath() {
  const char* chosen = std::getenv("ARCAVEL_UI");
  return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : HelperPath();
}

// Members are built in the order written and destroyed in reverse. Registry uses Files, Timers
// uses Clock and Dialogs uses Renderer, so each of these must stay below the member it uses.
struct TSystemPlatform::TImpl {
  TPosixFiles Files;
  TFileRegistry Registry{DefaultRegistryFiles(), Files};
  TPosixLastError LastError;
  TPosixModuleInfo Module;
  TEmbeddedResources Resources;
  TPosixSystemFolders Folders;
  TPosixProcess Process;
  TCurlTransportFactory Http;
  TLinkedTlsLibrary TlsLibrary{ProgramFolder()};
  TOpenSslCertificates Certificates;
  TPosixTimeZone TimeZone;
  TSteadyClock Clock;
  TDeadlineTimers Timers{Clock};
  TX11Clipboard Clipboard{HelperPath()};
  // A display is required only when the renderer is the companion program; a renderer named by
  // ARCAVEL_UI is started even without DISPLAY.
  TRendererDialogs Renderer{RendererPath(), RendererPath() == HelperPath()};
  TDialogSlot Dialogs{&Renderer};
};

TSystemPlatform::TSystemPlatform()
    : FImpl(std::make_unique<TImpl>()),
      FPlatform(std::make_unique<TPlatform>(TPlatform{
          FImpl->Registry, FImpl->LastError, FImpl->Module, FImpl->Resources, FImpl->Folders, FImpl->Files,
          FImpl->Process, FImpl->Http, FImpl->TlsLibrary, FImpl->Certificates, FImpl->TimeZone, FImpl->Clock,
          FImpl->Timers, FImpl->Clipboard, FImpl->Dialogs})) {}

TSystemPlatform::~TSystemPlatform() = default;

// The entry is ignored on this system.
void TSystemPlatform::SetTimerEntry(std::function<void(const std::function<void()>&)> /*entry*/) {}

void TSystemPlatform::SetDialogRenderer(IDialogs* renderer) {
  // Passing nullptr puts the built-in renderer back in the slot.
  FImpl->Dialogs.Set(renderer != nullptr ? renderer : &FImpl->Renderer);
}

}  // namespace arcavel
