// The entry points the file manager calls, and the composition root of the
// library: the one plugin object with the platform's ports, the client
// context and the host's conventions. Each entry point forwards to its body
// in export_calls.h, where every call runs behind the exception barrier.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "client/client_context.h"
#include "common/dates.h"
#include "host/export_calls.h"
#include "host/totalcmd_plugin.h"
#include "contract/wfx_abi.h"
#include "platform/library_lifetime.h"
#include "platform/system_platform.h"
#ifdef _WIN32
#include "renderers/win32/win32_dialog_renderer.h"
#endif

#ifdef _WIN32
#define ARV_EXPORT extern "C" __declspec(dllexport)
#else
#define ARV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace arcavel;
using namespace arcavel::wfx;

namespace {

// The Windows DLL is Total Commander's plugin; the Linux library is Double
// Commander's (hosts such as arvfs behave as that file manager does).
#ifdef _WIN32
constexpr THostConventions kHostConventions = kWindowsHostConventions;
constexpr TPluginType kHostKind = plugTotalCmd;
#else
constexpr THostConventions kHostConventions = kLinuxHostConventions;
constexpr TPluginType kHostKind = plugDoubleCmd;
#endif

// Everything the library holds from load to unload, built in dependency
// order and taken down in reverse.
struct TLibrary {
  TSystemPlatform System;
#ifdef _WIN32
  // Windows draws the dialogs inside the DLL.
  TWin32DialogRenderer Renderer;
#endif
  TLocalTimeZoneScope Zone{System.Platform().TimeZone};
  TArvClientContext Clients{System.Platform()};
  TTotalCmdARVPlugin Plugin{System.Platform(), Clients, kHostConventions, kHostKind, 0};

  TLibrary() {
#ifdef _WIN32
    System.SetDialogRenderer(&Renderer);
#endif
    // A timer from the host's message loop enters like an entry point: one
    // call at a time, under the plugin's lock. While another thread waits in
    // a host callback the deadline stays due and the timer retries shortly.
    System.SetTimerEntry([this](const std::function<void()>& run) {
      if (!Plugin.Lock().LockForEntry()) return;
      std::lock_guard<TPluginCallLock> serial(Plugin.Lock(), std::adopt_lock);
      run();
    });
  }
};

std::unique_ptr<TLibrary> CreateLibrary() noexcept {
  try {
    return std::make_unique<TLibrary>();
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TLibrary> gLibrary = CreateLibrary();

// How long the library's end waits for a host thread still inside.
constexpr std::chrono::milliseconds kUnloadPatience{3000};

TTotalCmdARVPlugin* Plugin() { return gLibrary ? &gLibrary->Plugin : nullptr; }

using Calls = TExportCalls<TTotalCmdARVPlugin>;

}  // namespace

namespace arcavel {

// The library's end: from the loader's detach notification on Windows
// (under the loader lock: joining a thread, unloading a library or waiting
// for another thread there can deadlock the file manager), from the
// library's own destructor on Linux. A host may let the library go while one
// of its threads is still inside (Double Commander quits while a copy waits
// in a plugin dialog): that thread's dialogs close as cancelled and its
// questions to the host are answered at once, so it leaves within moments.
// The end waits for it a bounded time; when it does not come out (a request
// to a server that does not answer), everything is left as it is (the
// library was kept in memory when that thread came in) rather than waiting
// without end. Otherwise modified settings and sessions are saved, the
// panels destroyed (their clients wipe passwords and access codes) and the
// memory freed. When the whole process ends, the other threads are already
// gone and the heap may be in any state: the settings are saved and nothing
// else is touched.
void OnLibraryDetach(bool processTerminating) noexcept {
  if (!gLibrary) return;
  TTotalCmdARVPlugin& plugin = gLibrary->Plugin;
  if (processTerminating) {
    try {
      plugin.SaveModifiedSettings();
    } catch (...) {
    }
    (void)gLibrary.release();
    return;
  }
  try {
    plugin.BeginUnload();
  } catch (...) {
  }
  if (!plugin.Lock().TryLockFor(kUnloadPatience)) {
    (void)gLibrary.release();
    return;
  }
  try {
    plugin.SaveSettingsAtEnd();
  } catch (...) {
  }
  plugin.Lock().unlock();
  try {
    gLibrary.reset();
  } catch (...) {
  }
}

}  // namespace arcavel

#ifndef _WIN32
namespace {
// Linux has no loader notification: the library's end runs from the
// destructor of this object, made after the library's state and so
// destroyed before it (at dlclose, or at the process's end when the library
// was kept in memory).
struct TLibraryEnd {
  ~TLibraryEnd() { arcavel::OnLibraryDetach(false); }
} gLibraryEnd;
}  // namespace
#endif

ARV_EXPORT std::int32_t FsInitW(std::int32_t pluginNr, TProgressProcW progress, TLogProcW log,
                                TRequestProcW request) noexcept {
  return Calls::InitW(Plugin(), pluginNr, progress, log, request);
}

ARV_EXPORT void FsSetDefaultParams(TWfxDefaultParams* dps) noexcept { Calls::SetDefaultParams(Plugin(), dps); }

ARV_EXPORT void FsGetDefRootName(char* defRootName, std::int32_t maxlen) noexcept {
  Calls::GetDefRootName(Plugin(), defRootName, maxlen);
}

ARV_EXPORT void* FsFindFirstW(WCHAR16* path, THostFindData* findData) noexcept {
  return reinterpret_cast<void*>(Calls::FindFirstW(Plugin(), path, findData));
}

ARV_EXPORT BOOL32 FsFindNextW(void* hdl, THostFindData* findData) noexcept {
  return Calls::FindNextW(Plugin(), reinterpret_cast<std::uintptr_t>(hdl), findData);
}

ARV_EXPORT std::int32_t FsFindClose(void* hdl) noexcept {
  return Calls::FindClose(Plugin(), reinterpret_cast<std::uintptr_t>(hdl));
}

ARV_EXPORT std::int32_t FsGetFileW(WCHAR16* remoteName, WCHAR16* localName, std::int32_t copyFlags,
                                   TWfxRemoteInfo* remoteInfo) noexcept {
  return Calls::GetFileW(Plugin(), remoteName, localName, copyFlags, remoteInfo);
}

ARV_EXPORT std::int32_t FsPutFileW(WCHAR16* localName, WCHAR16* remoteName, std::int32_t copyFlags) noexcept {
  return Calls::PutFileW(Plugin(), localName, remoteName, copyFlags);
}

ARV_EXPORT BOOL32 FsMkDirW(WCHAR16* path) noexcept { return Calls::MkDirW(Plugin(), path); }

ARV_EXPORT BOOL32 FsRemoveDirW(WCHAR16* remoteName) noexcept { return Calls::RemoveDirW(Plugin(), remoteName); }

ARV_EXPORT BOOL32 FsDeleteFileW(WCHAR16* remoteName) noexcept { return Calls::DeleteFileW(Plugin(), remoteName); }

ARV_EXPORT std::int32_t FsRenMovFileW(WCHAR16* oldName, WCHAR16* newName, BOOL32 move, BOOL32 overWrite,
                                      TWfxRemoteInfo* remoteInfo) noexcept {
  return Calls::RenMovFileW(Plugin(), oldName, newName, move, overWrite, remoteInfo);
}

ARV_EXPORT std::int32_t FsExecuteFileW(void* mainWin, WCHAR16* remoteName, WCHAR16* verb) noexcept {
  return Calls::ExecuteFileW(Plugin(), mainWin, remoteName, verb);
}

ARV_EXPORT std::int32_t FsExtractCustomIconW(WCHAR16* remoteName, std::int32_t extractFlags,
                                             void** theIcon) noexcept {
  return Calls::ExtractCustomIconW(Plugin(), remoteName, extractFlags, theIcon);
}

ARV_EXPORT void FsStatusInfoW(WCHAR16* remoteDir, std::int32_t infoStartEnd, std::int32_t infoOperation) noexcept {
  Calls::StatusInfoW(Plugin(), remoteDir, infoStartEnd, infoOperation);
}

ARV_EXPORT BOOL32 FsDisconnectW(WCHAR16* /*disconnectRoot*/) noexcept { return kTrue; }
