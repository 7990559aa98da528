// Module port: where the loaded plugin library lives.
#pragma once

#include <string>

namespace arcavel {

class IModuleInfo {
 public:
  virtual ~IModuleInfo() = default;
  // Full path of the plugin library file; empty when it cannot be found.
  virtual std::u16string ModulePath() const = 0;
  // Keeps the library in memory until the process ends, whatever the host
  // does: a thread of the host may still run in it when the host lets the
  // library go (its end runs at the process's end then).
  virtual void KeepLoaded() {}
};

}  // namespace arcavel
