// The rules alone: no window, no form, no sound, no network.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "SimBot.h"
#include "model/ConfigRecord.h"
#include "sim/Sim.h"
#include "sim/SimPictures.h"

namespace tw {
namespace {

TSimPictures SmallPictures() {
  TSimPictures p;
  p.Boat = {106, 60, 1};
  p.Hook = {12, 20, 1};
  for (int k = 1; k <= 10; ++k) p.FishR[k] = p.FishL[k] = {60, 30, 4};
  p.FishR[10] = p.FishL[10] = {140, 40, 4};
  for (int k = 1; k <= 5; ++k) p.Objects[k] = {30, 30, 5};
  return p;
}

struct Game {
  explicit Game(uint64_t seed = 7, TSimPictures pictures = SmallPictures()) : sim(play, pictures) {
    sim.Seed(seed);
    sim.StartSinglePlayer();
  }
  // Steps until `done` holds (or `limit` steps), with one command throughout.
  int StepUntil(const std::function<bool(const TSimEvent&)>& done, int limit, TCommand c = {}) {
    for (int n = 1; n <= limit; ++n) {
      sim.Step(c);
      for (const TSimEvent& e : sim.TakeEvents())
        if (done(e)) return n;
    }
    return -1;
  }
  int StepsTo(SimEvent kind, int limit = 100000) {
    return StepUntil([kind](const TSimEvent& e) { return e.Kind == kind; }, limit);
  }
  void EndIntro() { ASSERT_GT(StepsTo(SimEvent::PlayRuns), 0); }
  // No spawns: the counts stand at their caps.
  void BlockSpawns() { play.FishCount = play.ObjectCount = 10; }
  PlayState play;
  TSim sim;
};

TEST(SimClockTest, AnIntroAndALevelLastTheirTimeInGameSteps) {
  Game g;
  g.BlockSpawns();
  EXPECT_FALSE(g.sim.Still()) << "the intro needs its steps";
  // The intro holds play for two seconds of game time: 125 steps of 16 ms.
  EXPECT_EQ(g.StepsTo(SimEvent::PlayRuns), 125);
  EXPECT_FALSE(g.sim.Frozen());
  // Level 1 asks for one fish in 11 s; the clock runs out a tick after 0.
  ASSERT_EQ(g.play.LevelSeconds, 11);
  const int steps = g.StepsTo(SimEvent::TimeUp);
  EXPECT_EQ(steps, static_cast<int>(std::ceil((11 * 100 + 1) * 10 / 16.0)));
  EXPECT_TRUE(g.sim.GameOver());
  EXPECT_TRUE(g.sim.Frozen());
}

TEST(SimClockTest, APauseStopsTheClockAndResumeStartsIt) {
  Game g;
  g.BlockSpawns();
  g.EndIntro();
  g.StepUntil([](const TSimEvent&) { return false; }, 100);
  const int left = g.play.TimeLeft;
  g.sim.Suspend();
  EXPECT_TRUE(g.sim.Still()) << "only a resume ends a pause";
  g.StepUntil([](const TSimEvent&) { return false; }, 1000);
  EXPECT_EQ(g.play.TimeLeft, left) << "a pause holds the clock, however long";
  EXPECT_TRUE(g.sim.Frozen());
  g.sim.Resume();
  g.StepUntil([](const TSimEvent&) { return false; }, 10);
  EXPECT_EQ(g.play.TimeLeft, left - 16);
}

TEST(SimRigTest, TheBoatStopsAtBothEdgesAndTheHookAtItsDepth) {
  Game g;
  g.BlockSpawns();
  g.EndIntro();
  g.StepUntil([](const TSimEvent&) { return false; }, 200, {.Move = -1});
  EXPECT_EQ(g.sim.Rig(0).X, 46) << "the last step left starts beyond 50";
  g.StepUntil([](const TSimEvent&) { return false; }, 200, {.Move = 1});
  EXPECT_GE(g.sim.Rig(0).X, g.sim.BoatRightStop());
  EXPECT_LT(g.sim.Rig(0).X, g.sim.BoatRightStop() + kRigPace);
  EXPECT_EQ(g.sim.BoatRightStop(), 770 - 106 / 2);
  g.StepUntil([](const TSimEvent&) { return false; }, 200, {.Sink = true});
  EXPECT_EQ(g.sim.Rig(0).HookY, 525) << "the last step down starts above 520";
  EXPECT_FALSE(g.sim.Rig(0).Catching) << "a sinking hook catches nothing";
  // Let go: the hook comes up, catching, and the reel is heard until the top.
  EXPECT_EQ(g.StepsTo(SimEvent::ReelStarted, 1), 1);
  EXPECT_TRUE(g.sim.Rig(0).Catching);
  EXPECT_GT(g.StepsTo(SimEvent::ReelStopped), 0);
  EXPECT_EQ(g.sim.Rig(0).HookY, kHookTop);
  EXPECT_FALSE(g.sim.Rig(0).Reeling);
}

TEST(SimCatchTest, ALandedQuotaCountsTheClockIntoTheScoreAndStartsTheNextLevel) {
  Game g;
  g.BlockSpawns();
  g.EndIntro();
  // A fish of the quota's kind, standing still over the sunk hook.
  g.StepUntil([](const TSimEvent&) { return false; }, 60, {.Sink = true});
  TSimFish& f = g.sim.SpawnFish(1, 1, 127, 300);  // speed 127 moves 0 px a step
  f.X = g.sim.Rig(0).X - 20;
  EXPECT_GT(g.StepsTo(SimEvent::Hooked), 0);
  const int left = g.play.TimeLeft;
  std::vector<TSimEvent> seen;
  g.StepUntil([&](const TSimEvent& e) {
    seen.push_back(e);
    return e.Kind == SimEvent::QuotaDone;
  }, 200);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(UnmaskScore(g.sim.Rig(0).Score), 10u);
  EXPECT_GE(g.play.TimeLeft, left) << "a landed fish buys half a second";
  EXPECT_TRUE(g.sim.Counting());
  // Each 128 ms of the count takes a second from the clock and gives 5 points.
  const int seconds = g.play.TimeLeft / 100;
  EXPECT_GT(g.StepsTo(SimEvent::LevelWon), 0);
  EXPECT_EQ(UnmaskScore(g.sim.Rig(0).Score), 10u + 5u * seconds);
  EXPECT_EQ(g.play.Level, 2);
  EXPECT_TRUE(g.sim.Frozen()) << "the next level's intro";
}

TEST(SimCatchTest, AnotherPlayersCatchHangsFromItsHookAndScoresNothingHere) {
  Game g;
  g.play.SinglePlayer = false;
  g.sim.AddRig(1);
  g.BlockSpawns();
  g.play.LevelIntro = true;
  g.EndIntro();
  g.sim.SpawnFish(4, 2, 127, 400);
  g.sim.Place(1, 300, 400);
  ASSERT_TRUE(g.sim.HookFish(1, 4));
  EXPECT_FALSE(g.sim.HookFish(1, 5)) << "a catch of a fish not yet spawned here";
  g.StepUntil([](const TSimEvent&) { return false; }, 1);
  EXPECT_EQ(g.sim.Fish()[0].X, 300);
  // Its player reels in: it lands for them, not for us.
  g.sim.Place(1, 300, 200);
  g.StepUntil([](const TSimEvent&) { return false; }, 1);
  EXPECT_TRUE(g.sim.Fish().empty());
  EXPECT_EQ(UnmaskScore(g.sim.Rig(0).Score), 0u);
  EXPECT_EQ(g.play.QuotaDone, 0);
  // A leaver's catches fall back; later slots move up with theirs.
  g.sim.AddRig(2);
  g.sim.SpawnFish(6, 3, 127, 400);
  ASSERT_TRUE(g.sim.HookFish(2, 6));
  g.sim.RemoveRig(1);
  g.sim.CloseUpSlot(1);
  ASSERT_EQ(g.sim.Fish().size(), 1u);
  EXPECT_EQ(g.sim.Fish()[0].Catcher, 1);
  EXPECT_TRUE(g.sim.Rig(1).Present);
  EXPECT_FALSE(g.sim.Rig(2).Present);
}

// A whole game from a seed, played by the bot with the real pictures' sizes.
TSimPictures RealPictures() {
  const std::string data = std::string(TW_BUILD_DIR) + "/Data/";
  return LoadSimPictures({data + "GameImgs.dxg", data + "MenuImgs.dxg"});
}

struct Outcome {
  uint32_t Score;
  int Level;
  uint64_t Steps;
  bool operator==(const Outcome&) const = default;
};

Outcome PlayWithBot(uint64_t seed) {
  Game g(seed, RealPictures());
  TSimBot bot(g.sim, g.play);
  while (!g.sim.GameOver() && g.sim.Steps() < 200000) {
    g.sim.Step(bot.Decide());
    g.sim.TakeEvents();
  }
  return {UnmaskScore(g.sim.Rig(0).Score), g.play.Level, g.sim.Steps()};
}

TEST(SimGameTest, AWholeGameIsTheSameForTheSameSeedAndWinsLevels) {
  const Outcome a = PlayWithBot(11), b = PlayWithBot(11), c = PlayWithBot(12);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_GE(a.Level, 3) << "the bot wins the first levels";
  EXPECT_GT(a.Score, 100u);
}

TEST(SimPicturesTest, SizesComeFromTheArchivesAndAMissingPictureIsNamed) {
  const TSimPictures p = RealPictures();
  EXPECT_GT(p.Boat.Width, 0);
  EXPECT_GT(p.FishR[10].Width, p.FishR[1].Width) << "kind 10 is the long one";
  const std::string data = std::string(TW_BUILD_DIR) + "/Data/";
  try {
    LoadSimPictures({data + "MenuImgs.dxg"});
    FAIL() << "the menus' archive has no fish";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tw
