// The one clock of a form: a handler that waits lets the time pass on it.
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
