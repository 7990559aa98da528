// Reading the plugin's find-data records and paths the way every part of
// arvfs does: the name (never past its field), folder or file, the size when
// known, the time as Unix time.
#pragma once

#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "contract/wfx_abi.h"

namespace arvfs {

using namespace arcavel::wfx;

// The entry's name: the field is terminated by the plugin; never read past it.
inline std::u16string_view NameView(const THostFindData& fd) {
  std::size_t length = 0;
  while (length < std::size(fd.cFileName) && fd.cFileName[length] != 0) ++length;
  return std::u16string_view(fd.cFileName, length);
}

inline bool IsDirectory(const THostFindData& fd) {
  return (fd.dwFileAttributes & kFindAttrUnixMode) == 0 && (fd.dwFileAttributes & kFindAttrDirectory) != 0;
}

// The size, or nothing where the entry gives it as unknown.
inline std::optional<std::uint64_t> SizeOf(const THostFindData& fd) {
  if (fd.nFileSizeHigh == kFindUnknownSizeHigh && fd.nFileSizeLow == kFindUnknownSizeLow) return std::nullopt;
  return (static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

// A file time (100 ns since 1601) as Unix time; nothing for times before
// 1970 and for the "unknown" marker.
inline std::optional<timespec> UnixTimeOf(const TWfxFileTime& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpochDiff = 116444736000000000ULL;  // 1601-01-01 to 1970-01-01 in 100 ns
  if (t.dwHighDateTime == 0xFFFFFFFFu || ticks < kEpochDiff) return std::nullopt;
  timespec ts{};
  ts.tv_sec = static_cast<std::time_t>((ticks - kEpochDiff) / 10000000ULL);
  ts.tv_nsec = static_cast<long>((ticks - kEpochDiff) % 10000000ULL * 100);
  return ts;
}

// The folder of a "/"-delimited path ("/" for the top and its entries).
inline std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace arvfs
