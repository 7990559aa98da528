// Clock and timer port: a monotonic clock, and deadlines that run an action on
// the host's thread once they have passed. Where the host has a message loop
// the platform fires them from it; elsewhere the plugin runs the due ones at
// its next entry (RunDue). Nothing here starts a thread.
#pragma once

#include <cstdint>
#include <functional>

namespace arcavel {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds on a clock that never goes back (its zero is arbitrary).
  virtual std::int64_t NowMs() const = 0;
  // The wall clock: milliseconds since 1970-01-01 UTC.
  virtual std::int64_t UnixNowMs() const = 0;
};

using TTimerId = std::uint64_t;

class ITimers {
 public:
  virtual ~ITimers() = default;
  // Runs action once intervalMs from now (again every intervalMs when
  // repeat, until stopped). The id is never 0.
  virtual TTimerId Start(std::int64_t intervalMs, bool repeat, std::function<void()> action) = 0;
  // Stopping an unknown or finished timer does nothing.
  virtual void Stop(TTimerId id) = 0;
  virtual bool Active(TTimerId id) const = 0;
  // Runs the actions whose time has come, in deadline order.
  virtual void RunDue() = 0;
};

}  // namespace arcavel
