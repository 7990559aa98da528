// Timers as deadlines on a monotonic clock, run by whoever calls RunDue on
// the host's thread: the plugin at its next entry where the host has no
// message loop for it, and tests that move a manual clock by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ports/clock.h"

namespace arcavel {

// The process's steady clock.
class TSteadyClock final : public IClock {
 public:
  std::int64_t NowMs() const override;
  std::int64_t UnixNowMs() const override;
};

class TDeadlineTimers final : public ITimers {
 public:
  explicit TDeadlineTimers(const IClock& clock) : FClock(clock) {}

  TTimerId Start(std::int64_t intervalMs, bool repeat, std::function<void()> action) override;
  void Stop(TTimerId id) override;
  bool Active(TTimerId id) const override;
  void RunDue() override;
  // When the earliest deadline falls (on the clock); nullopt without timers.
  std::optional<std::int64_t> NextDueMs() const;

 private:
  struct TTimer {
    TTimerId Id;
    std::int64_t Due;
    std::int64_t Interval;
    bool Repeat;
    std::function<void()> Action;
  };
  const IClock& FClock;
  std::vector<TTimer> FTimers;
  TTimerId FNextId = 1;
  bool FRunning = false;
};

}  // namespace arcavel
