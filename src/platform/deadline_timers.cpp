// Deadline timers (see deadline_timers.h).
#include "platform/deadline_timers.h"

#include <algorithm>
#include <chrono>

namespace arcavel {

// Milliseconds on the steady clock, counted from an unspecified start; only differences between
// readings mean anything, and changes to the wall clock do not move it.
std::int64_t TSteadyClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock time in milliseconds since the Unix epoch; unlike NowMs, it can jump when the system
// time is changed.
std::int64_t TSteadyClock::UnixNowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TTimerId TDeadlineTimers::Start(std::int64_t intervalMs, bool repeat, std::function<void()> action) {
  // A negative interval is clamped to zero, so Start(-5, …) is due at once, on the next RunDue.
  const std::int64_t interval = std::max<std::int64_t>(intervalMs, 0);
  // Ids start at 1 and only increase, so a stopped or fired id is never handed out again.
  const TTimerId id = FNextId++;
  FTimers.push_back(TTimer{id, FClock.NowMs() + interval, interval, repeat, std::move(action)});
  return id;
}

void TDeadlineTimers::Stop(TTimerId id) {
  FTimers.erase(std::remove_if(FTimers.begin(), FTimers.end(), [id](const TTimer& t) { return t.Id == id; }),
                FTimers.end());
}

bool TDeadlineTimers::Active(TTimerId id) const {
  return std::any_of(FTimers.begin(), FTimers.end(), [id](const TTimer& t) { return t.Id == id; });
}

std::optional<std::int64_t> TDeadlineTimers::NextDueMs() const {
  std::optional<std::int64_t> next;
  for (const TTimer& t : FTimers)
    if (!next || t.Due < *next) next = t.Due;
  return next;
}

void TDeadlineTimers::RunDue() {
  // An action that enters the plugin again (a message box) must not run the
  // same deadlines twice.
  if (FRunning) return;
  FRunning = true;
  // Now is read once per call, so every rescheduled repeat lands after it and the loop ends.
  const std::int64_t now = FClock.NowMs();
  for (;;) {
    auto due = FTimers.end();
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
      if (it->Due <= now && (due == FTimers.end() || it->Due < due->Due)) due = it;
    if (due == FTimers.end()) break;
    // The action is copied before the erase below invalidates the iterator, and because the action
    // may itself start or stop timers.
    std::function<void()> action = due->Action;
    // A repeat with interval zero is dropped like a one-shot; rescheduling it at now would make it
    // due again forever.
    if (due->Repeat && due->Interval > 0) {
      // A repeating timer fires once per call however late it is.
      due->Due = now + due->Interval;
    } else {
      FTimers.erase(due);
    }
    try {
      action();
    } catch (...) {
      // Clearing the flag lets a later RunDue run after the exception has propagated.
      FRunning = false;
      throw;
    }
  }
  FRunning = false;
}

}  // namespace arcavel
