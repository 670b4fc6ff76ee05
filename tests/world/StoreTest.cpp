// The store's rules, the same for both back-ends: single-use tokens that
// expire, the cap, bans and removal, the list's order.
#include <gtest/gtest.h>

#include <memory>

#include "PgStore.h"
#include "SqliteStore.h"
#include "WorldClient.h"

namespace tw::world {
namespace {

// One PostgreSQL server for the whole program, started when first needed.
worldtest::PostgresServer* SharedPostgres() {
  static std::unique_ptr<worldtest::PostgresServer> server = [] {
    return worldtest::PostgresServer::Unavailable().empty() ? std::make_unique<worldtest::PostgresServer>()
                                                            : nullptr;
  }();
  return server.get();
}

class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    StoreSettings settings;
    settings.TokenLifetime = 60;
    settings.ScoreCap = 1000000;
    if (std::string(GetParam()) == "sqlite") {
      store_ = std::make_unique<SqliteStore>(":memory:", settings);
      return;
    }
    if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    store_ = std::make_unique<PgStore>(SharedPostgres()->Uri, settings);
    ClearTables();
  }
  // Every test starts from empty tables.
  void ClearTables() {
    for (const auto& s : store_->Best(1000000)) store_->Delete(s.Id);
    for (const auto& n : store_->Banned()) store_->Unban(n);
  }
  std::unique_ptr<WorldStore> store_;
};

TEST_P(StoreTest, TokensAreSingleUseAndExpire) {
  const std::string fresh = store_->IssueToken(1000);
  const std::string stale = store_->IssueToken(1000);
  EXPECT_NE(fresh, stale);
  EXPECT_EQ(fresh.size(), 24u);
  EXPECT_TRUE(store_->Submit({"A", 1, fresh, ""}, 1060));
  EXPECT_EQ(store_->SubmitVerdict({"A", 1, fresh, ""}, 1060), Verdict::BadToken);  // spent
  EXPECT_FALSE(store_->Submit({"B", 2, stale, ""}, 1061));                         // too old
  EXPECT_FALSE(store_->Submit({"C", 3, "", ""}, 1000));
  const std::string issuedLater = store_->IssueToken(2000);
  EXPECT_FALSE(store_->Submit({"D", 4, issuedLater, ""}, 1990));  // not yet issued at that time
  const std::string swept = store_->IssueToken(3000);
  store_->Sweep(3061);
  EXPECT_FALSE(store_->Submit({"E", 5, swept, ""}, 3000));
  EXPECT_EQ(store_->Best(100).size(), 1u);
}

TEST_P(StoreTest, CapBanAndDeleteRefuseOrRemoveWithoutSpendingTokens) {
  const std::string token = store_->IssueToken(10);
  EXPECT_EQ(store_->SubmitVerdict({"Big", 1000001, token, ""}, 10), Verdict::OverCap);
  ASSERT_TRUE(store_->Submit({"Mal", 7, store_->IssueToken(10), ""}, 10));
  ASSERT_TRUE(store_->Submit({"Mal", 8, store_->IssueToken(10), ""}, 10));
  // A ban takes the name in every spelling.
  EXPECT_EQ(store_->Ban("mAL", 11), 2);
  EXPECT_EQ(store_->SubmitVerdict({"Mal", 9, token, ""}, 12), Verdict::Banned);
  EXPECT_EQ(store_->SubmitVerdict({"MAL", 9, token, ""}, 12), Verdict::Banned);
  EXPECT_EQ(store_->Ban("Mal", 11), 0);
  EXPECT_EQ(store_->Banned(), std::vector<std::string>{"mal"});
  EXPECT_TRUE(store_->Submit({"Ann", 1000000, token, ""}, 12));  // the token survived both refusals
  const auto best = store_->Best(10);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_TRUE(store_->Delete(best[0].Id));
  EXPECT_FALSE(store_->Delete(best[0].Id));
  EXPECT_TRUE(store_->Unban("Mal"));
  EXPECT_TRUE(store_->Healthy());
}

TEST_P(StoreTest, ListIsBestFirstNewestFirstAmongEquals) {
  for (uint32_t score : {5u, 9u, 5u, 1u})
    ASSERT_TRUE(store_->Submit({"P" + std::to_string(score), score, store_->IssueToken(5), "n"}, 5));
  const auto best = store_->Best(3);
  ASSERT_EQ(best.size(), 3u);
  EXPECT_EQ(best[0].Score, 9u);
  EXPECT_EQ(best[1].Score, 5u);
  EXPECT_EQ(best[2].Score, 5u);
  EXPECT_GT(best[1].Id, best[2].Id);
  EXPECT_EQ(best[0].Add, "n");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// Two instances share one PostgreSQL: a token from one is good at the
// other, once, even when both are handed it at the same moment.
TEST(SharedPostgres, TokenIsGoodOnceAcrossTwoInstances) {
  if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  auto* pg = SharedPostgres();
  worldtest::ServerProcess a({"--db", pg->Uri}), b({"--db", pg->Uri});
  for (int round = 0; round < 20; ++round) {
    const std::string token = worldtest::TokenOf(worldtest::Fetch(a.Port, worldtest::VersionPath));
    ASSERT_FALSE(token.empty());
    const std::string path = worldtest::SubmitPath("Twin" + std::to_string(round), 100 + round, token);
    worldtest::Reply atA, atB;
    std::thread ta([&] { atA = worldtest::Fetch(a.Port, path); });
    std::thread tb([&] { atB = worldtest::Fetch(b.Port, path); });
    ta.join();
    tb.join();
    ASSERT_EQ(atA.Ok() + atB.Ok(), 1) << atA.Status << " " << atB.Status;
    EXPECT_EQ((atA.Ok() ? atB : atA).Status, 403);
    EXPECT_EQ(worldtest::Fetch(round % 2 ? a.Port : b.Port, path).Status, 403);  // replay
  }
  // Both instances show the same list.
  const std::string page = worldtest::Fetch(b.Port, "/cgi/version.pl?prg=Tarnwick&show&type=0").Body;
  EXPECT_NE(page.find(">Twin19<"), std::string::npos);
  EXPECT_EQ(page, worldtest::Fetch(a.Port, "/cgi/version.pl?prg=Tarnwick&show&type=0").Body);
}

}  // namespace
}  // namespace tw::world
