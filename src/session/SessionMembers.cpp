// Who is in a session: a member takes a newcomer only on the host's word
// (its introduction, with the address the host sees), holds a hello that
// comes before that word, and refuses what it will not take with a reason the
// refused side can act on. docs/protocol.md, "Joining". Also the links kept
// for the players: made, counted, and dropped (the game told when a member
// goes).
#include <algorithm>
#include <cstdio>

#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"
#include "session/SipHash.h"

namespace tw::session {

std::string SessionNet::ListingKey() const {
  std::string key;
  for (uint8_t label : {'L', 'K'}) {
    uint8_t in[9];
    for (int i = 0; i < 8; ++i) in[i] = static_cast<uint8_t>(sessionId_ >> (8 * i));
    in[8] = label;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(SipHash24(secret_.data(), in, 9)));
    key += hex;
  }
  return key;
}

SessionNet::Link* SessionNet::NewLink(ENetPeer* peer) {
  links_.push_back(std::make_unique<Link>());
  Link* l = links_.back().get();
  l->Peer = peer;
  l->Since = NowMs();
  if (peer) peer->data = l;
  return l;
}

void SessionNet::Remove(Link* link, const std::string& why) {
  Note("removed " + std::to_string(link->Id) + ": " + why);
  NetEvent gone{NetEvent::Delete, link->Id, link->Name, {}};
  Drop(link);
  // Counted anew before the game hears of it: a player it was told is gone
  // is never still counted as relayed.
  RecountRelayed();
  Queue(std::move(gone));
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

void SessionNet::Refuse(Link& link, uint32_t reason) {
  if (link.Refused || !link.Peer) return;
  link.Refused = true;
  link.AwaitingIntro = false;
  link.Held.clear();
  enet_peer_disconnect(link.Peer, reason);
}

void SessionNet::Admit(Link& link) {
  link.AwaitingIntro = false;
  link.Member = true;
  maxId_ = std::max(maxId_, link.Id);
  Queue({NetEvent::Add, link.Id, link.Name, {}});
  Note("took " + std::to_string(link.Id) + (link.Relayed ? " through a relay" : " directly"));
  for (auto& payload : link.Held) Queue({NetEvent::Message, link.Id, {}, std::move(payload)});
  link.Held.clear();
  intros_.erase(std::remove_if(intros_.begin(), intros_.end(), [&](const Intro& in) { return in.Id == link.Id; }),
                intros_.end());
}

const SessionNet::Intro* SessionNet::HostsIntro(uint32_t id) const {
  const Link* host = HostLink();
  const uint32_t hostId = host ? host->Id : myId_;
  for (const Intro& in : intros_)
    if (in.Id == id && (in.FromHost || in.From == hostId)) return &in;
  return nullptr;
}

void SessionNet::TryAdmit(Link& link) {
  const Intro* it = HostsIntro(link.Id);
  if (!it) return;  // the host's word may still be on its way
  // Through a relay the relaying member vouches for the sender. A router may
  // show a player to each member on a port of its own; the address is still
  // the one the host saw.
  // A newcomer behind the host's own router is seen by the host at its
  // address on their network, and by us at their router's, the host's.
  const Link* host = HostLink();
  const bool besideHost = host && host->Peer && link.Peer && link.Peer->address.host == host->Peer->address.host;
  const bool same = link.Relayed || ntohl(link.Peer->address.host) == it->At.Ip || besideHost;
  if (same && !IdInUse(link.Id) && PlayerCount() < cfg_.MaxPlayers)
    Admit(link);
  else if (link.Peer)
    Refuse(link, kRefuseNotIntroduced);
}

void SessionNet::OnIntroduce(const IntroducePacket& intro, const Link& from) {
  // Only an older member can be host, now or after the ones before it go;
  // its word counts only while (or if, when it spoke) it is the host. A host
  // names only newer players than any it has named.
  if (!from.Member || from.Id >= myId_ || intro.Id <= from.Id || intro.Id == myId_ || IdInUse(intro.Id)) return;
  const bool fromHost = &from == HostLink();
  auto it = std::find_if(intros_.begin(), intros_.end(),
                         [&](const Intro& in) { return in.Id == intro.Id && in.From == from.Id; });
  if (it == intros_.end()) {
    if (intros_.size() >= kMaxIntros) intros_.erase(intros_.begin());
    intros_.push_back({});
    it = intros_.end() - 1;
  }
  *it = {intro.Id, from.Id, fromHost, {intro.Ip, intro.Port}, NowMs()};
  if (fromHost) maxId_ = std::max(maxId_, intro.Id);
  if (cfg_.Traversal && fromHost) AddPunch(intro.Ip, intro.Port);
  // A hello that came first is taken now, or refused if it came from
  // elsewhere; the first that fits is the one.
  for (size_t i = 0; i < links_.size(); ++i) {
    Link& l = *links_[i];
    if (l.AwaitingIntro && !l.Refused && l.Id == intro.Id) TryAdmit(l);
  }
}

void SessionNet::Expelled() {
  // Everyone else is told we go, as a leaving player would; the game learns
  // that its session is lost and closes it.
  for (auto& l : links_)
    if (l->Peer) {
      enet_peer_disconnect(l->Peer, kLeaveGraceful);
      l->Peer->data = nullptr;
    }
  enet_host_flush(host_);
  links_.clear();
  lost_ = true;
  Queue({NetEvent::Lost, 0, {}, {}});
}

void SessionNet::RefuseTooLong() {
  std::vector<uint16_t> peers;
  peers.swap(tooLong_);
  for (uint16_t n : peers) {
    ENetPeer* peer = &host_->peers[n];
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) continue;
    if (auto* link = static_cast<Link*>(peer->data)) {
      Refuse(*link, kRefuseTooLong);
    } else {
      enet_peer_disconnect(peer, kRefuseTooLong);
    }
  }
}

}  // namespace tw::session
