// The relay's newcomers: a player that has no key yet (it gets the session's
// secret only when the host welcomes it) and cannot reach the host directly.
// A bound member lets it try (admit: its address, as the introducer vouched
// for it, and a handle of the member's choosing); the newcomer proves it
// receives at its address with a cookie and is bound under that handle with
// a key of its own; from then on it tunnels to that member, and that member
// to it, and nobody else (docs/protocol.md, "The server's relay").
#include <string>

#include "Relay.h"
#include "session/RelayWire.h"

namespace tw::world {

namespace wire = tw::session::relay;

std::array<uint8_t, 16> RelayTable::NewcomerKey(uint64_t entry, uint64_t sid, uint32_t handle) const {
  std::array<uint8_t, 16> key{};
  for (uint64_t half = 0; half < 2; ++half) {
    std::string in = "newcomer";
    wire::Put(in, entry, 8);
    wire::Put(in, sid, 8);
    wire::Put(in, handle, 4);
    wire::Put(in, half, 1);
    const uint64_t h = SipHash24(secret_.data(), in.data(), in.size());
    for (size_t i = 0; i < 8; ++i) key[8 * half + i] = static_cast<uint8_t>(h >> (8 * i));
  }
  return key;
}

std::optional<DirectoryDatagram> RelayTable::Admit(uint64_t from, std::string_view bytes, int64_t now) {
  const Member& member = members_.at(from);
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto id = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  const auto handle = static_cast<uint32_t>(wire::Get(bytes, 17, 4));
  const auto ip = static_cast<uint32_t>(wire::Get(bytes, 21, 4));
  Allocation* a = sid == member.Sid && id == member.Id ? Served(sid, now) : nullptr;
  if (!a || (handle & wire::kNewcomerBit) == 0 || ip == 0 ||
      wire::Get(bytes, 25, 8) != wire::AdmitTag(a->Key, sid, id, handle, ip))
    return Drop();
  if (!Spend(*a, bytes.size(), now)) return std::nullopt;
  auto same = a->Admissions.find(handle);
  if (same != a->Admissions.end() && (same->second.By != id || same->second.Ip != ip)) return Drop();
  if (same == a->Admissions.end()) {
    // Full: the one that runs out first makes room.
    for (auto it = a->Admissions.begin(); it != a->Admissions.end();)
      it = it->second.Until <= now ? a->Admissions.erase(it) : std::next(it);
    if (a->Admissions.size() >= limits_.MaxAdmissions) {
      auto first = a->Admissions.begin();
      for (auto it = a->Admissions.begin(); it != a->Admissions.end(); ++it)
        if (it->second.Until < first->second.Until) first = it;
      a->Admissions.erase(first);
    }
    same = a->Admissions.emplace(handle, Admission{ip, id, 0}).first;
  }
  same->second.Until = now + limits_.AdmissionMs;
  members_.at(from).Seen = now;
  ++counts_.Admissions;
  return std::nullopt;  // nothing goes back: the member knows what it asked
}

std::optional<DirectoryDatagram> RelayTable::BindNewcomer(uint32_t ip, uint16_t port, std::string_view bytes,
                                                          uint32_t local, int64_t now) {
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const uint64_t cookie = wire::Get(bytes, 13, 8);
  const int64_t step = now / CookieStepMs;
  if (sid == 0 || bytes.substr(21).find_first_not_of('\0') != std::string_view::npos ||
      (cookie != Cookie(ip, port, sid, 0, step) && cookie != Cookie(ip, port, sid, 0, step - 1)))
    return Drop();
  Allocation* a = Served(sid, now);
  if (!a) return Drop();
  const uint64_t entry = EndpointOf(ip, port) | kNewcomerEntry;
  // Bound already (its binding renewed), else the first admission for its
  // address that nobody took.
  uint32_t handle = 0;
  if (auto bound = members_.find(entry); bound != members_.end()) {
    if (bound->second.Sid == sid) handle = bound->second.Id;
    else Unbind(entry);
  }
  if (handle == 0) {
    for (const auto& [h, admission] : a->Admissions)
      if (admission.Ip == ip && admission.Until > now && !a->Newcomers.count(h)) handle = h;
    if (handle == 0 || a->Newcomers.size() >= limits_.MaxNewcomers) return Drop();
    const uint32_t by = a->Admissions.at(handle).By;
    a->Admissions.erase(handle);
    a->Newcomers.emplace(handle, entry);
    Member m{sid, handle, by, local, now, now + limits_.MemberIdleMs};
    members_.emplace(entry, m);
    idle_.emplace(m.IdleAt, entry);
    ++counts_.Newcomers;
  }
  Member& m = members_.at(entry);
  m.Seen = now;
  m.By = local;
  ++counts_.NewcomerBinds;
  DirectoryDatagram bound{ip, port, wire::Head(wire::kNewcomerBound), local};
  wire::Put(bound.Bytes, sid, 8);
  wire::Put(bound.Bytes, handle, 4);
  const auto key = NewcomerKey(entry, sid, handle);
  bound.Bytes.append(reinterpret_cast<const char*>(key.data()), key.size());
  return bound;
}

std::optional<DirectoryDatagram> RelayTable::Tunnel(uint64_t from, std::string_view bytes, int64_t now) {
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto peer = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  const std::string_view payload = bytes.substr(wire::kDataHead);
  // The newcomer writes 0 (the member that let it in); that member writes
  // the newcomer's handle.
  const bool up = peer == 0;
  const uint64_t entry = up ? from | kNewcomerEntry : from;
  auto sender = members_.find(entry);
  if (sender == members_.end() || sender->second.Sid != sid) return Drop();
  Allocation* a = Served(sid, now);
  if (!a) return Drop();
  uint64_t to = 0;
  uint32_t handle = 0, member = 0;
  if (up) {
    handle = sender->second.Id;
    member = sender->second.Admitter;
    const auto it = a->Members.find(member);
    if (it == a->Members.end() ||
        wire::Get(bytes, 17, 8) != wire::DataTag(NewcomerKey(entry, sid, handle), sid, handle, 0, payload, "tunnel"))
      return Drop();
    to = it->second;
  } else {
    handle = peer;
    member = sender->second.Id;
    const auto it = a->Newcomers.find(handle);
    if (it == a->Newcomers.end() || members_.at(it->second).Admitter != member ||
        wire::Get(bytes, 17, 8) != wire::DataTag(a->Key, sid, member, handle, payload, "tunnel"))
      return Drop();
    to = it->second;
  }
  if (!Spend(*a, bytes.size(), now)) return std::nullopt;
  sender->second.Seen = now;
  const Member& receiver = members_.at(to);
  ++counts_.Forwarded;
  ++counts_.Tunnelled;
  counts_.Bytes += bytes.size();
  // Tagged again for its receiver, with the key it holds: the session's for
  // the member (naming the newcomer), the newcomer's own for the newcomer.
  const uint64_t endpoint = to & ~kNewcomerEntry;
  std::string out = up ? wire::Tunnel(a->Key, sid, handle, member, handle, payload)
                       : wire::Tunnel(NewcomerKey(to, sid, handle), sid, 0, handle, 0, payload);
  return DirectoryDatagram{static_cast<uint32_t>(endpoint >> 16), static_cast<uint16_t>(endpoint & 0xFFFF),
                           std::move(out), receiver.By};
}

}  // namespace tw::world
