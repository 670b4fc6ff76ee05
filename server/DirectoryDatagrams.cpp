// The session directory's introducer datagrams (formats: docs/protocol.md,
// "The introducer (UDP)"). What an unverified source gets back is never
// larger than what it sent, one datagram for one: a joiner is told a cookie
// at the address it claims, and only its echo of that cookie makes the
// directory send a host anything.
#include <cstring>

#include "DirectoryEntry.h"
#include "PgDirectory.h"
#include "session/RelayWire.h"

namespace tw::world {
namespace {

// Little-endian fields of an introducer datagram.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}
std::string Header(const char* magic) {
  std::string out(magic, 4);
  out += static_cast<char>(IntroducerVersion);
  return out;
}

constexpr size_t kIntent = 13;  // magic, version, SID
constexpr size_t kEcho = 29;    // and the cookie, and 8 zero bytes

}  // namespace

std::optional<DirectoryDatagram> SessionDirectory::Datagram(uint32_t sourceIp, uint16_t sourcePort,
                                                            std::string_view bytes, uint32_t localIp) {
  const int64_t now = now_();
  auto drop = [this]() -> std::optional<DirectoryDatagram> {
    ++counts_.Dropped;
    return std::nullopt;
  };
  if (bytes.size() > IntroducerMaxIn || bytes.size() < 5 || sourceIp == 0 || sourcePort == 0) return drop();
  try {
    return Answer(sourceIp, sourcePort, bytes, localIp, now);
  } catch (const std::exception&) {
    return drop();  // the shared tables cannot be reached
  }
}

std::optional<DirectoryDatagram> SessionDirectory::Answer(uint32_t sourceIp, uint16_t sourcePort,
                                                          std::string_view bytes, uint32_t localIp, int64_t now) {
  auto drop = [this]() -> std::optional<DirectoryDatagram> {
    ++counts_.Dropped;
    return std::nullopt;
  };
  const std::string_view magic = bytes.substr(0, 4);
  const bool current = static_cast<uint8_t>(bytes[4]) == IntroducerVersion;
  // A beacon with a live entry's ticket, from the address that registered
  // it, is the entry's business and spends the entry's budget: nothing sent
  // from a forged address can keep a host's beacons out.
  if (current && magic == "TWDB" && bytes.size() >= 6) {
    // Text: a length byte, then exactly that many bytes, nothing after.
    const size_t length = static_cast<uint8_t>(bytes[5]);
    if (length > 0 && length <= IntroducerTicketMax && bytes.size() == 6 + length) {
      std::optional<DirectoryDatagram> seen;
      if (Beacon(sourceIp, sourcePort, bytes.substr(6), localIp, now, seen)) return seen;
    }
  }
  // Everything else spends the source's datagram budget (never its HTTP
  // requests'): a flood from a forged address silences only that address.
  if (!datagrams_.Allow(sourceIp, now)) {
    ++counts_.Throttled;
    return std::nullopt;
  }
  if (const auto here = session::relay::ParseWhere(bytes, sourceIp, sourcePort)) {
    return DirectoryDatagram{sourceIp, sourcePort, session::relay::HereOf(*here), localIp, here->OtherAnswers};
  }
  if (!current || magic != "TWDJ" || (bytes.size() != kIntent && bytes.size() != kEcho)) return drop();
  const uint64_t sid = Get(bytes, 5, 8);
  if (sid == 0) return drop();
  if (bytes.size() == kIntent) return Intent(sourceIp, sourcePort, sid, localIp, now);
  if (Get(bytes, 21, 8) != 0) return drop();
  return Echo(sourceIp, sourcePort, sid, Get(bytes, 13, 8), now);
}

bool SessionDirectory::Beacon(uint32_t ip, uint16_t port, std::string_view ticket, uint32_t localIp, int64_t now,
                              std::optional<DirectoryDatagram>& seen) {
  auto answer = [&] {
    ++counts_.Beacons;
    seen = DirectoryDatagram{ip, port, Header("TWDS"), localIp};
    Put(seen->Bytes, ip, 4);
    Put(seen->Bytes, port, 2);
    return true;
  };
  if (shared_) {
    const PgDirectory::Taken taken = shared_->Beacon(std::string(ticket), ip, port, localIp, now);
    if (taken == PgDirectory::Taken::OverBudget) ++counts_.Throttled;
    if (taken == PgDirectory::Taken::Moved) ++changes_;  // lists show the port its beacons come from
    return taken == PgDirectory::Taken::Yes || taken == PgDirectory::Taken::Moved ? answer()
                                                                                  : taken == PgDirectory::Taken::OverBudget;
  }
  std::lock_guard lock(mutex_);
  Expire(now);
  auto it = entries_.find(std::string(ticket));
  // As with a renewal: the ticket, from the address that registered it.
  // Anything else is charged to the source like any other datagram.
  if (it == entries_.end() || it->second->Ip != ip) return false;
  Entry* e = it->second.get();
  if (!e->Beacons.Take(now, BeaconsPerMinute, BeaconBurst)) {
    ++counts_.Throttled;
    return true;
  }
  // Not a renewal: the entry's lifetime is the HTTP renewals' business.
  e->SeenPort = port;
  e->SeenBy = localIp;
  return answer();
}

SessionDirectory::Entry* SessionDirectory::Introducible(uint64_t sid, int64_t now) {
  Expire(now);
  auto bound = bindings_.find(sid);
  if (bound == bindings_.end() || !bound->second.Live || bound->second.Live->SeenPort == 0) return nullptr;
  return bound->second.Live;
}

bool SessionDirectory::SharedIntroducible(uint64_t sid, int64_t now) {
  const uint64_t changes = changes_;
  {
    std::lock_guard lock(mutex_);
    auto known = introducible_.find(sid);
    if (known != introducible_.end() && known->second.Changes == changes && now >= known->second.At &&
        now - known->second.At < ListCopyMs)
      return known->second.Yes;
  }
  const bool yes = shared_->Introducible(sid, now);
  std::lock_guard lock(mutex_);
  if (introducible_.size() >= 4096) introducible_.clear();
  introducible_[sid] = {now, changes, yes};
  return yes;
}

uint64_t SessionDirectory::Cookie(uint32_t ip, uint16_t port, uint64_t sid, int64_t step) const {
  std::string in;
  Put(in, ip, 4);
  Put(in, port, 2);
  Put(in, sid, 8);
  Put(in, static_cast<uint64_t>(step), 8);
  return SipHash24(secret_.data(), in.data(), in.size());
}

std::optional<DirectoryDatagram> SessionDirectory::Intent(uint32_t ip, uint16_t port, uint64_t sid,
                                                          uint32_t localIp, int64_t now) {
  ++counts_.Intents;
  const bool known = shared_ ? SharedIntroducible(sid, now) : [&] {
    std::lock_guard lock(mutex_);
    return Introducible(sid, now) != nullptr;
  }();
  if (!known) {
    ++counts_.Dropped;
    return std::nullopt;
  }
  // The cookie goes to the address the intent claims, as long as the
  // intent, from where it was sent to.
  ++counts_.Cookies;
  DirectoryDatagram cookie{ip, port, Header("TWDC"), localIp};
  Put(cookie.Bytes, Cookie(ip, port, sid, now / CookieStepMs), 8);
  return cookie;
}

std::optional<DirectoryDatagram> SessionDirectory::Echo(uint32_t ip, uint16_t port, uint64_t sid, uint64_t cookie,
                                                        int64_t now) {
  ++counts_.Intents;
  const int64_t step = now / CookieStepMs;
  if (cookie != Cookie(ip, port, sid, step) && cookie != Cookie(ip, port, sid, step - 1)) {
    ++counts_.Dropped;
    return std::nullopt;
  }
  if (shared_) {
    PgDirectory::Taken taken = PgDirectory::Taken::No;
    const std::optional<DirectoryHost> host = shared_->Introduce(sid, now, taken);
    if (!host) {
      ++(taken == PgDirectory::Taken::OverBudget ? counts_.Throttled : counts_.Dropped);
      return std::nullopt;
    }
    ++counts_.Introductions;
    DirectoryDatagram introduce = Introduction(sid, ip, port, host->Ip, host->SeenPort, host->SeenBy, host->Ticket);
    if (host->Instance == shared_->Instance()) return introduce;
    // The host's beacons reach another instance: only its socket's address
    // gets through the host's router.
    shared_->Forward(host->Instance, introduce);
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  Entry* host = Introducible(sid, now);
  if (!host) {
    ++counts_.Dropped;
    return std::nullopt;
  }
  if (!host->Introductions.Take(now, IntroductionsPerMinute, IntroductionBurst)) {
    ++counts_.Throttled;
    return std::nullopt;
  }
  ++counts_.Introductions;
  return Introduction(sid, ip, port, host->Ip, host->SeenPort, host->SeenBy, host->Ticket);
}

DirectoryDatagram SessionDirectory::Introduction(uint64_t sid, uint32_t ip, uint16_t port, uint32_t hostIp,
                                                 uint16_t seenPort, uint32_t seenBy, const std::string& ticket) const {
  // From where the host's beacons go: the one address its router lets in.
  DirectoryDatagram introduce{hostIp, seenPort, Header("TWDI"), seenBy};
  Put(introduce.Bytes, sid, 8);
  Put(introduce.Bytes, ip, 4);
  Put(introduce.Bytes, port, 2);
  // Tagged with the host's ticket (its first 16 bytes; a shorter one padded
  // with zeros): the host punches only what the directory sent.
  uint8_t key[16] = {};
  std::memcpy(key, ticket.data(), std::min<size_t>(16, ticket.size()));
  Put(introduce.Bytes, SipHash24(key, introduce.Bytes.data() + 5, 14), 8);
  return introduce;
}

std::optional<std::array<uint8_t, 16>> SessionDirectory::ListedKey(uint64_t sid, int64_t graceMs) {
  const int64_t now = now_();
  if (shared_) {
    try {
      const std::optional<std::string> key = shared_->ListedKey(sid, now, graceMs);
      if (!key) return std::nullopt;
      return tw::session::relay::KeyOfHex(*key);
    } catch (const std::exception&) {
      return std::nullopt;  // the shared tables cannot be reached: nothing relayed meanwhile
    }
  }
  std::lock_guard lock(mutex_);
  Expire(now);
  auto bound = bindings_.find(sid);
  if (bound == bindings_.end() || (!bound->second.Live && now - bound->second.LapsedAt > graceMs))
    return std::nullopt;
  return tw::session::relay::KeyOfHex(bound->second.Key);
}

}  // namespace tw::world
