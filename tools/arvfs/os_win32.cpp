// arvfs on Windows (see os.h): LoadLibraryW, the console for prompts.
#include <windows.h>
#include <io.h>

#include <csignal>
#include <iostream>

#include "common/secure.h"
#include "common/text.h"
#include "os.h"

namespace arvfs::os {
namespace {

// Set by the SIGINT handler and read through Interrupted() and by the console reader; cleared only
// by ClearInterrupted().
volatile std::sig_atomic_t gInterrupted = 0;
// The runtime resets the handler on each signal: it puts itself back.
void OnInterrupt(int) {
  gInterrupted = 1;
  std::signal(SIGINT, OnInterrupt);
}

// Each UTF-16 unit is copied into a wchar_t, which on Windows is also 16 bits wide.
std::wstring Wide(const std::string& utf8) {
  const std::u16string text = arcavel::Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// One line from a console input handle, echo off for secrets.
bool ReadConsoleLine(HANDLE input, bool secret, std::string& line) {
  // GetConsoleMode fails for a handle that is not a console; then nothing is read and the result
  // is false.
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(input, &mode) != 0;
  // Only echo is removed; the saved mode is put back after the read.
  if (console && secret) ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::u16string typed;
  bool ok = false;
  if (console) {
    wchar_t buffer[512];
    for (;;) {
      DWORD n = 0;
      // Up to 512 units come per call; a longer line takes more calls until a newline arrives. A
      // failed or empty read ends the loop.
      if (!::ReadConsoleW(input, buffer, 512, &n, nullptr) || n == 0) break;
      typed.append(reinterpret_cast<const char16_t*>(buffer), n);
      if (typed.find(u'\n') != std::u16string::npos) break;
    }
    // A bare Enter still yields "\r\n", so it succeeds with an empty line. Ctrl+C always fails the
    // read.
    ok = !typed.empty() && gInterrupted == 0;
    while (!typed.empty() && (typed.back() == u'\n' || typed.back() == u'\r')) typed.pop_back();
    line = arcavel::Utf16ToUtf8(typed);
    // Only the caller's UTF-8 copy of the line remains; the UTF-16 buffer is wiped.
    arcavel::WipeString(typed);
  }
  if (console && secret) {
    ::SetConsoleMode(input, mode);
    std::cerr << '\n';
  }
  return ok;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error) {
  HMODULE module = ::LoadLibraryW(Wide(path).c_str());
  // The error names only the numeric GetLastError code.
  if (module == nullptr) error = "error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(module);
}
void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { ::FreeLibrary(reinterpret_cast<HMODULE>(library)); }

bool StdinIsTerminal() { return ::_isatty(0) != 0; }
bool StderrIsTerminal() { return ::_isatty(2) != 0; }

bool ReadTypedLine(bool fromTerminal, bool secret, std::string& line, bool& noTerminal) {
  noTerminal = false;
  if (!fromTerminal) {
    // A redirected standard input is read with std::getline, so secrets are not hidden there.
    if (StdinIsTerminal()) return ReadConsoleLine(::GetStdHandle(STD_INPUT_HANDLE), secret, line);
    return static_cast<bool>(std::getline(std::cin, line));
  }
  // CONIN$ is the console's input even when standard input is redirected; GetConsoleMode then
  // confirms that it really is a console.
  HANDLE console = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) {
    if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
    noTerminal = true;
    return false;
  }
  const bool ok = ReadConsoleLine(console, secret, line);
  ::CloseHandle(console);
  return ok;
}

void InstallSignalHandlers() { std::signal(SIGINT, OnInterrupt); }
bool Interrupted() { return gInterrupted != 0; }
void ClearInterrupted() { gInterrupted = 0; }
// The console line reader waits in the system: no idle calls there (the
// plugin's timers of the Windows build run through its window messages).
void SetIdleHook(std::function<void()>) {}

std::string ProgramFolder() {
  wchar_t self[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
  std::u16string path(reinterpret_cast<const char16_t*>(self), n);
  // The cut is made after the last '\' or '/': "C:\Tools\arvfs.exe" gives "C:\Tools\". With no
  // delimiter, npos + 1 wraps to 0 and the result is empty.
  path.resize(path.find_last_of(u"\\/") + 1);
  return arcavel::Utf16ToUtf8(path);
}
const char* ProgramName() { return "arvfs.exe"; }
void SetEnv(const std::string& name, const std::string& value) {
  // The name and value go through the wide API as UTF-16, so text beyond ASCII keeps its meaning.
  const std::u16string n = arcavel::Utf8ToUtf16(name), v = arcavel::Utf8ToUtf16(value);
  ::SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), reinterpret_cast<const wchar_t*>(v.c_str()));
}
char PathDelimiter() { return '\\'; }
const char* DefaultPluginName() { return "Arcavel.wfx64"; }
// gmtime_s returns zero on success.
bool UtcTime(std::time_t seconds, std::tm& out) { return ::gmtime_s(&out, &seconds) == 0; }

TLocalKind LocalKind(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Only a missing file or folder on the path counts as Missing; any other failure gives Other.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TLocalKind::Missing : TLocalKind::Other;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TLocalKind::Folder;
  // A device name that exists counts as Other; everything else that is not a folder counts as
  // File.
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? TLocalKind::Other : TLocalKind::File;
}

}  // namespace arvfs::os
