// The entry points the file manager calls. Each is a thin shim: it converts
// the host's arguments, calls one method of the plugin object and converts the
// result. Nothing crosses an entry point: every call goes through Barrier,
// which maps any exception to that entry point's failure value.
#include <cstdint>
#include <memory>

#include "host/host_boundary.h"
#include "host/totalcmd_plugin.h"
#include "host/wfx_abi.h"
#include "platform/system_platform.h"

#ifdef _WIN32
#define ARV_EXPORT extern "C" __declspec(dllexport)
#else
#define ARV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace arcavel;
using namespace arcavel::wfx;

namespace {

// The one plugin object, created when the library is loaded and destroyed
// (saving modified settings) when it is unloaded.
struct TLibrary {
  TSystemPlatform System;
  TTotalCmdARVPlugin Plugin{System.Platform(), plugTotalCmd, 0};
};

std::unique_ptr<TLibrary> CreateLibrary() noexcept {
  try {
    return std::make_unique<TLibrary>();
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TLibrary> gLibrary = CreateLibrary();

void NoFailureAction() {}

template <typename R, typename Body, typename OnFailure = void (*)()>
R Barrier(R failure, Body&& body, OnFailure onFailure = NoFailureAction) noexcept {
  if (!gLibrary) return failure;
  try {
    return body(gLibrary->Plugin);
  } catch (...) {
    try {
      onFailure();
    } catch (...) {
    }
    return failure;
  }
}

TRemoteInfo FromHostRemoteInfo(const TWfxRemoteInfo* info) {
  TRemoteInfo out;
  if (info != nullptr) {
    out.Size = (static_cast<std::uint64_t>(info->SizeHigh) << 32) | info->SizeLow;
    out.LastWriteTime = {info->LastWriteTime.dwLowDateTime, info->LastWriteTime.dwHighDateTime};
    out.Attr = info->Attr;
  }
  return out;
}

std::u16string RemotePath(const WCHAR16* path) { return HostPathToInner(FromHostString(path)); }

BOOL32 ToBool(bool value) { return value ? kTrue : kFalse; }

}  // namespace

ARV_EXPORT std::int32_t FsInitW(std::int32_t pluginNr, TProgressProcW progress, TLogProcW log,
                                TRequestProcW request) noexcept {
  return Barrier<std::int32_t>(-1, [&](TTotalCmdARVPlugin& p) {
    return p.Init(pluginNr, TProceduresRecord{progress, log, request});
  });
}

ARV_EXPORT void FsSetDefaultParams(TWfxDefaultParams* dps) noexcept {
  Barrier<int>(0, [&](TTotalCmdARVPlugin& p) {
    if (dps != nullptr) p.SetDefaultParams(dps->PluginInterfaceVersionHi, dps->PluginInterfaceVersionLow);
    return 0;
  });
}

ARV_EXPORT void FsGetDefRootName(char* defRootName, std::int32_t maxlen) noexcept {
  Barrier<int>(0, [&](TTotalCmdARVPlugin& p) {
    CopyToHostBuffer(p.RootName(), defRootName, maxlen);
    return 0;
  });
}

ARV_EXPORT void* FsFindFirstW(WCHAR16* path, THostFindData* findData) noexcept {
  // Every failure of a listing reads as an empty directory to the host.
  const auto noMoreFiles = [] { gLibrary->System.Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE); };
  const std::uintptr_t handle = Barrier<std::uintptr_t>(
      kInvalidHandle,
      [&](TTotalCmdARVPlugin& p) {
        if (findData == nullptr) {
          noMoreFiles();
          return kInvalidHandle;
        }
        TFindData data;
        const std::uintptr_t h = p.FindFirst(0, RemotePath(path), data);
        if (h != kInvalidHandle) ToHostFindData(data, *findData);
        return h;
      },
      noMoreFiles);
  return reinterpret_cast<void*>(handle);
}

ARV_EXPORT BOOL32 FsFindNextW(void* hdl, THostFindData* findData) noexcept {
  return Barrier<BOOL32>(kFalse, [&](TTotalCmdARVPlugin& p) {
    if (findData == nullptr) return kFalse;
    TFindData data;
    if (!p.FindNext(reinterpret_cast<std::uintptr_t>(hdl), data)) return kFalse;
    ToHostFindData(data, *findData);
    return kTrue;
  });
}

ARV_EXPORT std::int32_t FsFindClose(void* hdl) noexcept {
  return Barrier<std::int32_t>(0, [&](TTotalCmdARVPlugin& p) {
    return p.FindClose(reinterpret_cast<std::uintptr_t>(hdl));
  });
}

ARV_EXPORT std::int32_t FsGetFileW(WCHAR16* remoteName, WCHAR16* localName, std::int32_t copyFlags,
                                   TWfxRemoteInfo* remoteInfo) noexcept {
  return Barrier<std::int32_t>(FS_FILE_READERROR, [&](TTotalCmdARVPlugin& p) {
    const TRemoteInfo info = FromHostRemoteInfo(remoteInfo);
    return p.GetFile(0, RemotePath(remoteName), FromHostString(localName), copyFlags,
                     remoteInfo != nullptr ? &info : nullptr);
  });
}

ARV_EXPORT std::int32_t FsPutFileW(WCHAR16* localName, WCHAR16* remoteName, std::int32_t copyFlags) noexcept {
  return Barrier<std::int32_t>(FS_FILE_WRITEERROR, [&](TTotalCmdARVPlugin& p) {
    return p.PutFile(0, FromHostString(localName), RemotePath(remoteName), copyFlags);
  });
}

ARV_EXPORT BOOL32 FsMkDirW(WCHAR16* path) noexcept {
  return Barrier<BOOL32>(kFalse, [&](TTotalCmdARVPlugin& p) {
    std::u16string dir = RemotePath(path);
    return ToBool(p.MakeDirectory(0, dir));
  });
}

ARV_EXPORT BOOL32 FsRemoveDirW(WCHAR16* remoteName) noexcept {
  return Barrier<BOOL32>(kFalse, [&](TTotalCmdARVPlugin& p) {
    return ToBool(p.RemoveDir(0, RemotePath(remoteName)));
  });
}

ARV_EXPORT BOOL32 FsDeleteFileW(WCHAR16* remoteName) noexcept {
  return Barrier<BOOL32>(kFalse, [&](TTotalCmdARVPlugin& p) {
    return ToBool(p.DeleteFile(0, RemotePath(remoteName)));
  });
}

ARV_EXPORT std::int32_t FsRenMovFileW(WCHAR16* oldName, WCHAR16* newName, BOOL32 move, BOOL32 overWrite,
                                      TWfxRemoteInfo* remoteInfo) noexcept {
  return Barrier<std::int32_t>(FS_FILE_WRITEERROR, [&](TTotalCmdARVPlugin& p) {
    const TRemoteInfo info = FromHostRemoteInfo(remoteInfo);
    return p.RenMovFile(RemotePath(oldName), RemotePath(newName), move != 0, overWrite != 0,
                        remoteInfo != nullptr ? &info : nullptr);
  });
}

ARV_EXPORT std::int32_t FsExecuteFileW(void* mainWin, WCHAR16* remoteName, WCHAR16* verb) noexcept {
  return Barrier<std::int32_t>(FS_EXEC_ERROR, [&](TTotalCmdARVPlugin& p) {
    std::u16string name = RemotePath(remoteName);
    const std::u16string before = name;
    const std::int32_t result = p.ExecuteFile(reinterpret_cast<std::uintptr_t>(mainWin), name,
                                              FromHostString(verb));
    // The name buffer is the host's (kHostMaxPath units): written back only
    // when the plugin changed it.
    if (remoteName != nullptr && name != before)
      CopyToHostBuffer(InnerPathToHost(name), remoteName, static_cast<std::ptrdiff_t>(kHostMaxPath));
    return result;
  });
}

ARV_EXPORT std::int32_t FsExtractCustomIconW(WCHAR16* remoteName, std::int32_t extractFlags,
                                             void** theIcon) noexcept {
  return Barrier<std::int32_t>(FS_ICON_USEDEFAULT, [&](TTotalCmdARVPlugin& p) {
    void* icon = nullptr;
    const std::int32_t result = p.GetIcon(RemotePath(remoteName), extractFlags, icon);
    if (theIcon != nullptr && result != FS_ICON_USEDEFAULT) *theIcon = icon;
    return result;
  });
}

ARV_EXPORT void FsStatusInfoW(WCHAR16* remoteDir, std::int32_t infoStartEnd, std::int32_t infoOperation) noexcept {
  Barrier<int>(0, [&](TTotalCmdARVPlugin& p) {
    p.StatusInfo(RemotePath(remoteDir), static_cast<TFileSysStatus>(infoOperation),
                 infoStartEnd == FS_STATUS_START);
    return 0;
  });
}

ARV_EXPORT BOOL32 FsDisconnectW(WCHAR16* /*disconnectRoot*/) noexcept { return kTrue; }
