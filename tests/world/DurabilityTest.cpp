// Submissions under load while the server is killed (SIGKILL, three times
// over) or stopped (SIGTERM): every submission a client saw acknowledged is
// in the database afterwards, and the database is sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "WorldClient.h"

namespace tw::worldtest {
namespace {

struct Load {
  std::mutex Mutex;
  std::set<std::string> Acknowledged;
  std::atomic<int> Answers{0};
};

// `clients` keep-alive clients submitting one result after another (a
// version request, then the submission) until the server goes.
void Submit(int port, int client, Load& load) {
  int fd = -1;
  for (int n = 0;; ++n) {
    if (fd < 0 && (fd = Connect(port)) < 0) return;
    const std::string name = "C" + std::to_string(client) + "N" + std::to_string(n);
    Reply version, stored;
    if (SendAll(fd, Request(VersionPath))) version = ReadReply(fd);
    const std::string token = TokenOf(version);
    if (!token.empty() && SendAll(fd, Request(SubmitPath(name, 1, token)))) stored = ReadReply(fd);
    if (stored.Ok()) {
      std::lock_guard lock(load.Mutex);
      load.Acknowledged.insert(name);
    }
    if (stored.Status) ++load.Answers;
    if (!stored.Status) {  // closed: try a new connection, which fails once the server is gone
      close(fd);
      fd = -1;
      if (Connect(port) < 0) return;
    }
  }
}

std::set<std::string> StoredNames(const std::string& db, std::string& integrity) {
  sqlite3* conn = nullptr;
  std::set<std::string> names;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        conn, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "";
          return 0;
        },
        &integrity, nullptr);
    sqlite3_exec(
        conn, "SELECT name FROM scores",
        [](void* out, int, char** values, char**) {
          static_cast<std::set<std::string>*>(out)->insert(values[0]);
          return 0;
        },
        &names, nullptr);
  }
  sqlite3_close(conn);
  return names;
}

class StopUnderLoad : public ::testing::TestWithParam<int> {};

TEST_P(StopUnderLoad, EveryAcknowledgedSubmissionIsStored) {
  const int sig = GetParam();
  char dir[] = "/tmp/tw-load-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string db = std::string(dir) + "/world.db";
  Load load;
  // Killed three times over on the same file, or stopped once.
  for (int round = 0; round < (sig == SIGKILL ? 3 : 1); ++round) {
    ServerProcess server({"--db", db, "--tokens-per-minute", "0", "--max-per-address", "0"});
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c) clients.emplace_back(Submit, server.Port, round * 100 + c, std::ref(load));
    const int target = load.Answers + 300;
    while (load.Answers < target) std::this_thread::sleep_for(10ms);
    const int status = server.Signal(sig);
    for (auto& t : clients) t.join();
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0);
    }
  }
  ASSERT_GE(load.Acknowledged.size(), 200u);
  // Started again on the same file: it opens and serves.
  {
    ServerProcess again({"--db", db});
    EXPECT_EQ(Fetch(again.Port, "/healthz").Status, 200);
    EXPECT_EQ(again.Signal(SIGTERM), 0);
  }
  std::string integrity;
  const std::set<std::string> stored = StoredNames(db, integrity);
  EXPECT_EQ(integrity, "ok");
  std::vector<std::string> lost;
  std::set_difference(load.Acknowledged.begin(), load.Acknowledged.end(), stored.begin(), stored.end(),
                      std::back_inserter(lost));
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged and lost, first " << lost.front();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopUnderLoad, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return info.param == SIGKILL ? "Kill" : "Term"; });

}  // namespace
}  // namespace tw::worldtest
