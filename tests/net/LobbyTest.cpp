// The lobby, the address entry and the game room, with real sessions on loopback.
#include <gtest/gtest.h>

#include "NetForms.h"

namespace tw::test {
namespace {

const TextRecord* Text(NetForm& f, const std::string& text) {
  f.H.Frames(1);
  return f.H.Surface().FindText(text);
}

void TypeKeys(NetForm& f, const std::string& keys) {
  for (char c : keys) f.H.Press(c == '.' ? vk::OemPeriod : c == '<' ? vk::Back : vk::Key(c));
}

TEST_F(NetFormsTest, HostIsListedAndAJoinerByAddressGetsTheRoom) {
  NetForm& a = AddForm("HOST");
  a->ConfigRec.LevelsStr.Set("7");
  Host(a);
  EXPECT_TRUE(a->IsHost());
  EXPECT_EQ(a->LevelsToPlay, 7);
  ASSERT_EQ(a->PlayerCount(), 1);
  EXPECT_EQ(a.SlotName(0), "HOST");
  EXPECT_FALSE(a.Slot(0)->Visible);  // boats show from the first level on

  // The lobby lists the host's session (a search of the "local network").
  NetForm& b = AddForm("GUEST");
  EnterLobby(b);
  ASSERT_EQ(b->SessionNames, std::vector<std::string>{"GAME"});
  EXPECT_EQ(b->SessionSel, 0);
  const TextRecord* row = Text(b, "1.  GAME");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Y, 222);
  EXPECT_EQ(row->Font.Color, clRed);
  // The pointer over the row, then over CREATE.
  b.H.Move(400, 230);
  EXPECT_TRUE(b->HoverSession);
  EXPECT_EQ(b->LobbyHint, 11);
  b.H.Move(100, 200);
  EXPECT_EQ(b->MenuSel, 2);
  EXPECT_EQ(b->LobbyHint, 3);

  // The direct address: Up twice from CREATE is "IP...".
  b.H.Press(vk::Up);
  b.H.Press(vk::Up);
  ASSERT_EQ(b->MenuSel, 6);
  b.H.Press(vk::Return);
  ASSERT_EQ(b->CurScreen, "EnterIP");
  TypeKeys(b, "127.0.0.1");
  EXPECT_EQ(b->IpText, "127.0.0.1");
  b.H.Press(vk::Return);
  ASSERT_EQ(b->CurScreen, "MP");
  ASSERT_EQ(b->SessionNames, std::vector<std::string>{"GAME"});
  EXPECT_EQ(b->MenuSel, 1);  // JOIN is next
  b.H.Press(vk::Return);

  // Join handshake: hello answered by the room's state and its level count.
  ASSERT_EQ(b->CurScreen, "MP2");
  EXPECT_FALSE(b->IsHost());
  EXPECT_EQ(b->PendingRequest, 0);
  EXPECT_EQ(b.SlotName(0), "GUEST");
  EXPECT_EQ(b.SlotName(1), "HOST");
  ASSERT_TRUE(PumpUntil([&] { return b->LevelsToPlay == 7 && a->PlayerCount() == 2; }));
  EXPECT_EQ(b->ConfigRec.LevelsStr.Str(), "7");
  EXPECT_EQ(a.SlotName(1), "GUEST");
  const TextRecord* state = Text(a, "not Ready");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->X, 640);
  ASSERT_NE(a.H.Surface().FindText("GUEST"), nullptr);
  EXPECT_EQ(a.H.Surface().FindText("GUEST")->Y, 235);

  // Only the host opens the level count.
  b.H.Press(vk::Down);
  b.H.Press(vk::Return);
  EXPECT_FALSE(b->EditLevels);
  a.H.Press(vk::Down);
  a.H.Press(vk::Return);
  ASSERT_TRUE(a->EditLevels);
  // "0016" is sixteen levels, stored as "16" and told to everybody.
  TypeKeys(a, "<0016");
  a.H.Press(vk::Return);
  EXPECT_FALSE(a->EditLevels);
  EXPECT_EQ(a->ConfigRec.LevelsStr.Str(), "16");
  EXPECT_EQ(a->LevelsToPlay, 16);
  ASSERT_TRUE(PumpUntil([&] { return b->LevelsToPlay == 16; }));
  EXPECT_EQ(b->ConfigRec.LevelsStr.Str(), "16");
  // Out of range counts are dropped; Escape while typing stores nothing.
  for (const char* typed : {"<<1", "<<17", "<<0", "<<", "<<99999999"}) {
    a.H.Press(vk::Return);
    TypeKeys(a, typed);
    a.H.Press(vk::Return);
    EXPECT_EQ(a->LevelsToPlay, 16) << typed;
  }
  a.H.Press(vk::Return);
  TypeKeys(a, "<<9");
  a.H.Press(vk::Escape);
  EXPECT_FALSE(a->EditLevels);
  EXPECT_EQ(a->CurScreen, "MP2");
  EXPECT_EQ(a->ConfigRec.LevelsStr.Str(), "16");

  // Back to the lobby leaves the session; the host sees the boat go.
  b.H.Press(vk::Escape);
  EXPECT_EQ(b->CurScreen, "MP");
  EXPECT_FALSE(b->SessionOpen());
  EXPECT_EQ(b.Slot(0), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return a->PlayerCount() == 1; }));
  EXPECT_EQ(a.Slot(1), nullptr);
}

// The list's title names where its games are found (the internet's is in
// DirectoryLobbyTest); behind the address entry the typed names stay shown.
TEST_F(NetFormsTest, TheListIsTitledAndTheNamesStayBehindTheAddressEntry) {
  NetForm& f = AddForm("SKIPPER");
  EnterLobby(f);
  EXPECT_NE(Text(f, "Games on the network"), nullptr);
  f->MenuSel = 6;
  f.H.Press(vk::Return);
  ASSERT_EQ(f->CurScreen, "EnterIP");
  EXPECT_NE(Text(f, "GAME"), nullptr);
  EXPECT_NE(Text(f, "SKIPPER"), nullptr);
}

TEST_F(NetFormsTest, StartOnlyWhenEveryoneIsReadyAndALateJoinerStaysInTheLobby) {
  NetForm& a = AddForm("A");
  NetForm& b = AddForm("B");
  NetForm& c = AddForm("C");
  Host(a);
  Join(b, 2);
  Join(c, 3);
  EXPECT_EQ(c.SlotName(1), "A");
  EXPECT_EQ(c.SlotName(2), "B");

  auto start = [&] {
    a->MenuSel = 1;
    a.H.Press(vk::Return);
  };
  start();
  EXPECT_EQ(a->CurScreen, "MP2");  // nobody ready
  a.H.Press(vk::Down);             // 1 -> 2: READY
  a.H.Press(vk::Return);
  EXPECT_EQ(a.Slot(0)->ReadyState, 1);
  EXPECT_EQ(a->MenuSel, 1);  // the host's next step is START
  b.H.Press(vk::Return);     // the joiners' selection is READY
  ASSERT_TRUE(PumpUntil([&] {
    return a.Slot(1)->ReadyState == 1 && c.Slot(1)->ReadyState == 1 && c.Slot(2)->ReadyState == 1;
  }));
  start();
  EXPECT_EQ(a->CurScreen, "MP2");  // C is not ready
  c.H.Press(vk::Return);
  ASSERT_TRUE(PumpUntil([&] { return a.Slot(2)->ReadyState == 1; }));
  EXPECT_TRUE(a->AllPlayersReady());
  // A joiner's START does nothing.
  b->MenuSel = 1;
  b.H.Press(vk::Return);
  EXPECT_EQ(b->CurScreen, "MP2");

  start();
  ASSERT_EQ(a->CurScreen, "Game");
  ASSERT_TRUE(PumpUntil([&] { return b->CurScreen == "Game" && c->CurScreen == "Game"; }));
  for (NetForm* f : {&b, &c}) {
    EXPECT_EQ((*f)->FonNo, a->FonNo);  // only peers in the game answer with a scene
    EXPECT_EQ((*f)->LevelsLeft, 5);
    EXPECT_EQ((*f)->PendingRequest, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f->Slot(i)->ReadyState, 2);
  }

  // A player who arrives now finds the game running and goes back to the list.
  NetForm& d = AddForm("LATE");
  d->JoinWaitMs = 5000;
  EnterLobby(d);
  d.H.Press(vk::Down);
  d.H.Press(vk::Return);
  EXPECT_EQ(d->CurScreen, "MP");
  EXPECT_FALSE(d->SessionOpen());
  EXPECT_EQ(d.Slot(0), nullptr);
  ASSERT_EQ(d->SessionNames.size(), 1u);
  EXPECT_EQ(d->SessionNames[0], "GAME;");
  ASSERT_NE(Text(d, "in Game"), nullptr);
  EXPECT_NE(d.H.Surface().FindText("1.  GAME"), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return a->PlayerCount() == 3 && b->PlayerCount() == 3; }));
  EXPECT_EQ(a.Slot(3), nullptr);
  EXPECT_TRUE(a.H.Desktop.Messages.empty());
}

// A join waits a bounded time for a word from the room, counted on the
// form's clock (virtual here): a host that never answers gets JoinWaitMs of
// it, no more and no less, and the room shows.
TEST_F(NetFormsTest, AJoinWaitsForASilentHostItsJoinTimeOnTheFormsClock) {
  Probe& host = AddProbe();
  host.Play.Open("GAME", "SILENT");
  NetForm& d = AddForm("D");
  d->JoinWaitMs = 400;
  EnterLobby(d);
  const Millis before = d.H.Clock.Now();
  d.H.Press(vk::Down);  // JOIN
  d.H.Press(vk::Return);
  EXPECT_EQ(d.H.Clock.Now() - before, 400);
  EXPECT_EQ(d->CurScreen, "MP2");
  EXPECT_TRUE(d->SessionOpen());
  EXPECT_TRUE(d.H.Desktop.Messages.empty());
}

TEST_F(NetFormsTest, ALeavingPlayersBoatGoesAndTheLaterBoatsMoveDown) {
  NetForm& a = AddForm("A");
  NetForm& b = AddForm("B");
  NetForm& c = AddForm("C");
  Host(a);
  Join(b, 2);
  Join(c, 3);
  // On A, B's rig holds fish 1 and C's rig holds fish 2.
  a->NetFishSpawned(1, 3, -4, 300);
  a->NetFishSpawned(2, 4, 5, 350);
  ASSERT_EQ(a->Sim.Fish().size(), 2u);
  ASSERT_EQ(a->Fishes.size(), 2u) << "a sprite for each";
  const uint32_t theirs = a->Sim.Fish()[1].Serial;
  a->NetFishHooked(1, 1);
  a->NetFishHooked(2, 2);
  ASSERT_TRUE(a->Sim.Fish()[0].Hooked && a->Sim.Fish()[1].Hooked);
  TPlayer* boatOfC = a.Slot(2);

  // B says something and leaves at once: whatever arrives after its departure is dropped quietly.
  b->SendShort(37, 1);
  b.H.Press(vk::Escape);  // room -> lobby
  b.H.Press(vk::Escape);  // lobby -> main menu
  EXPECT_EQ(b->CurScreen, "Menu");
  ASSERT_TRUE(PumpUntil([&] { return a->PlayerCount() == 2 && c->PlayerCount() == 2; }));
  EXPECT_EQ(a.Slot(1), boatOfC);
  EXPECT_EQ(a.Slot(1)->Slot, 1);
  EXPECT_EQ(a.SlotName(1), "C");
  EXPECT_EQ(a.Slot(2), nullptr);
  EXPECT_EQ(c.SlotName(1), "A");
  EXPECT_EQ(c.Slot(2), nullptr);
  // B's catch went with its rig; C's catch follows C to its new slot.
  ASSERT_EQ(a->Sim.Fish().size(), 1u);
  EXPECT_EQ(a->Sim.Fish()[0].Serial, theirs);
  EXPECT_EQ(a->Sim.Fish()[0].Catcher, 1);
  ASSERT_EQ(a->Fishes.size(), 1u);
  EXPECT_EQ(a->Fishes[0]->Serial, theirs);
  EXPECT_EQ(a->FishCount, 1);
  EXPECT_TRUE(a.H.Desktop.Messages.empty());
  // Messages from C now land in slot 1.
  c.H.Press(vk::Return);  // READY
  ASSERT_TRUE(PumpUntil([&] { return a.Slot(1)->ReadyState == 1; }));
  a.H.Frames(2);  // the freed boat and fish leave no pointer behind
  EXPECT_EQ(a.Slot(1), boatOfC);
}

}  // namespace
}  // namespace tw::test
