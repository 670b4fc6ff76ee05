/*
 * Takes one datagram at a time and returns at most one to send. Datagram sorts by kind: data,
 * tallies, admissions and tunnels from a bound endpoint go straight to their handler, while the
 * rest first pays from its source's budget. A client asks for a cookie, which is computed and not
 * stored, then echoes it in a bind, which fills members_ and allocations_. Those two maps mirror
 * each other under mutex_: Bind adds to both, and Unbind takes out of both, closing an allocation
 * with its last member. Expire runs right after the lock is taken, so handlers do not meet members
 * whose time is up.
 */
#include "Relay.h"

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "session/RelayWire.h"

namespace tw::world {

namespace wire = tw::session::relay;

namespace {

std::array<uint8_t, 16> FreshSecret() {
  std::random_device device;
  std::array<uint8_t, 16> key{};
  for (uint8_t& b : key) b = static_cast<uint8_t>(device());
  return key;
}

}  // namespace

// secret_ must stay declared before sources_, which is built from it. The last argument is rounded
// up to a power of two: 10000 allocations give 40000, hence 65536. A random secret means cookies
// do not outlive this table.
RelayTable::RelayTable(RelayLimits limits, std::function<int64_t()> nowMs, RelayKeyLookup lookup,
                       std::optional<std::array<uint8_t, 16>> secret)
    : limits_(limits),
      now_(std::move(nowMs)),
      lookup_(std::move(lookup)),
      secret_(secret ? *secret : FreshSecret()),
      sources_(limits.DatagramsPerMinute, limits.DatagramBurst, secret_,
               std::bit_ceil(std::max<size_t>(1024, 4 * limits.MaxAllocations))) {}

// Takes no lock: the counters are atomics read one by one, so the figures may be a moment apart.
// Their order must match the fields of RelayCounts. Server ends are halved upwards, so a link that
// one end has reported so far counts as 1, and 3 ends as 2.
RelayCounts RelayTable::Counts() const {
  return {counts_.Cookies.load(),     counts_.Binds.load(),         counts_.Forwarded.load(),
          counts_.Bytes.load(),       counts_.Capped.load(),        counts_.Throttled.load(),
          counts_.Dropped.load(),     counts_.Admissions.load(),    counts_.NewcomerBinds.load(),
          counts_.Tunnelled.load(),   counts_.Allocations.load(),   counts_.Members.load(),
          counts_.Newcomers.load(),   counts_.Tallies.load(),       counts_.Relaying.load(),
          (counts_.ServerEnds.load() + 1) / 2};
}

std::optional<DirectoryDatagram> RelayTable::Drop() {
  ++counts_.Dropped;
  return std::nullopt;
}

std::optional<DirectoryDatagram> RelayTable::Datagram(uint32_t sourceIp, uint16_t sourcePort, std::string_view bytes,
                                                      uint32_t localIp) {
  const int64_t now = now_();
  if (bytes.size() > wire::kMaxDatagram || bytes.size() < 5 || sourceIp == 0 || sourcePort == 0) return Drop();
  const uint64_t from = EndpointOf(sourceIp, sourcePort);
  // When the source is not bound, control leaves this block, which releases the lock, and goes on
  // to the source budget like other unverified traffic. The two blocks below do the same.
  if (wire::Is(bytes, wire::kData) && bytes.size() >= wire::kDataHead) {
    // A bound member's data spends its allocation's caps, never a source
    // budget: a flood forged from the member's address cannot silence it
    // (and is dropped at the tag).
    std::lock_guard lock(mutex_);
    Expire(now);
    if (members_.count(from)) return Pass(from, bytes, now);
  }
  if (wire::Is(bytes, wire::kTally) && bytes.size() == wire::kTallySize) {
    // A bound member's, as data: its allocation's caps.
    std::lock_guard lock(mutex_);
    Expire(now);
    if (members_.count(from)) return Tally(from, bytes, now);
  }
  if ((wire::Is(bytes, wire::kTunnel) && bytes.size() >= wire::kDataHead) ||
      (wire::Is(bytes, wire::kAdmit) && bytes.size() == wire::kAdmitSize)) {
    // From a bound member or newcomer: its allocation's caps, as data.
    std::lock_guard lock(mutex_);
    Expire(now);
    if (wire::Is(bytes, wire::kAdmit) && members_.count(from)) return Admit(from, bytes, now);
    if (wire::Is(bytes, wire::kTunnel) && (members_.count(from) || members_.count(from | kNewcomerEntry)))
      return Tunnel(from, bytes, now);
  }
  // Everything else is unverified and spends its source's budget.
  if (!sources_.Allow(sourceIp, now)) {
    ++counts_.Throttled;
    return std::nullopt;
  }
  // Ask runs without the lock because it touches no table. lookup_ is thus called from several
  // threads at once, and from Served with mutex_ held, so it must allow both and must not call
  // back into this table.
  if (wire::Is(bytes, wire::kAsk) && bytes.size() == wire::kAskSize) return Ask(sourceIp, sourcePort, bytes, localIp, now);
  if (const auto here = wire::ParseWhere(bytes, sourceIp, sourcePort))
    return DirectoryDatagram{sourceIp, sourcePort, wire::HereOf(*here), localIp, here->OtherAnswers};
  if (wire::Is(bytes, wire::kBind) && bytes.size() == wire::kBindSize)
    return Bind(sourceIp, sourcePort, bytes, localIp, now);
  if (wire::Is(bytes, wire::kJoinAsk) && bytes.size() == wire::kJoinAskSize) {
    // A newcomer's: the cookie of player id 0.
    const uint64_t sid = wire::Get(bytes, 5, 8);
    if (sid == 0 || !lookup_(sid)) return Drop();
    ++counts_.Cookies;
    DirectoryDatagram cookie{sourceIp, sourcePort, wire::Head(wire::kCookie), localIp};
    wire::Put(cookie.Bytes, Cookie(sourceIp, sourcePort, sid, 0, now / CookieStepMs), 8);
    return cookie;
  }
  if (wire::Is(bytes, wire::kNewcomerBind) && bytes.size() == wire::kNewcomerBindSize) {
    std::lock_guard lock(mutex_);
    Expire(now);
    return BindNewcomer(sourceIp, sourcePort, bytes, localIp, now);
  }
  return Drop();
}

// Everything a bind must repeat goes into the hash, in fields of fixed width, so different values
// cannot run together into the same input. Nothing is remembered per asker: Bind computes the
// cookie again and compares.
uint64_t RelayTable::Cookie(uint32_t ip, uint16_t port, uint64_t sid, uint32_t id, int64_t step) const {
  std::string in = "relay";
  wire::Put(in, ip, 4);
  wire::Put(in, port, 2);
  wire::Put(in, sid, 8);
  wire::Put(in, id, 4);
  wire::Put(in, static_cast<uint64_t>(step), 8);
  return SipHash24(secret_.data(), in.data(), in.size());
}

std::optional<DirectoryDatagram> RelayTable::Ask(uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local,
                                                 int64_t now) {
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto id = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  // Id 0 is refused because its cookie is the newcomer's, handed out for kJoinAsk.
  if (sid == 0 || id == 0 || !lookup_(sid)) return Drop();
  ++counts_.Cookies;
  DirectoryDatagram cookie{ip, port, wire::Head(wire::kCookie), local};
  wire::Put(cookie.Bytes, Cookie(ip, port, sid, id, now / CookieStepMs), 8);
  return cookie;
}

std::optional<DirectoryDatagram> RelayTable::Bind(uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local,
                                                  int64_t now) {
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto id = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  const uint64_t cookie = wire::Get(bytes, 17, 8);
  const int64_t step = now / CookieStepMs;
  // The previous step counts too, so a cookie made just before a step ends still works: one from
  // step 7 is good in steps 7 and 8 and refused in 9. This comes before the key lookup and the
  // lock, so a wrong cookie costs neither.
  if (sid == 0 || id == 0 || (id & wire::kNewcomerBit) != 0 ||
      (cookie != Cookie(ip, port, sid, id, step) && cookie != Cookie(ip, port, sid, id, step - 1)))
    return Drop();
  const auto key = lookup_(sid);
  if (!key || wire::Get(bytes, 25, 8) != wire::BindTag(*key, sid, id, cookie)) return Drop();
  std::lock_guard lock(mutex_);
  Expire(now);
  const uint64_t at = EndpointOf(ip, port);
  if (auto alloc = allocations_.find(sid); alloc != allocations_.end()) {
    if (alloc->second.Key != *key) {
      Close(sid);  // the session's key is another now: what was bound under the old one goes
    } else if (auto slot = alloc->second.Members.find(id); slot != alloc->second.Members.end() && slot->second != at) {
      Unbind(slot->second);  // the same player from a new address: the old one is done
    }
  }
  // An endpoint holds one member binding. Binding another player or session from it ends the
  // earlier one, while repeating the same binding keeps it and its tally.
  if (auto bound = members_.find(at); bound != members_.end() && (bound->second.Sid != sid || bound->second.Id != id))
    Unbind(at);
  // Looked up afresh, since Close or Unbind above may have erased the allocation and with it the
  // earlier iterator's target.
  auto alloc = allocations_.find(sid);
  if (alloc == allocations_.end()) {
    if (allocations_.size() >= limits_.MaxAllocations) return Drop();
    alloc = allocations_.emplace(sid, Allocation{}).first;
    alloc->second.Key = *key;
    ++counts_.Allocations;
  }
  Allocation& a = alloc->second;
  // The key was looked up a moment ago, so Served need not ask again until this time.
  a.CheckAt = now + limits_.CheckEveryMs;
  if (!a.Members.count(id)) {
    if (a.Members.size() >= limits_.MaxMembers) {
      // Empty and full at once happens just when MaxMembers is 0. The allocation made above must
      // go again, because without a member no Unbind would come to remove it.
      if (a.Members.empty()) {
        allocations_.erase(alloc);
        --counts_.Allocations;
      }
      return Drop();
    }
    a.Members.emplace(id, at);
  }
  // A repeated bind finds its entry and leaves IdleAt alone, so idle_ keeps one live place per
  // member; Expire reads the newer Seen when that place comes up.
  auto [member, added] = members_.try_emplace(at, Member{sid, id, 0, local, now, now + limits_.MemberIdleMs});
  if (added) {
    ++counts_.Members;
    idle_.emplace(member->second.IdleAt, at);
  }
  member->second.Seen = now;
  member->second.By = local;
  ++counts_.Binds;
  DirectoryDatagram bound{ip, port, wire::Head(wire::kBound), local};
  wire::Put(bound.Bytes, sid, 8);
  wire::Put(bound.Bytes, id, 4);
  return bound;
}

std::optional<DirectoryDatagram> RelayTable::Pass(uint64_t from, std::string_view bytes, int64_t now) {
  Member& sender = members_.at(from);
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto to = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  auto alloc = allocations_.find(sender.Sid);
  if (sid != sender.Sid || alloc == allocations_.end() || to == sender.Id) return Drop();
  // Served may close the allocation, which erases `sender` as well, so a null result has to end
  // the call before either is used again.
  Allocation* served = Served(sid, now);
  if (!served) return Drop();
  Allocation& a = *served;
  const auto dest = a.Members.find(to);
  if (dest == a.Members.end()) return Drop();
  if (wire::Get(bytes, 17, 8) != wire::DataTag(a.Key, sid, sender.Id, to, bytes.substr(wire::kDataHead)))
    return Drop();
  // Comes after the tag check, so a forged datagram neither uses up the caps nor renews Seen.
  // Spend has already counted a refusal as Capped, hence no Drop here.
  if (!Spend(a, bytes.size(), now)) return std::nullopt;
  sender.Seen = now;
  const Member& receiver = members_.at(dest->second);
  ++counts_.Forwarded;
  counts_.Bytes += bytes.size();
  // As it came, said to come from its sender.
  DirectoryDatagram out{static_cast<uint32_t>(dest->second >> 16), static_cast<uint16_t>(dest->second & 0xFFFF),
                        std::string(bytes), receiver.By};
  // Writes the sender's id, low byte first, over the destination id at offset 13. The tag is
  // passed on unchanged; it was computed over both ids, not over this field alone.
  for (int i = 0; i < 4; ++i) out.Bytes[13 + static_cast<size_t>(i)] = static_cast<char>(sender.Id >> (8 * i));
  return out;
}

std::optional<DirectoryDatagram> RelayTable::Tally(uint64_t from, std::string_view bytes, int64_t now) {
  Member& m = members_.at(from);
  const uint64_t sid = wire::Get(bytes, 5, 8);
  const auto id = static_cast<uint32_t>(wire::Get(bytes, 13, 4));
  const auto relaying = static_cast<uint16_t>(wire::Get(bytes, 17, 2));
  const auto through = static_cast<uint16_t>(wire::Get(bytes, 19, 2));
  if (sid != m.Sid || id != m.Id || (id & wire::kNewcomerBit)) return Drop();
  Allocation* a = Served(sid, now);
  if (!a || wire::Get(bytes, 21, 8) != wire::TallyTag(a->Key, sid, id, relaying, through)) return Drop();
  if (!Spend(*a, bytes.size(), now)) return std::nullopt;
  m.Seen = now;
  // No member can say more than its session holds.
  const size_t others = limits_.MaxMembers - 1;
  // With 16 members there are 15 others, so at most 15 * 14 / 2 = 105 pairs and 15 ends are
  // believed.
  const auto pairs = static_cast<uint16_t>(std::min<size_t>(relaying, others * (others - 1) / 2));
  const auto ends = static_cast<uint16_t>(std::min<size_t>(through, others));
  // A tally replaces the member's last one. The new figure is added before the old is subtracted,
  // so Counts, reading without the lock, cannot catch an unsigned total wrapped below zero: 10
  // going from 3 to 5 passes through 15 to 12.
  counts_.Relaying += pairs;
  counts_.Relaying -= m.Relaying;
  counts_.ServerEnds += ends;
  counts_.ServerEnds -= m.ThroughServer;
  m.Relaying = pairs;
  m.ThroughServer = ends;
  ++counts_.Tallies;
  return std::nullopt;
}

// Looks the key up at most once per CheckEveryMs, so a session no longer listed may be served that
// much longer. The pointer is good while the lock is held and nothing is unbound.
RelayTable::Allocation* RelayTable::Served(uint64_t sid, int64_t now) {
  auto alloc = allocations_.find(sid);
  if (alloc == allocations_.end()) return nullptr;
  if (now >= alloc->second.CheckAt) {
    const auto key = lookup_(sid);
    if (!key || *key != alloc->second.Key) {
      Close(sid);
      return nullptr;
    }
    alloc->second.CheckAt = now + limits_.CheckEveryMs;
  }
  return &alloc->second;
}

bool RelayTable::Spend(Allocation& a, size_t bytes, int64_t now) {
  // Packets come first: when that bucket refuses, the byte bucket is not asked.
  if (a.Packets.Take(now, limits_.PacketsPerMinute, limits_.PacketBurst) &&
      a.Bytes.Take(now, limits_.BytesPerMinute, limits_.ByteBurst, static_cast<double>(bytes)))
    return true;
  ++counts_.Capped;
  return false;
}

void RelayTable::Unbind(uint64_t endpoint) {
  auto it = members_.find(endpoint);
  if (it == members_.end()) return;
  const bool newcomer = (endpoint & kNewcomerEntry) != 0;
  // Copied out before the allocation is erased. The calls at the end then find no allocation, so
  // the recursion goes one level deep.
  std::vector<uint64_t> left;  // newcomers of an allocation that has no member left
  if (auto alloc = allocations_.find(it->second.Sid); alloc != allocations_.end()) {
    auto& ids = newcomer ? alloc->second.Newcomers : alloc->second.Members;
    if (auto slot = ids.find(it->second.Id); slot != ids.end() && slot->second == endpoint) ids.erase(slot);
    if (alloc->second.Members.empty()) {
      for (const auto& [handle, entry] : alloc->second.Newcomers) left.push_back(entry);
      allocations_.erase(alloc);
      --counts_.Allocations;
    }
  }
  // Takes back what this member's last tally added, so the totals do not keep counting it.
  counts_.Relaying -= it->second.Relaying;
  counts_.ServerEnds -= it->second.ThroughServer;
  members_.erase(it);
  --(newcomer ? counts_.Newcomers : counts_.Members);
  for (uint64_t entry : left) Unbind(entry);
}

void RelayTable::Close(uint64_t sid) {
  auto alloc = allocations_.find(sid);
  if (alloc == allocations_.end()) return;
  // Unbind erases from the very map walked here, and finally the allocation itself, so the
  // endpoints are copied first.
  std::vector<uint64_t> endpoints;
  for (const auto& [id, endpoint] : alloc->second.Members) endpoints.push_back(endpoint);
  for (uint64_t endpoint : endpoints) Unbind(endpoint);  // the last one closes the allocation, and its newcomers go
}

void RelayTable::Expire(int64_t now) {
  // A member is looked at once per idle time at most: heard from since, it
  // is looked at again when that time has passed since it was last heard.
  while (!idle_.empty() && idle_.begin()->first <= now) {
    const auto [at, endpoint] = *idle_.begin();
    idle_.erase(idle_.begin());
    auto it = members_.find(endpoint);
    // A place left by an earlier binding of this endpoint does not match IdleAt and is skipped.
    if (it == members_.end() || it->second.IdleAt != at) continue;
    if (now - it->second.Seen >= limits_.MemberIdleMs) {
      Unbind(endpoint);
    } else {
      // Bound at 0 and heard at 20000, a member is looked at at 30000 and moved to 50000. The new
      // place lies after `now`, so the loop ends.
      it->second.IdleAt = it->second.Seen + limits_.MemberIdleMs;
      idle_.emplace(it->second.IdleAt, endpoint);
    }
  }
}

}  // namespace tw::world
