// Three instances on one PostgreSQL under load, each client taking its token
// from one instance and submitting at the next; one instance is killed
// (SIGKILL) and started again mid-load. Every submission a client saw
// acknowledged is stored, once; a token is good once across the instances:
// the same submission replayed at the third instance is always refused.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "PgConnection.h"
#include "WorldClient.h"

namespace tw::worldtest {
namespace {

constexpr int Instances = 3;

struct Fleet {
  std::array<std::atomic<int>, Instances> Ports{};
  std::atomic<bool> Running{true};
  std::mutex Mutex;
  std::set<std::string> Acknowledged;
  std::atomic<int> Answers{0}, ReplaysStored{0}, Replays{0};
};

// A connection to instance `i`, waiting out its restart (at most 10 s).
int ConnectTo(Fleet& fleet, int i) {
  for (int tries = 0; tries < 200 && fleet.Running; ++tries) {
    if (const int fd = Connect(fleet.Ports[i]); fd >= 0) return fd;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// One request on a connection of its own, "" when unanswered.
Reply Once(Fleet& fleet, int i, const std::string& path) {
  const int fd = ConnectTo(fleet, i);
  if (fd < 0) return {};
  Reply r;
  if (SendAll(fd, Request(path))) r = ReadReply(fd);
  close(fd);
  return r;
}

void Client(Fleet& fleet, int client) {
  for (int n = 0; fleet.Running; ++n) {
    const int from = (client + n) % Instances;
    const std::string name = "C" + std::to_string(client) + "N" + std::to_string(n);
    const std::string token = TokenOf(Once(fleet, from, VersionPath));
    if (token.empty()) continue;
    const std::string path = SubmitPath(name, 1, token);
    const Reply stored = Once(fleet, (from + 1) % Instances, path);
    if (stored.Status) ++fleet.Answers;
    if (!stored.Ok()) continue;
    {
      std::lock_guard lock(fleet.Mutex);
      fleet.Acknowledged.insert(name);
    }
    const Reply replay = Once(fleet, (from + 2) % Instances, path);
    if (replay.Status) ++fleet.Replays;
    if (replay.Ok()) ++fleet.ReplaysStored;
  }
}

TEST(PgFleet, KilledInstanceLosesNothingAcknowledgedAndTokensAreSpentOnce) {
  if (const std::string why = PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  PostgresServer pg;
  const std::vector<std::string> args = {"--db", pg.Uri, "--tokens-per-minute", "0", "--max-per-address", "0",
                                         "--directory-udp", "off"};
  std::array<std::optional<ServerProcess>, Instances> servers;
  for (auto& server : servers) server.emplace(args);
  Fleet fleet;
  for (int i = 0; i < Instances; ++i) fleet.Ports[i] = servers[i]->Port;
  std::vector<std::thread> clients;
  for (int c = 0; c < 24; ++c) clients.emplace_back(Client, std::ref(fleet), c);
  auto await = [&](int more) {  // gives up after 30 s (the check below fails)
    const int target = fleet.Answers + more;
    for (int waited = 0; fleet.Answers < target && waited < 3000; ++waited) std::this_thread::sleep_for(10ms);
  };
  await(300);
  servers[0]->Signal(SIGKILL);  // mid-load: requests under way on it go unanswered
  servers[0].emplace(args);
  fleet.Ports[0] = servers[0]->Port;
  await(300);
  fleet.Running = false;
  for (auto& t : clients) t.join();

  EXPECT_GT(fleet.Replays, 200);
  EXPECT_EQ(fleet.ReplaysStored, 0);
  std::atomic<bool> never{false};
  world::PgConnection conn(pg.Uri, 5s, never);
  const world::PgResult rows = conn.Exec("SELECT name, count(*) FROM scores GROUP BY name");
  std::map<std::string, int64_t> stored;
  for (int r = 0; r < rows.Rows(); ++r) stored[rows.Text(r, 0)] = rows.Int(r, 1);
  ASSERT_GE(fleet.Acknowledged.size(), 400u);
  std::vector<std::string> lost;
  for (const std::string& name : fleet.Acknowledged)
    if (!stored.count(name)) lost.push_back(name);
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged and lost, first " << lost.front();
  for (const auto& [name, times] : stored) EXPECT_EQ(times, 1) << name;
}

}  // namespace
}  // namespace tw::worldtest
