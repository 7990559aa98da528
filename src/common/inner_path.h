// Inner paths: the "\"-separated paths the host adapter hands to the plugin
// object, the engine and its levels ("\", "\Office", "\Office\Box\mail.account").
// Whatever delimiter a host uses, its paths are turned into this form at the
// host boundary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arcavel {

inline constexpr char16_t kInnerDelimiter = u'\\';
inline constexpr char16_t kInnerRoot[] = u"\\";

// The segments between delimiters; empty segments (doubled, leading or
// trailing delimiters) are dropped: "\a\\b\" -> {"a", "b"}.
std::vector<std::u16string> SplitInnerPath(std::u16string_view path);
// "\" + the segments joined by "\"; "\" for none.
std::u16string JoinInnerPath(const std::vector<std::u16string>& segments);
// The last segment ("" for the root).
std::u16string InnerName(std::u16string_view path);
// The path without its last segment ("\a\b" -> "\a"; "\a" -> "\").
std::u16string InnerParent(std::u16string_view path);
// parent + "\" + name with exactly one delimiter between them.
std::u16string InnerJoin(std::u16string_view parent, std::u16string_view name);

}  // namespace arcavel
