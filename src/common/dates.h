// Date-times as the system counts them: days since 1899-12-30 00:00 as a
// double, the fraction being the time of day (1970-01-01 = 25569.0). Local
// time comes from the time zone the platform installs (UTC until then).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/find_data.h"

namespace arcavel {

using TDateTime = double;
inline constexpr TDateTime kUnixEpochDateTime = 25569.0;

// The local time-zone rules: the offset from UTC in seconds (east positive)
// in force at a UTC instant.
class ITimeZone {
 public:
  virtual ~ITimeZone() = default;
  virtual std::int32_t OffsetAtUtc(std::int64_t utcSeconds) const = 0;
  // A date as the user reads and types it (the short date of the user's
  // settings where the system has them); the defaults are YYYY-MM-DD.
  virtual std::u16string ShortDate(int year, int month, int day) const;
  virtual bool ParseShortDate(std::u16string_view text, int& year, int& month, int& day) const;
};

// Installs the zone used for local times (nullptr: UTC). Not owned.
void SetLocalTimeZone(const ITimeZone* zone);
const ITimeZone* LocalTimeZone();

// The platform's zone in force for as long as the scope lives: the
// composition root (the plugin library, a tool, a test) holds one.
class TLocalTimeZoneScope {
 public:
  explicit TLocalTimeZoneScope(const ITimeZone& zone) : TLocalTimeZoneScope(&zone) {}
  // nullptr: UTC.
  explicit TLocalTimeZoneScope(const ITimeZone* zone) : FPrevious(LocalTimeZone()) { SetLocalTimeZone(zone); }
  ~TLocalTimeZoneScope() { SetLocalTimeZone(FPrevious); }
  TLocalTimeZoneScope(const TLocalTimeZoneScope&) = delete;
  TLocalTimeZoneScope& operator=(const TLocalTimeZoneScope&) = delete;

 private:
  const ITimeZone* FPrevious;
};

// 25569 + ms / 86 400 000, no rounding.
TDateTime UnixMsToDateTime(std::int64_t ms);
// Server "modified" milliseconds: rounded to whole seconds (ties to even),
// as UTC.
TDateTime UnixMsToDateTimeRounded(std::int64_t ms);
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);
// Offset in seconds at a local date-time (the offset whose local time it is).
std::int32_t OffsetAtLocal(TDateTime local);

// A date-time as a Windows FILETIME (100 ns since 1601-01-01), taken as local
// time and converted to UTC when isLocal; {0, 0} for a date out of range.
TFileTime DateTimeToFileTimeEx(TDateTime value, bool isLocal);

struct TDateParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// Splits a date-time (rounded to the millisecond); nullopt out of range.
std::optional<TDateParts> DecodeDateTime(TDateTime value);
std::optional<TDateTime> EncodeDateTime(const TDateParts& parts);

// ISO 8601 text to a date-time in UTC ("2026-05-31T00:00:00.000+02:00",
// "...Z", a date alone; a text without a zone is taken as UTC).
std::optional<TDateTime> Iso8601ToDateTimeUtc(std::u16string_view text);
// A date-time as ISO 8601 with milliseconds; a local value gets its offset
// ("+02:00") unless the zone is at UTC then ("Z").
std::u16string DateTimeToIso8601(TDateTime value, bool isLocal);

}  // namespace arcavel
