// A member of the session that does not play fair. Two honest players, A
// (the host) and B, play a match of three levels; EVIL is a bare session
// member (it joined the room and said it was ready) that sends raw game
// payloads. Each row says what EVIL sends, where the honest players stand
// (the room, a level, after the match) and what becomes of their state;
// a row that names no change must leave it exactly as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MatchFixture.h"
#include "model/Rules.h"

namespace tw::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What an honest player shows: its lists, level, clock, quota, scores.
struct Honest {
  std::string Screen;
  bool Open = false;
  std::vector<std::string> Listed;
  int Level = 0, LevelsLeft = 0, LevelsToPlay = 0;
  int PendingRequest = 0;
  bool Ended = false, Standings = false, Frozen = false, Tick = false;
  std::vector<std::string> Fish;  // id, and ">NAME" while hooked
  size_t Objects = 0, EarlyHooks = 0;
  struct Boat {
    uint32_t Score = 0;
    int Penalty = 0, Won = 0;
    bool operator==(const Boat&) const = default;
  };
  std::map<std::string, Boat> Boats;
  std::vector<std::string> Winners;  // per level: "-" none yet, "nobody", or a name
  bool operator==(const Honest&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Honest& h) {
  o << h.Screen << (h.Open ? " open" : " closed") << " L" << h.Level << " left " << h.LevelsLeft << " of "
    << h.LevelsToPlay << " pending " << h.PendingRequest << (h.Ended ? " ended" : "")
    << (h.Standings ? " standings" : "") << (h.Frozen ? " frozen" : "") << (h.Tick ? " tick" : "") << " fish";
  for (const std::string& f : h.Fish) o << " " << f;
  o << " objects " << h.Objects << " waiting " << h.EarlyHooks << " |";
  for (const auto& [name, b] : h.Boats) o << " " << name << " " << b.Score << "/-" << b.Penalty << "/" << b.Won;
  o << " | won";
  for (const std::string& w : h.Winners) o << " " << w;
  return o;
}

// Who sends a row's payloads: EVIL, a listed player (game payloads); a link
// that never said HELLO (game payloads, each in a GAME packet); or such a
// link sending each payload as a whole session packet of its own.
enum class From { Member, Outsider, OutsiderPacket };
enum class When { Room, Level1, Level2, AfterMatch };

// In a payload: A's next fish identifier (known only once the match runs).
constexpr uint8_t kNextFish = 0xFE;

struct Row {
  const char* Name;
  When At;
  std::vector<Bytes> Payloads;
  // What the row's payloads change for each honest player (none: nothing).
  std::function<void(Honest&, const std::string& me)> Changes = nullptr;
  From Sender = From::Member;
  bool HostSpawnsFish = false;  // then A makes its next fish
};

Bytes Long(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint16_t level, uint32_t d) {
  return {code, a, b, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(level), uint8_t(level >> 8),
          uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
}
Bytes Short(uint8_t code, uint8_t value, uint16_t level = 0) { return {code, value, uint8_t(level), uint8_t(level >> 8), 0}; }

class HostileTest : public MatchFixture {
 protected:
  NetForm& A() { return P(0); }
  NetForm& B() { return P(1); }

  // A hosts a room of three levels, B and EVIL join, everybody is ready.
  void Room() {
    peers_.push_back(&AddForm("A"));
    peers_.push_back(&AddForm("B"));
    A()->ConfigRec.LevelsStr.Set("3");
    ASSERT_NO_FATAL_FAILURE(Host(A()));
    ASSERT_NO_FATAL_FAILURE(Join(B(), 2));
    evil_ = &AddProbe();
    evil_->Join("GAME", "EVIL");
    ASSERT_TRUE(PumpUntil([&] { return A()->PlayerCount() == 3 && B()->PlayerCount() == 3; }));
    evil_->Send(Short(MsgReady, 1));
    for (NetForm* p : peers_) {
      (*p)->MenuSel = 2;  // READY
      p->H.Press(vk::Return);
    }
    ASSERT_TRUE(PumpUntil([&] { return A()->AllPlayersReady(); }));
  }
  void Start() {
    A()->MenuSel = 1;
    A().H.Press(vk::Return);
    ASSERT_TRUE(PumpUntil([&] { return B()->CurScreen == "Game"; }));
    heldLevel_ = kEveryLevel;  // no clock ends a level unasked
    ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  }
  // A's clock ends its level (the last: the match) for everybody.
  void EndLevelByHostClock() {
    const int level = A()->Level;
    heldLevel_ = 0;
    A()->TimeLeft = 0;
    ASSERT_TRUE(RunUntil([&] {
      return (A()->Level != level && B()->Level != level) || (A()->GameEnded && B()->GameEnded);
    }, 300));
    heldLevel_ = kEveryLevel;
    if (!A()->GameEnded) ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  }
  void Reach(When at) {
    ASSERT_NO_FATAL_FAILURE(Room());
    if (at == When::Room) return;
    ASSERT_NO_FATAL_FAILURE(Start());
    if (at == When::Level1) return;
    ASSERT_NO_FATAL_FAILURE(EndLevelByHostClock());
    if (at == When::Level2) return;
    ASSERT_NO_FATAL_FAILURE(EndLevelByHostClock());
    ASSERT_NO_FATAL_FAILURE(EndLevelByHostClock());
    ASSERT_TRUE(A()->GameEnded && B()->GameEnded);
  }

  Honest Look(NetForm& f) {
    TForm1& g = f.F();
    Honest h;
    h.Screen = g.CurScreen;
    h.Open = g.SessionOpen();
    for (int i = 0; i < g.PlayerCount(); ++i) h.Listed.push_back(f.SlotName(i));
    h.Level = g.Level;
    h.LevelsLeft = g.LevelsLeft;
    h.LevelsToPlay = g.LevelsToPlay;
    h.PendingRequest = g.PendingRequest;
    h.Ended = g.GameEnded;
    h.Standings = g.StandingsShown();
    h.Frozen = g.Frozen();
    h.Tick = g.Timer5.Enabled();
    for (const TSimFish& fish : g.Sim.Fish())
      h.Fish.push_back(std::to_string(fish.Id) + (fish.Hooked ? ">" + f.SlotName(fish.Catcher) : ""));
    h.Objects = g.Sim.Objects().size();
    h.EarlyHooks = g.EarlyHooks.size();
    for (int i = 0; i < g.PlayerCount(); ++i)
      h.Boats[f.SlotName(i)] = {UnmaskScore(f.Slot(i)->Score()), f.Slot(i)->Penalty, f.Slot(i)->LevelsWon};
    for (uint16_t level = 1; level <= g.LevelsToPlay; ++level) {
      const std::optional<uint32_t> w = g.Wins.Winner(level);
      std::string name = !w ? "-" : *w == 0 ? "nobody" : "?";
      for (int i = 0; w && *w != 0 && i < g.PlayerCount(); ++i)
        if (static_cast<uint32_t>(f.Slot(i)->PlayerId) == *w) name = f.SlotName(i);
      h.Winners.push_back(name);
    }
    // Whatever the messages did, every value stays in its range.
    if (g.InMatch()) {
      EXPECT_GE(g.Level, 1);
      EXPECT_LE(g.Level, g.LevelsToPlay);
      EXPECT_EQ(g.LevelsLeft, g.LevelsToPlay - g.Level + 1);
      PlayState plan;
      plan.Level = g.Level;
      TRandom rnd;
      PlanLevel(plan, rnd);  // levels 1 to 3 draw nothing at random
      EXPECT_EQ(g.LevelSeconds, plan.LevelSeconds);
      EXPECT_LE(g.TimeLeft, g.LevelSeconds * 100);
      EXPECT_GE(g.TimeLeft, 0);
      int won = 0;
      for (const auto& [name, b] : h.Boats) won += b.Won;
      EXPECT_LE(won, g.Level) << "more levels won than played";
    }
    return h;
  }

  Probe* evil_ = nullptr;
  uint8_t next_ = 0;  // A's next fish identifier
};

TEST_F(HostileTest, WhatAMemberSendsCannotBreakTheHonestPlayersGame) {
  const std::string evil = "EVIL";
  // The change a first claim of level 1 makes: the level ends for everybody,
  // each owes level 1's fish, and EVIL has won it (once).
  auto level1WonByEvil = [&](Honest& h, const std::string& me) {
    h.Level = 2;
    h.LevelsLeft = 2;
    h.Frozen = true;  // level 2's intro
    h.Fish.clear();
    h.Objects = 0;
    h.Boats[me].Penalty += 10;
    h.Boats[evil].Won = 1;
    h.Winners[0] = evil;
  };
  const Row rows[] = {
      // The room.
      {"level count from a member", When::Room, {Short(MsgLevelCount, 9)}},
      {"the match started by a member", When::Room, {Short(MsgMatchStarted, 0)}},
      {"a scene from a member", When::Room, {Short(MsgScene, 2)}},
      {"pause and resume in the room", When::Room, {Short(MsgPause, 0), Short(MsgResume, 0)}},
      {"a level-over in the room", When::Room, {Short(MsgLevelOver, 5, 1), Short(MsgFinalLevelOver, 5, 3)}},
      {"the host's word in the room, from a member", When::Room, {Long(MsgLevelWon, 0, 0, 0, 1, 0)}},
      {"a fish in the room", When::Room, {Long(MsgFishSpawn, 1, 3, 300, 1, 4)}},
      // A level.
      {"a level-over of level 1001", When::Level1, {Short(MsgLevelOver, 5, 1001)}},
      {"a level-over of level 65535", When::Level1, {Short(MsgLevelOver, 5, 65535), Short(MsgLevelOver, 1, 65535)}},
      {"a level-over of the match's last level", When::Level1, {Short(MsgLevelOver, 5, 3)}},
      {"a level-over past the match", When::Level1, {Short(MsgLevelOver, 5, 4), Short(MsgFinalLevelOver, 5, 4)}},
      {"level-overs of reasons 0, 2 and 255", When::Level1,
       {Short(MsgLevelOver, 0, 1), Short(MsgLevelOver, 2, 1), Short(MsgFinalLevelOver, 255, 3)}},
      {"the last level's end naming level 2 of 3", When::Level1, {Short(MsgFinalLevelOver, 5, 2)}},
      {"spawns from a member", When::Level1,
       {Long(MsgFishSpawn, 9, 3, 300, 1, 4), Long(MsgObjectSpawn, 99, 2, 300, 1, static_cast<uint32_t>(-4))}},
      {"the host's word from a member", When::Level1, {Long(MsgLevelWon, 0, 0, 0, 1, 0)}},
      {"a level count and a start in a match", When::Level1, {Short(MsgLevelCount, 2), Short(MsgMatchStarted, 0)}},
      {"catches of no fish and no object", When::Level1, {Short(MsgFishHooked, 0, 1), Short(MsgObjectHooked, 101, 1)}},
      // A pause shows the standings; the resume takes them away again.
      {"pause, then resume", When::Level1, {Short(MsgPause, 0), Short(MsgResume, 0)}},
      // A member's own level result is its own to report: a claim of the
      // level it plays ends it for all, and wins it once, however often said.
      {"a claim of level 1, twice", When::Level1, {Short(MsgLevelOver, 5, 1), Short(MsgLevelOver, 5, 1)},
       level1WonByEvil},
      // A peer that fell behind catches up on a level-over of a later level;
      // one older than the sender's last makes no sense.
      {"a claim of level 2 in level 1, then of level 1", When::Level1,
       {Short(MsgLevelOver, 5, 2), Short(MsgLevelOver, 5, 1)},
       [&](Honest& h, const std::string& me) {
         level1WonByEvil(h, me);
         h.Level = 3;
         h.LevelsLeft = 1;
         h.Winners[0] = "-";  // nobody has said how level 1 ended
         h.Winners[1] = evil;
       }},
      // The host applies a catch that came before its own fish as B does.
      {"a catch before the host's own fish", When::Level1, {Short(MsgFishHooked, kNextFish, 1)},
       [&](Honest& h, const std::string&) { h.Fish.push_back(std::to_string(next_) + ">" + evil); }, From::Member,
       true},
      {"a claim of a level the host's clock ended", When::Level2, {Short(MsgLevelOver, 5, 1)}},
      // After the match.
      {"claims after the match", When::AfterMatch,
       {Short(MsgLevelOver, 5, 1), Short(MsgLevelOver, 5, 2), Short(MsgFinalLevelOver, 5, 3)}},
      {"play after the match", When::AfterMatch,
       {Short(MsgPause, 0), Short(MsgResume, 0), Long(MsgFishSpawn, 1, 3, 300, 3, 4), Short(MsgFishHooked, 1, 3)}},
      {"the host's word after the match, from a member", When::AfterMatch, {Long(MsgLevelWon, 0, 0, 0, 3, 0)}},
      // A link that never said who it is.
      {"a level-over from an outsider", When::Level1, {Short(MsgLevelOver, 5, 1), Short(MsgLevelCount, 2)},
       nullptr, From::Outsider},
      // RELAYED (6) from player 1 (A), kind GAME (2), number 1: a fish spawn.
      {"a relayed fish in the host's name from an outsider", When::Level1,
       {{6, 1, 0, 0, 0, 2, 1, 0, 0, 0, MsgFishSpawn, 9, 3, 0, 44, 1, 1, 0, 4, 0, 0, 0}}, nullptr, From::OutsiderPacket},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(Reach(r.At));
    ASSERT_TRUE(Settle());
    std::vector<uint8_t> live;
    for (const TSimFish& f : A()->Sim.Fish()) live.push_back(f.Id);
    next_ = NextFreeId(A()->NextFishId, 10, live);
    std::map<std::string, Honest> want;
    for (NetForm* p : peers_) {
      want[p->SlotName(0)] = Look(*p);
      if (r.Changes) r.Changes(want[p->SlotName(0)], p->SlotName(0));
    }

    for (Bytes payload : r.Payloads) {
      for (uint8_t& b : payload)
        if (b == kNextFish) b = next_;
      for (NetForm* p : peers_) {
        if (r.Sender == From::Outsider) EXPECT_TRUE(Probe::SendAsOutsider(p->Play.LocalPort(), payload));
        if (r.Sender == From::OutsiderPacket) EXPECT_TRUE(session::SendLinkPackets(p->Play.LocalPort(), 2, {payload}, 200));
      }
      if (r.Sender == From::Member) evil_->Send(payload);
    }
    // Everything EVIL sent has been taken (or dropped) by both.
    const uint32_t evilId = evil_->Play.LocalPlayer().ID;
    ASSERT_TRUE(PumpUntil([&] {
      for (NetForm* p : peers_)
        if (p->Tally.TakenFrom(p->Play, evilId) < evil_->Tally.SentTo(evil_->Play, p->Play.LocalPlayer().ID))
          return false;
      return Delivered();
    }));
    if (r.HostSpawnsFish) {
      A()->Sim.SpawnFish();
      ++A()->FishCount;
      A()->HearSim();
    }
    ASSERT_TRUE(Settle());
    // The host's word and the scores that follow it go round.
    PumpUntil([] { return false; }, 100);
    for (NetForm* p : peers_) EXPECT_EQ(Look(*p), want[p->SlotName(0)]) << p->SlotName(0);
    for (NetForm* p : peers_) EXPECT_TRUE(p->H.Desktop.Messages.empty()) << p->SlotName(0);
  }
}

}  // namespace
}  // namespace tw::test
