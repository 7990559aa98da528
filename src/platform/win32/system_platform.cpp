// Windows implementations of the small ports (last error, module path,
// system folders, time zone), and the set of every port the DLL runs on.
#include "platform/system_platform.h"

#include <windows.h>
#include <oleauto.h>

#include "common/dates.h"
#include "platform/curl/curl_transport.h"
#include "platform/deadline_timers.h"
#include "platform/openssl/linked_tls_library.h"
#include "platform/openssl/openssl_certificates.h"
#include "platform/dialog_slot.h"
#include "platform/unavailable_ui.h"
#include "platform/win32/win32_clipboard.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_timers.h"

namespace arcavel {
namespace {

using win32::U;

// Wraps the calling thread's last-error value; Text asks the system for the message, strips
// trailing line breaks and spaces, and falls back to DefaultErrorText when the system has no text
// for the code.
class TWin32LastError final : public ILastError {
 public:
  void Set(std::uint32_t code) override { ::SetLastError(code); }
  std::uint32_t Get() const override { return ::GetLastError(); }
  std::u16string Text(std::uint32_t code) const override {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address
    // through the pointer passed in, hence the cast of &text; that buffer must be released with
    // LocalFree. n counts characters without the terminator.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string out;
    if (n > 0 && text != nullptr) out.assign(reinterpret_cast<const char16_t*>(text), n);
    if (text != nullptr) ::LocalFree(text);
    while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
    return out.empty() ? DefaultErrorText(code) : out;
  }
};

// The file of the module this code is linked into (the DLL, or a test program).
std::u16string ThisModulePath() {
  HMODULE module = win32::ThisModule();
  if (module == nullptr) return {};
  std::u16string path(MAX_PATH, u'\0');
  // The buffer doubles until the name fits. A return equal to the buffer size means the name was
  // cut. For example, a 300-character path first returns 260 with MAX_PATH, the buffer grows to
  // 520, and the second call returns 300.
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, reinterpret_cast<wchar_t*>(path.data()),
                                         static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class TWin32ModuleInfo final : public IModuleInfo {
 public:
  std::u16string ModulePath() const override { return ThisModulePath(); }
  // Pins the module found from the address of a static inside it, so the loader keeps it until the
  // process ends, whatever FreeLibrary calls follow.
  void KeepLoaded() override {
    static const int anchor = 0;
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&anchor), &module);
  }
};

// An empty folder becomes a lone backslash; a folder already ending in either separator is left as
// is.
std::u16string WithTrailingDelimiter(std::u16string dir) {
  if (dir.empty() || (dir.back() != u'\\' && dir.back() != u'/')) dir.push_back(u'\\');
  return dir;
}

// The first call, with no buffer, returns the size needed including the terminator, or 0 when the
// variable is not set. The second call returns the length without the terminator, so the resize
// drops it.
std::optional<std::u16string> EnvironmentValue(const std::u16string& name) {
  const DWORD n = ::GetEnvironmentVariableW(win32::W(name), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::u16string value(n, u'\0');
  const DWORD got = ::GetEnvironmentVariableW(win32::W(name), reinterpret_cast<wchar_t*>(value.data()), n);
  value.resize(got);
  return value;
}

class TWin32SystemFolders final : public ISystemFolders {
 public:
  // Expands the 8.3 short form of the temp path; if expansion fails or does not fit, the short
  // path is kept. A fixed folder is used only when the system gives no temp path at all.
  std::u16string TempFolder() const override {
    wchar_t shortPath[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, shortPath);
    if (n == 0) return u"C:\\Windows\\Temp\\";
    wchar_t longPath[32768];
    const DWORD m = ::GetLongPathNameW(shortPath, longPath, 32768);
    return WithTrailingDelimiter(U(m > 0 && m < 32768 ? longPath : shortPath));
  }
  // Tries LOCALAPPDATA first, then USERPROFILE with AppData\Local appended, and finally the temp
  // folder. Empty values are skipped like unset ones.
  std::u16string LocalAppDataFolder() const override {
    if (auto local = EnvironmentValue(u"LOCALAPPDATA"); local && !local->empty()) return WithTrailingDelimiter(*local);
    if (auto profile = EnvironmentValue(u"USERPROFILE"); profile && !profile->empty())
      return WithTrailingDelimiter(*profile) + u"AppData\\Local\\";
    return TempFolder();
  }
  std::optional<std::u16string> Environment(const std::u16string& name) const override {
    return EnvironmentValue(name);
  }
};

// The system's time-zone rules, for any moment (daylight saving included).
class TWin32TimeZone final : public ITimeZone {
 public:
  // The user's short date (Control Panel), and reading one back.
  std::u16string ShortDate(int year, int month, int day) const override {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    wchar_t buffer[80] = {};
    // GetDateFormatEx counts the terminator, so a result of 1 or less means failure or an empty
    // date; the base class's format is used then.
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buffer, 80, nullptr) <= 1)
      return ITimeZone::ShortDate(year, month, day);
    return win32::U(buffer);
  }
  bool ParseShortDate(std::u16string_view text, int& year, int& month, int& day) const override {
    const std::u16string copy(text);
    DATE date = 0;
    SYSTEMTIME t{};
    // VAR_DATEVALUEONLY drops any time part. The const_cast is needed only because the API takes a
    // non-const pointer; any failure falls back to the base class's parser.
    if (FAILED(::VarDateFromStr(const_cast<LPOLESTR>(win32::W(copy)), LOCALE_USER_DEFAULT, VAR_DATEVALUEONLY,
                                &date)) ||
        !::VariantTimeToSystemTime(date, &t))
      return ITimeZone::ParseShortDate(text, year, month, day);
    year = t.wYear;
    month = t.wMonth;
    day = t.wDay;
    return true;
  }
  // Converts Unix seconds to FILETIME ticks (100 ns since 1601), lets the system map that moment
  // to local time, and returns the difference in seconds. For example, at 0 in a zone one hour
  // ahead, the local ticks exceed ticks by 36,000,000,000, giving 3600. Any failing step returns
  // 0.
  std::int32_t OffsetAtUtc(std::int64_t utcSeconds) const override {
    constexpr std::int64_t kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970
    const std::uint64_t ticks = static_cast<std::uint64_t>(utcSeconds + kEpochDiff) * 10000000ULL;
    FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!::FileTimeToSystemTime(&utcFile, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
      return 0;
    FILETIME localFile{};
    if (!::SystemTimeToFileTime(&local, &localFile)) return 0;
    const std::uint64_t localTicks = (static_cast<std::uint64_t>(localFile.dwHighDateTime) << 32) |
                                     localFile.dwLowDateTime;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(localTicks) - static_cast<std::int64_t>(ticks)) /
                                     10000000LL);
  }
};

// The folder of the running program (the host), with a trailing delimiter.
std::u16string ProgramFolder() {
  // A null module names the host executable. The 32768-character buffer covers the longest path
  // the system allows.
  std::u16string path(32768, u'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                       static_cast<DWORD>(path.size()));
  path.resize(n);
  return LocalFolder(kWindowsPaths, path);
}

}  // namespace

// Members are built in declaration order: Clock comes before Timers, which takes it, and
// TlsLibrary is given the host's folder when it is constructed.
struct TSystemPlatform::TImpl {
  TWin32Files Files;
  TWin32Registry Registry;
  TWin32LastError LastError;
  TWin32ModuleInfo Module;
  TWin32Resources Resources;
  TWin32SystemFolders Folders;
  TWin32Process Process;
  TCurlTransportFactory Http;
  TLinkedTlsLibrary TlsLibrary{ProgramFolder()};
  TOpenSslCertificates Certificates;
  TWin32TimeZone TimeZone;
  TSteadyClock Clock;
  TWin32Timers Timers{Clock};
  TWin32Clipboard Clipboard;
  TDialogSlot Dialogs;
};

// FImpl is declared before FPlatform, so it is built first and the TPlatform is made from its
// members.
TSystemPlatform::TSystemPlatform()
    : FImpl(std::make_unique<TImpl>()),
      FPlatform(std::make_unique<TPlatform>(TPlatform{
          FImpl->Registry, FImpl->LastError, FImpl->Module, FImpl->Resources, FImpl->Folders, FImpl->Files,
          FImpl->Process, FImpl->Http, FImpl->TlsLibrary, FImpl->Certificates, FImpl->TimeZone, FImpl->Clock,
          FImpl->Timers, FImpl->Clipboard, FImpl->Dialogs})) {}

void TSystemPlatform::SetDialogRenderer(IDialogs* renderer) { FImpl->Dialogs.Set(renderer); }

void TSystemPlatform::SetTimerEntry(std::function<void(const std::function<void()>&)> entry) {
  FImpl->Timers.SetEntry(std::move(entry));
}

// FPlatform is released before FImpl because it is made from FImpl's members; only after both are
// gone are the linked libraries released.
TSystemPlatform::~TSystemPlatform() {
  FPlatform.reset();
  FImpl.reset();
  // The DLL is being unloaded: OpenSSL, linked into it, goes with it.
  TCurlTransportFactory::ReleaseLinkedLibraries();
}

}  // namespace arcavel
