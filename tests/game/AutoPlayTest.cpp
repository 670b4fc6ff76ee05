#include <gtest/gtest.h>

#include "AutoPlayer.h"
#include "support/Harness.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

HarnessOptions Headless(uint32_t seed) {
  HarnessOptions o;
  o.Offscreen = false;
  o.Seed = seed;
  return o;
}

// The autoplayer wins the first five levels from the main menu on a fixed seed.
TEST(AutoPlay, CompletesFiveLevels) {
  Harness h(Headless(7));
  h->MenuSel = 1;
  h.Press(vk::Return);  // Start
  ASSERT_EQ(h->CurScreen, "Game");
  test::AutoPlayer bot(h.F());
  int frames = 0;
  while (h->Level <= 5 && frames < 20000 && (h->CurScreen == "Game")) {
    bot.Step([&] { h.Frames(1); });
    ++frames;
  }
  EXPECT_GE(h->Level, 6) << "stopped on " << h->CurScreen << " after " << frames << " frames";
  EXPECT_GT(h->LocalScore(), 0u);
}

}  // namespace
}  // namespace tw
