// UTF-16 text helpers: conversion at the UTF-8 boundaries, case-insensitive
// comparison the way the host compares names, and file-name parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arcavel {

// Strict UTF-8 -> UTF-16; nullopt when the bytes are not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
// Lenient conversion: invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 -> UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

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
// there is none. Only the part after the last path delimiter is looked at.
std::u16string ExtractFileExt(std::u16string_view name);
// The name with its extension (as ExtractFileExt sees it) removed.
std::u16string RemoveFileExt(std::u16string_view name);
// The last component of a local path ("/a/b/c.txt" -> "c.txt").
std::u16string ExtractFileName(std::u16string_view path);

std::u16string IntToStr(std::int64_t value);
// Parses a whole decimal integer (optional sign, surrounding blanks allowed);
// nullopt for anything else or on overflow of 32 bits.
std::optional<std::int32_t> StrToInt32(std::u16string_view text);

// Short literal helper: u16("abc") for values built at run time from ASCII.
std::u16string u16(std::string_view ascii);

}  // namespace arcavel

namespace arcavel {

// The name part of a path (after the last "\", "/" or drive colon) without
// its extension: "C:\a\b.txt" -> "b".
std::u16string ExtractFileBaseName(std::u16string_view fileName);
// The last component of a name that may carry any path ("..\x", "a/b",
// "C:y"): what remains after the last "\", "/" or ":". Empty when that is
// empty, "." or "..", so it can never address another folder.
std::u16string SafeFileName(std::u16string_view name);
// The UTF-8 bytes of the text followed by one zero byte.
std::string StrToUTF8Z(std::u16string_view text);

}  // namespace arcavel
