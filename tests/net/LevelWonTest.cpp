// Ends of one level that cross: two players end level 1 in the same instant,
// before either hears of the other. A level is won once: the host decides
// who won it, every peer credits that one player, and the winner's points
// are its own to report.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MatchFixture.h"

namespace tw::test {
namespace {

class LevelWonTest : public MatchFixture {
 protected:
  // Levels won by each name, as `on` shows them.
  std::map<std::string, int> Won(NetForm& on) {
    std::map<std::string, int> out;
    for (int i = 0; i < on->PlayerCount(); ++i) out[on.SlotName(i)] = on.Slot(i)->LevelsWon;
    return out;
  }
  bool ScoresAgree() {
    for (NetForm* owner : peers_)
      for (NetForm* on : peers_) {
        TPlayer* copy = Boat(*on, owner->SlotName(0));
        if (!copy || copy->Score() != owner->Slot(0)->Score()) return false;
      }
    return true;
  }
};

TEST_F(LevelWonTest, CrossedEndsOfALevelCreditOnePlayerEverywhere) {
  struct End {
    const char* Who;
    LevelEndReason Reason;
  };
  struct Row {
    const char* Name;
    std::vector<End> Ends;  // in the same instant, before any message moves
    bool KillHost;          // the host vanishes before it has heard of them
    const char* Winner;     // "" nobody; "B|C" either, the same everywhere
  };
  const Row rows[] = {
      {"two players' quotas", {{"B", LevelQuotaDone}, {"C", LevelQuotaDone}}, false, "B|C"},
      {"the host's quota and a player's", {{"B", LevelQuotaDone}, {"A", LevelQuotaDone}}, false, "A"},
      {"the host's clock and a player's quota", {{"B", LevelQuotaDone}, {"A", LevelTimeUp}}, false, ""},
      {"a clock and a quota elsewhere", {{"B", LevelTimeUp}, {"C", LevelQuotaDone}}, false, "C|"},
      // B, the next host, decides by the first end it took: its own.
      {"two quotas, and the host vanishes", {{"C", LevelQuotaDone}, {"B", LevelQuotaDone}}, true, "B"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Restart();
    ASSERT_NO_FATAL_FAILURE(StartMatch({"A", "B", "C"}, 3, false, [&](NetForm&) {
      for (NetForm* p : peers_) p->Play.Timing = {300, 2000, 300, 2000, 300};
    }));
    heldLevel_ = kEveryLevel;
    ASSERT_TRUE(RunUntil([&] { return AllPlaying(); }, 400));
    std::map<std::string, uint32_t> before;
    for (NetForm* p : peers_) before[p->SlotName(0)] = UnmaskScore(p->Slot(0)->Score());
    for (const End& e : r.Ends) {
      NetForm& f = *peers_[static_cast<size_t>(SlotOf(P(0), e.Who))];
      f->StartLevel(e.Reason);
    }
    if (r.KillHost) {
      TDXPlayTestAccess::Vanish(P(0).Play);
      peers_.erase(peers_.begin());
      ASSERT_TRUE(PumpUntil([&] { return P(0)->PlayerCount() == 2 && P(1)->PlayerCount() == 2; }, 20000));
    }
    // Everybody is at level 2, and the host's word has gone round.
    ASSERT_TRUE(PumpUntil([&] {
      for (NetForm* p : peers_)
        if ((*p)->Level != 2 || !(*p)->Wins.Decided(1) || Won(*p) != Won(P(0))) return false;
      return ScoresAgree();
    })) << "A " << Lists();
    const std::map<std::string, int> won = Won(P(0));
    int total = 0;
    std::string winner;
    for (const auto& [name, n] : won) {
      total += n;
      if (n == 1) winner = name;
    }
    EXPECT_LE(total, 1) << "level 1 is won once";
    const std::string allowed = r.Winner;
    EXPECT_NE(("|" + allowed + "|").find("|" + winner + "|"), std::string::npos) << "won by " << winner;
    for (NetForm* p : peers_) {
      EXPECT_EQ(Won(*p), won) << p->SlotName(0);
      EXPECT_EQ((*p)->LevelsLeft, 2) << p->SlotName(0);
      // Fifty points for level 1, to the winner alone.
      const uint32_t gained = UnmaskScore(p->Slot(0)->Score()) - before[p->SlotName(0)];
      EXPECT_EQ(gained, p->SlotName(0) == winner ? 50u : 0u) << p->SlotName(0);
      EXPECT_TRUE(p->H.Desktop.Messages.empty());
    }
  }
}

}  // namespace
}  // namespace tw::test
