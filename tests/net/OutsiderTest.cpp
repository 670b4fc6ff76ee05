// Strangers against a session: somebody who read the session's identifier
// (in a search answer or the directory's list) and opens links of their own.
// Each row says what the stranger sends, to whom, and how its link must end;
// after every row the honest players' lists are what they were.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <future>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"
#include "support/SessionTestKit.h"

namespace tw::test {
namespace {

using session::kConnectJoin;
using session::kConnectMesh;
using Packets = std::vector<std::vector<uint8_t>>;

// Strangers come from an address of their own (loopback has them all): the
// host names a newcomer by where it sees it, and that is never the stranger.
constexpr const char* kStrangerIp = "127.0.0.2";

class OutsiderTest : public SessionTest {
 protected:
  // Three honest players, P0 hosting; a short join time, so that a hello the
  // host never introduces is refused soon.
  void Start(int players = 3) {
    std::vector<Peer*> joiners;
    for (int i = 0; i < players; ++i) {
      Peer& p = Add();
      p.Play.Timing.JoinMs = 1500;
      if (i > 0) joiners.push_back(&p);
    }
    ASSERT_NO_FATAL_FAILURE(Build(*peers_[0], joiners));
    sid_ = TDXPlayTestAccess::SessionId(peers_[0]->Play);
    ASSERT_NE(sid_, 0u);
  }

  uint32_t NextId() const {
    uint32_t top = 0;
    for (auto& p : peers_)
      for (auto& pl : p->Play.Players()) top = std::max(top, pl.ID);
    return top + 1;
  }

  static std::vector<uint8_t> Hello(uint64_t sid, uint32_t id, const std::string& name = "EVIL") {
    return session::EncodeHello({sid, id, name});
  }
  std::vector<uint8_t> Join(uint8_t version = session::kProtocolVersion) const {
    return session::EncodeJoin({version, guid_, sid_, "EVIL"});
  }

  // Every honest player lists the same players, in its own order, and none
  // of them ever listed or heard the stranger.
  void ExpectUntouched(const std::vector<std::string>& names) {
    PumpAll();
    for (auto& p : peers_) {
      auto mine = p->Names();
      std::sort(mine.begin(), mine.end());
      EXPECT_EQ(mine, names);
      EXPECT_FALSE(p->Logged("add:EVIL"));
      for (auto& [from, bytes] : p->Messages) EXPECT_NE(from, "EVIL");
      EXPECT_FALSE(p->Logged("lost"));
    }
  }

  uint64_t sid_ = 0;
};

TEST_F(OutsiderTest, AStrangersLinksEndWithTheirReasonAndLeaveNoTrace) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const uint32_t next = NextId();
  const uint32_t member = peers_[2]->Play.LocalPlayer().ID;
  std::vector<uint8_t> game = {session::kGame, 22, 0, 0, 0, 0x10, 0x27, 0, 0, 0xE1, 0x96, 0x3C, 0x5A};
  struct Row {
    const char* what;
    int to;  // the honest player reached (0: the host)
    uint32_t kind;
    Packets packets;
    uint32_t reason;
  };
  const Row rows[] = {
      {"a hello with the next identifier, to a member", 1, kConnectMesh, {Hello(sid_, next)},
       session::kRefuseNotIntroduced},
      {"a hello with the next identifier, to the host", 0, kConnectMesh, {Hello(sid_, next)},
       session::kRefuseNotIntroduced},
      {"a hello and then a score, to a member", 1, kConnectMesh, {Hello(sid_, next), game},
       session::kRefuseNotIntroduced},
      {"a hello naming a listed player", 1, kConnectMesh, {Hello(sid_, member)}, session::kRefuseNoSession},
      {"a hello of another session", 1, kConnectMesh, {Hello(sid_ + 1, next)}, session::kRefuseNoSession},
      {"a join to a member that is not host", 1, kConnectJoin, {Join()}, session::kRefuseNoSession},
      {"a join of an older release", 0, kConnectJoin, {Join(2)}, session::kRefuseVersion},
      {"a packet one byte over the limit", 1, kConnectMesh, {std::vector<uint8_t>(session::kMaxPacket + 1, 16)},
       session::kRefuseTooLong},
      {"a packet longer than any link takes", 2, kConnectMesh, {std::vector<uint8_t>(100000, 16)},
       session::kRefuseTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto probe = std::async(std::launch::async, [&] {
      return session::ProbeLink(kStrangerIp, peers_[row.to]->Play.LocalPort(), row.kind, row.packets, 4000);
    });
    while (probe.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) PumpAll();
    const session::LinkOutcome out = probe.get();
    ASSERT_TRUE(out.Connected);
    EXPECT_TRUE(out.Ended);  // told, not left to time out
    EXPECT_EQ(out.Reason, row.reason);
    ExpectUntouched({"P0", "P1", "P2"});
  }
  // The session still takes a real newcomer, with the identifier the
  // strangers tried.
  Peer& late = Add();
  ASSERT_TRUE(Listed(late, "GAME"));
  late.Play.JoinSession("GAME", "P3");
  EXPECT_EQ(late.Play.LocalPlayer().ID, next);
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& p : peers_)
      if (p->Play.Players().size() != 4) return false;
    return true;
  }));
  ExpectUntouched({"P0", "P1", "P2", "P3"});
}

TEST_F(OutsiderTest, AnIdentifierTakenFirstByAStrangerDoesNotKeepTheNewcomerOut) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const uint32_t next = NextId();
  Peer& late = Add();
  late.Play.Timing.JoinMs = 1500;
  ASSERT_TRUE(Listed(late, "GAME"));
  // The stranger claims the newcomer's identifier at every member first and
  // holds its links open while the newcomer joins.
  std::vector<std::future<session::LinkOutcome>> probes;
  for (int i = 1; i <= 2; ++i)
    probes.push_back(std::async(std::launch::async, [&, i] {
      return session::ProbeLink(kStrangerIp, peers_[i]->Play.LocalPort(), kConnectMesh, {Hello(sid_, next)}, 4000);
    }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  PumpAll();
  late.Play.JoinSession("GAME", "P3");
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& p : peers_)
      if (p->Play.Players().size() != 4) return false;
    return true;
  }));
  for (auto& probe : probes) {
    while (probe.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) PumpAll();
    const session::LinkOutcome out = probe.get();
    EXPECT_TRUE(out.Ended);
    EXPECT_EQ(out.Reason, session::kRefuseNotIntroduced);
  }
  ExpectUntouched({"P0", "P1", "P2", "P3"});
}

TEST_F(OutsiderTest, APlayerRefusedByItsLastOtherPlayerIsOutAndAnswersNoSearch) {
  // A stranger joins the host properly, then refuses it, as every member
  // does a peer that broke the rules: left with nobody, the refused player
  // leaves the session rather than go on answering searches for it.
  ASSERT_NO_FATAL_FAILURE(Start(1));
  Peer& host = *peers_[0];
  auto probe = std::async(std::launch::async, [&] {
    return session::ProbeLink(kStrangerIp, host.Play.LocalPort(), kConnectJoin, {Join()}, 1500,
                              session::kRefuseTooLong);
  });
  while (probe.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) PumpAll();
  ASSERT_FALSE(probe.get().Received.empty());  // it was welcomed
  ASSERT_TRUE(PumpUntil([&] { return host.Logged("lost"); }, 3000));
  Peer& searcher = Add();
  EXPECT_FALSE(Listed(searcher, "GAME", 2));
}

// A datagram socket on the strangers' address: what a host sends toward a
// source it has never heard from, counted.
struct StrangerSocket {
  int Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  StrangerSocket() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, kStrangerIp, &a.sin_addr);
    bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~StrangerSocket() { close(Fd); }
  void SendTo(int port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(Fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::vector<size_t> Receive(int ms) const {  // sizes of what came
    std::vector<size_t> out;
    for (const auto& d : ReceiveBytes(ms)) out.push_back(d.size());
    return out;
  }
  Packets ReceiveBytes(int ms) const {
    Packets out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return out;
      pollfd pfd{Fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[2048];
      const ssize_t n = recv(Fd, buf, sizeof buf, 0);
      if (n > 0) out.emplace_back(buf, buf + n);
    }
  }
};

// An ENet connect as a stock ENet client sends it (big-endian fields): a
// link's first datagram, before anything shows where it comes from.
std::vector<uint8_t> EnetConnect(uint32_t connectId) {
  session::Writer w;  // little-endian writer: fields are written byte by byte here
  auto be = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) w.U8(static_cast<uint8_t>(v >> (8 * i)));
  };
  be(0x8FFF, 2);  // no peer yet, with the sent time
  be(1, 2);       // sent time
  w.U8(0x82);     // connect, to be acknowledged
  w.U8(0xFF);     // channel
  be(1, 2);       // reliable sequence number
  be(0, 2);       // our peer number
  w.U8(0xFF);
  w.U8(0xFF);      // session ids
  be(1400, 4);     // MTU
  be(32768, 4);    // window
  be(1, 4);        // channels
  be(0, 4);        // bandwidths
  be(0, 4);
  be(5000, 4);  // throttle interval, acceleration, deceleration
  be(2, 4);
  be(2, 4);
  be(connectId, 4);
  be(session::kConnectJoin, 4);
  return w.Data();
}

TEST_F(OutsiderTest, ASourceNeverHeardFromGetsNoMoreThanItSent) {
  ASSERT_NO_FATAL_FAILURE(Start(2));
  const int port = peers_[0]->Play.LocalPort();
  session::SearchQuery q{session::kProtocolVersion, 7, guid_};
  std::vector<uint8_t> unpadded = session::EncodeQuery(q);
  unpadded.resize(unpadded.size() - (session::kQuerySize - 48));  // as short as the fields
  struct Row {
    const char* what;
    std::vector<uint8_t> datagram;
    size_t answers;
  };
  const Row rows[] = {
      {"a query without its padding", unpadded, 0},
      {"a query", session::EncodeQuery(q), 1},
      {"a punch", session::EncodePunch(sid_), 0},
      {"an introduction from a stranger", session::EncodeIntroduction("ANYTICKETANYTICKET", sid_, 1, 2), 0},
      // Answered once, and not again on a timer: a lost answer is sent again
      // when the connect comes again.
      {"an ENet connect", EnetConnect(0xC0FFEE), 1},
  };
  StrangerSocket stranger;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    stranger.SendTo(port, row.datagram);
    const std::vector<size_t> got = stranger.Receive(1500);
    EXPECT_EQ(got.size(), row.answers);
    for (size_t n : got) EXPECT_LE(n, row.datagram.size());
  }
  stranger.SendTo(port, EnetConnect(0xC0FFEE));  // the same connect again
  EXPECT_EQ(stranger.Receive(1500).size(), 1u);
  ExpectUntouched({"P0", "P1"});
}

// A joiner whose answers were lost tries again from the same address and
// port with a new connect, several times. Each connect is answered for
// itself alone: an earlier one's answer, sent again at a later connect, would
// end that later try at the joiner.
TEST_F(OutsiderTest, AJoinTriedAgainFromOnePortGetsEachConnectAnsweredForItselfOnly) {
  ASSERT_NO_FATAL_FAILURE(Start(2));
  const int port = peers_[0]->Play.LocalPort();
  StrangerSocket joiner;
  std::map<uint32_t, int> answers;  // by connect, as the wire carries it
  std::vector<uint32_t> sent;
  for (uint32_t id = 0xA1; id <= 0xA5; ++id) {
    const auto connect = EnetConnect(id);
    sent.push_back(session::ReadEnetConnect(connect.data(), connect.size())->ConnectId);
    joiner.SendTo(port, connect);
    for (const auto& d : joiner.ReceiveBytes(400)) {
      const auto head = session::ReadEnetConnect(d.data(), d.size());
      ASSERT_TRUE(head && head->Verify);
      ++answers[head->ConnectId];
    }
  }
  for (uint32_t id : sent) EXPECT_EQ(answers[id], 1);
  EXPECT_EQ(answers.size(), sent.size());
  ExpectUntouched({"P0", "P1"});
}

}  // namespace
}  // namespace tw::test
