// UTF-16 text helpers (see text.h).
#include "common/text.h"

#include <algorithm>

#include <cstdio>
#include <limits>

namespace arcavel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

template <typename S>
void AppendUtf16(S& out, char32_t cp) {
  // Code points from 0x10000 up become a surrogate pair: for U+1F600, 0xF600 remains after the
  // subtraction, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns false on an invalid sequence
// (and then advances i by one byte).
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  // The lead byte's high bits set how many continuation bytes follow, which low bits it carries,
  // and the least value that length may encode; a stray continuation byte or 0xF8 and above falls
  // to the else branch.
  int extra;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return false;
  }
  // Every continuation byte must lie inside s: at i=0 with extra=2 the size must be at least 3.
  if (i + extra >= s.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (0xC0 0x80 decodes to 0, below min 0x80), values past U+10FFFF and
  // surrogate halves, so each accepted code point is one AppendUtf16 can encode.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += extra + 1;
  return true;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
  std::u16string out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes (four bytes give two units), so
  // this reserve covers the whole result.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    if (!DecodeUtf8(utf8, i, cp)) return std::nullopt;
    AppendUtf16(out, cp);
  }
  return out;
}

namespace {

template <typename S>
S Utf8ToUtf16As(std::string_view utf8, std::size_t spare = 0) {
  S out;
  out.reserve(utf8.size() + spare);
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    // A failed decode advances one byte and emits one U+FFFD, so "\xE2\x82" becomes two
    // replacement characters.
    AppendUtf16(out, DecodeUtf8(utf8, i, cp) ? cp : kReplacement);
  }
  return out;
}

template <typename S>
S Utf16ToUtf8As(std::u16string_view text) {
  // Sized before writing: the text may be a secret, and a reallocation would
  // leave a partial copy in released memory.
  std::size_t size = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) size += 1;
    else if (c < 0x800) size += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      size += 4;
      ++i;
    } else size += 3;
  }
  S out;
  out.reserve(size);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D 0xDE00 combines to 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8, std::size_t spare) {
  return Utf8ToUtf16As<std::u16string>(utf8, spare);
}
TSecureText Utf8ToUtf16Secure(std::string_view utf8) { return Utf8ToUtf16As<TSecureText>(utf8); }
std::string Utf16ToUtf8(std::u16string_view text) { return Utf16ToUtf8As<std::string>(text); }
TSecureString Utf16ToUtf8Secure(std::u16string_view text) { return Utf16ToUtf8As<TSecureString>(text); }

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // Latin-1 small letters 0xE0..0xFE sit 32 above their capitals, except the division sign 0xF7;
  // 0xFF's capital lies outside Latin-1 at U+0178.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  // In these Latin Extended-A runs capitals and small letters alternate, the small one directly
  // after its capital: 0x101 -> 0x100, 0x13A -> 0x139.
  if (c >= 0x100 && c <= 0x137 && (c & 1)) return static_cast<char16_t>(c - 1);
  if (c >= 0x139 && c <= 0x148 && !(c & 1)) return static_cast<char16_t>(c - 1);
  if (c >= 0x14A && c <= 0x177 && (c & 1)) return static_cast<char16_t>(c - 1);
  if ((c == 0x17A || c == 0x17C || c == 0x17E)) return static_cast<char16_t>(c - 1);
  // Final sigma 0x3C2 is left as it is; other small Greek letters move down by 32.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  // These Cyrillic small letters map 80 down to 0x400..0x40F.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

std::u16string LowerCaseAscii(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// Compares upper-cased UTF-16 units one at a time, so order follows unit values; when one text is
// a prefix of the other, the shorter sorts first.
int CompareText(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = UpperChar(a[i]);
    const char16_t y = UpperChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::u16string_view prefix, std::u16string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::u16string_view suffix, std::u16string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsStr(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

std::u16string Trim(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] <= u' ') ++b;
  while (e > b && text[e - 1] <= u' ') --e;
  return std::u16string(text.substr(b, e - b));
}

std::u16string ExtractFileExt(std::u16string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    const char16_t c = name[i - 1];
    if (c == u'.') return std::u16string(name.substr(i - 1));
    // A separator ends the search, so a dot in a folder name is not an extension: "a.d/b" has
    // none, while ".profile" is all extension.
    if (c == u'\\' || c == u'/') break;
  }
  return {};
}

std::u16string RemoveFileExt(std::u16string_view name) {
  return std::u16string(name.substr(0, name.size() - ExtractFileExt(name).size()));
}

std::u16string IntToStr(std::int64_t value) {
  return u16(std::to_string(value));
}

std::optional<std::int32_t> StrToInt32(std::u16string_view text) {
  const std::u16string t = Trim(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    negative = t[0] == u'-';
    i = 1;
  }
  // A sign with no digits after it is not a number.
  if (i == t.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
    // The magnitude is kept in 64 bits and may reach 2147483648 so that "-2147483648" parses;
    // stopping just past that keeps value*10 from overflowing on long digit strings.
    value = value * 10 + (t[i] - u'0');
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
      return std::nullopt;
  }
  if (negative) value = -value;
  // Only after negation is the positive limit enforced: "+2147483648" passed the magnitude check
  // but fails here.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::u16string u16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace arcavel

namespace arcavel {

namespace {
std::u16string_view LastComponent(std::u16string_view path) {
  // The colon counts as a separator as well, so "C:y" gives "y" and "C:\a\b" gives "b".
  const std::size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}
}  // namespace

std::u16string ExtractFileBaseName(std::u16string_view fileName) {
  const std::u16string_view name = LastComponent(fileName);
  // The last dot splits: "a.b.txt" gives "a.b", and ".x" gives an empty name.
  const std::size_t dot = name.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

char16_t ControlPicture(char16_t c) {
  // U+0000..U+001F map to U+2400..U+241F.
  if (c < 0x20) return static_cast<char16_t>(0x2400 + c);
  return c == 0x7F ? u'\u2421' : c;
}

std::u16string SafeFileName(std::u16string_view name) {
  const std::u16string_view last = LastComponent(name);
  // The test runs after cutting, so "a/.." and "x\" both return empty.
  if (last.empty() || last == u"." || last == u"..") return {};
  std::u16string out(last);
  for (auto& c : out) c = ControlPicture(c);
  return out;
}

std::string StrToUTF8Z(std::u16string_view text) {
  std::string out = Utf16ToUtf8(text);
  out.push_back('\0');
  return out;
}

namespace {

template <class Text>
void AppendEscaped(Text& out, std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      char buf[8];
      std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      // The escape is ASCII, so each of its bytes widens to one char16_t.
      for (const char* p = buf; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string TerminalText(std::u16string_view text) {
  // Most names hold nothing to escape: converted as they are.
  const bool plain = std::none_of(text.begin(), text.end(), [](char16_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
  });
  if (plain) return Utf16ToUtf8(text);
  std::u16string safe;
  safe.reserve(text.size());
  AppendEscaped(safe, text);
  return Utf16ToUtf8(safe);
}

// Escaped characters go straight into the secure buffer, with no plain intermediate string holding
// the text.
void AppendTerminalText(TSecureText& out, std::u16string_view text) { AppendEscaped(out, text); }

}  // namespace arcavel
