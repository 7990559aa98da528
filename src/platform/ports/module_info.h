// Module port: where the loaded plugin library lives.
#pragma once

#include <string>

namespace arcavel {

class IModuleInfo {
 public:
  virtual ~IModuleInfo() = default;
  // Full path of the plugin library file; empty when it cannot be found.
  virtual std::u16string ModulePath() const = 0;
};

}  // namespace arcavel
