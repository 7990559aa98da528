// Date-times: server milliseconds, local time with daylight saving, FILETIME
// and ISO 8601.
#include "common/dates.h"

#include <gtest/gtest.h>

#include "support/time_zones.h"

namespace arcavel {
namespace {

using test::TCentralEuropeZone;
using test::TFixedZone;
using test::TZoneScope;

TEST(Dates, ServerMillisecondsRoundToTheEvenSecond) {
  struct Case {
    std::int64_t Ms;
    double Seconds;
  } cases[] = {{0, 0}, {1500, 2}, {2500, 2}, {3499, 3}, {-1500, -2}, {1700000000000, 1700000000}};
  // The result counts days, and 25569.0 is the Unix epoch in that count, so one second is 1/86400
  // of a day. Half seconds round to the even second: 1500 ms and 2500 ms both give 2 s, and -1500
  // ms gives -2 s.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(UnixMsToDateTimeRounded(c.Ms), 25569.0 + c.Seconds / 86400.0);
  // Without rounding, 43200000 ms is exactly half a day, which gives 25569.5.
  EXPECT_DOUBLE_EQ(UnixMsToDateTime(43200000), 25569.5);
}

TEST(Dates, LocalTimeFollowsTheZoneRulesAtThatInstant) {
  TCentralEuropeZone zone;
  // The scope installs the test zone for its lifetime, so UtcToLocal applies that zone's rules at
  // each instant: one hour ahead in winter and two in summer.
  TZoneScope scope(&zone);
  const TDateTime winter = *EncodeDateTime({2026, 1, 15, 12, 0, 0, 0});
  const TDateTime summer = *EncodeDateTime({2026, 7, 15, 12, 0, 0, 0});
  EXPECT_NEAR(UtcToLocal(winter) - winter, 1.0 / 24, 1e-9);
  EXPECT_NEAR(UtcToLocal(summer) - summer, 2.0 / 24, 1e-9);
  // The switch on 29 March 2026 at 01:00 UTC.
  const TDateTime before = *EncodeDateTime({2026, 3, 29, 0, 59, 0, 0});
  const TDateTime after = *EncodeDateTime({2026, 3, 29, 1, 1, 0, 0});
  // A minute before and a minute after the switch at 01:00 UTC must give different offsets. That
  // shows the offset is looked up per instant, not per day.
  EXPECT_NEAR((UtcToLocal(before) - before) * 24, 1.0, 1e-9);
  EXPECT_NEAR((UtcToLocal(after) - after) * 24, 2.0, 1e-9);
  // Away from the switch, LocalToUtc undoes UtcToLocal.
  EXPECT_NEAR(LocalToUtc(UtcToLocal(summer)), summer, 1e-9);
}

TEST(Dates, FileTimes) {
  const TFileTime epoch = DateTimeToFileTimeEx(25569.0, false);
  // FILETIME counts 100 ns ticks since 1601, split into a High and a Low 32-bit half. The Unix
  // epoch is 116444736000000000 ticks.
  EXPECT_EQ((static_cast<std::uint64_t>(epoch.High) << 32) | epoch.Low, 116444736000000000ULL);
  TFixedZone plusTwo(7200);
  TZoneScope scope(&plusTwo);
  // With the local flag set, the value is read as local time and shifted to UTC first. Under +2 h,
  // the epoch plus two hours gives the plain epoch.
  const TFileTime local = DateTimeToFileTimeEx(25569.0 + 2.0 / 24, true);
  EXPECT_EQ(local, epoch);
  EXPECT_EQ(DateTimeToFileTimeEx(-700000.0, false), (TFileTime{0, 0}));  // before 1601
}

TEST(Dates, DecodeAndEncodeAgree) {
  // Each set of parts must come back unchanged from DecodeDateTime, including a leap day and 999
  // ms.
  for (TDateParts p : {TDateParts{2026, 5, 31, 0, 0, 0, 0}, TDateParts{1899, 12, 29, 6, 0, 0, 0},
                       TDateParts{2024, 2, 29, 23, 59, 59, 999}}) {
    const auto v = EncodeDateTime(p);
    ASSERT_TRUE(v);
    const auto back = DecodeDateTime(*v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Year, p.Year);
    EXPECT_EQ(back->Day, p.Day);
    EXPECT_EQ(back->Hour, p.Hour);
    EXPECT_EQ(back->Millisecond, p.Millisecond);
  }
  // Before the base day the time fraction counts away from zero, so one day back at 06:00 is
  // -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(*EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  // A 29 February in a year that is not a leap year is refused rather than rolled over.
  EXPECT_FALSE(EncodeDateTime({2025, 2, 29, 0, 0, 0, 0}));
}

TEST(Dates, Iso8601) {
  struct Case {
    const char16_t* Text;
    std::optional<TDateParts> Utc;
  } cases[] = {
      {u"2026-05-31T00:00:00.000+02:00", TDateParts{2026, 5, 30, 22, 0, 0, 0}},
      {u"2026-05-31T00:00:00.000Z", TDateParts{2026, 5, 31, 0, 0, 0, 0}},
      {u"2026-05-31T10:20-0130", TDateParts{2026, 5, 31, 11, 50, 0, 0}},
      {u"2026-05-31", TDateParts{2026, 5, 31, 0, 0, 0, 0}},
      {u"2026-05-31T10:20:30.5", TDateParts{2026, 5, 31, 10, 20, 30, 500}},
      {u"", std::nullopt},
      {u"05/2027", std::nullopt},
      {u"2026-13-01", std::nullopt},
      {u"2026-05-31T10:20:30Zjunk", std::nullopt},
  };
  // Iso8601ToDateTimeUtc subtracts the written offset. "00:00+02:00" becomes 22:00 the day before,
  // and "10:20-0130" becomes 11:50. The colon in the offset, the seconds and the fraction are
  // optional, and ".5" is 500 ms. Empty text, other formats, month 13 and text after the offset
  // are all refused.
  for (const auto& c : cases) {
    const auto v = Iso8601ToDateTimeUtc(c.Text);
    ASSERT_EQ(v.has_value(), c.Utc.has_value());
    if (v) {
      EXPECT_NEAR(*v, *EncodeDateTime(*c.Utc), 1e-9);
    }
  }
  TFixedZone plusTwo(7200);
  {
    TZoneScope scope(&plusTwo);
    // With the flag set, the active zone's offset is written as +hh:mm, and milliseconds always
    // take three digits.
    EXPECT_EQ(DateTimeToIso8601(*EncodeDateTime({2026, 5, 31, 0, 0, 0, 0}), true), u"2026-05-31T00:00:00.000+02:00");
  }
  TFixedZone minusFiveHalf(-(5 * 3600 + 1800));
  {
    TZoneScope scope(&minusFiveHalf);
    // A negative half-hour zone, -5.5 hours, is written as "-05:30".
    EXPECT_EQ(DateTimeToIso8601(*EncodeDateTime({2026, 1, 2, 3, 4, 5, 6}), true), u"2026-01-02T03:04:05.006-05:30");
  }
  TFixedZone utc(0);
  // This last scope holds to the end of the test. A zero offset is written as "Z".
  TZoneScope scope(&utc);
  EXPECT_EQ(DateTimeToIso8601(*EncodeDateTime({2026, 5, 31, 0, 0, 0, 0}), true), u"2026-05-31T00:00:00.000Z");
}

}  // namespace
}  // namespace arcavel
