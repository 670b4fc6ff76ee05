// Internet play: the directory's beacon and intents, punches toward players
// about to connect, and the relay for members that cannot reach each other
// directly (numbered, acknowledged, resent when the relaying player changes).
#include <enet/time.h>

#include <algorithm>
#include <mutex>

#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"

namespace tw::session {

void SessionNet::SetDirectoryTicket(const std::string& ticket) {
  std::lock_guard lock(ticketMu_);
  ticket_ = ticket;
}

void SessionNet::OnIntroducer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  uint64_t punchedFor = 0;
  if (cfg_.Traversal && ParsePunch(data, size, punchedFor)) {
    if (punchedFor == sessionId_) FollowPunch(ip, port);
    return;
  }
  if (!cfg_.Traversal || ip != cfg_.Introducer.Ip || port != cfg_.Introducer.Port) return;
  IntroducerNote note;
  if (!ParseIntroducerNote(data, size, note)) return;
  if (note.Type == IntroducerNote::Seen) {
    // The answer to our beacon: our leg to the directory, which its list
    // shows with our game (a searcher adds its own leg to it).
    if (beaconSentAt_ != 0 && !beaconTicket_.empty()) {
      const int ms = static_cast<int>(std::clamp<int64_t>(NowMs() - beaconSentAt_, 0, kMaxLegMs));
      const int before = directoryLegMs_.load();
      directoryLegMs_ = before < 0 ? ms : (7 * before + ms) / 8;
      beaconSentAt_ = 0;
    }
    return;
  }
  if (note.Type == IntroducerNote::Cookie) {
    // Our intents' proof that we are where they come from (joining only).
    if (joinHost_ && !joinHost_->Connected) intentCookie_ = note.Value;
    return;
  }
  if (note.Type != IntroducerNote::Introduce) return;
  // Someone found our session in the directory and is connecting: the host
  // opens its router toward it, when the introduction carries the tag only
  // the directory that gave us our ticket can make.
  if (note.SessionId != sessionId_ || myId_ == 0 || !IsHost() || beaconTicket_.size() < 16) return;
  if (note.Value != IntroductionTag(beaconTicket_, note.SessionId, note.Ip, note.Port)) return;
  AddPunch(note.Ip, note.Port, true);
  AdmitThroughRelay(note.Ip, note.Port, NowMs());  // should no direct path carry its join
}

// A router that maps each destination to a port of its own (a "symmetric"
// NAT) shows us a player at one port and sends that player's punches toward
// us from another: the one its router really opened toward us. A connection
// of ours still waiting for its answer from that player's address goes to
// where the punches come from (when it is the only one waiting at that
// address: players behind one router share it).
void SessionNet::FollowPunch(uint32_t ip, uint16_t port) {
  Link* waiting = nullptr;
  for (auto& l : links_) {
    if (!l->Outgoing || !l->Peer || l->Peer->state != ENET_PEER_STATE_CONNECTING) continue;
    if (ntohl(l->Peer->address.host) != ip) continue;
    if (l->Peer->address.port == port || waiting) return;
    waiting = l.get();
  }
  if (!waiting) return;
  waiting->Peer->address.port = port;
  if (waiting->Ip == ip) waiting->Port = port;
}

void SessionNet::AddPunch(uint32_t ip, uint16_t port, bool directory) {
  if (ip == 0 || port == 0) return;
  const int64_t now = NowMs();
  const int64_t until = now + std::max(directMs_, 3000);
  for (Punch& p : punches_)
    if (p.To.Ip == ip && p.To.Port == port) {
      p.Until = until;
      return;
    }
  // Each kind has its own places: many joiners at the directory's word can
  // never push out the members a newcomer must reach, nor the other way.
  const size_t places = directory ? kMaxDirectoryPunches : kMaxPunches - kMaxDirectoryPunches;
  auto same = [&](const Punch& p) { return p.Directory == directory; };
  if (static_cast<size_t>(std::count_if(punches_.begin(), punches_.end(), same)) >= places)
    punches_.erase(std::find_if(punches_.begin(), punches_.end(), same));
  punches_.push_back({{ip, port}, now, until, directory});
}

SessionNet::Link* SessionNet::Route(uint32_t to) const {
  Link* best = nullptr;
  for (auto& l : links_)
    if (l->Member && !l->Relayed && l->Peer && l->Connected && !l->TimedOut && l->Id != to &&
        (!best || l->Id < best->Id))
      best = l.get();
  return best;
}

// The oldest player we are linked to may not be linked to the other end (it
// reaches us only through the server: nobody is linked to both of us). An
// end heard of late through the server and not through a player since is
// answered the way it comes.
SessionNet::Link* SessionNet::RouteFor(const Link& end, int64_t now) const {
  Link* via = Route(end.Id);
  if (via && end.HeardThroughServer > end.HeardThroughPlayer && ServerRelayReady(now)) return nullptr;
  return via;
}

SessionNet::Link* SessionNet::HostLink() const {
  Link* best = nullptr;
  for (auto& l : links_)
    if (l->Member && l->Id < myId_ && (!best || l->Id < best->Id)) best = l.get();
  return best;
}

// An ACK is the relayed link's keep-alive: it goes unsequenced on both hops,
// so that it never waits behind a reliable backlog on either (a lost one is
// made good by the next). The other end's silence then means what a direct
// link's does: nothing got through, not that something was queued.
void SessionNet::SendOnRoute(Link& end, Link& via, const std::vector<uint8_t>& body) {
  SendPacket(via.Peer, EncodeRelay(kRelay, end.Id, body), !body.empty() && body[0] == kRelayAck);
  end.RouteId = via.Id;
}

// Numbered packets are kept until the other end acks them: when the player
// that relays goes, they are sent again through the next one, and the other
// end takes each number once, in order.
void SessionNet::RelayToward(Link& end, uint8_t kind, const HelloPacket* hello, const uint8_t* payload,
                             size_t size) {
  const bool numbered = kind != kRelayAck;
  const uint32_t seq = numbered ? end.NextSeq++ : end.Expect - 1;
  std::vector<uint8_t> body = EncodeRelayBody(kind, seq, hello, payload, size);
  Link* via = RouteFor(end, NowMs());
  if (via && via->Id == end.RouteId) SendOnRoute(end, *via, body);
  const bool throughServer = !via && end.RouteId == kServerRoute;
  if (throughServer) SendThroughServer(end, body);
  // A new route is taken in ServiceTraversal, which sends what waits.
  if (numbered) end.Unacked.push_back({seq, std::move(body), throughServer ? NowMs() : 0, false});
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
  Note("no direct link to " + std::to_string(link.Id) + ": through a relay");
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
    SendPacket(l->Peer, out, size > 5 && data[5] == kRelayAck);
    // Counted for the server's tally of relayed links.
    const std::pair<uint32_t, uint32_t> pair = std::minmax(from.Id, to);
    auto seen = std::find_if(passedOn_.begin(), passedOn_.end(), [&](const auto& p) { return p.first == pair; });
    if (seen != passedOn_.end())
      seen->second = NowMs();
    else if (passedOn_.size() < kMaxPassedOn)
      passedOn_.push_back({pair, NowMs()});
    return;
  }
  // Not linked to that player (gone, or relayed itself): its sender finds
  // another route, or gives it up when it stays silent.
}

void SessionNet::OnRelayed(const RelayPacket& r, bool throughServer) {
  const int64_t now = NowMs();
  Link* end = nullptr;
  for (auto& l : links_)
    if (l->Id == r.Peer && (l->Member || (l->Relayed && l->AwaitingIntro))) end = l.get();
  if (!end) {
    // A member we could not reach directly says hello through the relay (the
    // relay names who sent it): taken as a direct hello is, once the host has
    // introduced it; until then it is held.
    if (r.Kind != kRelayHello || r.Seq != 1) return;
    const HelloPacket& h = r.Hello;
    if (h.SessionId != sessionId_ || h.Id != r.Peer || IdInUse(h.Id) || PlayerCount() >= cfg_.MaxPlayers ||
        myId_ == 0)
      return;
    end = NewLink(nullptr);
    end->Id = h.Id;
    end->Name = h.Name;
    end->Connected = true;
    end->Relayed = true;
    end->AwaitingIntro = true;
    end->LastHeard = now;
    TryAdmit(*end);
  }
  if (!end->Relayed) return;  // linked directly: nothing comes round about
  end->LastHeard = now;
  (throughServer ? end->HeardThroughServer : end->HeardThroughPlayer) = now;
  if (r.Kind == kRelayAck) {
    int64_t sample = -1;
    while (!end->Unacked.empty() && end->Unacked.front().Seq <= r.Seq) {
      const Link::Numbered& n = end->Unacked.front();
      // Only a packet sent once tells the round trip (an ack after a
      // resend may answer either).
      if (throughServer && n.SentAt != 0 && !n.Again) sample = now - n.SentAt;
      end->Unacked.pop_front();
    }
    if (sample >= 0)
      end->ServerRttMs = end->ServerRttMs == 0 ? static_cast<int>(sample)
                                               : static_cast<int>((7 * int64_t{end->ServerRttMs} + sample) / 8);
    return;
  }
  end->AckDue = true;
  if (r.Seq != end->Expect) return;  // sent again after a route change: taken already
  ++end->Expect;
  if (end->AwaitingIntro) {
    if (r.Kind == kRelayGame && end->Held.size() < kMaxHeld) end->Held.emplace_back(r.Payload, r.Payload + r.PayloadSize);
    if (r.Kind == kRelayBye) Drop(end);
    return;
  }
  if (r.Kind == kRelayGame) {
    if (InboxSize() >= kMaxInbox) {
      Remove(end, "flooded us through the relay");
      return;
    }
    Queue({NetEvent::Message, end->Id, {}, std::vector<uint8_t>(r.Payload, r.Payload + r.PayloadSize)});
  } else if (r.Kind == kRelayIntroduce) {
    OnIntroduce(r.Introduce, *end);
  } else if (r.Kind == kRelayBye) {
    Remove(end, "said goodbye through the relay");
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
    beaconSentAt_ = now;
    nextBeacon_ = now + kBeaconEveryMs;
  }
  // Members the join could not link directly in time go through the relay.
  if (welcomed_ && welcomedAt_ != 0 && now - welcomedAt_ >= directMs_) {
    for (auto& l : links_)
      if (l->Outgoing && l->Kind == kConnectMesh && !l->Connected && !l->Relayed) SwitchToRelay(*l, now);
  }
  ServiceServerRelay(now);
  const bool server = ServerRelayReady(now);
  for (size_t i = 0; i < links_.size();) {
    Link& l = *links_[i];
    if (!l.Relayed) {
      ++i;
      continue;
    }
    Link* via = RouteFor(l, now);
    if (via && via->Id != l.RouteId) {
      // Silence while the old relay was going is not the other end's: it
      // gets the whole time-out again on the new route.
      if (l.RouteId != 0) l.LastHeard = now;
      Note("relaying with " + std::to_string(l.Id) + " through " + std::to_string(via->Id));
      for (auto& n : l.Unacked) SendOnRoute(l, *via, n.Body);
      l.RouteId = via->Id;
    }
    // Nobody to go through: the server's relay, when we are bound there.
    if (!via && server) KeepServerRoute(l, now);
    // The other end is gone when it stays silent while its relay is heard
    // from (or there is no relay left). A relay that is silent itself is
    // waited for: when its own link ends, the next player takes over.
    const bool relayHeard =
        !via || ENET_TIME_DIFFERENCE(host_->serviceTime, via->Peer->lastReceiveTime) <=
                    static_cast<enet_uint32>(std::max(4 * cfg_.KeepAliveMs, cfg_.TimeoutMs / 4));
    if ((relayHeard && now - l.LastHeard > static_cast<int64_t>(cfg_.TimeoutMs) + cfg_.LostGraceMs) ||
        l.Unacked.size() > kMaxUnacked) {
      const std::string why = l.Unacked.size() > kMaxUnacked
                                  ? "too much unacknowledged through the relay"
                                  : "silent through the relay (route " + std::to_string(l.RouteId) + ")";
      if (l.Member)
        Remove(&l, why);
      else
        Drop(&l);
      continue;
    }
    if (l.AwaitingIntro && now - l.Since > cfg_.JoinMs) {
      // The host never named it: it is told we will not have it.
      RelayToward(l, kRelayBye, nullptr, nullptr, 0);
      Drop(&l);
      continue;
    }
    if (!via && !server) l.RouteId = 0;
    // The keep-alive goes whatever else we send: our numbered packets may
    // wait behind a backlog, and the other end must hear us all the same.
    if ((via || server) && (l.AckDue || now - l.LastAckSent >= cfg_.KeepAliveMs)) {
      RelayToward(l, kRelayAck, nullptr, nullptr, 0);
      l.AckDue = false;
      l.LastAckSent = now;
    }
    ++i;
  }
  RecountRelayed();
}

void SessionNet::RecountRelayed() {
  int relayed = 0, throughServer = 0;
  for (auto& l : links_) {
    if (!l->Relayed) continue;
    ++relayed;
    if (l->RouteId == kServerRoute) ++throughServer;
  }
  const int tunnelled = TunnelledMembers();  // joined through the server's relay
  relayedCount_ = relayed + tunnelled;
  serverRelayedCount_ = throughServer + tunnelled;
}

}  // namespace tw::session
