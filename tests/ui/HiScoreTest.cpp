/*
 * Ends a single-player game with a chosen score and checks where it lands in the ten-entry table,
 * what the name entry accepts and shows, and what reaches the config file. WithScores fills the
 * table the Harness starts from, FinishGame brings up the end of the game, and the tests then
 * press keys or click and read back the form, the drawn text or the saved record. Scores are
 * stored masked, so they are masked on the way in and unmasked before comparing.
 */
#include <gtest/gtest.h>

#include "game/Scene.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

// Slots count from one and are named after their number, so a test can tell by name which entries
// moved.
HarnessOptions WithScores(std::initializer_list<uint32_t> scores) {
  HarnessOptions o = test::WindowedOptions();
  int k = 1;
  for (uint32_t s : scores) {
    o.Config.HiScore(k).Name.Set("Old" + std::to_string(k));
    o.Config.HiScore(k++).Score = MaskScore(s);
  }
  return o;
}

// Puts the form on the name entry as a finished single-player game would.
void FinishGame(Harness& h, uint32_t score) {
  h->MySlot = 0;
  h->Players[0] = h->DXSpriteEngine1.Add<TPlayer>(h.F(), 0);
  h->Players[0]->Score() = MaskScore(score);
  for (int k = 1; k <= 7; ++k) Kill(h->MenuBtn[k]);
  h->CurScreen = "Game";
  h->GameEnded = true;
  h->EndGame();
}

std::vector<std::string> Names(Harness& h) {
  std::vector<std::string> n;
  for (int k = 1; k <= 10; ++k) n.push_back(h->ConfigRec.HiScore(k).Name.Str());
  return n;
}

// 700 ties with Old4, so the new entry takes slot 5, Old5 to Old9 move down one, and Old10 drops
// out.
TEST(HiScores, EqualScoreGoesBelowAndTheEntryLeadsToTheTable) {
  Harness h(WithScores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
  FinishGame(h, 700);
  ASSERT_EQ(h->CurScreen, "EnterName");
  EXPECT_TRUE(h->SendCheck->Shown);
  for (char c : std::string("NEWBIE")) h.Press(vk::Key(c), {true, false, false});
  h.Press(vk::Return);
  EXPECT_EQ(Names(h), (std::vector<std::string>{"Old1", "Old2", "Old3", "Old4", "NEWBIE", "Old5", "Old6", "Old7",
                                                "Old8", "Old9"}));
  EXPECT_EQ(h->CurScreen, "HiScores");
  EXPECT_EQ(h->MenuSelSaved, 3);
  EXPECT_FALSE(h->SendCheck->Shown);
  h.Press(vk::Escape);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_TRUE(h.Lit(3)) << "back on the main menu with HScores lit";

  // The table saved with the entry.
  TConfigRec disk{};
  LoadConfig(h.ConfigFile(), disk);
  EXPECT_EQ(disk.HiScore(5).Name.Str(), "NEWBIE");
}

TEST(HiScores, BestScoreTakesSlotOneAndAnEmptyNameIsAccepted) {
  Harness h(WithScores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
  // Cleared before the game ends, so that no earlier name is offered in the entry.
  h->EntryName.Set("");
  FinishGame(h, 5000);
  h.Press(vk::Space);
  EXPECT_EQ(Names(h)[0], "");
  EXPECT_EQ(UnmaskScore(h->ConfigRec.HiScore(1).Score), 5000u);
  EXPECT_EQ(Names(h)[9], "Old9") << "the old tenth entry is gone";
}

// A tie ranks below the old entry, which here means eleventh, so there is no name to enter and the
// table stays as it was.
TEST(HiScores, ScoreEqualToTheTenthGoesStraightToTheMenu) {
  Harness h(WithScores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
  FinishGame(h, 100);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_EQ(Names(h)[9], "Old10");
}

TEST(HiScores, NameEntryLimitsAndTheTableShowsElevenCharacters) {
  Harness h(WithScores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
  FinishGame(h, 950);
  // Fourteen letters are typed; M and N go beyond the limit and are not taken. 950 falls between
  // 1000 and 900, hence slot 2 below.
  for (char c : std::string("ABCDEFGHIJKLMN")) h.Press(vk::Key(c), {true, false, false});
  h.Frames(1);
  EXPECT_TRUE(h.Surface().HasText("ABCDEFGHIJKL|")) << "12 characters while typing";
  EXPECT_TRUE(h.Surface().HasText("Please Enter Your Name"));
  EXPECT_TRUE(h.Surface().HasText("00000950")) << "the score with play's eight digits";
  h.Press(vk::Escape);  // keeps the result in the table, as Enter does
  EXPECT_EQ(h->CurScreen, "HiScores");
  EXPECT_EQ(h->ConfigRec.HiScore(2).Name.Str(), "ABCDEFGHIJKL");
  h.Frames(1);
  EXPECT_TRUE(h.Surface().HasText(" 2    ABCDEFGHIJK"));
  const TextRecord* score = h.Surface().FindText("       950");
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->X, 410);
  EXPECT_EQ(score->Y, 243);
  const TextRecord* first = h.Surface().FindText(" 1    Old1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Font.Color, clRed);
  EXPECT_EQ(first->Font.Name, "Courier New");
}

TEST(HiScores, ClearFillsTenThousandDownWithoutSaving) {
  Harness h(WithScores({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  h.Click(300, 330);
  ASSERT_EQ(h->CurScreen, "HiScores");
  h.Click(100, 475);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(h->ConfigRec.HiScore(k).Name.Str(), "Anonymous");
    // From 10000 in slot 1 down to 1000 in slot 10.
    EXPECT_EQ(UnmaskScore(h->ConfigRec.HiScore(k).Score), uint32_t((11 - k) * 1000));
  }
  TConfigRec disk{};
  LoadConfig(h.ConfigFile(), disk);
  EXPECT_EQ(UnmaskScore(disk.HiScore(1).Score), 10u) << "not saved until the next save";
}

TEST(HiScores, CheckBoxTogglesByClickOnly) {
  Harness h(WithScores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
  FinishGame(h, 2000);
  // Set after the game has ended, so the first click starts from a known state. The last click
  // lands outside the box and must change nothing.
  h->ConfigRec.SendToWorld = 0;
  h.Click(385, 390);
  EXPECT_EQ(h->ConfigRec.SendToWorld, 1);
  h.Frames(1);
  h.Click(385, 390);
  EXPECT_EQ(h->ConfigRec.SendToWorld, 0);
  h.Click(500, 500);
  EXPECT_EQ(h->ConfigRec.SendToWorld, 0);
}

}  // namespace
}  // namespace tw
