// Fuzz target: paths as hosts and users hand them to the plugin. The input,
// as UTF-8, is a host path (both delimiter styles), an inner path and a local
// file name (both platform styles). Splitting and joining keep every
// segment, a path survives the trip to the inner form and back, the session
// and the path inside it are told apart, and copies into the host's fixed
// buffers stay inside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/inner_path.h"
#include "common/local_path.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "host/host_boundary.h"
#include "host/path_layout.h"

using namespace arcavel;
using arcavel::fuzz::Check;

namespace {

void ExerciseInner(const std::u16string& path) {
  const std::vector<std::u16string> segments = SplitInnerPath(path);
  for (const auto& s : segments) Check(!s.empty() && s.find(kInnerDelimiter) == std::u16string::npos);
  const std::u16string joined = JoinInnerPath(segments);
  Check(SplitInnerPath(joined) == segments);
  const std::u16string name = InnerName(path);
  Check(name == (segments.empty() ? u"" : segments.back()));
  Check(InnerJoin(InnerParent(path), name) == joined);
  Check(InnerJoin(path, u"") == joined);
}

void ExerciseLocal(const std::u16string& path) {
  for (const TLocalPathStyle& style : {kPosixPaths, kWindowsPaths}) {
    const std::u16string name = LocalFileName(style, path);
    const std::u16string folder = LocalFolder(style, path);
    Check(folder + name == path);
    for (char16_t c : name) Check(!IsLocalDelimiter(style, c));
    const std::u16string ext = LocalFileExt(style, path);
    Check(ext.empty() || (ext[0] == u'.' && name.size() >= ext.size() &&
                          name.compare(name.size() - ext.size(), ext.size(), ext) == 0));
    const std::u16string withDelimiter = IncludeTrailingDelimiter(style, path);
    Check(!withDelimiter.empty() && IsLocalDelimiter(style, withDelimiter.back()));
    Check(LocalFileName(style, LocalJoin(style, folder, name)) == name);
  }
}

void ExerciseHost(const std::u16string& path) {
  for (char16_t delimiter : {u'/', u'\\'}) {
    const std::u16string inner = HostPathToInner(path, delimiter);
    Check(inner.size() == path.size());
    if (path.find(kPosixBackslashStandIn) == std::u16string::npos) Check(InnerPathToHost(inner, delimiter) == path);
    const std::u16string normal = NormalizeHostPath(path, delimiter);
    // One trailing delimiter is dropped, the root stays.
    const bool dropped = inner.size() > 1 && inner.back() == u'\\';
    Check(normal == (dropped ? inner.substr(0, inner.size() - 1) : inner));
    for (bool forListing : {false, true}) {
      std::u16string panel = u"stale";
      const std::u16string inside = ExtractPanelPath(normal, panel, forListing);
      Check(panel.find(u'\\') == std::u16string::npos);
      if (!panel.empty()) Check(inside.empty() || inside[0] == u'\\');
    }
    InnerNameToHost(path, delimiter);
  }
  // Bounded copies: never past the end, always terminated, no half pair.
  for (std::ptrdiff_t capacity : {1, 2, 3, 14, 260}) {
    std::vector<char16_t> buffer(static_cast<std::size_t>(capacity), u'x');
    CopyToHostBuffer(path, buffer.data(), capacity);
    const std::u16string copied(buffer.data());
    Check(copied.size() < static_cast<std::size_t>(capacity));
    Check(path.compare(0, copied.size(), copied) == 0);
    if (copied.size() < path.size() && !copied.empty()) Check(copied.back() < 0xD800 || copied.back() > 0xDBFF);
    std::vector<char> narrow(static_cast<std::size_t>(capacity), 'x');
    const std::string utf8 = Utf16ToUtf8(path);
    CopyToHostBuffer(std::string_view(utf8), narrow.data(), capacity);
    Check(std::string(narrow.data()).size() < static_cast<std::size_t>(capacity));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string path = Utf8ToUtf16(bytes);
  ExerciseInner(path);
  ExerciseLocal(path);
  ExerciseHost(path);
  return 0;
}
