// UTF-16 text helpers: conversion at the UTF-8 boundaries, case-insensitive
// comparison the way the host compares names, and file-name parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/secure.h"

namespace arcavel {

// Strict UTF-8 -> UTF-16; nullopt when the bytes are not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
// Lenient conversion: invalid sequences become U+FFFD. spare: room for that
// many more characters, reserved at once.
std::u16string Utf8ToUtf16(std::string_view utf8, std::size_t spare = 0);
// UTF-16 -> UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same for secrets: the result is zeroed when released.
TSecureText Utf8ToUtf16Secure(std::string_view utf8);
TSecureString Utf16ToUtf8Secure(std::u16string_view text);

// Upper-case mapping used for case-insensitive comparison of names: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters.
char16_t UpperChar(char16_t c);
std::u16string UpperCase(std::u16string_view text);
std::u16string LowerCaseAscii(std::u16string_view text);

bool SameText(std::u16string_view a, std::u16string_view b);
// <0, 0, >0 like strcmp, ignoring case.
int CompareText(std::u16string_view a, std::u16string_view b);
bool StartsText(std::u16string_view prefix, std::u16string_view text);
bool EndsText(std::u16string_view suffix, std::u16string_view text);
bool ContainsStr(std::u16string_view text, std::u16string_view part);

std::u16string Trim(std::u16string_view text);

// Extension of a name including the dot ("a.b.txt" -> ".txt"), empty when
// there is none. Only the part after the last "\" or "/" is looked at (local
// paths have their own helpers in local_path.h).
std::u16string ExtractFileExt(std::u16string_view name);
// The name with its extension (as ExtractFileExt sees it) removed.
std::u16string RemoveFileExt(std::u16string_view name);

std::u16string IntToStr(std::int64_t value);
// Parses a whole decimal integer (optional sign, surrounding blanks allowed);
// nullopt for anything else or on overflow of 32 bits.
std::optional<std::int32_t> StrToInt32(std::u16string_view text);

// Appends the UTF-8 bytes of one code point to any string of char.
template <typename S>
void AppendUtf8(S& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Binary search over count sorted items: compareAt(i) is negative, zero or
// positive as item i is below, equal to or above what is looked for. True
// when found; index is the match (with firstOfEqual the first of several
// equal items) or the insertion position.
template <typename CompareAt>
bool BinaryFind(int count, CompareAt compareAt, bool firstOfEqual, int& index) {
  int lo = 0;
  int hi = count - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compareAt(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (!firstOfEqual) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// Short literal helper: u16("abc") for values built at run time from ASCII.
std::u16string u16(std::string_view ascii);

}  // namespace arcavel

namespace arcavel {

// The name part of a path (after the last "\", "/" or drive colon) without
// its extension: "C:\a\b.txt" -> "b".
std::u16string ExtractFileBaseName(std::u16string_view fileName);
// The last component of a name that may carry any path ("..\x", "a/b",
// "C:y"): what remains after the last "\", "/" or ":", its control
// characters shown as their pictures. Empty when that is empty, "." or "..",
// so it can never address another folder.
std::u16string SafeFileName(std::u16string_view name);
// A control character (U+0000..U+001F, U+007F) as its picture (U+2400..U+2421):
// a name from the server that becomes a local file's name or a Linux
// listing's entry carries no line break, tab or escape sequence; any other
// character as it is.
char16_t ControlPicture(char16_t c);
// The UTF-8 bytes of the text followed by one zero byte.
std::string StrToUTF8Z(std::u16string_view text);
// Text from outside (a name the server gave) as it may be printed on a
// terminal or in a tab-separated line: control characters (tab and line
// ends included) and the line and paragraph separators are shown as "\xNN"
// or "\uNNNN", so a name can neither move the cursor nor split a column.
std::string TerminalText(std::u16string_view text);
// The same escaped form appended to secure text (for a value that may be a
// secret).
void AppendTerminalText(TSecureText& out, std::u16string_view text);

}  // namespace arcavel
