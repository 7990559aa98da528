// System-folder port: the places where the file manager puts temporary copies.
#pragma once

#include <optional>
#include <string>

namespace arcavel {

class ISystemFolders {
 public:
  virtual ~ISystemFolders() = default;
  // The system temporary folder in its long form, with a trailing delimiter.
  virtual std::u16string TempFolder() const = 0;
  // The user's local application-data folder, with a trailing delimiter.
  virtual std::u16string LocalAppDataFolder() const = 0;
  // An environment variable; nullopt when it is not set.
  virtual std::optional<std::u16string> Environment(const std::u16string& name) const = 0;
};

}  // namespace arcavel
