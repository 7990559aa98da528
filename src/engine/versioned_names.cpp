// Versioned names (see versioned_names.h).
#include "engine/versioned_names.h"

#include <optional>

#include "common/text.h"

namespace arcavel {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A whole decimal number of 32 bits (digits only); nullopt otherwise.
std::optional<std::int32_t> WholeNumber(std::u16string_view text) {
  // Ten digits at most: any longer run is already beyond INT32_MAX, and ten digits cannot overflow
  // the 64-bit sum. Empty text is no number.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  // For example, "2147483648" passes the length check but exceeds INT32_MAX here, so it is no
  // number.
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<int> TwoDigits(std::u16string_view text) {
  if (text.size() != 2 || !IsDigit(text[0]) || !IsDigit(text[1])) return std::nullopt;
  return (text[0] - u'0') * 10 + (text[1] - u'0');
}

bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // A year divisible by 400 is a leap year even though it is divisible by 100: 2000 gives February
  // 29 days, 2100 would give 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::u16string TwoDigitText(int value) {
  std::u16string text;
  text.push_back(static_cast<char16_t>(u'0' + (value / 10) % 10));
  text.push_back(static_cast<char16_t>(u'0' + value % 10));
  return text;
}

std::u16string DateText(const TVersionDate& date) {
  // Only the last two digits of the year are kept, and parsing reads them back as 2000 + yy. For
  // example, 2024-03-07 gives "240307".
  return TwoDigitText(date.Year % 100) + TwoDigitText(date.Month) + TwoDigitText(date.Day);
}

constexpr std::u16string_view kMarker = u"_ver_";
constexpr std::u16string_view kShortMarker = u"_ver";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The first len units of text, one fewer when that would split a pair.
std::u16string_view Head(std::u16string_view text, std::size_t len) {
  if (len >= text.size()) return text;
  // A high surrogate as the last unit kept would be cut from its pair, so one unit fewer is taken.
  if (len > 0 && IsHighSurrogate(text[len - 1])) --len;
  return text.substr(0, len);
}

}  // namespace

TVersionedName ParseVersionedName(std::u16string_view stem) {
  TVersionedName result;
  result.Base = std::u16string(stem);
  // Both markers are searched in an ASCII-lowercased copy, so "_VER_" matches too; the position
  // found is then applied to stem itself.
  const std::u16string lower = LowerCaseAscii(stem);
  // Once "_ver_" is found, the base is cut there even when the rest is neither a number nor a
  // date. For example, "a_ver_x" gives Base "a" and Kind vkNone. The short marker is then not
  // tried.
  std::size_t pos = lower.find(kMarker);
  if (pos != std::u16string::npos) {
    const std::u16string_view rest = stem.substr(pos + kMarker.size());
    result.Base = std::u16string(stem.substr(0, pos));
    if (auto number = WholeNumber(rest)) {
      result.Kind = vkNumber;
      result.Number = *number;
      return result;
    }
    // The date form needs six characters and a "_" at index 6. For example, in "240307_jo" the
    // owner is "jo".
    if (rest.size() < 7 || rest[6] != u'_') return result;
    const auto yy = TwoDigits(rest.substr(0, 2));
    const auto mm = TwoDigits(rest.substr(2, 2));
    const auto dd = TwoDigits(rest.substr(4, 2));
    if (!yy || !mm || !dd || !IsCalendarDate(2000 + *yy, *mm, *dd)) return result;
    result.Date = TVersionDate{2000 + *yy, *mm, *dd};
    result.Owner = std::u16string(rest.substr(7));
    // The first "_" after the date splits the user from the domain. For example, "jo_HQ" gives
    // user "jo" and domain "HQ"; "jo_a_b" gives user "jo" and domain "a_b".
    const std::size_t split = result.Owner.find(u'_');
    if (split == std::u16string::npos) {
      result.Kind = vkUser;
      result.User = result.Owner;
    } else {
      result.Kind = vkUserDomain;
      result.User = result.Owner.substr(0, split);
      result.Domain = result.Owner.substr(split + 1);
    }
    return result;
  }
  // Reached only without "_ver_". The number must be positive: "plan_ver3" gives Base "plan" and
  // number 3, while "plan_ver0" stays vkNone with the whole stem as base.
  pos = lower.find(kShortMarker);
  if (pos != std::u16string::npos) {
    const auto number = WholeNumber(stem.substr(pos + kShortMarker.size()));
    if (number && *number > 0) {
      result.Kind = vkNumber;
      result.Base = std::u16string(stem.substr(0, pos));
      result.Number = *number;
    }
  }
  return result;
}

std::u16string BuildVersionedName(std::u16string_view name, const TVersionContext& context) {
  const std::u16string ext = ExtractFileExt(name);
  // The extension is taken off before parsing and put back at the end. The base has already lost
  // any earlier version part, so versions replace each other instead of stacking.
  const TVersionedName parsed = ParseVersionedName(name.substr(0, name.size() - ext.size()));
  switch (context.Type) {
    case verDaily:
      return parsed.Base + u"_ver_" + DateText(context.Today) + u"_" + context.User + u"_" + context.Domain + ext;
    case verNumber:
      // Number is 1 when the name carries none, so "report.docx" becomes "report_ver_2.docx" and
      // "report_ver_4.docx" becomes "report_ver_5.docx". Widening to 64 bits keeps INT32_MAX + 1
      // from overflowing.
      return parsed.Base + u"_ver_" + IntToStr(static_cast<std::int64_t>(parsed.Number) + 1) + ext;
    case verUserDaily:
      return parsed.Base + u"_ver_" + DateText(context.Today) + u"_" + context.User + ext;
    default:
      return std::u16string(name);
  }
}

bool NeedsNewVersion(std::u16string_view name, const TVersionContext& context) {
  if (context.Type != verDaily && context.Type != verNumber && context.Type != verUserDaily) return false;
  const std::u16string ext = ExtractFileExt(name);
  const TVersionedName parsed = ParseVersionedName(name.substr(0, name.size() - ext.size()));
  // Only a dated kind can be today's own version; plain and numbered names always need a new one.
  if (parsed.Kind != vkUserDomain && parsed.Kind != vkUser) return true;
  if (parsed.Date != context.Today) return true;
  // Today's version by this user: what follows the date is the user and
  // domain as a daily name writes them, or the user alone. Compared whole,
  // so that a user or domain with "_" in it is still recognised.
  const bool mine = SameText(parsed.Owner, context.User + u"_" + context.Domain) ||
                    SameText(parsed.Owner, context.User);
  return !mine;
}

TVersionKind SplitVersionedName(std::u16string_view name, std::u16string& base, std::u16string& versionPart) {
  base.clear();
  versionPart.clear();
  const std::u16string lower = LowerCaseAscii(name);
  std::size_t pos = lower.find(kMarker);
  // Unlike parsing, "_ver" alone splits the name even with no number after it, so base and
  // versionPart may be set while the kind returned is vkNone.
  if (pos == std::u16string::npos) pos = lower.find(kShortMarker);
  if (pos != std::u16string::npos) {
    base = std::u16string(name.substr(0, pos));
    versionPart = std::u16string(name.substr(pos));
  }
  const std::u16string ext = ExtractFileExt(name);
  return ParseVersionedName(name.substr(0, name.size() - ext.size())).Kind;
}

bool TruncateNames(std::u16string& recordName, std::u16string& fileName) {
  bool changed = false;
  for (std::u16string* name : {&recordName, &fileName}) {
    // Names shorter than kLongNameLimit stay as they are.
    if (name->size() < kLongNameLimit) continue;
    std::u16string base, tail;
    SplitVersionedName(*name, base, tail);
    if (tail.empty() || tail.size() >= kShortenedNameLength) {
      // No version part (or one too long to keep): the extension stays.
      tail = ExtractFileExt(*name);
      // An extension as long as the limit is dropped as well, and the base then fills the whole
      // length.
      if (tail.size() >= kShortenedNameLength) tail.clear();
      base = name->substr(0, name->size() - tail.size());
    }
    // For example, a 300-unit name ending in "_ver_5.docx" keeps that 11-unit tail and 243 units
    // of its base, 254 in all.
    std::u16string shortened = std::u16string(Head(base, kShortenedNameLength - tail.size())) + tail;
    if (shortened != *name) {
      *name = std::move(shortened);
      changed = true;
    }
  }
  return changed;
}

}  // namespace arcavel
