// Every per-address budget of the HTTP layer counts an IPv6 client by its
// /64: a home given a /64 is one client, however many addresses it uses.
// The connection limit is shown with real IPv6 addresses in a network
// namespace of the test's own (needs CAP_NET_ADMIN: skipped otherwise); the
// token rate also through the trusted proxy's X-Forwarded-For.
#include <gtest/gtest.h>
#include <sched.h>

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
std::string EnterOwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return std::string("no network namespace of our own: ") + std::strerror(errno);
  std::string command = "ip link set lo up";
  for (const char* a : {ServerIp, SameHome[0], SameHome[1], SameHome[2], SameHome[3], OtherHome})
    command += std::string(" && ip -6 addr add ") + a + "/128 dev lo nodad";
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
