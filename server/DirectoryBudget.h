// Token buckets for the session directory: one per client address for its
// HTTP requests, and a fixed table for the introducer's datagrams, whose
// source addresses anyone can forge (so their number must not grow the
// server's memory).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/SipHash.h"

namespace tw::world {

// `Burst` tokens at most, refilled at `PerMinute` (whole tokens come back
// exactly: elapsed × rate / 60000). A take of `amount` needs that many.
struct TokenBucket {
  double Level = -1;  // below 0: never used (full)
  int64_t Seen = 0;

  bool Take(int64_t nowMs, double perMinute, double burst, double amount = 1) {
    if (Level < 0) {
      Level = burst;
      Seen = nowMs;
    }
    Level = std::min(burst, Level + static_cast<double>(std::max<int64_t>(0, nowMs - Seen)) * perMinute / 60000.0);
    Seen = nowMs;
    if (Level < amount) return false;
    Level -= amount;
    return true;
  }
  // Whether it would be full by now (says nothing worth keeping).
  bool Full(int64_t nowMs, double perMinute, double burst) const {
    return Level < 0 || Level + static_cast<double>(std::max<int64_t>(0, nowMs - Seen)) * perMinute / 60000.0 >= burst;
  }
};

// One bucket per key (an address that finished a TCP handshake: real ones).
// Full buckets are forgotten when the table grows.
class KeyedBudgets {
 public:
  KeyedBudgets(int perMinute, int burst) : perMinute_(perMinute), burst_(std::max(1, burst)) {}
  bool Allow(const std::string& key, int64_t nowMs) {
    if (perMinute_ <= 0) return true;
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100000)
      std::erase_if(buckets_, [&](const auto& kv) { return kv.second.Full(nowMs, perMinute_, burst_); });
    return buckets_[key].Take(nowMs, perMinute_, burst_);
  }

 private:
  double perMinute_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, TokenBucket> buckets_;
};

// A fixed table of buckets picked by a keyed hash of the source address:
// memory stays the same however many addresses are forged, and without the
// key no one can pick another address's bucket. Two addresses sharing one
// (one in `slots`) share a budget.
class HashedBudgets {
 public:
  HashedBudgets(int perMinute, int burst, const std::array<uint8_t, 16>& key, size_t slots)
      : perMinute_(perMinute), burst_(std::max(1, burst)), key_(key), buckets_(std::max<size_t>(1, slots)) {}
  bool Allow(uint32_t address, int64_t nowMs) {
    if (perMinute_ <= 0) return true;
    const uint8_t bytes[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
    const size_t slot = SipHash24(key_.data(), bytes, sizeof bytes) % buckets_.size();
    std::lock_guard lock(mutex_);
    return buckets_[slot].Take(nowMs, perMinute_, burst_);
  }

 private:
  double perMinute_, burst_;
  std::array<uint8_t, 16> key_;
  std::mutex mutex_;
  std::vector<TokenBucket> buckets_;
};

}  // namespace tw::world
