// The session component's links: binding, creating and joining, the
// handshake, game packets, time-outs and leaving. The wire format is in
// docs/protocol.md.
#include "session/SessionNet.h"

#include <enet/time.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"

namespace tw::session {

namespace {
// ENet's compressor context is the one per-host slot of user data that ENet
// hands back to us; a compressor that never compresses leaves the wire as is.
size_t NoCompress(void*, const ENetBuffer*, size_t, size_t, enet_uint8*, size_t) { return 0; }
size_t NoDecompress(void*, const enet_uint8*, size_t, enet_uint8*, size_t) { return 0; }
}  // namespace

bool InitNetwork() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

SessionNet::SessionNet(const NetConfig& cfg) : cfg_(cfg) {
  cfg_.DirectMs = std::clamp(cfg_.DirectMs, 100, std::max(cfg_.JoinMs, 100));
  directMs_ = cfg_.DirectMs;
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
  host_->maximumPacketSize = kMaxEnetPacket;
  host_->maximumWaitingData = 4 * kMaxEnetPacket;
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
  for (size_t i = 0; i < net->secret_.size(); i += 8) {
    const uint64_t r = RandomU64();
    for (size_t k = 0; k < 8; ++k) net->secret_[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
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
  // Through the server's relay only once the direct attempt has had its time.
  net->relayJoin_.From = NowMs() + net->cfg_.DirectMs;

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
  // (Once welcomed, the direct time of this join counts too: ServiceTraversal
  // takes the relay for what is not linked by then.)
  // Once the join link is up, the welcome is waited for a join time more:
  // on a lossy path the handshake may have taken most of the first.
  int64_t linkedAt = 0;
  auto timeLeft = [&] {
    return NowMs() < deadline || (net->welcomed_ && NowMs() < net->welcomedAt_ + net->directMs_ + 100) ||
           (!net->welcomed_ && linkedAt != 0 && NowMs() < linkedAt + cfg.JoinMs);
  };
  while (!net->joinFailed_ && !allLinked() && timeLeft()) {
    if (linkedAt == 0 && net->joinHost_ && net->joinHost_->Connected) linkedAt = NowMs();
    if (introduce && net->joinHost_ && !net->joinHost_->Connected && NowMs() >= net->nextIntent_) {
      // The first intents only fetch the introducer's cookie; once it is in,
      // they echo it and the directory passes us on to the host.
      net->SendDatagram(net->intentCookie_ ? EncodeIntent(session.SessionId, net->intentCookie_)
                                           : EncodeIntent(session.SessionId),
                        cfg.Introducer.Ip, cfg.Introducer.Port);
      net->nextIntent_ = NowMs() + kIntentEveryMs;
    }
    net->ServiceRelayJoin(NowMs());
    net->Step(5);
  }
  if (net->joinFailed_ || !allLinked()) {
    net->Note(std::string("join failed: ") + (net->joinFailed_ ? "refused or cut" : "out of time") +
              (net->welcomed_ ? ", after the welcome" : ", not welcomed"));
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
  PumpTunnels();
  ENetEvent ev;
  auto await = [&](int ms) {
    const int64_t deadline = NowMs() + ms;
    while (open > 0 && NowMs() < deadline) {
      int r = enet_host_service(host_, &ev, 10);
      if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) --open;
      if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      PumpTunnels();
    }
  };
  await(200);
  // On a slow or lossy link what was queued may not be through yet, and the
  // goodbye waits behind it: it goes now, alone, or the others would take
  // this player for vanished and wait out the time-out.
  for (auto& l : links_)
    if (l->Peer && l->Peer->state == ENET_PEER_STATE_DISCONNECT_LATER) enet_peer_disconnect(l->Peer, kLeaveGraceful);
  enet_host_flush(host_);
  PumpTunnels();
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
  if (host_ && !tooLong_.empty()) RefuseTooLong();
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
    // is resent as promptly as anything else, except toward a source that
    // has not shown it is where it says (below).
    ForgetConfirmed();
    for (ENetPeer* p = host_->peers; p < host_->peers + host_->peerCount; ++p) {
      if (p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT)
        PaceUnverified(p);
      else if (p->state != ENET_PEER_STATE_DISCONNECTED) {
        CapResendTimes(p);
        PingWhileUnanswered(p);
      }
    }
    heardFrom_.clear();
    enet_host_flush(host_);
    PumpTunnels();
  }
}

void SessionNet::SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool alone) {
  ENetPacket* p =
      enet_packet_create(bytes.data(), bytes.size(), alone ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE);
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

void SessionNet::Handle(ENetEvent& ev) {
  Link* link = ev.peer ? static_cast<Link*>(ev.peer->data) : nullptr;
  switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
      OpenThrottle(ev.peer);
      if (link && link->Outgoing) {
        link->Connected = true;
        Note("linked " + std::string(link->Kind == kConnectJoin ? "to the host" : std::to_string(link->Id)) +
             " directly");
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
      if (link && ev.packet && ev.packet->dataLength > kMaxPacket)
        Refuse(*link, kRefuseTooLong);
      else if (link && ev.packet && !link->Refused)
        OnReceive(*link, ev.packet->data, ev.packet->dataLength);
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
      } else if (IsRefusal(ev.data)) {
        // A member will not have us. While joining, the join fails; a hello
        // of ours refused just after it, or a refusal that leaves us alone,
        // means we are not one of this session: we leave it cleanly. Else
        // that member is gone from our list, as if it had left.
        const bool ourHelloRefused = ev.data == kRefuseNotIntroduced && link->Outgoing &&
                                     link->Kind == kConnectMesh &&
                                     NowMs() - welcomedAt_ <= 2 * (cfg_.JoinMs + cfg_.DirectMs);
        if (joinHost_ || myId_ == 0) {
          Drop(link);
          joinFailed_ = true;
        } else {
          Remove(link, "refused us (" + std::to_string(ev.data) + ")");
          if (ourHelloRefused || PlayerCount() == 1) Expelled();
        }
      } else if (ev.data == kLeaveTimeout) {
        link->TimedOut = true;
        link->TimedOutAt = NowMs();
        Note("link to " + std::to_string(link->Id) + " timed out (its last datagram " +
             (link->LastDatagram ? std::to_string(NowMs() - link->LastDatagram) + " ms ago)" : "never)"));
      } else {
        Remove(link, "left (" + std::to_string(ev.data) + ")");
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
    if (link.AwaitingIntro && p.Ok) {
      // Sent after its hello, before the host's word reached us: kept for
      // the moment it is taken.
      if (link.Held.size() >= kMaxHeld) return Refuse(link, kRefuseMalformed);
      link.Held.emplace_back(p.Payload, p.Payload + p.PayloadSize);
      return;
    }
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
    w.Secret = secret_;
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
        w.Roster.push_back({l->Id, l->Name, SeenAt(*l).Ip, SeenAt(*l).Port});
      else  // a member we relay for ourselves: address 0 says "through the relay"
        w.Roster.push_back({l->Id, l->Name, l->Ip, static_cast<uint16_t>(l->Ip ? l->Port : 1)});
    }
    SendPacket(link.Peer, EncodeWelcome(w));
    // Every member takes the newcomer's hello only on the host's word, from
    // where the host sees it (and on the internet, punches toward it there).
    const IntroducePacket intro{link.Id, SeenAt(link).Ip, SeenAt(link).Port};
    for (auto& l : links_) {
      if (!l->Member || l.get() == &link || l->TimedOut) continue;
      if (l->Peer && l->Connected)
        SendPacket(l->Peer, EncodeIntroduce(intro));
      else if (l->Relayed) {
        const std::vector<uint8_t> body = EncodeIntroduceBody(intro);
        RelayToward(*l, kRelayIntroduce, nullptr, body.data(), body.size());
      }
    }
    Queue({NetEvent::Add, link.Id, link.Name, {}});
    Note("welcomed " + std::to_string(link.Id));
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
    secret_ = w.Secret;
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
    // On a slow or lossy path the punches and connects need more time:
    // eight round trips to the host, up to three direct times.
    directMs_ = std::clamp(8 * static_cast<int>(link.Peer->roundTripTime), cfg_.DirectMs, 3 * cfg_.DirectMs);
    Note("welcomed as " + std::to_string(myId_) + " of " + std::to_string(w.Roster.size() + 1) +
         ", direct time " + std::to_string(directMs_) + " ms");
    return;
  }
  if (p.Type == kHello && !link.Outgoing && !link.Member && !link.AwaitingIntro && link.Kind == kConnectMesh) {
    const HelloPacket& h = p.Hello;
    if (!p.Ok || h.SessionId != sessionId_ || h.Id == 0 || IdInUse(h.Id)) return Refuse(link, kRefuseNoSession);
    if (PlayerCount() >= cfg_.MaxPlayers) return Refuse(link, kRefuseFull);
    link.Id = h.Id;
    link.Name = h.Name;
    link.AwaitingIntro = true;
    link.Since = NowMs();
    TryAdmit(link);
    return;
  }
  if (!link.Member || !link.Peer) return;
  if (p.Type == kIntroduce && p.Ok) {
    OnIntroduce(p.Introduce, link);
    return;
  }
  if (!cfg_.Traversal) return;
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
      if (l->AwaitingIntro && !l->Refused) {
        // The host never named it: told why, it leaves on its own.
        Refuse(*l, kRefuseNotIntroduced);
        l->Since = now;
        ++i;
        continue;
      }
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
  intros_.erase(std::remove_if(intros_.begin(), intros_.end(),
                               [&](const Intro& in) { return now - in.Since > 2 * (cfg_.JoinMs + cfg_.DirectMs); }),
                intros_.end());
  // A host change makes the new host's word good for hellos still held.
  for (size_t i = 0; i < links_.size(); ++i)
    if (links_[i]->AwaitingIntro && !links_[i]->Refused) TryAdmit(*links_[i]);
  for (size_t i = 0; i < links_.size();) {
    Link* l = links_[i].get();
    if (l->TimedOut && now - l->TimedOutAt >= cfg_.LostGraceMs) {
      Remove(l, "silent for the time-out");
      continue;
    }
    ++i;
  }
}

int SessionNet::Intercept(ENetHost* host, ENetEvent*) {
  auto* self = static_cast<SessionNet*>(host->compressor.context);
  if (!self) return 0;
  // A tunnel's datagram goes on as ENet's, from the stand-in for its sender.
  if (self->cfg_.Traversal && self->Untunnel(host) == 1) return 1;
  if (self->cfg_.Traversal && self->OnServerRelay(host->receivedData, host->receivedDataLength,
                                                  ntohl(host->receivedAddress.host), host->receivedAddress.port))
    return 1;  // the server's relay: never ENet's
  if (IsTraversalDatagram(host->receivedData, host->receivedDataLength)) {
    self->OnIntroducer(host->receivedData, host->receivedDataLength, ntohl(host->receivedAddress.host),
                       host->receivedAddress.port);
    return 1;  // punches need no answer: they only opened a router's way in
  }
  if (auto peer = OversizedFragmentPeer(host->receivedData, host->receivedDataLength, host->maximumPacketSize)) {
    // ENet would refuse it and leave the link stalled: it is ended instead.
    if (*peer < host->peerCount) {
      const ENetPeer& p = host->peers[*peer];
      if (p.address.host == host->receivedAddress.host && p.address.port == host->receivedAddress.port)
        self->tooLong_.push_back(*peer);
    }
    return 1;
  }
  if (!IsQuery(host->receivedData, host->receivedDataLength)) {
    const auto head = ReadEnetConnect(host->receivedData, host->receivedDataLength);
    if (head && head->Verify && head->Peer < host->peerCount) {
      // An answer to an earlier connect of ours from this port (a join tried
      // again) would end the new one: ENet takes any answer that reaches the
      // peer's slot for its own.
      const ENetPeer& p = host->peers[head->Peer];
      if (p.state == ENET_PEER_STATE_CONNECTING && p.connectID != head->ConnectId) return 1;
    }
    if (head && head->Peer < host->peerCount) {
      const ENetPeer& p = host->peers[head->Peer];
      if (p.data && p.address.host == host->receivedAddress.host && p.address.port == host->receivedAddress.port)
        static_cast<Link*>(p.data)->LastDatagram = NowMs();
    }
    if (head && !head->HasConnect) self->ProveAnswered(host);
    if (head && self->heardFrom_.size() < 64)
      self->heardFrom_.push_back({host->receivedAddress.host, host->receivedAddress.port, host->serviceTime,
                                  head->Peer, head->HasConnect && !head->Verify ? head->ConnectId : 0});
    return 0;
  }
  self->Answer(host->receivedData, host->receivedDataLength, ntohl(host->receivedAddress.host),
               host->receivedAddress.port);
  return 1;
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

}  // namespace tw::session
