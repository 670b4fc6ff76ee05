// Whole matches between several forms over real sessions, on the virtual
// clock: every form runs one frame per round, then every session is pumped.
// Waits for the network are bounded real-time waits (PumpUntil).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../game/AutoPlayer.h"
#include "NetForms.h"
#include "ui/Widgets.h"

namespace tw::test {

class MatchFixture : public NetFormsTest {
 protected:
  // The first name hosts; the others join; everybody READY; the host STARTs.
  // `beforeJoin` may set a joiner up (its session's port, say) before it joins.
  void StartMatch(const std::vector<std::string>& names, int levels, bool hostOffscreen = false,
                  const std::function<void(NetForm&)>& beforeJoin = nullptr) {
    for (size_t i = 0; i < names.size(); ++i) {
      peers_.push_back(&AddForm(names[i], i == 0 && hostOffscreen));
      if (prepare_) prepare_(*peers_.back(), i);
    }
    NetForm& a = *peers_[0];
    a->ConfigRec.LevelsStr.Set(std::to_string(levels));
    ASSERT_NO_FATAL_FAILURE(Host(a));
    for (size_t i = 1; i < peers_.size(); ++i) {
      if (beforeJoin) beforeJoin(*peers_[i]);
      ASSERT_NO_FATAL_FAILURE(Join(*peers_[i], i + 1));
    }
    for (NetForm* p : peers_) {
      (*p)->MenuSel = 2;  // READY
      p->H.Press(vk::Return);
    }
    ASSERT_TRUE(PumpUntil([&] { return a->AllPlayersReady(); }));
    a->MenuSel = 1;
    a.H.Press(vk::Return);
    ASSERT_EQ(a->CurScreen, "Game");
    ASSERT_TRUE(PumpUntil([&] {
      for (NetForm* p : peers_)
        if ((*p)->CurScreen != "Game") return false;
      return true;
    }));
  }

  // A new session for the next row of a table: every form and probe goes.
  void Restart() {
    pilots_.clear();
    peers_.clear();
    probes_.clear();
    forms_.clear();
    trail_.clear();
    heldLevel_ = 0;
    NetFormsTest::SetUp();
  }

  // Sets each peer up (its addresses, its time limits) as it is made.
  std::function<void(NetForm&, size_t)> prepare_;

  NetForm& P(size_t i) { return *peers_[i]; }
  // The slot of `name` on `on` (slots differ from peer to peer).
  static int SlotOf(NetForm& on, const std::string& name) {
    for (int i = 0; i < on->PlayerCount(); ++i)
      if (on.SlotName(i) == name) return i;
    return -1;
  }
  static TPlayer* Boat(NetForm& on, const std::string& name) {
    const int s = SlotOf(on, name);
    return s < 0 ? nullptr : on.Slot(s);
  }

  void Pilot(NetForm& f) { pilots_[&f] = std::make_unique<AutoPlayer>(f.F()); }
  void Unpilot(NetForm& f) { pilots_.erase(&f); }

  // One frame on every form, then the sessions.
  void Round() {
    for (NetForm* p : peers_) {
      auto it = pilots_.find(p);
      if (it != pilots_.end()) it->second->Steer();
      p->H.Frames(1);
    }
    if (lockstep_) {
      EXPECT_TRUE(Settle()) << "messages between the peers were not delivered in time";
    } else if (paceMs_ > 0) {
      // A round takes at least paceMs_ of real time: the network's delays
      // then weigh on the match as on a real one, whatever the machine's speed.
      PumpUntil([] { return false; }, paceMs_);
    } else {
      PumpAll();
    }
    Trace();
  }

  // The peers' states as they changed, shown when a test fails: these tests
  // depend on network timing, and a failure should say what happened.
  void Trace() {
    std::string line;
    for (NetForm* p : peers_) {
      TForm1& f = p->F();
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s%s/%d: L%d left %d %s%s%s fish %zu catch %d score %u | ",
                    p->SlotName(0).c_str(), f.IsHost() ? "*" : "", f.PlayerCount(), f.Level, f.LevelsLeft,
                    f.CurScreen.c_str(), f.LevelIntro ? " intro" : "",
                    f.GameEnded ? " ended" : "", f.Fishes.size(), f.LocalPlayer() ? int(f.LocalPlayer()->Rig().HasCatch) : -1,
                    f.LocalScore());
      line += buf;
    }
    ++round_;
    if (trail_.empty() || trail_.back().second != line) trail_.emplace_back(round_, line);
    if (trail_.size() > 200) trail_.erase(trail_.begin());
  }
  void TearDown() override {
    if (HasFailure() || std::getenv("TW_MATCH_TRACE"))
      for (const auto& [round, line] : trail_) std::fprintf(stderr, "round %d: %s\n", round, line.c_str());
    NetFormsTest::TearDown();
  }
  // Every round waits until what the peers sent has arrived, so the match
  // plays out as on a network with no delay, however busy the machine is.
  // Off where a relay delays and drops on purpose.
  bool lockstep_ = true;
  int paceMs_ = 0;
  int round_ = 0;
  std::vector<std::pair<int, std::string>> trail_;
  bool RunUntil(const std::function<bool()>& done, int maxRounds) {
    for (int i = 0; i < maxRounds; ++i) {
      if (done()) return true;
      HoldClocks();
      Round();
    }
    return done();
  }
  // While a test waits for a catch to end level `heldLevel_`, no clock ends
  // it first: how many frames a catch takes depends on how fast the network
  // delivers the host's fish, which a busy machine slows.
  // kEveryLevel holds them all.
  void HoldClocks() {
    if (heldLevel_ == 0) return;
    for (NetForm* p : peers_)
      if ((*p)->Level == heldLevel_ || heldLevel_ == kEveryLevel) (*p)->TimeLeft = (*p)->LevelSeconds * 100;
  }
  static constexpr uint16_t kEveryLevel = 0xFFFF;
  uint16_t heldLevel_ = 0;
  bool AllPlaying() {
    for (NetForm* p : peers_)
      if ((*p)->CurScreen == "Game" && (*p)->Frozen()) return false;
    return true;
  }

  std::vector<NetForm*> peers_;
  std::map<NetForm*, std::unique_ptr<AutoPlayer>> pilots_;
};

}  // namespace tw::test
