// The timer port on Windows: deadlines that also fire through the host's
// message loop, from a window timer on a message-only window of the thread
// that started them (the host's main thread), so an access code is wiped at
// its time even while the user does nothing. They run through the entry the
// library sets (which takes the plugin's lock), like any call of the host.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/deadline_timers.h"

namespace arcavel {

class TWin32Timers final : public ITimers {
 public:
  explicit TWin32Timers(const IClock& clock);
  ~TWin32Timers() override;
  TWin32Timers(const TWin32Timers&) = delete;
  TWin32Timers& operator=(const TWin32Timers&) = delete;

  TTimerId Start(std::int64_t intervalMs, bool repeat, std::function<void()> action) override;
  void Stop(TTimerId id) override;
  bool Active(TTimerId id) const override;
  void RunDue() override;

  // How a window timer enters the library: entry(run) must call run, with
  // whatever the library holds for a call of the host.
  void SetEntry(std::function<void(const std::function<void()>&)> entry) { FEntry = std::move(entry); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Sets the window timer to the earliest deadline (or stops it).
  void Rearm();
  void OnTimer();

  const IClock& FClock;
  TDeadlineTimers FDeadlines;
  HWND FWindow = nullptr;
  std::function<void(const std::function<void()>&)> FEntry;
};

}  // namespace arcavel
