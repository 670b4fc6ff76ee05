// The question panel's layout, from the texts and sprite rectangles a frame
// records: every text on the panel is centred on it, and every control on it
// stays inside its frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    h->Players[0]->Score() = MaskScore(score);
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
      // No text on the panel crosses the input box's frame.
      const TRect box = TUiPart::kNameBox;
      for (const TextRecord& t : h.Surface().Texts()) {
        if (t.Y < panel.Top || t.Y > panel.Bottom || (!t.Text.empty() && t.Text.back() == '|')) continue;
        const int right = t.X + h.Surface().TextWidth(t.Font, t.Text), bottom = t.Y + h.Surface().TextHeight(t.Font, t.Text);
        if (right <= box.Left || t.X >= box.Right) continue;
        EXPECT_TRUE(bottom < box.Top - 1 || t.Y > box.Bottom + 1) << '"' << t.Text << "\" crosses the input box";
      }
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

// Rows [first, last] of the frame's pixels in `r` that `ink` picks, or
// {-1, -1} when there are none.
std::pair<int, int> InkRows(Harness& h, const TRect& r, const std::function<bool(uint32_t)>& ink) {
  int first = -1, last = -1;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (ink(h.Surface().ReadPixel(x, y))) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }

// Typed text sits in the middle of its field, clear of the sunk top edge
// (the field's first 7 rows) and of its bottom; measured on the drawn frame.
TEST(PanelLayout, TypedTextSitsInTheMiddleOfItsField) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Open;
    TRect Field;  // as the panel's picture draws it
  };
  const Case cases[] = {
      {"Your info", [](Harness& h) { h->ConfigRec.AddInfo.Set("Skipper7"); h->ShowOptions(); }, {292, 361, 597, 405}},
      {"Game name", [](Harness& h) { h->ConfigRec.SessionName.Set("BAYGAME"); h->ShowMP(); }, {48, 331, 282, 369}},
      {"Player name", [](Harness& h) { h->ConfigRec.PlayerName.Set("SKIPPER"); h->ShowMP(); }, {48, 401, 282, 439}},
  };
  auto textBlue = [](uint32_t p) { return B(p) > 200 && R(p) < 110 && G(p) > 90 && G(p) < 170; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    c.Open(h);
    h.Frames(1);
    const auto [top, bottom] = InkRows(h, c.Field, textBlue);
    ASSERT_GE(top, 0) << "no text in the field";
    EXPECT_GE(top - c.Field.Top, 8) << "the text touches the field's top edge";
    EXPECT_GE(c.Field.Bottom - 1 - bottom, 4) << "the text touches the field's bottom";
  }
}

// A lit button's label is in the middle of its face, as an unlit one's is:
// between the outline's rows (dark across the whole straight part of the
// face) and the label's ink there are as many clear rows above it as below
// it (give or take one).
TEST(PanelLayout, ALitButtonsLabelIsInTheMiddleOfItsFace) {
  Harness h(test::WindowedOptions());
  h->ShowOptions();
  h.Frames(2);  // the first frame lights the buttons of the settings
  auto dark = [](uint32_t p) { return R(p) < 90 && G(p) < 100 && B(p) < 150; };
  int lit = 0;
  for (int k = 1; k <= 6; ++k) {
    TMenuB* b = h->MenuBtn[k];
    if (!b || !b->Highlighted) continue;
    ++lit;
    const TRect r = b->BoundsRect();
    const int left = r.Left + r.Height() / 2 + 2, right = r.Right - r.Height() / 2 - 2;
    int outlineEnd = -1, outlineStart = -1, inkTop = -1, inkBottom = -1;
    for (int y = r.Top; y < r.Bottom; ++y) {
      int n = 0;
      for (int x = left; x < right; ++x) n += dark(h.Surface().ReadPixel(x, y));
      const bool outline = n * 10 >= (right - left) * 9;
      if (outline && inkTop < 0) outlineEnd = y;
      if (outline && inkTop >= 0 && outlineStart < 0) outlineStart = y;
      if (!outline && n > 0 && outlineStart < 0) {
        if (inkTop < 0) inkTop = y;
        inkBottom = y;
      }
    }
    ASSERT_GE(inkTop, 0) << "button " << k << ": no label";
    ASSERT_GT(outlineStart, inkBottom) << "button " << k << ": no outline below the label";
    const int above = inkTop - outlineEnd - 1, below = outlineStart - inkBottom - 1;
    EXPECT_LE(std::abs(above - below), 1) << "button " << k << ": " << above << " clear rows above the label, " << below
                                          << " below";
  }
  EXPECT_EQ(lit, 3) << "window, music on, sound on";
}

// The sub-screens' title plaques stand clear of the menu's "MULTIPLAYER":
// the plaque's first row (where the frame first differs from the bare menu
// background, down the middle) is below the subtitle's last row.
TEST(PanelLayout, TitlePlaquesStandClearOfTheLogo) {
  Harness h(test::WindowedOptions());
  for (int k = 1; k <= 7; ++k) h->MenuBtn[k]->Visible = false;
  h.Frames(1);
  // The subtitle: white letters edged in navy, down the middle of the sky.
  auto letters = [](uint32_t p) { return (R(p) > 245 && G(p) > 245 && B(p) > 245) || (R(p) < 60 && G(p) < 80); };
  const int logoBottom = InkRows(h, {340, 90, 460, 150}, letters).second;
  ASSERT_GT(logoBottom, 90) << "no subtitle";
  std::vector<uint32_t> bare;
  for (int y = 90; y < 160; ++y) bare.push_back(h.Surface().ReadPixel(400, y));
  const struct {
    const char* Name;
    void (TUiPart::*Show)();
  } screens[] = {{"Options", &TUiPart::ShowOptions}, {"HiScores", &TUiPart::ShowHiScores}, {"Help", &TUiPart::ShowHelp}};
  for (const auto& s : screens) {
    SCOPED_TRACE(s.Name);
    Harness o(test::WindowedOptions());
    (o.F().*s.Show)();
    o.Frames(1);
    int plaqueTop = -1;
    for (int y = 90; y < 160 && plaqueTop < 0; ++y)
      if (o.Surface().ReadPixel(400, y) != bare[size_t(y - 90)]) plaqueTop = y;
    ASSERT_GT(plaqueTop, 0) << "no plaque";
    EXPECT_GT(plaqueTop, logoBottom + 1) << "the plaque covers the subtitle";
  }
}

}  // namespace
}  // namespace tw
