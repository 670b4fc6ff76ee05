// The receive handler as a table of raw payloads, and the senders' byte layouts.
#include <gtest/gtest.h>

#include "NetForms.h"
#include "shell/Config.h"

namespace tw::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Long(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d) {
  return {code, a, b, 0, uint8_t(w), uint8_t(w >> 8), 0, 0, uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
}
Bytes Sized(Bytes b, size_t n) {
  b.resize(n, 0);
  return b;
}

class MessagesTest : public NetFormsTest {
 protected:
  void SetUp() override {
    NetFormsTest::SetUp();
    r_ = &AddForm("R");
    Host(*r_);
    p_ = &AddProbe();
    p_->Play.JoinSession("GAME", "PROBE");
    ASSERT_TRUE(PumpUntil([&] { return R()->PlayerCount() == 2; }));
    ASSERT_NE(R().Slot(1), nullptr);
  }
  NetForm& R() { return *r_; }
  const TDXPlayPlayer& ProbeEntry() { return R()->DXPlay1->Players()[1]; }

  // What the probe receives until R's marker (an unknown code R sends last).
  std::vector<Bytes> RepliesUntilMarker() {
    p_->Got.clear();
    R()->SendShort(99, 0xAB);
    const Bytes marker{99, 0xAB, 0, 0, 0};
    EXPECT_TRUE(PumpUntil([&] { return !p_->Got.empty() && p_->Got.back() == marker; }));
    std::vector<Bytes> got(p_->Got.begin(), p_->Got.end() - (p_->Got.empty() ? 0 : 1));
    return got;
  }

  NetForm* r_ = nullptr;
  Probe* p_ = nullptr;
};

TEST_F(MessagesTest, ReceiveTable) {
  TForm1& f = R().F();
  TPlayer* boat = R().Slot(1);
  TPlayer* me = R().Slot(0);
  me->ReadyState = 1;
  me->Penalty = 0x0102;
  me->Score() = MaskScore(1234);
  const uint32_t masked500 = MaskScore(500);

  struct Case {
    const char* Name;
    Bytes Payload;
    uint8_t Pending;                  // PendingRequest before
    std::function<bool()> Check;      // the state afterwards
    std::vector<Bytes> Replies;       // what R sends back
    const char* Screen = screen::Room;  // where R stands (positions are taken in a level only)
  };
  const Case cases[] = {
      {"3 bytes: too short", {37, 1, 0}, 0, [&] { return boat->ReadyState == 0; }, {}},
      {"4 bytes: position", {0x90, 0x01, 0x2C, 0x01}, 0, [&] { return boat->X == 406 && boat->Rig().HookY == 300; }, {},
       screen::Game},
      {"position in the room", {0x90, 0x01, 0x2C, 0x01}, 0, [&] { return boat->X == 0 && boat->Rig().HookY == 0; }, {}},
      {"5 bytes: ready", Sized({37, 1}, 5), 0, [&] { return boat->ReadyState == 1; }, {}},
      {"6 bytes: a position", Sized({37, 1}, 6), 0, [&] { return boat->ReadyState == 0 && boat->X == 0x125 + 6; }, {},
       screen::Game},
      {"7 bytes: short code", Sized({37, 1}, 7), 0, [&] { return boat->ReadyState == 1; }, {}},
      {"12 bytes: score", Long(22, 0, 0, 30, masked500), 3,
       [&] { return boat->Score() == masked500 && boat->Penalty == 30 && f.PendingRequest == 0 && f.ResultsDirty; }, {}},
      // A score is the answer to a score request only: a match's scores
      // going round must not end a joiner's wait for the players' states
      // (it would stay in the room of a match that runs) or a scene request.
      {"score, hello pending", Long(22, 0, 0, 30, masked500), 4,
       [&] { return boat->Score() == masked500 && f.PendingRequest == 4; }, {}},
      {"score, scene asked", Long(22, 0, 0, 30, masked500), 1,
       [&] { return boat->Score() == masked500 && f.PendingRequest == 1; }, {}},
      {"11 bytes: score cut short", Sized(Long(22, 0, 0, 30, masked500), 11), 3,
       [&] { return boat->Penalty == 0 && f.PendingRequest == 3; }, {}},
      {"13 bytes: too long", Sized({37, 1}, 13), 0, [&] { return boat->ReadyState == 0; }, {}},
      {"unknown code", Sized({99, 1}, 5), 0, [&] { return boat->ReadyState == 0 && f.CurScreen == "MP2"; }, {}},
      {"lobby state, nothing asked", Sized({23, 1}, 5), 0, [&] { return boat->ReadyState == 0; }, {}},
      {"lobby state, hello pending", Sized({23, 1}, 5), 4, [&] { return boat->ReadyState == 1 && f.PendingRequest == 0; }, {}},
      {"scene, nothing asked", Sized({20, 2}, 5), 0, [&] { return f.CurScreen == "MP2"; }, {}},
      {"scene 0 while asking", Sized({20, 0}, 5), 1, [&] { return f.CurScreen == "MP2" && f.PendingRequest == 1; }, {}},
      {"hello 1", Sized({4, 1}, 5), 0, [] { return true; }, {Sized({23, 1}, 5), Sized({24, 5}, 5)}},
      {"hello 0", Sized({4, 0}, 5), 0, [] { return true; }, {Sized({23, 1}, 5)}},
      {"scores asked", Sized({3}, 5), 0, [] { return true; }, {Long(22, 0, 0, 0x0102, MaskScore(1234))}},
      {"scene asked in the room", Sized({1}, 5), 0, [] { return true; }, {}},
      // Only the host starts a match and sets its level count (R hosts here;
      // what it takes from its host: LobbyTest, MatchTest).
      {"match started by a member", Sized({36}, 5), 0, [&] { return f.PendingRequest == 0; }, {}},
      {"level count 9 from a member", Sized({24, 9}, 5), 0, [&] { return f.LevelsToPlay == 5; }, {}},
      {"level count 1", Sized({24, 1}, 5), 0, [&] { return f.LevelsToPlay == 5; }, {}},
      {"fish hooked, no such fish", Sized({33, 7}, 5), 0, [&] { return !boat->Rig().HasCatch; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    boat->ReadyState = 0;
    boat->Rig().X = boat->X = boat->SentX = 0;
    boat->Rig().HookY = 0;
    boat->Penalty = 0;
    boat->Rig().HasCatch = false;
    f.LevelsToPlay = 5;
    f.ConfigRec.LevelsStr.Set("5");
    f.PendingRequest = c.Pending;
    f.ResultsDirty = false;
    f.CurScreen = c.Screen;
    f.DXPlay1Message(ProbeEntry(), c.Payload.data(), static_cast<int>(c.Payload.size()));
    f.CurScreen = screen::Room;
    EXPECT_TRUE(c.Check());
    EXPECT_EQ(RepliesUntilMarker(), c.Replies);
  }
  // Our own player's messages are never taken.
  const Bytes ready = Sized({37, 1}, 5);
  boat->ReadyState = 0;
  f.DXPlay1Message(f.DXPlay1->LocalPlayer(), ready.data(), 5);
  EXPECT_EQ(me->ReadyState, 1);
  EXPECT_EQ(boat->ReadyState, 0);
  EXPECT_TRUE(R().H.Desktop.Messages.empty());
}

TEST_F(MessagesTest, OverTheWireAndAResumeInTheRoomIsDropped) {
  // The probe's real messages reach R's handler: ready (in the room), then,
  // with R in a level, a position left of where the boat was made (262),
  // drawn one step further left.
  p_->Send(Sized({37, 1}, 5));
  ASSERT_TRUE(PumpUntil([&] { return R().Slot(1)->ReadyState == 1; }));
  R()->CurScreen = screen::Game;
  p_->Send({100, 0, 200, 0});
  ASSERT_TRUE(PumpUntil([&] { return R().Slot(1)->X == 94; }));
  R()->CurScreen = screen::Room;
  EXPECT_EQ(R().Slot(1)->Rig().HookY, 200);
  // R's senders: exact lengths and layouts.
  p_->Got.clear();
  R()->SendPosition(0x12345, 0x0102);
  R()->SendLong(39, 3, 7, 0x1234, static_cast<uint32_t>(-5));
  R()->SendShort(4, 1);
  EXPECT_EQ(R()->PendingRequest, 4);
  ASSERT_TRUE(PumpUntil([&] { return p_->Got.size() == 3; }));
  EXPECT_EQ(p_->Got[0], (Bytes{0x45, 0x23, 0x02, 0x01}));
  EXPECT_EQ(p_->Got[1], Long(39, 3, 7, 0x1234, 0xFFFFFFFBu));
  EXPECT_EQ(p_->Got[2], (Bytes{4, 1, 0, 0, 0}));
  // A pause (31) or resume (40) in the room makes no sense there: dropped,
  // the session stays (the marker after them shows they were taken in).
  p_->Send(Sized({31}, 5));
  p_->Send(Sized({40}, 5));
  p_->Send(Sized({37, 0}, 5));
  ASSERT_TRUE(PumpUntil([&] { return R().Slot(1)->ReadyState == 0; }));
  EXPECT_TRUE(R()->SessionOpen());
  EXPECT_EQ(R()->CurScreen, "MP2");
  R()->CloseSession();
  EXPECT_EQ(R().Slot(0), nullptr);
  // Without a session nothing is sent, but a request is still remembered.
  R()->SendShort(3);
  EXPECT_EQ(R()->PendingRequest, 3);
}

}  // namespace
}  // namespace tw::test
