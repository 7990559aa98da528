// Deadlines on a clock moved by hand: one-shot and repeating timers, stop,
// order, and timers started or stopped by an action.
#include "platform/deadline_timers.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace arcavel {
namespace {

TEST(DeadlineTimers, FireInDeadlineOrderOnlyOnceTheirTimeHasCome) {
  test::TManualClock clock;
  TDeadlineTimers timers(clock);
  std::string fired;
  const TTimerId late = timers.Start(300, false, [&] { fired += "late "; });
  timers.Start(100, false, [&] { fired += "early "; });
  const TTimerId repeat = timers.Start(100, true, [&] { fired += "repeat "; });
  timers.RunDue();
  EXPECT_EQ(fired, "");
  clock.Advance(100);
  timers.RunDue();
  EXPECT_EQ(fired, "early repeat ");
  EXPECT_TRUE(timers.Active(late));
  clock.Advance(250);  // late's time came; repeat fires once however late
  timers.RunDue();
  EXPECT_EQ(fired, "early repeat repeat late ");
  EXPECT_FALSE(timers.Active(late));
  timers.Stop(repeat);
  clock.Advance(1000);
  timers.RunDue();
  EXPECT_EQ(fired, "early repeat repeat late ");
  timers.Stop(repeat);  // stopping twice does nothing
}

TEST(DeadlineTimers, AnActionMayRestartOrStopTimers) {
  test::TManualClock clock;
  TDeadlineTimers timers(clock);
  int cleared = 0;
  TTimerId other = timers.Start(100, false, [&] { ++cleared; });
  // Restarting: stop, then start again from now (the clipboard timer's way).
  clock.Advance(60);
  timers.Stop(other);
  other = timers.Start(100, false, [&] { ++cleared; });
  clock.Advance(60);
  timers.RunDue();
  EXPECT_EQ(cleared, 0) << "the full interval runs again from the restart";
  clock.Advance(40);
  timers.RunDue();
  EXPECT_EQ(cleared, 1);

  TTimerId second = 0;
  int secondFired = 0;
  timers.Start(10, false, [&] {
    timers.Stop(second);
    timers.Start(10, false, [&] { ++secondFired; });
  });
  second = timers.Start(10, false, [&] { ++secondFired; });
  clock.Advance(10);
  timers.RunDue();
  EXPECT_EQ(secondFired, 0) << "stopped by the first action; the new one is not due yet";
  clock.Advance(10);
  timers.RunDue();
  EXPECT_EQ(secondFired, 1);
}

}  // namespace
}  // namespace arcavel
