#include "ConnectionTable.h"

#include "AddressKey.h"

namespace tw::world {

ConnectionTable::ConnectionTable(ConnectionLimits limits, Cut cut) : limits_(limits), cut_(std::move(cut)) {}

bool ConnectionTable::Open(const void* conn, int fd, const std::string& address, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[conn];
  e.Fd = fd;
  e.SinceMs = nowMs;
  const std::string key = AddressKey(address);
  bool room = limits_.MaxPerAddress <= 0 || perKey_[key] < limits_.MaxPerAddress;
  if (room && counted_ >= limits_.MaxConnections) {
    // Full: the longest idle makes room, if there is one.
    room = !idle_.empty();
    if (room) {
      CutEntry(entries_.at(idle_.front()));
      ++counts_.Evicted;
    }
  }
  if (!room) {
    if (perKey_[key] == 0) perKey_.erase(key);
    ++counts_.Refused;
    if (fd >= 0) cut_(fd);
    e.Fd = -1;
    return false;
  }
  e.Key = key;
  ++perKey_[key];
  ++counted_;
  e.Idle = true;
  e.InIdle = idle_.insert(idle_.end(), conn);
  return true;
}

void ConnectionTable::Busy(const void* conn) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end() || !it->second.Idle) return;
  Entry& e = it->second;
  e.Idle = false;
  if (!e.Key.empty()) idle_.erase(e.InIdle);
}

void ConnectionTable::Idle(const void* conn, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end() || it->second.Key.empty()) return;  // gone, or cut already
  Entry& e = it->second;
  e.SinceMs = nowMs;
  if (e.Idle) idle_.erase(e.InIdle);
  e.Idle = true;
  e.InIdle = idle_.insert(idle_.end(), conn);
}

void ConnectionTable::Close(const void* conn) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end()) return;
  Uncount(it->second);
  entries_.erase(it);
}

void ConnectionTable::CutOverdue(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  const int64_t limit = nowMs - limits_.RequestDeadlineMs;
  for (auto& [conn, e] : entries_) {
    if (!e.Key.empty() && e.SinceMs < limit) {
      CutEntry(e);
      ++counts_.DeadlineCuts;
    }
  }
}

ConnectionCounts ConnectionTable::Counts() {
  std::lock_guard lock(mutex_);
  ConnectionCounts c = counts_;
  c.Open = static_cast<int64_t>(entries_.size());
  return c;
}

void ConnectionTable::CutEntry(Entry& e) {
  // The event loop sees the end of the stream and closes it.
  if (e.Fd >= 0) cut_(e.Fd);
  Uncount(e);
}

void ConnectionTable::Uncount(Entry& e) {
  if (e.Key.empty()) return;
  if (e.Idle) idle_.erase(e.InIdle);
  if (auto k = perKey_.find(e.Key); k != perKey_.end() && --k->second <= 0) perKey_.erase(k);
  --counted_;
  e.Key.clear();
}

}  // namespace tw::world
