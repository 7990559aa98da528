// Loading a plugin library (see plugin_loader.h).
#include "plugin_loader.h"

#include "os.h"

namespace arvfs {

// The handle is closed only when Load opened it; if Load was never called or OpenLibrary failed,
// it stays null and nothing is closed.
TPluginLibrary::~TPluginLibrary() {
  if (FHandle != nullptr) os::CloseLibrary(FHandle);
}

bool TPluginLibrary::Load(const std::string& path) {
  std::string why;
  FHandle = os::OpenLibrary(path, why);
  if (FHandle == nullptr) {
    FError = "cannot load plugin " + path + ": " + why;
    return false;
  }
  // Each entry point is looked up by its exported name and cast to the exact function-pointer type
  // of its TPluginApi field, so a name and its field must always be changed together.
  auto resolve = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(os::Symbol(FHandle, name));
  };
  resolve(FApi.FsInitW, "FsInitW");
  resolve(FApi.FsSetDefaultParams, "FsSetDefaultParams");
  resolve(FApi.FsGetDefRootName, "FsGetDefRootName");
  resolve(FApi.FsFindFirstW, "FsFindFirstW");
  resolve(FApi.FsFindNextW, "FsFindNextW");
  resolve(FApi.FsFindClose, "FsFindClose");
  resolve(FApi.FsGetFileW, "FsGetFileW");
  resolve(FApi.FsPutFileW, "FsPutFileW");
  resolve(FApi.FsMkDirW, "FsMkDirW");
  resolve(FApi.FsRemoveDirW, "FsRemoveDirW");
  resolve(FApi.FsDeleteFileW, "FsDeleteFileW");
  resolve(FApi.FsRenMovFileW, "FsRenMovFileW");
  resolve(FApi.FsExecuteFileW, "FsExecuteFileW");
  resolve(FApi.FsExtractCustomIconW, "FsExtractCustomIconW");
  resolve(FApi.FsStatusInfoW, "FsStatusInfoW");
  resolve(FApi.FsDisconnectW, "FsDisconnectW");
  // Only these four are required; every other TPluginApi field may stay null, so callers must test
  // a pointer before calling through it.
  if (FApi.FsInitW == nullptr || FApi.FsFindFirstW == nullptr || FApi.FsFindNextW == nullptr ||
      FApi.FsFindClose == nullptr) {
    FError = "not a file-system plugin (FsInitW/FsFindFirstW/FsFindNextW/FsFindClose missing): " + path;
    return false;
  }
  return true;
}

}  // namespace arvfs
