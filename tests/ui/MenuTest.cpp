#include <gtest/gtest.h>

#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

HarnessOptions Windowed() { return test::WindowedOptions(); }

// Main-menu button centres, by selection.
const int kMenuY[8] = {0, 228, 272, 322, 370, 419, 468, 177};
void ClickMenu(Harness& h, int sel) { h.Click(300, kMenuY[sel] + 5); }

TEST(Screens, TransitionsByClickAndKey) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Act;
    const char* Screen;
    int Sel;  // selection afterwards, 0 = don't care
  };
  const Case cases[] = {
      {"Opt click", [](Harness& h) { ClickMenu(h, 2); }, "Options", 5},
      {"HScores click", [](Harness& h) { ClickMenu(h, 3); }, "HiScores", 3},
      {"Help click", [](Harness& h) { ClickMenu(h, 4); }, "Help", 3},
      {"Exit click", [](Harness& h) { ClickMenu(h, 6); }, "Exit?", 1},
      {"Esc on menu", [](Harness& h) { h.Press(vk::Escape); }, "Exit?", 1},
      {"Visit stays", [](Harness& h) { ClickMenu(h, 5); }, "Menu", 5},
      {"Exit? NO by click", [](Harness& h) { ClickMenu(h, 6); h.Click(450, 265); }, "Menu", 7},
      {"Exit? Esc", [](Harness& h) { h.Press(vk::Escape); h.Press(vk::Escape); }, "Menu", 7},
      {"Exit? N", [](Harness& h) { h.Press(vk::Escape); h.Press(vk::Key('N')); }, "Menu", 7},
      {"Exit? Enter on NO", [](Harness& h) { h.Press(vk::Escape); h.Press(vk::Down); h.Move(450, 265); h.Press(vk::Return); },
       "Menu", 1},
      {"Options back click", [](Harness& h) { ClickMenu(h, 2); h.Click(80, 475); }, "Menu", 2},
      {"Options Esc", [](Harness& h) { ClickMenu(h, 2); h.Press(vk::Escape); }, "Menu", 2},
      {"HiScores back", [](Harness& h) { ClickMenu(h, 3); h.Click(80, 515); }, "Menu", 3},
      {"Help Esc", [](Harness& h) { ClickMenu(h, 4); h.Press(vk::Escape); }, "Menu", 4},
      {"Help by Enter", [](Harness& h) { h.Press(vk::Down); h.Press(vk::Down); h.Press(vk::Down); h.Press(vk::Down); h.Press(vk::Return); },
       "Help", 3},
  };
  for (const Case& c : cases) {
    Harness h(Windowed());
    c.Act(h);
    EXPECT_EQ(h->CurScreen, c.Screen) << c.Name;
    if (c.Sel) EXPECT_EQ(h->MenuSel, c.Sel) << c.Name;
    if (h->CurScreen == "Menu") {
      for (int k = 1; k <= 7; ++k) EXPECT_EQ(h.Lit(k), k == h->MenuSel) << c.Name << " button " << k;
    }
    h.Frames(2);  // the new screen draws without error
    EXPECT_TRUE(h.Desktop.Messages.empty()) << c.Name << ": " << (h.Desktop.Messages.empty() ? "" : h.Desktop.Messages[0]);
  }
}

TEST(Screens, VisitOpensThePublisherSite) {
  Harness h(Windowed());
  ClickMenu(h, 5);
  ASSERT_EQ(h.Desktop.Opened.size(), 1u);
  EXPECT_EQ(h.Desktop.Opened[0], TW_PUBLISHER_SITE);
}

TEST(Selection, WrapsOnEveryScreenAndLeftRightActAsUpDown) {
  struct Case {
    const char* Screen;
    std::vector<int> DownWalk;  // selections visited by Down from the start
  };
  Harness h(Windowed());
  // Main menu from the top button ("MP", 7): Start .. Exit, then back to the top.
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) {
    h.Press(vk::Right);
    seen.push_back(h->MenuSel);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1}));
  h.Press(vk::Left);
  h.Press(vk::Left);
  EXPECT_EQ(h->MenuSel, 6) << "Up from the top goes to Exit at the bottom";
  EXPECT_TRUE(h.Lit(6));

  h->MenuSel = 2;
  h.Press(vk::Return);
  ASSERT_EQ(h->CurScreen, "Options");
  seen.clear();
  for (int i = 0; i < 6; ++i) {
    h.Press(vk::Down);
    seen.push_back(h->MenuSel);
    EXPECT_EQ(h.Lit(7), h->MenuSel == 5);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 1}));
  h.Press(vk::Up);
  EXPECT_EQ(h->MenuSel, 5);

  h.Press(vk::Escape);
  h->MenuSel = 4;
  h.Press(vk::Return);
  ASSERT_EQ(h->CurScreen, "Help");
  h.Press(vk::Down);
  EXPECT_EQ(h->MenuSel, 1);
  h.Press(vk::Up);
  h.Press(vk::Up);
  EXPECT_EQ(h->MenuSel, 2);
  EXPECT_TRUE(h.Lit(2));
}

TEST(Selection, KeySumCollectsRewrittenCodesAndShowsTheCredits) {
  Harness h(Windowed());
  h.Press(vk::Left);
  h.Press(vk::Right);
  EXPECT_EQ(h->KeySum, vk::Up + vk::Down);
  // Bring the sum to the trigger: the credits appear on this and any screen.
  h.Press(vk::Key('Z'));
  h->KeySum = CreditsTrigger - vk::Key('A');
  h.Press(vk::Key('A'));
  h.Frames(1);
  EXPECT_TRUE(h.Surface().HasText(CreditsText));
  const TextRecord* t = h.Surface().FindText(CreditsText);
  EXPECT_EQ(t->X, 10);
  EXPECT_EQ(t->Y, 0);
  // The yellow line lies on a deep blue band, not on the yellow sun: where the
  // sun stands, no pixel of the band's rows is sun-coloured.
  for (int y = 18; y < 30; y += 2)
    for (int x = 30; x < 62; x += 4) {
      const uint32_t p = h.Surface().ReadPixel(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      EXPECT_FALSE(r > 240 && g > 215 && g < 240 && b > 80 && b < 105) << "sun at " << x << "," << y;
    }
  h.Press(vk::Key('B'));
  h.Frames(1);
  EXPECT_FALSE(h.Surface().HasText(CreditsText)) << "a further key changes the sum";
  h->KeySum = CreditsTrigger;
  h.Click(5, 5);
  h.Frames(1);
  EXPECT_FALSE(h.Surface().HasText(CreditsText)) << "any click resets the sum";
  EXPECT_EQ(h->KeySum, 0);
}

TEST(Mouse, HoverLightsSelectsAndPlaysTheSoundOncePerChange) {
  Harness h(Windowed());
  h.Audio.ClearEvents();
  h.Move(300, 235);  // Start
  h.Move(305, 236);
  h.Move(300, 280);  // Opt
  EXPECT_EQ(h->MenuSel, 2);
  EXPECT_TRUE(h.Lit(2));
  EXPECT_FALSE(h.Lit(7));
  EXPECT_EQ(h.Audio.CountOf("play", "Poimal"), 2);
  h.Move(5, 5);  // over nothing: the selection stays
  EXPECT_EQ(h->MenuSel, 2);
  EXPECT_TRUE(h.Lit(2));
  // Bounds are exclusive: X 261 is outside the buttons.
  h.Move(261, 235);
  EXPECT_EQ(h->MenuSel, 2);
  h->ConfigRec.SoundOn = 0;
  h.Audio.ClearEvents();
  h.Move(300, 235);
  EXPECT_EQ(h.Audio.CountOf("play"), 0);
  // A click on nothing does nothing.
  h.Click(5, 5);
  EXPECT_EQ(h->CurScreen, "Menu");
  // A right click acts as a left one.
  h.RightClick(300, kMenuY[3] + 5);
  EXPECT_EQ(h->CurScreen, "HiScores");
}

// A screen that comes up under a pointer that has not moved since: a click
// acts on what the pointer is over there, not on what was lit before.
TEST(Mouse, AClickAfterAReturnActsUnderThePointer) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Return;  // ends with the pointer still
    const char* Screen;                    // after a click without a move
  };
  const Case cases[] = {
      {"a game left by Esc, Y (pointer on Start Game)",
       [](Harness& h) {
         h.Move(300, kMenuY[1] + 5);
         h.Press(vk::Return);
         ASSERT_EQ(h->CurScreen, "Game");
         h.Advance(2000);             // the level's intro
         h.Move(310, kMenuY[1] + 8);  // the boat follows; the pointer stays on Start Game
         h.Press(vk::Escape);
         h.Press(vk::Key('Y'));
         ASSERT_EQ(h->CurScreen, "Menu");
       },
       "Game"},
      {"Options left by Esc (pointer on Help)",
       [](Harness& h) {
         ClickMenu(h, 2);
         h.Move(300, kMenuY[4] + 5);
         h.Press(vk::Escape);
         ASSERT_EQ(h->CurScreen, "Menu");
         h.Frames(1);
         EXPECT_TRUE(h.Lit(4)) << "the menu's first frame lights the button under the pointer";
       },
       "Help"},
      {"Exit? opened by Esc (pointer on NO)",
       [](Harness& h) {
         h.Move(450, 265);  // Start Game on the menu, NO on the question
         h.Press(vk::Escape);
         ASSERT_EQ(h->CurScreen, "Exit?");
       },
       "Menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(Windowed());
    c.Return(h);
    h->DXDraw1Click();
    EXPECT_EQ(h->CurScreen, c.Screen);
    EXPECT_FALSE(h.Desktop.Terminated());
  }
}

TEST(Mouse, FullScreenUsesTheSameHitRectangles) {
  Harness h;  // a new configuration is full screen
  ASSERT_EQ(h->ConfigRec.Windowed, 0);
  h.Move(300, 265);  // near Start's bottom; 20 pixels lower would be Opt
  EXPECT_EQ(h->MenuSel, 1) << "no offset is added in full screen";
  h.Move(300, 470);
  EXPECT_EQ(h->MenuSel, 6);
}

TEST(Help, PagesStayWithinRange) {
  Harness h(Windowed());
  ClickMenu(h, 4);
  h.Click(80, 470);  // Previos on page 1
  EXPECT_EQ(h->HelpPageNo, 1);
  for (int i = 0; i < 10; ++i) h.Click(590, 470);
  EXPECT_EQ(h->HelpPageNo, 7);
  h.Frames(1);
  h.Click(80, 470);
  EXPECT_EQ(h->HelpPageNo, 6);
  h.Frames(2);
  int pages = 0;
  for (int i = 0; i < h->DXSpriteEngine1.Count(); ++i)
    pages += dynamic_cast<THlp*>(h->DXSpriteEngine1.Sprite(i)) != nullptr;
  EXPECT_EQ(pages, 1) << "turning a page replaces it";
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST(Question, TheChosenAnswerIsPaintedInTheHighlightColour) {
  test::Harness h(test::WindowedOptions());
  h.Press(vk::Escape);
  h.Frames(1);
  ASSERT_TRUE(h.Surface().HasText("EXIT GAME?"));
  EXPECT_EQ(h.Surface().FindText("YES")->Font.Color, RGB(255, 210, 0));
  EXPECT_EQ(h.Surface().FindText("NO")->Font.Color, clBlack);
  h.Move(450, 265);
  h.Frames(1);
  EXPECT_EQ(h.Surface().FindText("YES")->Font.Color, clBlack);
  const TextRecord* no = h.Surface().FindText("NO");
  EXPECT_EQ(no->Font.Color, RGB(255, 210, 0));
  EXPECT_EQ(no->X, 430) << "NO sits where the pointer finds it";
}

}  // namespace
}  // namespace tw
