// The HTTP layer's open connections: how many each client address holds
// (an IPv4 address, or the /64 of an IPv6 one), the limit in all, and the
// request deadline.
//
// A connection is *waiting* from when it opens, and again from when its
// answer has gone, until its request head (the request line and every
// header) has all arrived: idle between requests, silent since it opened,
// or a head still trickling in are all the same to the table. It is busy
// from its complete head until its answer has gone, and a busy one is never
// taken to make room. At the limit in all, a new connection closes a
// waiting one of the /24 (IPv6 /48) that holds the most connections, the
// one that has waited longest there: whoever holds the limit gives way, its
// slowest head first. A head whose request line came in less than the head
// deadline after it began waiting is spared (a request in flight), unless
// the newcomer's address holds fewer connections than the head's (a probe
// from a fresh address always gets in while others hold the limit).
//
// It decides; the caller's `cut` closes a connection's socket. `cut` runs
// under the table's lock, and a connection leaves the table (Close) before
// its socket is closed, so a descriptor cut is never one reused meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace tw::world {

struct ConnectionLimits {
  int MaxConnections = 4000;
  int MaxPerAddress = 64;         // 0: no limit
  int64_t RequestDeadlineMs = 10000;
  int64_t HeadDeadlineMs = 2000;  // a head not complete this long is taken like an idle connection
};

// What has been closed, for the metrics.
struct ConnectionCounts {
  int64_t Open = 0;
  uint64_t Refused = 0;      // over their address's limit, or none waiting to make room
  uint64_t Evicted = 0;      // waiting without a request line (idle, silent), closed to make room
  uint64_t SlowHeads = 0;    // waiting with a request line but not its whole head, closed to make room
  uint64_t DeadlineCuts = 0;
};

class ConnectionTable {
 public:
  using Cut = std::function<void(int fd)>;
  ConnectionTable(ConnectionLimits limits, Cut cut);

  // A connection has opened from the numeric `address`; false when it was
  // refused (and cut).
  bool Open(const void* conn, int fd, const std::string& address, int64_t nowMs);
  // Its request line has arrived; the rest of its head may still be coming.
  void HeadBegun(const void* conn);
  // Its whole request head has arrived: busy until the answer has gone.
  void Busy(const void* conn);
  // Its answer has gone: waiting, and the next request's deadline starts now.
  void Idle(const void* conn, int64_t nowMs);
  // It is about to be closed.
  void Close(const void* conn);
  // Cuts every connection whose request (or silence) has lasted past the
  // deadline; each once.
  void CutOverdue(int64_t nowMs);

  ConnectionCounts Counts();

 private:
  using Waiter = std::pair<int64_t, const void*>;  // since when, which
  struct Entry {
    int Fd = -1;
    bool Counted = false;  // false once cut: no longer counted
    std::string Key, Prefix;
    int64_t SinceMs = 0;
    bool Waiting = true;
    bool HeadBegun = false;
    int* Held = nullptr;  // its address's count, while counted
  };
  struct Prefix {
    int Count = 0;
    std::set<Waiter> Waiting;  // longest waiting first
  };
  // The waiting connection to close for a newcomer whose address holds
  // `newcomerHeld`, or null.
  const void* Victim(int newcomerHeld, int64_t nowMs);
  void Wait(const void* conn, Entry& e);    // under mutex_
  void Unwait(const void* conn, Entry& e);  // under mutex_
  void Count(Entry& e, int delta);          // under mutex_
  void CutEntry(const void* conn, Entry& e);  // under mutex_
  void Uncount(const void* conn, Entry& e);   // under mutex_

  const ConnectionLimits limits_;
  const Cut cut_;
  std::mutex mutex_;
  std::unordered_map<const void*, Entry> entries_;
  std::unordered_map<std::string, int> perKey_;
  std::unordered_map<std::string, Prefix> prefixes_;
  std::set<std::pair<int, Prefix*>> byCount_;  // (connections, prefix), most last
  int64_t counted_ = 0;                            // connections not yet cut
  ConnectionCounts counts_;
};

}  // namespace tw::world
