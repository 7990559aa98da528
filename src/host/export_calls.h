// The bodies of the entry points: each converts the host's arguments, calls
// one method of the plugin object and converts the result. Nothing crosses
// an entry point: every body runs inside Barrier, which turns any exception
// into that entry point's failure value (and, for a listing, the last error
// ERROR_NO_MORE_FILES, so the host shows an empty folder). Written over the
// plugin type so that the barrier can be tried with a plugin that throws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "common/secure.h"
#include "host/host_boundary.h"
#include "host/totalcmd_plugin.h"
#include "contract/wfx_abi.h"

namespace arcavel {

// The engine's names for the interface's values are the same numbers.
static_assert(fsoGetSingle == wfx::FS_STATUS_OP_GET_SINGLE && fsoGetMulti == wfx::FS_STATUS_OP_GET_MULTI &&
              fsoPutSingle == wfx::FS_STATUS_OP_PUT_SINGLE && fsoPutMulti == wfx::FS_STATUS_OP_PUT_MULTI &&
              fsoRenMovSingle == wfx::FS_STATUS_OP_RENMOV_SINGLE && fsoDelete == wfx::FS_STATUS_OP_DELETE &&
              fsoMkDir == wfx::FS_STATUS_OP_MKDIR);
static_assert(kAttrDirectory == wfx::kFindAttrDirectory && kAttrUnixMode == wfx::kFindAttrUnixMode &&
              kUnknownSizeHigh == wfx::kFindUnknownSizeHigh && kUnknownSizeLow == wfx::kFindUnknownSizeLow);

// The value each entry point answers when its body failed.
struct TExportFailure {
  static constexpr std::int32_t Init = -1;
  static constexpr std::uintptr_t FindFirst = wfx::kInvalidHandle;
  static constexpr wfx::BOOL32 Bool = wfx::kFalse;
  static constexpr std::int32_t FindClose = 0;
  static constexpr std::int32_t GetFile = wfx::FS_FILE_READERROR;
  static constexpr std::int32_t PutFile = wfx::FS_FILE_WRITEERROR;
  static constexpr std::int32_t RenMov = wfx::FS_FILE_WRITEERROR;
  static constexpr std::int32_t Execute = wfx::FS_EXEC_ERROR;
  static constexpr std::int32_t Icon = wfx::FS_ICON_USEDEFAULT;
};

// Runs body(plugin) with the plugin's call lock held, so entry points that
// arrive on different threads run one after another (the lock is recursive:
// a host callback may call back in on the same thread). A missing plugin, any
// exception, or a call from the host's main thread while another thread waits
// in a host callback (see TPluginCallLock) gives failure after onFailure ran
// (itself kept from throwing). Called by Barrier and QuickBarrier.
template <typename R, typename TPlugin, typename Body, typename OnFailure>
R BarrierUnscrubbed(TPlugin* plugin, R failure, Body&& body, OnFailure&& onFailure) noexcept {
  try {
    if (plugin == nullptr) {
      onFailure();
      return failure;
    }
    auto& lock = plugin->Lock();
    if (!lock.LockForEntry()) {
      onFailure();
      return failure;
    }
    std::lock_guard<std::remove_reference_t<decltype(lock)>> serial(lock, std::adopt_lock);
    // A host thread of its own may still be inside when the host lets the
    // library go: the library stays in memory from then on.
    if (lock.OnOtherThread()) plugin->KeepLoaded();
    return body(*plugin);
  } catch (...) {
    try {
      onFailure();
    } catch (...) {
    }
    return failure;
  }
}

// An entry point that may handle secrets (sign-in, transfers, records
// opened, settings): once it returns, the stack it used is zeroed, so that
// no password, access code or record text stays in the frames below the
// host's (the lazy binding of a system library, for one, saves the vector
// registers that last copied a secret onto the stack).
template <typename R, typename TPlugin, typename Body, typename OnFailure>
R Barrier(TPlugin* plugin, R failure, Body&& body, OnFailure&& onFailure) noexcept {
  const TStackScrub scrub;
  return BarrierUnscrubbed<R>(plugin, failure, std::forward<Body>(body), std::forward<OnFailure>(onFailure));
}

template <typename R, typename TPlugin, typename Body>
R Barrier(TPlugin* plugin, R failure, Body&& body) noexcept {
  return Barrier<R>(plugin, failure, std::forward<Body>(body), [] {});
}

// The entry points a listing calls once per entry (the next entry, its icon,
// the end): they only hand over what the listing read, and are not slowed
// down by a scrub each.
template <typename R, typename TPlugin, typename Body>
R QuickBarrier(TPlugin* plugin, R failure, Body&& body) noexcept {
  return BarrierUnscrubbed<R>(plugin, failure, std::forward<Body>(body), [] {});
}

template <typename TPlugin>
struct TExportCalls {
  using BOOL32 = wfx::BOOL32;
  using WCHAR16 = wfx::WCHAR16;

  static std::u16string Remote(TPlugin& p, const WCHAR16* path) {
    // "/Dev/Box/" and "/Dev/Box" name the same directory.
    return NormalizeHostPath(FromHostString(path), p.Host().PathDelimiter);
  }
  // An entry in the host's record, its name as the host writes names.
  static void Deliver(TPlugin& p, TFindData& data, wfx::THostFindData& out) {
    if (data.FileName.find(kPosixBackslashStandIn) != std::u16string::npos)
      data.FileName = InnerNameToHost(data.FileName, p.Host().PathDelimiter);
    ToHostFindData(data, out);
  }
  static BOOL32 ToBool(bool value) { return value ? wfx::kTrue : wfx::kFalse; }
  // Deadlines that passed since the last call (where no host message loop
  // runs them) fire first, on the host's thread.
  // Each call of the host starts its own log: a failure the call before
  // logged is logged again when this one meets it too.
  static void Due(TPlugin& p) {
    p.BeginHostCall();
    p.Platform().Timers.RunDue();
  }
  static TRemoteInfo FromHostRemoteInfo(const wfx::TWfxRemoteInfo* info) {
    TRemoteInfo out;
    if (info != nullptr) {
      out.Size = (static_cast<std::uint64_t>(info->SizeHigh) << 32) | info->SizeLow;
      out.LastWriteTime = {info->LastWriteTime.dwLowDateTime, info->LastWriteTime.dwHighDateTime};
      out.Attr = info->Attr;
    }
    return out;
  }

  static std::int32_t InitW(TPlugin* plugin, std::int32_t pluginNr, wfx::TProgressProcW progress,
                            wfx::TLogProcW log, wfx::TRequestProcW request) noexcept {
    return Barrier<std::int32_t>(plugin, TExportFailure::Init, [&](TPlugin& p) {
      // The host starts the plugin on the thread it shows its questions on.
      p.Lock().SetHostThread(std::this_thread::get_id());
      Due(p);
      return p.Init(pluginNr, TProceduresRecord{progress, log, request});
    });
  }

  static void SetDefaultParams(TPlugin* plugin, const wfx::TWfxDefaultParams* dps) noexcept {
    Barrier<int>(plugin, 0, [&](TPlugin& p) {
      Due(p);
      if (dps != nullptr) p.SetDefaultParams(dps->PluginInterfaceVersionHi, dps->PluginInterfaceVersionLow);
      return 0;
    });
  }

  static void GetDefRootName(TPlugin* plugin, char* defRootName, std::int32_t maxlen) noexcept {
    Barrier<int>(
        plugin, 0,
        [&](TPlugin& p) {
          Due(p);
          CopyToHostBuffer(p.RootName(), defRootName, maxlen);
          return 0;
        },
        [&] { CopyToHostBuffer(std::string_view(), defRootName, maxlen); });
  }

  static std::uintptr_t FindFirstW(TPlugin* plugin, const WCHAR16* path,
                                   wfx::THostFindData* findData) noexcept {
    const auto noMoreFiles = [plugin] {
      if (plugin != nullptr) plugin->Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
    };
    return Barrier<std::uintptr_t>(
        plugin, TExportFailure::FindFirst,
        [&](TPlugin& p) {
          Due(p);
          if (findData == nullptr) {
            noMoreFiles();
            return wfx::kInvalidHandle;
          }
          TFindData data;
          const std::uintptr_t h = p.FindFirst(0, Remote(p, path), data);
          if (h != wfx::kInvalidHandle) Deliver(p, data, *findData);
          return h;
        },
        noMoreFiles);
  }

  static BOOL32 FindNextW(TPlugin* plugin, std::uintptr_t hdl, wfx::THostFindData* findData) noexcept {
    return QuickBarrier<BOOL32>(plugin, TExportFailure::Bool, [&](TPlugin& p) {
      Due(p);
      if (findData == nullptr) return wfx::kFalse;
      TFindData data;
      if (!p.FindNext(hdl, data)) return wfx::kFalse;
      Deliver(p, data, *findData);
      return wfx::kTrue;
    });
  }

  static std::int32_t FindClose(TPlugin* plugin, std::uintptr_t hdl) noexcept {
    return QuickBarrier<std::int32_t>(plugin, TExportFailure::FindClose, [&](TPlugin& p) {
      Due(p);
      return p.FindClose(hdl);
    });
  }

  static std::int32_t GetFileW(TPlugin* plugin, const WCHAR16* remoteName, const WCHAR16* localName,
                               std::int32_t copyFlags, const wfx::TWfxRemoteInfo* remoteInfo) noexcept {
    return Barrier<std::int32_t>(plugin, TExportFailure::GetFile, [&](TPlugin& p) {
      Due(p);
      const TRemoteInfo info = FromHostRemoteInfo(remoteInfo);
      return p.GetFile(0, Remote(p, remoteName), FromHostString(localName), copyFlags,
                       remoteInfo != nullptr ? &info : nullptr);
    });
  }

  static std::int32_t PutFileW(TPlugin* plugin, const WCHAR16* localName, const WCHAR16* remoteName,
                               std::int32_t copyFlags) noexcept {
    return Barrier<std::int32_t>(plugin, TExportFailure::PutFile, [&](TPlugin& p) {
      Due(p);
      return p.PutFile(0, FromHostString(localName), Remote(p, remoteName), copyFlags);
    });
  }

  static BOOL32 MkDirW(TPlugin* plugin, const WCHAR16* path) noexcept {
    return Barrier<BOOL32>(plugin, TExportFailure::Bool, [&](TPlugin& p) {
      Due(p);
      std::u16string dir = Remote(p, path);
      return ToBool(p.MakeDirectory(0, dir));
    });
  }

  static BOOL32 RemoveDirW(TPlugin* plugin, const WCHAR16* remoteName) noexcept {
    return Barrier<BOOL32>(plugin, TExportFailure::Bool, [&](TPlugin& p) {
      Due(p);
      return ToBool(p.RemoveDir(0, Remote(p, remoteName)));
    });
  }

  static BOOL32 DeleteFileW(TPlugin* plugin, const WCHAR16* remoteName) noexcept {
    return Barrier<BOOL32>(plugin, TExportFailure::Bool, [&](TPlugin& p) {
      Due(p);
      return ToBool(p.DeleteFile(0, Remote(p, remoteName)));
    });
  }

  static std::int32_t RenMovFileW(TPlugin* plugin, const WCHAR16* oldName, const WCHAR16* newName,
                                  BOOL32 move, BOOL32 overWrite,
                                  const wfx::TWfxRemoteInfo* remoteInfo) noexcept {
    return Barrier<std::int32_t>(plugin, TExportFailure::RenMov, [&](TPlugin& p) {
      Due(p);
      const TRemoteInfo info = FromHostRemoteInfo(remoteInfo);
      return p.RenMovFile(Remote(p, oldName), Remote(p, newName), move != 0, overWrite != 0,
                          remoteInfo != nullptr ? &info : nullptr);
    });
  }

  static std::int32_t ExecuteFileW(TPlugin* plugin, void* mainWin, WCHAR16* remoteName,
                                   const WCHAR16* verb) noexcept {
    return Barrier<std::int32_t>(plugin, TExportFailure::Execute, [&](TPlugin& p) {
      Due(p);
      std::u16string name = Remote(p, remoteName);
      const std::u16string before = name;
      const std::int32_t result =
          p.ExecuteFile(reinterpret_cast<std::uintptr_t>(mainWin), name, FromHostString(verb));
      // The name buffer is the host's (kHostMaxPath units): written back only
      // when the plugin changed it.
      if (remoteName != nullptr && name != before)
        CopyToHostBuffer(InnerPathToHost(name, p.Host().PathDelimiter), remoteName,
                         static_cast<std::ptrdiff_t>(wfx::kHostMaxPath));
      return result;
    });
  }

  static std::int32_t ExtractCustomIconW(TPlugin* plugin, const WCHAR16* remoteName,
                                         std::int32_t extractFlags, void** theIcon) noexcept {
    return QuickBarrier<std::int32_t>(plugin, TExportFailure::Icon, [&](TPlugin& p) {
      Due(p);
      void* icon = nullptr;
      const std::int32_t result = p.GetIcon(Remote(p, remoteName), extractFlags, icon);
      if (theIcon != nullptr && result != wfx::FS_ICON_USEDEFAULT) *theIcon = icon;
      return result;
    });
  }

  static void StatusInfoW(TPlugin* plugin, const WCHAR16* remoteDir, std::int32_t infoStartEnd,
                          std::int32_t infoOperation) noexcept {
    Barrier<int>(plugin, 0, [&](TPlugin& p) {
      Due(p);
      p.StatusInfo(Remote(p, remoteDir), static_cast<TFileSysStatus>(infoOperation),
                   infoStartEnd == wfx::FS_STATUS_START);
      return 0;
    });
  }
};

}  // namespace arcavel
