// Last-error port: the thread's error number the host reads after a failed
// listing (Windows' values on every platform).
#pragma once

#include <cstdint>
#include <string>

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
  // The system's text for an error number, as a user reads it.
  virtual std::u16string Text(std::uint32_t code) const { return DefaultErrorText(code); }

  // The text of the numbers the plugin sets itself (Windows' wording), else
  // "System error N".
  static std::u16string DefaultErrorText(std::uint32_t code) {
    switch (code) {
      case ERROR_FILE_NOT_FOUND_CODE: return u"The system cannot find the file specified.";
      case ERROR_PATH_NOT_FOUND_CODE: return u"The system cannot find the path specified.";
      case ERROR_ACCESS_DENIED_CODE: return u"Access is denied.";
      case ERROR_NO_MORE_FILES_CODE: return u"There are no more files.";
      case ERROR_WRITE_FAULT_CODE: return u"The system cannot write to the specified device.";
      case ERROR_READ_FAULT_CODE: return u"The system cannot read from the specified device.";
      case ERROR_INVALID_LEVEL_CODE: return u"The system call level is not correct.";
      default: break;
    }
    std::u16string number;
    do {
      number.insert(number.begin(), static_cast<char16_t>(u'0' + code % 10));
      code /= 10;
    } while (code != 0);
    return u"System error " + number;
  }
};

}  // namespace arcavel
