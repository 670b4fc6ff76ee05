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

// Stands between one joiner and the host. While `Blocked`, nothing of the
// host's reaches the joiner, but the host's answer to the joiner's connect is
// kept; the first time the joiner connects with another connect, that old
// answer goes to it first, just before what the host says to the new one:
// the order a delayed network may well bring them in.
class StaleAnswers {
 public:
  explicit StaleAnswers(int hostPort)
      : net_(hostPort, [this](bool toHost, const uint8_t* d, size_t n) { return Lose(toHost, d, n); }) {}
  int Port() const { return net_.Port(); }
  // A punch for `sessionId` from this side's port to 127.0.0.1:port.
  void Punch(int port, uint64_t sessionId) const { net_.SendFromFront(port, session::EncodePunch(sessionId)); }
  std::atomic<bool> Blocked{true};
  std::atomic<bool> Replayed{false};

 private:
  bool Lose(bool toHost, const uint8_t* d, size_t n) {
    const auto head = session::ReadEnetConnect(d, n);
    if (toHost) {
      if (head && head->HasConnect && !head->Verify) {
        if (!firstConnect_) firstConnect_ = head->ConnectId;
        if (*firstConnect_ != head->ConnectId && !kept_.empty() && !Replayed) {
          net_.ToJoiner(kept_.data(), kept_.size());
          Replayed = true;
        }
      }
      return false;
    }
    if (!Blocked) return false;
    if (head && head->Verify && kept_.empty()) kept_.assign(d, d + n);
    return true;
  }

  std::vector<uint8_t> kept_;
  std::optional<uint32_t> firstConnect_;
  session::Between net_;  // last: its thread calls Lose until it is gone
};

TEST_F(SessionTest, AJoinTriedAgainIsNotEndedByTheAnswerToTheFailedTry) {
  Peer& host = Add();
  host.Play.Open("GAME", "HOST");
  ASSERT_TRUE(host.Play.Opened());
  StaleAnswers net(host.Play.LocalPort());

  session::NetConfig cfg = LoopbackJoiner(8);  // the joiner's own port, the same for both tries
  cfg.JoinMs = 1000;
  const session::FoundSession found = FoundAt(host, net.Port());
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
  int listedPort = 0;
  const int listed = session::LoopbackUdpSocket(listedPort);  // takes what comes, answers nothing

  session::NetConfig cfg = LoopbackJoiner(9);
  cfg.JoinMs = 3000;
  cfg.Traversal = true;
  const session::FoundSession found = FoundAt(host, listedPort);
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
