// Reading host paths (see path_layout.h).
#include "host/path_layout.h"

#include <vector>

#include "common/text.h"
#include "settings/session.h"

namespace arcavel {

std::u16string ExtractPanelPath(const std::u16string& path, std::u16string& panelName, bool forListing) {
  panelName.clear();
  // The root and its parent entry are answered before any splitting, with an empty panel name.
  if (path == u"\\") return u"\\";
  if (path == u"\\..") return u"..";
  std::u16string_view rest(path);
  // One leading delimiter is dropped, and every trailing one is dropped.
  if (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  std::vector<std::u16string_view> segments;
  std::size_t start = 0;
  // Doubled delimiters keep an empty segment: "A\\B" splits into "A", "" and "B".
  while (start <= rest.size() && !rest.empty()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    segments.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (segments.empty()) return u"\\";
  const std::u16string ext = ExtractFileExt(segments[0]);
  // A lone segment that is a session file is returned whole, with an empty panel name.
  if (segments.size() == 1 &&
      ((forListing && SameText(ext, kSessionListingExt)) ||
       (!forListing && TArvSession::ValidInputExt(ext))))
    return path;
  // Otherwise the first segment names the panel and the rest is rejoined: "\Dev\Box\Rec" gives
  // "Dev" and "\Box\Rec", while "\Dev" alone gives an empty path.
  panelName = segments[0];
  std::u16string inside;
  for (std::size_t i = 1; i < segments.size(); ++i) inside += u"\\" + std::u16string(segments[i]);
  return inside;
}

}  // namespace arcavel
