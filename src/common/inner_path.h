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

// On a host whose paths are "/"-delimited, "\" is an ordinary name character
// but delimits paths inside the plugin: a name's "\" travels inside as this
// look-alike, and the host boundary turns it back (see host_boundary.h).
inline constexpr char16_t kPosixBackslashStandIn = u'\u29F5';
// A "/" in a name, which such a host cannot take, is shown as this look-alike.
inline constexpr char16_t kPosixSlashStandIn = u'\u2215';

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
