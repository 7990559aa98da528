// Fixed time zones for tests (see time_zones.h).
#include "support/time_zones.h"

namespace arcavel::test {
namespace {

// Unix seconds of 01:00 UTC on the last Sunday of a month.
std::int64_t LastSundayOneUtc(int year, int month) {
  const int daysIn = month == 3 || month == 10 ? 31 : 30;
  const auto last = EncodeDateTime({year, month, daysIn, 1, 0, 0, 0});
  // 1899-12-30 was a Saturday: day number 1 is a Sunday.
  const std::int64_t day = static_cast<std::int64_t>(*last);
  const std::int64_t back = ((day - 1) % 7 + 7) % 7;
  return (day - back - 25569) * 86400 + 3600;
}

}  // namespace

std::int32_t TCentralEuropeZone::OffsetAtUtc(std::int64_t utcSeconds) const {
  const auto parts = DecodeDateTime(kUnixEpochDateTime + static_cast<double>(utcSeconds) / 86400.0);
  if (!parts) return 3600;
  const bool summer = utcSeconds >= LastSundayOneUtc(parts->Year, 3) && utcSeconds < LastSundayOneUtc(parts->Year, 10);
  return summer ? 7200 : 3600;
}

}  // namespace arcavel::test
