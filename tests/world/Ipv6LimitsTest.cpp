// Every per-address budget of the HTTP layer counts an IPv6 client by its
// /64: a home given a /64 is one client, however many addresses it uses.
// The connection limit is shown with real IPv6 addresses in a network
// namespace of the test's own (needs CAP_NET_ADMIN: skipped otherwise), as
// is the limit in all against drip senders from 63 /64s of one /48; the
// token rate also through the trusted proxy's X-Forwarded-For.
#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <memory>

#include "SlowSenders.h"
#include "WorldClient.h"

namespace tw::worldtest {
namespace {

// The server's address and its clients': three of one /64, one of another.
constexpr const char* ServerIp = "2001:db8:a:1::1";
constexpr const char* SameHome[] = {"2001:db8:a:1::2", "2001:db8:a:1::3", "2001:db8:a:1:ffff::4",
                                    "2001:db8:a:1::5"};
constexpr const char* OtherHome = "2001:db8:a:2::2";

Reply Fetch6(int port, const char* from, const std::string& path) {
  const int fd = Connect6(port, ServerIp, from);
  if (fd < 0) return {};
  Reply r;
  if (SendAll(fd, Request(path))) r = ReadReply(fd, false, 2000ms);
  close(fd);
  return r;
}

// The calling thread (and what it forks) in a new network namespace with
// loopback up and the test's addresses on it; "" or why it cannot be.
std::string EnterOwnNetwork(const std::vector<std::string>& more = {}) {
  if (unshare(CLONE_NEWNET) != 0) return std::string("no network namespace of our own: ") + std::strerror(errno);
  std::string command = "ip link set lo up";
  for (const char* a : {ServerIp, SameHome[0], SameHome[1], SameHome[2], SameHome[3], OtherHome})
    command += std::string(" && ip -6 addr add ") + a + "/128 dev lo nodad";
  for (const std::string& a : more) command += " && ip -6 addr add " + a + "/128 dev lo nodad";
  if (std::system((command + " 2>/dev/null").c_str()) != 0) return "ip (iproute2) could not set up loopback";
  return "";
}

TEST(Ipv6Limits, ConnectionsAndTokensPerSlash64) {
  std::string skipped;
  // Namespaces belong to a thread: this one, not the test runner's.
  std::thread inside([&] {
    skipped = EnterOwnNetwork();
    if (!skipped.empty()) return;
    ServerProcess server({"--db", ":memory:", "--listen", std::string("[") + ServerIp + "]:0", "--max-per-address",
                          "3", "--tokens-per-minute", "1", "--token-burst", "2"});
    // Three connections from three addresses of one /64, each answered once
    // (so the server holds them) and kept open.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
      const int fd = Connect6(server.Port, ServerIp, SameHome[i]);
      ASSERT_GE(fd, 0) << SameHome[i];
      ASSERT_TRUE(SendAll(fd, Request("/healthz")));
      EXPECT_EQ(ReadReply(fd).Status, 200) << SameHome[i];
      held.push_back(fd);
    }
    EXPECT_EQ(Fetch6(server.Port, SameHome[3], "/healthz").Status, 0);  // a fourth address, the same home
    EXPECT_EQ(Fetch6(server.Port, OtherHome, "/healthz").Status, 200);

    // Two tokens for each home, whichever of its addresses asks.
    EXPECT_EQ(Fetch6(server.Port, OtherHome, VersionPath).Status, 200);
    for (const int expected : {200, 200, 429}) {
      ASSERT_TRUE(SendAll(held[0], Request(VersionPath)));
      EXPECT_EQ(ReadReply(held[0]).Status, expected);
    }
    ASSERT_TRUE(SendAll(held[1], Request(VersionPath)));
    EXPECT_EQ(ReadReply(held[1]).Status, 429);
    for (int fd : held) close(fd);
    EXPECT_EQ(server.Signal(SIGTERM), 0);
  });
  inside.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Behind the trusted proxy the token rate counts the forwarded address's /64.
// Drip senders from 63 /64s of one /48, five connections each, hold the
// limit of 300 and come back the moment they are closed; probes from
// another /48 are all answered, the slow heads making room.
TEST(Ipv6Limits, DripFromSixtyThreeSlash64sOfOneSlash48NeverShutsOutAProbe) {
  auto attacker = [](int i) { return "2001:db8:77:" + std::to_string(i) + "::1"; };
  auto prober = [](int i) { return "2001:db8:99:" + std::to_string(i) + "::1"; };
  std::vector<std::string> addresses;
  for (int i = 0; i < 63; ++i) addresses.push_back(attacker(i));
  for (int i = 0; i < 12; ++i) addresses.push_back(prober(i));
  std::string skipped;
  std::thread inside([&] {
    skipped = EnterOwnNetwork(addresses);
    if (!skipped.empty()) return;
    ServerProcess server({"--db", ":memory:", "--listen", std::string("[") + ServerIp + "]:0", "--max-connections",
                          "300", "--max-per-address", "5", "--head-deadline", "1", "--request-deadline", "4",
                          "--workers", "2"});
    std::vector<std::function<int()>> connects;
    for (int i = 0; i < 63 * 5; ++i)
      connects.push_back([port = server.Port, from = attacker(i / 5)] { return Connect6(port, ServerIp, from.c_str()); });
    auto attack = std::make_unique<SlowSenders>(std::move(connects), true);
    auto open = [&] {
      return MetricOf(Fetch6(server.Port, prober(11).c_str(), "/metrics").Body, "tarnwick_open_connections");
    };
    for (int tries = 0; tries < 200 && open() < 295; ++tries) std::this_thread::sleep_for(50ms);
    int answered = 0;
    for (int probe = 0; probe < 12; ++probe) {
      answered += Fetch6(server.Port, prober(probe).c_str(), "/healthz").Ok();
      std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(answered, 12);
    const std::string metrics = Fetch6(server.Port, prober(10).c_str(), "/metrics").Body;
    attack.reset();
    EXPECT_GT(MetricOf(metrics, "tarnwick_connections_closed_total{why=\"slow_head\"}"), 0) << metrics;
    EXPECT_EQ(server.Signal(SIGTERM), 0);
  });
  inside.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(Ipv6Limits, ForwardedAddressesShareTheirSlash64sTokens) {
  ServerProcess server({"--db", ":memory:", "--trusted-proxy", "127.0.0.5", "--tokens-per-minute", "1",
                        "--token-burst", "2"});
  struct Case {
    const char* Forwarded;
    int Status;
  } cases[] = {
      {"2001:db8:9:9::1", 200},
      {"2001:db8:9:9:abcd::2", 200},
      {"2001:db8:9:9::3", 429},  // the same /64: its two tokens are spent
      {"2001:db8:9:a::1", 200},  // the next /64
      {"::ffff:198.51.100.1", 200},
      {"198.51.100.1", 200},
      {"198.51.100.1", 429},  // the same IPv4 client, however written
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fetch(server.Port, VersionPath, std::string("X-Forwarded-For: ") + c.Forwarded + "\r\n", "GET",
                    "127.0.0.5")
                  .Status,
              c.Status)
        << c.Forwarded;
}

}  // namespace
}  // namespace tw::worldtest
