// What the Windows test hosts call in the plugin DLL: the entry points' types
// (as a file manager declares them), and a whole listing of one directory.
#pragma once

#include <windows.h>

#include <string>

namespace test_host {

using TProgress = int(__stdcall*)(int, wchar_t*, wchar_t*, int);
using TLog = void(__stdcall*)(int, int, wchar_t*);
using TRequest = BOOL(__stdcall*)(int, int, wchar_t*, wchar_t*, wchar_t*, int);
using TInit = int(__stdcall*)(int, TProgress, TLog, TRequest);
using TFindFirst = HANDLE(__stdcall*)(wchar_t*, WIN32_FIND_DATAW*);
using TFindNext = BOOL(__stdcall*)(HANDLE, WIN32_FIND_DATAW*);
using TFindClose = int(__stdcall*)(HANDLE);
using TExecute = int(__stdcall*)(HWND, wchar_t*, wchar_t*);
using TMkDir = BOOL(__stdcall*)(wchar_t*);
using TGetFile = int(__stdcall*)(wchar_t*, wchar_t*, int, void*);
using TStatusInfo = void(__stdcall*)(wchar_t*, int, int);

// The number of entries the plugin lists for path (0 when none or failed).
inline int CountEntries(TFindFirst findFirst, TFindNext findNext, TFindClose findClose, const std::wstring& path) {
  WIN32_FIND_DATAW data{};
  std::wstring buffer = path;
  HANDLE h = findFirst(buffer.data(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 1;
  while (findNext(h, &data)) ++n;
  findClose(h);
  return n;
}

}  // namespace test_host
