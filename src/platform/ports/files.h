// Local-file port: whole-file reads and atomic whole-file writes of small
// files (session files).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace arcavel {

class IFiles {
 public:
  virtual ~IFiles() = default;
  // The file's bytes; nullopt when it cannot be read or is larger than maxBytes.
  virtual std::optional<std::string> ReadFile(const std::u16string& path, std::size_t maxBytes) = 0;
  // Replaces the file with bytes (through a temporary file); false on failure.
  virtual bool WriteFile(const std::u16string& path, const std::string& bytes) = 0;
};

}  // namespace arcavel
