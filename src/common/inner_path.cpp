// Inner paths (see inner_path.h).
#include "common/inner_path.h"

namespace arcavel {

std::vector<std::u16string> SplitInnerPath(std::u16string_view path) {
  std::vector<std::u16string> segments;
  std::size_t start = 0;
  // The loop runs until start passes size, so the segment after the last delimiter is read; an
  // empty path yields no segments, and end > start drops empty ones.
  while (start <= path.size()) {
    std::size_t end = path.find(kInnerDelimiter, start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

std::u16string JoinInnerPath(const std::vector<std::u16string>& segments) {
  // No segments, as for "" or "\", give the root.
  if (segments.empty()) return kInnerRoot;
  std::u16string out;
  for (const auto& s : segments) {
    out.push_back(kInnerDelimiter);
    out += s;
  }
  return out;
}

std::u16string InnerName(std::u16string_view path) {
  const auto segments = SplitInnerPath(path);
  return segments.empty() ? std::u16string() : segments.back();
}

std::u16string InnerParent(std::u16string_view path) {
  auto segments = SplitInnerPath(path);
  if (!segments.empty()) segments.pop_back();
  return JoinInnerPath(segments);
}

std::u16string InnerJoin(std::u16string_view parent, std::u16string_view name) {
  auto segments = SplitInnerPath(parent);
  // Both sides are split and rejoined, so doubled delimiters collapse: "\a\" joined with "\b"
  // gives "\a\b".
  for (auto& s : SplitInnerPath(name)) segments.push_back(std::move(s));
  return JoinInnerPath(segments);
}

}  // namespace arcavel
