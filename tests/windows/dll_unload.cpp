// Loads the plugin DLL as a file manager does, signs in to a session (when a
// server address is given), lists it, unloads the DLL with FreeLibrary, and
// reports what the unload left: the settings written back to the registry
// and the threads of the process (none of the plugin's may outlive it).
// Usage: dll_unload.exe PLUGIN.wfx64 [SESSION]   (prints "threads before/after",
// "saved", exit 0 when all is well)
//        dll_unload.exe PLUGIN.wfx64 SESSION busy
// The last form quits as a file manager does while one of its threads waits
// in a dialog of the plugin: a worker lists the session (the plugin's login
// dialog opens on it, nobody answers), then the DLL is let go and the program
// ends; it prints how long that took ("quit took N ms").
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

// The worker of the busy form: a listing that waits in the login dialog.
struct TBusyWorker {
  TFindFirst FindFirst;
  TFindNext FindNext;
  TFindClose FindClose;
  std::wstring Path;
};
DWORD WINAPI BusyWorker(void* data) {
  auto* worker = static_cast<TBusyWorker*>(data);
  CountEntries(worker->FindFirst, worker->FindNext, worker->FindClose, worker->Path);
  return 0;
}

// Quits while a worker thread waits in the plugin's own login dialog.
int QuitWhileBusy(HMODULE plugin, TFindFirst findFirst, TFindNext findNext, TFindClose findClose,
                  const std::wstring& session) {
  auto execute = reinterpret_cast<TExecute>(::GetProcAddress(plugin, "FsExecuteFileW"));
  if (execute == nullptr) return 1;
  // The host's main window, announced as a file manager does: the plugin
  // shows its own dialogs over it.
  HWND main = ::CreateWindowExW(0, L"STATIC", L"file manager", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  wchar_t none[MAX_PATH] = {};
  wchar_t verb[] = L"MODE I";
  execute(main, none, verb);
  static TBusyWorker worker{findFirst, findNext, findClose, session};
  HANDLE thread = ::CreateThread(nullptr, 0, &BusyWorker, &worker, 0, nullptr);
  if (thread == nullptr) return 1;
  bool open = false;
  for (int i = 0; i < 400 && !open; ++i) {
    open = ::FindWindowW(L"ArcavelDialog", nullptr) != nullptr;
    if (!open) ::Sleep(50);
  }
  std::printf("dialog open: %s\n", open ? "yes" : "no");
  if (!open) return 1;
  const DWORD start = ::GetTickCount();
  ::FreeLibrary(plugin);
  std::printf("quit took %lu ms\n", ::GetTickCount() - start);
  std::fflush(stdout);
  // The process ends with the worker still inside: what is left of the
  // plugin runs at the process's end.
  return 0;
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
  if (argc > 3 && std::wstring(argv[3]) == L"busy")
    return QuitWhileBusy(plugin, findFirst, findNext, findClose, std::wstring(L"\\") + argv[2]);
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
