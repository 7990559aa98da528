// The set of platform ports the plugin is built with: the system one in the
// library, fakes in tests.
#pragma once

#include "platform/ports/files.h"
#include "platform/ports/last_error.h"
#include "platform/ports/module_info.h"
#include "platform/ports/process.h"
#include "platform/ports/registry.h"
#include "platform/ports/resources.h"
#include "platform/ports/system_folders.h"

namespace arcavel {

struct TPlatform {
  IRegistry& Registry;
  ILastError& LastError;
  IModuleInfo& Module;
  IResources& Resources;
  ISystemFolders& Folders;
  IFiles& Files;
  IProcess& Process;
};

}  // namespace arcavel
