// Local-file port: whole-file reads and atomic whole-file writes (session
// files, record content).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/secure.h"

namespace arcavel {

class IFiles {
 public:
  virtual ~IFiles() = default;
  // The file's bytes; nullopt when it cannot be read or is larger than
  // maxBytes, with the reason in *error when given.
  virtual std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes,
                                               std::string* error = nullptr) = 0;
  // Replaces the file with bytes (through a temporary file); false on failure,
  // with the reason in *error when given.
  virtual bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error = nullptr) = 0;
  // Whether a regular file exists at path.
  virtual bool Exists(const std::u16string& path) = 0;
};

}  // namespace arcavel
