// Resource port: what the library carries inside: raw data (the help pages)
// and its small icons.
#pragma once

#include <optional>
#include <string_view>

namespace arcavel {

class IResources {
 public:
  virtual ~IResources() = default;
  // The bytes of the named raw-data resource; nullopt when there is none.
  virtual std::optional<std::string_view> Find(std::string_view name) const = 0;
  // The library's 16 x 16 icon of this name (names ignore case) as the
  // host's icon handle, loaded once and kept until the library goes; null
  // where the library carries no icons or has none of this name.
  virtual void* Icon(std::string_view /*name*/) const { return nullptr; }
};

}  // namespace arcavel
