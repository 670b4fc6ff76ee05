// Level flow: quotas and limits, the clock, game over, the bonus count, pause.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

#include "PlayFixture.h"
#include "support/LevelTable.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Play;

TEST(Levels, QuotaAndLimitOfTheFirstNineteen) {
  Play p;
  p.Start();
  for (const test::LevelRow& r : test::LevelTable()) {
    if (r.Level > 19) break;  // played one after another from the first
    if (r.Level > 1) p.h->StartLevel(5);
    SCOPED_TRACE("level " + std::to_string(r.Level));
    ASSERT_EQ(p.h->Level, r.Level);
    ASSERT_EQ(p.h->QuotaCount, r.Quota.size());
    std::set<int> kinds;
    for (size_t i = 0; i < r.Quota.size(); ++i) {
      const TQuota& q = p.h->Quota[i + 1];
      if (r.Quota[i].first != 0) EXPECT_EQ(q.Kind, r.Quota[i].first);
      EXPECT_GE(q.Kind, 1);
      EXPECT_LE(q.Kind, 10);
      EXPECT_EQ(q.Count, r.Quota[i].second);
      kinds.insert(q.Kind);
    }
    EXPECT_EQ(p.h->LevelSeconds, r.Seconds);
    EXPECT_EQ(p.h->TimeLeft, r.Seconds * 100);
    EXPECT_EQ(p.h->QuotaDone, 0);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(p.h->ToDoFish[k]->Shown, kinds.count(k) == 1) << "icon " << k;
  }
}

TEST(Levels, StartingAGameBuildsTheSceneAndTheIntroFreezesIt) {
  Play p;
  p.Start();
  auto& f = p.h.F();
  EXPECT_EQ(f.CurScreen, "Game");
  EXPECT_GE(f.FonNo, 1);
  EXPECT_LE(f.FonNo, 3);
  ASSERT_NE(f.Players[0], nullptr);
  ASSERT_NE(f.LimitTime, nullptr);
  ASSERT_NE(f.Volna, nullptr);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(f.MenuBtn[k], nullptr);
  EXPECT_EQ(f.MenuSelSaved, 7);
  EXPECT_FALSE(p.h.Desktop.CursorVisible());
  // The intro: frozen, no clock.
  EXPECT_TRUE(f.Frozen());
  EXPECT_FALSE(f.Sim.ClockRunning());
  const int wave = f.Volna->X;
  p.Frames(20);
  EXPECT_EQ(f.Volna->X, wave);
  EXPECT_EQ(f.TimeLeft, 1100);
  p.EndIntro();
  EXPECT_FALSE(f.Frozen());
  EXPECT_TRUE(f.Sim.ClockRunning());
  const int32_t t = f.TimeLeft;
  p.Frames(5);
  EXPECT_EQ(f.TimeLeft, t - 8) << "a hundredth every 10 ms of play: five frames of 16 ms";
  EXPECT_NE(f.Volna->X, wave);
}

// Time runs out: "GameOver", then "GameOver2", then the name entry or the menu.
TEST(Levels, TimeOutLeadsThroughGameOverToTheResult) {
  struct Row {
    const char* Name;
    uint32_t Score;
    bool KeyInGameOver2;
    const char* End;
  };
  for (const Row& r : {Row{"low score, waits", 50, false, "Menu"}, Row{"low score, key", 100, true, "Menu"},
                       Row{"high score, waits", 101, false, "EnterName"},
                       Row{"high score, key", 5000, true, "EnterName"}}) {
    SCOPED_TRACE(r.Name);
    Play p;
    p.StartAndPlay();
    auto& f = p.h.F();
    p.Me().Score() = MaskScore(r.Score);
    f.TimeLeft = 3;
    p.Frames(3);  // three ticks to 0, the fourth ends the game: 40 ms of play
    ASSERT_EQ(f.CurScreen, "GameOver");
    EXPECT_TRUE(f.GameEnded);
    EXPECT_TRUE(f.Paused);
    EXPECT_NE(f.AskPanel, nullptr);
    EXPECT_FALSE(f.Sim.ClockRunning());
    EXPECT_TRUE(f.Frozen());
    EXPECT_TRUE(f.Timer3.Enabled());
    EXPECT_EQ(p.h.Audio.CountOf("play", "Over"), 1);
    p.Frames(1);
    const TextRecord* over = p.h.Surface().FindText("GAME OVER");
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->X + p.h.Surface().TextWidth(over->Font, over->Text) / 2, 400) << "centred on the panel";
    EXPECT_EQ(over->Y, 280);
    // No counters under GAME OVER; the footer's labels keep their values.
    char score[16];
    std::snprintf(score, sizeof score, "%.8u", r.Score);
    EXPECT_EQ(p.h.Surface().Texts().size(), 3u);
    EXPECT_TRUE(p.h.Surface().HasText(score)) << score;
    EXPECT_TRUE(p.h.Surface().HasText("   1")) << "the level";
    p.h.Press(vk::Key('A'));
    EXPECT_EQ(f.CurScreen, "GameOver") << "keys do nothing in the first phase";
    p.h.Advance(2000);
    ASSERT_EQ(f.CurScreen, "GameOver2");
    if (r.KeyInGameOver2)
      p.h.Press(vk::Key('A'));
    else
      p.h.Advance(2000);
    EXPECT_EQ(f.CurScreen, r.End);
    EXPECT_FALSE(f.Timer3.Enabled());
    if (std::string(r.End) == "Menu") {
      EXPECT_EQ(f.Players[0], nullptr);
      EXPECT_EQ(f.Volna, nullptr);
      EXPECT_EQ(f.LimitTime, nullptr);
      p.Frames(2);
      EXPECT_EQ(p.LiveCount<TFish>(), 0);
      EXPECT_EQ(p.LiveCount<TKruk>(), 0);
    }
  }
}

// A close request on "GameOver2" does nothing: the game still ends as it
// should, and the next game has one wave and one time bar.
TEST(Levels, ACloseRequestOnTheFinalGameOverChangesNothing) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  p.Me().Score() = MaskScore(50);
  f.TimeLeft = 3;
  p.Frames(3);
  p.h.Advance(2000);
  ASSERT_EQ(f.CurScreen, "GameOver2");
  EXPECT_FALSE(f.FormCloseQuery());
  EXPECT_EQ(f.CurScreen, "GameOver2");
  p.h.Press(vk::Escape);
  ASSERT_EQ(f.CurScreen, "Menu");
  p.Start();
  p.EndIntro();
  p.Frames(2);
  EXPECT_EQ(f.CurScreen, "Game");
  EXPECT_EQ(p.LiveCount<TVolna>(), 1);
  EXPECT_EQ(p.LiveCount<TLimitTime>(), 1);
}

// Completing the quota: every whole second left is worth 5 points; keys wait.
TEST(Levels, BonusCountsWholeSecondsAndIgnoresKeys) {
  struct Row {
    int32_t TimeBeforeLanding;
    int Ticks;      // 128 ms ticks that pay
    uint32_t Bonus;
  };
  for (const Row& r : {Row{984, 10, 50}, Row{40, 0, 0}}) {
    SCOPED_TRACE(r.TimeBeforeLanding);
    Play p;
    p.StartAndPlay();
    auto& f = p.h.F();
    p.BlockSpawns();
    p.HookIt(p.PutFish(1, 300, 300));
    f.Sim.StopClock();  // the clock is not what this test counts
    f.TimeLeft = r.TimeBeforeLanding;
    p.Frames(1);  // hanging from the hook at rest: landed
    EXPECT_EQ(p.Score(), 10u);
    EXPECT_EQ(f.TimeLeft, r.TimeBeforeLanding + 50);
    EXPECT_TRUE(f.Sim.Counting());
    EXPECT_TRUE(f.Frozen());
    EXPECT_FALSE(f.Sim.ClockRunning());
    p.Frames(1);
    EXPECT_TRUE(p.h.Surface().HasText("Done"));
    for (int key : {vk::Escape, vk::Key('P'), vk::Return}) p.h.Press(key);
    EXPECT_EQ(f.CurScreen, "Game");
    EXPECT_FALSE(f.Paused);
    p.h.Advance(128 * r.Ticks);
    EXPECT_EQ(f.Level, 1);
    EXPECT_EQ(p.Score(), 10 + r.Bonus);
    EXPECT_LT(f.TimeLeft, 100);
    p.h.Advance(128);
    EXPECT_EQ(f.Level, 2);
    EXPECT_FALSE(f.Sim.Counting());
    EXPECT_TRUE(f.Frozen()) << "the next level's intro";
    EXPECT_EQ(p.Score(), 10 + r.Bonus) << "the remainder below a second is dropped";
    EXPECT_EQ(f.TimeLeft, 1300);
  }
}

TEST(Levels, PauseAndTheExitQuestion) {
  Play p;
  p.Start();
  auto& f = p.h.F();
  // Esc in the intro does nothing; P pauses and the intro's tick waits.
  p.h.Press(vk::Escape);
  EXPECT_EQ(f.CurScreen, "Game");
  EXPECT_EQ(f.AskPanel, nullptr);
  p.h.Press(vk::Key('P'));
  EXPECT_TRUE(f.Paused);
  p.h.Advance(4000);
  EXPECT_TRUE(f.Frozen());
  EXPECT_FALSE(f.Sim.ClockRunning());
  p.Frames(1);
  const TextRecord* pause = p.h.Surface().FindText("Pause");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->X, 360);
  EXPECT_EQ(pause->Y, 285);
  EXPECT_TRUE(p.h.Surface().HasText("00000000")) << "the score stays on screen in a pause";
  // P again: play at once.
  p.h.Press(vk::Key('P'));
  EXPECT_FALSE(f.Paused);
  EXPECT_TRUE(f.Sim.ClockRunning());
  EXPECT_FALSE(f.Frozen());
  // Esc in play asks; N resumes.
  p.h.Press(vk::Escape);
  ASSERT_EQ(f.CurScreen, "ExitGame?");
  EXPECT_FALSE(f.Sim.ClockRunning());
  p.Frames(1);
  EXPECT_TRUE(p.h.Surface().HasText("00000000")) << "the footer keeps its score under the question";
  const int32_t t = f.TimeLeft;
  p.h.Advance(500);
  EXPECT_EQ(f.TimeLeft, t) << "the clock stands during the question";
  p.h.Press(vk::Key('N'));
  EXPECT_EQ(f.CurScreen, "Game");
  EXPECT_TRUE(f.Sim.ClockRunning());
  // YES leaves: a score of 0 goes back to the menu.
  p.h.Press(vk::Escape);
  p.h.Press(vk::Key('Y'));
  EXPECT_EQ(f.CurScreen, "Menu");
  EXPECT_EQ(f.Players[0], nullptr);
}

// Network play: the level's end is state only here (messages go elsewhere).
TEST(Levels, NetworkLevelEndsChargeOwedFishAndCreditWins) {
  Play p;
  p.StartAndPlay();
  auto& f = p.h.F();
  f.SinglePlayer = false;
  f.LevelsLeft = 3;
  TPlayer& me = p.Me();
  me.Score() = MaskScore(1000);
  f.StartLevel(1);  // level 1 timed out owing one fish of kind 1
  EXPECT_EQ(me.Penalty, 10);
  EXPECT_EQ(f.LevelsLeft, 2);
  EXPECT_EQ(f.Level, 2);
  EXPECT_TRUE(f.LevelIntro);
  EXPECT_EQ(p.Score(), 1000u);
  f.StartLevel(5);  // level 2 won: its number times 50
  EXPECT_EQ(p.Score(), 1100u);
  EXPECT_EQ(me.LevelsWon, 1);
  EXPECT_EQ(me.Penalty, 10);
  EXPECT_EQ(f.LevelsLeft, 1);
  // The intro's tick ends the banner and starts the level clock, as alone.
  p.h.Advance(2000);
  EXPECT_FALSE(f.LevelIntro);
  EXPECT_FALSE(f.Frozen());
  EXPECT_TRUE(f.Sim.ClockRunning());
  // The last level: credited and ended.
  f.StartLevel(5);
  EXPECT_TRUE(f.GameEnded);
  EXPECT_EQ(p.Score(), 1100u + 3 * 50);
  EXPECT_EQ(me.LevelsWon, 2);
  EXPECT_EQ(f.Level, 3) << "no new level after the last";
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Frames that come late (a busy machine) cost the level none of its time:
// the rules step for the time that passed, up to five steps a frame. Later
// still, play slows down rather than skipping steps.
TEST(Levels, ALevelLastsItsTimeWhenFramesComeLate) {
  struct Row {
    int FrameGapMs;
    double Slowdown;  // real time over game time
  };
  for (const Row& r : {Row{16, 1.0}, Row{33, 1.0}, Row{50, 1.0}, Row{80, 1.0}, Row{160, 2.0}}) {
    SCOPED_TRACE(r.FrameGapMs);
    test::Play p;
    p.StartAndPlay();
    auto& f = p.h.F();
    p.BlockSpawns();
    const Millis start = p.h.Clock.Now();
    const int32_t left = f.TimeLeft;
    while (f.CurScreen == "Game" && p.h.Clock.Now() - start < 60000) {
      // The frame timer fires once however late it is.
      p.h.Clock.RunRealtime(p.h.Clock.Now() + r.FrameGapMs);
    }
    ASSERT_EQ(f.CurScreen, "GameOver");
    const double want = (left + 1) * 10.0 * r.Slowdown;
    EXPECT_NEAR(static_cast<double>(p.h.Clock.Now() - start), want, want * 0.02 + r.FrameGapMs);
  }
}

}  // namespace
}  // namespace tw
