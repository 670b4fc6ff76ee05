// The in-game display, checked on the drawn pixels.
#include <gtest/gtest.h>

#include "PlayFixture.h"

namespace tw {
namespace {

using test::Play;

// How many pixels close to `color` lie in the rectangle.
int Painted(ISurface& s, int l, int t, int r, int b, TColor color) {
  const int cr = color.R, cg = color.G, cb = color.B;
  int n = 0;
  // The right and bottom edges are exclusive: 400 to 430 covers 30 columns.
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      const uint32_t p = s.ReadPixel(x, y);
      const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
      // The three channel differences are summed, which lets slightly blended pixels count: 13 off
      // in each gives 39 and passes, 14 in each gives 42 and does not.
      if (std::abs(pr - cr) + std::abs(pg - cg) + std::abs(pb - cb) < 40) ++n;
    }
  return n;
}

TEST(Display, LandedFishPopupAndCountersArePaintedInPlace) {
  Play p(true);
  p.Start();
  p.GoToLevel(2);
  auto& f = p.h.F();
  p.BlockSpawns();
  f.Sim.StopClock();
  p.PlaceBoat(400);
  p.Frames(1);
  ISurface& s = p.h.Surface();
  // Scenery may already hold pixels near the highlight colour, so the popup is judged by the
  // increase over this count.
  const int before = Painted(s, 400, 168, 430, 190, f.HighlightColor);
  // A fish in the hook's way up.
  p.PutFish(1, 390, 280);
  p.ReelFrom(297);
  for (int i = 0; i < 20 && !f.PopupOn; ++i) p.Frames(1);
  ASSERT_TRUE(f.PopupOn);
  const TextRecord* popup = s.FindText("10 ");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->X, 400);
  EXPECT_EQ(popup->Y, 168);
  EXPECT_EQ(popup->Font, (TFont{"Comic Sans MS", 16, false, f.HighlightColor}));
  EXPECT_GT(Painted(s, 400, 168, 430, 190, f.HighlightColor), before + 10);
  // It rises three pixels a frame and is gone above 130.
  p.Frames(13);
  ASSERT_NE(s.FindText("10 "), nullptr);
  // 13 frames at three pixels take it from 168 to 129. It is still drawn there, already past 130,
  // and disappears on the next frame.
  EXPECT_EQ(s.FindText("10 ")->Y, 129);
  p.Frames(1);
  EXPECT_EQ(s.FindText("10 "), nullptr);
  EXPECT_FALSE(f.PopupOn);

  // Counters: kind 1 owes one more, kind 2 one.
  std::vector<const TextRecord*> counters;
  // The counters are picked out by their row, since both read the same number and their text could
  // not tell them apart.
  for (const TextRecord& t : s.Texts())
    if (t.Y == 40) counters.push_back(&t);
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0]->X, 114);
  EXPECT_EQ(counters[1]->X, 182);
  EXPECT_EQ(counters[0]->Font, (TFont{"Arial", 12, true, f.TextColor}));
  EXPECT_GT(Painted(s, 114, 40, 126, 58, f.TextColor), 10);
  EXPECT_GT(Painted(s, 182, 40, 194, 58, f.TextColor), 10);
  const TextRecord* score = s.FindText("00000010");
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->X, 690);
  EXPECT_EQ(score->Y, 569);
  EXPECT_GT(Painted(s, 690, 569, 760, 590, clWhite), 30);
  const TextRecord* level = s.FindText("   2");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->X, 80);
  EXPECT_EQ(level->Y, 560);
  EXPECT_EQ(level->Font, (TFont{"Arial", 20, false, clWhite}));
}

TEST(Display, TimeBarShrinksWithTheClock) {
  Play p(true);
  p.StartAndPlay();
  auto& f = p.h.F();
  p.BlockSpawns();
  f.Sim.StopClock();
  ISurface& s = p.h.Surface();
  p.Frames(1);
  // The full bar's colour at X 600 is the reference for both checks below.
  const uint32_t full = s.ReadPixel(600, 587);
  f.TimeLeft = f.LevelSeconds * 50;  // half: the bar ends near X 401
  p.Frames(1);
  // X 380 lies left of the half-time end near 401 and keeps the bar's colour; 600 lies beyond it
  // and must have changed.
  EXPECT_EQ(s.ReadPixel(380, 587), full);
  EXPECT_NE(s.ReadPixel(600, 587), full);
}

}  // namespace
}  // namespace tw
