// The session protocol's datagrams and packets as plain data (docs/protocol.md):
// pure encoders and bounds-checked parsers, free of sockets and ENet, so that
// the network code and the fuzz targets share one reading of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SessionWire.h"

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
// Bytes after the last field are ignored.
bool ParseQuery(const uint8_t* data, size_t size, SearchQuery& out);
bool ParseAnswer(const uint8_t* data, size_t size, SearchAnswer& out);

std::vector<uint8_t> EncodeQuery(const SearchQuery& q);
std::vector<uint8_t> EncodeAnswer(const SearchAnswer& a);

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

// One packet of a session link. `HasType` is false for an empty packet;
// `Ok` tells whether the body after the type byte is well formed:
// - kGame: a payload of 4 .. kMaxGamePayload bytes (Payload points into the
//   parsed buffer);
// - kJoin, kHello: every field present;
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
};

Packet ParsePacket(const uint8_t* data, size_t size);

std::vector<uint8_t> EncodeJoin(const JoinPacket& p);
std::vector<uint8_t> EncodeWelcome(const WelcomePacket& p);
std::vector<uint8_t> EncodeHello(const HelloPacket& p);
std::vector<uint8_t> EncodeGame(const uint8_t* data, size_t size);

}  // namespace tw::session
