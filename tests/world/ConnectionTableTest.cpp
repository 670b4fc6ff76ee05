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

}  // namespace
}  // namespace tw::world
