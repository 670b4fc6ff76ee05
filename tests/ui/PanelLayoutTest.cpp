// The question panel's layout, from the texts and sprite rectangles a frame
// records: every text on the panel is centred on it, and every control on it
// stays inside its frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "game/Scene.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;

// Centre of a recorded text's visible part (leading spaces stand before it).
int TextCentre(Harness& h, const TextRecord& t) {
  const size_t lead = t.Text.find_first_not_of(' ');
  const int before = lead ? h.Surface().TextWidth(t.Font, t.Text.substr(0, lead)) : 0;
  return t.X + before + h.Surface().TextWidth(t.Font, t.Text.substr(lead)) / 2;
}

bool Inside(const TRect& inner, const TRect& outer) {
  return inner.Left >= outer.Left && inner.Right <= outer.Right && inner.Top >= outer.Top &&
         inner.Bottom <= outer.Bottom;
}

TEST(PanelLayout, TextsAreCentredOnTheQuestionPanelAndControlsStayInside) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Open;
  };
  auto endGame = [](Harness& h, uint32_t score) {
    h->MySlot = 0;
    h->Players[0] = h->DXSpriteEngine1.Add<TPlayer>(h.F(), 0);
    h->Players[0]->Score = MaskScore(score);
    for (int k = 1; k <= 7; ++k) Kill(h->MenuBtn[k]);
    h->CurScreen = "Game";
    h->GameEnded = true;
  };
  const Case cases[] = {
      {"Exit?", [](Harness& h) { h.Press(vk::Escape); }},
      {"ExitGame?",
       [&](Harness& h) {
         endGame(h, 0);
         h->GameEnded = false;
         h->EndGame();
       }},
      {"GameOver",
       [&](Harness& h) {
         endGame(h, 0);
         h->CurScreen = "GameOver";
         h->ShowQuestionPanel();
       }},
      {"EnterName",
       [&](Harness& h) {
         endGame(h, 99999);
         h->EndGame();
         h.Press(vk::Key('A'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    c.Open(h);
    ASSERT_EQ(h->CurScreen, c.Name);
    ASSERT_NE(h->AskPanel, nullptr);
    h.Frames(1);
    const TRect panel = h->AskPanel->BoundsRect();
    EXPECT_GE(panel.Left, 0);
    EXPECT_LE(panel.Right, 800);
    const int centre = (panel.Left + panel.Right) / 2;
    int onPanel = 0, yesLeft = -1, noRight = -1;
    for (const TextRecord& t : h.Surface().Texts()) {
      if (t.Y < panel.Top || t.Y > panel.Bottom || t.Text == CreditsText) continue;
      ++onPanel;
      // "YES / NO" is one line, centred as a whole.
      if (t.Text == "YES") yesLeft = t.X;
      if (t.Text == "NO") noRight = t.X + h.Surface().TextWidth(t.Font, t.Text);
      if (t.Text == "YES" || t.Text == "/" || t.Text == "NO") continue;
      // The typed name starts at its box's left edge.
      if (!t.Text.empty() && t.Text.back() == '|') {
        EXPECT_TRUE(Inside({t.X, t.Y, t.X + h.Surface().TextWidth(t.Font, t.Text), t.Y + 20}, TUiPart::kNameBox));
        continue;
      }
      EXPECT_NEAR(TextCentre(h, t), centre, 4) << '"' << t.Text << '"';
    }
    EXPECT_GT(onPanel, 0);
    if (yesLeft >= 0) EXPECT_NEAR((yesLeft + noRight) / 2, centre, 4) << "YES / NO";
    if (std::string(c.Name) == "EnterName") {
      EXPECT_TRUE(Inside(TUiPart::kNameBox, panel)) << "the input box";
      EXPECT_EQ(TUiPart::kNameBox.Left + TUiPart::kNameBox.Right, 2 * centre) << "the input box is centred";
      EXPECT_TRUE(Inside(h->SendCheck->BoundsRect(), panel)) << "the check box";
    }
  }
}

// The sub-screens' panels have a dark wooden frame round a light parchment;
// every button on them and every help page stand clear of the frame. Where
// the frame ends is read off the drawn frame: the first light pixel inward
// from the panel's left and right edges, on a row of the panel's middle.
bool Light(uint32_t argb) {
  return ((argb >> 16) & 0xFF) > 200 && ((argb >> 8) & 0xFF) > 190 && (argb & 0xFF) > 150;
}

TEST(PanelLayout, ControlsStandClearOfTheirPanelsFrame) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Open;
    std::function<TImageSprite*(Harness&)> Panel;
  };
  const Case cases[] = {
      {"Options", [](Harness& h) { h->ShowOptions(); }, [](Harness& h) -> TImageSprite* { return h->OptionsFon; }},
      {"HiScores", [](Harness& h) { h->ShowHiScores(); }, [](Harness& h) -> TImageSprite* { return h->HiScoresFon; }},
      {"Help", [](Harness& h) { h->ShowHelp(); }, [](Harness& h) -> TImageSprite* { return h->HelpFon; }},
      {"Lobby", [](Harness& h) { h->ShowMP(); }, [](Harness& h) -> TImageSprite* { return h->LobbyFon; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    c.Open(h);
    h.Frames(1);
    TImageSprite* panel = c.Panel(h);
    ASSERT_NE(panel, nullptr);
    const TRect p = panel->BoundsRect();
    const int row = p.Top + 60;  // below the title plaque, above every control
    int left = p.Left, right = p.Right - 1;
    while (left < p.Left + 40 && !Light(h.Surface().ReadPixel(left, row))) ++left;
    while (right > p.Right - 40 && !Light(h.Surface().ReadPixel(right, row))) --right;
    ASSERT_LT(left, p.Left + 40) << "no parchment found";
    const TRect inner{left, p.Top, right + 1, p.Bottom};
    int buttons = 0;
    for (int k = 1; k <= 7; ++k)
      if (TMenuB* b = h->MenuBtn[k]) {
        ++buttons;
        EXPECT_TRUE(Inside(b->BoundsRect(), inner)) << "button " << k;
      }
    EXPECT_GT(buttons, 0);
    if (h->HelpPage) {
      // The page's box keeps 4 transparent pixels on each side of its picture.
      const TRect page = h->HelpPage->BoundsRect();
      EXPECT_TRUE(Inside({page.Left + 4, page.Top, page.Right - 4, page.Bottom}, inner)) << "the help page";
    }
  }
}

}  // namespace
}  // namespace tw
