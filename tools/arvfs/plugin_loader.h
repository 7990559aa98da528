// Loads a file-system plugin library with dlopen and resolves its entry points.
#pragma once

#include <cstdint>
#include <string>

#include "contract/wfx_abi.h"

namespace arvfs {

using namespace arcavel::wfx;

struct TPluginApi {
  std::int32_t (*FsInitW)(std::int32_t, TProgressProcW, TLogProcW, TRequestProcW) = nullptr;
  void (*FsSetDefaultParams)(TWfxDefaultParams*) = nullptr;
  void (*FsGetDefRootName)(char*, std::int32_t) = nullptr;
  void* (*FsFindFirstW)(WCHAR16*, THostFindData*) = nullptr;
  BOOL32 (*FsFindNextW)(void*, THostFindData*) = nullptr;
  std::int32_t (*FsFindClose)(void*) = nullptr;
  std::int32_t (*FsGetFileW)(WCHAR16*, WCHAR16*, std::int32_t, TWfxRemoteInfo*) = nullptr;
  std::int32_t (*FsPutFileW)(WCHAR16*, WCHAR16*, std::int32_t) = nullptr;
  BOOL32 (*FsMkDirW)(WCHAR16*) = nullptr;
  BOOL32 (*FsRemoveDirW)(WCHAR16*) = nullptr;
  BOOL32 (*FsDeleteFileW)(WCHAR16*) = nullptr;
  std::int32_t (*FsRenMovFileW)(WCHAR16*, WCHAR16*, BOOL32, BOOL32, TWfxRemoteInfo*) = nullptr;
  std::int32_t (*FsExecuteFileW)(void*, WCHAR16*, WCHAR16*) = nullptr;
  std::int32_t (*FsExtractCustomIconW)(WCHAR16*, std::int32_t, void**) = nullptr;
  void (*FsStatusInfoW)(WCHAR16*, std::int32_t, std::int32_t) = nullptr;
  BOOL32 (*FsDisconnectW)(WCHAR16*) = nullptr;
};

class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // Loads the library; false with Error() set when it cannot be loaded or
  // lacks the entry points every host needs (FsInitW, FsFindFirstW,
  // FsFindNextW, FsFindClose).
  bool Load(const std::string& path);
  const TPluginApi& Api() const { return FApi; }
  const std::string& Error() const { return FError; }

 private:
  void* FHandle = nullptr;
  TPluginApi FApi;
  std::string FError;
};

}  // namespace arvfs
