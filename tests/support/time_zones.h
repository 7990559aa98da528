// Fixed time zones for tests: a constant offset, and a zone with European
// daylight-saving rules (+1 h, +2 h from the last Sunday of March 01:00 UTC to
// the last Sunday of October 01:00 UTC).
#pragma once

#include "common/dates.h"

namespace arcavel::test {

class TFixedZone final : public ITimeZone {
 public:
  explicit TFixedZone(std::int32_t offsetSeconds) : FOffset(offsetSeconds) {}
  std::int32_t OffsetAtUtc(std::int64_t) const override { return FOffset; }

 private:
  std::int32_t FOffset;
};

class TCentralEuropeZone final : public ITimeZone {
 public:
  std::int32_t OffsetAtUtc(std::int64_t utcSeconds) const override;
};

// Installs a zone for the life of the object.
using TZoneScope = TLocalTimeZoneScope;

}  // namespace arcavel::test
