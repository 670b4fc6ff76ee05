// Internet play: the world server's relay of last resort (docs/protocol.md,
// "The server's relay"). Every member of a session keeps its player id bound
// there from the session socket; a relayed link that has no player to go
// through takes the server instead, with the same numbered packets as
// through a player, sent again until acknowledged (the server's datagrams
// are not resent by anyone else).
#include <algorithm>
#include <string>

#include "session/RelayWire.h"
#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"

namespace tw::session {

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

bool SessionNet::ServerRelayReady(int64_t now) const {
  return cfg_.Relay.Ip != 0 && serverRelay_.BoundAt != 0 && now - serverRelay_.BoundAt <= kRelayBoundForMs;
}

void SessionNet::ServiceServerRelay(int64_t now) {
  // Only a member holds the session's secret, and with it the key.
  if (cfg_.Relay.Ip == 0 || myId_ == 0 || (!welcomed_ && !IsHost())) return;
  Tally(now, false);
  if (now < serverRelay_.NextAsk) return;
  SendDatagram(Bytes(relay::Ask(sessionId_, myId_)), cfg_.Relay.Ip, cfg_.Relay.Port);
  // Quickly while it has not answered yet, then at the binding's pace (also
  // when it never answers: an unlisted session, or a server without one).
  // A binding whose renewal went unanswered (a datagram of the four lost on
  // a lossy link) is asked for every second until renewed, long before it
  // runs out.
  const bool early = ++serverRelay_.Asked <= kRelayEarlyAsks;
  const bool ready = ServerRelayReady(now);
  const bool lapsing = ready && now - serverRelay_.BoundAt >= kRelayBindEveryMs - kRelayFirstBindEveryMs;
  serverRelay_.NextAsk = now + ((!ready && early) || lapsing ? kRelayFirstBindEveryMs : kRelayBindEveryMs);
}

bool SessionNet::OnServerRelay(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  if (cfg_.Relay.Ip == 0 || ip != cfg_.Relay.Ip || port != cfg_.Relay.Port) return false;
  if (myId_ == 0) return OnRelayNewcomer(data, size);  // joining: no key yet
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto key = relay::KeyOfHex(ListingKey());
  if (!key) return true;
  if (relay::Is(bytes, relay::kCookie) && size == relay::kCookieSize) {
    SendDatagram(Bytes(relay::Bind(*key, sessionId_, myId_, relay::Get(bytes, 5, 8))), ip, port);
  } else if (relay::Is(bytes, relay::kBound) && size == relay::kBoundSize) {
    if (relay::Get(bytes, 5, 8) == sessionId_ && relay::Get(bytes, 13, 4) == myId_) {
      serverRelay_.BoundAt = NowMs();
      Tally(serverRelay_.BoundAt, true);
    }
  } else if (relay::Is(bytes, relay::kData) && size > relay::kDataHead) {
    const auto from = static_cast<uint32_t>(relay::Get(bytes, 13, 4));
    const std::string_view body = bytes.substr(relay::kDataHead);
    if (relay::Get(bytes, 5, 8) != sessionId_ ||
        relay::Get(bytes, 17, 8) != relay::DataTag(*key, sessionId_, from, myId_, body))
      return true;
    // Taken as a player's relay would hand it over: RELAYED, from `from`.
    std::vector<uint8_t> packet = EncodeRelay(kRelayed, from, std::vector<uint8_t>(body.begin(), body.end()));
    const Packet p = ParsePacket(packet.data(), packet.size());
    if (p.Type == kRelayed && p.Ok) OnRelayed(p.Relay, true);
  }
  return true;
}

void SessionNet::Tally(int64_t now, bool bound) {
  std::erase_if(passedOn_, [&](const auto& p) {
    if (now - p.second > kPassedOnMs) return true;
    // Both ends still with us (a pair whose end left is not relayed).
    int ends = 0;
    for (auto& l : links_)
      if (l->Member && (l->Id == p.first.first || l->Id == p.first.second)) ++ends;
    return ends < 2;
  });
  const std::pair<int, int> counts = {static_cast<int>(passedOn_.size()), serverRelayedCount_.load()};
  if (!ServerRelayReady(now)) return;
  // A lost tally is made good within a few seconds.
  const int64_t since = now - serverRelay_.TalliedAt;
  if (!bound && (since < 1000 || (counts == serverRelay_.Tallied && since < kTallyEveryMs))) return;
  const auto key = relay::KeyOfHex(ListingKey());
  if (!key) return;
  SendDatagram(Bytes(relay::Tally(*key, sessionId_, myId_, static_cast<uint16_t>(counts.first),
                                  static_cast<uint16_t>(counts.second))),
               cfg_.Relay.Ip, cfg_.Relay.Port);
  serverRelay_.Tallied = counts;
  serverRelay_.TalliedAt = now;
}

void SessionNet::SendThroughServer(Link& end, const std::vector<uint8_t>& body) {
  const auto key = relay::KeyOfHex(ListingKey());
  if (!key) return;
  const std::string_view payload(reinterpret_cast<const char*>(body.data()), body.size());
  SendDatagram(Bytes(relay::Data(*key, sessionId_, myId_, end.Id, payload)), cfg_.Relay.Ip, cfg_.Relay.Port);
}

void SessionNet::KeepServerRoute(Link& link, int64_t now) {
  if (link.RouteId != kServerRoute) {
    // As on a new player's route: the silence before is not the other end's.
    if (link.RouteId != 0) link.LastHeard = now;
    link.RouteId = kServerRoute;
    link.ResendAt = now;
    Note("relaying with " + std::to_string(link.Id) + " through the server");
  }
  if (now < link.ResendAt) return;
  // What has waited twice the measured round trip for its ack goes again
  // (the server's datagrams may be lost), a few at a time: resending all
  // that is on its way at a fixed pace would pass the relay's caps on a
  // slow path and lose more.
  const int64_t wait = std::clamp(2 * link.ServerRttMs, kServerResendMs, kServerResendMostMs);
  size_t sent = 0;
  for (auto& n : link.Unacked) {
    if (sent == kServerResendMost) break;
    if (n.SentAt != 0 && now - n.SentAt < wait) continue;
    n.Again = n.SentAt != 0;
    n.SentAt = now;
    SendThroughServer(link, n.Body);
    ++sent;
  }
  link.ResendAt = now + kServerResendMs / 6;
}

}  // namespace tw::session
