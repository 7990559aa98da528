// The resources port on Windows: raw-data resources of the module this code
// is linked into (the DLL's "Help1" and "Help2").
#pragma once

#include "platform/ports/resources.h"

namespace arcavel {

class TWin32Resources final : public IResources {
 public:
  std::optional<std::string_view> Find(std::string_view name) const override;
};

}  // namespace arcavel
