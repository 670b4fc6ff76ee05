// Fish on their own: the swimming animation, the way out, kind 8's depth.
#include <gtest/gtest.h>

#include "PlayFixture.h"

namespace tw {
namespace {

using test::Play;

// Pattern 0 rests FrameWait + 1 animation steps, every other pattern one; a
// step comes every round(speed * 20 / 14) moves.
TEST(Fish, AnimationRestsOnTheFirstPattern) {
  struct Row {
    int Kind, Speed, Period;
  };
  for (const Row& r : {Row{1, 3, 4}, Row{6, -5, 7}, Row{8, 9, 13}}) {
    SCOPED_TRACE("kind " + std::to_string(r.Kind) + " speed " + std::to_string(r.Speed));
    Play p;
    p.StartAndPlay();
    TSimFish rules;
    rules.Kind = static_cast<uint8_t>(r.Kind);
    rules.Speed = static_cast<int8_t>(r.Speed);
    rules.FromRight = r.Speed < 0;
    rules.Y = 300;
    auto* fish = p.h->DXSpriteEngine1.Add<TFish>(p.h.F(), rules);
    const int frames = static_cast<int>(fish->AnimFrames);
    // One cycle: FrameWait + 1 rests, then patterns 1 .. frames-1.
    std::vector<int> cycle(fish->FrameWait + 1, 0);
    for (int k = 1; k < frames; ++k) cycle.push_back(k);
    std::vector<int> seen;
    for (int n = 1; seen.size() < 2 * cycle.size(); ++n) {
      const double before = fish->AnimPhase;
      fish->Move(n);
      if (n % r.Period == 0)
        seen.push_back(static_cast<int>(fish->AnimPhase));
      else
        ASSERT_EQ(fish->AnimPhase, before) << "move " << n;
    }
    std::vector<int> want = cycle;
    want.insert(want.end(), cycle.begin(), cycle.end());
    // The very first cycle starts mid-rest: it rests FrameWait steps, not FrameWait + 1.
    want.erase(want.begin());
    seen.pop_back();
    EXPECT_EQ(seen, want);
  }
}

TEST(Fish, SwimsAcrossAndLeavesAPlace) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  p.h->Sim.StopClock();
  const test::FishRef fish = p.PutFish(8, 805, 250);
  EXPECT_EQ(fish->Y, 500) << "kind 8 keeps to the bottom";
  fish->Speed = -4;  // 5 pixels a move to the left
  p.BlockSpawns();
  const int w = fish->Width;
  int moves = 0;
  while (fish.Alive() && moves < 1000) {
    const int x = fish->X;
    p.Frames(1);
    ++moves;
    if (fish.Alive()) {
      ASSERT_EQ(fish->X, x - 5);
      ASSERT_NE(p.View(fish), nullptr);
      ASSERT_EQ(p.View(fish)->X, fish->X) << "the sprite shows it where the rules have it";
    }
  }
  EXPECT_TRUE(f.Fishes.empty());
  // From 805 to the first X with X + W + 20 <= 0, then one more move to go.
  EXPECT_EQ(moves, (805 + w + 20 + 4) / 5 + 1);
  EXPECT_EQ(f.FishCount, 9) << "its place is free";
}

}  // namespace
}  // namespace tw
