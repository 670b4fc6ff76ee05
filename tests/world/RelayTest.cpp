// The relay of last resort: members of a listed session pass datagrams to
// each other one for one; outsiders, forged sources and stale cookies get
// nothing through; an unverified source never gets more bytes back than it
// sent; caps hold per session; an unlisted session's allocation closes; a
// newcomer gets through only as the host let it, to the host alone; and
// the real program serves it beside the introducer, counts it in /metrics
// and can be told not to.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "DirectoryWire.h"
#include "Relay.h"
#include "WorldClient.h"
#include "session/RelayWire.h"

namespace tw::world {
namespace {

namespace wire = tw::session::relay;
using namespace dirtest;

constexpr uint64_t kSid = 0xAB;
constexpr uint64_t kOtherSid = 0xCD;
constexpr uint32_t kIpC = 0xC0000207;  // 192.0.2.7, an outsider
const wire::Key kSessionKey = *wire::KeyOfHex(kKey);
const wire::Key kOtherSessionKey = *wire::KeyOfHex(kOtherKey);

class RelayTableTest : public ::testing::Test {
 protected:
  RelayTableTest() {
    limits_.DatagramsPerMinute = 0;  // the source budget has a test of its own
    Make();
  }
  void Make() {
    relay_ = std::make_unique<RelayTable>(
        limits_, [this] { return now_; },
        [this](uint64_t sid) -> std::optional<wire::Key> {
          if (sid == kSid && listed_) return kSessionKey;
          if (sid == kOtherSid) return kOtherSessionKey;
          return std::nullopt;
        },
        std::array<uint8_t, 16>{7});
  }
  std::optional<DirectoryDatagram> Send(uint32_t ip, uint16_t port, const std::string& bytes) {
    return relay_->Datagram(ip, port, bytes, 0x7F000001);
  }
  uint64_t CookieFor(uint32_t ip, uint16_t port, uint64_t sid, uint32_t id) {
    const auto c = Send(ip, port, wire::Ask(sid, id));
    return c && c->Bytes.size() == wire::kCookieSize ? LeOf(c->Bytes, 5, 8) : 0;
  }
  // Binds `id` at ip:port the way a member does; whether the relay said so.
  bool BindAt(uint32_t ip, uint16_t port, uint32_t id, uint64_t sid = kSid, const wire::Key& key = kSessionKey) {
    const auto r = Send(ip, port, wire::Bind(key, sid, id, CookieFor(ip, port, sid, id)));
    return r && r->Bytes == "TWRK\x01" + Le(sid, 8) + Le(id, 4) && r->Ip == ip && r->Port == port;
  }
  // A member lets the newcomer at `ip` try under `handle`.
  void AdmitFrom(uint32_t ip, uint16_t port, uint32_t id, uint32_t handle, uint32_t newcomerIp,
                 const wire::Key& key = kSessionKey) {
    EXPECT_FALSE(Send(ip, port, wire::Admit(key, kSid, id, handle, newcomerIp)));  // never answered
  }
  // A newcomer at ip:port fetches a cookie and binds with it; its key when
  // the relay bound it under `handle`.
  std::optional<wire::Key> NewcomerAt(uint32_t ip, uint16_t port, uint32_t handle) {
    const std::string ask = wire::JoinAsk(kSid);
    const auto c = Send(ip, port, ask);
    if (!c || c->Bytes.size() != wire::kCookieSize) return std::nullopt;
    EXPECT_LE(c->Bytes.size(), ask.size());
    const std::string bind = wire::NewcomerBind(kSid, LeOf(c->Bytes, 5, 8));
    const auto r = Send(ip, port, bind);
    if (!r || r->Bytes.size() != wire::kNewcomerBoundSize || r->Bytes.compare(0, 17, "TWRG\x01" + Le(kSid, 8) + Le(handle, 4)) != 0)
      return std::nullopt;
    EXPECT_LE(r->Bytes.size(), bind.size());
    EXPECT_EQ(r->Ip, ip);
    EXPECT_EQ(r->Port, port);
    wire::Key key{};
    std::copy(r->Bytes.begin() + 17, r->Bytes.end(), key.begin());
    return key;
  }
  std::string DataFrom(uint32_t from, uint32_t to, const std::string& payload = "hello", uint64_t sid = kSid,
                       const wire::Key& key = kSessionKey) {
    return wire::Data(key, sid, from, to, payload);
  }

  RelayLimits limits_;
  int64_t now_ = 1000000;
  bool listed_ = true;
  std::unique_ptr<RelayTable> relay_;
};

TEST_F(RelayTableTest, BoundMembersExchangeDatagramsOneForOneNamedByTheirSender) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  const std::string sent = DataFrom(1, 2, "a game's bytes");
  const auto out = Send(kIpA, 1000, sent);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Ip, kIpB);
  EXPECT_EQ(out->Port, 2000);
  // The same datagram, its id field now the sender's; the receiver checks
  // the tag with the session's key.
  ASSERT_EQ(out->Bytes.size(), sent.size());
  EXPECT_EQ(LeOf(out->Bytes, 13, 4), 1u);
  EXPECT_EQ(LeOf(out->Bytes, 17, 8), wire::DataTag(kSessionKey, kSid, 1, 2, "a game's bytes"));
  EXPECT_EQ(out->Bytes.substr(wire::kDataHead), "a game's bytes");
  const auto back = Send(kIpB, 2000, DataFrom(2, 1, "and back"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Ip, kIpA);
  EXPECT_EQ(back->Port, 1000);

  // A player that comes back from another address (a new mapping) takes
  // its place; the old address sends nothing more.
  ASSERT_TRUE(BindAt(kIpA, 1001, 1));
  EXPECT_FALSE(Send(kIpA, 1000, DataFrom(1, 2)));
  EXPECT_TRUE(Send(kIpA, 1001, DataFrom(1, 2)));
  const RelayCounts c = relay_->Counts();
  EXPECT_EQ(c.Forwarded, 3u);
  EXPECT_EQ(c.Allocations, 1u);
  EXPECT_EQ(c.Members, 2u);
}

// Everything an outsider or a forger may try: nothing is passed on, and the
// members' own traffic still is.
TEST_F(RelayTableTest, OutsidersForgersAndStrangersGetNothingThrough) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  ASSERT_TRUE(BindAt(kIpB, 3000, 9, kOtherSid, kOtherSessionKey));  // a member of another session
  const uint64_t cookieOfA = CookieFor(kIpA, 1000, kSid, 3);
  struct Case {
    const char* what;
    std::function<std::optional<DirectoryDatagram>()> send;
  };
  const std::vector<Case> cases = {
      {"an unbound address sends data with the right key", [&] { return Send(kIpC, 5000, DataFrom(3, 2)); }},
      {"a forged member address without the key", [&] { return Send(kIpA, 1000, DataFrom(1, 2, "x", kSid, kOtherSessionKey)); }},
      {"a member's datagram altered on the way",
       [&] {
         std::string d = DataFrom(1, 2, "payload");
         d.back() ^= 1;
         return Send(kIpA, 1000, d);
       }},
      {"a member toward an id nobody bound", [&] { return Send(kIpA, 1000, DataFrom(1, 5)); }},
      {"a member toward itself", [&] { return Send(kIpA, 1000, DataFrom(1, 1)); }},
      {"a member toward another session's member",
       [&] { return Send(kIpA, 1000, DataFrom(1, 9, "x", kOtherSid, kSessionKey)); }},
      {"another session's member toward this one's", [&] { return Send(kIpB, 3000, DataFrom(9, 1, "x", kOtherSid, kOtherSessionKey)); }},
      {"a bind without the key", [&] { return Send(kIpC, 5000, wire::Bind(kOtherSessionKey, kSid, 3, CookieFor(kIpC, 5000, kSid, 3))); }},
      {"a bind with a cookie made for another address (A's, sent from C)",
       [&] { return Send(kIpC, 5000, wire::Bind(kSessionKey, kSid, 3, cookieOfA)); }},
      {"a bind with a cookie for another player id",
       [&] { return Send(kIpA, 1000, wire::Bind(kSessionKey, kSid, 4, cookieOfA)); }},
      {"an ask for a session not listed", [&] { return Send(kIpC, 5000, wire::Ask(0xEE, 3)); }},
      {"an ask for player 0", [&] { return Send(kIpC, 5000, wire::Ask(kSid, 0)); }},
      {"an ask a byte short", [&] { return Send(kIpC, 5000, wire::Ask(kSid, 3).substr(0, wire::kAskSize - 1)); }},
      {"an ask of another version",
       [&] {
         std::string d = wire::Ask(kSid, 3);
         d[4] = 2;
         return Send(kIpC, 5000, d);
       }},
      {"data a byte longer than any taken", [&] { return Send(kIpA, 1000, DataFrom(1, 2, std::string(wire::kMaxDatagram - wire::kDataHead + 1, 'x'))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.send());
  }
  // The session still has its two members, and nothing else was passed on.
  EXPECT_EQ(relay_->Counts().Forwarded, 0u);
  EXPECT_EQ(relay_->Counts().Members, 3u);
  EXPECT_TRUE(Send(kIpA, 1000, DataFrom(1, 2)));

  // A cookie is good for its time step and the next, then no more.
  const uint64_t old = CookieFor(kIpC, 5000, kSid, 3);
  now_ += 2 * CookieStepMs;
  EXPECT_FALSE(Send(kIpC, 5000, wire::Bind(kSessionKey, kSid, 3, old)));
}

// Whatever an unverified source sends (any size, any magic, forged in any
// victim's name), what goes back is at most one datagram, to that source, no
// larger than what came.
TEST_F(RelayTableTest, AnUnverifiedSourceNeverGetsMoreBytesThanItSent) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  std::mt19937 rng(5);
  std::vector<std::string> sends = {wire::Ask(kSid, 3), wire::Ask(kSid, 1), wire::Bind(kSessionKey, kSid, 3, 1),
                                    DataFrom(3, 1), DataFrom(1, 1), "TWRK\x01" + Le(kSid, 8) + Le(1, 4)};
  for (const char* magic : {"TWRQ", "TWRB", "TWRD", "TWRC", "TWRK", "TWRJ", "TWRN", "TWRA", "TWRT", "TWRG"})
    for (size_t size : {size_t{5}, size_t{13}, size_t{16}, size_t{17}, size_t{18}, size_t{33}, size_t{200}}) {
      std::string d = std::string(magic) + "\x01";
      while (d.size() < size) d += static_cast<char>(rng());
      sends.push_back(d.substr(0, size));
    }
  const uint64_t before = relay_->Counts().Cookies;
  uint64_t answered = 0;
  for (const std::string& d : sends) {
    const auto out = Send(kIpC, 7000, d);
    if (!out) continue;
    ++answered;
    EXPECT_LE(out->Bytes.size(), d.size()) << d.substr(0, 4);
    EXPECT_EQ(out->Ip, kIpC);
    EXPECT_EQ(out->Port, 7000);
  }
  EXPECT_EQ(answered, relay_->Counts().Cookies - before);  // only asks are answered, with a cookie
  EXPECT_GT(answered, 0u);
}

TEST_F(RelayTableTest, EachSessionHasItsOwnPacketAndByteCaps) {
  limits_.PacketBurst = 50;
  limits_.PacketsPerMinute = 600;  // ten a second
  limits_.ByteBurst = 4000;
  limits_.BytesPerMinute = 60000;  // a thousand a second
  Make();
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  ASSERT_TRUE(BindAt(kIpA, 3000, 7, kOtherSid, kOtherSessionKey));
  ASSERT_TRUE(BindAt(kIpB, 4000, 8, kOtherSid, kOtherSessionKey));
  auto passed = [&](uint32_t ip, uint16_t port, const std::string& d, int times) {
    int n = 0;
    for (int i = 0; i < times; ++i) n += Send(ip, port, d) ? 1 : 0;
    return n;
  };
  // Packets: the burst, then what a second brings back.
  EXPECT_EQ(passed(kIpA, 1000, DataFrom(1, 2, "x"), 80), 50);
  EXPECT_EQ(passed(kIpB, 2000, DataFrom(2, 1, "x"), 5), 0);  // both ways share the cap
  now_ += 1000;
  EXPECT_EQ(passed(kIpB, 2000, DataFrom(2, 1, "x"), 20), 10);
  // Another session is not held back by this one.
  EXPECT_EQ(passed(kIpA, 3000, DataFrom(7, 8, "x", kOtherSid, kOtherSessionKey), 20), 20);
  // Bytes: 4000 at once, in datagrams of 1000.
  now_ += 5000;
  const std::string big = DataFrom(1, 2, std::string(1000 - wire::kDataHead, 'b'));
  EXPECT_EQ(passed(kIpA, 1000, big, 10), 4);
  EXPECT_EQ(relay_->Counts().Capped, 30u + 5u + 10u + 6u);
}

TEST_F(RelayTableTest, AllocationsLastAsLongAsTheSessionIsListedAndTheirMembersSpeak) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  ASSERT_TRUE(Send(kIpA, 1000, DataFrom(1, 2)));
  // No longer listed: within a look-up's interval the allocation is closed.
  listed_ = false;
  now_ += limits_.CheckEveryMs;
  EXPECT_FALSE(Send(kIpA, 1000, DataFrom(1, 2)));
  EXPECT_EQ(relay_->Counts().Allocations, 0u);
  EXPECT_EQ(relay_->Counts().Members, 0u);
  EXPECT_FALSE(BindAt(kIpA, 1000, 1));

  // Listed again: a member silent for the idle time is unbound, the one
  // that spoke is kept.
  listed_ = true;
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  now_ += limits_.MemberIdleMs / 2;
  ASSERT_TRUE(Send(kIpA, 1000, DataFrom(1, 2)));
  now_ += limits_.MemberIdleMs / 2;
  EXPECT_FALSE(Send(kIpA, 1000, DataFrom(1, 2)));  // B is gone
  EXPECT_EQ(relay_->Counts().Members, 1u);
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  EXPECT_TRUE(Send(kIpA, 1000, DataFrom(1, 2)));
}

TEST_F(RelayTableTest, TablesAndSourceBudgetsAreBounded) {
  limits_.MaxAllocations = 1;
  limits_.MaxMembers = 2;
  limits_.DatagramsPerMinute = 60;
  limits_.DatagramBurst = 6;
  Make();
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpA, 1001, 2));
  EXPECT_FALSE(BindAt(kIpB, 1002, 3));  // the session is full
  EXPECT_FALSE(BindAt(kIpB, 3000, 8, kOtherSid, kOtherSessionKey));  // no room for another session
  // Asks and binds from one address spend its budget; data of bound members
  // never does, and another address has a budget of its own.
  int cookies = 0;
  for (int i = 0; i < 20; ++i) cookies += CookieFor(kIpC, 5000, kSid, 3) != 0 ? 1 : 0;
  EXPECT_EQ(cookies, 6);
  EXPECT_EQ(relay_->Counts().Throttled, 14u);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Send(kIpA, 1000, DataFrom(1, 2)));
}

constexpr uint32_t kIpD = 0xC0000208;  // 192.0.2.8
constexpr uint32_t kHandle = wire::kNewcomerBit | 5;

// The host (1) lets the newcomer at C try; the newcomer binds from there and
// tunnels to the host, and the host to it, one for one and no larger, each
// side's copy tagged with the key it holds. Once welcomed it binds as a
// member from the same socket and keeps its tunnel.
TEST_F(RelayTableTest, ANewcomerTheHostLetInTunnelsToTheHostAlone) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  AdmitFrom(kIpA, 1000, 1, kHandle, kIpC);
  const auto key = NewcomerAt(kIpC, 5000, kHandle);
  ASSERT_TRUE(key);
  EXPECT_EQ(NewcomerAt(kIpC, 5000, kHandle), key);  // bound again: the same handle and key

  const std::string up = wire::Tunnel(*key, kSid, kHandle, 0, 0, "an ENet connect");
  const auto atHost = Send(kIpC, 5000, up);
  ASSERT_TRUE(atHost);
  EXPECT_EQ(atHost->Ip, kIpA);
  EXPECT_EQ(atHost->Port, 1000);
  EXPECT_EQ(atHost->Bytes, wire::Tunnel(kSessionKey, kSid, kHandle, 1, kHandle, "an ENet connect"));
  const std::string down = wire::Tunnel(kSessionKey, kSid, 1, kHandle, kHandle, "its answer");
  const auto atNewcomer = Send(kIpA, 1000, down);
  ASSERT_TRUE(atNewcomer);
  EXPECT_EQ(atNewcomer->Ip, kIpC);
  EXPECT_EQ(atNewcomer->Port, 5000);
  EXPECT_EQ(atNewcomer->Bytes, wire::Tunnel(*key, kSid, 0, kHandle, 0, "its answer"));
  EXPECT_EQ(atHost->Bytes.size(), up.size());
  EXPECT_EQ(atNewcomer->Bytes.size(), down.size());

  ASSERT_TRUE(BindAt(kIpC, 5000, 3));
  EXPECT_TRUE(Send(kIpC, 5000, DataFrom(3, 2)));
  EXPECT_TRUE(Send(kIpC, 5000, up));
  EXPECT_TRUE(Send(kIpA, 1000, down));
  const RelayCounts c = relay_->Counts();
  EXPECT_EQ(c.Admissions, 1u);
  EXPECT_EQ(c.NewcomerBinds, 2u);
  EXPECT_EQ(c.Tunnelled, 4u);
  EXPECT_EQ(c.Forwarded, 5u);
  EXPECT_EQ(c.Newcomers, 1u);
  EXPECT_EQ(c.Members, 3u);

  // The session no longer listed: its newcomers go with its members.
  listed_ = false;
  now_ += limits_.CheckEveryMs;
  EXPECT_FALSE(Send(kIpC, 5000, up));
  EXPECT_EQ(relay_->Counts().Newcomers, 0u);
  EXPECT_EQ(relay_->Counts().Allocations, 0u);
}

// Whatever a newcomer, a forger or another member may try: no newcomer is
// bound but the one the host let in, from its address; it reaches nobody but
// the host; nobody but the host reaches it.
TEST_F(RelayTableTest, NewcomersGetThroughOnlyAsTheHostLetThemAndOnlyToTheHost) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  AdmitFrom(kIpA, 1000, 1, kHandle, kIpC);
  AdmitFrom(kIpA, 1000, 1, kHandle + 1, kIpD, kOtherSessionKey);     // without the session's key
  AdmitFrom(kIpC, 5000, 1, kHandle + 2, kIpD);                       // from an address nobody bound
  AdmitFrom(kIpB, 2000, 1, kHandle + 3, kIpD);                       // in another member's name
  AdmitFrom(kIpA, 1000, 1, 7, kIpD);                                 // a handle a player id could have
  AdmitFrom(kIpB, 2000, 2, kHandle, kIpD);                           // another member's handle, taken
  const uint64_t cookieOfC = LeOf(Send(kIpC, 5000, wire::JoinAsk(kSid))->Bytes, 5, 8);
  const auto key = NewcomerAt(kIpC, 5000, kHandle);
  ASSERT_TRUE(key);
  struct Case {
    const char* what;
    std::function<std::optional<DirectoryDatagram>()> send;
  };
  const std::vector<Case> cases = {
      {"a newcomer nobody let in (D: every admission for it was refused)",
       [&] { return Send(kIpD, 6000, wire::NewcomerBind(kSid, LeOf(Send(kIpD, 6000, wire::JoinAsk(kSid))->Bytes, 5, 8))); }},
      {"a second newcomer from the address let in (its one admission is taken)",
       [&] { return Send(kIpC, 5001, wire::NewcomerBind(kSid, LeOf(Send(kIpC, 5001, wire::JoinAsk(kSid))->Bytes, 5, 8))); }},
      {"a newcomer's bind with C's cookie from another port", [&] { return Send(kIpC, 5002, wire::NewcomerBind(kSid, cookieOfC)); }},
      {"a newcomer's bind whose padding is not zero",
       [&] {
         std::string d = wire::NewcomerBind(kSid, cookieOfC);
         d.back() = 1;
         return Send(kIpC, 5000, d);
       }},
      {"a join ask for a session not listed", [&] { return Send(kIpC, 5000, wire::JoinAsk(0xEE)); }},
      {"the newcomer toward another member as data", [&] { return Send(kIpC, 5000, DataFrom(0, 2, "x")); }},
      {"the newcomer toward another member as the host would write it",
       [&] { return Send(kIpC, 5000, wire::Tunnel(*key, kSid, kHandle, 2, 2, "x")); }},
      {"the newcomer's tunnel with the session's key instead of its own",
       [&] { return Send(kIpC, 5000, wire::Tunnel(kSessionKey, kSid, kHandle, 0, 0, "x")); }},
      {"the newcomer's tunnel forged from another port of its address",
       [&] { return Send(kIpC, 5003, wire::Tunnel(*key, kSid, kHandle, 0, 0, "x")); }},
      {"the newcomer's tunnel named for another session",
       [&] { return Send(kIpC, 5000, wire::Tunnel(*key, kOtherSid, kHandle, 0, 0, "x")); }},
      {"another member toward the newcomer", [&] { return Send(kIpB, 2000, wire::Tunnel(kSessionKey, kSid, 2, kHandle, kHandle, "x")); }},
      {"the host toward the newcomer without the key",
       [&] { return Send(kIpA, 1000, wire::Tunnel(kOtherSessionKey, kSid, 1, kHandle, kHandle, "x")); }},
      {"the host toward a handle nobody bound",
       [&] { return Send(kIpA, 1000, wire::Tunnel(kSessionKey, kSid, 1, kHandle + 1, kHandle + 1, "x")); }},
      {"an outsider toward the newcomer with the session's key",
       [&] { return Send(kIpD, 6000, wire::Tunnel(kSessionKey, kSid, 1, kHandle, kHandle, "x")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.send());
  }
  EXPECT_EQ(relay_->Counts().Forwarded, 0u);
  EXPECT_EQ(relay_->Counts().Admissions, 1u);
  EXPECT_EQ(relay_->Counts().Newcomers, 1u);
  EXPECT_TRUE(Send(kIpC, 5000, wire::Tunnel(*key, kSid, kHandle, 0, 0, "x")));

  // An admission is good for its time only; the host's word again renews it.
  AdmitFrom(kIpA, 1000, 1, kHandle + 4, kIpD);
  now_ += limits_.AdmissionMs;
  EXPECT_FALSE(NewcomerAt(kIpD, 6000, kHandle + 4));
  AdmitFrom(kIpA, 1000, 1, kHandle + 4, kIpD);
  EXPECT_TRUE(NewcomerAt(kIpD, 6000, kHandle + 4));
}

// A newcomer's tunnel spends its session's caps like the members' data; a
// session binds a few newcomers at once, and remembers a few admissions.
TEST_F(RelayTableTest, NewcomersShareTheirSessionsCapsAndAreFew) {
  limits_.PacketBurst = 20;
  limits_.PacketsPerMinute = 60;
  limits_.MaxNewcomers = 2;
  limits_.MaxAdmissions = 3;
  Make();
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  for (uint32_t i = 0; i < 4; ++i) {
    AdmitFrom(kIpA, 1000, 1, kHandle + i, kIpC + i);
    now_ += 10;
  }
  EXPECT_FALSE(NewcomerAt(kIpC, 5000, kHandle));  // the oldest admission made room for the fourth
  const auto key = NewcomerAt(kIpC + 1, 5000, kHandle + 1);
  ASSERT_TRUE(key);
  EXPECT_TRUE(NewcomerAt(kIpC + 2, 5000, kHandle + 2));
  EXPECT_FALSE(NewcomerAt(kIpC + 3, 5000, kHandle + 3));  // two newcomers at once
  int passed = 0;
  for (int i = 0; i < 30; ++i) passed += Send(kIpC + 1, 5000, wire::Tunnel(*key, kSid, kHandle + 1, 0, 0, "x")) ? 1 : 0;
  EXPECT_EQ(passed, 20 - 4);  // the four admissions spent some of the burst
  EXPECT_FALSE(Send(kIpA, 1000, DataFrom(1, 2)));  // and the members share what is left
  EXPECT_EQ(relay_->Counts().Capped, static_cast<uint64_t>(30 - passed + 1));
}

// The real program: two members bind and exchange a datagram through the
// relay of a session listed over HTTP, and a newcomer one of them let in
// tunnels to it; /metrics says so; `--relay off` leaves the port closed.
// Members tell how many pairs they pass on and how many of their links go
// through here; the relay counts relayed links from what bound members
// tagged with their session's key say, each as its last word, bounded by
// what a session can hold, and forgets a member's word when it goes.
TEST_F(RelayTableTest, RelayedLinksAreCountedFromTheBoundMembersTallies) {
  ASSERT_TRUE(BindAt(kIpA, 1000, 1));
  ASSERT_TRUE(BindAt(kIpB, 2000, 2));
  ASSERT_TRUE(BindAt(kIpC, 3000, 3));
  auto links = [&] { return std::pair{relay_->Counts().LinksByPlayers, relay_->Counts().LinksByServer}; };
  struct Case {
    const char* what;
    uint32_t ip;
    uint16_t port;
    std::string tally;
    std::pair<uint64_t, uint64_t> links;  // after it
  };
  const Case cases[] = {
      {"the host passes on two pairs", kIpA, 1000, wire::Tally(kSessionKey, kSid, 1, 2, 0), {2, 0}},
      {"two ends of one link through here", kIpB, 2000, wire::Tally(kSessionKey, kSid, 2, 0, 1), {2, 1}},
      {"", kIpC, 3000, wire::Tally(kSessionKey, kSid, 3, 0, 1), {2, 1}},
      {"a member's new word replaces its last", kIpA, 1000, wire::Tally(kSessionKey, kSid, 1, 1, 0), {1, 1}},
      {"another member's id", kIpA, 1000, wire::Tally(kSessionKey, kSid, 2, 9, 9), {1, 1}},
      {"another session's key", kIpA, 1000, wire::Tally(kOtherSessionKey, kSid, 1, 9, 9), {1, 1}},
      {"from an address not bound", kIpC, 3999, wire::Tally(kSessionKey, kSid, 3, 9, 9), {1, 1}},
      {"more than a session holds", kIpB, 2000, wire::Tally(kSessionKey, kSid, 2, 60000, 60000), {106, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Send(c.ip, c.port, c.tally)) << "never answered";
    EXPECT_EQ(links(), c.links);
  }
  // Members that go take their word along (A speaks, the others are silent).
  now_ += limits_.MemberIdleMs / 2;
  Send(kIpA, 1000, wire::Tally(kSessionKey, kSid, 1, 1, 0));
  now_ += limits_.MemberIdleMs / 2 + 1;
  Send(kIpA, 1000, wire::Tally(kSessionKey, kSid, 1, 1, 0));
  EXPECT_EQ(links(), (std::pair<uint64_t, uint64_t>{1, 0}));
}

TEST(RelayServer, ServesListedSessionsBesideTheIntroducerAndCanBeSwitchedOff) {
  worldtest::ServerProcess server({"--db", ":memory:"});
  const std::string introducer = server.Line();
  const std::string relayLine = server.Line();
  ASSERT_NE(relayLine.find("relay on udp"), std::string::npos) << relayLine;
  const int udpPort = std::atoi(introducer.c_str() + introducer.rfind(':') + 1);
  const int relayPort = std::atoi(relayLine.c_str() + relayLine.rfind(':') + 1);
  EXPECT_EQ(relayPort, udpPort + 1);
  ASSERT_EQ(worldtest::Fetch(server.Port, "/sessions?" + RegOk(47624), "", "GET", "127.0.0.7").Status, 200);

  uint16_t portA = 0, portB = 0;
  const int a = UdpSocket("127.0.0.7", portA), b = UdpSocket("127.0.0.8", portB);
  for (auto [fd, id] : {std::pair{a, 1u}, std::pair{b, 2u}}) {
    SendTo(fd, "127.0.0.1", relayPort, wire::Ask(kSid, id));
    const std::string cookie = Receive(fd).first;
    ASSERT_EQ(cookie.size(), wire::kCookieSize);
    SendTo(fd, "127.0.0.1", relayPort, wire::Bind(kSessionKey, kSid, id, LeOf(cookie, 5, 8)));
    ASSERT_EQ(Receive(fd).first, "TWRK\x01" + Le(kSid, 8) + Le(id, 4));
  }
  SendTo(a, "127.0.0.1", relayPort, wire::Data(kSessionKey, kSid, 1, 2, "through"));
  const auto [got, from] = Receive(b);
  EXPECT_EQ(got.substr(wire::kDataHead), "through");
  EXPECT_EQ(from, "127.0.0.1:" + std::to_string(relayPort));
  const std::string metrics = worldtest::Fetch(server.Port, "/metrics").Body;
  for (const char* line : {"tarnwick_relay_datagrams_total{kind=\"forwarded\"} 1\n",
                           "tarnwick_relay_datagrams_total{kind=\"bind\"} 2\n", "tarnwick_relay_sessions 1\n",
                           "tarnwick_relay_players 2\n"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;

  // A newcomer at another address, let in by member 1, tunnels to it.
  uint16_t portC = 0;
  const int c = UdpSocket("127.0.0.9", portC);
  const uint32_t handle = wire::kNewcomerBit | 1;
  SendTo(a, "127.0.0.1", relayPort, wire::Admit(kSessionKey, kSid, 1, handle, 0x7F000009));
  SendTo(c, "127.0.0.1", relayPort, wire::JoinAsk(kSid));
  const std::string cookie = Receive(c).first;
  ASSERT_EQ(cookie.size(), wire::kCookieSize);
  SendTo(c, "127.0.0.1", relayPort, wire::NewcomerBind(kSid, LeOf(cookie, 5, 8)));
  const std::string bound = Receive(c).first;
  ASSERT_EQ(bound.size(), wire::kNewcomerBoundSize);
  wire::Key newcomerKey{};
  std::copy(bound.begin() + 17, bound.end(), newcomerKey.begin());
  SendTo(c, "127.0.0.1", relayPort, wire::Tunnel(newcomerKey, kSid, handle, 0, 0, "join"));
  EXPECT_EQ(Receive(a).first, wire::Tunnel(kSessionKey, kSid, handle, 1, handle, "join"));
  const std::string after = worldtest::Fetch(server.Port, "/metrics").Body;
  for (const char* line : {"tarnwick_relay_datagrams_total{kind=\"admission\"} 1\n",
                           "tarnwick_relay_datagrams_total{kind=\"newcomer\"} 1\n",
                           "tarnwick_relay_datagrams_total{kind=\"tunnelled\"} 1\n", "tarnwick_relay_newcomers 1\n"})
    EXPECT_NE(after.find(line), std::string::npos) << line << after;
  close(c);
  EXPECT_EQ(server.Signal(SIGTERM), 0);

  worldtest::ServerProcess off({"--db", ":memory:", "--relay", "off"});
  const std::string offIntroducer = off.Line();
  EXPECT_EQ(off.Line(), "tarnwick-world: relay off");
  const int offPort = std::atoi(offIntroducer.c_str() + offIntroducer.rfind(':') + 1);
  ASSERT_EQ(worldtest::Fetch(off.Port, "/sessions?" + RegOk(47624), "", "GET", "127.0.0.7").Status, 200);
  SendTo(a, "127.0.0.1", offPort + 1, wire::Ask(kSid, 1));
  EXPECT_EQ(Receive(a).first, "");
  EXPECT_NE(worldtest::Fetch(off.Port, "/metrics").Body.find("tarnwick_relay_players 0\n"), std::string::npos);
  close(a);
  close(b);
}

// Both of the server's sockets tell a source where they see it, from the
// socket asked for: a router's kind is read from what gets back. Nothing
// answers a malformed WHERE, and no answer is longer than its question.
TEST(RelayServer, BothSocketsTellASourceWhereTheySeeItFromTheSocketAskedFor) {
  worldtest::ServerProcess server({"--db", ":memory:"});
  const std::string introducer = server.Line();
  const std::string relayLine = server.Line();
  const int udpPort = std::atoi(introducer.c_str() + introducer.rfind(':') + 1);
  const int relayPort = udpPort + 1;
  uint16_t port = 0;
  const int fd = UdpSocket("127.0.0.7", port);
  const std::string seenAs = "TWRH\x01" + Le(0x7F000007, 4) + Le(port, 2);
  struct Case {
    const char* what;
    int to;
    std::string where;
    int answeredFrom;  // 0: nothing
  };
  std::string padded = wire::Where(5, false);
  padded[20] = 1;
  const Case cases[] = {
      {"the introducer, for itself", udpPort, wire::Where(1, false), udpPort},
      {"the introducer, for the relay", udpPort, wire::Where(2, true), relayPort},
      {"the relay, for itself", relayPort, wire::Where(3, false), relayPort},
      {"the relay, for the introducer", relayPort, wire::Where(4, true), udpPort},
      {"a pad that is not zero", udpPort, padded, 0},
      {"neither socket named", relayPort, wire::Where(6, false).replace(13, 1, "\x02"), 0},
      {"one byte short", udpPort, wire::Where(7, false).substr(0, wire::kWhereSize - 1), 0},
  };
  // (Behind what is not answered, a WHERE that is: the first answer to
  // come is its.)
  const std::string next = wire::Where(100, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendTo(fd, "127.0.0.1", c.to, c.where);
    if (!c.answeredFrom) SendTo(fd, "127.0.0.1", c.to, next);
    const auto [got, from] = Receive(fd);
    if (!c.answeredFrom) {
      EXPECT_EQ(got.substr(5, 8), next.substr(5, 8));
      continue;
    }
    EXPECT_EQ(from, "127.0.0.1:" + std::to_string(c.answeredFrom));
    ASSERT_EQ(got.size(), wire::kHereSize);
    EXPECT_LE(got.size(), c.where.size());
    EXPECT_EQ(got.substr(0, 5) + got.substr(13), seenAs);
    EXPECT_EQ(got.substr(5, 8), c.where.substr(5, 8));  // the nonce
  }
  EXPECT_EQ(server.Signal(SIGTERM), 0);

  // Without the relay, the introducer answers for itself only.
  worldtest::ServerProcess off({"--db", ":memory:", "--relay", "off"});
  const std::string offIntroducer = off.Line();
  const int offPort = std::atoi(offIntroducer.c_str() + offIntroducer.rfind(':') + 1);
  SendTo(fd, "127.0.0.1", offPort, wire::Where(8, true));
  SendTo(fd, "127.0.0.1", offPort, next);
  EXPECT_EQ(Receive(fd).first.substr(5, 8), next.substr(5, 8));
  close(fd);
}

}  // namespace
}  // namespace tw::world
