// The session directory: hosts of network games list their sessions here so
// that players outside their local network can find them. Entries live in
// memory only; a host renews its entry every few seconds and an entry not
// renewed within its lifetime is gone. The address listed is always the one
// the request came from, never one the client names.
//
// Requests are GET /sessions?op=... (register, renew, withdraw, list); the
// formats, limits and answers are in docs/protocol.md ("Session directory").
//
// Beside HTTP the directory answers small UDP datagrams (the introducer): a
// host's session socket sends a beacon with its ticket, so the directory
// learns the port its router shows the world and the router keeps that
// mapping open; a joiner sends an intent naming a session, and the directory
// passes the joiner's address and port on to that host, which then sends
// toward the joiner first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw::world {

struct DirectoryLimits {
  int64_t LifetimeMs = 15000;      // an entry not renewed this long is gone
  size_t MaxEntries = 10000;       // entries in all
  size_t MaxPerAddress = 4;        // entries per source address
  size_t MaxListed = 50;           // entries in one list answer
  size_t MaxQuery = 512;           // bytes of query (after '?')
  int RequestsPerMinute = 120;     // directory requests per source address, on average ...
  int RequestBurst = 20;           // ... and at once; 0 per minute: no limit
};

// Fixed by the game: what an entry may say.
inline constexpr size_t DirectoryNameMax = 16;
inline constexpr int DirectoryMostMax = 64;

struct DirectoryReply {
  int Status = 200;
  std::string Body;
};

// Introducer datagrams: magic, a version byte, little-endian fields.
inline constexpr uint8_t IntroducerVersion = 1;
inline constexpr size_t IntroducerMaxIn = 96;   // longer datagrams are dropped unread
inline constexpr size_t IntroducerMaxOut = 24;  // nothing the introducer sends is longer
inline constexpr size_t IntroducerTicketMax = 64;

// One datagram for the introducer to send.
struct DirectoryDatagram {
  uint32_t Ip = 0;  // host order (10.0.0.1 is 0x0A000001)
  uint16_t Port = 0;
  std::string Bytes;
  uint32_t From = 0;  // the directory's own address to send from (0: any)
};

// What the introducer has done since start.
struct IntroducerCounts {
  uint64_t Beacons = 0;        // beacons answered (an endpoint recorded)
  uint64_t Intents = 0;        // well-formed intents taken (forwarded or not)
  uint64_t Introductions = 0;  // introductions sent to hosts
  uint64_t Dropped = 0;        // everything else: over the rate, malformed, unknown ticket, wrong address
};

// Query arguments in order, as the HTTP layer decoded them; a key without
// '=' has no value.
using DirectoryArgs = std::vector<std::pair<std::string, std::optional<std::string>>>;

class SessionDirectory {
 public:
  // `nowMs` is a steady clock in milliseconds; `newTicket` makes the secret
  // that renews and withdraws an entry (random when not given).
  SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs,
                   std::function<std::string()> newTicket = {});

  // One request from `source` (a numeric address as the server sees it).
  // `queryLength` is the raw query's length in bytes; `head` a HEAD request
  // (refused for everything that writes). Safe from any thread.
  DirectoryReply Handle(const std::string& source, const DirectoryArgs& args, size_t queryLength, bool head);

  // One datagram from sourceIp:sourcePort (host order) to the introducer at
  // its address localIp (0 when not known); what to send in answer, if
  // anything. An answer leaves from the address its receiver sent to: a
  // router lets in only what comes from there. Counts against the source
  // address's requests as an HTTP request does. Safe from any thread.
  std::optional<DirectoryDatagram> Datagram(uint32_t sourceIp, uint16_t sourcePort, std::string_view bytes,
                                            uint32_t localIp = 0);

  // Live entries now.
  size_t Size();

  IntroducerCounts Counts();

 private:
  struct Entry {
    std::string Source;  // the address the host registered from
    uint16_t Port = 0;   // its session port
    std::string Guid;    // upper case
    int Version = 0;
    std::string SessionId;  // 16 hex digits, upper case
    std::string Name;
    int Players = 0;
    int Most = 0;
    bool InMatch = false;
    int64_t Registered = 0;  // for the list's order
    int64_t Renewed = 0;
    uint16_t SeenPort = 0;   // where its beacons come from (the router's port), 0 before the first
    uint32_t SeenBy = 0;     // the directory's address they reach
  };
  struct Bucket {
    double Level = 0;
    int64_t Seen = 0;
  };

  DirectoryReply Register(const std::string& source, const std::map<std::string, std::string>& a, int64_t now);
  DirectoryReply Renew(const std::string& source, const std::map<std::string, std::string>& a, int64_t now);
  DirectoryReply Withdraw(const std::string& source, const std::map<std::string, std::string>& a);
  DirectoryReply List(const std::map<std::string, std::string>& a);
  std::optional<DirectoryDatagram> Beacon(const std::string& source, uint32_t ip, uint16_t port,
                                          std::string_view ticket, uint32_t localIp);
  std::optional<DirectoryDatagram> Intent(uint32_t ip, uint16_t port, uint64_t sessionId);
  bool Allow(const std::string& source, int64_t now);
  void Expire(int64_t now);
  void Remove(std::unordered_map<std::string, Entry>::iterator it);

  DirectoryLimits limits_;
  std::function<int64_t()> now_;
  std::function<std::string()> newTicket_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // by ticket
  std::unordered_map<std::string, size_t> perSource_;
  std::unordered_map<std::string, Bucket> buckets_;
  uint64_t order_ = 0;
  IntroducerCounts counts_;
};

}  // namespace tw::world
