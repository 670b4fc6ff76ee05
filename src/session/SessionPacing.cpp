// How often a link's packets go again: every peer's time-out and keep-alive,
// the cap on ENet's resend time, and the pacing of answers to a connect from
// a source not heard from before.
#include <enet/time.h>

#include <algorithm>

#include "session/SessionLink.h"

namespace tw::session {

void SessionNet::TunePeer(ENetPeer* peer) {
  enet_peer_ping_interval(peer, static_cast<enet_uint32>(std::max(cfg_.KeepAliveMs, 10)));
  // A link ends only after the whole time-out without a single acknowledgement
  // (resends are kept close together, see CapResendTimes).
  enet_uint32 mx = static_cast<enet_uint32>(std::max(cfg_.TimeoutMs, 50));
  enet_peer_timeout(peer, 1u << 20, mx, mx);
}

// ENet's throttle lowers its estimate of a link at every round trip longer
// than the shortest lately seen: on a link whose delay jitters it soon
// sinks to nothing. It then drops unsequenced packets (the relayed links'
// acks and keep-alives: 31 in 32 got lost) and keeps a single datagram's
// worth of reliable data in flight (queues grew behind it). Every packet
// we send matters, and the time-out already tells a dead link: the throttle
// stays open. Only once connected: the handshake checks that both ends
// still hold the throttle settings the connect carried.
void SessionNet::OpenThrottle(ENetPeer* peer) {
  peer->packetThrottleDeceleration = 0;
  peer->packetThrottle = peer->packetThrottleLimit;
}

uint32_t SessionNet::ResendCap() const {
  return static_cast<uint32_t>(std::clamp(cfg_.TimeoutMs / 8, 50, 1000));
}

// A connect from an address we have not heard from before may be forged: our
// answer to it goes out once, and again only when another datagram of that
// connection comes (its connect sent again, or its first packet after an
// answer whose acknowledgement was lost), never on a timer. So whoever the
// source names gets one datagram, no larger, per datagram sent in its name.
// Another connect from the same address and port (a join tried again) is not
// this one's: an old attempt's answer would only end the new one. Whatever
// comes, a connection not confirmed within the join time is forgotten.
void SessionNet::PaceUnverified(ENetPeer* peer) {
  auto known = std::find_if(halfOpen_.begin(), halfOpen_.end(), [&](const HalfOpen& h) { return h.Peer == peer; });
  if (known == halfOpen_.end() || known->ConnectId != peer->connectID) {
    if (known != halfOpen_.end()) halfOpen_.erase(known);
    halfOpen_.push_back({peer, peer->connectID, host_->serviceTime});
    known = halfOpen_.end() - 1;
  }
  if (ENET_TIME_DIFFERENCE(host_->serviceTime, known->Since) > static_cast<enet_uint32>(cfg_.JoinMs)) {
    halfOpen_.erase(known);
    enet_peer_reset(peer);
    return;
  }
  if (enet_list_empty(&peer->sentReliableCommands)) return;
  auto* first = reinterpret_cast<ENetOutgoingCommand*>(enet_list_front(&peer->sentReliableCommands));
  // Heard since our answer went: the connect that caused it does not count.
  const bool heard = std::any_of(heardFrom_.begin(), heardFrom_.end(), [&](const Heard& h) {
    return h.Host == peer->address.host && h.Port == peer->address.port && ENET_TIME_GREATER(h.At, first->sentTime) &&
           (h.Peer == peer->incomingPeerID || (h.ConnectId != 0 && h.ConnectId == peer->connectID));
  });
  for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
       it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
    auto* c = reinterpret_cast<ENetOutgoingCommand*>(it);
    c->roundTripTimeout = heard ? 0 : (1u << 30);
  }
  if (heard) peer->nextTimeout = host_->serviceTime;
}

// Connections that are no longer half-open are forgotten here.
void SessionNet::ForgetConfirmed() {
  halfOpen_.erase(std::remove_if(halfOpen_.begin(), halfOpen_.end(),
                                 [](const HalfOpen& h) { return h.Peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT; }),
                  halfOpen_.end());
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

}  // namespace tw::session
