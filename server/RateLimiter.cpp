/*
 * Charges one token a request to the client's bucket, which is refilled for the elapsed time when
 * that client asks; a mutex guards the shared table.
 */
#include "RateLimiter.h"

#include <algorithm>

#include "AddressKey.h"

namespace tw::world {

RateLimiter::RateLimiter(int perMinute, int burst) : perMinute_(perMinute), burst_(std::max(1, burst)) {}

bool RateLimiter::Allow(const std::string& address, double now) {
  if (perMinute_ <= 0) return true;
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 100000) Forget(now);
  Bucket& b = buckets_.try_emplace(AddressKey(address), Bucket{static_cast<double>(burst_), now}).first->second;
  // At 30 a minute, 4 seconds add 2 tokens; a long pause cannot lift the level above burst_.
  b.Level = std::min<double>(burst_, b.Level + (now - b.Seen) * perMinute_ / 60.0);
  b.Seen = now;
  if (b.Level < 1) return false;
  b.Level -= 1;
  return true;
}

void RateLimiter::Forget(double now) {
  std::erase_if(buckets_, [&](const auto& kv) {
    return kv.second.Level + (now - kv.second.Seen) * perMinute_ / 60.0 >= burst_;
  });
}

}  // namespace tw::world
