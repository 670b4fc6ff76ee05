// Lobby keys and the address field, on a form without a session component.
#include <gtest/gtest.h>

#include "game/Scene.h"
#include "shell/Config.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw::test {
namespace {

TEST(LobbyKeys, SelectionWalksTheScreenOrderAndNamesAreChecked) {
  HarnessOptions o;
  o.Offscreen = false;
  Harness h(o);
  h.Press(vk::Return);  // the top button: the lobby
  ASSERT_EQ(h->CurScreen, "MP");
  EXPECT_EQ(h->SessionSel, 255);
  EXPECT_FALSE(h->SinglePlayer);
  EXPECT_TRUE(h.Lit(2));
  // Top to bottom the lobby reads CREATE (2), JOIN (1), the two names, refresh, direct, back.
  const int downs[] = {1, 3, 4, 5, 6, 7, 2};
  for (int want : downs) {
    h.Press(vk::Right);  // acts as Down
    EXPECT_EQ(h->MenuSel, want);
    EXPECT_EQ(h->LobbyHint, want + 1);
    EXPECT_EQ(h.Lit(want), want != 3 && want != 4);
  }
  const int ups[] = {7, 6, 5, 4, 3, 1, 2};
  for (int want : ups) {
    h.Press(vk::Up);
    EXPECT_EQ(h->MenuSel, want);
  }
  // Join with nothing listed, create without a game name.
  h->MenuSel = 1;
  h.Press(vk::Return);
  EXPECT_EQ(h->LobbyHint, 9);
  h->ConfigRec.SessionName.Set("");
  h->MenuSel = 2;
  h.Press(vk::Return);
  EXPECT_EQ(h->LobbyHint, 10);
  EXPECT_EQ(h->CurScreen, "MP");
  // The game-name field: Enter toggles typing, at most 8 characters.
  h->MenuSel = 3;
  h.Press(vk::Return);
  ASSERT_TRUE(h->EditSessionName);
  for (char c : std::string("ABCDEFGHI")) h.Press(vk::Key(c));
  EXPECT_EQ(h->ConfigRec.SessionName.Str(), "abcdefgh");
  h.Press(vk::Escape);
  EXPECT_EQ(h->CurScreen, "Menu");
}

TEST(LobbyKeys, AddressEntry) {
  struct Case {
    const char* Keys;  // '.' a dot, 'd' the keypad's decimal point, '<' Backspace, 'k' keypad 5
    const char* Text;
  } cases[] = {
      {"123456", "123.456."},          // a dot follows every third digit of the first three groups
      {"1.2.3.4", "1.2.3.4"},
      {"1d2d3d4", "1.2.3.4"},
      {"192168001001999", "192.168.001.001"},  // the fourth group takes three digits
      {".1", "1"},                     // nothing to close before the first digit
      {"1..2", "1.2"},
      {"123<4", "123.4"},              // Backspace over a dot restores the group of three
      {"12<<<", ""},
      {"1k", "15"},
      {"1.2.3.4.5", "1.2.3.45"},       // no fourth dot
  };
  HarnessOptions o;
  o.Offscreen = false;
  Harness h(o);
  h.Press(vk::Return);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    ASSERT_EQ(h->CurScreen, "MP");
    h->MenuSel = 6;  // each visit starts with an empty field
    h.Press(vk::Return);
    ASSERT_EQ(h->CurScreen, "EnterIP");
    for (const char* k = c.Keys; *k; ++k) {
      const int key = *k == '.' ? vk::OemPeriod : *k == 'd' ? vk::Decimal : *k == '<' ? vk::Back
                      : *k == 'k' ? vk::Numpad0 + 5 : vk::Key(*k);
      h.Press(key);
    }
    EXPECT_EQ(h->IpText, c.Text);
    // Enter needs seven characters; Escape goes back to the lobby.
    h.Press(vk::Return);
    EXPECT_EQ(h->CurScreen, std::string(c.Text).size() >= 7 ? "MP" : "EnterIP");
    if (h->CurScreen == "EnterIP") {
      h.Press(vk::Escape);
      EXPECT_EQ(h->CurScreen, "MP");
      EXPECT_EQ(h->MenuSel, 2);
      EXPECT_EQ(h->AskPanel, nullptr);
    }
  }
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

TEST(Standings, BestKeyFirstAndTheFirstOfEqualKeysWins) {
  HarnessOptions o;
  o.Offscreen = false;
  Harness h(o);
  struct Row {
    const char* Name;
    int32_t Score;
    uint16_t Penalty;
  } rows[] = {{"ONE", 100, 0}, {"TWO", 300, 50}, {"MINUS", -50, 0}, {"FOUR", 250, 0}, {"LONGNAME12345", 0, 20000}};
  for (int i = 0; i < 5; ++i) {
    TPlayer* p = h->DXSpriteEngine1.Add<TPlayer>(h.F(), i);
    p->SetName(rows[i].Name);
    p->Score() = MaskScore(static_cast<uint32_t>(rows[i].Score));
    p->Penalty = rows[i].Penalty;
    h->Players[static_cast<size_t>(i)] = p;
  }
  h->BuildResults();
  // Keys 100, 250, -50, 250, -20000: the last is never chosen and stays where the swaps leave it.
  const char* order[] = {"TWO", "FOUR", "ONE", "MINUS", "LONGNAME"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h->Results[static_cast<size_t>(i)].Name, order[i]) << i;
  EXPECT_EQ(h->Results[3].Score, -50);
  EXPECT_EQ(h->Results[0].Penalty, 50);
}


TEST(Standings, EqualKeysStandInSessionOrderWhateverTheSlots) {
  HarnessOptions o;
  o.Offscreen = false;
  Harness h(o);
  // Slot 0 is always the local player; the identifiers tell who came first.
  const char* names[] = {"ME", "HOST", "SECOND"};
  const int32_t ids[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    TPlayer* p = h->DXSpriteEngine1.Add<TPlayer>(h.F(), i);
    p->SetName(names[i]);
    p->PlayerId = ids[i];
    p->Score() = MaskScore(40);
    h->Players[static_cast<size_t>(i)] = p;
  }
  h->BuildResults();
  EXPECT_EQ(h->Results[0].Name, "HOST");
  EXPECT_EQ(h->Results[1].Name, "SECOND");
  EXPECT_EQ(h->Results[2].Name, "ME");
}

}  // namespace
}  // namespace tw::test
