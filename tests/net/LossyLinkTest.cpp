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

// Stands between one joiner (whoever sends to Port()) and the host at
// 127.0.0.1:hostPort, passing on everything `Lose` does not take.
class Between {
 public:
  using Lose = std::function<bool(bool toHost, const uint8_t* data, size_t size)>;
  Between(int hostPort, Lose lose) : lose_(std::move(lose)) {
    host_.sin_family = AF_INET;
    host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host_.sin_port = htons(static_cast<uint16_t>(hostPort));
    front_ = Bound(port_);
    int unused = 0;
    back_ = Bound(unused);
    thread_ = std::thread([this] { Run(); });
  }
  ~Between() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  int Port() const { return port_; }
  std::atomic<int> Lost{0};

 private:
  static int Bound(int& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    port = ntohs(at.sin_port);
    return fd;
  }
  void Run() {
    sockaddr_in joiner{};
    uint8_t buf[4096];
    while (!stop_) {
      pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        socklen_t len = sizeof joiner;
        const ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&joiner), &len);
        if (n > 0 && lose_(true, buf, static_cast<size_t>(n)))
          ++Lost;
        else if (n > 0)
          sendto(back_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&host_), sizeof host_);
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = recv(back_, buf, sizeof buf, 0);
        if (n > 0 && lose_(false, buf, static_cast<size_t>(n)))
          ++Lost;
        else if (n > 0)
          sendto(front_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&joiner), sizeof joiner);
      }
    }
  }

  Lose lose_;
  int front_ = -1, back_ = -1, port_ = 0;
  sockaddr_in host_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The first command of an ENet datagram, and its channel.
std::pair<int, int> FirstCommand(const uint8_t* data, size_t size) {
  if (size < 2) return {-1, -1};
  const size_t head = (data[0] & 0x80) ? 4 : 2;
  if (size < head + 4) return {-1, -1};
  return {data[head] & 0x0F, data[head + 1]};
}
constexpr int kEnetAcknowledge = 1;
constexpr int kConnectChannel = 0xFF;

class LossyLinkTest : public SessionTest {
 protected:
  session::NetConfig JoinerConfig(int offset) const {
    session::NetConfig cfg;
    cfg.Guid = guid_;
    cfg.BindAddress = "127.0.0.1";
    cfg.BasePort = port_ + offset;
    cfg.PortSpan = 1;
    return cfg;
  }
  session::FoundSession Found(const Peer& host, int at) const {
    session::FoundSession found;
    found.Name = "GAME";
    found.Host = {INADDR_LOOPBACK, static_cast<uint16_t>(at)};
    found.SessionId = TDXPlayTestAccess::SessionId(host.Play);
    return found;
  }
};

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
  Between net(host.Play.LocalPort(), [&](bool toHost, const uint8_t* d, size_t n) {
    if (toHost) {
      const auto [command, channel] = FirstCommand(d, n);
      if (!ackLost && answers > 0 && command == kEnetAcknowledge && channel == kConnectChannel) return ackLost = true;
      return false;
    }
    const auto head = session::ReadEnetConnect(d, n);
    return head && head->Verify && ++answers > 1;
  });
  session::NetConfig cfg = JoinerConfig(8);
  cfg.JoinMs = 3000;
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> joined;
  EXPECT_NO_THROW(joined = session::SessionNet::Join(cfg, Found(host, net.Port()), "J", members));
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
  Between net(host.Play.LocalPort(), [&](bool toHost, const uint8_t* d, size_t n) {
    return toHost && std::search(d, d + n, kMarker, kMarker + sizeof kMarker - 1) != d + n;
  });
  session::NetConfig cfg = JoinerConfig(9);
  cfg.TimeoutMs = 3000;  // resends at most 375 ms apart
  cfg.KeepAliveMs = 200;
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> joined;
  ASSERT_NO_THROW(joined = session::SessionNet::Join(cfg, Found(host, net.Port()), "J", members));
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
