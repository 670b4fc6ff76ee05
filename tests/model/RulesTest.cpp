// The fishing rules on the play state alone: the quota table, the kind of a
// new fish, crediting a catch, the score's clamp and the points still owed.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "model/ConfigRecord.h"
#include "model/Rules.h"
#include "support/LevelTable.h"

namespace tw {
namespace {

TEST(PlanLevel, QuotaAndSecondsOfTheFirstNineteen) {
  TRandom rnd;
  for (const test::LevelRow& r : test::LevelTable()) {
    SCOPED_TRACE("level " + std::to_string(r.Level));
    PlayState s;
    s.Level = static_cast<uint16_t>(r.Level);
    s.QuotaDone = 3;  // left from the level before
    PlanLevel(s, rnd);
    // An assertion, because the loop below goes by the table's size and would otherwise compare
    // entries that were not planned for this level.
    ASSERT_EQ(s.QuotaCount, r.Quota.size());
    for (size_t i = 0; i < r.Quota.size(); ++i) {
      // The play state counts its quota entries from 1, the table from 0.
      const TQuota& q = s.Quota[i + 1];
      // A kind of 0 in the table leaves the kind open: then the range 1 to 10 is all that is asked
      // of it, while the count must match in either case.
      if (r.Quota[i].first != 0) EXPECT_EQ(q.Kind, r.Quota[i].first);
      EXPECT_GE(q.Kind, 1);
      EXPECT_LE(q.Kind, 10);
      EXPECT_EQ(q.Count, r.Quota[i].second);
    }
    EXPECT_EQ(s.LevelSeconds, r.Seconds);
    // Planning must clear the 3 set above; otherwise the new level would start with entries
    // already counted as done.
    EXPECT_EQ(s.QuotaDone, 0);
  }
}

TEST(PickFishKind, DrawsFromTheQuotaAndFavoursItsFirstEntries) {
  TRandom rnd;
  // A fixed seed makes the counts below the same on every run.
  rnd.Seed(7);
  PlayState s;
  s.Level = 14;
  PlanLevel(s, rnd);  // ten entries, kinds 1..10
  std::map<int, int> seen;
  for (int i = 0; i < 20000; ++i) ++seen[PickFishKind(s, rnd)];
  // All ten kinds must turn up: the later entries are drawn less often, not left out.
  ASSERT_EQ(seen.size(), 10u);
  int firstFive = 0, lastFive = 0;
  for (auto [kind, n] : seen) (kind <= 5 ? firstFive : lastFive) += n;
  // An even draw would give about 10000 to each half and fail, since 10000 is not above 15000.
  // With 20000 draws the first five need more than 12000 to pass.
  EXPECT_GT(firstFive, lastFive * 3 / 2) << "entries past 5 are drawn again half the time";

  // Level 2 asks for kinds 1 and 2 only.
  s.Level = 2;
  // The same state is planned again, so this also shows that nothing of the ten entries of level
  // 14 is still drawn from.
  PlanLevel(s, rnd);
  for (int i = 0; i < 200; ++i) {
    const int k = PickFishKind(s, rnd);
    EXPECT_TRUE(k == 1 || k == 2) << k;
  }
}

TEST(PickFishKind, WithoutAQuotaAnyKindAndTheFirstEntryIsSet) {
  TRandom rnd;
  PlayState s;  // before the first level: no quota
  const int k = PickFishKind(s, rnd);
  EXPECT_GE(k, 1);
  EXPECT_LE(k, 10);
  // Picking a kind has a side effect here: with no quota it writes entry 1 as three fish of kind
  // 1, whatever kind it returned.
  EXPECT_EQ(s.Quota[1].Kind, 1);
  EXPECT_EQ(s.Quota[1].Count, 3);
}

TEST(CreditTime, TheClockGrowsButNeverPastTheLevelsTime) {
  struct Row {
    const char* Name;
    int32_t Before;
    double Bonus;
    int32_t After;
  };
  // A level of 13 seconds.
  for (const Row& r : {Row{"half a second", 500, 0.5, 550}, Row{"up to the limit", 1250, 0.5, 1300},
                       Row{"clamped at the limit", 1280, 0.5, 1300}, Row{"already full", 1300, 0.5, 1300},
                       Row{"a penalty", 500, -1.0, 400}, Row{"a penalty past zero", 50, -1.0, -50},
                       Row{"whole seconds", 200, 1.0, 300}}) {
    SCOPED_TRACE(r.Name);
    PlayState s;
    s.LevelSeconds = 13;
    s.TimeLeft = r.Before;
    // The bonus is in seconds, TimeLeft in hundredths: 0.5 adds 50. The cap is LevelSeconds times
    // 100, so 1280 + 50 stops at 1300. There is no floor: 50 - 100 gives -50, and whoever reads
    // the clock has to expect a negative value.
    CreditTime(s, r.Bonus);
    EXPECT_EQ(s.TimeLeft, r.After);
  }
}

TEST(CountQuotaCatch, CountsDownEveryEntryOfTheKindAndSaysWhenAllAreDone) {
  PlayState s;
  s.QuotaCount = 3;
  s.Quota[1] = {1, 2, 0};
  s.Quota[2] = {2, 1, 0};
  s.Quota[3] = {2, 1, 0};  // a kind drawn twice (levels past 15)
  EXPECT_FALSE(CountQuotaCatch(s, 7)) << "a kind not asked for";
  EXPECT_EQ(s.QuotaDone, 0);
  // One catch counts for both entries of kind 2, so QuotaDone goes from 0 to 2 at once. The answer
  // is still false because entry 1 is open.
  EXPECT_FALSE(CountQuotaCatch(s, 2));
  EXPECT_EQ(s.Quota[2].Count, 0);
  EXPECT_EQ(s.Quota[3].Count, 0);
  EXPECT_EQ(s.QuotaDone, 2);
  // A further catch of a finished kind must not raise QuotaDone again, or the level would end with
  // fish still asked for.
  EXPECT_FALSE(CountQuotaCatch(s, 2)) << "a done entry stays at zero";
  EXPECT_EQ(s.QuotaDone, 2);
  EXPECT_FALSE(CountQuotaCatch(s, 1));
  // Entry 1 went from 2 to 1 in the call before; this one brings it to 0 and QuotaDone to 3, equal
  // to QuotaCount, which makes the answer true.
  EXPECT_TRUE(CountQuotaCatch(s, 1));
  EXPECT_EQ(s.Quota[1].Count, 0);
  EXPECT_EQ(s.QuotaDone, 3);
}

TEST(AddToMaskedScore, NeverBelowZeroNorPastTheTop) {
  constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
  struct Row {
    uint32_t Before;
    int32_t Delta;
    uint32_t After;
  };
  for (const Row& r : {Row{0, 10, 10}, Row{100, -50, 50}, Row{10, -50, 0}, Row{0, -50, 0}, Row{kTop - 5, 100, kTop},
                       Row{kTop, -1, kTop - 1}}) {
    SCOPED_TRACE(std::to_string(r.Before) + " + " + std::to_string(r.Delta));
    // The score goes in and comes out masked, so the sum has to be worked out on the unmasked
    // value. In plain 32-bit arithmetic 10 - 50 would wrap to 4294967256 and kTop - 5 + 100 to 94;
    // the clamps give 0 and kTop.
    EXPECT_EQ(UnmaskScore(AddToMaskedScore(MaskScore(r.Before), r.Delta)), r.After);
  }
}

TEST(AddPenalty, HeldToSixteenBitsNeverWrapped) {
  struct Row {
    uint16_t Before;
    int32_t Points;
    uint16_t After;
  };
  for (const Row& r : {Row{0, 10, 10}, Row{65500, 35, 65535}, Row{65500, 3700, 65535}, Row{10, -50, 0},
                       Row{65535, 0, 65535}}) {
    SCOPED_TRACE(std::to_string(r.Before) + " + " + std::to_string(r.Points));
    // 65500 + 3700 is 69200, which cut to 16 bits would be 3664 and would wipe out most of the
    // penalty. The sum therefore needs a wider type before it is clamped to 0..65535.
    EXPECT_EQ(AddPenalty(r.Before, r.Points), r.After);
  }
}

TEST(OwedPoints, ThePointsOfTheFishStillAskedFor) {
  struct Row {
    const char* Name;
    test::LevelRow::Entries Quota;
    int32_t Owed;
  };
  for (const Row& r : {Row{"nothing asked", {}, 0}, Row{"two small fish", {{1, 2}}, 20},
                       Row{"mixed kinds", {{1, 2}, {6, 1}, {9, 3}}, 20 + 20 + 300},
                       Row{"done entries owe nothing", {{3, 0}, {10, 1}}, 100},
                       Row{"a broken kind is skipped", {{0, 5}, {11, 5}, {2, 1}}, 10}}) {
    SCOPED_TRACE(r.Name);
    PlayState s;
    s.QuotaCount = static_cast<uint8_t>(r.Quota.size());
    for (size_t i = 0; i < r.Quota.size(); ++i) {
      s.Quota[i + 1].Kind = static_cast<uint8_t>(r.Quota[i].first);
      s.Quota[i + 1].Count = static_cast<uint16_t>(r.Quota[i].second);
    }
    // Each entry owes its count times the worth of its kind: two of kind 1 at 10, one of kind 6 at
    // 20 and three of kind 9 at 100 make 340. Kinds outside 1 to 10 add nothing, which keeps a bad
    // kind from being looked up.
    EXPECT_EQ(OwedPoints(s), r.Owed);
  }
}

TEST(NextFreeId, CyclesAndSkipsTheIdsOfLiveOnes) {
  struct Row {
    const char* Name;
    uint8_t Last;
    std::vector<uint8_t> Live;
    uint8_t Next;
  };
  for (const Row& r : {Row{"first", 0, {}, 1}, Row{"after the last", 4, {}, 5}, Row{"wraps", 10, {}, 1},
                       Row{"skips a live one", 4, {5}, 6}, Row{"skips past the wrap", 9, {10, 1, 2}, 3},
                       Row{"a new host after a spawn it was told of", 7, {3, 6, 7, 8}, 9},
                       Row{"all in use", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4}}) {
    SCOPED_TRACE(r.Name);
    // The search starts after Last and wraps from 10 to 1: from 9 with 10, 1 and 2 live it arrives
    // at 3. When all ten are live it gives up and returns the plain successor, 4 after 3, so the
    // caller can get an identifier that is in use.
    EXPECT_EQ(NextFreeId(r.Last, 10, r.Live), r.Next);
  }
  // 100 wraps to 1, which is live, so the answer is 2.
  EXPECT_EQ(NextFreeId(100, 100, {1}), 2) << "objects count to 100";
}

}  // namespace
}  // namespace tw
