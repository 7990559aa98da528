// Local paths: the names of files on the user's machine (transfer targets and
// sources, session files, the plugin's own file). Their style is the
// platform's: the files port says which one applies.
#pragma once

#include <string>
#include <string_view>

namespace arcavel {

struct TLocalPathStyle {
  char16_t Delimiter;
  // Windows rules: "/" separates as well as "\", and "C:" ends a drive.
  bool Windows;
  bool operator==(const TLocalPathStyle&) const = default;
};

inline constexpr TLocalPathStyle kPosixPaths{u'/', false};
inline constexpr TLocalPathStyle kWindowsPaths{u'\\', true};

bool IsLocalDelimiter(const TLocalPathStyle& style, char16_t c);
// The last component ("/a/b/c.txt" -> "c.txt").
std::u16string LocalFileName(const TLocalPathStyle& style, std::u16string_view path);
// The folder part with its trailing delimiter ("/a/b/c.txt" -> "/a/b/"); empty when there is none.
std::u16string LocalFolder(const TLocalPathStyle& style, std::u16string_view path);
// The extension of the last component, dot included; empty when it has none.
std::u16string LocalFileExt(const TLocalPathStyle& style, std::u16string_view path);
// dir + name with exactly one delimiter between them (name alone when dir is empty).
std::u16string LocalJoin(const TLocalPathStyle& style, std::u16string_view dir, std::u16string_view name);
std::u16string IncludeTrailingDelimiter(const TLocalPathStyle& style, std::u16string_view dir);

}  // namespace arcavel
