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
  const auto held = perKey_.find(key);
  const int heldHere = held == perKey_.end() ? 0 : held->second;
  bool room = limits_.MaxPerAddress <= 0 || heldHere < limits_.MaxPerAddress;
  if (room && counted_ >= limits_.MaxConnections) {
    // Full: whoever holds the most gives way, if one of its connections waits.
    const void* victim = Victim(heldHere, nowMs);
    room = victim != nullptr;
    if (room) {
      Entry& v = entries_.at(victim);
      ++(v.HeadBegun ? counts_.SlowHeads : counts_.Evicted);
      CutEntry(victim, v);
    }
  }
  if (!room) {
    ++counts_.Refused;
    if (fd >= 0) cut_(fd);
    e.Fd = -1;
    return false;
  }
  e.Key = key;
  e.Prefix = PrefixKey(address);
  e.Counted = true;
  Count(e, +1);
  ++counted_;
  e.Waiting = true;
  e.HeadBegun = false;
  Wait(conn, e);
  return true;
}

void ConnectionTable::HeadBegun(const void* conn) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(conn); it != entries_.end()) it->second.HeadBegun = true;
}

void ConnectionTable::Busy(const void* conn) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end() || !it->second.Waiting) return;
  Unwait(conn, it->second);
  it->second.Waiting = false;
}

void ConnectionTable::Idle(const void* conn, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end() || !it->second.Counted) return;  // gone, or cut already
  Entry& e = it->second;
  if (e.Waiting) Unwait(conn, e);
  e.SinceMs = nowMs;
  e.Waiting = true;
  e.HeadBegun = false;
  Wait(conn, e);
}

void ConnectionTable::Close(const void* conn) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(conn);
  if (it == entries_.end()) return;
  Uncount(conn, it->second);
  entries_.erase(it);
}

void ConnectionTable::CutOverdue(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  const int64_t limit = nowMs - limits_.RequestDeadlineMs;
  for (auto& [conn, e] : entries_) {
    if (e.Counted && e.SinceMs < limit) {
      CutEntry(conn, e);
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

const void* ConnectionTable::Victim(int newcomerHeld, int64_t nowMs) {
  // From the prefixes holding the most down: at the first level of counts
  // with a connection that may go, the one of them that has waited longest.
  // A head begun within the head deadline is spared, unless the newcomer's
  // address holds fewer connections than its address. Young heads are few
  // among the waiting in earnest; a search passes over 64 at most.
  const int64_t spared = nowMs - limits_.HeadDeadlineMs;
  auto mayGo = [&](const Waiter& w) {
    const Entry& e = entries_.at(w.second);
    return !e.HeadBegun || w.first <= spared || newcomerHeld < *e.Held;
  };
  const Waiter* best = nullptr;
  int level = -1;
  int looked = 0;
  for (auto it = byCount_.rbegin(); it != byCount_.rend() && looked < 64; ++it) {
    if (best && it->first != level) break;
    level = it->first;
    const Prefix& p = *it->second;
    for (auto w = p.Waiting.begin(); w != p.Waiting.end() && looked < 64; ++w, ++looked) {
      if (best && w->first >= best->first) break;
      if (mayGo(*w)) {
        best = &*w;
        break;
      }
    }
  }
  return best ? best->second : nullptr;
}

void ConnectionTable::Wait(const void* conn, Entry& e) {
  if (e.Counted) prefixes_.at(e.Prefix).Waiting.insert({e.SinceMs, conn});
}

void ConnectionTable::Unwait(const void* conn, Entry& e) {
  if (e.Counted) prefixes_.at(e.Prefix).Waiting.erase({e.SinceMs, conn});
}

void ConnectionTable::Count(Entry& e, int delta) {
  Prefix& p = prefixes_[e.Prefix];
  if (p.Count > 0) byCount_.erase({p.Count, &p});
  p.Count += delta;
  if (p.Count > 0) {
    byCount_.insert({p.Count, &p});
  } else {
    prefixes_.erase(e.Prefix);
  }
  int& k = perKey_[e.Key];
  k += delta;
  e.Held = &k;  // the map's nodes stay put: good while the entry is counted
  if (k <= 0) perKey_.erase(e.Key);
}

void ConnectionTable::CutEntry(const void* conn, Entry& e) {
  // The event loop sees the end of the stream and closes it.
  if (e.Fd >= 0) cut_(e.Fd);
  Uncount(conn, e);
}

void ConnectionTable::Uncount(const void* conn, Entry& e) {
  if (!e.Counted) return;
  if (e.Waiting) Unwait(conn, e);
  Count(e, -1);
  --counted_;
  e.Counted = false;
}

}  // namespace tw::world
