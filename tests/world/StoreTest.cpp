// The store's rules, the same for both back-ends: single-use tokens that
// expire, the cap, bans and removal, the list's order.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "PgConnection.h"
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

// While it lives, PostgreSQL's writer waits for the tokens table, so the
// jobs handed in meanwhile queue up behind the one under way (nothing
// for SQLite, whose writer never waits here).
struct TokensLocked {
  explicit TokensLocked(const char* backend) {
    if (std::string(backend) == "sqlite") return;
    conn = std::make_unique<PgConnection>(SharedPostgres()->Uri, std::chrono::seconds(5), never);
    conn->Exec("BEGIN");
    conn->Exec("LOCK TABLE tokens IN ACCESS EXCLUSIVE MODE");
  }
  ~TokensLocked() {
    if (conn) conn->Exec("COMMIT");
  }
  std::atomic<bool> never{false};
  std::unique_ptr<PgConnection> conn;
};

class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    StoreSettings settings;
    settings.TokenLifetime = 60;
    settings.ScoreCap = 1000000;
    settings.Connections = 1;  // one writer: jobs handed in together form one batch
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

// The replies to submissions handed in together, in their order.
std::vector<StoreReply> SubmitTogether(WorldStore& store, const std::vector<std::pair<online::WorldRecord, int64_t>>& jobs,
                                    std::optional<TokensLocked>& lock) {
  std::vector<std::future<StoreReply>> replies;
  const auto deadline = StoreClock::now() + std::chrono::seconds(10);
  auto post = [&](auto start) {
    auto promise = std::make_shared<std::promise<StoreReply>>();
    replies.push_back(promise->get_future());
    start([promise](StoreReply r) { promise->set_value(std::move(r)); });
  };
  post([&](StoreCallback cb) { store.IssueTokenAsync(1, deadline, std::move(cb)); });  // waits for the lock
  std::this_thread::sleep_for(std::chrono::milliseconds(100));                          // ... taken alone
  for (const auto& [record, now] : jobs)
    post([&](StoreCallback cb) { store.SubmitAsync(record, now, deadline, std::move(cb)); });
  lock.reset();
  std::vector<StoreReply> answers;
  for (auto& reply : replies) answers.push_back(reply.get());
  answers.erase(answers.begin());
  return answers;
}

std::vector<Verdict> VerdictsOf(const std::vector<StoreReply>& replies) {
  std::vector<Verdict> verdicts;
  for (const StoreReply& r : replies) {
    if (r.Error) std::rethrow_exception(r.Error);
    verdicts.push_back(r.Result);
  }
  return verdicts;
}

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

TEST_P(StoreTest, SubmissionsHandedInTogetherAreJudgedInTheirOrder) {
  const std::string t1 = store_->IssueToken(100), t2 = store_->IssueToken(100);
  store_->Ban("Mal", 1);
  std::optional<TokensLocked> lock(std::in_place, GetParam());
  const std::vector<std::pair<online::WorldRecord, int64_t>> jobs = {
      {{"mAL", 1, t1, ""}, 100},                // banned: the token stays
      {{"Q\"uo\\te", 2, t1, "{a,b}"}, 100},  // stored, and spends t1
      {{"Bob", 3, t1, ""}, 100},                // t1 already spent
      {{"Cy", 4, t2, ""}, 99},                  // t2 not yet issued then
      {{"NULL", 5, t2, "x\"y"}, 160},          // within t2's lifetime
      {{"Ed", 6, "NOSUCHTOKEN", ""}, 100},
  };
  EXPECT_EQ(VerdictsOf(SubmitTogether(*store_, jobs, lock)),
            (std::vector<Verdict>{Verdict::Banned, Verdict::Stored, Verdict::BadToken, Verdict::BadToken,
                                  Verdict::Stored, Verdict::BadToken}));
  const auto best = store_->Best(10);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].Name, "NULL");
  EXPECT_EQ(best[0].Add, "x\"y");
  EXPECT_EQ(best[0].When, 160);
  EXPECT_EQ(best[1].Name, "Q\"uo\\te");
  EXPECT_EQ(best[1].Add, "{a,b}");
}

// PostgreSQL takes a batch as one transaction: a job it refuses (here a
// name that is not UTF-8) fails alone, the others of its batch are stored.
TEST(PgStoreBatch, ARefusedJobFailsAloneAndItsBatchIsStored) {
  if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  StoreSettings settings;
  settings.Connections = 1;
  PgStore store(SharedPostgres()->Uri, settings);
  const std::string t1 = store.IssueToken(100), t2 = store.IssueToken(100), t3 = store.IssueToken(100);
  std::optional<TokensLocked> lock(std::in_place, "postgresql");
  const auto replies = SubmitTogether(
      store, {{{"Before", 1, t1, ""}, 100}, {{"Bad\xff", 2, t2, ""}, 100}, {{"After", 3, t3, ""}, 100}}, lock);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_FALSE(replies[0].Error);
  EXPECT_EQ(replies[0].Result, Verdict::Stored);
  EXPECT_TRUE(replies[1].Error);
  EXPECT_FALSE(IsUnavailable(replies[1].Error));  // a 500, not "try again later"
  EXPECT_FALSE(replies[2].Error);
  EXPECT_EQ(replies[2].Result, Verdict::Stored);
  EXPECT_TRUE(store.Submit({"Again", 2, t2, ""}, 100));  // the refused job's token is still good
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
