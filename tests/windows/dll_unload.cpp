// Loads the plugin DLL as a file manager does, signs in to a session (when a
// server address is given), lists it, unloads the DLL with FreeLibrary, and
// reports what the unload left: the settings written back to the registry
// and the threads of the process (none of the plugin's may outlive it).
// Usage: dll_unload.exe PLUGIN.wfx64 [SESSION]   (prints "threads before/after",
// "saved", exit 0 when all is well)
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin_dll.h"

namespace {

using namespace test_host;

int __stdcall Progress(int, wchar_t*, wchar_t*, int) { return 0; }
void __stdcall Log(int, int, wchar_t*) {}
// Answers the sign-in: the domain and user name as preset, the password
// "demo", yes to trusting the server's certificate.
BOOL __stdcall Request(int, int type, wchar_t*, wchar_t* text, wchar_t* returned, int maxlen) {
  if (type == 2 /* RT_Password */ && returned != nullptr && maxlen > 4) {
    wcscpy(returned, L"demo");
    return TRUE;
  }
  (void)text;
  return TRUE;
}

int ThreadCount() {
  const DWORD self = ::GetCurrentProcessId();
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  ::CloseHandle(snapshot);
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dll_unload PLUGIN [SESSION]\n");
    return 2;
  }
  const int before = ThreadCount();
  HMODULE plugin = ::LoadLibraryW(argv[1]);
  if (plugin == nullptr) {
    std::fprintf(stderr, "cannot load the plugin (error %lu)\n", ::GetLastError());
    return 1;
  }
  auto init = reinterpret_cast<TInit>(::GetProcAddress(plugin, "FsInitW"));
  auto findFirst = reinterpret_cast<TFindFirst>(::GetProcAddress(plugin, "FsFindFirstW"));
  auto findNext = reinterpret_cast<TFindNext>(::GetProcAddress(plugin, "FsFindNextW"));
  auto findClose = reinterpret_cast<TFindClose>(::GetProcAddress(plugin, "FsFindClose"));
  if (init == nullptr || findFirst == nullptr || findNext == nullptr || findClose == nullptr) return 1;
  init(1, Progress, Log, Request);
  std::printf("sessions folder: %d entries\n", CountEntries(findFirst, findNext, findClose, L"\\"));
  if (argc > 2) {
    const std::wstring session = std::wstring(L"\\") + argv[2];
    std::printf("session: %d entries\n", CountEntries(findFirst, findNext, findClose, session));
  }
  const int loaded = ThreadCount();
  const DWORD start = ::GetTickCount();
  if (!::FreeLibrary(plugin)) return 1;
  const DWORD took = ::GetTickCount() - start;
  // A thread the plugin started and did not end would still be counted here.
  const int after = ThreadCount();
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value;
  const bool saved =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QNL\\Arcavel TC Plugin", 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
          ERROR_SUCCESS &&
      ::RegQueryValueExW(key, L"AccessCodeTimeout", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS;
  if (key != nullptr) ::RegCloseKey(key);
  std::printf("threads before %d, while loaded %d, after %d; unload took %lu ms; saved %s\n", before, loaded, after,
              took, saved ? "yes" : "no");
  return (after <= before && saved) ? 0 : 1;
}
