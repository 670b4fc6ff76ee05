// A link on a lossy path, with the losses placed where they hurt: the
// joiner's one acknowledgement of the host's answer to its connect, and every
// resend of one packet while everything else gets through.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "session/SessionParse.h"

namespace tw::test {
namespace {

// The first command of an ENet datagram, and its channel.
std::pair<int, int> FirstCommand(const uint8_t* data, size_t size) {
  if (size < 2) return {-1, -1};
  const size_t head = (data[0] & 0x80) ? 4 : 2;
  if (size < head + 4) return {-1, -1};
  return {data[head] & 0x0F, data[head + 1]};
}
constexpr int kEnetAcknowledge = 1;
constexpr int kConnectChannel = 0xFF;

using LossyLinkTest = SessionTest;

// The joiner acknowledges the host's answer once; that acknowledgement is
// lost, and so is every answer the host sends again. The joiner's JOIN names
// the host's side of the link, which only the answer told it: the host takes
// it as the acknowledgement and the join goes through.
TEST_F(LossyLinkTest, AJoinWhoseAcknowledgementOfTheAnswerIsLostStillGoesThrough) {
  Peer& host = Add();
  host.Play.Open("GAME", "HOST");
  ASSERT_TRUE(host.Play.Opened());
  bool ackLost = false;
  int answers = 0;
  session::Between net(host.Play.LocalPort(), [&](bool toHost, const uint8_t* d, size_t n) {
    if (toHost) {
      const auto [command, channel] = FirstCommand(d, n);
      if (!ackLost && answers > 0 && command == kEnetAcknowledge && channel == kConnectChannel) return ackLost = true;
      return false;
    }
    const auto head = session::ReadEnetConnect(d, n);
    return head && head->Verify && ++answers > 1;
  });
  session::NetConfig cfg = LoopbackJoiner(8);
  cfg.JoinMs = 3000;
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> joined;
  EXPECT_NO_THROW(joined = session::SessionNet::Join(cfg, FoundAt(host, net.Port()), "J", members));
  EXPECT_TRUE(ackLost) << "the acknowledgement was never seen";
  ASSERT_TRUE(joined);
  EXPECT_TRUE(PumpUntil([&] { return host.Play.Players().size() == 2; }));
  joined->Leave();
}

// One packet of the joiner's never gets through, however often it is sent;
// everything else does. The link lives as long as the host answers anything
// of the joiner's: its pings go on while that packet waits.
TEST_F(LossyLinkTest, ALinkLivesWhileOnePacketOfItsIsLostAgainAndAgain) {
  Peer& host = Add();
  host.Play.Open("GAME", "HOST");
  ASSERT_TRUE(host.Play.Opened());
  static constexpr char kMarker[] = "LOST-EVERY-TIME";
  session::Between net(host.Play.LocalPort(), [&](bool toHost, const uint8_t* d, size_t n) {
    return toHost && std::search(d, d + n, kMarker, kMarker + sizeof kMarker - 1) != d + n;
  });
  session::NetConfig cfg = LoopbackJoiner(9);
  cfg.TimeoutMs = 3000;  // resends at most 375 ms apart
  cfg.KeepAliveMs = 200;
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> joined;
  ASSERT_NO_THROW(joined = session::SessionNet::Join(cfg, FoundAt(host, net.Port()), "J", members));
  ASSERT_TRUE(PumpUntil([&] { return host.Play.Players().size() == 2; }));
  joined->Send(members.at(0).Id, reinterpret_cast<const uint8_t*>(kMarker), sizeof kMarker - 1);
  bool removed = false;
  PumpUntil(
      [&] {
        session::NetEvent ev;
        while (joined->Poll(ev)) removed = removed || ev.Type == session::NetEvent::Delete;
        return removed;
      },
      2 * cfg.TimeoutMs);
  EXPECT_GT(net.Lost.load(), 2) << "the packet was not sent again";
  EXPECT_FALSE(removed) << "the joiner gave the host up while the host answered its pings";
  joined->Leave();
}

}  // namespace
}  // namespace tw::test
