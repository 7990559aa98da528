// TStringTokenizer (see tokenizer.h).
#include "common/tokenizer.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "common/text.h"

namespace arcavel {
namespace {

// Trims spaces and control characters, like the items' trim.
std::u16string TrimItem(std::u16string_view s) { return Trim(s); }

}  // namespace

// Leading spaces never come out, because a pending space is only armed once output exists, and
// trailing ones are dropped, because a pending space is written only before a following non-space:
// "  a   b " becomes "a b". Only u' ' counts; tabs are kept.
std::u16string CompactSpaces(std::u16string_view text) {
  std::u16string out;
  bool pendingSpace = false;
  for (char16_t c : text) {
    if (c == u' ') {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(u' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

TStringTokenizer::TStringTokenizer(std::u16string_view text, std::u16string_view separator)
    : FString(text), FSeparator(separator) {
  Reset();
}

TStringTokenizer::TStringTokenizer(std::u16string_view separator) : FSeparator(separator) { Reset(); }

void TStringTokenizer::Reset() {
  FOldPos = 0;
  FPos = 0;
}

void TStringTokenizer::SetStr(std::u16string_view text) {
  // Only a separator of exactly one space compacts the text, so runs of spaces yield no empty
  // items; Reset then starts the next GetNext at the first item.
  FString = FSeparator == u" " ? CompactSpaces(text) : std::u16string(text);
  Reset();
}

void TStringTokenizer::SetSeparator(std::u16string_view separator) {
  FSeparator = separator;
  // The text already stored is compacted again when the separator becomes a single space.
  if (FSeparator == u" " && !FString.empty()) FString = CompactSpaces(FString);
  Reset();
}

bool TStringTokenizer::HasMore() const {
  // After the last item FOldPos is size + 1, which ends the loop, so a trailing separator yields
  // no empty last item: "a&" gives only "a". An empty text has no items.
  return !FString.empty() && static_cast<std::int32_t>(FString.size()) >= FOldPos;
}

std::u16string TStringTokenizer::GetNext() {
  // FPos holds the 1-based index of the last separator found, which is the 0-based index just
  // after a one-unit separator. For "a&&b" the second search starts at index 2 and finds "&" there
  // at once, so the items are "a", "" and "b".
  FOldPos = FPos + 1;
  const std::size_t from = static_cast<std::size_t>(FOldPos - 1);
  const std::size_t found =
      (FSeparator.empty() || from > FString.size()) ? std::u16string::npos : FString.find(FSeparator, from);
  if (found != std::u16string::npos) {
    FPos = static_cast<std::int32_t>(found) + 1;
    std::u16string item = TrimItem(std::u16string_view(FString).substr(from, found - from));
    FOldPos = FPos + 1;
    return item;
  }
  // With no separator left, FPos goes back to 0, so one more GetNext without Reset starts over at
  // the first item.
  FPos = 0;
  std::u16string item = from <= FString.size() ? TrimItem(std::u16string_view(FString).substr(from)) : u"";
  FOldPos = static_cast<std::int32_t>(FString.size()) + 1;
  return item;
}

std::int32_t TStringTokenizer::Count() {
  Reset();
  std::int32_t n = 0;
  while (HasMore()) {
    GetNext();
    ++n;
  }
  return n;
}

// An index of 0 or less returns the first item, since i >= index holds at once.
std::u16string TStringTokenizer::GetItem(std::int32_t index) {
  Reset();
  std::int32_t i = 0;
  while (HasMore()) {
    std::u16string item = GetNext();
    if (i >= index) return item;
    ++i;
  }
  return {};
}

bool TStringTokenizer::NumberText(std::int32_t index, std::u16string& text) {
  Reset();
  std::int32_t i = 0;
  bool found = false;
  while (HasMore()) {
    std::u16string item = GetNext();
    if (i >= index) {
      text = item;
      found = true;
      break;
    }
    ++i;
  }
  if (!found) return false;
  // Only an item that both starts and ends with a quote is unquoted. Inside it a doubled quote
  // becomes one, but a quote just before the closing one is kept: the item "a""b" in quotes gives
  // a"b.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
    std::u16string inner;
    for (std::size_t k = 1; k + 1 < text.size(); ++k) {
      inner.push_back(text[k]);
      if (text[k] == u'"' && k + 2 < text.size() && text[k + 1] == u'"') ++k;
    }
    text = inner;
  }
  // Trimming after unquoting lets spaces inside the quotes still parse as a number.
  text = Trim(text);
  return true;
}

std::int32_t TStringTokenizer::GetNumber(std::int32_t index) {
  std::u16string text;
  if (!NumberText(index, text)) return -1;
  return StrToInt32(text).value_or(kNotANumber);
}

std::int64_t TStringTokenizer::GetLong(std::int32_t index) {
  std::u16string text;
  if (!NumberText(index, text)) return -1;
  const std::string s = Utf16ToUtf8(text);
  if (s.empty()) return kNotANumber;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // A nonzero errno catches out-of-range values, which strtoll clamps. end == start catches text
  // with no digits, and *end rejects trailing characters such as "12x".
  if (errno != 0 || end == s.c_str() || *end != '\0') return kNotANumber;
  return v;
}

double TStringTokenizer::GetReal(std::int32_t index) {
  std::u16string text;
  if (!NumberText(index, text)) return -1.0;
  const std::string s = Utf16ToUtf8(text);
  // numeric_limits<double>::min() is the smallest positive normal double, not the most negative
  // one; it serves as the not-a-number result.
  if (s.empty()) return std::numeric_limits<double>::min();
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::numeric_limits<double>::min();
  return v;
}

}  // namespace arcavel
