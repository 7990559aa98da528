// The DLL's entry from the Windows loader: only the detach notification
// matters, and it is handed to the library (see library_lifetime.h).
#include <windows.h>

#include "platform/library_lifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  // reserved is not null when the process is terminating.
  if (reason == DLL_PROCESS_DETACH) arcavel::OnLibraryDetach(reserved != nullptr);
  return TRUE;
}
