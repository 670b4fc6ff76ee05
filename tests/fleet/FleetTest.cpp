// The fleet as it is deployed: PostgreSQL, three tarnwick-world instances
// and Debian's nginx in front with the kit's nginx-fleet.conf, each started
// here as an unprivileged user in a temporary folder on free loopback
// ports. Clients load the scores through nginx while one instance is killed
// (SIGKILL) and started again: every submission acknowledged is stored, and
// once; a replayed submission is never taken, whichever instance it reaches.
// Then the session directory: a session registered through nginx is listed
// by every instance, and a joiner's intent and echo reaching two other
// instances than the host's beacons bring the host its introduction, from
// the address and port its beacons go to.
//
// Root only (the users, nginx and PostgreSQL are started as another user):
// otherwise it exits with 77, which ctest counts as skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>

#include "DirectoryWire.h"
#include "NginxFleet.h"
#include "PgConnection.h"
#include "WorldClient.h"

namespace tw::worldtest {
namespace {

using namespace world::dirtest;

constexpr int Instances = 3;
constexpr const char* User = "tarnwick-test";

// A keep-alive client of nginx from a loopback address of its own.
class Client {
 public:
  Client(int port, std::string from) : port_(port), from_(std::move(from)) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Reply Get(const std::string& path) {
    if (fd_ < 0) fd_ = Connect(port_, from_.c_str());
    if (fd_ < 0) return {};
    Reply r;
    if (SendAll(fd_, Request(path))) r = ReadReply(fd_);
    if (r.Status == 0 || r.Head.find("Connection: close") != std::string::npos) {
      close(fd_);
      fd_ = -1;
    }
    return r;
  }

 private:
  int port_;
  std::string from_;
  int fd_ = -1;
};

struct Load {
  int Port = 0;
  std::atomic<bool> Running{true};
  std::mutex Mutex;
  std::set<std::string> Acknowledged;
  std::atomic<int> Submitted{0}, ReplaysTaken{0}, Replays{0};
};

void Player(Load& load, int id) {
  Client client(load.Port, "127.0.1." + std::to_string(id + 1));
  for (int n = 0; load.Running; ++n) {
    const std::string name = "P" + std::to_string(id) + "N" + std::to_string(n);
    const std::string token = TokenOf(client.Get(VersionPath));
    if (token.empty()) continue;
    const std::string path = SubmitPath(name, 1, token);
    if (!client.Get(path).Ok()) continue;
    ++load.Submitted;
    {
      std::lock_guard lock(load.Mutex);
      load.Acknowledged.insert(name);
    }
    const Reply replay = client.Get(path);
    if (replay.Status) ++load.Replays;
    if (replay.Ok()) ++load.ReplaysTaken;
  }
}

TEST(Fleet, BehindNginxNothingAcknowledgedIsLostAndTheDirectoryIsOne) {
  const passwd* as = getpwnam(User);
  ASSERT_NE(as, nullptr);
  PostgresServer pg;
  char made[] = "/tmp/tw-fleet-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  ASSERT_EQ(chown(made, as->pw_uid, as->pw_gid), 0);
  struct Cleanup {
    std::string Dir;
    ~Cleanup() { std::filesystem::remove_all(Dir); }
  } cleanup{dir};

  const std::vector<std::string> args = {"--db", pg.Uri, "--trusted-proxy", "127.0.0.1", "--tokens-per-minute", "0",
                                         "--max-per-address", "0", "--workers", "2"};
  std::array<std::optional<ServerProcess>, Instances> servers;
  std::array<int, Instances> ports{};
  for (int i = 0; i < Instances; ++i) {
    servers[i].emplace(args, TW_WORLD_PROGRAM, as);
    ports[i] = servers[i]->Port;  // the introducer is on the same port number, UDP
  }

  // The kit's site as shipped passes nginx's own check.
  std::ofstream(dir + "/check.conf") << "pid " << dir << "/check.pid;\nevents {}\nhttp {\n  include " TW_DEPLOY_DIR
                                     << "/nginx-fleet.conf;\n}\n";
  EXPECT_EQ(std::system((std::string(NginxProgram) + " -q -t -p " + dir + " -e " + dir + "/check.log -c " + dir +
                         "/check.conf")
                            .c_str()),
            0)
      << ReadAll(dir + "/check.log");

  // The kit's site, on these ports; the load runs many more requests from
  // one address than the site's per-address rate allows.
  const int nginxPort = FreePort();
  const std::string site = Replace(
      FleetSite(ReadAll(TW_DEPLOY_DIR "/nginx-fleet.conf"), {ports.begin(), ports.end()}, nginxPort), "rate=20r/s",
      "rate=5000r/s");
  std::filesystem::create_directories(dir + "/nginx");
  std::ofstream(dir + "/nginx/tarnwick.conf") << site;
  NginxProcess nginx(dir + "/nginx", dir + "/nginx/tarnwick.conf", nginxPort, as);

  // Load through nginx; instance 2 killed and started again on its port.
  Load load;
  load.Port = nginxPort;
  std::vector<std::thread> players;
  struct Joined {  // whatever happens below, the players stop before the fleet
    Load& Of;
    std::vector<std::thread>& Threads;
    ~Joined() {
      Of.Running = false;
      for (std::thread& t : Threads)
        if (t.joinable()) t.join();
    }
  } joined{load, players};
  for (int p = 0; p < 16; ++p) players.emplace_back(Player, std::ref(load), p);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(servers[1]->Signal(SIGKILL), 128 + SIGKILL);
  const int before = load.Submitted;
  std::this_thread::sleep_for(1s);
  std::vector<std::string> again = args;
  again.insert(again.end(), {"--listen", "127.0.0.1:" + std::to_string(ports[1])});
  servers[1].emplace(again, TW_WORLD_PROGRAM, as);
  std::this_thread::sleep_for(2s);
  load.Running = false;
  for (std::thread& t : players) t.join();
  std::printf("%d acknowledged (%d before the kill), %d replays refused\n", load.Submitted.load(), before,
              load.Replays.load());
  EXPECT_GT(before, 0);
  EXPECT_GT(load.Submitted.load(), before);  // the fleet went on without it
  EXPECT_GT(load.Replays.load(), 0);
  EXPECT_EQ(load.ReplaysTaken.load(), 0);

  // Every acknowledged submission stored, once.
  std::atomic<bool> never{false};
  world::PgConnection db(pg.Uri, 10s, never);
  const world::PgResult rows = db.Exec("SELECT name, count(*) FROM scores GROUP BY name");
  std::map<std::string, int64_t> stored;
  for (int r = 0; r < rows.Rows(); ++r) stored[rows.Text(r, 0)] = rows.Int(r, 1);
  size_t lost = 0;
  for (const std::string& name : load.Acknowledged) lost += stored.count(name) ? 0 : 1;
  EXPECT_EQ(lost, 0u) << "of " << load.Acknowledged.size();
  for (const auto& [name, count] : stored) EXPECT_EQ(count, 1) << name;

  // A session registered through nginx is listed by every instance.
  Client host(nginxPort, "127.0.0.7");
  const Reply registered = host.Get("/sessions?" + RegOk(47624));
  ASSERT_EQ(registered.Status, 200) << registered.Body;
  const std::string ticket = registered.Body.substr(3, registered.Body.find('|', 3) - 3);
  const std::string row = Row("127.0.0.7", 47624, "00000000000000AB", 1, 6, 0, "GAME");
  for (int i = 0; i < Instances; ++i)
    EXPECT_EQ(Fetch(ports[i], "/sessions?" + kList, "", "GET", "127.0.0.9").Body, "OK|1|\n" + row) << i;

  // Beacons at instance 0, the intent at instance 1 (started again), the
  // echo at instance 2: the introduction comes from instance 0's port.
  uint16_t hostPort = 0, joinerPort = 0;
  const int hostUdp = UdpSocket("127.0.0.7", hostPort);
  const int joinerUdp = UdpSocket("127.0.0.8", joinerPort);
  SendTo(hostUdp, "127.0.0.1", ports[0], Beacon(ticket));
  EXPECT_EQ(Receive(hostUdp).first, Seen(0x7F000007, hostPort));
  SendTo(joinerUdp, "127.0.0.1", ports[1], Intent(0xAB));
  const uint64_t cookie = CookieOf(Receive(joinerUdp).first);
  ASSERT_NE(cookie, 0u);
  SendTo(joinerUdp, "127.0.0.1", ports[2], Echo(0xAB, cookie));
  const auto [introduction, sender] = Receive(hostUdp);
  EXPECT_EQ(introduction, Introduce(0xAB, 0x7F000008, joinerPort, ticket));
  EXPECT_EQ(sender, "127.0.0.1:" + std::to_string(ports[0]));
  close(hostUdp);
  close(joinerUdp);

  for (auto& server : servers) EXPECT_EQ(server->Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace tw::worldtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (geteuid() != 0)
    why = "starts PostgreSQL, nginx and the instances as another user: root only";
  else if (access(tw::worldtest::NginxProgram, X_OK) != 0)
    why = "nginx is not installed (Debian package nginx)";
  else
    why = tw::worldtest::PostgresServer::Unavailable();
  if (!why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    return 77;
  }
  return RUN_ALL_TESTS();
}
