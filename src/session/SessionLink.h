// What the session component's own files share: the clock, the state of one
// link, and the limits of internet play. Not for the floors above.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "session/SessionNet.h"

namespace tw::session {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline uint64_t RandomU64() {
  std::random_device rd;
  uint64_t v = 0;
  while (v == 0) v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return v;
}

inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

inline bool ParseIpv4(const std::string& s, uint32_t& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  ip = ntohl(a.s_addr);
  return true;
}

struct SessionNet::Link {
  ENetPeer* Peer = nullptr;
  uint32_t Id = 0;
  std::string Name;
  bool Member = false;     // listed player on this link
  bool Outgoing = false;   // we connected (join or mesh)
  bool Connected = false;  // ENet connect completed
  uint32_t Kind = 0;       // ConnectKind
  int64_t Since = 0;
  bool TimedOut = false;
  int64_t TimedOutAt = 0;
  // A member reached through another player's relay (no ENet peer of its own).
  bool Relayed = false;
  uint32_t Ip = 0;  // its address as last known (for a welcome's roster)
  uint16_t Port = 0;
  uint32_t RouteId = 0;  // the player our packets to it went through last (kServerRoute: the server)
  int64_t ResendAt = 0;  // through the server: when what is unacknowledged goes again
  uint32_t NextSeq = 1;  // our next numbered packet to it
  uint32_t Expect = 1;   // its next numbered packet to us
  struct Numbered {
    uint32_t Seq = 0;
    std::vector<uint8_t> Body;
    int64_t SentAt = 0;  // through the server, last (0: not yet)
    bool Again = false;  // sent through the server more than once
  };
  std::deque<Numbered> Unacked;
  int ServerRttMs = 0;  // the round trip through the server, as its acks show (0: not yet known)
  bool AckDue = false;
  // A mesh link whose hello came before the host's introduction of that
  // player: held (with what it sends meanwhile) until the introduction comes
  // or the join time runs out.
  bool AwaitingIntro = false;
  bool Refused = false;  // told why it is not taken; its disconnect is under way
  std::vector<std::vector<uint8_t>> Held;
  int64_t LastHeard = 0;
  int64_t LastDatagram = 0;  // the last ENet datagram from its peer (for the trace)
  int64_t HeardThroughPlayer = 0, HeardThroughServer = 0;  // a relayed end, last heard each way
  int64_t LastAckSent = 0;  // our last keep-alive to a relayed end
  uint32_t LastPing = 0;    // our last ping of our own (ENet's time)
};


// A link the world server's relay carries (a join no direct path carries):
// ENet talks to a loopback socket of ours that stands in for the other end;
// what ENet sends there goes to the relay as tunnel datagrams, and what the
// relay passes back is handed to ENet as if it came from the stand-in.
struct SessionNet::Tunnel {
  int Fd = -1;
  uint16_t Port = 0;        // the stand-in is 127.0.0.1:Port
  bool AsNewcomer = false;  // our side is the newcomer's (else the host's that let it in)
  uint32_t Handle = 0;
  Endpoint Real;            // the host's side: where the introducer saw the newcomer
  int64_t Heard = 0;        // the last datagram either way
  Tunnel() = default;
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;
  ~Tunnel();
};
inline constexpr size_t kMaxTunnels = 8;
inline constexpr size_t kMaxAdmitted = 8;
inline constexpr int kTunnelIdleMs = 30000;
inline constexpr int kAdmitEveryMs = 1000;
inline constexpr int kAdmittedForMs = 60000;
// What ENet puts in one datagram on a tunnelled link: with the relay's
// head it stays within the relay's largest datagram.
inline constexpr uint32_t kTunnelMtu = 1100;

// Numbered packets waiting for their ack on one relayed link: far beyond what
// a match sends while a route changes. Past this the other end is gone.
inline constexpr size_t kMaxUnacked = 4096;
inline constexpr size_t kMaxPunches = 16;
// Of those, the places kept for the introducer's (verified) introductions;
// the rest are for members named by the host or the welcome.
inline constexpr size_t kMaxDirectoryPunches = 8;
// Introductions remembered at once, and what a held link may buffer.
inline constexpr size_t kMaxIntros = 32;
inline constexpr size_t kMaxHeld = 256;
// What ENet itself takes before we look (kMaxPacket is what we take): a
// longer packet is refused at once rather than left to stall the link.
inline constexpr size_t kMaxEnetPacket = 65536;
inline constexpr int kPunchEveryMs = 200;
inline constexpr int kIntentEveryMs = 500;
inline constexpr int kBeaconEveryMs = 5000;
// Pairs we pass packets between, remembered for the server's tally; a pair
// not passed on this long is no longer counted.
inline constexpr size_t kMaxPassedOn = 128;
inline constexpr int kPassedOnMs = 10000;
inline constexpr int kTallyEveryMs = 5000;
// The route of a link relayed by the world server rather than a player.
inline constexpr uint32_t kServerRoute = 0xFFFFFFFF;
// A member asks the server's relay to bind it this often (more often until
// it is bound), and counts on it for this long after its last word.
inline constexpr int kRelayBindEveryMs = 10000;
inline constexpr int kRelayFirstBindEveryMs = 1000;
inline constexpr int kRelayEarlyAsks = 20;
inline constexpr int kRelayBoundForMs = 25000;
// Unacknowledged packets through the server's relay go again this often, at
// most this many at a time (the server's datagrams may be lost).
inline constexpr int kServerResendMs = 300;
inline constexpr int kServerResendMostMs = 1000;
inline constexpr size_t kServerResendMost = 32;
// A connect on the internet is sent again this often until answered: it
// gets in only once the other side's punch has opened its router, and on a
// lossy path many are lost.
inline constexpr uint32_t kConnectResendMs = 250;

}  // namespace tw::session
