// Scenery: the wave, bubbles, the seaweed of the backgrounds.
#include <gtest/gtest.h>

#include "PlayFixture.h"

namespace tw {
namespace {

using test::Play;

TEST(Scenery, WaveSlidesBetweenMinusOneAndMinusHundred) {
  Play p;
  p.StartAndPlay();
  p.BlockSpawns();
  p.h->Sim.StopClock();
  TVolna& wave = *p.h->Volna;
  EXPECT_EQ(wave.Y, 183);
  // Both extremes start outside the wave's range of -100 to -1, so the first frame replaces them.
  int prev = wave.X, lowest = 0, highest = -200;
  // One way is 99 steps, a round trip 198, so 400 frames reach both ends wherever the wave starts.
  for (int i = 0; i < 400; ++i) {
    p.Frames(1);
    ASSERT_EQ(std::abs(wave.X - prev), 1) << "frame " << i;
    ASSERT_GE(wave.X, -100);
    ASSERT_LE(wave.X, -1);
    lowest = std::min(lowest, wave.X);
    highest = std::max(highest, wave.X);
    prev = wave.X;
  }
  EXPECT_EQ(lowest, -100);
  EXPECT_EQ(highest, -1);
  p.h.Press(vk::Key('P'));
  p.Frames(10);
  EXPECT_EQ(wave.X, prev) << "frozen in a pause";
}

TEST(Scenery, BubbleWobblesUpAndBurstsAtTheSurface) {
  Play p;
  p.StartAndPlay();
  auto* b = p.h->DXSpriteEngine1.Add<TPuzir>(p.h.F());
  EXPECT_EQ(b->Y, 500);
  EXPECT_GE(b->X, 20);
  EXPECT_LT(b->X, 780);
  // X starts at random, so it is pinned with its anchor; a sway of 3 then keeps it within 97 to
  // 103.
  b->X = 100;
  b->AnchorX = 100;
  b->Sway = 3;
  b->Rise = 3;
  const int path[] = {101, 102, 103, 102, 101, 100, 99, 98, 97, 98, 99, 100, 101};
  for (int x : path) {
    b->Move(0);
    ASSERT_EQ(b->X, x);
  }
  // The path took 13 moves and this adds 78, making 91 in all: Y is 500 - 273 = 227.
  for (int i = 13; i < 91; ++i) b->Move(0);
  EXPECT_EQ(b->Y, 500 - 3 * 91);
  EXPECT_FALSE(b->Dead());
  b->Move(0);
  EXPECT_TRUE(b->Dead()) << "removed at its 92nd move";
}

TEST(Scenery, SeaweedOfTheThreeBackgrounds) {
  for (int pic = 1; pic <= 3; ++pic) {
    SCOPED_TRACE(pic);
    Play p;
    auto& f = p.h.F();
    f.Fon->Remove();
    f.Fon = f.DXSpriteEngine1.Add<TFon>(f, pic);
    // The loop below doesn't skip dead sprites, so the old background's seaweed must be gone
    // before it counts.
    f.DXSpriteEngine1.FreeDeadPass();
    EXPECT_EQ(f.FonNo, pic);
    int visible = 0;
    for (int i = 0; i < f.DXSpriteEngine1.Count(); ++i)
      if (auto* w = dynamic_cast<TVodorosl*>(f.DXSpriteEngine1.Sprite(i))) {
        EXPECT_EQ(w->Z(), -5);
        EXPECT_GE(w->FrameWait, 10);
        EXPECT_LE(w->FrameWait, 14);
        // A negative X marks a slot the picture leaves unused, as pictures 1 and 2 do with one of
        // three.
        if (w->X >= 0) ++visible;
      }
    EXPECT_EQ(visible, pic == 3 ? 3 : 2);
    EXPECT_EQ(p.LiveCount<TVodorosl>(), 3) << "every slot holds a seaweed";
    f.Fon->Remove();
    // Cleared before the pass, so the form keeps no pointer to a freed sprite.
    f.Fon = nullptr;
    f.DXSpriteEngine1.FreeDeadPass();
    EXPECT_EQ(p.LiveCount<TVodorosl>(), 0);
  }
}

}  // namespace
}  // namespace tw
