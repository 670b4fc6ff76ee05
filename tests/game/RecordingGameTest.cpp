// Every single-player game is recorded; a top-ten row keeps its game's
// recording beside Config.cfg, and the rules alone play it again to the
// score and levels the form showed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AutoPlayer.h"
#include "game/HiScoreRecordings.h"
#include "sim/Replay.h"
#include "sim/SimPictures.h"
#include "support/Harness.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

HarnessOptions LowTable(uint32_t seed) {
  HarnessOptions o = test::WindowedOptions();
  o.Seed = seed;
  o.Config.SendToWorld = 0;
  for (int k = 1; k <= 10; ++k) {
    o.Config.HiScore(k).Name.Set("Old" + std::to_string(k));
    o.Config.HiScore(k).Score = MaskScore(static_cast<uint32_t>(11 - k));
  }
  return o;
}

TSimPictures ShippedPictures() {
  const std::string data = test::BuildDir() + "/Data/";
  return LoadSimPictures({data + "GameImgs.dxg", data + "MenuImgs.dxg"});
}

struct Finished {
  uint32_t Score = 0;
  int Levels = 0;
};

// Plays a game from the menu: the bot wins `levels` levels with a pause in
// the last of them, then lets the clock run out; the name goes into the table.
Finished PlayFormGame(Harness& h, int levels) {
  if (h->CurScreen == "HiScores") h.Press(vk::Escape);  // back to the menu
  h->MenuSel = 1;
  h.Press(vk::Return);  // Start
  EXPECT_EQ(h->CurScreen, "Game");
  Finished f;
  {
    test::AutoPlayer bot(h.F());
    bool paused = false;
    for (int frames = 0; h->Level <= levels && h->CurScreen == "Game" && frames < 30000; ++frames) {
      if (h->Level == levels && !paused && !h->Frozen()) {
        h.Press(vk::Key('P'));
        h.Frames(40);
        EXPECT_TRUE(h->Paused);
        h.Press(vk::Key('P'));
        paused = true;
      }
      bot.Step([&] { h.Frames(1); });
    }
    EXPECT_TRUE(paused);
  }
  // Hands off: the clock runs out, game over, then the name entry.
  for (int frames = 0; h->CurScreen != "EnterName" && frames < 20000; ++frames) h.Frames(1);
  EXPECT_EQ(h->CurScreen, "EnterName");
  f.Score = h->LocalScore();
  f.Levels = h->Level - 1;
  for (char c : std::string("REPLAY")) h.Press(vk::Key(c), {true, false, false});
  h.Press(vk::Return);
  return f;
}

TEST(GameRecording, ATopTenRowKeepsItsGameAndTheRulesPlayItAgainToItsScore) {
  Harness h(LowTable(11));
  const Finished first = PlayFormGame(h, 3);
  ASSERT_GE(first.Levels, 3);
  ASSERT_EQ(h->ConfigRec.HiScore(1).Name.Str(), "REPLAY");
  std::optional<std::vector<uint8_t>> bytes = LoadHiScoreRecording(h->SettingsDir(), 1, first.Score);
  ASSERT_TRUE(bytes);
  const TDecodedRecording d = DecodeRecording(*bytes);
  ASSERT_TRUE(d.Ok) << d.Error;
  EXPECT_GE(d.Recording.Calls.size(), 2u) << "the pause is in it";
  const TReplayResult r = Replay(*bytes, ShippedPictures());
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Score, first.Score);
  EXPECT_EQ(r.Levels, first.Levels);

  // A second game from the same form has a seed of its own; its row goes
  // above or below the first, and the first's recording moves with its row.
  const Finished second = PlayFormGame(h, 1);
  const uint64_t firstSeed = d.Recording.Seed;
  const int secondRow = second.Score > first.Score ? 1 : 2;
  const int firstRow = 3 - secondRow;
  ASSERT_EQ(UnmaskScore(h->ConfigRec.HiScore(firstRow).Score), first.Score);
  bytes = LoadHiScoreRecording(h->SettingsDir(), firstRow, first.Score);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(DecodeRecording(*bytes).Recording.Seed, firstSeed);
  bytes = LoadHiScoreRecording(h->SettingsDir(), secondRow, second.Score);
  ASSERT_TRUE(bytes);
  EXPECT_NE(DecodeRecording(*bytes).Recording.Seed, firstSeed);
  const TReplayResult r2 = Replay(*bytes, ShippedPictures());
  ASSERT_TRUE(r2.Ok) << r2.Error;
  EXPECT_EQ(r2.Score, second.Score);
  EXPECT_EQ(r2.Levels, second.Levels);
}

TEST(GameRecording, RowsMoveDownWithTheirRecordingsAndAStaleOneIsNotGiven) {
  test::TempDir dir;
  const std::string d = dir.Str();
  // A recording claiming score `s`.
  auto made = [](uint32_t s) {
    TRecording r;
    r.Score = s;
    return EncodeRecording(r);
  };
  for (int row = 10; row >= 1; --row) KeepHiScoreRecording(d, 1, made(static_cast<uint32_t>(row * 100)));
  // Rows 1..10 hold 100..1000; 350 comes in at row 4, then a row without one at 2.
  KeepHiScoreRecording(d, 4, made(350));
  KeepHiScoreRecording(d, 2, {});
  const struct {
    int row;
    std::optional<uint32_t> holds;
  } expected[] = {{1, 100}, {2, std::nullopt}, {3, 200}, {4, 300}, {5, 350}, {6, 400}, {7, 500}, {8, 600}, {9, 700},
                  {10, 800}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.row);
    EXPECT_EQ(std::filesystem::exists(HiScoreRecordingPath(d, e.row)), e.holds.has_value());
    if (e.holds) {
      EXPECT_TRUE(LoadHiScoreRecording(d, e.row, *e.holds));
      EXPECT_FALSE(LoadHiScoreRecording(d, e.row, *e.holds + 1)) << "another score's recording is not this row's";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(HiScoreRecordingPath(d, 11)));
  // A damaged file is no row's.
  std::ofstream(HiScoreRecordingPath(d, 1), std::ios::binary | std::ios::trunc) << "TWRC garbage";
  EXPECT_FALSE(LoadHiScoreRecording(d, 1, 100));
  ForgetHiScoreRecordings(d);
  for (int row = 1; row <= 10; ++row) EXPECT_FALSE(std::filesystem::exists(HiScoreRecordingPath(d, row)));
}

}  // namespace
}  // namespace tw
