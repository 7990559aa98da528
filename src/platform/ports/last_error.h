// Last-error port: the thread's error number the host reads after a failed
// listing (Windows' values on every platform).
#pragma once

#include <cstdint>

namespace arcavel {

inline constexpr std::uint32_t ERROR_SUCCESS_CODE = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND_CODE = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND_CODE = 3;
inline constexpr std::uint32_t ERROR_NO_MORE_FILES_CODE = 18;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr std::uint32_t ERROR_WRITE_FAULT_CODE = 29;
inline constexpr std::uint32_t ERROR_READ_FAULT_CODE = 30;
inline constexpr std::uint32_t ERROR_INVALID_LEVEL_CODE = 124;

class ILastError {
 public:
  virtual ~ILastError() = default;
  virtual void Set(std::uint32_t code) = 0;
  virtual std::uint32_t Get() const = 0;
};

}  // namespace arcavel
