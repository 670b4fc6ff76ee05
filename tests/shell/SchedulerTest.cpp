// The one clock of a form: a dozing timer is not waited for but runs when
// the loop wakes; a handler that waits lets the time pass on the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Scheduler.h"

namespace tw {
namespace {

struct Clocked {
  Scheduler Clock;
  std::vector<std::string> Fired;
  TTimer Frame{Clock, "frame", 16, true};
  TTimer Window{Clock, "window", 1000, true};
  Clocked() {
    Frame.OnTimer = [this] { Fired.push_back("frame@" + std::to_string(Clock.Now())); };
    Window.OnTimer = [this] { Fired.push_back("window@" + std::to_string(Clock.Now())); };
  }
};

TEST(Scheduler, ADozingTimerIsNotWaitedForAndRunsOnceWhenTheLoopWakes) {
  Clocked c;
  EXPECT_EQ(c.Clock.NextDueIn(), 16);
  c.Frame.SetDozing(true);
  EXPECT_EQ(c.Clock.NextDueIn(), 1000) << "the loop waits for the window timer only";
  // The loop wakes for the window timer: the frame timer runs once, late, beside it.
  c.Clock.RunRealtime(1000);
  EXPECT_EQ(c.Fired, (std::vector<std::string>{"frame@1000", "window@1000"}));
  c.Window.SetEnabled(false);
  EXPECT_GT(c.Clock.NextDueIn(), 1000 * 1000) << "nothing to wake for";
  // Awake again: at its pace from the last run.
  c.Frame.SetDozing(false);
  EXPECT_EQ(c.Clock.NextDueIn(), 16);
  // The virtual clock runs a dozing timer at its times, as a test needs it.
  c.Fired.clear();
  c.Frame.SetDozing(true);
  c.Clock.Advance(48);
  EXPECT_EQ(c.Fired, (std::vector<std::string>{"frame@1016", "frame@1032", "frame@1048"}));
}

TEST(Scheduler, AWaitLetsItsTimePassOnTheClockAndRunsNoTimer) {
  Clocked c;
  c.Clock.Wait(40);
  EXPECT_EQ(c.Clock.Now(), 40) << "the virtual clock";
  EXPECT_TRUE(c.Fired.empty());
  // What fell due meanwhile runs when the clock runs next, once each.
  c.Clock.Advance(0);
  EXPECT_EQ(c.Fired, (std::vector<std::string>{"frame@40"}));

  // On the real clock the time after the wait is the clock's.
  Millis real = 5000;
  c.Clock.FollowRealClock([&real] { return real; });
  c.Clock.Wait(1);
  EXPECT_EQ(c.Clock.Now(), 5000);
  real = 4000;  // a clock read earlier never takes the time back
  c.Clock.Wait(0);
  EXPECT_EQ(c.Clock.Now(), 5000);
}

}  // namespace
}  // namespace tw
