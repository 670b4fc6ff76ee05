// A PostgreSQL that stops answering (every process of it paused with
// SIGSTOP, its sockets open): the health check says so within its second,
// routes that need no database keep answering however many requests wait
// for it, requests that need it get 503 at the time-out, the server comes
// back with the database, and SIGTERM still stops it within its grace.
#include <gtest/gtest.h>

#include "WorldClient.h"

namespace tw::worldtest {
namespace {

TEST(StalledDatabase, OnlyWhatNeedsTheDatabaseWaitsAndNeverPastItsDeadline) {
  if (const std::string why = PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  PostgresServer pg;
  ServerProcess server(
      {"--db", pg.Uri, "--workers", "2", "--db-timeout", "2", "--shutdown-grace", "2", "--db-connections", "2"});
  ASSERT_EQ(Fetch(server.Port, "/healthz").Status, 200);
  ASSERT_TRUE(Fetch(server.Port, SubmitPath("Ann", 5, TokenOf(Fetch(server.Port, VersionPath)))).Ok());

  pg.Pause();
  // More requests waiting for the database than there are serving threads.
  std::vector<std::thread> waiting;
  std::vector<int> waited(6);
  for (int i = 0; i < 6; ++i)
    waiting.emplace_back([&, i] { waited[i] = Fetch(server.Port, i % 2 ? "/healthz" : VersionPath).Status; });
  std::this_thread::sleep_for(200ms);
  struct Case {
    const char* Path;
    int Status;       // 0: any answer
    int64_t WithinMs;  // required well under this; the bound leaves room for a loaded machine
  } cases[] = {
      {"/healthz", 503, 2500},  // required within 1 s
      {"/", 200, 1000},
      {"/metrics", 200, 1000},
      {"/sessions?op=list", 0, 1000},
      // The directory in the database: refused at its 1 s time-out.
      {"/sessions?op=list&guid=%7BB32EC6C6-E98A-42AC-833C-054165599DFD%7D&v=2", 503, 2500},
      {"/cgi/version.pl?prg=Tarnwick&show&type=0", 503, 5000},  // at the 2 s time-out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const auto start = std::chrono::steady_clock::now();
    const Reply r = Fetch(server.Port, c.Path);
    EXPECT_LT(MsSince(start), c.WithinMs);
    if (c.Status) {
      EXPECT_EQ(r.Status, c.Status);
    } else {
      EXPECT_NE(r.Status, 0);
    }
  }
  for (auto& t : waiting) t.join();
  EXPECT_EQ(waited, std::vector<int>(6, 503));
  EXPECT_NE(Fetch(server.Port, "/metrics").Body.find("tarnwick_store_timeouts_total "), std::string::npos);

  // The database back: so is the server, on fresh connections.
  pg.Resume();
  int health = 0;
  for (int i = 0; i < 50 && health != 200; ++i) {
    health = Fetch(server.Port, "/healthz").Status;
    if (health != 200) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(health, 200);
  EXPECT_TRUE(Fetch(server.Port, SubmitPath("Bob", 6, TokenOf(Fetch(server.Port, VersionPath)))).Ok());

  // Stalled again, a request waiting: SIGTERM ends the server within its
  // grace, the request answered 503.
  pg.Pause();
  int pending = -1;
  std::thread asker([&] { pending = Fetch(server.Port, VersionPath).Status; });
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Signal(SIGTERM), 0);
  EXPECT_LT(MsSince(start), 2000 + 3000);  // the grace, and room for a loaded machine
  asker.join();
  EXPECT_EQ(pending, 503);
  pg.Resume();
}

}  // namespace
}  // namespace tw::worldtest
