// Strangers against a session: somebody who read the session's identifier
// (in a search answer or the directory's list) and opens links of their own.
// Each row says what the stranger sends, to whom, and how its link must end;
// after every row the honest players' lists are what they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

}  // namespace
}  // namespace tw::test
