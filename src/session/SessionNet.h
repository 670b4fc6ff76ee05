// The network side of the session component: one ENet host per open session,
// a full mesh of reliable links (one per other player), the search datagrams,
// and a service thread that only moves bytes and queues events. Everything the
// game sees is taken from the event queue on the game's thread (TDXPlay::Pump).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace tw::session {

// An IPv4 endpoint, address in host byte order.
struct Endpoint {
  uint32_t Ip = 0;
  uint16_t Port = 0;
};

// The longest round trip a leg to the directory is reported as (ms).
inline constexpr int kMaxLegMs = 9999;

struct NetConfig {
  std::string Guid;
  int MaxPlayers = 6;
  std::string BindAddress;  // "" = every interface
  int BasePort = 47624;     // the first port of the session port range
  int PortSpan = 16;        // ports BasePort .. BasePort + PortSpan - 1
  int JoinMs = 5000;
  int KeepAliveMs = 500;
  int TimeoutMs = 8000;
  int LostGraceMs = 1000;
  // Internet play: newcomers and members open their routers to each other
  // (punches, introduced by the host and by the directory's introducer), and
  // a member not linked directly within DirectMs of the welcome is reached
  // through another player's relay. Off on the local network.
  bool Traversal = false;
  Endpoint Introducer;  // the directory's UDP introducer (0: none)
  int DirectMs = 2500;
  // The world server's relay of last resort (0: none): members bind to it,
  // and a pair that can reach each other neither directly nor through a
  // player goes through it.
  Endpoint Relay;
  // What happens to the links, a line at a time (empty: nothing is said);
  // called on the session's thread.
  std::function<void(const std::string&)> Trace;
};

struct FoundSession {
  std::string Name;
  Endpoint Host;
  uint64_t SessionId = 0;
  int Players = 0;
  int MaxPlayers = 0;
};

struct Member {
  uint32_t Id = 0;
  std::string Name;
};

struct NetEvent {
  enum Kind { Add, Delete, Message, Lost } Type = Add;
  uint32_t Id = 0;
  std::string Name;
  std::vector<uint8_t> Data;
};

// Why a join failed (for the error text).
class JoinError : public std::exception {
 public:
  const char* what() const noexcept override { return "join failed"; }
};

// Starts ENet once per process. False when it cannot be started.
bool InitNetwork();

struct RelayPacket;
struct IntroducePacket;
struct HelloPacket;

class SessionNet {
 public:
  // Hosts a new session; the local player gets ID 1. Throws JoinError when no
  // port can be bound.
  static std::unique_ptr<SessionNet> Create(const NetConfig& cfg, const std::string& sessionName,
                                            const std::string& playerName);
  // Joins a found session and connects to every member; `others` receives the
  // members present, oldest first. Throws JoinError on refusal or time-out.
  static std::unique_ptr<SessionNet> Join(const NetConfig& cfg, const FoundSession& session,
                                          const std::string& playerName, std::vector<Member>& others);
  ~SessionNet();  // vanishes: drops every link without a word (use Leave first)
  SessionNet(const SessionNet&) = delete;
  SessionNet& operator=(const SessionNet&) = delete;

  // Says goodbye to every other player and waits briefly for their answers.
  void Leave();

  uint32_t LocalId() const { return myId_; }
  uint16_t BoundPort() const { return boundPort_; }
  uint64_t SessionId() const { return sessionId_; }
  // The key the directory binds this session's listing to: made from the
  // secret every member holds (32 hex digits), so that whoever hosts next can
  // take the listing over and nobody outside can.
  std::string ListingKey() const;
  // Members reached through a relay (another member's or the server's) ...
  int RelayedMembers() const { return relayedCount_.load(); }
  // ... and of them, those through the world server's.
  int ServerRelayedMembers() const { return serverRelayedCount_.load(); }
  // A listed host's round trip to the directory's introducer, its beacons
  // timed to their answers (smoothed): ms, -1 before the first answer.
  int DirectoryLegMs() const { return directoryLegMs_.load(); }
  // The directory entry's ticket while this peer's session is listed ("" when
  // not): the session socket then beacons to the introducer (Traversal).
  void SetDirectoryTicket(const std::string& ticket);
  // Queues a game payload for one player (0 = all others).
  void Send(uint32_t toId, const uint8_t* data, size_t size);
  // Takes the oldest queued event.
  bool Poll(NetEvent& out);

 private:
  struct Link;
  SessionNet(const NetConfig& cfg);
  bool Bind();
  void Start();
  void Stop();
  void Run();
  void Step(int waitMs);
  void Handle(_ENetEvent& ev);
  void OnReceive(Link& link, const uint8_t* data, size_t size);
  void CheckTimers();
  void Answer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
  // Reliable and in order; `alone`: unsequenced, never held behind what is
  // still on its way (for packets that may be lost and repeat themselves).
  void SendPacket(_ENetPeer* peer, const std::vector<uint8_t>& bytes, bool alone = false);
  void Queue(NetEvent ev);
  void Drop(Link* link);
  // A member is gone: the game is told, the trace says why, the link goes.
  void Remove(Link* link, const std::string& why);
  void Note(const std::string& what) const {
    if (cfg_.Trace) cfg_.Trace(what);
  }
  bool IsHost() const;
  int PlayerCount() const;
  bool IdInUse(uint32_t id) const;
  Link* NewLink(_ENetPeer* peer);
  size_t InboxSize();
  // Resets the oldest incoming links that have not introduced themselves
  // until at most `keep` are left.
  void DropOldestPendingBeyond(size_t keep);
  void TunePeer(_ENetPeer* peer);
  void OpenThrottle(_ENetPeer* peer);
  uint32_t ResendCap() const;
  void CapResendTimes(_ENetPeer* peer) const;
  void PingWhileUnanswered(_ENetPeer* peer);
  void PaceUnverified(_ENetPeer* peer);
  // Takes a datagram that names our side of a half-open link as the
  // acknowledgement of our answer (SessionPacing.cpp).
  void ProveAnswered(_ENetHost* host);
  void ForgetConfirmed();
  static int Intercept(_ENetHost* host, _ENetEvent* ev);
  // Takes a hello that waits for the host's introduction when one has come;
  // refuses it when the introduction names another address.
  void TryAdmit(Link& link);
  void Admit(Link& link);
  void OnIntroduce(const IntroducePacket& intro, const Link& from);
  void Refuse(Link& link, uint32_t reason);
  // Another member refused us: this peer is out of the session.
  void Expelled();
  // Ends the links whose peers sent what no link of ours takes.
  void RefuseTooLong();

  // Internet play (NetConfig::Traversal).
  struct Punch {
    Endpoint To;
    int64_t Next = 0;
    int64_t Until = 0;
    bool Directory = false;  // at the introducer's word (else a member's or the welcome's)
  };
  // A newcomer an older member named: its hello is taken from that address
  // when that member is (or was, when it spoke) the host.
  struct Intro {
    uint32_t Id = 0;
    uint32_t From = 0;
    bool FromHost = false;
    Endpoint At;
    int64_t Since = 0;
  };
  const Intro* HostsIntro(uint32_t id) const;
  void SendDatagram(const std::vector<uint8_t>& bytes, uint32_t ip, uint16_t port);
  void OnIntroducer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
  void AddPunch(uint32_t ip, uint16_t port, bool directory = false);
  void FollowPunch(uint32_t ip, uint16_t port);
  void ServiceTraversal(int64_t now);
  // The oldest member this peer is directly linked to, other than `to`: the
  // player that relays toward `to`.
  Link* Route(uint32_t to) const;
  Link* RouteFor(const Link& end, int64_t now) const;
  // The oldest member older than this peer: the host, unless this peer is.
  Link* HostLink() const;
  void RelayToward(Link& end, uint8_t kind, const HelloPacket* hello, const uint8_t* payload, size_t size);
  void SendOnRoute(Link& end, Link& via, const std::vector<uint8_t>& body);
  void SwitchToRelay(Link& link, int64_t now);
  void OnRelay(Link& from, const uint8_t* data, size_t size, uint32_t to);
  void OnRelayed(const RelayPacket& r, bool throughServer = false);
  // The world server's relay (SessionServerRelay.cpp): the binding kept
  // while in a session, its datagrams, and the relayed links it carries.
  void ServiceServerRelay(int64_t now);
  bool OnServerRelay(const uint8_t* data, size_t size, uint32_t ip, uint16_t port);
  bool ServerRelayReady(int64_t now) const;
  void SendThroughServer(Link& end, const std::vector<uint8_t>& body);
  // Takes a relayed link to the server's relay (sending what waits) or
  // resends what is still unacknowledged there.
  void KeepServerRoute(Link& link, int64_t now);
  // A join no direct path carries, through the server's relay
  // (SessionTunnel.cpp): the host lets an introduced newcomer try there;
  // the newcomer, once its direct attempt has had its time, binds there and
  // joins over ENet tunnelled through it.
  struct Tunnel;
  void AdmitThroughRelay(uint32_t ip, uint16_t port, int64_t now);
  void ServiceRelayJoin(int64_t now);
  bool OnRelayNewcomer(const uint8_t* data, size_t size);
  // A tunnel datagram from the relay handed to ENet as from its stand-in:
  // -1 not one, 0 handed over (the host's received data now is ENet's), 1 dropped.
  int Untunnel(_ENetHost* host);
  Tunnel* OpenTunnel(bool asNewcomer, uint32_t handle, Endpoint real);
  // What ENet sent to the stand-ins goes to the relay; idle tunnels close.
  void PumpTunnels();
  // Where a link's player is as the host sees it (a tunnelled one: where the
  // introducer saw it).
  Endpoint SeenAt(const Link& link) const;
  int TunnelledMembers() const;

  NetConfig cfg_;
  _ENetHost* host_ = nullptr;
  uint16_t boundPort_ = 0;
  uint64_t sessionId_ = 0;
  std::string sessionName_;
  uint32_t myId_ = 0;
  std::string myName_;
  uint32_t maxId_ = 0;
  std::vector<std::unique_ptr<Link>> links_;
  bool lost_ = false;
  int64_t socketFailingSince_ = 0;  // when the socket began to fail (0: it works)
  std::vector<Punch> punches_;
  std::vector<Intro> intros_;
  std::vector<uint16_t> tooLong_;  // ENet peer numbers, from Intercept
  struct Heard {
    uint32_t Host = 0;  // as ENet keeps it (network order)
    uint16_t Port = 0;
    uint32_t At = 0;    // ENet's service time
    uint16_t Peer = 0;  // the peer number it names (0xFFF: a connect)
    uint32_t ConnectId = 0;  // a connect's (0: none)
  };
  std::vector<Heard> heardFrom_;  // sources of this step's ENet datagrams
  // Connects answered and not yet confirmed: since when (ENet's time), so
  // that one goes after the join time whatever else comes from its address.
  struct HalfOpen {
    const _ENetPeer* Peer = nullptr;
    uint32_t ConnectId = 0;
    uint32_t Since = 0;
  };
  std::vector<HalfOpen> halfOpen_;
  uint64_t intentCookie_ = 0;      // the introducer's cookie for our intents (join)
  std::array<uint8_t, 16> secret_{};
  int64_t welcomedAt_ = 0;
  int directMs_ = 0;  // the direct time of this join (NetConfig::DirectMs or longer on a slow path)
  int64_t nextIntent_ = 0;
  int64_t nextBeacon_ = 0;
  int64_t beaconSentAt_ = 0;  // the beacon waiting for its answer (0: none)
  std::string beaconTicket_;   // the session thread's copy
  std::mutex ticketMu_;
  std::string ticket_;         // guarded by ticketMu_
  struct ServerRelay {
    int64_t NextAsk = 0;
    int64_t BoundAt = 0;  // its last word that we are bound (0: never)
    int Asked = 0;        // asks sent
    int64_t TalliedAt = 0;                // our last tally ...
    std::pair<int, int> Tallied{-1, -1};  // ... and what it said
  };
  // Pairs of players we pass packets between (lower id, higher id), and
  // when we last did.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, int64_t>> passedOn_;
  // Sends the server's relay our tally when bound: after each binding, when
  // it changed (at most once a second), and every few seconds.
  void Tally(int64_t now, bool bound);
  // The counts of members reached through a relay, from the links as they are.
  void RecountRelayed();
  ServerRelay serverRelay_;
  std::vector<std::unique_ptr<Tunnel>> tunnels_;
  struct Admitted {
    uint32_t Handle = 0;
    Endpoint At;
    int64_t SentAt = 0;
  };
  std::vector<Admitted> admitted_;  // newcomers this host let try through the relay
  uint32_t nextHandle_ = 0;
  struct RelayJoin {
    int64_t From = 0;     // when the join may go through the relay (its direct time over)
    int64_t NextAsk = 0;
    uint32_t Handle = 0;  // bound: the handle and key the relay gave us
    std::array<uint8_t, 16> Key{};
    bool Switched = false;  // the join link goes through the tunnel now
  };
  RelayJoin relayJoin_;

  // Join phase (before the thread starts).
  Link* joinHost_ = nullptr;
  bool welcomed_ = false;
  bool joinFailed_ = false;
  std::vector<Member> joinRoster_;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> relayedCount_{0};
  std::atomic<int> serverRelayedCount_{0};
  std::atomic<int> directoryLegMs_{-1};
  int wakeFd_ = -1;

  struct Outgoing {
    uint32_t To;
    std::vector<uint8_t> Bytes;
  };
  std::mutex mu_;
  std::deque<NetEvent> inbox_;
  std::deque<Outgoing> outbox_;
};

}  // namespace tw::session
