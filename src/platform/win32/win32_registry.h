// The registry port on Windows: the system registry itself, in its 64-bit
// view (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER).
#pragma once

#include "platform/ports/registry.h"

namespace arcavel {

class TWin32Registry final : public IRegistry {
 public:
  bool KeyExists(TRegRoot root, const std::u16string& path) override;
  std::unique_ptr<IRegistryKey> OpenKey(TRegRoot root, const std::u16string& path, TRegAccess access,
                                        bool canCreate) override;
  bool DeleteKey(TRegRoot root, const std::u16string& path) override;
};

}  // namespace arcavel
