// The resources port on Windows: raw-data resources of the module this code
// is linked into (the DLL's "Help1" and "Help2") and its group icons.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/ports/resources.h"

namespace arcavel {

class TWin32Resources final : public IResources {
 public:
  TWin32Resources() = default;
  ~TWin32Resources() override;
  TWin32Resources(const TWin32Resources&) = delete;
  TWin32Resources& operator=(const TWin32Resources&) = delete;

  std::optional<std::string_view> Find(std::string_view name) const override;
  void* Icon(std::string_view name) const override;

 private:
  mutable std::mutex FLock;
  mutable std::map<std::string, void*> FIcons;  // by upper-case name; null: not there
};

}  // namespace arcavel
