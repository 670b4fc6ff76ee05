// Per-address limits count an IPv4 address or an IPv6 /64; near the limit in
// all, the longest idle connection makes room, never one with a request
// under way; the request deadline cuts each connection once.
#include <gtest/gtest.h>

#include <vector>

#include "AddressKey.h"
#include "ConnectionTable.h"

namespace tw::world {
namespace {

TEST(AddressKey, IPv4IsItselfIPv6ItsSlash64) {
  struct Case {
    const char* Address;
    const char* Key;
    const char* Prefix;
  } cases[] = {
      {"203.0.113.9", "203.0.113.9", "203.0.113.0/24"},
      {"::ffff:203.0.113.9", "203.0.113.9", "203.0.113.0/24"},  // IPv4 on a dual-stack socket
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64", "2001:db8:1::/48"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64", "2001:db8:1::/48"},
      {"2001:DB8:1:2::FFFF", "2001:db8:1:2::/64", "2001:db8:1::/48"},  // one spelling
      {"2001:db8:1:3::1", "2001:db8:1:3::/64", "2001:db8:1::/48"},     // the next /64
      {"::1", "::/64", "::/48"},
      {"not an address", "not an address", "not an address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressKey(c.Address), c.Key) << c.Address;
    EXPECT_EQ(PrefixKey(c.Address), c.Prefix) << c.Address;
  }
}

class ConnectionTableTest : public ::testing::Test {
 protected:
  ConnectionTable Table(int all, int perAddress) {
    return ConnectionTable({all, perAddress, 1000}, [this](int fd) { cut_.push_back(fd); });
  }
  // Connection n is the pointer n, its descriptor n.
  static const void* C(intptr_t n) { return reinterpret_cast<const void*>(n); }
  std::vector<int> cut_;
};

TEST_F(ConnectionTableTest, AnIPv6Slash64IsOneAddress) {
  ConnectionTable table = Table(100, 2);
  EXPECT_TRUE(table.Open(C(1), 1, "2001:db8:1:2::1", 0));
  EXPECT_TRUE(table.Open(C(2), 2, "2001:db8:1:2::2", 0));
  EXPECT_FALSE(table.Open(C(3), 3, "2001:db8:1:2:ffff::3", 0));  // a third from the same /64
  EXPECT_TRUE(table.Open(C(4), 4, "2001:db8:1:3::1", 0));         // the next /64 has its own
  EXPECT_TRUE(table.Open(C(5), 5, "::ffff:192.0.2.1", 0));
  EXPECT_TRUE(table.Open(C(6), 6, "192.0.2.1", 0));
  EXPECT_FALSE(table.Open(C(7), 7, "192.0.2.1", 0));
  EXPECT_EQ(cut_, (std::vector<int>{3, 7}));
  table.Close(C(1));  // room again
  EXPECT_TRUE(table.Open(C(8), 8, "2001:db8:1:2::8", 0));
  EXPECT_EQ(table.Counts().Refused, 2u);
}

TEST_F(ConnectionTableTest, WhenFullTheLongestIdleMakesRoomNeverABusyOne) {
  ConnectionTable table = Table(3, 0);
  table.Open(C(1), 1, "192.0.2.1", 0);
  table.Open(C(2), 2, "192.0.2.2", 10);
  table.Open(C(3), 3, "192.0.2.3", 20);
  table.Busy(C(1));      // a request under way: kept
  table.Busy(C(2));
  table.Idle(C(2), 30);  // answered: idle since 30, after 3
  EXPECT_TRUE(table.Open(C(4), 4, "192.0.2.4", 40));
  EXPECT_TRUE(table.Open(C(5), 5, "192.0.2.5", 50));
  EXPECT_EQ(cut_, (std::vector<int>{3, 2}));
  // A cut connection is no longer counted, though it has not closed yet.
  table.Busy(C(4));
  table.Busy(C(5));
  EXPECT_FALSE(table.Open(C(6), 6, "192.0.2.6", 60));  // every other one is busy
  EXPECT_EQ(cut_, (std::vector<int>{3, 2, 6}));
  const ConnectionCounts counts = table.Counts();
  EXPECT_EQ(counts.Evicted, 2u);
  EXPECT_EQ(counts.Refused, 1u);
  EXPECT_EQ(counts.Open, 6);  // until the event loop closes them
}

TEST_F(ConnectionTableTest, DeadlineCutsEachOverdueConnectionOnce) {
  ConnectionTable table = Table(10, 0);
  table.Open(C(1), 1, "192.0.2.1", 0);
  table.Open(C(2), 2, "192.0.2.2", 0);
  table.Busy(C(2));
  table.Idle(C(2), 900);  // its next request's time starts at 900
  table.CutOverdue(1500);
  table.CutOverdue(2500);
  EXPECT_EQ(cut_, (std::vector<int>{1, 2}));
  EXPECT_EQ(table.Counts().DeadlineCuts, 2u);
  table.Idle(C(1), 2600);  // a late answer does not bring it back
  table.CutOverdue(9000);
  EXPECT_EQ(cut_.size(), 2u);
}

// Slow senders from many addresses hold the limit in all and reconnect the
// moment they are closed: their heads never complete (a header every 3 s,
// or the request line itself a byte at a time), 200 ms after they were
// closed. A probe from a fresh address every half second gets in every time
// and is never closed before its answer; the waiting connections that make
// room are the attackers', counted by what they were. Time is the test's:
// 15 s (past the request deadline) in steps of 100 ms.
TEST(ConnectionTableSiege, SlowSendersNeverShutOutAFreshAddress) {
  struct Case {
    const char* What;
    int Addresses;
    bool RequestLine;  // a request line in, the rest dripping; else the line itself dripping
    std::string (*Attacker)(int);
    std::string (*Probe)(int);
  } cases[] = {
      {"drip, 63 addresses of one /24", 63, true, [](int i) { return "10.0.0." + std::to_string(1 + i); },
       [](int i) { return "198.51.100." + std::to_string(1 + i % 200); }},
      {"byte drip, 63 addresses of one /24", 63, false, [](int i) { return "10.0.0." + std::to_string(1 + i); },
       [](int i) { return "198.51.100." + std::to_string(1 + i % 200); }},
      {"drip, 200 /24s", 200, true, [](int i) { return "10." + std::to_string(i) + ".0.1"; },
       [](int i) { return "10.0.0." + std::to_string(100 + i % 100); }},  // beside the attackers' /24s
      {"byte drip, 200 /24s", 200, false, [](int i) { return "10." + std::to_string(i) + ".0.1"; },
       [](int i) { return "198.51.100." + std::to_string(1 + i % 200); }},
      {"drip, 63 /64s of one /48", 63, true, [](int i) { return "2001:db8:1:" + std::to_string(i) + "::1"; },
       [](int i) { return "2001:db8:ffff:" + std::to_string(i) + "::1"; }},
      {"byte drip, 200 /48s", 200, false, [](int i) { return "2001:db8:" + std::to_string(i) + "::1"; },
       [](int i) { return "2001:db8:1:" + std::to_string(i) + "::1"; }},  // a /48 holding none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<int> cut;
    ConnectionTable table({4000, 64, 10000, 2000}, [&](int fd) { cut.push_back(fd); });
    // Attacker connection n (64 from each address) is the pointer n + 1.
    const int slots = c.Addresses * 64;
    std::vector<bool> open(static_cast<size_t>(slots), false);
    std::vector<int64_t> back(static_cast<size_t>(slots), 0);  // when a closed one tries again
    int probesMade = 0, probesIn = 0, probesCut = 0;
    for (int64_t now = 0; now <= 15000; now += 100) {
      if (now % 500 == 0) {  // a probe: its head comes at once
        const void* probe = reinterpret_cast<const void*>(intptr_t{1000000 + probesMade});
        const int fd = 1000000 + probesMade;
        ++probesMade;
        if (table.Open(probe, fd, c.Probe(probesMade), now)) {
          ++probesIn;
          table.HeadBegun(probe);
          table.Busy(probe);
        }
      }
      for (int n = 0; n < slots; ++n) {
        if (open[static_cast<size_t>(n)] || back[static_cast<size_t>(n)] > now) continue;
        const void* conn = reinterpret_cast<const void*>(intptr_t{n + 1});
        if (table.Open(conn, n + 1, c.Attacker(n / 64), now)) {
          open[static_cast<size_t>(n)] = true;
          if (c.RequestLine) table.HeadBegun(conn);
        } else {
          table.Close(conn);
          back[static_cast<size_t>(n)] = now + 200;
        }
      }
      if (now % 250 == 0) table.CutOverdue(now);
      for (int fd : cut) {
        if (fd >= 1000000) {
          ++probesCut;
        } else if (fd > 0) {
          table.Close(reinterpret_cast<const void*>(intptr_t{fd}));
          open[static_cast<size_t>(fd - 1)] = false;
          back[static_cast<size_t>(fd - 1)] = now + 200;
        }
      }
      cut.clear();
      // The probes of the step before are answered and leave.
      for (int p = std::max(0, probesMade - 2); p < probesMade - 1; ++p) {
        const void* probe = reinterpret_cast<const void*>(intptr_t{1000000 + p});
        table.Idle(probe, now);
        table.Close(probe);
      }
    }
    EXPECT_EQ(probesIn, probesMade);
    EXPECT_EQ(probesCut, 0);
    const ConnectionCounts counts = table.Counts();
    EXPECT_GT(c.RequestLine ? counts.SlowHeads : counts.Evicted, 0u);
    EXPECT_EQ(c.RequestLine ? counts.Evicted : counts.SlowHeads, 0u);
  }
}

// Whom the limit in all takes: the /24 holding the most gives way, its
// longest waiting first; a head that began within the head deadline is
// spared for a newcomer of an address holding as many, not for one holding
// fewer; a complete head (busy) is never taken.
TEST(ConnectionTableSiege, TheBusiestPrefixGivesWayAndYoungHeadsOnlyToFewer) {
  std::vector<int> cut;
  ConnectionTable table({6, 0, 100000, 1000}, [&](int fd) { cut.push_back(fd); });
  auto C = [](intptr_t n) { return reinterpret_cast<const void*>(n); };
  table.Open(C(1), 1, "192.0.2.1", 0);  // the oldest, alone in its /24
  table.Open(C(2), 2, "203.0.113.1", 10);
  table.Open(C(3), 3, "203.0.113.1", 20);
  table.Open(C(4), 4, "203.0.113.2", 30);
  table.Open(C(5), 5, "203.0.113.2", 40);
  table.Open(C(6), 6, "198.51.100.1", 50);
  table.HeadBegun(C(2));
  table.Busy(C(2));  // its whole head is in: busy
  table.HeadBegun(C(3));
  // 203.0.113.0/24 holds four: it gives way, 3 (a head of 20 ms) spared for
  // a newcomer of an address holding as many as its own, so 4 goes.
  EXPECT_TRUE(table.Open(C(7), 7, "203.0.113.2", 500));
  table.Busy(C(7));
  EXPECT_TRUE(table.Open(C(8), 8, "203.0.113.9", 600));
  table.Busy(C(8));
  EXPECT_EQ(cut, (std::vector<int>{4, 3}));  // the second newcomer held none, fewer than 3's
  // Past the head deadline a head goes like an idle one: 5; then, the
  // busiest /24 having none waiting, the next busiest gives way (6, not
  // the older 1 alone in its /24).
  table.HeadBegun(C(5));
  EXPECT_TRUE(table.Open(C(9), 9, "198.51.100.2", 1500));
  table.Busy(C(9));
  EXPECT_TRUE(table.Open(C(10), 10, "198.51.100.3", 1600));
  EXPECT_EQ(cut, (std::vector<int>{4, 3, 5, 6}));  // 198.51.100.0/24 held the most by then
  const ConnectionCounts counts = table.Counts();
  EXPECT_EQ(counts.SlowHeads, 2u);
  EXPECT_EQ(counts.Evicted, 2u);
}

}  // namespace
}  // namespace tw::world
