// Date-time conversions (see dates.h).
#include "common/dates.h"

#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace arcavel {
namespace {

// This is the installed zone, not owned; while it is null, every local/UTC conversion here passes
// values through unchanged and all offsets are 0.
const ITimeZone* gZone = nullptr;
constexpr std::int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end of a year; an era is 400 years
  // of 146097 days. Trace of 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080,
  // and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // This is the inverse of DaysFromCivil: the same era split, then the month is taken from the
  // March-based day of year, then the year is moved back for January and February.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Milliseconds since 1899-12-30 for a date-time, with the system's reading of
// negative values: the day part counts back, the time of day counts forward.
std::optional<std::int64_t> DateTimeToMs(TDateTime value) {
  // Non-finite values and values beyond 3 000 000 days (about 8 200 years either side) are
  // rejected, so the millisecond count stays far inside int64.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return std::nullopt;
  const double days = std::trunc(value);
  const double frac = std::fabs(value - days);
  // The fraction is taken as a magnitude and counted forward: -1.25 gives -86 400 000 + 21 600 000
  // = -64 800 000 ms, which is 1899-12-29 06:00.
  return static_cast<std::int64_t>(days) * kMsPerDay + std::llround(frac * kMsPerDay);
}

TDateTime MsToDateTime(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  // Floor division keeps the time of day in 0..86 399 999, and the sign is then restored the
  // system's way: -64 800 000 ms gives days -1 and rest 21 600 000, so the result is -1 - 0.25 =
  // -1.25.
  if (rest < 0) {
    --days;
    rest += kMsPerDay;
  }
  const double time = static_cast<double>(rest) / kMsPerDay;
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

constexpr std::int64_t kEpochDays1899 = -25569;  // 1899-12-30 in days from 1970-01-01

std::int64_t UnixSecondsOf(TDateTime value) {
  // Rounds to the nearest whole second with halves going up, taking every day as 86 400 seconds.
  return static_cast<std::int64_t>(std::floor((value - kUnixEpochDateTime) * 86400.0 + 0.5));
}

}  // namespace

void SetLocalTimeZone(const ITimeZone* zone) { gZone = zone; }
const ITimeZone* LocalTimeZone() { return gZone; }

TDateTime UnixMsToDateTime(std::int64_t ms) { return kUnixEpochDateTime + static_cast<double>(ms) / 86400000.0; }

TDateTime UnixMsToDateTimeRounded(std::int64_t ms) {
  // Under the default rounding mode, 1 500 ms and 2 500 ms both become 2 s.
  const double seconds = std::nearbyint(static_cast<double>(ms) / 1000.0);  // ties to even
  return kUnixEpochDateTime + seconds / 86400.0;
}

std::int32_t OffsetAtLocal(TDateTime local) {
  if (gZone == nullptr) return 0;
  const std::int64_t localSeconds = UnixSecondsOf(local);
  // The zone answers only for UTC instants, so the local time is first read as if it were UTC, and
  // the offset found there steps back to the real instant for a second lookup. At +02:00, local
  // 12:00 asks at 12:00 UTC, gets 7200, then asks at 10:00 UTC. Near a switch the two answers can
  // differ, and the second one is returned.
  const std::int32_t first = gZone->OffsetAtUtc(localSeconds);
  return gZone->OffsetAtUtc(localSeconds - first);
}

TDateTime UtcToLocal(TDateTime utc) {
  if (gZone == nullptr) return utc;
  // The offset is taken at the UTC instant itself, so one lookup is enough.
  return utc + gZone->OffsetAtUtc(UnixSecondsOf(utc)) / 86400.0;
}

TDateTime LocalToUtc(TDateTime local) { return local - OffsetAtLocal(local) / 86400.0; }

std::optional<TDateParts> DecodeDateTime(TDateTime value) {
  const auto ms = DateTimeToMs(value);
  if (!ms) return std::nullopt;
  // This is the same floor split as in MsToDateTime, so a negative value still has its time of day
  // counted forward.
  std::int64_t days = *ms / kMsPerDay;
  std::int64_t rest = *ms % kMsPerDay;
  if (rest < 0) {
    --days;
    rest += kMsPerDay;
  }
  std::int64_t y;
  unsigned m, d;
  // Adding -25569 turns days since 1899-12-30 into days since 1970-01-01: 25569.5 gives day 0 and
  // rest 43 200 000, which is 1970-01-01 12:00:00.000.
  CivilFromDays(days + kEpochDays1899, y, m, d);
  // Years outside 1..9999 give nullopt even when the value itself converts.
  if (y < 1 || y > 9999) return std::nullopt;
  return TDateParts{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                    static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                    static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000)};
}

std::optional<TDateTime> EncodeDateTime(const TDateParts& p) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Hour < 0 || p.Hour > 23 ||
      p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
    return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (p.Year % 4 == 0 && p.Year % 100 != 0) || p.Year % 400 == 0;
  // February gets a 29th day only in Gregorian leap years: 2024 and 2000 qualify, 1900 does not.
  if (p.Day > kDays[p.Month - 1] + (p.Month == 2 && leap ? 1 : 0)) return std::nullopt;
  const std::int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) - kEpochDays1899;
  const std::int64_t ms = days * kMsPerDay + ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  // The result goes through MsToDateTime, so dates before 1899-12-30 come out in the negative
  // reading, with the time as a positive fraction.
  return MsToDateTime(ms);
}

TFileTime DateTimeToFileTimeEx(TDateTime value, bool isLocal) {
  if (isLocal) value = LocalToUtc(value);
  const auto parts = DecodeDateTime(value);
  // FILETIME starts in 1601 and this range ends at year 30827; outside it, or for a value that
  // does not decode, the result is {0, 0}.
  if (!parts || parts->Year < 1601 || parts->Year > 30827) return {0, 0};
  const std::int64_t days = DaysFromCivil(parts->Year, static_cast<unsigned>(parts->Month),
                                          static_cast<unsigned>(parts->Day)) - DaysFromCivil(1601, 1, 1);
  const std::int64_t ms = days * kMsPerDay +
                          ((parts->Hour * 60LL + parts->Minute) * 60 + parts->Second) * 1000 + parts->Millisecond;
  // One millisecond is 10 000 ticks of 100 ns, and the 64-bit count is split into its low and high
  // 32-bit halves.
  const std::uint64_t ticks = static_cast<std::uint64_t>(ms) * 10000ULL;
  return {static_cast<std::uint32_t>(ticks & 0xFFFFFFFFu), static_cast<std::uint32_t>(ticks >> 32)};
}

std::optional<TDateTime> Iso8601ToDateTimeUtc(std::u16string_view text) {
  // The text is trimmed and converted to UTF-8 so parsing works on bytes; digits() reads exactly n
  // decimal digits at pos and fails if the text is shorter.
  const std::string s = Utf16ToUtf8(Trim(text));
  auto digits = [&](std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  TDateParts p{0, 0, 0, 0, 0, 0, 0};
  // The date must be exactly YYYY-MM-DD, and the size check runs before s[4] and s[7] are read.
  if (!digits(0, 4, p.Year) || s.size() < 10 || s[4] != '-' || !digits(5, 2, p.Month) || s[7] != '-' ||
      !digits(8, 2, p.Day))
    return std::nullopt;
  std::size_t pos = 10;
  int offsetSeconds = 0;
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
    if (!digits(pos + 1, 2, p.Hour) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, p.Minute))
      return std::nullopt;
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(pos + 1, 2, p.Second)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        std::size_t end = pos + 1;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end == pos + 1) return std::nullopt;
        // Fraction digits are padded or cut to three: ".5" gives 500 ms and ".12345" gives 123 ms;
        // digits past the third are skipped.
        const std::string frac = (s.substr(pos + 1, end - pos - 1) + "000").substr(0, 3);
        p.Millisecond = std::stoi(frac);
        pos = end;
      }
    }
    if (pos < s.size()) {
      if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
      } else if (s[pos] == '+' || s[pos] == '-') {
        const int sign = s[pos] == '-' ? -1 : 1;
        int hh = 0, mm = 0;
        if (!digits(pos + 1, 2, hh)) return std::nullopt;
        pos += 3;
        // The zone may be written +HH, +HHMM or +HH:MM, and "+02" alone gives 7 200 s.
        if (pos < s.size() && s[pos] == ':') ++pos;
        if (pos < s.size()) {
          if (!digits(pos, 2, mm)) return std::nullopt;
          pos += 2;
        }
        if (hh > 23 || mm > 59) return std::nullopt;
        offsetSeconds = sign * (hh * 3600 + mm * 60);
      }
    }
    if (pos != s.size()) return std::nullopt;
  }
  const auto local = EncodeDateTime(p);
  if (!local) return std::nullopt;
  // The fields are read as wall time in the given zone, and then the offset is taken off:
  // "2026-05-31T00:00:00+02:00" ends at 2026-05-30 22:00 UTC.
  return *local - offsetSeconds / 86400.0;
}

std::u16string DateTimeToIso8601(TDateTime value, bool isLocal) {
  const auto parts = DecodeDateTime(value);
  if (!parts) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", parts->Year, parts->Month, parts->Day,
                parts->Hour, parts->Minute, parts->Second, parts->Millisecond);
  std::string out = buf;
  // The offset is the one of the local reading of value, found by OffsetAtLocal; a UTC value, or a
  // zone at UTC at that time, gets "Z".
  const std::int32_t offset = isLocal ? OffsetAtLocal(value) : 0;
  if (offset == 0) {
    out += "Z";
  } else {
    const std::int32_t a = offset < 0 ? -offset : offset;
    // Sign and magnitude are split so -5 400 s prints as "-01:30"; seconds in the offset are
    // dropped.
    std::snprintf(buf, sizeof buf, "%c%.2d:%.2d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buf;
  }
  return Utf8ToUtf16(out);
}

std::u16string ITimeZone::ShortDate(int year, int month, int day) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  std::u16string out;
  // The formatted text is ASCII, so each char is widened one-to-one.
  for (const char* c = buf; *c != '\0'; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

bool ITimeZone::ParseShortDate(std::u16string_view text, int& year, int& month, int& day) const {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  // Only spaces are trimmed, and the text must then be exactly ten characters with dashes at
  // positions 4 and 7.
  if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      parts[p] = parts[p] * 10 + (text[i] - u'0');
    }
  year = parts[0];
  month = parts[1];
  day = parts[2];
  // The out fields are written even for an invalid date; the result comes from EncodeDateTime, so
  // 2023-02-29 or month 13 gives false.
  return EncodeDateTime({year, month, day, 0, 0, 0, 0}).has_value();
}

}  // namespace arcavel
