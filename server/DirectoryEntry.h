// The session directory's tables, for its two halves (the HTTP requests in
// SessionDirectory.cpp, the introducer's datagrams in DirectoryDatagrams.cpp)
// and nothing else.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "SessionDirectory.h"

namespace tw::world {

struct SessionDirectory::Entry {
  std::string Ticket;
  std::string Source;   // the address the host registered from
  std::string Address;  // its key for per-address counts (an IPv6 /64)
  std::string Prefix;   // its /24 (/48)
  std::string Wide;     // its /16 (/32)
  uint32_t Ip = 0;      // Source, host order
  uint16_t Port = 0;    // its session port
  std::string Guid;     // upper case
  int Version = 0;
  uint64_t Sid = 0;
  std::string SessionId;  // 16 hex digits, upper case
  std::string Name;
  int Players = 0;
  int Most = 0;
  bool InMatch = false;
  int LegMs = -1;       // its round trip to us as it reports it; -1 unknown
  std::string Router;  // its router's kind as it reports it ("c", "p", "s"; "" unknown)
  std::multimap<int64_t, Entry*>::iterator Deadline;
  uint16_t SeenPort = 0;  // where its beacons come from (the router's port), 0 before the first
  uint32_t SeenBy = 0;    // the directory's address they reach
  TokenBucket Beacons, Introductions;
  Group* In = nullptr;  // its group in a game's index while it can be joined ...
  size_t Slot = 0;      // ... and its place there
};

// The joinable entries of one game from one /24 (/48), and their names in
// lower case side by side (a searcher's filter reads them without a jump
// to each entry).
struct SessionDirectory::Group {
  std::string Prefix;
  std::vector<Entry*> Entries;
  std::vector<std::array<char, DirectoryNameMax>> Folded;  // padded with zeros
  Game* Of = nullptr;
  size_t Slot = 0;  // its place in the game's groups
};

struct SessionDirectory::Game {
  std::pair<std::string, int> Key;  // GUID and version
  std::unordered_map<std::string, std::unique_ptr<Group>> ByPrefix;
  std::vector<Group*> Groups;
};

namespace directory_detail {

// Host order both ways: 10.0.0.1 is 0x0A000001.
std::string DottedIp(uint32_t ip);
uint32_t IpOf(const std::string& dotted);

}  // namespace directory_detail

}  // namespace tw::world
