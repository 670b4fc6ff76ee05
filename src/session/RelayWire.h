// The world server's relay (UDP, beside the directory's introducer): the
// datagrams a session socket and the relay exchange (docs/protocol.md, "The
// server's relay"). Shared by the game, the server and their tests; nothing
// here keeps state.
//
// A member asks for a cookie for its address (TWRQ), binds its player id to
// that address with the cookie and a tag made with the session's listing key
// (TWRB, answered by TWRK), and then sends data toward another bound member
// of the same session (TWRD); the relay passes it on as it came, the id
// field turned from the receiver's into the sender's. Every tag is keyed by
// the listing key, which only the session's members and the directory know.
//
// A newcomer holds no key yet. The host lets one try (TWRA: the address the
// introducer vouched for, and a handle the host chose for it); the newcomer
// proves its own address with a cookie (TWRJ, TWRN), is told its handle and
// a key of its own (TWRG), and then exchanges tunnel datagrams (TWRT) with
// the member that let it in, and nobody else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "session/SipHash.h"

namespace tw::session::relay {

inline constexpr uint8_t kVersion = 1;
inline constexpr char kAsk[4] = {'T', 'W', 'R', 'Q'};
inline constexpr char kCookie[4] = {'T', 'W', 'R', 'C'};
inline constexpr char kBind[4] = {'T', 'W', 'R', 'B'};
inline constexpr char kBound[4] = {'T', 'W', 'R', 'K'};
inline constexpr char kData[4] = {'T', 'W', 'R', 'D'};
inline constexpr char kAdmit[4] = {'T', 'W', 'R', 'A'};
inline constexpr char kJoinAsk[4] = {'T', 'W', 'R', 'J'};
inline constexpr char kNewcomerBind[4] = {'T', 'W', 'R', 'N'};
inline constexpr char kNewcomerBound[4] = {'T', 'W', 'R', 'G'};
inline constexpr char kTunnel[4] = {'T', 'W', 'R', 'T'};

inline constexpr size_t kAskSize = 17;     // magic, version, sid, id
inline constexpr size_t kCookieSize = 13;  // magic, version, cookie: never more than an ask
inline constexpr size_t kBindSize = 33;    // magic, version, sid, id, cookie, tag
inline constexpr size_t kBoundSize = 17;   // magic, version, sid, id
inline constexpr size_t kDataHead = 25;    // magic, version, sid, id, tag; the payload follows
inline constexpr size_t kMaxDatagram = 1200;
inline constexpr size_t kAdmitSize = 33;           // magic, version, sid, id, handle, ip, tag
inline constexpr size_t kJoinAskSize = 13;         // magic, version, sid: as long as its cookie
inline constexpr size_t kNewcomerBindSize = 33;    // magic, version, sid, cookie, 12 zero bytes ...
inline constexpr size_t kNewcomerBoundSize = 33;   // ... as long as the answer: magic, version, sid, handle, key
// A newcomer's handle has this bit set; a player id never has.
inline constexpr uint32_t kNewcomerBit = 0x80000000;

using Key = std::array<uint8_t, 16>;

// The listing key's 32 hex digits as the 16 bytes that key the tags.
inline std::optional<Key> KeyOfHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Key key{};
  for (size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    key[i / 2] = static_cast<uint8_t>(key[i / 2] << 4 | v);
  }
  return key;
}

inline void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}
inline std::string Head(const char (&magic)[4]) {
  std::string out(magic, 4);
  out += static_cast<char>(kVersion);
  return out;
}
// The datagram's magic, when it is one of the relay's of this version.
inline bool Is(std::string_view bytes, const char (&magic)[4]) {
  return bytes.size() >= 5 && std::memcmp(bytes.data(), magic, 4) == 0 && static_cast<uint8_t>(bytes[4]) == kVersion;
}

inline std::string Ask(uint64_t sid, uint32_t id) {
  std::string out = Head(kAsk);
  Put(out, sid, 8);
  Put(out, id, 4);
  return out;
}

inline uint64_t BindTag(const Key& key, uint64_t sid, uint32_t id, uint64_t cookie) {
  std::string in = "bind";
  Put(in, sid, 8);
  Put(in, id, 4);
  Put(in, cookie, 8);
  return SipHash24(key.data(), in.data(), in.size());
}

inline std::string Bind(const Key& key, uint64_t sid, uint32_t id, uint64_t cookie) {
  std::string out = Ask(sid, id);
  out[3] = kBind[3];
  Put(out, cookie, 8);
  Put(out, BindTag(key, sid, id, cookie), 8);
  return out;
}

// Keyed over who sends to whom in which session, and what: the relay checks
// it before passing data on, and the receiver again. `what` tells data from
// tunnel datagrams.
inline uint64_t DataTag(const Key& key, uint64_t sid, uint32_t from, uint32_t to, std::string_view payload,
                        std::string_view what = "data") {
  std::string in(what);
  Put(in, sid, 8);
  Put(in, from, 4);
  Put(in, to, 4);
  in.append(payload);
  return SipHash24(key.data(), in.data(), in.size());
}

// Data from `from` toward `to`, as the sender writes it (the id field names
// `to`; the relay's copy names `from`).
inline std::string Data(const Key& key, uint64_t sid, uint32_t from, uint32_t to, std::string_view payload) {
  std::string out = Head(kData);
  Put(out, sid, 8);
  Put(out, to, 4);
  Put(out, DataTag(key, sid, from, to, payload), 8);
  out.append(payload);
  return out;
}

// A member lets the newcomer at `ip` try to join through the relay, under
// `handle` (kNewcomerBit set), talking to this member only.
inline uint64_t AdmitTag(const Key& key, uint64_t sid, uint32_t id, uint32_t handle, uint32_t ip) {
  std::string in = "admit";
  Put(in, sid, 8);
  Put(in, id, 4);
  Put(in, handle, 4);
  Put(in, ip, 4);
  return SipHash24(key.data(), in.data(), in.size());
}
inline std::string Admit(const Key& key, uint64_t sid, uint32_t id, uint32_t handle, uint32_t ip) {
  std::string out = Head(kAdmit);
  Put(out, sid, 8);
  Put(out, id, 4);
  Put(out, handle, 4);
  Put(out, ip, 4);
  Put(out, AdmitTag(key, sid, id, handle, ip), 8);
  return out;
}

inline std::string JoinAsk(uint64_t sid) {
  std::string out = Head(kJoinAsk);
  Put(out, sid, 8);
  return out;
}
inline std::string NewcomerBind(uint64_t sid, uint64_t cookie) {
  std::string out = Head(kNewcomerBind);
  Put(out, sid, 8);
  Put(out, cookie, 8);
  out.append(12, '\0');
  return out;
}

// A tunnel datagram: between a newcomer (id 0 on its side: "the member that
// let me in") and that member (who names the newcomer by its handle). The
// tag is the newcomer's own key's on the newcomer's side of the relay, the
// session's key on the member's; `peer` is the id field as written.
inline std::string Tunnel(const Key& key, uint64_t sid, uint32_t from, uint32_t to, uint32_t peer,
                          std::string_view payload) {
  std::string out = Head(kTunnel);
  Put(out, sid, 8);
  Put(out, peer, 4);
  Put(out, DataTag(key, sid, from, to, payload, "tunnel"), 8);
  out.append(payload);
  return out;
}

// A bound member's tally, now and then: how many pairs of other players it
// passes packets between (RELAY to RELAYED), and how many of its own links
// go through the server's relay. Tagged with the listing key; never
// answered. The server counts relayed links from the tallies.
inline constexpr char kTally[4] = {'T', 'W', 'R', 'S'};
inline constexpr size_t kTallySize = 29;  // magic, version, sid, id, relaying (2), through the server (2), tag

inline uint64_t TallyTag(const Key& key, uint64_t sid, uint32_t id, uint16_t relaying, uint16_t throughServer) {
  std::string in = "tally";
  Put(in, sid, 8);
  Put(in, id, 4);
  Put(in, relaying, 2);
  Put(in, throughServer, 2);
  return SipHash24(key.data(), in.data(), in.size());
}
inline std::string Tally(const Key& key, uint64_t sid, uint32_t id, uint16_t relaying, uint16_t throughServer) {
  std::string out = Head(kTally);
  Put(out, sid, 8);
  Put(out, id, 4);
  Put(out, relaying, 2);
  Put(out, throughServer, 2);
  Put(out, TallyTag(key, sid, id, relaying, throughServer), 8);
  return out;
}

// Where a router shows us: both of the server's UDP sockets (the
// introducer's and the relay's) answer a WHERE with a HERE naming the
// address and port it came from. FROM 0: the socket it reached answers; 1:
// the other one. A WHERE is padded so that its answer is never longer. One
// socket of ours shown at two ports to the two: a router that maps each
// destination apart (symmetric); the other socket's answer getting in: a
// router that lets in what comes from another port of an address we sent
// to (a cone, or none).
inline constexpr char kWhere[4] = {'T', 'W', 'R', 'W'};
inline constexpr char kHere[4] = {'T', 'W', 'R', 'H'};
inline constexpr size_t kWhereSize = 24;  // magic, version, nonce, from, 10 zero bytes
inline constexpr size_t kHereSize = 19;   // magic, version, nonce, ip, port

inline std::string Where(uint64_t nonce, bool otherAnswers) {
  std::string out = Head(kWhere);
  Put(out, nonce, 8);
  out += static_cast<char>(otherAnswers ? 1 : 0);
  out.append(10, '\0');
  return out;
}

struct Here {
  uint64_t Nonce = 0;
  uint32_t Ip = 0;  // host order
  uint16_t Port = 0;
  bool OtherAnswers = false;  // (the WHERE's FROM, for the server)
};

// A well-formed WHERE, as the HERE that answers it would say (ip:port the
// WHERE's source); nullopt for anything else.
inline std::optional<Here> ParseWhere(std::string_view bytes, uint32_t ip, uint16_t port) {
  if (!Is(bytes, kWhere) || bytes.size() != kWhereSize || static_cast<uint8_t>(bytes[13]) > 1) return std::nullopt;
  for (size_t i = 14; i < kWhereSize; ++i)
    if (bytes[i] != 0) return std::nullopt;
  return Here{Get(bytes, 5, 8), ip, port, bytes[13] == 1};
}
inline std::string HereOf(const Here& h) {
  std::string out = Head(kHere);
  Put(out, h.Nonce, 8);
  Put(out, h.Ip, 4);
  Put(out, h.Port, 2);
  return out;
}
inline std::optional<Here> ParseHere(std::string_view bytes) {
  if (!Is(bytes, kHere) || bytes.size() != kHereSize) return std::nullopt;
  return Here{Get(bytes, 5, 8), static_cast<uint32_t>(Get(bytes, 13, 4)), static_cast<uint16_t>(Get(bytes, 17, 2))};
}

}  // namespace tw::session::relay
