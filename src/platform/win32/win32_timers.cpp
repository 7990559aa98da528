// The timer port on Windows (see win32_timers.h).
#include "platform/win32/win32_timers.h"

#include "platform/win32/win32_module.h"

namespace arcavel {
namespace {

constexpr wchar_t kWindowClass[] = L"ArcavelPluginTimers";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

// FDeadlines is built on the same clock, so the deadlines it reports share a time base with the
// NowMs that Rearm subtracts from them.
TWin32Timers::TWin32Timers(const IClock& clock) : FClock(clock), FDeadlines(clock) {}

TWin32Timers::~TWin32Timers() {
  if (FWindow != nullptr) {
    ::KillTimer(FWindow, kTimerId);
    ::DestroyWindow(FWindow);
    ::UnregisterClassW(kWindowClass, win32::ThisModule());
  }
}

LRESULT CALLBACK TWin32Timers::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    // The pointer is stored by Rearm right after the window is made; while it is still null the
    // message is just consumed.
    if (auto* self = reinterpret_cast<TWin32Timers*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) self->OnTimer();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void TWin32Timers::OnTimer() {
  ::KillTimer(FWindow, kTimerId);
  // A window timer repeats until it is killed, so it is killed first. The lambda lets FEntry wrap
  // RunDue in whatever the library holds, and RunDue rearms for whatever deadlines remain.
  const std::function<void()> run = [this] { RunDue(); };
  try {
    if (FEntry)
      FEntry(run);
    else
      run();
  } catch (...) {
    // Nothing crosses into the host's message loop.
  }
  // Rearms even when the run threw, so the deadlines that are left still get a window timer.
  Rearm();
}

void TWin32Timers::Rearm() {
  const std::optional<std::int64_t> next = FDeadlines.NextDueMs();
  if (!next) {
    if (FWindow != nullptr) ::KillTimer(FWindow, kTimerId);
    return;
  }
  if (FWindow == nullptr) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = win32::ThisModule();
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    FWindow = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, win32::ThisModule(),
                                nullptr);
    if (FWindow == nullptr) return;  // the deadlines still run at the next entry
    ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  const std::int64_t wait = *next - FClock.NowMs();
  // For example, a deadline at 1500 with the clock at 1000 waits 500 ms. A deadline already past
  // waits USER_TIMER_MINIMUM, so an overdue timer fires as soon as possible. A very long wait is
  // clamped to fit and is measured again when the timer fires.
  const UINT ms = wait <= 0 ? USER_TIMER_MINIMUM : (wait > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<UINT>(wait));
  ::SetTimer(FWindow, kTimerId, ms, nullptr);
}

TTimerId TWin32Timers::Start(std::int64_t intervalMs, bool repeat, std::function<void()> action) {
  // Each Start or Stop is followed by Rearm, so the window timer always follows the earliest
  // deadline.
  const TTimerId id = FDeadlines.Start(intervalMs, repeat, std::move(action));
  Rearm();
  return id;
}

void TWin32Timers::Stop(TTimerId id) {
  FDeadlines.Stop(id);
  Rearm();
}

bool TWin32Timers::Active(TTimerId id) const { return FDeadlines.Active(id); }

void TWin32Timers::RunDue() {
  FDeadlines.RunDue();
  Rearm();
}

}  // namespace arcavel
