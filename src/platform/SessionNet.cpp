// ENet side of the session component; the wire format is in docs/protocol.md.
#include "platform/SessionNet.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/time.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/SessionParse.h"
#include "platform/SessionWire.h"

namespace tw::session {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t RandomU64() {
  std::random_device rd;
  uint64_t v = 0;
  while (v == 0) v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return v;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ParseIpv4(const std::string& s, uint32_t& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
  ip = ntohl(a.s_addr);
  return true;
}

// ENet's compressor context is the one per-host slot of user data that ENet
// hands back to us; a compressor that never compresses leaves the wire as is.
size_t NoCompress(void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t) { return 0; }
size_t NoDecompress(void*, const enet_uint8*, size_t, enet_uint8*, size_t) { return 0; }

}  // namespace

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
  uint32_t RouteId = 0;  // the player our packets to it went through last
  uint32_t NextSeq = 1;  // our next numbered packet to it
  uint32_t Expect = 1;   // its next numbered packet to us
  std::deque<std::pair<uint32_t, std::vector<uint8_t>>> Unacked;
  bool AckDue = false;
  int64_t LastHeard = 0;
  int64_t LastSent = 0;
};

namespace {
// Numbered packets waiting for their ack on one relayed link: far beyond what
// a match sends while a route changes. Past this the other end is gone.
constexpr size_t kMaxUnacked = 4096;
constexpr size_t kMaxPunches = 16;
constexpr int kPunchEveryMs = 200;
constexpr int kIntentEveryMs = 500;
constexpr int kBeaconEveryMs = 5000;
}  // namespace

bool InitNetwork() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

std::vector<uint32_t> SearchTargets(const std::string& hostName, const std::vector<std::string>& broadcast) {
  std::vector<uint32_t> out;
  std::string name = Trim(hostName);
  if (!name.empty()) {
    uint32_t ip = 0;
    if (ParseIpv4(name, ip)) return {ip};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
    for (addrinfo* r = res; r; r = r->ai_next) {
      auto* sin = reinterpret_cast<sockaddr_in*>(r->ai_addr);
      uint32_t v = ntohl(sin->sin_addr.s_addr);
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    freeaddrinfo(res);
    return out;
  }
  if (!broadcast.empty()) {
    for (const auto& b : broadcast) {
      uint32_t ip = 0;
      if (ParseIpv4(Trim(b), ip)) out.push_back(ip);
    }
    return out;
  }
  ifaddrs* ifs = nullptr;
  if (getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
      uint32_t v = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    freeifaddrs(ifs);
  }
  if (out.empty()) out.push_back(0xFFFFFFFFu);
  return out;
}

std::vector<FoundSession> Search(const NetConfig& cfg, const std::vector<uint32_t>& targets, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  uint32_t bindIp = 0;
  if (!cfg.BindAddress.empty() && ParseIpv4(cfg.BindAddress, bindIp)) local.sin_addr.s_addr = htonl(bindIp);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  uint32_t nonce = static_cast<uint32_t>(RandomU64());
  const std::vector<uint8_t> query = EncodeQuery({kProtocolVersion, nonce, cfg.Guid});

  std::vector<FoundSession> found;
  const int rounds = 3;
  int64_t start = NowMs();
  int64_t deadline = start + std::max(timeoutMs, 1);
  for (int round = 0; round < rounds; ++round) {
    for (uint32_t ip : targets) {
      for (int p = 0; p < cfg.PortSpan; ++p) {
        int port = cfg.BasePort + p;
        if (port <= 0 || port > 65535) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
    }
    int64_t until = round + 1 < rounds ? start + (deadline - start) * (round + 1) / rounds : deadline;
    for (;;) {
      int64_t left = until - NowMs();
      if (left <= 0) break;
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      uint8_t buf[1024];
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n <= 0) continue;
      SearchAnswer a;
      if (!ParseAnswer(buf, static_cast<size_t>(n), a)) continue;
      if (a.Version != kProtocolVersion || a.Nonce != nonce || !SameGuid(a.Guid, cfg.Guid)) continue;
      FoundSession s;
      s.SessionId = a.SessionId;
      s.Players = a.Players;
      s.MaxPlayers = a.MaxPlayers;
      s.Name = std::move(a.Name);
      if (s.Players >= s.MaxPlayers) continue;
      s.Host.Ip = ntohl(from.sin_addr.s_addr);
      s.Host.Port = ntohs(from.sin_port);
      bool dup = std::any_of(found.begin(), found.end(),
                             [&](const FoundSession& f) { return f.SessionId == s.SessionId; });
      if (!dup) found.push_back(std::move(s));
    }
  }
  close(fd);
  return found;
}

SessionNet::SessionNet(const NetConfig& cfg) : cfg_(cfg) {
  cfg_.DirectMs = std::clamp(cfg_.DirectMs, 100, std::max(cfg_.JoinMs, 100));
}

bool SessionNet::Bind() {
  ENetAddress addr{};
  addr.host = ENET_HOST_ANY;
  uint32_t ip = 0;
  if (!cfg_.BindAddress.empty() && ParseIpv4(cfg_.BindAddress, ip)) addr.host = htonl(ip);
  // Room for the players and for as many links that are still introducing
  // themselves (half-open links cannot take the players' slots).
  size_t peers = static_cast<size_t>(std::max(cfg_.MaxPlayers, 1)) + kMaxPendingLinks + 2;
  // The first free port of the range, so that a search finds us; else any.
  for (int p = 0; p <= cfg_.PortSpan && !host_; ++p) {
    int port = p < cfg_.PortSpan ? cfg_.BasePort + p : 0;
    if (p < cfg_.PortSpan && (port <= 0 || port > 65535)) continue;
    addr.port = static_cast<enet_uint16>(port);
    host_ = enet_host_create(&addr, peers, 1, 0, 0);
  }
  if (!host_) return false;
  host_->maximumPacketSize = kMaxPacket;
  host_->maximumWaitingData = 64 * kMaxPacket;
  ENetAddress bound{};
  if (enet_socket_get_address(host_->socket, &bound) == 0) boundPort_ = bound.port;
  ENetCompressor c{};
  c.context = this;
  c.compress = NoCompress;
  c.decompress = NoDecompress;
  enet_host_compress(host_, &c);
  host_->intercept = &SessionNet::Intercept;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wakeFd_ >= 0;
}

std::unique_ptr<SessionNet> SessionNet::Create(const NetConfig& cfg, const std::string& sessionName,
                                               const std::string& playerName) {
  std::unique_ptr<SessionNet> net(new SessionNet(cfg));
  if (!net->Bind()) throw JoinError();
  net->sessionId_ = RandomU64();
  net->sessionName_ = sessionName;
  net->myId_ = 1;
  net->maxId_ = 1;
  net->myName_ = playerName;
  net->Start();
  return net;
}

std::unique_ptr<SessionNet> SessionNet::Join(const NetConfig& cfg, const FoundSession& session,
                                             const std::string& playerName, std::vector<Member>& others) {
  std::unique_ptr<SessionNet> net(new SessionNet(cfg));
  if (!net->Bind()) throw JoinError();
  net->sessionId_ = session.SessionId;
  net->sessionName_ = session.Name;
  net->myName_ = playerName;
  ENetAddress to{};
  to.host = htonl(session.Host.Ip);
  to.port = session.Host.Port;
  ENetPeer* peer = enet_host_connect(net->host_, &to, 1, kConnectJoin);
  if (!peer) throw JoinError();
  net->TunePeer(peer);
  Link* hostLink = net->NewLink(peer);
  hostLink->Outgoing = true;
  hostLink->Kind = kConnectJoin;
  net->joinHost_ = hostLink;

  // Over the internet the host's router lets us in only once the host has
  // sent toward us: the directory's introducer tells it where we are.
  const bool introduce = cfg.Traversal && cfg.Introducer.Ip != 0 && cfg.Introducer.Port != 0;
  int64_t deadline = NowMs() + cfg.JoinMs + (cfg.Traversal ? net->cfg_.DirectMs : 0);
  auto allLinked = [&] {
    if (!net->welcomed_) return false;
    for (auto& l : net->links_)
      if (l->Outgoing && !l->Connected) return false;
    return true;
  };
  while (!net->joinFailed_ && !allLinked() && NowMs() < deadline) {
    if (introduce && net->joinHost_ && !net->joinHost_->Connected && NowMs() >= net->nextIntent_) {
      net->SendDatagram(EncodeIntent(session.SessionId), cfg.Introducer.Ip, cfg.Introducer.Port);
      net->nextIntent_ = NowMs() + kIntentEveryMs;
    }
    net->Step(5);
  }
  if (net->joinFailed_ || !allLinked()) {
    net->Leave();
    throw JoinError();
  }
  net->joinHost_ = nullptr;
  others = net->joinRoster_;
  net->Start();
  return net;
}

SessionNet::~SessionNet() {
  Stop();
  if (host_) enet_host_destroy(host_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void SessionNet::Start() { thread_ = std::thread([this] { Run(); }); }

void SessionNet::Stop() {
  stop_ = true;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void SessionNet::Leave() {
  Stop();
  if (!host_) return;
  Step(0);  // what the game queued last still goes out before the goodbye
  for (auto& l : links_)
    if (l->Relayed) RelayToward(*l, kRelayBye, nullptr, nullptr, 0);
  int open = 0;
  for (auto& l : links_) {
    if (l->Peer) {
      // After what is still queued for the peer: a plain disconnect would drop it.
      enet_peer_disconnect_later(l->Peer, kLeaveGraceful);
      ++open;
    }
  }
  enet_host_flush(host_);
  ENetEvent ev;
  auto await = [&](int ms) {
    const int64_t deadline = NowMs() + ms;
    while (open > 0 && NowMs() < deadline) {
      int r = enet_host_service(host_, &ev, 10);
      if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) --open;
      if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
  };
  await(200);
  // On a slow or lossy link what was queued may not be through yet, and the
  // goodbye waits behind it: it goes now, alone, or the others would take
  // this player for vanished and wait out the time-out.
  for (auto& l : links_)
    if (l->Peer && l->Peer->state == ENET_PEER_STATE_DISCONNECT_LATER) enet_peer_disconnect(l->Peer, kLeaveGraceful);
  enet_host_flush(host_);
  await(100);
  links_.clear();
  enet_host_destroy(host_);
  host_ = nullptr;
}

void SessionNet::Run() {
  while (!stop_) Step(10);
}

void SessionNet::Step(int waitMs) {
  if (waitMs > 0) {
    pollfd fds[2] = {{static_cast<int>(host_->socket), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    poll(fds, 2, waitMs);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = read(wakeFd_, &v, sizeof v);
    }
  }
  std::deque<Outgoing> out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    out.swap(outbox_);
  }
  for (auto& o : out) {
    for (auto& l : links_) {
      if (!l->Member || l->TimedOut || !l->Connected) continue;
      if (o.To != 0 && o.To != l->Id) continue;
      if (l->Relayed)
        RelayToward(*l, kRelayGame, nullptr, o.Bytes.data() + 1, o.Bytes.size() - 1);
      else if (l->Peer)
        SendPacket(l->Peer, o.Bytes);
    }
  }
  ENetEvent ev;
  int served = 0;
  while (host_ && !lost_ && (served = enet_host_service(host_, &ev, 0)) > 0) Handle(ev);
  // The socket itself failing (no route, no interface) is what cuts this peer off.
  if (served < 0) {
    if (socketFailingSince_ == 0) socketFailingSince_ = NowMs();
  } else {
    socketFailingSince_ = 0;
  }
  if (host_ && !lost_) {
    CheckTimers();
    if (cfg_.Traversal) ServiceTraversal(NowMs());
    // Every peer, links still being made too: a lost answer to a connect
    // is resent as promptly as anything else.
    for (ENetPeer* p = host_->peers; p < host_->peers + host_->peerCount; ++p)
      if (p->state != ENET_PEER_STATE_DISCONNECTED) CapResendTimes(p);
    enet_host_flush(host_);
  }
}

void SessionNet::SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (p && enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
}

void SessionNet::Queue(NetEvent ev) {
  std::lock_guard<std::mutex> lock(mu_);
  inbox_.push_back(std::move(ev));
}

bool SessionNet::Poll(NetEvent& out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (inbox_.empty()) return false;
  out = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

void SessionNet::Send(uint32_t toId, const uint8_t* data, size_t size) {
  Outgoing o{toId, EncodeGame(data, size)};
  {
    std::lock_guard<std::mutex> lock(mu_);
    outbox_.push_back(std::move(o));
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void SessionNet::TunePeer(ENetPeer* peer) {
  enet_peer_ping_interval(peer, static_cast<enet_uint32>(std::max(cfg_.KeepAliveMs, 10)));
  // A link ends only after the whole time-out without a single acknowledgement
  // (resends are kept close together, see CapResendTimes).
  enet_uint32 mx = static_cast<enet_uint32>(std::max(cfg_.TimeoutMs, 50));
  enet_peer_timeout(peer, 1u << 20, mx, mx);
}

uint32_t SessionNet::ResendCap() const {
  return static_cast<uint32_t>(std::clamp(cfg_.TimeoutMs / 8, 50, 1000));
}

// ENet doubles a packet's resend time at every loss: on a lossy link a few
// losses in a row stretch it past the time-out and a live player would be
// dropped, or a message held for many seconds. Resends stay at most
// ResendCap() apart, so only silence for the whole time-out ends a link.
void SessionNet::CapResendTimes(ENetPeer* peer) const {
  const enet_uint32 cap = ResendCap();
  auto cap_list = [&](ENetList& list) {
    for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it)) {
      auto* c = reinterpret_cast<ENetOutgoingCommand*>(it);
      if (c->roundTripTimeout > cap) c->roundTripTimeout = cap;
    }
  };
  cap_list(peer->sentReliableCommands);
  cap_list(peer->outgoingCommands);
  if (!enet_list_empty(&peer->sentReliableCommands)) {
    auto* first = reinterpret_cast<ENetOutgoingCommand*>(enet_list_front(&peer->sentReliableCommands));
    const enet_uint32 due = first->sentTime + first->roundTripTimeout;
    if (ENET_TIME_LESS(due, peer->nextTimeout)) peer->nextTimeout = due;
  }
}

SessionNet::Link* SessionNet::NewLink(ENetPeer* peer) {
  links_.push_back(std::make_unique<Link>());
  Link* l = links_.back().get();
  l->Peer = peer;
  l->Since = NowMs();
  if (peer) peer->data = l;
  return l;
}

void SessionNet::Drop(Link* link) {
  if (link->Peer) link->Peer->data = nullptr;
  if (link == joinHost_) joinHost_ = nullptr;
  links_.erase(std::remove_if(links_.begin(), links_.end(), [&](auto& p) { return p.get() == link; }), links_.end());
}

bool SessionNet::IsHost() const { return myId_ != 0 && !HostLink(); }

int SessionNet::PlayerCount() const {
  int n = 1;
  for (auto& l : links_)
    if (l->Member) ++n;
  return n;
}

bool SessionNet::IdInUse(uint32_t id) const {
  if (id == myId_) return true;
  for (auto& l : links_)
    if (l->Member && l->Id == id) return true;
  return false;
}

void SessionNet::Handle(ENetEvent& ev) {
  Link* link = ev.peer ? static_cast<Link*>(ev.peer->data) : nullptr;
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
      if (link && link->Outgoing) {
        link->Connected = true;
        if (link->Kind == kConnectJoin) {
          SendPacket(ev.peer, EncodeJoin({kProtocolVersion, cfg_.Guid, sessionId_, myName_}));
        } else {
          link->Member = true;
          SendPacket(ev.peer, EncodeHello({sessionId_, myId_, myName_}));
        }
      } else if (!link) {
        // A member's mesh link may reach us while our own welcome is still on
        // its way (it was welcomed just after us): it is taken, and its hello
        // waits for nothing. A join link needs a session we belong to.
        const bool joining = myId_ == 0 && joinHost_ != nullptr;
        if ((myId_ == 0 && !(joining && ev.data == kConnectMesh)) ||
            (ev.data != kConnectJoin && ev.data != kConnectMesh)) {
          enet_peer_disconnect(ev.peer, kRefuseMalformed);
          break;
        }
        DropOldestPendingBeyond(kMaxPendingLinks - 1);
        TunePeer(ev.peer);
        Link* l = NewLink(ev.peer);
        l->Kind = ev.data;
        l->Connected = true;
      }
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      if (link && ev.packet) OnReceive(*link, ev.packet->data, ev.packet->dataLength);
      if (ev.packet) enet_packet_destroy(ev.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (!link) break;
      link->Peer = nullptr;
      ev.peer->data = nullptr;
      if (link == joinHost_ && !welcomed_) {
        joinFailed_ = true;
        Drop(link);
      } else if (link->Outgoing && !link->Connected) {
        joinFailed_ = true;  // a member we could not reach
        Drop(link);
      } else if (!link->Member) {
        Drop(link);
      } else if (ev.data == kLeaveTimeout) {
        link->TimedOut = true;
        link->TimedOutAt = NowMs();
      } else {
        Queue({NetEvent::Delete, link->Id, link->Name, {}});
        Drop(link);
      }
      break;
    default:
      break;
  }
}

void SessionNet::OnReceive(Link& link, const uint8_t* data, size_t size) {
  const Packet p = ParsePacket(data, size);
  if (!p.HasType) return;
  if (p.Type == kGame) {
    if (!link.Member || !p.Ok) return;
    if (InboxSize() >= kMaxInbox) {
      // Far more than any game sends between two frames: a flood. The
      // flooding peer is dropped (the others see it leave).
      if (link.Peer) enet_peer_disconnect(link.Peer, kRefuseMalformed);
      return;
    }
    Queue({NetEvent::Message, link.Id, {}, std::vector<uint8_t>(p.Payload, p.Payload + p.PayloadSize)});
    return;
  }
  if (p.Type == kJoin && !link.Outgoing && !link.Member && link.Kind == kConnectJoin) {
    const JoinPacket& j = p.Join;
    if (p.Ok && j.Version != kProtocolVersion) {
      enet_peer_disconnect(link.Peer, kRefuseVersion);  // a game of another version
      return;
    }
    if (!p.Ok || j.Name.empty()) {
      enet_peer_disconnect(link.Peer, kRefuseMalformed);
      return;
    }
    if (!SameGuid(j.Guid, cfg_.Guid) || j.SessionId != sessionId_ || !IsHost()) {
      enet_peer_disconnect(link.Peer, kRefuseNoSession);
      return;
    }
    if (PlayerCount() >= cfg_.MaxPlayers) {
      enet_peer_disconnect(link.Peer, kRefuseFull);
      return;
    }
    link.Id = ++maxId_;
    link.Name = j.Name;
    link.Member = true;
    WelcomePacket w;
    w.SessionId = sessionId_;
    w.Id = link.Id;
    w.MaxPlayers = static_cast<uint8_t>(std::clamp(cfg_.MaxPlayers, 1, 255));
    w.SessionName = sessionName_;
    std::vector<const Link*> others;
    for (auto& l : links_)
      if (l->Member && l.get() != &link && (l->Peer || l->Relayed) && !l->TimedOut) others.push_back(l.get());
    std::sort(others.begin(), others.end(), [](const Link* a, const Link* b) { return a->Id < b->Id; });
    w.Roster.push_back({myId_, myName_, 0, 0});
    for (const Link* l : others) {
      if (l->Peer)
        w.Roster.push_back({l->Id, l->Name, ntohl(l->Peer->address.host), l->Peer->address.port});
      else  // a member we relay for ourselves: address 0 says "through the relay"
        w.Roster.push_back({l->Id, l->Name, l->Ip, static_cast<uint16_t>(l->Ip ? l->Port : 1)});
    }
    SendPacket(link.Peer, EncodeWelcome(w));
    if (cfg_.Traversal) {
      // Every member's router must let the newcomer in: each sends toward it.
      const std::vector<uint8_t> intro = EncodeIntroduce({ntohl(link.Peer->address.host), link.Peer->address.port});
      for (const Link* l : others)
        if (l->Peer && l->Connected) SendPacket(l->Peer, intro);
    }
    Queue({NetEvent::Add, link.Id, link.Name, {}});
    return;
  }
  if (p.Type == kWelcome && &link == joinHost_ && !welcomed_) {
    const WelcomePacket& w = p.Welcome;
    if (!p.Ok || w.SessionId != sessionId_) {
      joinFailed_ = true;
      return;
    }
    myId_ = w.Id;
    maxId_ = w.Id;
    cfg_.MaxPlayers = w.MaxPlayers;
    if (!w.SessionName.empty()) sessionName_ = w.SessionName;
    for (const RosterEntry& e : w.Roster) {
      maxId_ = std::max(maxId_, e.Id);
      if (e.Ip == 0 && e.Port == 0) {
        link.Id = e.Id;
        link.Name = e.Name;
        link.Member = true;
      } else if (e.Ip == 0) {
        // The host itself reaches this member only through a relay.
        if (!cfg_.Traversal) {
          joinFailed_ = true;
          return;
        }
        Link* l = NewLink(nullptr);
        l->Outgoing = true;
        l->Kind = kConnectMesh;
        l->Id = e.Id;
        l->Name = e.Name;
        SwitchToRelay(*l, NowMs());
      } else {
        ENetAddress a{};
        a.host = htonl(e.Ip);
        a.port = e.Port;
        ENetPeer* peer = enet_host_connect(host_, &a, 1, kConnectMesh);
        if (!peer) {
          joinFailed_ = true;
          return;
        }
        TunePeer(peer);
        Link* l = NewLink(peer);
        l->Outgoing = true;
        l->Kind = kConnectMesh;
        l->Id = e.Id;
        l->Name = e.Name;
        l->Ip = e.Ip;
        l->Port = e.Port;
        if (cfg_.Traversal) AddPunch(e.Ip, e.Port);
      }
      joinRoster_.push_back({e.Id, e.Name});
    }
    std::sort(joinRoster_.begin(), joinRoster_.end(), [](const Member& a, const Member& b) { return a.Id < b.Id; });
    welcomed_ = true;
    welcomedAt_ = NowMs();
    return;
  }
  if (p.Type == kHello && !link.Outgoing && !link.Member && link.Kind == kConnectMesh) {
    const HelloPacket& h = p.Hello;
    if (!p.Ok || h.SessionId != sessionId_ || h.Id == 0 || IdInUse(h.Id) || PlayerCount() >= cfg_.MaxPlayers) {
      enet_peer_disconnect(link.Peer, kRefuseNoSession);
      return;
    }
    link.Id = h.Id;
    link.Name = h.Name;
    link.Member = true;
    maxId_ = std::max(maxId_, h.Id);
    Queue({NetEvent::Add, h.Id, h.Name, {}});
    return;
  }
  if (!cfg_.Traversal || !link.Member || !link.Peer) return;
  if (p.Type == kIntroduce && p.Ok && &link == HostLink()) {
    AddPunch(p.Introduce.Ip, p.Introduce.Port);
    return;
  }
  if (p.Type == kRelay && p.Ok) {
    OnRelay(link, data, size, p.Relay.Peer);
    return;
  }
  if (p.Type == kRelayed && p.Ok) {
    OnRelayed(p.Relay);
    return;
  }
  // Anything else is a broken or hostile peer: ignored.
}

size_t SessionNet::InboxSize() {
  std::lock_guard<std::mutex> lock(mu_);
  return inbox_.size();
}

void SessionNet::DropOldestPendingBeyond(size_t keep) {
  for (;;) {
    size_t pending = 0;
    Link* oldest = nullptr;
    for (auto& l : links_) {
      if (l->Member || l->Outgoing || !l->Peer) continue;
      ++pending;
      if (!oldest || l->Since < oldest->Since) oldest = l.get();
    }
    if (pending <= keep || !oldest) return;
    enet_peer_reset(oldest->Peer);
    oldest->Peer->data = nullptr;
    oldest->Peer = nullptr;
    Drop(oldest);
  }
}

void SessionNet::CheckTimers() {
  int64_t now = NowMs();
  // Links that never said who they are.
  for (size_t i = 0; i < links_.size();) {
    Link* l = links_[i].get();
    if (!l->Member && !l->Outgoing && l->Peer && now - l->Since > cfg_.JoinMs) {
      enet_peer_reset(l->Peer);
      Drop(l);
      continue;
    }
    ++i;
  }
  if (socketFailingSince_ != 0 && now - socketFailingSince_ > cfg_.TimeoutMs && myId_ != 0 && !joinHost_) {
    // This peer cannot send or receive at all: it is we who are cut off.
    lost_ = true;
    for (auto& l : links_)
      if (l->Peer) {
        enet_peer_reset(l->Peer);
        l->Peer->data = nullptr;
      }
    links_.clear();
    Queue({NetEvent::Lost, 0, {}, {}});
    return;
  }
  // Players that went silent are gone, however many: the others play on
  // without them (with two players, the survivor is left alone as host).
  // Silence cannot tell a dead peer from our own cut cable; our own socket
  // can, and that is checked first.
  for (size_t i = 0; i < links_.size();) {
    Link* l = links_[i].get();
    if (l->TimedOut && now - l->TimedOutAt >= cfg_.LostGraceMs) {
      Queue({NetEvent::Delete, l->Id, l->Name, {}});
      Drop(l);
      continue;
    }
    ++i;
  }
}

int SessionNet::Intercept(ENetHost* host, ENetEvent*) {
  auto* self = static_cast<SessionNet*>(host->compressor.context);
  if (!self) return 0;
  if (IsTraversalDatagram(host->receivedData, host->receivedDataLength)) {
    self->OnIntroducer(host->receivedData, host->receivedDataLength, ntohl(host->receivedAddress.host),
                       host->receivedAddress.port);
    return 1;  // punches need no answer: they only opened a router's way in
  }
  if (!IsQuery(host->receivedData, host->receivedDataLength)) return 0;
  self->Answer(host->receivedData, host->receivedDataLength, ntohl(host->receivedAddress.host),
               host->receivedAddress.port);
  return 1;
}

void SessionNet::Answer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  SearchQuery q;
  if (!ParseQuery(data, size, q) || q.Version != kProtocolVersion || !SameGuid(q.Guid, cfg_.Guid)) return;
  if (myId_ == 0 || lost_ || !IsHost() || PlayerCount() >= cfg_.MaxPlayers) return;
  const std::vector<uint8_t> answer =
      EncodeAnswer({kProtocolVersion, q.Nonce, cfg_.Guid, sessionId_,
                    static_cast<uint8_t>(std::clamp(PlayerCount(), 0, 255)),
                    static_cast<uint8_t>(std::clamp(cfg_.MaxPlayers, 0, 255)), sessionName_});
  SendDatagram(answer, ip, port);
}

void SessionNet::SendDatagram(const std::vector<uint8_t>& bytes, uint32_t ip, uint16_t port) {
  ENetAddress to{};
  to.host = htonl(ip);
  to.port = port;
  ENetBuffer b;
  b.data = const_cast<uint8_t*>(bytes.data());
  b.dataLength = bytes.size();
  enet_socket_send(host_->socket, &to, &b, 1);
}

// ---------------------------------------------------------------- internet play

void SessionNet::SetDirectoryTicket(const std::string& ticket) {
  std::lock_guard lock(ticketMu_);
  ticket_ = ticket;
}

void SessionNet::OnIntroducer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  if (!cfg_.Traversal || ip != cfg_.Introducer.Ip || port != cfg_.Introducer.Port) return;
  IntroducerNote note;
  if (!ParseIntroducerNote(data, size, note) || !note.Introduce) return;
  // Someone found our session in the directory and is connecting: the host
  // opens its router toward it.
  if (note.SessionId == sessionId_ && myId_ != 0 && IsHost()) AddPunch(note.Ip, note.Port);
}

void SessionNet::AddPunch(uint32_t ip, uint16_t port) {
  if (ip == 0 || port == 0) return;
  const int64_t now = NowMs();
  const int64_t until = now + std::max(cfg_.DirectMs, 3000);
  for (Punch& p : punches_)
    if (p.To.Ip == ip && p.To.Port == port) {
      p.Until = until;
      return;
    }
  if (punches_.size() >= kMaxPunches) punches_.erase(punches_.begin());
  punches_.push_back({{ip, port}, now, until});
}

SessionNet::Link* SessionNet::Route(uint32_t to) const {
  Link* best = nullptr;
  for (auto& l : links_)
    if (l->Member && !l->Relayed && l->Peer && l->Connected && !l->TimedOut && l->Id != to &&
        (!best || l->Id < best->Id))
      best = l.get();
  return best;
}

SessionNet::Link* SessionNet::HostLink() const {
  Link* best = nullptr;
  for (auto& l : links_)
    if (l->Member && l->Id < myId_ && (!best || l->Id < best->Id)) best = l.get();
  return best;
}

void SessionNet::SendOnRoute(Link& end, Link& via, const std::vector<uint8_t>& body) {
  SendPacket(via.Peer, EncodeRelay(kRelay, end.Id, body));
  end.RouteId = via.Id;
  end.LastSent = NowMs();
}

// Numbered packets are kept until the other end acks them: when the player
// that relays goes, they are sent again through the next one, and the other
// end takes each number once, in order.
void SessionNet::RelayToward(Link& end, uint8_t kind, const HelloPacket* hello, const uint8_t* payload,
                             size_t size) {
  const bool numbered = kind != kRelayAck;
  const uint32_t seq = numbered ? end.NextSeq++ : end.Expect - 1;
  std::vector<uint8_t> body = EncodeRelayBody(kind, seq, hello, payload, size);
  Link* via = Route(end.Id);
  if (via && via->Id == end.RouteId) SendOnRoute(end, *via, body);
  // A new route is taken in ServiceTraversal, which sends what waits.
  if (numbered) end.Unacked.emplace_back(seq, std::move(body));
}

void SessionNet::SwitchToRelay(Link& link, int64_t now) {
  if (link.Peer) {
    enet_peer_reset(link.Peer);
    link.Peer->data = nullptr;
    link.Peer = nullptr;
  }
  link.Relayed = true;
  link.Connected = true;
  link.Member = true;
  link.LastHeard = now;
  link.RouteId = 0;
  HelloPacket hello{sessionId_, myId_, myName_};
  RelayToward(link, kRelayHello, &hello, nullptr, 0);
}

void SessionNet::OnRelay(Link& from, const uint8_t* data, size_t size, uint32_t to) {
  for (auto& l : links_) {
    if (l->Id != to || !l->Member || l->Relayed || !l->Peer || !l->Connected || l.get() == &from) continue;
    // Passed on as it came, but said to come from the link it came on.
    std::vector<uint8_t> out(data, data + size);
    out[0] = kRelayed;
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(from.Id >> (8 * i));
    SendPacket(l->Peer, out);
    return;
  }
  // Not linked to that player (gone, or relayed itself): its sender finds
  // another route, or gives it up when it stays silent.
}

void SessionNet::OnRelayed(const RelayPacket& r) {
  const int64_t now = NowMs();
  Link* end = nullptr;
  for (auto& l : links_)
    if (l->Member && l->Id == r.Peer) end = l.get();
  if (!end) {
    // A member we could not reach directly says hello through the relay.
    if (r.Kind != kRelayHello || r.Seq != 1) return;
    const HelloPacket& h = r.Hello;
    if (h.SessionId != sessionId_ || h.Id != r.Peer || IdInUse(h.Id) || PlayerCount() >= cfg_.MaxPlayers ||
        myId_ == 0)
      return;
    end = NewLink(nullptr);
    end->Id = h.Id;
    end->Name = h.Name;
    end->Member = true;
    end->Connected = true;
    end->Relayed = true;
    end->LastHeard = now;
    maxId_ = std::max(maxId_, h.Id);
    Queue({NetEvent::Add, h.Id, h.Name, {}});
  }
  if (!end->Relayed) return;  // linked directly: nothing comes round about
  end->LastHeard = now;
  if (r.Kind == kRelayAck) {
    while (!end->Unacked.empty() && end->Unacked.front().first <= r.Seq) end->Unacked.pop_front();
    return;
  }
  end->AckDue = true;
  if (r.Seq != end->Expect) return;  // sent again after a route change: taken already
  ++end->Expect;
  if (r.Kind == kRelayGame) {
    if (InboxSize() >= kMaxInbox) {
      Queue({NetEvent::Delete, end->Id, end->Name, {}});
      Drop(end);
      return;
    }
    Queue({NetEvent::Message, end->Id, {}, std::vector<uint8_t>(r.Payload, r.Payload + r.PayloadSize)});
  } else if (r.Kind == kRelayBye) {
    Queue({NetEvent::Delete, end->Id, end->Name, {}});
    Drop(end);
  }
}

void SessionNet::ServiceTraversal(int64_t now) {
  // Punches: a few small datagrams toward a player about to connect, from
  // the session socket, so that our router takes its packets for answers.
  for (size_t i = 0; i < punches_.size();) {
    Punch& p = punches_[i];
    if (now > p.Until) {
      punches_.erase(punches_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (now >= p.Next) {
      SendDatagram(EncodePunch(sessionId_), p.To.Ip, p.To.Port);
      p.Next = now + kPunchEveryMs;
    }
    ++i;
  }
  // The beacon keeps a listed session's way in open and tells the directory
  // the address and port its players must use.
  std::string ticket;
  {
    std::lock_guard lock(ticketMu_);
    ticket = ticket_;
  }
  if (ticket != beaconTicket_) {
    beaconTicket_ = ticket;
    nextBeacon_ = now;
  }
  if (!beaconTicket_.empty() && cfg_.Introducer.Ip != 0 && now >= nextBeacon_) {
    SendDatagram(EncodeBeacon(beaconTicket_), cfg_.Introducer.Ip, cfg_.Introducer.Port);
    nextBeacon_ = now + kBeaconEveryMs;
  }
  // Members the join could not link directly in time go through the relay.
  if (welcomed_ && welcomedAt_ != 0 && now - welcomedAt_ >= cfg_.DirectMs) {
    for (auto& l : links_)
      if (l->Outgoing && l->Kind == kConnectMesh && !l->Connected && !l->Relayed) SwitchToRelay(*l, now);
  }
  int relayed = 0;
  for (size_t i = 0; i < links_.size();) {
    Link& l = *links_[i];
    if (!l.Relayed) {
      ++i;
      continue;
    }
    Link* via = Route(l.Id);
    if (via && via->Id != l.RouteId) {
      // Silence while the old relay was going is not the other end's: it
      // gets the whole time-out again on the new route.
      if (l.RouteId != 0) l.LastHeard = now;
      for (auto& [seq, body] : l.Unacked) SendOnRoute(l, *via, body);
      l.RouteId = via->Id;
    }
    // The other end is gone when it stays silent while its relay is heard
    // from (or there is no relay left). A relay that is silent itself is
    // waited for: when its own link ends, the next player takes over.
    const bool relayHeard =
        !via || ENET_TIME_DIFFERENCE(host_->serviceTime, via->Peer->lastReceiveTime) <=
                    static_cast<enet_uint32>(std::max(4 * cfg_.KeepAliveMs, cfg_.TimeoutMs / 4));
    if ((relayHeard && now - l.LastHeard > static_cast<int64_t>(cfg_.TimeoutMs) + cfg_.LostGraceMs) ||
        l.Unacked.size() > kMaxUnacked) {
      Queue({NetEvent::Delete, l.Id, l.Name, {}});
      Drop(&l);
      continue;
    }
    if (!via) l.RouteId = 0;
    if (via && (l.AckDue || now - l.LastSent >= cfg_.KeepAliveMs)) {
      RelayToward(l, kRelayAck, nullptr, nullptr, 0);
      l.AckDue = false;
    }
    ++relayed;
    ++i;
  }
  relayedCount_ = relayed;
}

}  // namespace tw::session
