// Internet play: a join that no direct path carries goes through the world
// server's relay (docs/protocol.md, "The server's relay" and "Joining through
// the server's relay").
//
// The host, on each introduction the directory vouches for, lets that
// newcomer try at the relay under a handle of its own choosing. The newcomer,
// once its direct attempt has had the direct time, asks the relay for a
// cookie, binds with it, and opens its join link again toward a loopback
// socket of its own that stands in for the host; the host takes what the
// relay passes on as coming from a stand-in of its own for the newcomer.
// ENet runs over the tunnel as over any path, so the join, its refusals and
// the link that follows are the same as direct ones.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "session/RelayWire.h"
#include "session/SessionLink.h"
#include "session/SessionWire.h"

namespace tw::session {

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

SessionNet::Tunnel::~Tunnel() {
  if (Fd >= 0) close(Fd);
}

SessionNet::Tunnel* SessionNet::OpenTunnel(bool asNewcomer, uint32_t handle, Endpoint real) {
  if (tunnels_.size() >= kMaxTunnels) return nullptr;
  auto t = std::make_unique<Tunnel>();
  t->Fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (t->Fd < 0 || bind(t->Fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(t->Fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    return nullptr;  // no tunnel: the join fails as it would without a relay
  t->Port = ntohs(at.sin_port);
  t->AsNewcomer = asNewcomer;
  t->Handle = handle;
  t->Real = real;
  t->Heard = NowMs();
  tunnels_.push_back(std::move(t));
  return tunnels_.back().get();
}

void SessionNet::AdmitThroughRelay(uint32_t ip, uint16_t port, int64_t now) {
  const auto key = relay::KeyOfHex(ListingKey());
  if (!key || !ServerRelayReady(now)) return;
  std::erase_if(admitted_, [&](const Admitted& a) { return now - a.SentAt > kAdmittedForMs; });
  auto it = std::find_if(admitted_.begin(), admitted_.end(),
                         [&](const Admitted& a) { return a.At.Ip == ip && a.At.Port == port; });
  if (it == admitted_.end()) {
    if (admitted_.size() >= kMaxAdmitted) admitted_.erase(admitted_.begin());
    // Handles start at random: after a host change the relay still holds
    // the old host's.
    if (nextHandle_ == 0) nextHandle_ = static_cast<uint32_t>(RandomU64());
    admitted_.push_back({relay::kNewcomerBit | (nextHandle_++ & ~relay::kNewcomerBit), {ip, port}, 0});
    it = admitted_.end() - 1;
  }
  // Renewed while the newcomer's intents keep coming, a second apart at most.
  if (now - it->SentAt < kAdmitEveryMs) return;
  SendDatagram(Bytes(relay::Admit(*key, sessionId_, myId_, it->Handle, ip)), cfg_.Relay.Ip, cfg_.Relay.Port);
  it->SentAt = now;
}

void SessionNet::ServiceRelayJoin(int64_t now) {
  if (!cfg_.Traversal || cfg_.Relay.Ip == 0 || !joinHost_ || joinHost_->Connected || relayJoin_.Switched ||
      now < relayJoin_.From)
    return;
  if (relayJoin_.Handle == 0) {
    if (now >= relayJoin_.NextAsk) {
      SendDatagram(Bytes(relay::JoinAsk(sessionId_)), cfg_.Relay.Ip, cfg_.Relay.Port);
      relayJoin_.NextAsk = now + kIntentEveryMs;
    }
    return;
  }
  // Bound: the join link is opened again, through the tunnel. The direct
  // attempt goes: it had its time.
  Tunnel* t = OpenTunnel(true, relayJoin_.Handle, {});
  if (!t) return;
  ENetAddress to{};
  to.host = htonl(INADDR_LOOPBACK);
  to.port = t->Port;
  const enet_uint32 mtu = host_->mtu;
  host_->mtu = kTunnelMtu;  // what ENet sends on this link fits the relay's datagrams
  ENetPeer* peer = enet_host_connect(host_, &to, 1, kConnectJoin);
  host_->mtu = mtu;
  if (!peer) return;
  TunePeer(peer);
  if (joinHost_->Peer) {
    joinHost_->Peer->data = nullptr;
    enet_peer_reset(joinHost_->Peer);
  }
  joinHost_->Peer = peer;
  peer->data = joinHost_;
  relayJoin_.Switched = true;
  Note("joining through the server's relay");
}

bool SessionNet::OnRelayNewcomer(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!joinHost_ || relayJoin_.Handle != 0) return true;
  if (relay::Is(bytes, relay::kCookie) && size == relay::kCookieSize) {
    SendDatagram(Bytes(relay::NewcomerBind(sessionId_, relay::Get(bytes, 5, 8))), cfg_.Relay.Ip, cfg_.Relay.Port);
  } else if (relay::Is(bytes, relay::kNewcomerBound) && size == relay::kNewcomerBoundSize &&
             relay::Get(bytes, 5, 8) == sessionId_) {
    const auto handle = static_cast<uint32_t>(relay::Get(bytes, 13, 4));
    if ((handle & relay::kNewcomerBit) == 0) return true;
    std::copy(data + 17, data + 33, relayJoin_.Key.begin());
    relayJoin_.Handle = handle;
  }
  return true;
}

int SessionNet::Untunnel(ENetHost* host) {
  const std::string_view bytes(reinterpret_cast<const char*>(host->receivedData), host->receivedDataLength);
  if (!relay::Is(bytes, relay::kTunnel)) return -1;
  if (cfg_.Relay.Ip == 0 || ntohl(host->receivedAddress.host) != cfg_.Relay.Ip ||
      host->receivedAddress.port != cfg_.Relay.Port || bytes.size() <= relay::kDataHead ||
      relay::Get(bytes, 5, 8) != sessionId_)
    return 1;
  const auto peer = static_cast<uint32_t>(relay::Get(bytes, 13, 4));
  const uint64_t tag = relay::Get(bytes, 17, 8);
  const std::string_view payload = bytes.substr(relay::kDataHead);
  Tunnel* t = nullptr;
  if (peer == 0) {
    // To us, the newcomer, from the host that let us in.
    if (relayJoin_.Handle == 0 ||
        tag != relay::DataTag(relayJoin_.Key, sessionId_, 0, relayJoin_.Handle, payload, "tunnel"))
      return 1;
    for (auto& x : tunnels_)
      if (x->AsNewcomer) t = x.get();
  } else {
    // From a newcomer we let try.
    const auto key = relay::KeyOfHex(ListingKey());
    if (myId_ == 0 || !key || (peer & relay::kNewcomerBit) == 0 ||
        tag != relay::DataTag(*key, sessionId_, peer, myId_, payload, "tunnel"))
      return 1;
    for (auto& x : tunnels_)
      if (!x->AsNewcomer && x->Handle == peer) t = x.get();
    if (!t) {
      const auto a = std::find_if(admitted_.begin(), admitted_.end(), [&](const Admitted& x) { return x.Handle == peer; });
      if (a != admitted_.end()) t = OpenTunnel(false, peer, a->At);
    }
  }
  if (!t) return 1;
  t->Heard = NowMs();
  host->receivedAddress.host = htonl(INADDR_LOOPBACK);
  host->receivedAddress.port = t->Port;
  host->receivedData += relay::kDataHead;
  host->receivedDataLength -= relay::kDataHead;
  return 0;
}

void SessionNet::PumpTunnels() {
  if (tunnels_.empty()) return;
  const int64_t now = NowMs();
  const auto key = relay::KeyOfHex(ListingKey());
  uint8_t buf[2048];
  for (auto& t : tunnels_) {
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(t->Fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      // Only what our own session socket sent stands for the other end.
      if (ntohs(from.sin_port) != boundPort_ || n == 0 ||
          static_cast<size_t>(n) + relay::kDataHead > relay::kMaxDatagram)
        continue;
      const std::string_view payload(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      std::string out;
      if (t->AsNewcomer)
        out = relay::Tunnel(relayJoin_.Key, sessionId_, t->Handle, 0, 0, payload);
      else if (key && myId_ != 0)
        out = relay::Tunnel(*key, sessionId_, myId_, t->Handle, t->Handle, payload);
      else
        continue;
      SendDatagram(Bytes(out), cfg_.Relay.Ip, cfg_.Relay.Port);
      t->Heard = now;
    }
  }
  // A live link pings twice a second: a silent tunnel carries nothing more.
  std::erase_if(tunnels_, [&](const std::unique_ptr<Tunnel>& t) { return now - t->Heard > kTunnelIdleMs; });
}

Endpoint SessionNet::SeenAt(const Link& link) const {
  if (!link.Peer) return {link.Ip, link.Port};
  if (link.Peer->address.host == htonl(INADDR_LOOPBACK))
    for (auto& t : tunnels_)
      if (!t->AsNewcomer && t->Port == link.Peer->address.port) return t->Real;
  return {ntohl(link.Peer->address.host), link.Peer->address.port};
}

int SessionNet::TunnelledMembers() const {
  int n = 0;
  for (auto& l : links_)
    if (l->Member && l->Peer && l->Peer->address.host == htonl(INADDR_LOOPBACK))
      for (auto& t : tunnels_)
        if (t->Port == l->Peer->address.port) ++n;
  return n;
}

}  // namespace tw::session
