// The session protocol's datagrams and packets as plain data (docs/protocol.md):
// pure encoders and bounds-checked parsers, free of sockets and ENet, so that
// the network code and the fuzz targets share one reading of the wire.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/SessionWire.h"

namespace tw::session {

// GUIDs compare without regard to case.
bool SameGuid(const std::string& a, const std::string& b);

// ---------------------------------------------------------------- search datagrams

struct SearchQuery {
  uint8_t Version = kProtocolVersion;
  uint32_t Nonce = 0;
  std::string Guid;
  bool operator==(const SearchQuery&) const = default;
};

struct SearchAnswer {
  uint8_t Version = kProtocolVersion;
  uint32_t Nonce = 0;
  std::string Guid;
  uint64_t SessionId = 0;
  uint8_t Players = 0;
  uint8_t MaxPlayers = 0;
  std::string Name;
  bool operator==(const SearchAnswer&) const = default;
};

// True when the datagram starts with the query magic (the session port tells
// queries from ENet traffic by it).
bool IsQuery(const uint8_t* data, size_t size);

// False when the datagram is not a well-formed query or answer (magic, every
// field present). Version, nonce and GUID are left for the caller to judge.
// Bytes after the last field are ignored (a query's padding).
bool ParseQuery(const uint8_t* data, size_t size, SearchQuery& out);
bool ParseAnswer(const uint8_t* data, size_t size, SearchAnswer& out);

// A query padded with zeros to kQuerySize.
std::vector<uint8_t> EncodeQuery(const SearchQuery& q);
std::vector<uint8_t> EncodeAnswer(const SearchAnswer& a);

// ---------------------------------------------------------------- introducer datagrams

// What the directory's introducer says: "Seen" (the address and port our
// beacon came from), "Cookie" (echo this in the next intent) or "Introduce"
// (a player at that address and port wants to join session `SessionId`; Tag
// proves it comes from the directory that gave us our ticket).
struct IntroducerNote {
  enum Kind : uint8_t { Seen, Cookie, Introduce } Type = Seen;
  uint64_t SessionId = 0;  // Introduce only
  uint32_t Ip = 0;         // Seen, Introduce
  uint16_t Port = 0;
  uint64_t Value = 0;      // Cookie: the cookie; Introduce: the tag
  bool operator==(const IntroducerNote&) const = default;
};

// True for any datagram of the introducer's or a punch (by magic): they are
// never ENet traffic.
bool IsTraversalDatagram(const uint8_t* data, size_t size);
// False unless the datagram is a well-formed Seen, Cookie or Introduce of our
// version.
bool ParseIntroducerNote(const uint8_t* data, size_t size, IntroducerNote& out);
// The tag an introduction for `sessionId`, ip:port carries: SipHash-2-4 keyed
// with the first 16 characters of the entry's ticket over SID, IP and PORT as
// they stand in the datagram. 0 when the ticket is shorter than 16.
uint64_t IntroductionTag(const std::string& ticket, uint64_t sessionId, uint32_t ip, uint16_t port);
std::vector<uint8_t> EncodeIntroduction(const std::string& ticket, uint64_t sessionId, uint32_t ip, uint16_t port);

std::vector<uint8_t> EncodeBeacon(const std::string& ticket);
// The first intent names the session; once the directory's cookie is in, every
// intent echoes it (padded, so that what it causes is never larger).
std::vector<uint8_t> EncodeIntent(uint64_t sessionId);
std::vector<uint8_t> EncodeIntent(uint64_t sessionId, uint64_t cookie);
std::vector<uint8_t> EncodePunch(uint64_t sessionId);
bool ParsePunch(const uint8_t* data, size_t size, uint64_t& sessionId);

// ---------------------------------------------------------------- link packets

struct JoinPacket {
  uint8_t Version = kProtocolVersion;
  std::string Guid;
  uint64_t SessionId = 0;
  std::string Name;
  bool operator==(const JoinPacket&) const = default;
};

struct RosterEntry {
  uint32_t Id = 0;
  std::string Name;
  uint32_t Ip = 0;  // (with port 0) for the sender of the welcome
  uint16_t Port = 0;
  bool operator==(const RosterEntry&) const = default;
};

struct WelcomePacket {
  uint64_t SessionId = 0;
  std::array<uint8_t, kSecretSize> Secret{};
  uint32_t Id = 0;  // the joiner's new player id
  uint8_t MaxPlayers = 0;
  std::string SessionName;
  std::vector<RosterEntry> Roster;  // the host first
  bool operator==(const WelcomePacket&) const = default;
};

struct HelloPacket {
  uint64_t SessionId = 0;
  uint32_t Id = 0;
  std::string Name;
  bool operator==(const HelloPacket&) const = default;
};

// kIntroduce: the host tells a member who its newcomer is and where it is
// seen; the member takes that newcomer's hello only then (and on the
// internet provider punches toward it). Also relayed, as kRelayIntroduce.
struct IntroducePacket {
  uint32_t Id = 0;
  uint32_t Ip = 0;
  uint16_t Port = 0;
  bool operator==(const IntroducePacket&) const = default;
};

// kRelay (to the relaying player: Peer = the end it is for) and kRelayed
// (from the relaying player: Peer = the end it comes from). Hello, game and
// bye are numbered from 1 per direction (Seq); an ack's Seq is the last
// number received in order, and doubles as the relayed link's keep-alive.
struct RelayPacket {
  uint32_t Peer = 0;
  uint8_t Kind = 0;
  uint32_t Seq = 0;
  HelloPacket Hello;               // kRelayHello
  IntroducePacket Introduce;       // kRelayIntroduce
  const uint8_t* Payload = nullptr;  // kRelayGame: 4 .. kMaxGamePayload bytes
  size_t PayloadSize = 0;
};

// One packet of a session link. `HasType` is false for an empty packet;
// `Ok` tells whether the body after the type byte is well formed:
// - kGame: a payload of 4 .. kMaxGamePayload bytes (Payload points into the
//   parsed buffer);
// - kJoin, kHello: every field present;
// - kIntroduce: id, address and port present, none of them 0;
// - kRelay, kRelayed: peer, a known kind and number, and the kind's body
//   (a hello's fields, or a game payload as for kGame);
// - kWelcome: every field present, a non-zero id, a roster that starts with
//   the sender (address 0) and whose ids are neither 0 nor the joiner's.
// Unknown types are HasType with Ok false.
struct Packet {
  bool HasType = false;
  uint8_t Type = 0;
  bool Ok = false;
  const uint8_t* Payload = nullptr;
  size_t PayloadSize = 0;
  JoinPacket Join;
  WelcomePacket Welcome;
  HelloPacket Hello;
  IntroducePacket Introduce;
  RelayPacket Relay;
};

Packet ParsePacket(const uint8_t* data, size_t size);

std::vector<uint8_t> EncodeJoin(const JoinPacket& p);
std::vector<uint8_t> EncodeWelcome(const WelcomePacket& p);
std::vector<uint8_t> EncodeHello(const HelloPacket& p);
std::vector<uint8_t> EncodeGame(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeIntroduce(const IntroducePacket& p);
// The body of an introduction (id, address, port) as a relayed packet carries it.
std::vector<uint8_t> EncodeIntroduceBody(const IntroducePacket& p);
// The end-to-end part of a relayed packet (kind, number, body); a kRelay or
// kRelayed packet is its type, the peer, then these bytes.
std::vector<uint8_t> EncodeRelayBody(uint8_t kind, uint32_t seq, const HelloPacket* hello, const uint8_t* payload,
                                     size_t size);
std::vector<uint8_t> EncodeRelay(uint8_t type, uint32_t peer, const std::vector<uint8_t>& body);

// ---------------------------------------------------------------- ENet datagrams

// The peer number (ours, as the datagram's header names it) of an ENet
// datagram that starts a fragmented packet longer than `limit` bytes: ENet
// would not take it and would leave the sender's stream stalled until the
// link timed out. nullopt when there is none (or the datagram is not ENet's).
std::optional<uint16_t> OversizedFragmentPeer(const uint8_t* data, size_t size, size_t limit);

// What an ENet datagram says of the connection it belongs to: the peer number
// its header names (the receiver's; 0xFFF for a connect, which has none
// yet), and whether it carries a connect (or the answer to one, Verify) with
// that connection's identifier. nullopt when it is not ENet's to read.
struct EnetConnectHead {
  uint16_t Peer = 0;
  bool HasConnect = false;
  bool Verify = false;
  uint32_t ConnectId = 0;  // its bytes as they stand, as ENet keeps and compares it
};
std::optional<EnetConnectHead> ReadEnetConnect(const uint8_t* data, size_t size);

}  // namespace tw::session
