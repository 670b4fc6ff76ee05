// Whole matches between several forms over real loopback sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MatchFixture.h"
#include "support/SessionTestKit.h"
#include "shell/Config.h"
#include "ui/Widgets.h"

namespace tw::test {
namespace {

class MatchTest : public MatchFixture {};

struct Spawn {
  bool IsFish;
  int Id, Kind, X, Y, Speed;
};

template <class T>
const T* NewIn(const std::vector<T*>& now, const std::vector<T*>& before) {
  for (const T* s : now)
    if (std::find(before.begin(), before.end(), s) == before.end()) return s;
  return nullptr;
}

TEST_F(MatchTest, HostSpawnsAppearOnEveryClientAsTheHostMadeThem) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 5));
  // Three peers: a client takes its scene only from a peer already playing.
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(P(i)->FonNo, P(0)->FonNo);

  int fish = 0, objects = 0;
  std::vector<TFish*> hostFishBefore = P(0)->Fishes;
  std::vector<TObjcts*> hostObjBefore = P(0)->Objects;
  for (int round = 0; round < 4000 && (fish < 6 || objects < 2); ++round) {
    std::vector<std::vector<TFish*>> clientFish;
    std::vector<std::vector<TObjcts*>> clientObj;
    for (size_t i = 1; i < 3; ++i) {
      clientFish.push_back(P(i)->Fishes);
      clientObj.push_back(P(i)->Objects);
    }
    P(0).H.Frames(1);
    // What the host's spawner made this frame, before it has moved.
    std::vector<Spawn> made;
    if (const TFish* f = NewIn(P(0)->Fishes, hostFishBefore))
      made.push_back({true, f->Id, f->Kind, f->X, f->Y, f->Speed});
    if (const TObjcts* o = NewIn(P(0)->Objects, hostObjBefore))
      made.push_back({false, o->Id, o->Kind, o->X, o->Y, o->Speed});
    hostFishBefore = P(0)->Fishes;
    hostObjBefore = P(0)->Objects;
    for (const Spawn& s : made) {
      (s.IsFish ? fish : objects)++;
      for (size_t i = 1; i < 3; ++i) {
        const auto& beforeF = clientFish[i - 1];
        const auto& beforeO = clientObj[i - 1];
        ASSERT_TRUE(PumpUntil([&] {
          return s.IsFish ? NewIn(P(i)->Fishes, beforeF) != nullptr : NewIn(P(i)->Objects, beforeO) != nullptr;
        })) << "spawn " << s.Id << " never reached peer " << i;
        Spawn got{};
        if (s.IsFish) {
          const TFish* f = NewIn(P(i)->Fishes, beforeF);
          got = {true, f->Id, f->Kind, f->X, f->Y, f->Speed};
        } else {
          const TObjcts* o = NewIn(P(i)->Objects, beforeO);
          got = {false, o->Id, o->Kind, o->X, o->Y, o->Speed};
        }
        EXPECT_EQ(got.Id, s.Id);
        EXPECT_EQ(got.Kind, s.Kind);
        EXPECT_EQ(got.X, s.X) << "fish " << s.IsFish << " kind " << s.Kind;
        EXPECT_EQ(got.Y, s.Y) << "fish " << s.IsFish << " kind " << s.Kind;
        EXPECT_EQ(got.Speed, s.Speed);
      }
    }
    for (size_t i = 1; i < 3; ++i) P(i).H.Frames(1);
  }
  EXPECT_GE(fish, 6);
  EXPECT_GE(objects, 2);
  // Clients never spawn by themselves, but follow the host's identifiers, so
  // that one of them, made host, goes on after the last live one.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(P(i)->NextFishId, P(0)->NextFishId);
    EXPECT_EQ(P(i)->NextObjectId, P(0)->NextObjectId);
  }
}

// At a match's start every boat has a place of its own, so the boats and the
// names over them stand apart on every peer; once play runs, every peer shows
// each boat where its owner has it (within the one step a remote boat is
// drawn ahead).
TEST_F(MatchTest, BoatsStartApartAndEveryPeerSeesThemWhereTheirOwnersHaveThem) {
  const std::vector<std::string> names{"ANNA", "BEN", "CARLOTTA", "DAN"};
  ASSERT_NO_FATAL_FAILURE(StartMatch(names, 2));
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 2000));
  auto apart = [&](const char* when) {
    for (size_t i = 0; i < peers_.size(); ++i) {
      SCOPED_TRACE(std::string(when) + ", peer " + std::to_string(i));
      P(i).H.Frames(1);
      std::vector<std::pair<int, int>> labels;  // left, right of each name over a boat
      for (const TextRecord& t : P(i).H.Surface().Texts())
        for (const std::string& name : names)
          if (const TPlayer* b = Boat(P(i), name); b && t.Text == name && t.Y == b->Y - 20)
            labels.push_back({t.X, t.X + P(i).H.Surface().TextWidth(t.Font, t.Text)});
      ASSERT_EQ(labels.size(), names.size());
      std::sort(labels.begin(), labels.end());
      for (size_t k = 1; k < labels.size(); ++k) EXPECT_LT(labels[k - 1].second, labels[k].first) << "names overlap";
      // Nor does a name print over the small standings list at the top left.
      const TPlayer* any = Boat(P(i), names[0]);
      const int labelTop = any->Y - 20, labelBottom = labelTop + P(i).H.Surface().TextHeight({"Comic Sans MS", 14}, "Ag");
      for (const TextRecord& t : P(i).H.Surface().Texts()) {
        if (t.Font.Size != 8) continue;
        const int bottom = t.Y + P(i).H.Surface().TextHeight(t.Font, t.Text);
        if (bottom <= labelTop || t.Y >= labelBottom) continue;
        const int right = t.X + P(i).H.Surface().TextWidth(t.Font, t.Text);
        EXPECT_LT(right, labels.front().first) << "\"" << t.Text << "\" of the small list under a name";
      }
    }
  };
  apart("at the start");
  for (int r = 0; r < 20; ++r) Round();
  for (const std::string& name : names) {
    int ownX = -1;
    for (NetForm* p : peers_)
      if ((*p)->LocalPlayer() && (*p)->LocalPlayer()->Name == name) ownX = (*p)->LocalPlayer()->X;
    ASSERT_GE(ownX, 0) << name;
    for (size_t i = 0; i < peers_.size(); ++i) EXPECT_NEAR(Boat(P(i), name)->X, ownX, 6) << name << " on peer " << i;
  }
  // The small standings list comes with the standings' next tick.
  ASSERT_TRUE(RunUntil([&] {
    for (NetForm* p : peers_)
      if ((*p)->Results[0].Name.empty()) return false;
    return true;
  }, 400));
  apart("once the places are reported");
}

TEST_F(MatchTest, ACatchHangsOnTheCatchersHookOnEveryPeer) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 5));
  NetForm& b = P(1);
  // No clock ends a level while the catch is on its way to the others.
  heldLevel_ = kEveryLevel;
  Pilot(b);
  TFish* caught = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    // A fish hooked by its body is B's alone: nobody else is told of it.
    for (TFish* f : b->Fishes)
      if (f->Hooked && !f->Penalised && f->Catcher == b->MySlot) caught = f;
    return caught != nullptr;
  }, 3000));
  const int id = caught->Id;
  Unpilot(b);  // the hook reels in by itself
  // Everywhere the same fish hangs on B's hook, wherever B's slot is.
  auto hung = [&](NetForm& on) -> TFish* {
    for (TFish* f : on->Fishes)
      if (f->Id == id && f->Hooked && f->Catcher == SlotOf(on, "B")) return f;
    return nullptr;
  };
  ASSERT_TRUE(PumpUntil([&] { return hung(P(0)) && hung(P(2)); }));
  EXPECT_EQ(SlotOf(P(0), "B"), 1);
  EXPECT_EQ(SlotOf(P(2), "B"), 2);
  Round();
  for (NetForm* on : {&P(0), &P(2)}) {
    // A hung fish follows the hook when drawn: draw once more with no
    // message in between, or a position that arrived late shows as a gap.
    on->H.Frames(1);
    TFish* f = hung(*on);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->X, Boat(*on, "B")->Hook->X);
    EXPECT_TRUE(Boat(*on, "B")->Rig().HasCatch);
  }
  // B lands it; on the others it leaves with B's hook, scoring nothing there.
  const uint32_t before = b->LocalScore();
  ASSERT_TRUE(RunUntil([&] { return b->LocalScore() != before; }, 600));
  // The others see it go once B's hook (or the level's end) has reached them.
  ASSERT_TRUE(RunUntil([&] { return !hung(P(0)) && !hung(P(2)); }, 600));
  EXPECT_EQ(P(0)->LocalScore(), 0u);
  EXPECT_EQ(P(2)->LocalScore(), 0u);
}

// Messages sent for a level that has just ended somewhere else still arrive
// after this peer has moved on: they must not act on the new level.
TEST_F(MatchTest, WhatArrivesForTheLevelThatJustEndedDoesNotActOnTheNext) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B"}, 5));
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  NetForm& b = P(1);
  const TDXPlayPlayer host = b->DXPlay1->Players()[static_cast<size_t>(SlotOf(b, "A"))];
  // B's clock ends level 1 for everybody.
  b->TimeLeft = 0;
  ASSERT_TRUE(RunUntil([&] { return b->Level == 2; }, 10));
  ASSERT_TRUE(b->LevelIntro);
  const uint16_t penalty = b.Slot(0)->Penalty;
  const int levelsLeft = b->LevelsLeft;

  // The host's fish of level 1 that were on their way.
  auto spawn = [&](uint8_t id, uint8_t level) {
    const uint8_t msg[12] = {39, id, 3, 0, 200, 0, level, 0, 2, 0, 0, 0};  // id, kind; y at 4, level at 6, speed at 8
    b->DXPlay1Message(host, msg, sizeof msg);
  };
  spawn(4, 1);
  EXPECT_TRUE(b->Fishes.empty());
  EXPECT_EQ(b->FishCount, 0);
  // A catch of level 1 finds no fish of level 2 and is not kept for one.
  const uint8_t caught[5] = {33, 4, 1, 0, 0};
  b->DXPlay1Message(host, caught, sizeof caught);
  EXPECT_TRUE(b->EarlyHooks.empty());
  // The host's own end of level 1, crossing B's: not the end of level 2.
  // Who won level 1 is the host's word, and B's clock reached it first:
  // nobody, and the crossing claim credits nobody either.
  ASSERT_TRUE(PumpUntil([&] { return b->Wins.Decided(1); }));
  EXPECT_EQ(b->Wins.Winner(1), 0u);
  const uint8_t won[5] = {42, 5, 1, 0, 0};
  b->DXPlay1Message(host, won, sizeof won);
  EXPECT_EQ(b->Level, 2);
  EXPECT_EQ(b->LevelsLeft, levelsLeft);
  EXPECT_EQ(b.Slot(0)->Penalty, penalty);
  EXPECT_EQ(Boat(b, "A")->LevelsWon, 0);
  EXPECT_EQ(b->Wins.Winner(1), 0u);
  // Points are each player's own to add and report: the copy is what A says.
  EXPECT_EQ(Boat(b, "A")->Score(), P(0).Slot(0)->Score());

  // What the host sends for level 2 is taken at once, even while B's intro
  // still runs (the host's may have ended first).
  ASSERT_TRUE(b->LevelIntro);
  spawn(1, 2);
  ASSERT_EQ(b->Fishes.size(), 1u);
  EXPECT_EQ(b->Fishes[0]->Id, 1);
}

// A peer whose link was slow missed the end of its level: the level-over of a
// later level brings it to the same level as the others, with the same count
// of levels left, and the win is credited at the level it was won.
TEST_F(MatchTest, ALateLevelOverBringsABehindPeerToTheSameLevel) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B"}, 5));
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  NetForm& b = P(1);
  const TDXPlayPlayer host = b->DXPlay1->Players()[static_cast<size_t>(SlotOf(b, "A"))];
  ASSERT_EQ(b->Level, 1);
  const int32_t owed = b->OwedPoints();
  // The host has ended levels 1 and 2 (the word of level 1 is still on its
  // way); its quota win of level 2 arrives.
  const uint8_t won2[5] = {42, 5, 2, 0, 0};
  b->DXPlay1Message(host, won2, sizeof won2);
  EXPECT_EQ(b->Level, 3);
  EXPECT_EQ(b->LevelsLeft, 3) << "levels 3, 4 and 5 are left, as on the host";
  EXPECT_EQ(b.Slot(0)->Penalty, owed) << "B's own level was lost";
  EXPECT_EQ(b->Wins.Winner(2), host.ID) << "a win of level 2";
  EXPECT_FALSE(b->Wins.Winner(1));
  // The word of level 1 comes at last: only its credit counts.
  const uint8_t timeUp1[5] = {42, 1, 1, 0, 0};
  b->DXPlay1Message(host, timeUp1, sizeof timeUp1);
  EXPECT_EQ(b->Level, 3);
  EXPECT_EQ(b->LevelsLeft, 3);
  EXPECT_EQ(Boat(b, "A")->LevelsWon, 1);
}

TEST_F(MatchTest, ACatchThatOvertookItsFishHooksItOnArrival) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 5));
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  NetForm& c = P(2);
  const auto& list = c->DXPlay1->Players();
  const TDXPlayPlayer host = list[static_cast<size_t>(SlotOf(c, "A"))];
  const TDXPlayPlayer catcher = list[static_cast<size_t>(SlotOf(c, "B"))];
  auto send = [&](const TDXPlayPlayer& from, std::vector<uint8_t> msg) {
    c->DXPlay1Message(from, msg.data(), static_cast<int>(msg.size()));
  };
  const uint8_t level = static_cast<uint8_t>(c->Level);
  auto spawn = [&](bool fish, uint8_t id) {
    // id, kind; y (or x) at 4, level at 6, speed at 8
    send(host, {uint8_t(fish ? 39 : 32), id, 2, 0, 200, 0, level, 0, 2, 0, 0, 0});
  };
  auto last = [](const auto& sprites) { return sprites.empty() ? nullptr : sprites.back(); };
  // Ids that no fish or object on C has.
  auto unused = [](const auto& sprites, int skip) {
    for (uint8_t id = 1;; ++id)
      if (id != skip && std::none_of(sprites.begin(), sprites.end(), [&](auto* s) { return s->Id == id; })) return id;
  };
  const uint8_t fishId = unused(c->Fishes, 0), otherFishId = unused(c->Fishes, fishId);
  const uint8_t objectId = unused(c->Objects, 0);
  send(catcher, {33, fishId, level, 0, 0});
  send(catcher, {34, objectId, level, 0, 0});
  spawn(true, fishId);
  spawn(false, objectId);
  ASSERT_NE(last(c->Fishes), nullptr);
  ASSERT_NE(last(c->Objects), nullptr);
  EXPECT_TRUE(last(c->Fishes)->Hooked);
  EXPECT_EQ(last(c->Fishes)->Catcher, SlotOf(c, "B"));
  EXPECT_TRUE(last(c->Objects)->Hooked);
  EXPECT_EQ(last(c->Objects)->Catcher, SlotOf(c, "B"));
  EXPECT_TRUE(Boat(c, "B")->Rig().HasCatch);
  // Taken once; and a catch whose fish never came is forgotten.
  send(catcher, {33, otherFishId, level, 0, 0});
  c.H.Advance(1500);
  spawn(true, fishId);
  EXPECT_FALSE(last(c->Fishes)->Hooked);
  spawn(true, otherFishId);
  EXPECT_FALSE(last(c->Fishes)->Hooked);
}

// Catches that wait for their fish follow their catchers when a player
// leaves and the slots close up; the leaver's own are forgotten.
TEST_F(MatchTest, CatchesWaitingForTheirFishFollowTheSlotsWhenAPlayerLeaves) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C", "D"}, 5));
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  NetForm& b = P(1);
  NetForm& d = P(3);
  auto entry = [&](const std::string& name) { return d->DXPlay1->Players()[static_cast<size_t>(SlotOf(d, name))]; };
  const TDXPlayPlayer host = entry("A"), leaver = entry("B"), catcher = entry("C");
  auto send = [&](const TDXPlayPlayer& from, std::vector<uint8_t> msg) {
    d->DXPlay1Message(from, msg.data(), static_cast<int>(msg.size()));
  };
  const uint8_t level = static_cast<uint8_t>(d->Level);
  auto unused = [&](int skip) {
    for (uint8_t id = 1;; ++id)
      if (id != skip && std::none_of(d->Fishes.begin(), d->Fishes.end(), [&](TFish* f) { return f->Id == id; }))
        return id;
  };
  const uint8_t fishOfB = unused(0), fishOfC = unused(fishOfB);
  send(leaver, {33, fishOfB, level, 0, 0});
  send(catcher, {33, fishOfC, level, 0, 0});
  const int slotBefore = SlotOf(d, "C");
  // B goes (its standings, then the menu); C's slot on D moves down one.
  b.H.Press(vk::Escape);
  b.H.Press(vk::Return);
  b.H.Press(vk::Escape);
  ASSERT_FALSE(b->SessionOpen());
  peers_.erase(peers_.begin() + 1);
  ASSERT_TRUE(PumpUntil([&] { return d->PlayerCount() == 3; }));
  ASSERT_EQ(SlotOf(d, "C"), slotBefore - 1);
  // The host's fish come: C's hangs on C's hook, B's swims free.
  auto spawn = [&](uint8_t id) { send(host, {39, id, 2, 0, 200, 0, level, 0, 2, 0, 0, 0}); };
  spawn(fishOfC);
  ASSERT_FALSE(d->Fishes.empty());
  EXPECT_TRUE(d->Fishes.back()->Hooked);
  EXPECT_EQ(d->Fishes.back()->Catcher, SlotOf(d, "C"));
  EXPECT_TRUE(Boat(d, "C")->Rig().HasCatch);
  spawn(fishOfB);
  EXPECT_FALSE(d->Fishes.back()->Hooked);
  EXPECT_TRUE(d->EarlyHooks.empty());
}

TEST_F(MatchTest, QuotaWinEndsEachLevelForAllAndTheLastEndsInTheSameStandings) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 2));
  // Level 1 asks for one fish of kind 1; B is the only one fishing.
  heldLevel_ = 1;
  Pilot(P(1));
  ASSERT_TRUE(RunUntil([&] { return P(1)->Level == 2; }, 3000));
  ASSERT_TRUE(PumpUntil([&] { return P(0)->Level == 2 && P(2)->Level == 2; }));
  Unpilot(P(1));
  for (NetForm* on : peers_) {
    EXPECT_EQ((*on)->LevelsLeft, 1);
    EXPECT_EQ(Boat(*on, "B")->LevelsWon, 1) << on->SlotName(0);
    EXPECT_EQ(Boat(*on, "A")->LevelsWon, 0);
    EXPECT_EQ(Boat(*on, "C")->LevelsWon, 0);
  }
  // The losers owe level 1's fish; the winner got 50 for it.
  EXPECT_EQ(P(0).Slot(0)->Penalty, 10);
  EXPECT_EQ(P(2).Slot(0)->Penalty, 10);
  EXPECT_EQ(P(1).Slot(0)->Penalty, 0);
  EXPECT_GE(P(1)->LocalScore(), 60u);
  std::map<std::string, uint16_t> penaltyAfter1;
  for (NetForm* on : peers_) penaltyAfter1[on->SlotName(0)] = on->Slot(0)->Penalty;

  // Level 2, the last, ends on the first clock that runs out (B's, which we
  // shorten): every player owes what is left of its quota, once.
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  P(1)->TimeLeft = 300;
  P(2).H.Press(vk::Escape);  // C ponders leaving when the match ends
  ASSERT_EQ(P(2)->CurScreen, "ExitGame?");
  ASSERT_TRUE(RunUntil([&] {
    for (NetForm* on : peers_)
      if (!(*on)->ResultsTable || !(*on)->ResultsTable->Visible) return false;
    return true;
  }, 2500));
  for (NetForm* on : peers_) {
    TForm1& f = on->F();
    EXPECT_TRUE(f.GameEnded);
    EXPECT_EQ(f.CurScreen, "Game");
    EXPECT_EQ(f.AskPanel, nullptr);
    EXPECT_TRUE(f.Frozen());
    EXPECT_FALSE(f.Sim.ClockRunning());
    EXPECT_FALSE(f.Timer5.Enabled());
    EXPECT_FALSE(f.LevelIntro);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(on->Slot(i)->Visible);
    EXPECT_GT(f.OwedPoints(), 0);
    EXPECT_EQ(on->Slot(0)->Penalty, penaltyAfter1[on->SlotName(0)] + f.OwedPoints()) << on->SlotName(0);
  }
  // The scores have gone round: every copy matches its owner.
  ASSERT_TRUE(PumpUntil([&] {
    for (NetForm* owner : peers_)
      for (NetForm* on : peers_) {
        TPlayer* copy = Boat(*on, owner->SlotName(0));
        if (!copy || copy->Score() != owner->Slot(0)->Score() || copy->Penalty != owner->Slot(0)->Penalty) return false;
      }
    return true;
  }));
  for (NetForm* on : peers_) {
    on->H.Frames(1);  // the table rebuilds from what arrived
    EXPECT_FALSE((*on)->ResultsDirty);
  }
  for (NetForm* on : peers_) {
    for (int i = 0; i < 3; ++i) {
      const auto& want = P(0)->Results[static_cast<size_t>(i)];
      const auto& got = (*on)->Results[static_cast<size_t>(i)];
      EXPECT_EQ(got.Name, want.Name) << on->SlotName(0) << " row " << i;
      EXPECT_EQ(got.Score, want.Score) << on->SlotName(0) << " row " << i;
      EXPECT_EQ(got.Penalty, want.Penalty) << on->SlotName(0) << " row " << i;
      EXPECT_EQ(got.LevelsWon, want.LevelsWon) << on->SlotName(0) << " row " << i;
    }
  }
  EXPECT_EQ(P(0)->Results[0].Name, "B");  // the only one who won a level
  for (NetForm* on : peers_) EXPECT_TRUE(on->H.Desktop.Messages.empty());
}

TEST_F(MatchTest, ALeaverWatchesTheStandingsWhileTheOthersPlayOn) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 3));
  NetForm& c = P(2);
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  c.H.Press(vk::Escape);
  ASSERT_EQ(c->CurScreen, "ExitGame?");
  c.H.Press(vk::Return);  // YES
  ASSERT_TRUE(c->ResultsTable && c->ResultsTable->Visible);
  EXPECT_EQ(c.Slot(0)->Penalty, 10);  // level 1's fish, owed once

  // B wins level 1: A and B go on, C stays at its standings.
  heldLevel_ = 1;
  Pilot(P(1));
  ASSERT_TRUE(RunUntil([&] { return P(1)->Level == 2 && P(0)->Level == 2; }, 3000));
  ASSERT_TRUE(PumpUntil([&] { return Boat(c, "B")->LevelsWon == 1; }));
  c.H.Frames(200);
  EXPECT_EQ(c->Level, 1);
  EXPECT_EQ(c.Slot(0)->Penalty, 10);
  EXPECT_TRUE(c->Frozen());
  EXPECT_TRUE(c->ResultsTable->Visible);
  EXPECT_EQ(c->LevelsLeft, 3);

  // C leaves its standings for the menu; the others lose its boat and play on.
  c.H.Press(vk::Escape);
  EXPECT_EQ(c->CurScreen, "Menu");
  EXPECT_FALSE(c->SessionOpen());
  ASSERT_TRUE(PumpUntil([&] { return P(0)->PlayerCount() == 2 && P(1)->PlayerCount() == 2; }));
  EXPECT_EQ(SlotOf(P(0), "C"), -1);
  EXPECT_EQ(SlotOf(P(1), "C"), -1);
  peers_.pop_back();
  ASSERT_TRUE(RunUntil([&] { return P(0)->Level == 3 && P(1)->Level == 3; }, 6000));
  EXPECT_EQ(P(0)->CurScreen, "Game");
  EXPECT_EQ(P(0)->LevelsLeft, 1);
  EXPECT_EQ(P(1)->LevelsLeft, 1);
}

TEST_F(MatchTest, WhenTheHostLeavesTheNextPlayerSpawns) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 5));
  NetForm& a = P(0);
  NetForm& b = P(1);
  NetForm& c = P(2);
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  a.H.Press(vk::Escape);
  a.H.Press(vk::Return);   // YES: the standings
  a.H.Press(vk::Escape);   // and the menu
  ASSERT_EQ(a->CurScreen, "Menu");
  peers_.erase(peers_.begin());
  ASSERT_TRUE(PumpUntil([&] { return b->PlayerCount() == 2 && c->PlayerCount() == 2; }));
  EXPECT_TRUE(b->IsHost());
  EXPECT_FALSE(c->IsHost());
  EXPECT_EQ(b.SlotName(1), "C");
  EXPECT_EQ(c.SlotName(1), "B");

  // B's spawner now makes the fish, and C gets them as B made them.
  std::vector<TFish*> before = b->Fishes;
  const TFish* made = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    made = NewIn(b->Fishes, before);
    before = b->Fishes;
    return made != nullptr;
  }, 1000));
  const int id = made->Id, kind = made->Kind, y = made->Y, speed = made->Speed;
  EXPECT_EQ(id, 1);  // B draws its first identifier
  ASSERT_TRUE(PumpUntil([&] {
    for (TFish* f : c->Fishes)
      if (f->Id == id && f->Kind == kind && f->Y == y && f->Speed == speed) return true;
    return false;
  }));
  for (NetForm* on : {&b, &c}) EXPECT_TRUE(on->H.Desktop.Messages.empty());
}


TEST_F(MatchTest, StandingsShowTheTableAndLeaveByOkOrEscape) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"ANNABELLE", "BO"}, 5, /*hostOffscreen=*/true));
  NetForm& a = P(0);
  NetForm& b = P(1);
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  b->Sim.AddScore(b->MySlot, 120);
  // The small list during play shows what the last tick built.
  ASSERT_TRUE(RunUntil([&] { return a->Results[0].Score == 120; }, 200));
  a.H.Frames(1);
  if (const char* path = std::getenv("TW_STANDINGS_PNG")) a.H.Surface().SavePng(std::string(path) + ".play.png");
  // The scene's white water line: the brightest row where sky meets water.
  int waterLine = 178;
  auto light = [&](int y) {
    const uint32_t p = a.H.Surface().ReadPixel(100, y);
    return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
  };
  for (int y = 178; y < 200; ++y)
    if (light(y) > light(waterLine)) waterLine = y;
  ASSERT_NE(a.H.Surface().FindText("     120"), nullptr);
  EXPECT_EQ(a.H.Surface().FindText("     120")->Y, 70);
  EXPECT_EQ(a.H.Surface().FindText("     120")->Font.Size, 8);
  a.H.Press(vk::Escape);
  a.H.Press(vk::Return);  // YES: A's standings
  ASSERT_TRUE(a->ResultsTable->Visible);
  b.H.Press(vk::Escape);
  b.H.Press(vk::Key('N'));  // B stays after all (a resume goes out)...
  EXPECT_EQ(b->CurScreen, "Game");
  EXPECT_TRUE(b->Sim.ClockRunning()) << "N restarts the clock as NO does";
  b.H.Press(vk::Escape);
  b.H.Press(vk::Return);  // ...then goes to its standings too
  ASSERT_TRUE(PumpUntil([&] { return Boat(a, "BO")->Penalty == 10; }));
  EXPECT_EQ(Boat(a, "BO")->Score(), b.Slot(0)->Score());
  // B's resume did not lift A's standings.
  EXPECT_TRUE(a->Frozen());
  EXPECT_TRUE(a->Paused);
  a.H.Frames(1);
  // The quota went with its icons: no counter over the table.
  for (const TextRecord& t : a.H.Surface().Texts()) EXPECT_NE(t.Y, 40) << t.Text;
  if (const char* path = std::getenv("TW_STANDINGS_PNG")) a.H.Surface().SavePng(path);
  const TextRecord* ok = a.H.Surface().FindText("OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->X, 380);
  EXPECT_EQ(ok->Y, 400);
  EXPECT_EQ(ok->Font.Color, clBlack);
  // Best first: BO (120 less 10 owed) above ANNABELLE (0 less 10), whose name is cut.
  const TextRecord* first = a.H.Surface().FindText("BO");
  const TextRecord* second = a.H.Surface().FindText("ANNABELL");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Y, 196);
  EXPECT_EQ(second->Y, 226);
  // No row's text lies on the water line, which shows through the table.
  for (const TextRecord& t : a.H.Surface().Texts())
    if (t.Y >= first->Y && t.Text != "OK")
      EXPECT_FALSE(t.Y <= waterLine && waterLine < t.Y + a.H.Surface().TextHeight(t.Font, t.Text))
          << '"' << t.Text << "\" at " << t.Y << " on the water line at " << waterLine;
  EXPECT_GT(first->Y, waterLine) << "the first row is below the water line";
  EXPECT_NE(a.H.Surface().FindText("     110"), nullptr);
  EXPECT_NE(a.H.Surface().FindText("-10  "), nullptr);
  // The pointer on OK lights it; a click there leaves for the menu.
  a.H.Move(390, 410);
  EXPECT_TRUE(a->HoverOk);
  a.H.Frames(1);
  if (const char* path = std::getenv("TW_STANDINGS_PNG")) a.H.Surface().SavePng(std::string(path) + ".hover.png");
  ASSERT_NE(a.H.Surface().FindText("OK"), nullptr);
  EXPECT_EQ(a.H.Surface().FindText("OK")->Font.Color, a->HighlightColor);
  a.H.Click(390, 410);
  EXPECT_EQ(a->CurScreen, "Menu");
  EXPECT_FALSE(a->SessionOpen());
  EXPECT_EQ(a->ResultsTable, nullptr);
  // Escape does the same for B, which has seen A go.
  ASSERT_TRUE(PumpUntil([&] { return b->PlayerCount() == 1; }));
  b.H.Press(vk::Escape);
  EXPECT_EQ(b->CurScreen, "Menu");
  EXPECT_FALSE(b->SessionOpen());
  for (NetForm* on : peers_) EXPECT_TRUE(on->H.Desktop.Messages.empty());
}

// Three peers; every datagram between A and B passes a relay that drops 10 %
// and holds back 20 % (reordering them). C is killed in the middle of level 2.
// Each level is ended by one chosen peer's clock (shortened), and the test
// waits, in real time and with every virtual clock still, until the others
// have followed, so no two peers end the same level.
TEST_F(MatchTest, LossyLinksAndAKilledPeerStillEndInTheSameStandings) {
  std::unique_ptr<session::LossyRelay> relay;
  lockstep_ = false;
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "C", "B"}, 3, false, [&](NetForm& joiner) {
    if (peers_[0]->Play.Timing.TimeoutMs != 5000)
      for (NetForm* p : peers_) p->Play.Timing = {300, 5000, 300, 5000, 300};
    if (joiner.F().ConfigRec.PlayerName.Str() != "B") return;
    relay = std::make_unique<session::LossyRelay>(peers_[0]->Play.LocalPort(), 10, 20, 20240611);
    joiner.Play.TCPIPSetting.Port = relay->Port();
  }));
  NetForm& a = P(0);
  NetForm& c = P(1);
  NetForm& b = P(2);
  auto endLevelBy = [&](NetForm& ender) {
    const int level = ender->Level;
    ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
    ender->TimeLeft = 50;
    ASSERT_TRUE(RunUntil([&] { return ender->Level != level || ender->GameEnded; }, 200));
    ASSERT_TRUE(PumpUntil([&] {
      for (NetForm* p : peers_)
        if ((*p)->Level == level && !(*p)->GameEnded) return false;
      return true;
    }, 20000));
  };
  ASSERT_NO_FATAL_FAILURE(endLevelBy(a));
  for (NetForm* p : peers_) EXPECT_EQ((*p)->Level, 2);

  // C dies in the middle of level 2; A and B drop it and play on.
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  TDXPlayTestAccess::Vanish(c.Play);
  peers_.erase(peers_.begin() + 1);
  ASSERT_TRUE(PumpUntil([&] { return a->PlayerCount() == 2 && b->PlayerCount() == 2; }, 20000));
  EXPECT_EQ(b.SlotName(1), "A");
  EXPECT_EQ(a.SlotName(1), "B");
  ASSERT_NO_FATAL_FAILURE(endLevelBy(b));
  EXPECT_EQ(a->Level, 3);
  EXPECT_EQ(b->Level, 3);
  ASSERT_NO_FATAL_FAILURE(endLevelBy(a));  // the last level

  for (NetForm* p : {&a, &b}) {
    EXPECT_TRUE((*p)->GameEnded);
    ASSERT_TRUE((*p)->ResultsTable && (*p)->ResultsTable->Visible);
    // Owed: one fish of kind 1, then 1x2 and 2x1, then five of kind 1.
    EXPECT_EQ(p->Slot(0)->Penalty, 10 + 30 + 50) << p->SlotName(0);
  }
  ASSERT_TRUE(PumpUntil([&] {
    return Boat(a, "B")->Score() == b.Slot(0)->Score() && Boat(a, "B")->Penalty == b.Slot(0)->Penalty &&
           Boat(b, "A")->Score() == a.Slot(0)->Score() && Boat(b, "A")->Penalty == a.Slot(0)->Penalty;
  }, 20000));
  a.H.Frames(1);
  b.H.Frames(1);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a->Results[i].Name, b->Results[i].Name);
    EXPECT_EQ(a->Results[i].Score, b->Results[i].Score);
    EXPECT_EQ(a->Results[i].Penalty, b->Results[i].Penalty);
    EXPECT_EQ(a->Results[i].LevelsWon, b->Results[i].LevelsWon);
  }
  EXPECT_GT(relay->Dropped(), 0);
  for (NetForm* p : {&a, &b}) EXPECT_TRUE(p->H.Desktop.Messages.empty());
}

// Two players and one vanishes (a crash, a pulled cable): the survivor is
// not cut off but left alone. It stays in its session as host, its fish keep
// coming, and it plays the match to its standings; no message box stops it.
TEST_F(MatchTest, TheSurvivorOfTwoPlaysTheMatchToItsStandings) {
  ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B"}, 2, false, [&](NetForm&) {
    for (NetForm* p : peers_) p->Play.Timing = {300, 2000, 300, 2000, 300};
  }));
  NetForm& a = P(0);
  NetForm& b = P(1);
  ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
  // A message box in network play (an error shown, say) does not leave play
  // frozen once it is closed: the others did not stop for it.
  b->Dispatch([] { throw PlatformError("A passing error"); });
  ASSERT_EQ(b.H.Desktop.Messages.size(), 1u);
  EXPECT_FALSE(b->Frozen());
  EXPECT_FALSE(b->Paused);
  EXPECT_TRUE(b->Sim.ClockRunning());
  b.H.Desktop.Messages.clear();
  // The host goes: the client is left alone.
  TDXPlayTestAccess::Vanish(a.Play);
  peers_.erase(peers_.begin());
  ASSERT_TRUE(PumpUntil([&] { return b->PlayerCount() == 1; }, 20000));
  EXPECT_TRUE(b->SessionOpen());
  EXPECT_TRUE(b->IsHost());
  EXPECT_EQ(b->CurScreen, "Game");
  EXPECT_TRUE(b.H.Desktop.Messages.empty()) << "no \"Session Lost!\": the other player left, not we";
  // It plays on: the new host's fish come.
  const size_t before = b->Fishes.size();
  const uint8_t lastId = b->NextFishId;
  ASSERT_TRUE(RunUntil([&] { return b->Fishes.size() > before + 1; }, 3000));
  EXPECT_NE(b->Fishes.back()->Id, lastId) << "a new host goes on after the last identifier it was told of";
  // Its clock ends both levels; the standings come up.
  for (int level = 1; level <= 2; ++level) {
    ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
    b->TimeLeft = 20;
    ASSERT_TRUE(RunUntil([&] { return b->Level != level || b->GameEnded; }, 200));
  }
  EXPECT_TRUE(b->GameEnded);
  ASSERT_TRUE(b->ResultsTable && b->ResultsTable->Visible);
  b.H.Frames(2);
  EXPECT_EQ(b->Results[0].Name, "B");
  EXPECT_TRUE(b.H.Desktop.Messages.empty());
  // The standings lead back to the menu as usual.
  b.H.Press(vk::Escape);
  EXPECT_EQ(b->CurScreen, "Menu");
}

}  // namespace
}  // namespace tw::test
