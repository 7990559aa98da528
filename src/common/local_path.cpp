// Local paths (see local_path.h).
#include "common/local_path.h"

namespace arcavel {

// The style's own Delimiter always separates; the Windows style adds "\", "/" and ":", so "C:x"
// splits into folder "C:" and name "x".
bool IsLocalDelimiter(const TLocalPathStyle& style, char16_t c) {
  return c == style.Delimiter || (style.Windows && (c == u'\\' || c == u'/' || c == u':'));
}

namespace {
// Scanning from the end returns the index just past the last delimiter, or 0 when there is none;
// "/a/b/" yields its full length, so its file name is empty and its folder is the whole path.
std::size_t NameStart(const TLocalPathStyle& style, std::u16string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsLocalDelimiter(style, path[i - 1])) return i;
  return 0;
}
}  // namespace

std::u16string LocalFileName(const TLocalPathStyle& style, std::u16string_view path) {
  return std::u16string(path.substr(NameStart(style, path)));
}

std::u16string LocalFolder(const TLocalPathStyle& style, std::u16string_view path) {
  return std::u16string(path.substr(0, NameStart(style, path)));
}

std::u16string LocalFileExt(const TLocalPathStyle& style, std::u16string_view path) {
  const std::u16string_view name = path.substr(NameStart(style, path));
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(dot));
}

std::u16string IncludeTrailingDelimiter(const TLocalPathStyle& style, std::u16string_view dir) {
  std::u16string out(dir);
  if (out.empty() || !IsLocalDelimiter(style, out.back())) out.push_back(style.Delimiter);
  return out;
}

std::u16string LocalJoin(const TLocalPathStyle& style, std::u16string_view dir, std::u16string_view name) {
  // An empty dir returns the name alone: joining would otherwise prefix a delimiter, giving
  // "/name" under the POSIX style.
  if (dir.empty()) return std::u16string(name);
  return IncludeTrailingDelimiter(style, dir) + std::u16string(name);
}

}  // namespace arcavel
