// Internet play at the session level: members that cannot reach each other
// directly are linked through another player's relay, with every game message
// delivered once and in order, also while the relaying host vanishes; a pair
// left with no player between them goes through the world server's relay
// (in-process here, on loopback), and so does a join no direct path carries,
// at the host's word; and the session socket's words with the directory's introducer (beacon, intent,
// punches toward whoever it introduces).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "Introducer.h"
#include "Relay.h"
#include "session/RelayWire.h"
#include "session/SessionNet.h"
#include "session/SessionParse.h"
#include "support/SessionTestKit.h"

namespace tw::session {
namespace {

uint32_t Ip(const std::string& dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted.c_str(), &a);
  return ntohl(a.s_addr);
}

// One player's session and what it has been told.
struct Player {
  std::unique_ptr<SessionNet> Net;
  std::map<uint32_t, std::string> Listed;  // by id, the others
  std::vector<std::string> Deleted;
  std::map<uint32_t, std::vector<uint32_t>> Got;  // numbers received, by sender id

  void Take() {
    if (!Net) return;
    NetEvent ev;
    while (Net->Poll(ev)) {
      if (ev.Type == NetEvent::Add) Listed[ev.Id] = ev.Name;
      if (ev.Type == NetEvent::Delete) {
        Deleted.push_back(ev.Name);
        Listed.erase(ev.Id);
      }
      if (ev.Type == NetEvent::Message && ev.Data.size() == 4) {
        uint32_t v;
        std::memcpy(&v, ev.Data.data(), 4);
        Got[ev.Id].push_back(v);
      }
    }
  }
  void SendNumber(uint32_t to, uint32_t v) { Net->Send(to, reinterpret_cast<const uint8_t*>(&v), 4); }
  uint32_t Id() const { return Net->LocalId(); }
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid_ = UniqueGuid("2222");
    port_ = UniquePortBase();
  }

  NetConfig Config(const std::string& bind) const {
    NetConfig c;
    c.Guid = guid_;
    c.BindAddress = bind;
    c.BasePort = port_;
    c.JoinMs = 4000;
    c.KeepAliveMs = keepAlive_;
    c.TimeoutMs = timeout_;
    c.LostGraceMs = grace_;
    c.Traversal = true;
    c.DirectMs = 600;
    c.Relay = relay_;
    return c;
  }

  // Peer 0 hosts (`hosted` is told); the others join in order, each seeing
  // the host at its alias.
  void StartMatch(std::vector<Player>& p, LossyNetwork& net,
                  const std::function<void(const SessionNet&)>& hosted = {}) {
    p[0].Net = SessionNet::Create(Config(LossyNetwork::PeerIp(0)), "RELAY", "P0");
    if (hosted) hosted(*p[0].Net);
    for (size_t i = 1; i < p.size(); ++i) {
      FoundSession f;
      f.Name = "RELAY";
      f.Host = {Ip(LossyNetwork::AliasIp(0)), p[0].Net->BoundPort()};
      f.SessionId = p[0].Net->SessionId();
      std::vector<Member> others;
      p[i].Net = SessionNet::Join(Config(LossyNetwork::PeerIp(static_cast<int>(i))), f, "P" + std::to_string(i), others);
      ASSERT_EQ(others.size(), i);
      for (const Member& m : others) p[i].Listed[m.Id] = m.Name;  // present before us: no events
    }
    (void)net;
    ASSERT_TRUE(Until(p, [&] {
      for (auto& q : p)
        if (q.Listed.size() != p.size() - 1) return false;
      return true;
    }));
  }

  bool Until(std::vector<Player>& p, const std::function<bool()>& done, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& q : p) q.Take();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Players a and b send each other the numbers 0 .. n-1 while the host is
  // killed (no goodbye) after the first n / `killAfter`; each gets all of
  // them, once and in order.
  void ExchangeWhileTheHostVanishes(std::vector<Player>& p, size_t a, size_t b, uint32_t n, uint32_t killAfter) {
    const uint32_t idA = p[a].Id(), idB = p[b].Id();
    for (uint32_t i = 0; i < n; ++i) {
      if (i == n / killAfter) p[0].Net.reset();
      p[a].SendNumber(idB, i);
      p[b].SendNumber(idA, i);
      if (i % 20 == 0) Until(p, [] { return false; }, 10);
    }
    ASSERT_TRUE(Until(p, [&] { return p[b].Got[idA].size() >= n && p[a].Got[idB].size() >= n; }, 30000))
        << p[b].Got[idA].size() << " " << p[a].Got[idB].size();
    EXPECT_EQ(p[b].Got[idA], Count(n));
    EXPECT_EQ(p[a].Got[idB], Count(n));
  }

  static std::vector<uint32_t> Count(uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = i;
    return v;
  }

  std::string guid_;
  int port_ = 0;
  int timeout_ = 2000;
  int keepAlive_ = 100;
  int grace_ = 200;
  Endpoint relay_;  // the world server's relay, when a test has one
};

// Blocks every datagram between two peers, both ways.
LossyNetwork::Filter Between(int a, int b) {
  return [a, b](int from, int to, int, const uint8_t*, size_t) {
    return (from == a && to == b) || (from == b && to == a);
  };
}

TEST_F(RelayTest, AMemberTheNewcomerCannotReachIsRelayedByTheHostOnceAndInOrder) {
  LossyNetwork net(3, {port_}, {5, 40}, 7);
  ASSERT_TRUE(net.Ready());
  net.SetFilter(Between(1, 2));
  std::vector<Player> p(3);
  StartMatch(p, net);
  EXPECT_EQ(p[0].Net->RelayedMembers(), 0);
  ASSERT_TRUE(Until(p, [&] { return p[1].Net->RelayedMembers() == 1 && p[2].Net->RelayedMembers() == 1; }));
  EXPECT_EQ(p[1].Listed[p[2].Id()], "P2");
  EXPECT_EQ(p[2].Listed[p[1].Id()], "P1");

  const uint32_t n = 300;
  for (uint32_t i = 0; i < n; ++i) {
    p[1].SendNumber(p[2].Id(), i);
    p[2].SendNumber(0, i);  // to all: the host directly, P1 through it
  }
  ASSERT_TRUE(Until(p, [&] {
    return p[2].Got[p[1].Id()].size() >= n && p[1].Got[p[2].Id()].size() >= n && p[0].Got[p[2].Id()].size() >= n;
  }));
  EXPECT_EQ(p[2].Got[p[1].Id()], Count(n));
  EXPECT_EQ(p[1].Got[p[2].Id()], Count(n));
  EXPECT_EQ(p[0].Got[p[2].Id()], Count(n));
  EXPECT_GT(net.Dropped(), 0);

  // A relayed member that leaves says so through the relay.
  p[2].Net->Leave();
  p[2].Net.reset();
  ASSERT_TRUE(Until(p, [&] { return p[1].Deleted == std::vector<std::string>{"P2"}; }));
  EXPECT_EQ(p[1].Net->RelayedMembers(), 0);
}

TEST_F(RelayTest, WhenTheRelayingHostVanishesTheNextHostRelaysAndNothingIsLostOrTwice) {
  LossyNetwork net(4, {port_}, {5, 40}, 11);
  ASSERT_TRUE(net.Ready());
  net.SetFilter(Between(2, 3));  // P2 and P3 meet only through a relay
  // No grace after the time-out: the relay's own silence runs out together
  // with the vanished host's, and must not take the relayed pair with it.
  grace_ = 0;
  std::vector<Player> p(4);
  StartMatch(p, net);
  ASSERT_TRUE(Until(p, [&] { return p[2].Net->RelayedMembers() == 1 && p[3].Net->RelayedMembers() == 1; }));

  // Numbers flow both ways between the relayed pair while the host vanishes.
  ASSERT_NO_FATAL_FAILURE(ExchangeWhileTheHostVanishes(p, 2, 3, 600, 3));
  // The host is gone for everyone; the pair is still relayed, now by P1.
  ASSERT_TRUE(Until(p, [&] {
    for (int i = 1; i < 4; ++i)
      if (p[i].Deleted != std::vector<std::string>{"P0"}) return false;
    return true;
  }));
  EXPECT_EQ(p[2].Net->RelayedMembers(), 1);
  EXPECT_EQ(p[3].Net->RelayedMembers(), 1);
  EXPECT_EQ(p[1].Listed.size(), 2u);

  // A relayed end that vanishes while its relay lives is removed all the same.
  p[3].Net.reset();
  ASSERT_TRUE(Until(p, [&] { return p[2].Deleted == std::vector<std::string>{"P0", "P3"}; }));
  EXPECT_EQ(p[2].Net->RelayedMembers(), 0);
}

// A lossy link whose delay jitters. ENet's throttle, left alone, soon
// closed on such a link and then dropped 31 in 32 unsequenced packets: the
// relayed pair's ACKs, its only keep-alive once the game goes quiet (between
// levels, at the standings). The pair talks both ways for a while, then
// falls silent for twice the time a silent end is given: neither is given
// up, and every number arrived once and in order.
TEST_F(RelayTest, ARelayedPairKeepsEachOtherOnALossyJitteryLinkThroughTalkAndSilence) {
  LossyNetwork net(3, {port_}, {25, 500, 400}, 17);
  ASSERT_TRUE(net.Ready());
  net.SetFilter(Between(1, 2));
  // The direct links ride out the losses; the relayed pair must too. Through
  // two lossy hops a keep-alive gets across with a chance of 0.56: at one
  // every 250 ms, 17 lost in a row (a false loss) is a chance of 1e-6 for
  // each stretch of silence, where 8 at 500 ms failed about one run in 25.
  timeout_ = 4000;
  keepAlive_ = 250;
  std::vector<Player> p(3);
  StartMatch(p, net);
  ASSERT_TRUE(Until(p, [&] { return p[1].Net->RelayedMembers() == 1 && p[2].Net->RelayedMembers() == 1; }));

  const uint32_t n = 1600;  // 200 a second each way for 8 s: past ENet's 5 s throttle epoch
  for (uint32_t i = 0; i < n; ++i) {
    p[1].SendNumber(p[2].Id(), i);
    p[2].SendNumber(p[1].Id(), i);
    if (i % 10 == 9) Until(p, [] { return false; }, 50);
  }
  ASSERT_TRUE(Until(p, [&] { return p[2].Got[p[1].Id()].size() >= n && p[1].Got[p[2].Id()].size() >= n; }, 30000))
      << p[2].Got[p[1].Id()].size() << " " << p[1].Got[p[2].Id()].size();
  Until(p, [] { return false; }, 2 * (timeout_ + grace_));
  EXPECT_EQ(p[2].Got[p[1].Id()], Count(n));
  EXPECT_EQ(p[1].Got[p[2].Id()], Count(n));
  for (auto& q : p) EXPECT_TRUE(q.Deleted.empty()) << q.Deleted.front();
  EXPECT_EQ(p[1].Net->RelayedMembers(), 1);
  EXPECT_EQ(p[2].Net->RelayedMembers(), 1);
}

// The world server's relay in-process, on loopback: it serves one session
// (as the directory would while the session is listed) once told its key.
struct ServerRelay {
  std::mutex Mu;
  uint64_t Sid = 0;
  std::optional<relay::Key> Key;
  world::RelayTable Table{world::RelayLimits{}, [] { return NowMsForTest(); }, [this](uint64_t sid) {
                            std::lock_guard lock(Mu);
                            return sid == Sid ? Key : std::nullopt;
                          }};
  world::Introducer Socket{[this](uint32_t ip, uint16_t port, std::string_view bytes,
                                  uint32_t local) { return Table.Datagram(ip, port, bytes, local); },
                           "127.0.0.1", 0, relay::kMaxDatagram, relay::kMaxDatagram};
  ServerRelay() { Socket.Start(); }
  void Serve(const SessionNet& host) {
    std::lock_guard lock(Mu);
    Sid = host.SessionId();
    Key = relay::KeyOfHex(host.ListingKey());
  }
  static int64_t NowMsForTest() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

TEST_F(RelayTest, APairNoPlayerCanRelayGoesThroughTheServersRelayAcrossAHostChange) {
  ServerRelay server;
  relay_ = {INADDR_LOOPBACK, static_cast<uint16_t>(server.Socket.Port())};
  LossyNetwork net(3, {port_}, {5, 40}, 13);
  ASSERT_TRUE(net.Ready());
  net.SetFilter(Between(1, 2));  // P1 and P2 never meet directly
  grace_ = 0;
  std::vector<Player> p(3);
  StartMatch(p, net, [&](const SessionNet& host) { server.Serve(host); });
  // While the host can relay for them, the server's relay carries nothing,
  // though everyone is bound there.
  ASSERT_TRUE(Until(p, [&] { return p[1].Net->RelayedMembers() == 1 && p[2].Net->RelayedMembers() == 1; }));
  ASSERT_TRUE(Until(p, [&] { return server.Table.Counts().Members == 3; }));
  EXPECT_EQ(p[1].Net->ServerRelayedMembers(), 0);
  EXPECT_EQ(server.Table.Counts().Forwarded, 0u);
  // The host's tally tells the server it passes one pair on.
  EXPECT_TRUE(Until(p, [&] { return server.Table.Counts().LinksByPlayers == 1; }));
  EXPECT_EQ(server.Table.Counts().LinksByServer, 0u);

  // The host vanishes while numbers flow between the pair: nobody is left
  // to relay, so the server does, and nothing is lost or taken twice.
  ASSERT_NO_FATAL_FAILURE(ExchangeWhileTheHostVanishes(p, 1, 2, 400, 4));
  ASSERT_TRUE(Until(p, [&] { return p[1].Deleted == std::vector<std::string>{"P0"} && p[2].Deleted == p[1].Deleted; }));
  EXPECT_EQ(p[1].Net->ServerRelayedMembers(), 1);
  EXPECT_EQ(p[2].Net->ServerRelayedMembers(), 1);
  EXPECT_GT(server.Table.Counts().Forwarded, 0u);
  // Now the pair's tallies say their link goes through the server (the
  // vanished host's word stands until its binding is forgotten).
  EXPECT_TRUE(Until(p, [&] { return server.Table.Counts().LinksByServer == 1; }));

  // A relayed end that leaves says so through the server, too.
  p[2].Net->Leave();
  p[2].Net.reset();
  ASSERT_TRUE(Until(p, [&] { return p[1].Deleted == std::vector<std::string>{"P0", "P2"}; }));
  EXPECT_EQ(p[1].Net->RelayedMembers(), 0);
}

// P3 meets the others only through the host. When the host vanishes, P3
// has no player to go through and takes the server; P1's oldest direct link
// is P2, which cannot reach P3. P1 answers P3 the way P3 is heard, through
// the server, and the numbers still go both ways (they went into P2's void
// before, and P3 gave P1 up).
TEST_F(RelayTest, AnEndHeardOnlyThroughTheServerIsAnsweredThroughItThoughAPlayerIsLinked) {
  ServerRelay server;
  relay_ = {INADDR_LOOPBACK, static_cast<uint16_t>(server.Socket.Port())};
  LossyNetwork net(4, {port_}, {5, 40}, 19);
  ASSERT_TRUE(net.Ready());
  net.SetFilter([](int from, int to, int, const uint8_t*, size_t) {
    return (from == 3 && (to == 1 || to == 2)) || (to == 3 && (from == 1 || from == 2));
  });
  grace_ = 0;
  std::vector<Player> p(4);
  StartMatch(p, net, [&](const SessionNet& host) { server.Serve(host); });
  ASSERT_TRUE(Until(p, [&] { return p[3].Net->RelayedMembers() == 2 && server.Table.Counts().Members == 4; }));

  ASSERT_NO_FATAL_FAILURE(ExchangeWhileTheHostVanishes(p, 1, 3, 400, 4));
  ASSERT_TRUE(Until(p, [&] {
    for (int i = 1; i < 4; ++i)
      if (p[i].Deleted != std::vector<std::string>{"P0"}) return false;
    return true;
  }));
  Until(p, [] { return false; }, timeout_ + grace_ + 500);  // longer than a silent end is kept
  for (int i = 1; i < 4; ++i) EXPECT_EQ(p[i].Deleted, std::vector<std::string>{"P0"}) << "P" << i;
  EXPECT_EQ(p[3].Net->ServerRelayedMembers(), 2);
}

// A UDP socket on loopback standing for the directory's introducer, or for a
// player about to connect.
struct Socket {
  int Fd = -1;
  uint16_t Port = 0;
  Socket() {
    int port = 0;
    Fd = LoopbackUdpSocket(port);
    Port = static_cast<uint16_t>(port);
  }
  ~Socket() { close(Fd); }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(Fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Datagrams that came within `ms`.
  std::vector<std::vector<uint8_t>> Receive(int ms) const {
    std::vector<std::vector<uint8_t>> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd pfd{Fd, POLLIN, 0};
      if (poll(&pfd, 1, left) <= 0) continue;
      uint8_t buf[512];
      ssize_t n = recv(Fd, buf, sizeof buf, 0);
      if (n > 0) out.emplace_back(buf, buf + n);
    }
    return out;
  }
};

constexpr const char* kTicket = "T1CKET42T1CKET42T1CKET42";

// An introduction as the directory sends it; `tagTicket` is whose ticket
// keys its tag (a stranger cannot know the host's).
std::vector<uint8_t> Introduce(uint64_t sid, uint16_t port, const std::string& tagTicket = kTicket) {
  return EncodeIntroduction(tagTicket, sid, INADDR_LOOPBACK, port);
}

TEST_F(RelayTest, TheSessionSocketBeaconsAsksAndPunchesOnlyAtTheIntroducersWord) {
  Socket introducer, stranger, newcomer;
  NetConfig c = Config("127.0.0.1");
  c.Introducer = {INADDR_LOOPBACK, introducer.Port};
  auto host = SessionNet::Create(c, "PUNCH", "H");
  const uint16_t hostPort = host->BoundPort();

  // Listed: the session socket beacons with the entry's ticket.
  host->SetDirectoryTicket(kTicket);
  auto got = introducer.Receive(300);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], EncodeBeacon(kTicket));
  // Its answer ("seen") times our leg to the directory, from the beacon;
  // the same words from anyone else do not.
  stranger.SendTo(hostPort, IntroducerSeen(INADDR_LOOPBACK, hostPort));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(host->DirectoryLegMs(), -1);
  introducer.SendTo(hostPort, IntroducerSeen(INADDR_LOOPBACK, hostPort));
  for (int i = 0; i < 100 && host->DirectoryLegMs() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(host->DirectoryLegMs(), 250);  // the beacon went some 400 ms before its answer

  struct Case {
    const char* what;
    const Socket& from;
    uint64_t sid;
    std::string tagTicket;
    bool punched;
  };
  const Case cases[] = {
      {"someone else says it", stranger, host->SessionId(), kTicket, false},
      {"another session", introducer, host->SessionId() + 1, kTicket, false},
      {"from the introducer's address, without the ticket's tag", introducer, host->SessionId(),
       "ANOTHERTICKETANOTHERTICK", false},
      {"the introducer names a newcomer of ours", introducer, host->SessionId(), kTicket, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.from.SendTo(hostPort, Introduce(k.sid, newcomer.Port, k.tagTicket));
    auto punches = newcomer.Receive(500);
    if (!k.punched) {
      EXPECT_TRUE(punches.empty());
      continue;
    }
    ASSERT_GE(punches.size(), 2u);  // more than one: the first may meet a closed router
    for (auto& d : punches) EXPECT_EQ(d, EncodePunch(host->SessionId()));
  }

  // A joiner asks the introducer to be introduced until the host answers.
  NetConfig j = Config("127.0.0.1");
  j.Introducer = {INADDR_LOOPBACK, introducer.Port};
  FoundSession f;
  f.Name = "PUNCH";
  f.Host = {INADDR_LOOPBACK, hostPort};
  f.SessionId = host->SessionId();
  introducer.Receive(50);
  std::vector<Member> others;
  auto guest = SessionNet::Join(j, f, "G", others);
  ASSERT_EQ(others.size(), 1u);
  auto asked = introducer.Receive(100);
  bool intent = false;
  for (auto& d : asked) intent = intent || d == EncodeIntent(host->SessionId());
  EXPECT_TRUE(intent);
}

TEST_F(RelayTest, AJoinersIntentsEchoTheIntroducersCookieOnlyFromTheIntroducer) {
  // Nobody answers at the host's address: the joiner keeps asking the
  // introducer until its join time runs out.
  Socket introducer, stranger, deadHost;
  NetConfig j = Config("127.0.0.1");
  j.Introducer = {INADDR_LOOPBACK, introducer.Port};
  j.JoinMs = 2500;
  FoundSession f;
  f.Name = "ECHO";
  f.Host = {INADDR_LOOPBACK, deadHost.Port};
  f.SessionId = 0x1234567890ABCDEFull;
  const uint64_t cookie = 0x0BADC0FFEEull, forged = 0xF00Dull;
  auto cookieFor = [](uint64_t value) {
    std::vector<uint8_t> b = {'T', 'W', 'D', 'C', kIntroducerVersion};
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return b;
  };
  std::vector<std::vector<uint8_t>> intents;
  std::thread directory([&] {
    for (auto& d : introducer.Receive(400)) intents.push_back(d);
    // Where a joiner's intents come from is where the cookies go.
    sockaddr_in joiner{};
    socklen_t len = sizeof joiner;
    uint8_t buf[64];
    pollfd pfd{introducer.Fd, POLLIN, 0};
    if (poll(&pfd, 1, 1000) <= 0) return;
    ssize_t n = recvfrom(introducer.Fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&joiner), &len);
    if (n > 0) intents.emplace_back(buf, buf + n);
    introducer.SendTo(ntohs(joiner.sin_port), cookieFor(cookie));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stranger.SendTo(ntohs(joiner.sin_port), cookieFor(forged));  // after: it would win if it were taken
    for (auto& d : introducer.Receive(1200)) intents.push_back(d);
  });
  std::vector<Member> others;
  EXPECT_THROW(SessionNet::Join(j, f, "G", others), JoinError);
  directory.join();
  ASSERT_FALSE(intents.empty());
  EXPECT_EQ(intents.front(), EncodeIntent(f.SessionId));
  const auto echo = EncodeIntent(f.SessionId, cookie);
  EXPECT_EQ(echo.size(), 29u);  // never smaller than the 27-byte introduction it brings about
  EXPECT_NE(std::find(intents.begin(), intents.end(), echo), intents.end());
  EXPECT_EQ(std::find(intents.begin(), intents.end(), EncodeIntent(f.SessionId, forged)), intents.end());
}

// The directory's introducer as the host hears from it: every intent that
// comes is passed on to the host as an introduction of its sender.
struct Introductions {
  Socket At;
  std::atomic<bool> Stop{false};
  std::thread Thread;
  void Start(uint32_t hostIp, uint16_t hostPort, uint64_t sid) {
    Thread = std::thread([this, hostIp, hostPort, sid] {
      while (!Stop) {
        pollfd pfd{At.Fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        uint8_t buf[128];
        const ssize_t n = recvfrom(At.Fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 4 || std::memcmp(buf, "TWDJ", 4) != 0) continue;  // beacons
        const auto intro = EncodeIntroduction(kTicket, sid, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(hostIp);
        to.sin_port = htons(hostPort);
        sendto(At.Fd, intro.data(), intro.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
    });
  }
  ~Introductions() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
  }
};

// Host and newcomer never reach each other directly. Once the newcomer's
// direct attempt has had its time, it joins through the server's relay,
// which the host opened to it on the introducer's word; the two then play
// through it, in order. A newcomer the relay was not opened to (the relay
// another one, as a server without the relay would be) does not get in.
TEST_F(RelayTest, AJoinNoDirectPathCarriesGoesThroughTheServersRelayAtTheHostsWord) {
  ServerRelay server;
  relay_ = {INADDR_LOOPBACK, static_cast<uint16_t>(server.Socket.Port())};
  LossyNetwork net(3, {port_}, {0, 0}, 17);
  ASSERT_TRUE(net.Ready());
  net.SetFilter([](int from, int to, int, const uint8_t*, size_t) { return from == 0 || to == 0; });
  std::vector<Player> p(2);
  Introductions introducer;
  NetConfig h = Config(LossyNetwork::PeerIp(0));
  h.Introducer = {INADDR_LOOPBACK, introducer.At.Port};
  p[0].Net = SessionNet::Create(h, "TUNNEL", "P0");
  server.Serve(*p[0].Net);
  p[0].Net->SetDirectoryTicket(kTicket);
  ASSERT_TRUE(Until(p, [&] { return server.Table.Counts().Members == 1; }));
  introducer.Start(Ip(LossyNetwork::PeerIp(0)), p[0].Net->BoundPort(), p[0].Net->SessionId());
  FoundSession f;
  f.Name = "TUNNEL";
  f.Host = {Ip(LossyNetwork::AliasIp(0)), p[0].Net->BoundPort()};
  f.SessionId = p[0].Net->SessionId();

  NetConfig j = Config(LossyNetwork::PeerIp(1));
  j.Introducer = {INADDR_LOOPBACK, introducer.At.Port};
  std::vector<Member> others;
  p[1].Net = SessionNet::Join(j, f, "P1", others);
  ASSERT_EQ(others.size(), 1u);
  ASSERT_TRUE(Until(p, [&] { return p[0].Listed.size() == 1; }));
  for (uint32_t i = 0; i < 100; ++i) {
    p[0].SendNumber(p[1].Id(), i);
    p[1].SendNumber(p[0].Id(), i);
  }
  ASSERT_TRUE(Until(p, [&] { return p[0].Got[p[1].Id()].size() >= 100 && p[1].Got[p[0].Id()].size() >= 100; }));
  EXPECT_EQ(p[0].Got[p[1].Id()], Count(100));
  EXPECT_EQ(p[1].Got[p[0].Id()], Count(100));
  EXPECT_EQ(p[0].Net->ServerRelayedMembers(), 1);
  EXPECT_EQ(p[1].Net->ServerRelayedMembers(), 1);
  const world::RelayCounts c = server.Table.Counts();
  EXPECT_EQ(c.Newcomers, 1u);
  EXPECT_GT(c.Tunnelled, 0u);
  EXPECT_EQ(c.Forwarded, c.Tunnelled);

  ServerRelay elsewhere;
  NetConfig k = Config(LossyNetwork::PeerIp(2));
  k.Introducer = j.Introducer;
  k.Relay = {INADDR_LOOPBACK, static_cast<uint16_t>(elsewhere.Socket.Port())};
  k.JoinMs = 1500;
  EXPECT_THROW(SessionNet::Join(k, f, "P2", others), JoinError);
  EXPECT_EQ(elsewhere.Table.Counts().Newcomers, 0u);
}

}  // namespace
}  // namespace tw::session
