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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MatchFixture.h"
#include "support/SessionTestKit.h"

namespace tw::test {
namespace {

std::vector<uint32_t> Seeds() {
  if (const char* n = std::getenv("TW_SOAK_SEEDS")) {
    const int count = std::atoi(n);
    const uint32_t first = static_cast<uint32_t>(std::strtoul(std::getenv("TW_SOAK_FIRST") ? std::getenv("TW_SOAK_FIRST") : "1000", nullptr, 10));
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(first + static_cast<uint32_t>(i));
    if (!out.empty()) return out;
  }
  return {7, 1234, 20261216};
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
        if (!copy || copy->Score != owner->Slot(0)->Score || copy->Penalty != owner->Slot(0)->Penalty) return false;
      }
    return true;
  }
};

TEST_P(ChaosTest, SixPlayersOnALossyNetworkEndInTheSameStandings) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  std::vector<int> ports;
  for (int i = 0; i < DXPlayPortSpan; ++i) ports.push_back(port_ + i);
  session::LossyNetwork net(6, ports, {10, 300}, seed);
  ASSERT_TRUE(net.Ready()) << "the loopback addresses 127.0.1.x and 127.0.2.x cannot be bound here";
  prepare_ = [&](NetForm& p, size_t i) {
    p.Play.BindAddress = session::LossyNetwork::PeerIp(static_cast<int>(i));
    p.Play.BroadcastAddresses = net.Aliases();
    p.Play.Timing.SearchMs = 900;
    p.Play.Timing.JoinMs = 8000;
  };
  lockstep_ = false;
  paceMs_ = 2;
  const std::vector<std::string> names = {"ANN", "BO", "CY", "DOT", "ED", "FAY"};
  ASSERT_NO_FATAL_FAILURE(StartMatch(names, 5));
  for (NetForm* p : peers_) Pilot(*p);

  // Who goes, and when (rounds into the level it happens in).
  std::vector<NetForm*> others(peers_.begin() + 1, peers_.end());
  std::shuffle(others.begin(), others.end(), rng);
  NetForm& host = P(0);
  NetForm& leaver = *others[0];
  NetForm& victim = *others[1];
  const int hostAt = 60 + static_cast<int>(rng() % 300);
  const int leaveAt = 60 + static_cast<int>(rng() % 300);
  const int victimAt = 60 + static_cast<int>(rng() % 300);
  enum { Start, HostKilled, LeaverAtStandings, LeaverGone, VictimKilled } stage = Start;
  int since = 0;  // rounds since the stage's level began to be played
  std::ostringstream story;
  std::string leaverName;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!AllEnded()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the match did not end; " << story.str();
    ++since;
    switch (stage) {
      case Start:  // the host dies in the middle of level 2
        if (host->Level < 2 || !Playing(host)) since = 0;
        if (since >= hostAt) {
          story << "host killed at level " << host->Level << "; ";
          Kill(host);
          stage = HostKilled, since = 0;
        }
        break;
      case HostKilled:  // a player leaves for its standings, in play
        if (!Playing(leaver)) since = 0;
        if (since >= leaveAt) {
          leaverName = leaver.SlotName(0);
          story << leaverName << " leaves at level " << leaver->Level << "; ";
          leaver.H.Press(vk::Escape);
          leaver.H.Press(vk::Return);  // YES
          ASSERT_TRUE(leaver->GameEnded);
          stage = LeaverAtStandings, since = 0;
        }
        break;
      case LeaverAtStandings:  // ... then for the menu, and tries to come back
        if (since >= 100) {
          leaver.H.Press(vk::Escape);
          ASSERT_EQ(leaver->CurScreen, "Menu");
          ASSERT_FALSE(leaver->SessionOpen());
          Drop(leaver);
          leaver->MenuSel = 7;  // MP
          leaver.H.Press(vk::Return);
          ASSERT_EQ(leaver->CurScreen, "MP");
          // Its session is found (or not, should every answer be lost); a
          // session whose match runs takes no newcomer: it stays in the lobby.
          if (leaver->SessionSel != 255) {
            leaver.H.Press(vk::Down);
            leaver.H.Press(vk::Return);
          }
          story << leaverName << " tried to rejoin (" << (leaver->SessionSel != 255 ? "found" : "not found")
                << "); ";
          EXPECT_EQ(leaver->CurScreen, "MP");
          EXPECT_FALSE(leaver->SessionOpen());
          stage = LeaverGone, since = 0;
        }
        break;
      case LeaverGone:  // one more dies, a level later than the host
        if (victim->Level <= 2 || !Playing(victim)) since = 0;
        if (since >= victimAt) {
          story << victim.SlotName(0) << " killed at level " << victim->Level << "; ";
          Kill(victim);
          stage = VictimKilled, since = 0;
        }
        break;
      case VictimKilled:
        break;
    }
    Round();
  }
  ASSERT_EQ(stage, VictimKilled) << "the match ended before the last death; " << story.str();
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
  EXPECT_GT(net.Dropped(), 0);
  std::printf("seed %u: %s%d rounds, %d datagrams passed, %d dropped\n", seed, story.str().c_str(), round_,
              net.Passed(), net.Dropped());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChaosTest, ::testing::ValuesIn(Seeds()));

}  // namespace
}  // namespace tw::test
