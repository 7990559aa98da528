// Resource port: raw data carried inside the library (the help pages).
#pragma once

#include <optional>
#include <string_view>

namespace arcavel {

class IResources {
 public:
  virtual ~IResources() = default;
  // The bytes of the named raw-data resource; nullopt when there is none.
  virtual std::optional<std::string_view> Find(std::string_view name) const = 0;
};

}  // namespace arcavel
