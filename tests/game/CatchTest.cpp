// Catching and landing: fish, the kind-10 tail rule, objects, the spawn caps.
#include <gtest/gtest.h>

#include "PlayFixture.h"

namespace tw {
namespace {

using test::Play;

// Level 2 asks for two of kind 1 and one of kind 2, in 13 seconds.
TEST(Landing, ScoreClockAndQuota) {
  struct Row {
    const char* Name;
    int Kind;
    int32_t TimeBefore;
    int32_t TimeAfter;
    uint32_t Points;
    int Kind1Left, Kind2Left;
  };
  // Times are in hundredths of a second. Each landing adds 50: 500 becomes 550, while 1280 + 50 =
  // 1330 is cut to the limit, 13 * 100 = 1300. Kind 7 still earns points and time but leaves both
  // quota entries alone.
  for (const Row& r : {Row{"wanted kind", 1, 500, 550, 10, 1, 1}, Row{"clamped at the limit", 2, 1280, 1300, 10, 2, 0},
                       Row{"kind not asked for", 7, 500, 550, 50, 2, 1}}) {
    SCOPED_TRACE(r.Name);
    Play p;
    p.Start();
    p.GoToLevel(2);
    auto& f = p.h.F();
    p.BlockSpawns();
    f.Sim.StopClock();
    f.TimeLeft = r.TimeBefore;
    p.HookIt(p.PutFish(r.Kind, 300, 300));
    p.Frames(1);
    EXPECT_EQ(p.Score(), r.Points);
    EXPECT_EQ(f.TimeLeft, r.TimeAfter);
    EXPECT_EQ(f.Quota[1].Count, r.Kind1Left);
    EXPECT_EQ(f.Quota[2].Count, r.Kind2Left);
    // QuotaDone counts finished entries, not fish: kind 2 owes one and is finished at once, while
    // kind 1 only drops from two to one.
    EXPECT_EQ(f.QuotaDone, r.Kind2Left == 0 ? 1 : 0);
    EXPECT_EQ(f.FishCount, 10) << "one put in, one landed";
    EXPECT_TRUE(f.Fishes.empty());
    EXPECT_TRUE(f.PopupOn);
    EXPECT_EQ(f.PopupY, 171 - 3) << "starts at the float and rises in the same frame";
  }
}

TEST(Landing, AFishFromAnEndedLevelScoresNothing) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  p.BlockSpawns();
  p.HookIt(p.PutFish(1, 300, 400));
  p.ReelFrom(411);  // reeling in from below
  f.StartLevel(0);
  p.BlockSpawns();
  p.EndIntro();
  p.Frames(30);
  EXPECT_EQ(p.Score(), 0u);
  // The new level's first entry asks for two of kind 1, the old fish's kind; a 1 here would mean
  // that fish was counted for the wrong level.
  EXPECT_EQ(f.Quota[1].Count, 2);
  EXPECT_EQ(p.LiveCount<TFish>(), 0);
  EXPECT_TRUE(f.Fishes.empty());
}

// A catch whose rig is gone (its player left) goes with it.
TEST(Landing, CatchOfARemovedRigIsDropped) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  p.BlockSpawns();
  p.ReelFrom(411);
  p.HookIt(p.PutFish(3, 300, 400));
  p.HookIt(p.PutObject(3, 300, 400));
  p.Me().RemoveRig();
  EXPECT_EQ(f.Players[0], nullptr);
  p.Frames(3);
  EXPECT_EQ(p.LiveCount<TFish>(), 0);
  EXPECT_EQ(p.LiveCount<TObjcts>(), 0);
  EXPECT_TRUE(f.Fishes.empty());
  EXPECT_TRUE(f.Objects.empty());
  EXPECT_EQ(f.FishCount, 10);
  EXPECT_EQ(f.ObjectCount, 10);
}

// Kind 10 must be hooked by its trailing 55 pixels, or it lands for -50.
TEST(Landing, KindTenByTheTailOrByTheBody) {
  struct Row {
    const char* Name;
    bool FromRight;
    int FishX;  // the hook hangs at X 300, its point at 303
    bool Penalised;
  };
  // Swimming right, the tail is the left end: from X 280 it spans 280 to 335 and holds the point
  // at 303, from 200 it stops at 255. Swimming left, the tail is the right end, so the smaller X
  // is the clean catch.
  for (const Row& r : {Row{"swims right, tail", false, 280, false}, Row{"swims right, body", false, 200, true},
                       Row{"swims left, tail", true, 190, false}, Row{"swims left, body", true, 250, true}}) {
    SCOPED_TRACE(r.Name);
    Play p;
    p.StartAndPlay();
    auto& f = p.h.F();
    p.BlockSpawns();
    f.Sim.StopClock();
    p.PlaceBoat(300);
    const test::FishRef fish = p.PutFish(10, r.FishX, 290, r.FromRight);
    p.ReelFrom(297);  // on its way up, one step below the fish's top rows
    p.Frames(1);
    ASSERT_TRUE(fish->Hooked);
    EXPECT_EQ(fish->Penalised, r.Penalised);
    EXPECT_EQ(f.PopupScore, r.Penalised ? -50 : 100);
    ASSERT_NE(p.View(fish), nullptr);
    // The sign of the angle follows the penalty, not the swimming direction.
    if (r.Penalised)
      EXPECT_GE(p.View(fish)->Angle, 60);
    else
      EXPECT_LE(p.View(fish)->Angle, -60);
    EXPECT_TRUE(p.Rig().HasCatch);
    // The popup shows the value at hooking, but the score changes on landing. Starting from 200
    // keeps the penalty clear of the floor at zero: 200 - 50 = 150.
    p.AddScore(200);
    p.Frames(20);
    EXPECT_EQ(p.Score(), r.Penalised ? 150u : 300u);
    EXPECT_EQ(p.LiveCount<TFish>(), 0);
  }
}

TEST(Landing, OneCastHooksTwoFishThatLandTogether) {
  Play p;
  p.Start();
  p.GoToLevel(2);
  auto& f = p.h.F();
  p.PlaceBoat(300);
  const test::FishRef high = p.PutFish(1, 290, 300);
  const test::FishRef low = p.PutFish(1, 290, 400);
  // Blocking after the fish are put in sets the count to 10 with both included, so two landings
  // leave 8. Where a test blocks first, the added fish makes 11 and its landing restores 10.
  p.BlockSpawns();
  p.HoldDown(true);
  p.Frames(50);
  EXPECT_FALSE(high->Hooked || low->Hooked) << "the sinking hook catches nothing";
  p.HoldDown(false);
  // Both loops share this counter, so the second one's 60 is a total since the key was released:
  // if hooking both took 20 frames, 40 remain for landing.
  int frames = 0;
  while (!(high->Hooked && low->Hooked) && frames++ < 50) p.Frames(1);
  ASSERT_TRUE(high->Hooked && low->Hooked);
  EXPECT_EQ(p.Score(), 0u);
  while (p.Score() == 0 && frames++ < 60) p.Frames(1);
  // The loop stops at the first score above zero, so 10 here would mean that one fish landed
  // before the other.
  EXPECT_EQ(p.Score(), 20u) << "both landed in the same frame";
  EXPECT_EQ(f.Quota[1].Count, 0);
  EXPECT_EQ(f.QuotaDone, 1);
  EXPECT_EQ(f.FishCount, 8);
}

TEST(Landing, ObjectsChangeScoreAndClock) {
  struct Row {
    int Kind;
    int32_t Seconds;
    int32_t TimeBefore, TimeAfter;
    int32_t Points;
  };
  // The clock change depends on the level's length: 200 for 25 seconds, 100 for 11. Kind 4 adds it
  // and kind 2 takes it; 2400 + 200 = 2600 is cut to 25 * 100 = 2500.
  const Row rows[] = {
      {4, 25, 1000, 1200, 0},   {2, 25, 1000, 800, -50}, {4, 11, 500, 600, 0}, {2, 11, 500, 400, -50},
      {4, 25, 2400, 2500, 0},  // would pass the limit
      {1, 25, 1000, 1000, -50}, {3, 25, 1000, 1000, 50}, {5, 25, 1000, 1000, 100},
      {2, 25, 50, 0, -50},  // below zero: the time bar raises it to 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.Kind) + " from " + std::to_string(r.TimeBefore));
    Play p;
    p.StartAndPlay();
    auto& f = p.h.F();
    p.BlockSpawns();
    f.Sim.StopClock();
    f.LevelSeconds = r.Seconds;
    p.PlaceBoat(300);
    const test::ObjectRef o = p.PutObject(r.Kind, 300, 350);
    if (r.Kind == 5) EXPECT_EQ(o->Y, 490);
    p.HookIt(o);
    f.TimeLeft = r.TimeBefore;
    p.AddScore(100);
    // Objects must not count towards the quota, so it is compared with its value from before the
    // landing.
    const uint16_t quota = f.Quota[1].Count;
    p.Frames(1);
    EXPECT_EQ(static_cast<int32_t>(p.Score()), 100 + r.Points);
    EXPECT_EQ(f.TimeLeft, r.TimeAfter);
    EXPECT_EQ(f.Quota[1].Count, quota);
    EXPECT_EQ(f.ObjectCount, 10);
    EXPECT_TRUE(f.Objects.empty());
    // Here 50 - 200 was raised to 0. The stopped clock has not acted on that yet; the game ends
    // once it runs again.
    if (r.TimeAfter == 0) {
      f.ResumePlay();  // the clock's next tick
      p.Frames(1);
      EXPECT_EQ(f.CurScreen, "GameOver");
    }
  }
}

TEST(Landing, AScoreNeverFallsBelowZero) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  p.BlockSpawns();
  p.PlaceBoat(300);
  p.AddScore(10);
  p.HookIt(p.PutObject(1, 300, 350));  // a boot: -50
  p.Frames(1);
  EXPECT_EQ(p.Score(), 0u) << "not the unsigned wrap-around";
  p.Frames(1);
  EXPECT_TRUE(p.h.Surface().HasText("00000000"));
}

TEST(Spawner, AtMostTenFishAndTenObjects) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  f.Sim.StopClock();
  p.BlockSpawns();
  p.Frames(1500);
  EXPECT_EQ(p.LiveCount<TFish>(), 0);
  EXPECT_EQ(p.LiveCount<TObjcts>(), 0);
  // One place free: exactly one newcomer takes it.
  f.FishCount = 9;
  // The loop ends as soon as the place is taken; the frames after it show that no second newcomer
  // follows.
  for (int i = 0; i < 2000 && f.FishCount < 10; ++i) p.Frames(1);
  p.Frames(100);  // no fish crosses the water this fast
  EXPECT_EQ(p.LiveCount<TFish>(), 1);
  EXPECT_EQ(f.Fishes.size(), 1u);
  EXPECT_EQ(f.FishCount, 10);
  f.ObjectCount = 9;
  for (int i = 0; i < 4000 && f.ObjectCount < 10; ++i) p.Frames(1);
  p.Frames(90);
  EXPECT_EQ(p.LiveCount<TObjcts>(), 1);
  EXPECT_EQ(f.Objects.size(), 1u);
  EXPECT_EQ(f.ObjectCount, 10);
}

// On a level whose quota has one entry every fish is of that kind.
TEST(Spawner, FishComeFromTheQuota) {
  Play p;
  p.Start();
  p.GoToLevel(6);  // ten of kind 2
  auto& f = p.h.F();
  f.Sim.StopClock();
  // Guards against an empty pass: with no fish ever spawned, the checks inside the loop would not
  // run.
  int seen = 0;
  for (int i = 0; i < 2000; ++i) {
    p.Frames(1);
    for (const TSimFish& fish : f.Sim.Fish()) {
      EXPECT_EQ(fish.Kind, 2);
      EXPECT_GE(fish.Y, 230);
      EXPECT_LE(fish.Y + fish.Height, 530);
      ++seen;
    }
    ASSERT_LE(f.FishCount, 10);
    // Spawns are not blocked here, so the count is not padded and must match the real fish in
    // every frame.
    ASSERT_EQ(f.Sim.Fish().size(), f.FishCount);
    ASSERT_EQ(f.Fishes.size(), f.FishCount) << "a sprite for each";
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tw
