// The HTTP layer's open connections: how many each client address holds
// (an IPv4 address, or the /64 of an IPv6 one), the limit in all, and the
// request deadline. Near the limit in all, the connection that has waited
// longest between requests (or since it opened, saying nothing) is closed
// to make room; one whose request is under way is never taken.
//
// It decides; the caller's `cut` closes a connection's socket. `cut` runs
// under the table's lock, and a connection leaves the table (Close) before
// its socket is closed, so a descriptor cut is never one reused meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tw::world {

struct ConnectionLimits {
  int MaxConnections = 4000;
  int MaxPerAddress = 64;         // 0: no limit
  int64_t RequestDeadlineMs = 10000;
};

// What has been closed, for the metrics.
struct ConnectionCounts {
  int64_t Open = 0;
  uint64_t Refused = 0;    // over their address's limit, or none idle to make room
  uint64_t Evicted = 0;    // idle, closed to make room
  uint64_t DeadlineCuts = 0;
};

class ConnectionTable {
 public:
  using Cut = std::function<void(int fd)>;
  ConnectionTable(ConnectionLimits limits, Cut cut);

  // A connection has opened from the numeric `address`; false when it was
  // refused (and cut).
  bool Open(const void* conn, int fd, const std::string& address, int64_t nowMs);
  // Its request line has arrived: not idle until the answer has gone.
  void Busy(const void* conn);
  // Its answer has gone: idle, and the next request's deadline starts now.
  void Idle(const void* conn, int64_t nowMs);
  // It is about to be closed.
  void Close(const void* conn);
  // Cuts every connection whose request (or silence) has lasted past the
  // deadline; each once.
  void CutOverdue(int64_t nowMs);

  ConnectionCounts Counts();

 private:
  struct Entry {
    int Fd = -1;
    std::string Key;  // "" once cut: no longer counted
    int64_t SinceMs = 0;
    bool Idle = true;
    std::list<const void*>::iterator InIdle;  // valid while Idle and counted
  };
  void CutEntry(Entry& e);  // under mutex_
  void Uncount(Entry& e);   // under mutex_

  const ConnectionLimits limits_;
  const Cut cut_;
  std::mutex mutex_;
  std::unordered_map<const void*, Entry> entries_;
  std::unordered_map<std::string, int> perKey_;
  std::list<const void*> idle_;  // counted idle connections, longest idle first
  int64_t counted_ = 0;          // connections not yet cut
  ConnectionCounts counts_;
};

}  // namespace tw::world
