// The session directory: hosts of network games list their sessions here so
// that players outside their local network can find them. Entries live in
// memory only; a host renews its entry every few seconds and an entry not
// renewed within its lifetime is gone. The address listed is always the one
// the request came from, never one the client names.
//
// Requests are GET /sessions?op=... (register, renew, withdraw, list); the
// formats, limits and answers are in docs/protocol.md ("Session directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

  // Live entries now.
  size_t Size();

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
  };
  struct Bucket {
    double Level = 0;
    int64_t Seen = 0;
  };

  DirectoryReply Register(const std::string& source, const std::map<std::string, std::string>& a, int64_t now);
  DirectoryReply Renew(const std::string& source, const std::map<std::string, std::string>& a, int64_t now);
  DirectoryReply Withdraw(const std::string& source, const std::map<std::string, std::string>& a);
  DirectoryReply List(const std::map<std::string, std::string>& a);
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
};

}  // namespace tw::world
