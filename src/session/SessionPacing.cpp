// How often a link's packets go again: every peer's time-out and keep-alive,
// the cap on ENet's resend time, and the pacing of answers to a connect from
// a source not heard from before.
#include <enet/time.h>

#include <algorithm>
#include <cstring>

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

// A newcomer that got our answer to its connect names our side of the link
// (the peer number and session the answer gave it) in every datagram after
// it, but acknowledges the answer only once, in the first. When that one is
// lost, ENet refuses all that follows until another answer and its
// acknowledgement get through: on a lossy path that takes seconds, and the
// connection may be forgotten at the join time meanwhile while the newcomer
// believes itself linked. A datagram from the newcomer's address that names
// our side proves as much as that acknowledgement (which names no more): an
// acknowledgement of our answer is put in front of what it carries.
static_assert(sizeof(ENetProtocolAcknowledge) == 8, "ENet's acknowledgement as the wire has it");

void SessionNet::ProveAnswered(ENetHost* host) {
  uint8_t* data = host->receivedData;
  const size_t size = host->receivedDataLength;
  uint8_t* const end = host->packetData[0] + sizeof host->packetData[0];
  if (size < 2 || data < host->packetData[0] || data + size + sizeof(ENetProtocolAcknowledge) > end) return;
  const uint16_t field = static_cast<uint16_t>(data[0] << 8 | data[1]);
  if (field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return;
  const uint16_t id = field & ENET_PROTOCOL_MAXIMUM_PEER_ID;
  const auto session = static_cast<uint8_t>((field & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT);
  if (id >= host->peerCount) return;
  ENetPeer& peer = host->peers[id];
  if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || peer.address.host != host->receivedAddress.host ||
      peer.address.port != host->receivedAddress.port || session != peer.incomingSessionID)
    return;
  const ENetOutgoingCommand* answer = nullptr;
  for (ENetList* list : {&peer.sentReliableCommands, &peer.outgoingCommands})
    for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list) && !answer; it = enet_list_next(it)) {
      const auto* c = reinterpret_cast<const ENetOutgoingCommand*>(it);
      if ((c->command.header.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT &&
          c->sendAttempts > 0)
        answer = c;
    }
  if (!answer) return;
  const size_t head = (field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  ENetProtocolAcknowledge ack{};
  ack.header.command = ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
  ack.header.channelID = answer->command.header.channelID;
  ack.receivedReliableSequenceNumber = ENET_HOST_TO_NET_16(answer->reliableSequenceNumber);
  ack.receivedSentTime = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(answer->sentTime & 0xFFFF));
  std::memmove(data + head + sizeof ack, data + head, size - head);
  std::memcpy(data + head, &ack, sizeof ack);
  host->receivedDataLength += sizeof ack;
}

// ENet pings a link only while nothing of ours is on its way, so a link that
// waits for the acknowledgement of one packet learns whether the other end
// lives only from that packet's resends, a second apart: on a lossy path
// eight of them lost in a row (with their acknowledgements) end a link
// whose other end is alive. A ping of our own every keep-alive time while
// nothing has been acknowledged for that long gives it twice the chances.
void SessionNet::PingWhileUnanswered(ENetPeer* peer) {
  auto* link = static_cast<Link*>(peer->data);
  if (!link || peer->state != ENET_PEER_STATE_CONNECTED) return;
  const auto every = static_cast<enet_uint32>(std::max(cfg_.KeepAliveMs, 10));
  if (ENET_TIME_DIFFERENCE(host_->serviceTime, peer->lastReceiveTime) < every ||
      ENET_TIME_DIFFERENCE(host_->serviceTime, link->LastPing) < every || enet_list_empty(&peer->sentReliableCommands))
    return;
  enet_peer_ping(peer);
  link->LastPing = host_->serviceTime;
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
  const enet_uint32 cap = cfg_.Traversal && peer->state == ENET_PEER_STATE_CONNECTING
                              ? std::min<enet_uint32>(kConnectResendMs, ResendCap())
                              : ResendCap();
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
