// The join's own path: a join tried again after a failed one, from the same
// port (what the host sent for the failed try must not end the new one), and
// a join that follows the host's punches to the port its router opened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "session/SessionParse.h"

namespace tw::test {
namespace {

int BoundSocket(sockaddr_in& at) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t len = sizeof at;
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  return fd;
}

// Stands between one joiner and the host. While `Blocked`, nothing of the
// host's reaches the joiner, but the host's answer to the joiner's connect is
// kept; the first time the joiner connects with another connect, that old
// answer goes to it first, just before what the host says to the new one:
// the order a delayed network may well bring them in.
class StaleAnswers {
 public:
  explicit StaleAnswers(int hostPort) {
    host_.sin_family = AF_INET;
    host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host_.sin_port = htons(static_cast<uint16_t>(hostPort));
    sockaddr_in at{};
    front_ = BoundSocket(at);
    port_ = ntohs(at.sin_port);
    back_ = BoundSocket(at);
    thread_ = std::thread([this] { Run(); });
  }
  ~StaleAnswers() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  int Port() const { return port_; }
  // A punch for `sessionId` from this side's port to 127.0.0.1:port.
  void Punch(int port, uint64_t sessionId) const {
    const auto bytes = session::EncodePunch(sessionId);
    sockaddr_in to = host_;
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(front_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::atomic<bool> Blocked{true};
  std::atomic<bool> Replayed{false};

 private:
  void Run() {
    sockaddr_in joiner{};
    std::vector<uint8_t> kept;
    std::optional<uint32_t> firstConnect;
    uint8_t buf[4096];
    while (!stop_) {
      pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        socklen_t len = sizeof joiner;
        const ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&joiner), &len);
        if (n <= 0) continue;
        const auto head = session::ReadEnetConnect(buf, static_cast<size_t>(n));
        if (head && head->HasConnect && !head->Verify) {
          if (!firstConnect) firstConnect = head->ConnectId;
          if (*firstConnect != head->ConnectId && !kept.empty() && !Replayed) {
            sendto(front_, kept.data(), kept.size(), 0, reinterpret_cast<sockaddr*>(&joiner), sizeof joiner);
            Replayed = true;
          }
        }
        sendto(back_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&host_), sizeof host_);
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = recv(back_, buf, sizeof buf, 0);
        if (n <= 0) continue;
        const auto head = session::ReadEnetConnect(buf, static_cast<size_t>(n));
        if (Blocked) {
          if (head && head->Verify && kept.empty()) kept.assign(buf, buf + n);
          continue;
        }
        sendto(front_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&joiner), sizeof joiner);
      }
    }
  }

  int front_ = -1, back_ = -1, port_ = 0;
  sockaddr_in host_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(SessionTest, AJoinTriedAgainIsNotEndedByTheAnswerToTheFailedTry) {
  Peer& host = Add();
  host.Play.Open("GAME", "HOST");
  ASSERT_TRUE(host.Play.Opened());
  StaleAnswers net(host.Play.LocalPort());

  session::NetConfig cfg;
  cfg.Guid = guid_;
  cfg.BindAddress = "127.0.0.1";
  cfg.BasePort = port_ + 8;  // the joiner's own port, the same for both tries
  cfg.PortSpan = 1;
  cfg.JoinMs = 1000;
  session::FoundSession found;
  found.Name = "GAME";
  found.Host = {INADDR_LOOPBACK, static_cast<uint16_t>(net.Port())};
  found.SessionId = TDXPlayTestAccess::SessionId(host.Play);
  std::vector<session::Member> members;
  EXPECT_THROW(session::SessionNet::Join(cfg, found, "J", members), session::JoinError);
  net.Blocked = false;
  std::unique_ptr<session::SessionNet> joined;
  EXPECT_NO_THROW(joined = session::SessionNet::Join(cfg, found, "J", members));
  EXPECT_TRUE(net.Replayed) << "the failed try's answer was never sent to the new one";
  ASSERT_TRUE(joined);
  EXPECT_TRUE(PumpUntil([&] { return host.Play.Players().size() == 2; }));
  joined->Leave();
}

// The router of a host behind a symmetric NAT: the port the directory lists
// (its mapping toward the directory) answers nothing, and the port it opened
// toward this joiner (the proxy's) is where the host's punches come from.
TEST_F(SessionTest, AJoinFollowsTheHostsPunchesToThePortItsRouterOpened) {
  Peer& host = Add();
  host.Play.Open("GAME", "HOST");
  ASSERT_TRUE(host.Play.Opened());
  StaleAnswers opened(host.Play.LocalPort());
  opened.Blocked = false;
  sockaddr_in listedAt{};
  const int listed = BoundSocket(listedAt);  // takes what comes, answers nothing

  session::NetConfig cfg;
  cfg.Guid = guid_;
  cfg.BindAddress = "127.0.0.1";
  cfg.BasePort = port_ + 9;
  cfg.PortSpan = 1;
  cfg.JoinMs = 3000;
  cfg.Traversal = true;
  session::FoundSession found;
  found.Name = "GAME";
  found.Host = {INADDR_LOOPBACK, ntohs(listedAt.sin_port)};
  found.SessionId = TDXPlayTestAccess::SessionId(host.Play);
  std::atomic<bool> done{false};
  std::thread punches([&] {
    while (!done) {
      opened.Punch(cfg.BasePort, found.SessionId);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> joined;
  EXPECT_NO_THROW(joined = session::SessionNet::Join(cfg, found, "J", members));
  done = true;
  punches.join();
  close(listed);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(PumpUntil([&] { return host.Play.Players().size() == 2; }));
  joined->Leave();
}

}  // namespace
}  // namespace tw::test
