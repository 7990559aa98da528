// One entry of a listing as the system fills it, before the host adapter
// copies it into the host's fixed-size find-data record.
#pragma once

#include <cstdint>
#include <string>

namespace arcavel {

struct TFileTime {
  std::uint32_t Low = 0;
  std::uint32_t High = 0;
  bool operator==(const TFileTime&) const = default;
};

// The host's marker for an unknown time and size.
inline constexpr TFileTime kUnknownFileTime{0xFFFFFFFEu, 0xFFFFFFFFu};
inline constexpr std::uint32_t kUnknownSizeHigh = 0xFFFFFFFFu;
inline constexpr std::uint32_t kUnknownSizeLow = 0xFFFFFFFEu;

// Attribute bits used in listings.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
// The attributes word carries a Unix mode in Reserved0.
inline constexpr std::uint32_t kAttrUnixMode = 0x80000000u;
// Unix mode of a regular file, rw-r--r-- (octal 100644).
inline constexpr std::uint32_t kUnixModeRegularFile = 0100644;

struct TFindData {
  std::uint32_t FileAttributes = 0;
  TFileTime CreationTime;
  TFileTime LastAccessTime;
  TFileTime LastWriteTime;
  std::uint32_t FileSizeHigh = 0;
  std::uint32_t FileSizeLow = 0;
  std::uint32_t Reserved0 = 0;
  std::uint32_t Reserved1 = 0;
  std::u16string FileName;
  std::u16string AlternateFileName;

  void SetAllTimes(TFileTime t) { CreationTime = LastAccessTime = LastWriteTime = t; }
  void SetUnknownSize() {
    FileSizeHigh = kUnknownSizeHigh;
    FileSizeLow = kUnknownSizeLow;
  }
  bool operator==(const TFindData&) const = default;
};

}  // namespace arcavel
