// The Windows timer port fires deadlines from the thread's message loop:
// without any entry into the library, through the entry it was given, never
// after being stopped, again and again when repeating. Run under Wine by the
// test command; prints one line per check and exits non-zero on a failure.
#include <windows.h>

#include <cstdio>

#include "platform/deadline_timers.h"
#include "platform/win32/win32_timers.h"

namespace {

int gFailures = 0;

void Check(const char* name, bool ok) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", name);
  if (!ok) ++gFailures;
}

// Dispatches the thread's messages for ms milliseconds, as a host's loop does.
void Pump(DWORD ms) {
  const DWORD end = ::GetTickCount() + ms;
  while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace

int wmain() {
  arcavel::TSteadyClock clock;
  arcavel::TWin32Timers timers(clock);
  int entries = 0;
  timers.SetEntry([&](const std::function<void()>& run) {
    ++entries;
    run();
  });

  // Measured against the clock the timers run on: a slow start of the
  // process must not make the check flaky, firing early must fail it.
  int once = 0;
  std::int64_t firedAfter = -1;
  const std::int64_t started = clock.NowMs();
  timers.Start(50, false, [&] {
    ++once;
    firedAfter = clock.NowMs() - started;
  });
  Pump(500);
  Check("a deadline does not fire early", once == 0 || firedAfter >= 50);
  Check("a deadline fires from the message loop, once", once == 1);
  Check("it fired through the library's entry", entries >= 1);

  int stopped = 0;
  const arcavel::TTimerId id = timers.Start(50, false, [&] { ++stopped; });
  timers.Stop(id);
  Pump(200);
  Check("a stopped deadline never fires", stopped == 0 && !timers.Active(id));

  int repeated = 0;
  const arcavel::TTimerId every = timers.Start(30, true, [&] { ++repeated; });
  Pump(400);
  timers.Stop(every);
  const int seen = repeated;
  Pump(150);
  Check("a repeating timer fires again and again", seen >= 3);
  Check("and not after it was stopped", repeated == seen);

  int direct = 0;
  timers.Start(0, false, [&] { ++direct; });
  timers.RunDue();
  Check("due deadlines also run at an entry point", direct == 1);
  return gFailures == 0 ? 0 : 1;
}
