// The PostgreSQL schema: made once however many instances start at once,
// upgraded from the layout kept before versions with its data intact, and
// refused when it is newer than the program.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "PgConnection.h"
#include "PgSchema.h"
#include "PgStore.h"
#include "WorldClient.h"

namespace tw::world {
namespace {

// Each test gets a PostgreSQL server of its own from SetUp and makes its databases on it by name,
// so a name has to be unique only within one test.
class PgSchemaTest : public ::testing::Test {
 protected:
  // A non-empty reason skips the test: its body never runs, so nothing uses pg_ while it is still
  // null.
  void SetUp() override {
    if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    pg_ = std::make_unique<worldtest::PostgresServer>();
  }
  // A fresh, empty database and a connection to it.
  std::string FreshDatabase(const std::string& name) {
    // The name goes into the SQL unquoted, and PostgreSQL folds such names to lower case, while
    // UriOf gets it as written: pass plain lower-case names. A name already used on this server
    // makes CREATE DATABASE fail.
    PgConnection admin(pg_->Uri, std::chrono::seconds(30), never_);
    admin.Exec("CREATE DATABASE " + name);
    return pg_->UriOf(name);
  }
  // Reads over a connection of its own, so it sees only what a store has committed.
  int VersionIn(const std::string& uri) {
    PgConnection conn(uri, std::chrono::seconds(5), never_);
    return static_cast<int>(conn.Exec("SELECT version FROM tarnwick_schema").Int(0, 0));
  }
  std::atomic<bool> never_{false};
  std::unique_ptr<worldtest::PostgresServer> pg_;
};

TEST_F(PgSchemaTest, InstancesStartedTogetherOnAnEmptyDatabaseAllComeUp) {
  StoreSettings settings;
  settings.Connections = 1;
  for (int round = 0; round < 3; ++round) {
    const std::string uri = FreshDatabase("together" + std::to_string(round));
    constexpr int Instances = 10;
    std::atomic<int> ready{0}, up{0};
    // Sized before the threads start, so each writes only its own slot and needs no lock; the
    // slots are read after the joins.
    std::vector<std::string> failures(Instances);
    std::vector<std::thread> threads;
    for (int i = 0; i < Instances; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < Instances) std::this_thread::yield();  // all at once
        // An exception leaving a thread's function would end the whole test program, so its text
        // is kept for the main thread to report.
        try {
          PgStore store(uri, settings);
          if (store.Healthy()) ++up;
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    EXPECT_EQ(up, Instances);
    EXPECT_EQ(VersionIn(uri), PgSchemaVersion());
  }
}

// The tables as the server made them before it kept a schema version: bans
// could hold capitals, and names had an index of their own.
constexpr const char* UnversionedLayout =
    "CREATE TABLE scores (id BIGSERIAL PRIMARY KEY, type INTEGER NOT NULL, name TEXT NOT NULL,"
    " score BIGINT NOT NULL, add_info TEXT NOT NULL, created BIGINT NOT NULL);"
    "CREATE INDEX scores_rank ON scores(type, score DESC, id DESC);"
    "CREATE INDEX scores_name ON scores(name);"
    "CREATE TABLE tokens (token TEXT PRIMARY KEY, issued BIGINT NOT NULL);"
    "CREATE TABLE banned (name TEXT PRIMARY KEY, since BIGINT NOT NULL);"
    "INSERT INTO scores(type, name, score, add_info, created) VALUES (0, 'Old', 70, 'kept', 100), (0, 'Older', 50, '', 90);"
    "INSERT INTO tokens(token, issued) VALUES ('OLDTOKEN00000000000000AA', 1000);"
    "INSERT INTO banned(name, since) VALUES ('MalLory', 5), ('mallory', 9), ('EVE', 7);";

TEST_F(PgSchemaTest, UnversionedDatabaseIsUpgradedWithItsDataAndTokens) {
  const std::string uri = FreshDatabase("unversioned");
  {
    PgConnection conn(uri, std::chrono::seconds(5), never_);
    conn.Exec(UnversionedLayout);
  }
  StoreSettings settings;
  // The old token was issued at 1000 and is used at 1001, an age of 1 against a lifetime of 600.
  settings.TokenLifetime = 600;
  PgStore store(uri, settings);
  EXPECT_EQ(VersionIn(uri), PgSchemaVersion());
  const auto best = store.Best(10);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].Name, "Old");
  EXPECT_EQ(best[0].Add, "kept");
  // Three old rows become two names: MalLory and mallory differ only in capitals and merge, and
  // EVE becomes eve.
  EXPECT_EQ(store.Banned(), (std::vector<std::string>{"eve", "mallory"}));
  // The ban is found under other capitals, and the refusal leaves the token unspent: the next
  // submission stores with the same one.
  EXPECT_EQ(store.SubmitVerdict({"MALLORY", 1, "OLDTOKEN00000000000000AA", ""}, 1001), Verdict::Banned);
  EXPECT_EQ(store.SubmitVerdict({"Ann", 80, "OLDTOKEN00000000000000AA", ""}, 1001), Verdict::Stored);
  EXPECT_EQ(store.Best(1)[0].Name, "Ann");
  // A second start finds nothing to do and changes nothing.
  PgStore again(uri, settings);
  // The two upgraded scores and Ann's make three.
  EXPECT_EQ(again.Best(10).size(), 3u);
  EXPECT_EQ(again.Banned().size(), 2u);
}

TEST_F(PgSchemaTest, NewerDatabaseIsRefusedUntouched) {
  const std::string uri = FreshDatabase("newer");
  { PgStore first(uri, {}); }
  {
    PgConnection conn(uri, std::chrono::seconds(5), never_);
    conn.Exec("UPDATE tarnwick_schema SET version = version + 1");
  }
  try {
    PgStore store(uri, {});
    // Without this, a constructor that throws nothing would let the test pass the try block
    // unnoticed.
    ADD_FAILURE() << "an older program opened a newer database";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this tarnwick-world"), std::string::npos) << e.what();
  }
  // Still one ahead, so the refused start did not write its own version back.
  EXPECT_EQ(VersionIn(uri), PgSchemaVersion() + 1);
}

}  // namespace
}  // namespace tw::world
