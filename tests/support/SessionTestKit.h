// Network helpers for the session tests: a lossy UDP relay, raw datagrams, a
// pair of network namespaces joined by a veth pair (loopback and own
// namespaces only), and the tests' access to a session component.
#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/DXPlay.h"
#include "session/SessionNet.h"

namespace tw {

// What only tests do with a session component.
struct TDXPlayTestAccess {
  // Drops the session the way a killed process does (no goodbye, no events
  // here); the others see this player vanish.
  static void Vanish(TDXPlay& p) { p.Reset(); }
  // What an outsider reads in a search answer or a directory list.
  static uint64_t SessionId(const TDXPlay& p) { return p.net_ ? p.net_->SessionId() : 0; }
};

// The game messages a session component sends to each listed player and
// takes from each player, by session: a test knows every message between two
// players is through when the sender's count to the receiver and the
// receiver's from the sender agree.
class MessageTally {
 public:
  // Counts what `p` sends and takes from now on (its send and take hooks).
  void Attach(TDXPlay& p);
  // In the session `p` is in now.
  uint64_t SentTo(const TDXPlay& p, uint32_t id) const { return Count(sent_, p, id); }
  uint64_t TakenFrom(const TDXPlay& p, uint32_t id) const { return Count(taken_, p, id); }

 private:
  using Counts = std::map<std::pair<uint64_t, uint32_t>, uint64_t>;
  static uint64_t Count(const Counts& c, const TDXPlay& p, uint32_t id) {
    auto it = c.find({TDXPlayTestAccess::SessionId(p), id});
    return it == c.end() ? 0 : it->second;
  }
  Counts sent_, taken_;
};

}  // namespace tw

namespace tw::session {

// Forwards datagrams between one client (whoever sends to Port()) and
// 127.0.0.1:targetPort, dropping `dropPercent` of them and holding back
// `delayPercent` for a few milliseconds (which also reorders them).
class LossyRelay {
 public:
  LossyRelay(int targetPort, int dropPercent, int delayPercent, uint32_t seed);
  ~LossyRelay();
  int Port() const { return port_; }
  int Dropped() const { return dropped_; }

 private:
  void Run(uint32_t seed);
  int front_ = -1, back_ = -1, port_ = 0, target_;
  int drop_, delay_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

// A lossy network between up to eight peers on this machine. Peer i binds
// its sockets on PeerIp(i) (127.0.1.i+1); the others reach it only at
// AliasIp(i) (127.0.2.i+1), where this network stands for it on every port
// that is asked. A datagram from PeerIp(j):x to AliasIp(i):y arrives at
// PeerIp(i):y from AliasIp(j):x, so every peer sees every other at its alias,
// the way hosts on a network see each other's addresses: joins, the mesh
// links and searches all pass here. Each datagram is dropped with
// `DropPercent`, else held for the link's own delay plus a jitter (together
// at most `MaxDelayMs`), which reorders what follows closely.
class LossyNetwork {
 public:
  struct Faults {
    int DropPercent = 10;
    int MaxDelayMs = 300;
    // Of MaxDelayMs, what varies from datagram to datagram (each pair of
    // peers has a fixed delay of up to the rest); -1: a third.
    int JitterMs = -1;
    int Jitter() const { return JitterMs >= 0 ? std::min(JitterMs, MaxDelayMs) : MaxDelayMs - MaxDelayMs * 2 / 3; }
  };
  // `ports`: where the peers listen (their session ports), opened at once on
  // every alias; other ports open as the peers send from them.
  LossyNetwork(int peers, const std::vector<int>& ports, Faults faults, uint32_t seed);
  ~LossyNetwork();
  LossyNetwork(const LossyNetwork&) = delete;
  LossyNetwork& operator=(const LossyNetwork&) = delete;

  // Decides for each datagram from peer `from` to peer `to` (at `port`)
  // whether it is lost on purpose, beside the random losses.
  using Filter = std::function<bool(int from, int to, int port, const uint8_t* data, size_t size)>;
  void SetFilter(Filter f);

  static std::string PeerIp(int i);
  static std::string AliasIp(int i);
  std::vector<std::string> Aliases() const;
  bool Ready() const { return ready_; }
  int Dropped() const { return dropped_; }
  int Passed() const { return passed_; }

 private:
  struct Impl;
  void Run();
  std::unique_ptr<Impl> impl_;
  std::mutex filterMu_;
  Filter filter_;
  int peers_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0}, passed_{0};
  std::thread thread_;
};

// Settings of a session component that stays on this machine: the test's
// GUID and base port, bound to 127.0.0.1, its searches asking there alone.
void LoopbackOnly(TDXPlay& p, const std::string& guid, int port);

// A member of a session that says whatever a test makes it say: a bare
// session component that joins as a player does (it is listed, its link is a
// member's) and sends raw GAME payloads, keeping what it receives. As an
// outsider it sends them on a link of its own that never said HELLO.
class HostileMember {
 public:
  HostileMember(const std::string& guid, int port);
  TDXPlay Play;
  MessageTally Tally;
  std::vector<std::vector<uint8_t>> Got;
  // Joins the first session of that name found on this machine.
  void Join(const std::string& session, const std::string& name) { Play.JoinSession(session, name); }
  // To every other listed player, as any player's message goes.
  void Send(std::vector<uint8_t> payload) { Play.SendMessage(0, payload.data(), static_cast<int>(payload.size())); }
  // As a raw GAME packet on a mesh link to the player at `port`; true if the
  // link was taken in at all.
  static bool SendAsOutsider(int port, const std::vector<uint8_t>& payload);
};

// A GUID of one test alone (`tag`: four hex digits naming its suite), so that
// sessions of tests running beside it are never listed; and the first port
// of a session port range of its own, most likely free.
std::string UniqueGuid(const char* tag);
int UniquePortBase();

// Sends one datagram from a fresh socket to 127.0.0.1:port.
void SendDatagram(int port, const std::vector<uint8_t>& bytes);
// A UDP socket on 127.0.0.1 at a free port (-1 if none), and that port.
int LoopbackUdpSocket(int& port);

// Stands between one joiner (whoever sends to Port()) and a host at
// 127.0.0.1:hostPort: what `lose` takes is lost, the rest passed on. `lose`
// runs on the proxy's own thread, and may send to the joiner itself there.
class Between {
 public:
  using Lose = std::function<bool(bool toHost, const uint8_t* data, size_t size)>;
  Between(int hostPort, Lose lose);
  ~Between();
  Between(const Between&) = delete;
  Between& operator=(const Between&) = delete;
  int Port() const { return port_; }
  // To the joiner, as from the host (only from within `lose`).
  void ToJoiner(const uint8_t* data, size_t size);
  // From the joiner's side of the proxy to 127.0.0.1:port.
  void SendFromFront(int port, const std::vector<uint8_t>& bytes) const;
  std::atomic<int> Lost{0};

 private:
  void Run();
  Lose lose_;
  int hostPort_ = 0, front_ = -1, back_ = -1, port_ = 0;
  sockaddr_in joiner_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Stands in for the directory's introducer at 127.0.0.1:Port(): each
// datagram is answered with what `answer` makes of it (nothing when that is
// empty) `delayMs` later, from Port() or, `elsewhere`, from another port.
// With a `router` kind, the server's relay stands beside it at Port() + 1,
// and both answer WHERE as the server does, as seen through a router of
// that kind: 'c' every answer gets in; 'p' the relay's answer to a WHERE
// sent to the introducer is kept out; 's' the relay sees another port.
// Either sees us at kStandInPublicIp, our router's public address.
inline constexpr uint32_t kStandInPublicIp = 0xCB007109;  // 203.0.113.9
class StandInIntroducer {
 public:
  using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
  StandInIntroducer(Answer answer, int delayMs, bool elsewhere = false, char router = 0);
  ~StandInIntroducer();
  StandInIntroducer(const StandInIntroducer&) = delete;
  StandInIntroducer& operator=(const StandInIntroducer&) = delete;
  uint16_t Port() const { return static_cast<uint16_t>(port_); }
  std::atomic<int> Heard{0};

 private:
  void Run();
  Answer answer_;
  char router_ = 0;
  int delayMs_ = 0, fd_ = -1, out_ = -1, relay_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
// The introducer's answers: a cookie, and "seen" (ip in host order).
std::vector<uint8_t> IntroducerCookie(uint64_t cookie);
std::vector<uint8_t> IntroducerSeen(uint32_t ip, uint16_t port);

// Connects to 127.0.0.1:port as a session link of `connectKind`, sends the
// packets in order, waits `lingerMs`, and vanishes. True if it got connected.
bool SendLinkPackets(int port, uint32_t connectKind, const std::vector<std::vector<uint8_t>>& packets, int lingerMs);

// What became of a link a stranger opened: connected at all, ended by the
// other side (and with which reason), and the packets it was sent.
struct LinkOutcome {
  bool Connected = false;
  bool Ended = false;
  uint32_t Reason = 0;
  std::vector<std::vector<uint8_t>> Received;
};
// As SendLinkPackets, from `bindIp` (any 127.x.y.z), waiting up to `waitMs`
// for the other side to end the link; with `endWith` set it ends the link
// itself, with that reason, once the first packet has come.
LinkOutcome ProbeLink(const std::string& bindIp, int port, uint32_t connectKind,
                      const std::vector<std::vector<uint8_t>>& packets, int waitMs, int64_t endWith = -1);

// Two network namespaces linked by a veth pair, 192.0.2.1/24 and 192.0.2.2/24
// (a documentation range, reachable only between the two). Needs root and
// `ip netns`; Ready() is false otherwise. Enter(i) moves the calling thread
// into namespace i; Home() back to where it started.
class NetnsPair {
 public:
  NetnsPair();
  ~NetnsPair();
  bool Ready() const { return ready_; }
  bool Enter(int i);
  void Home();

 private:
  std::string names_[2];
  int home_ = -1;
  int fds_[2] = {-1, -1};
  bool ready_ = false;
};

}  // namespace tw::session
