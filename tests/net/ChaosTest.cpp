// Six players with autopilots play a whole match through a network that
// drops a tenth of all datagrams and delays the rest by up to 300 ms (each
// link its own delay, with jitter that reorders). On the way the host is
// killed, then another player; a third leaves by the menu and tries to come
// back. Every survivor must end at the same standings.
//
// A few fixed seeds run with the other tests; `make soak SEEDS=N` runs N
// more (TW_SOAK_SEEDS) and counts how many held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MatchFixture.h"
#include "support/SessionTestKit.h"

namespace tw::test {
namespace {

// TW_SOAK_SEEDS=N plays N seeds from TW_SOAK_FIRST (1000 by default);
// otherwise the fixed few.
std::vector<uint32_t> Seeds() {
  const char* count = std::getenv("TW_SOAK_SEEDS");
  const int n = count ? std::atoi(count) : 0;
  if (n <= 0) return {7, 1234, 20261216};
  const char* first = std::getenv("TW_SOAK_FIRST");
  const uint32_t from = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 1000;
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(from + static_cast<uint32_t>(i));
  return out;
}

class ChaosTest : public MatchFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void Kill(NetForm& p) {
    TDXPlayTestAccess::Vanish(p.Play);
    Drop(p);
  }
  // The form takes no more rounds (its session is closed or gone).
  void Drop(NetForm& p) {
    Unpilot(p);
    peers_.erase(std::find(peers_.begin(), peers_.end(), &p));
  }
  bool Playing(NetForm& p) { return p->CurScreen == "Game" && !p->LevelIntro && !p->GameEnded; }
  bool AllEnded() {
    for (NetForm* p : peers_)
      if (!(*p)->GameEnded || !(*p)->ResultsTable || !(*p)->ResultsTable->Visible) return false;
    return !peers_.empty();
  }
  // Every survivor's copy of every survivor's score is the owner's.
  bool ScoresAgree() {
    for (NetForm* owner : peers_)
      for (NetForm* on : peers_) {
        TPlayer* copy = Boat(*on, owner->SlotName(0));
        if (!copy || copy->Score() != owner->Slot(0)->Score() || copy->Penalty != owner->Slot(0)->Penalty) return false;
      }
    return true;
  }
};

TEST_P(ChaosTest, SixPlayersOnALossyNetworkEndInTheSameStandings) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  // A range of ports free on every address (other matches may run beside).
  std::unique_ptr<session::LossyNetwork> network;
  std::random_device rd;
  for (int tries = 0; tries < 20 && !(network && network->Ready()); ++tries) {
    if (tries > 0) port_ = 20000 + static_cast<int>(rd() % 2500) * DXPlayPortSpan;
    std::vector<int> ports;
    for (int i = 0; i < DXPlayPortSpan; ++i) ports.push_back(port_ + i);
    network = std::make_unique<session::LossyNetwork>(6, ports, session::LossyNetwork::Faults{10, 300}, seed);
  }
  session::LossyNetwork& net = *network;
  ASSERT_TRUE(net.Ready()) << "the loopback addresses 127.0.1.x and 127.0.2.x cannot be bound here";
  prepare_ = [&](NetForm& p, size_t i) {
    p.Play.BindAddress = session::LossyNetwork::PeerIp(static_cast<int>(i));
    p.Play.BroadcastAddresses = net.Aliases();
    p.Play.Timing.SearchMs = 900;
    p.Play.Timing.JoinMs = 8000;
  };
  lockstep_ = false;
  paceMs_ = 4;
  const std::vector<std::string> names = {"ANN", "BO", "CY", "DOT", "ED", "FAY"};
  ASSERT_NO_FATAL_FAILURE(StartMatch(names, 5));
  for (NetForm* p : peers_) Pilot(*p);

  // Who goes, and when: each a number of rounds into a level it plays.
  std::vector<NetForm*> others(peers_.begin() + 1, peers_.end());
  std::shuffle(others.begin(), others.end(), rng);
  NetForm& host = P(0);
  NetForm& leaver = *others[0];
  NetForm& victim = *others[1];
  const std::string leaverName = leaver.SlotName(0), victimName = victim.SlotName(0);
  auto after = [&](int from) { return from + static_cast<int>(rng() % 300); };
  const int hostAt = after(60), leaveAt = after(60), victimAt = after(60);
  int hostWait = 0, leaveWait = 0, victimWait = 0, menuWait = 0;
  bool hostKilled = false, leaverAtStandings = false, leaverGone = false, victimKilled = false;
  std::ostringstream story;
  auto everywhere = [&](int players) {
    return std::all_of(peers_.begin(), peers_.end(), [&](NetForm* p) { return (*p)->PlayerCount() == players; });
  };

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!AllEnded()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the match did not end; " << story.str();
    // The host dies during the first level.
    if (!hostKilled && Playing(host) && ++hostWait >= hostAt) {
      story << "host killed at level " << host->Level << "; ";
      Kill(host);
      hostKilled = true;
    }
    // Once every other has dropped the host, a player leaves for its standings...
    if (hostKilled && !leaverAtStandings && everywhere(5) && Playing(leaver) && ++leaveWait >= leaveAt) {
      story << leaverName << " leaves at level " << leaver->Level << "; ";
      leaver.H.Press(vk::Escape);
      leaver.H.Press(vk::Return);  // YES
      ASSERT_TRUE(leaver->GameEnded);
      leaverAtStandings = true;
    }
    // ... then for the menu, and tries to come back.
    if (leaverAtStandings && !leaverGone && ++menuWait >= 100) {
      leaver.H.Press(vk::Escape);
      ASSERT_EQ(leaver->CurScreen, "Menu");
      ASSERT_FALSE(leaver->SessionOpen());
      Drop(leaver);
      leaver->MenuSel = 7;  // MP
      leaver.H.Press(vk::Return);
      ASSERT_EQ(leaver->CurScreen, "MP");
      // Its session is found (unless every answer was lost, or its host has
      // just died); a session whose match runs takes no newcomer: the player
      // stays in the lobby.
      const bool found = leaver->SessionSel != 255;
      if (found) {
        leaver.H.Press(vk::Down);
        leaver.H.Press(vk::Return);
      }
      story << leaverName << " tried to rejoin (" << (found ? "found" : "not found") << "); ";
      EXPECT_EQ(leaver->CurScreen, "MP");
      EXPECT_FALSE(leaver->SessionOpen());
      leaverGone = true;
    }
    // Another dies from level 3 on, whatever the others are doing.
    if (!victimKilled && victim->Level >= 3 && Playing(victim) && ++victimWait >= victimAt) {
      story << victimName << " killed at level " << victim->Level << "; ";
      Kill(victim);
      victimKilled = true;
    }
    Round();
  }
  ASSERT_TRUE(hostKilled && leaverGone && victimKilled) << "the match ended too soon; " << story.str();
  ASSERT_EQ(peers_.size(), 3u);
  // The last to die may still be listed (it is dropped once its time-out
  // has run), and the last scores go round once a second.
  auto listed = [&](NetForm& on) {
    std::string names;
    for (int i = 0; i < on->PlayerCount(); ++i) names += on.SlotName(i) + " ";
    return names;
  };
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(peers_.begin(), peers_.end(), [](NetForm* p) { return (*p)->PlayerCount() == 3; });
  }, 20000)) << listed(*peers_[0]) << "; " << story.str();
  ASSERT_TRUE(PumpUntil([&] { return ScoresAgree(); }, 30000)) << story.str();
  for (NetForm* p : peers_) p->H.Frames(1);  // the table rebuilds from what arrived
  NetForm& first = *peers_[0];
  for (NetForm* p : peers_) {
    EXPECT_EQ((*p)->Level, first->Level) << p->SlotName(0) << "; " << story.str();
    EXPECT_EQ((*p)->LevelsLeft, first->LevelsLeft) << p->SlotName(0);
    EXPECT_TRUE(p->H.Desktop.Messages.empty()) << p->SlotName(0) << ": " << p->H.Desktop.Messages.front();
    for (size_t i = 0; i < 3; ++i) {
      const auto& want = first->Results[i];
      const auto& got = (*p)->Results[i];
      EXPECT_EQ(got.Name, want.Name) << p->SlotName(0) << " row " << i << "; " << story.str();
      EXPECT_EQ(got.Score, want.Score) << p->SlotName(0) << " row " << i;
      EXPECT_EQ(got.Penalty, want.Penalty) << p->SlotName(0) << " row " << i;
      EXPECT_EQ(got.LevelsWon, want.LevelsWon) << p->SlotName(0) << " row " << i;
    }
  }
  // A level is won once: the survivors' wins add up to no more than the
  // levels played.
  int won = 0;
  for (size_t i = 0; i < 3; ++i) won += first->Results[i].LevelsWon;
  EXPECT_LE(won, first->Level) << story.str();
  EXPECT_GT(net.Dropped(), 0);
  std::printf("seed %u: %s%d levels won; %d rounds, %d datagrams passed, %d dropped\n", seed, story.str().c_str(),
              won, round_, net.Passed(), net.Dropped());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosTest, ::testing::ValuesIn(Seeds()));

}  // namespace
}  // namespace tw::test
