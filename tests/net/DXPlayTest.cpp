/*
 * Runs several TDXPlay peers in one program and checks what each of them sees of a shared session:
 * who is listed, who hosts, which events are logged and which messages arrive. A test adds peers,
 * forms a session with Build or with Open and JoinSession, acts on one peer and then pumps until
 * the others have caught up. Nothing may be expected of another peer before that pumping, and a
 * check that something did not happen needs a further PumpAll first. Later tests put a relay, a
 * network that loses chosen packets, hand-made packets or separate network namespaces between the
 * peers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>

#include "SessionFixture.h"
#include "support/SessionTestKit.h"
#include "session/SessionWire.h"

namespace tw::test {
namespace {

// Turns a PlatformError into its text so that errors can be compared in one line. An empty result
// means that nothing was thrown; exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const PlatformError& e) {
    return e.what();
  }
  return "";
}

// The bytes follow from size and seed alone, so the receiving side can build the expected payload
// again instead of keeping what was sent. Values wrap at 256: seed 104 starts at 3224, which is
// 152, followed by 159, 166 and so on.
std::vector<uint8_t> Payload(int size, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed * 31 + i * 7);
  return v;
}

TEST_F(SessionTest, ErrorsAndDoNothingCases) {
  TDXPlay bare;
  EXPECT_EQ(bare.Providers(), (std::vector<std::string>{TDXPlay::TCPIPProvider, TDXPlay::DirectoryProvider}));
  EXPECT_EQ(ErrorOf([&] { bare.GetSessions(); }), "TDXPlay component is not connected now.");
  EXPECT_EQ(ErrorOf([&] { bare.Open("GAME", "ME"); }), "TDXPlay component is not connected now.");
  EXPECT_EQ(ErrorOf([&] { bare.SetProviderName("Modem"); }), "Provider 'Modem' not found");
  uint8_t four[4] = {1, 2, 3, 4};
  bare.SendMessage(0, four, 4);  // no session: nothing, no error
  // Two bytes are too few for a message, yet no error comes: without a session the call returns
  // before it judges the size.
  bare.SendMessage(0, four, 2);
  EXPECT_FALSE(bare.Opened());

  Peer& a = Add();
  Peer& b = Add();
  struct Case {
    std::function<void()> Call;
    std::string Text;
  } cases[] = {
      {[&] { a.Play.Open("", "ME"); }, "Session name is not specified"},
      {[&] { a.Play.Open("GAME", ""); }, "Player name is not specified"},
      {[&] { b.Play.JoinSession("GAME", ""); }, "Player name is not specified"},
      {[&] { b.Play.JoinSession("NOPE", "ME"); }, "Session 'NOPE' not found"},
  };
  // The cases run before any session is open. Joining GAME without a player name must therefore
  // complain about the name and not about the session that cannot be found.
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
  EXPECT_TRUE(b.Play.Sessions().empty());  // the join above searched first

  a.Play.Open("GAME", "ME");
  EXPECT_EQ(ErrorOf([&] { a.Play.SendMessage(0, four, 3); }), "The message form is illegal");
  // 65 is the first size refused; 64 is still delivered, as the payload size test shows.
  const std::vector<uint8_t> tooLong(65, 1);  // the game's messages are 12 bytes at most
  EXPECT_EQ(ErrorOf([&] { a.Play.SendMessage(0, tooLong.data(), 65); }), "The message form is illegal");
  EXPECT_EQ(ErrorOf([&] { a.Play.SendMessage(999, four, 4); }), "The player of specified ID is not found");
  a.Play.SendMessage(0, four, 4);  // alone: goes nowhere
  // Choosing the provider again leaves the session.
  a.Play.SetProviderName(TDXPlay::TCPIPProvider);
  EXPECT_FALSE(a.Play.Opened());
  // Leaving through the provider choice logs the same close as Close does, and the player's own
  // departure is not logged as a deletion.
  EXPECT_EQ(a.Log, (std::vector<std::string>{"add:ME", "close"}));
}

TEST_F(SessionTest, JoinOrderEventsAndHostOnEveryPeer) {
  Peer& a = Add();
  Peer& b = Add();
  Peer& c = Add();
  // Joins happen in the order of the list, so the first is P1 and the second P2; the names and
  // logs below depend on that.
  Build(a, {&b, &c});
  // Every list starts with the local player, followed by the others in the order they joined. The
  // position in the list therefore differs from peer to peer and cannot serve as a shared number
  // for a player.
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"P0", "P1", "P2"}));
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"P1", "P0", "P2"}));
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"P2", "P0", "P1"}));
  // The local player and later arrivals are announced; those present at a join are not.
  EXPECT_EQ(a.Log, (std::vector<std::string>{"add:P0", "add:P1", "add:P2"}));
  EXPECT_EQ(b.Log, (std::vector<std::string>{"add:P1", "add:P2"}));
  EXPECT_EQ(c.Log, (std::vector<std::string>{"add:P2"}));
  EXPECT_TRUE(a.Play.IsHost());
  EXPECT_FALSE(b.Play.IsHost());
  EXPECT_FALSE(c.Play.IsHost());
  EXPECT_EQ(b.Play.LocalPlayer().Name, "P1");
  EXPECT_EQ(c.Play.SessionName(), "GAME");
  // Every peer knows every player by the same identifier.
  for (Peer* p : {&a, &b, &c}) {
    for (Peer* q : {&a, &b, &c}) {
      auto& list = q->Play.Players();
      // Looks for p's own entry in q's list, including the case where both are the same peer.
      auto it = std::find(list.begin(), list.end(), p->Play.LocalPlayer());
      EXPECT_NE(it, list.end()) << p->Play.LocalPlayer().Name << " on " << q->Play.LocalPlayer().Name;
    }
  }
}

TEST_F(SessionTest, EveryPayloadSizeReachesEveryOtherPlayerInOrder) {
  Peer& a = Add();
  Peer& b = Add();
  Peer& c = Add();
  Build(a, {&b, &c});
  // Includes both ends of the allowed range, 4 and 64 bytes.
  const int sizes[] = {4, 5, 6, 12, 13, 63, 64};
  std::vector<Peer*> all = {&a, &b, &c};
  // Everything is queued before the first pump, so the messages of three senders are under way
  // together.
  for (size_t s = 0; s < all.size(); ++s)
    for (int size : sizes) {
      // The seed differs by sender as well as by size, so a payload credited to the wrong player
      // does not match: 12 bytes from the third peer use seed 212.
      auto p = Payload(size, static_cast<int>(s) * 100 + size);
      all[s]->Play.SendMessage(0, p.data(), size);
    }
  // Each peer hears the two others, seven messages from each, 14 in all.
  const size_t want = 2 * std::size(sizes);
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(all.begin(), all.end(), [&](Peer* p) { return p->Messages.size() >= want; });
  }));
  // The wait above ends as soon as the count is reached; this gives a duplicate or an echo time to
  // show up before the exact count is checked.
  PumpAll();
  for (Peer* r : all) {
    ASSERT_EQ(r->Messages.size(), want);
    for (size_t s = 0; s < all.size(); ++s) {
      std::string from = "P" + std::to_string(s);
      std::vector<std::vector<uint8_t>> got;
      for (auto& m : r->Messages)
        if (m.first == from) got.push_back(m.second);
      if (all[s] == r) {
        EXPECT_TRUE(got.empty()) << "a player hears itself";
        continue;
      }
      ASSERT_EQ(got.size(), std::size(sizes));
      // Compared place by place, which proves the order within one sender. Nothing is said about
      // the order between senders.
      for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], Payload(sizes[k], static_cast<int>(s) * 100 + sizes[k])) << from << " #" << k;
    }
  }
  // To one player only.
  uint8_t one[4] = {9, 9, 9, 9};
  a.Play.SendMessage(c.Play.LocalPlayer().ID, one, 4);
  ASSERT_TRUE(PumpUntil([&] { return c.Messages.size() == want + 1; }));
  PumpAll();
  // Still the old count: the message addressed to c must not reach b.
  EXPECT_EQ(b.Messages.size(), want);
}

TEST_F(SessionTest, HostLeavesAndTheOldestTakesOverEverywhere) {
  Peer& a = Add();
  Peer& b = Add();
  Peer& c = Add();
  Build(a, {&b, &c});
  a.Play.Close();
  EXPECT_EQ(a.Log.back(), "close");
  ASSERT_TRUE(PumpUntil([&] { return b.Logged("del:P0") && c.Logged("del:P0"); }));
  // The leaver was still listed while the handlers ran.
  EXPECT_EQ(b.ListedDuringDelete, std::vector<size_t>{3});
  EXPECT_EQ(c.ListedDuringDelete, std::vector<size_t>{3});
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"P2", "P1"}));
  // b joined before c, so b takes over. Both have to reach that result on their own lists, or the
  // session would end up with two hosts or none.
  EXPECT_TRUE(b.Play.IsHost());
  EXPECT_FALSE(c.Play.IsHost());
  // The new host answers searches and admits newcomers.
  Peer& d = Add();
  // The old host is closed by now, so an answer to this search can only come from a peer that took
  // over.
  ASSERT_TRUE(Listed(d, "GAME"));
  d.Play.JoinSession("GAME", "P3");
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"P3", "P1", "P2"}));
  ASSERT_TRUE(PumpUntil([&] { return b.Logged("add:P3") && c.Logged("add:P3"); }));
  uint8_t hi[4] = {1, 2, 3, 4};
  d.Play.SendMessage(0, hi, 4);
  ASSERT_TRUE(PumpUntil([&] { return b.Messages.size() == 1 && c.Messages.size() == 1; }));
  EXPECT_EQ(b.Messages[0].first, "P3");
}

TEST_F(SessionTest, VanishedPlayerIsDroppedByEveryOther) {
  Peer& a = Add();
  Peer& b = Add();
  Peer& c = Add();
  // Short keep-alive and time-out, still far above any scheduling stall.
  for (Peer* p : {&a, &b, &c}) p->Play.Timing = {300, 5000, 100, 1500, 300};
  // The timings are set before the session is built, so the links are made with the short values.
  Build(a, {&b, &c});
  // Unlike Close this sends no goodbye, so the others can notice it by silence alone.
  TDXPlayTestAccess::Vanish(a.Play);  // the host, killed
  ASSERT_TRUE(PumpUntil([&] { return b.Logged("del:P0") && c.Logged("del:P0"); }));
  // A dead host costs the others one player, not their session.
  EXPECT_FALSE(b.Logged("lost"));
  EXPECT_FALSE(c.Logged("lost"));
  EXPECT_TRUE(b.Play.IsHost());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"P2", "P1"}));
  // Now c's only partner vanishes too: c stays in its session, alone and host.
  TDXPlayTestAccess::Vanish(b.Play);
  ASSERT_TRUE(PumpUntil([&] { return c.Logged("del:P1"); }));
  // The full log holds neither a loss nor a close: being left alone does not end the session.
  EXPECT_EQ(c.Log, (std::vector<std::string>{"add:P2", "del:P0", "del:P1"}));
  EXPECT_TRUE(c.Play.Opened());
  EXPECT_TRUE(c.Play.IsHost());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"P2"}));
}

TEST_F(SessionTest, GracefulLeaveOfAJoiner) {
  Peer& a = Add();
  Peer& b = Add();
  Build(a, {&b});
  uint8_t last[4] = {7, 7, 7, 7};
  b.Play.SendMessage(0, last, 4);
  // Closed straight after sending, with no pump in between, so Close itself must not discard what
  // is still queued.
  b.Play.Close();
  ASSERT_TRUE(PumpUntil([&] { return a.Logged("del:P1"); }));
  // The last word arrives before the goodbye.
  ASSERT_EQ(a.Messages.size(), 1u);
  EXPECT_EQ(a.Log, (std::vector<std::string>{"add:P0", "add:P1", "del:P1"}));
  // The one who leaves logs its own close but no deletion of the player it leaves behind.
  EXPECT_EQ(b.Log, (std::vector<std::string>{"add:P1", "close"}));
  EXPECT_EQ(a.Names(), std::vector<std::string>{"P0"});
  EXPECT_TRUE(a.Play.Opened());
}

TEST_F(SessionTest, SeventhPlayerIsRefusedAndAFullSessionIsNotListed) {
  Peer& host = Add();
  std::vector<Peer*> joiners;
  for (int i = 0; i < 4; ++i) joiners.push_back(&Add());
  Build(host, joiners);
  Peer& sixth = Add();
  Peer& seventh = Add();
  // Both search while there is still room. The seventh thus holds a listing that is out of date
  // once the sixth has joined, and its join gets as far as being refused; without the listing the
  // error would be that the session is not found.
  ASSERT_TRUE(Listed(seventh, "GAME"));  // five players: still open
  ASSERT_TRUE(Listed(sixth, "GAME"));
  sixth.Play.JoinSession("GAME", "P5");
  EXPECT_EQ(sixth.Play.Players().size(), 6u);
  EXPECT_EQ(ErrorOf([&] { seventh.Play.JoinSession("GAME", "P6"); }), "Session GAME cannot be opened");
  EXPECT_FALSE(seventh.Play.Opened());
  // A fresh search now comes back empty, because a session with six players is not offered.
  EXPECT_TRUE(seventh.Play.GetSessions().empty());
  ASSERT_TRUE(PumpUntil([&] { return host.Play.Players().size() == 6; }));
  PumpAll();
  // Checked after the extra pump, so a late announcement of the refused player would have been
  // logged by now.
  EXPECT_FALSE(host.Logged("add:P6"));
}

TEST_F(SessionTest, TwoSessionsOnOneMachineAreBothListed) {
  Peer& a = Add();
  Peer& b = Add();
  Peer& c = Add();
  a.Play.Open("ONE", "A");
  b.Play.Open("TWO", "B");
  auto names = c.Play.GetSessions();
  // The answers can arrive in either order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"}));
  c.Play.JoinSession("TWO", "C");
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"C", "B"}));
  EXPECT_TRUE(PumpUntil([&] { return b.Play.Players().size() == 2; }));
  // A join by name must reach the named session alone, though both run on the same machine.
  EXPECT_EQ(a.Play.Players().size(), 1u);
}

TEST_F(SessionTest, BlankHostNameSearchesByBroadcast) {
  Peer& a = Add();
  Peer& b = Add();
  a.Play.BindAddress = "";  // a broadcast reaches only sockets of every interface
  b.Play.BindAddress = "";
  // A blank name, not an address, is what switches the search to broadcasting.
  b.Play.TCPIPSetting.HostName = " ";
  b.Play.BroadcastAddresses = {"127.255.255.255"};  // loopback only
  a.Play.Open("BCAST", "A");
  ASSERT_TRUE(Listed(b, "BCAST"));
  b.Play.JoinSession("BCAST", "B");
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"B", "A"}));
}

TEST_F(SessionTest, BrokenDatagramsAndPacketsAreIgnored) {
  Peer& a = Add();
  Peer& b = Add();
  Build(a, {&b});
  int port = a.Play.LocalPort();
  using session::Writer;
  std::vector<std::vector<uint8_t>> junk = {
      {}, {'T'}, {'T', 'W', 'S', 'Q'}, {'T', 'W', 'S', 'Q', 1, 0, 0}, {'T', 'W', 'S', 'Q', 1, 0, 0, 0, 0, 200, 'x'},
      {'T', 'W', 'S', 'A', 1}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>(1500, 0x55)};
  // These go to the port as bare datagrams, outside any link: empty, cut short, or 1500 bytes of
  // filler. None of them may throw or disturb the session.
  for (auto& j : junk) session::SendDatagram(port, j);
  // A link that claims a place with broken, forged or out-of-turn packets.
  Writer join;
  join.U8(session::kJoin);
  join.U8(session::kProtocolVersion);
  join.Text(guid_);
  Writer hello;  // a forged identity
  hello.U8(session::kHello);
  hello.U64(0);
  // Claims b's identifier under another name, so accepting it would replace or double a player
  // that is already in.
  hello.U32(b.Play.LocalPlayer().ID);
  hello.Text("EVIL");
  std::vector<std::vector<uint8_t>> packets = {{}, {session::kGame, 1, 2, 3, 4}, join.Data(), hello.Data(),
                                               {session::kWelcome, 1}, {0x7F}};
  // The same packets go in over a join link, a mesh link and a link of an unknown kind, so each
  // way in has to refuse them by itself.
  EXPECT_TRUE(session::SendLinkPackets(port, session::kConnectJoin, packets, 100));
  EXPECT_TRUE(session::SendLinkPackets(port, session::kConnectMesh, packets, 100));
  EXPECT_TRUE(session::SendLinkPackets(port, 77, packets, 100));
  // Still the same session, and it still works.
  uint8_t hi[4] = {1, 2, 3, 4};
  b.Play.SendMessage(0, hi, 4);
  ASSERT_TRUE(PumpUntil([&] { return a.Messages.size() == 1; }));
  // P1 keeps its name and its place, and its message is still credited to it: the forged hello
  // changed nothing.
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"P0", "P1"}));
  EXPECT_EQ(a.Messages[0].first, "P1");
  Peer& c = Add();
  ASSERT_TRUE(Listed(c, "GAME"));
  // A newcomer still gets in, so the broken links hold no place in the session.
  c.Play.JoinSession("GAME", "P2");
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"P2", "P0", "P1"}));
}

TEST_F(SessionTest, LossyLinkDeliversEverythingInOrder) {
  Peer& a = Add();
  a.Play.Open("LOSSY", "A");
  session::LossyRelay relay(a.Play.LocalPort(), 20, 10, 12345);
  Peer& b = Add();
  b.Play.TCPIPSetting.Port = relay.Port();  // every word between b and a passes the relay
  ASSERT_TRUE(Listed(b, "LOSSY", 20));
  b.Play.JoinSession("LOSSY", "B");
  const int count = 1000;
  for (int i = 0; i < count; ++i) {
    // The first number gives the order, the second the direction, so a message handed back to its
    // own sender would show up as a wrong tag.
    uint32_t v[2] = {static_cast<uint32_t>(i), 0xA0000000u};
    a.Play.SendMessage(0, v, 8);
    v[1] = 0xB0000000u;
    b.Play.SendMessage(0, v, 8);
  }
  // Sending did not wait for delivery, so up to 1000 messages each way are still to come here,
  // with resends for the lost ones; hence the longer limit.
  ASSERT_TRUE(PumpUntil([&] { return a.Messages.size() >= count && b.Messages.size() >= count; }, 45000))
      << a.Messages.size() << " " << b.Messages.size();
  for (auto* p : {&a, &b}) {
    // Exactly the count: a packet sent again must not be delivered twice.
    ASSERT_EQ(p->Messages.size(), static_cast<size_t>(count));
    // a receives what b sent and the other way round, so the expected tag is that of the opposite
    // side.
    uint32_t tag = p == &a ? 0xB0000000u : 0xA0000000u;
    for (int i = 0; i < count; ++i) {
      uint32_t v[2];
      // Copied rather than cast, because a byte buffer must not be read through a uint32_t
      // pointer.
      memcpy(v, p->Messages[static_cast<size_t>(i)].second.data(), 8);
      ASSERT_EQ(v[0], static_cast<uint32_t>(i));
      ASSERT_EQ(v[1], tag);
    }
  }
  // Without a single loss the test would have shown nothing about resending.
  EXPECT_GT(relay.Dropped(), 0);
}

// Whichever packet of a join is lost (three times: the send and two resends),
// the newcomer still ends up linked with every player in the join time. A
// hosts, C is in, B joins; the marker tells the lost packet by its contents.
TEST_F(SessionTest, AJoinLinksEveryoneWhicheverHandshakePacketIsLost) {
  struct Case {
    const char* lost;
    int from, to;
    std::string marker;  // "": the first datagrams of that way, whatever they are
  };
  // The values serve as indexes into p and as the network's peer numbers, so they follow the order
  // in which the peers are added: C is 1 because it joins before B.
  enum { A, C, B };
  const std::vector<Case> cases = {
      {"the newcomer's connect to the host", B, A, ""},
      {"the host's answer to that connect", A, B, ""},
      {"the join (it names the newcomer)", B, A, "NEWCOMER"},
      {"the welcome (it names the session)", A, B, "WELCOMING"},
      {"the newcomer's connect to the member", B, C, ""},
      {"the member's answer to that connect", C, B, ""},
      {"the hello (it names the newcomer)", B, C, "NEWCOMER"},
  };
  std::vector<int> ports;
  for (int i = 0; i < DXPlayPortSpan; ++i) ports.push_back(port_ + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    std::atomic<int> lost{0};  // outlives the network that counts in it
    // The network drops and delays nothing of its own here, so the filter below is the one cause
    // of loss and each case loses exactly the packet it names.
    session::LossyNetwork net(3, ports, {0, 0}, 1);
    ASSERT_TRUE(net.Ready());
    std::vector<Peer*> p;
    for (int i = 0; i < 3; ++i) {
      p.push_back(&Add());
      p[i]->Play.BindAddress = session::LossyNetwork::PeerIp(i);
      p[i]->Play.TCPIPSetting.HostName = session::LossyNetwork::AliasIp(A);
    }
    p[A]->Play.Open("WELCOMING", "A");
    ASSERT_TRUE(Listed(*p[C], "WELCOMING"));
    p[C]->Play.JoinSession("WELCOMING", "C");
    // Set only after C has joined, so the losses fall on B's join and not on the set-up.
    net.SetFilter([&](int from, int to, int port, const uint8_t* d, size_t n) {
      if (lost >= 3 || from != c.from || to != c.to || port != port_) return false;
      // std::search returns the end when the marker is not found; such a datagram passes and does
      // not count towards the three.
      if (!c.marker.empty() && std::search(d, d + n, c.marker.begin(), c.marker.end()) == d + n) return false;
      ++lost;
      return true;
    });
    ASSERT_TRUE(Listed(*p[B], "WELCOMING"));
    p[B]->Play.JoinSession("WELCOMING", "NEWCOMER");
    ASSERT_TRUE(PumpUntil([&] {
      return p[A]->Play.Players().size() == 3 && p[B]->Play.Players().size() == 3 && p[C]->Play.Players().size() == 3;
    }));
    // Proves that the filter met its packet three times. A marker that matched nothing would
    // otherwise let the case pass without testing a loss.
    EXPECT_EQ(lost, 3);
    // And the links carry the game: B to both, C to B.
    const uint32_t hi = 0x12345678;
    p[B]->Play.SendMessage(0, &hi, 4);
    p[C]->Play.SendMessage(p[B]->Play.LocalPlayer().ID, &hi, 4);
    ASSERT_TRUE(PumpUntil([&] {
      return p[A]->Messages.size() == 1 && p[C]->Messages.size() == 1 && p[B]->Messages.size() == 1;
    }));
    EXPECT_EQ(p[A]->Messages[0].first, "NEWCOMER");
    EXPECT_EQ(p[C]->Messages[0].first, "NEWCOMER");
    EXPECT_EQ(p[B]->Messages[0].first, "C");
    // The peers belong to the fixture and outlive this round, while the network ends with it;
    // closing them here ends the session before its network goes away.
    for (Peer* q : p) q->Play.Close();
  }
}

TEST_F(SessionTest, BroadcastSearchAcrossNamespaces) {
  session::NetnsPair ns;
  if (!ns.Ready()) GTEST_SKIP() << "needs root and ip netns";
  Peer& a = Add();
  Peer& b = Add();
  for (Peer* p : {&a, &b}) {
    p->Play.BindAddress = "";
    p->Play.TCPIPSetting.HostName = " ";
  }
  // On Linux a socket belongs to the namespace it was created in, so each peer has to open or
  // search after the matching Enter. Going home later does not move sockets that already exist.
  ASSERT_TRUE(ns.Enter(0));
  a.Play.Open("FAR", "A");
  ASSERT_TRUE(ns.Enter(1));
  ASSERT_TRUE(Listed(b, "FAR"));  // the broadcast address of b's own veth
  b.Play.JoinSession("FAR", "B");
  ns.Home();
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"B", "A"}));
  ASSERT_TRUE(PumpUntil([&] { return a.Play.Players().size() == 2; }));
  uint8_t hi[5] = {1, 2, 3, 4, 5};
  a.Play.SendMessage(0, hi, 5);
  ASSERT_TRUE(PumpUntil([&] { return b.Messages.size() == 1; }));
  // The goodbye has to cross between the namespaces too, from the joiner back to the host.
  b.Play.Close();
  ASSERT_TRUE(PumpUntil([&] { return a.Logged("del:B"); }));
}

}  // namespace
}  // namespace tw::test
