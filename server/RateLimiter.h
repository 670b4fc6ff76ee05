// Version requests (tokens) per client: a bucket of `burst` refilled at
// `perMinute`, one bucket per AddressKey (an IPv4 address, or the /64 of an
// IPv6 one).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace tw::world {

class RateLimiter {
 public:
  RateLimiter(int perMinute, int burst);
  // False when `address` has no token left; 0 a minute means no limit.
  bool Allow(const std::string& address, double nowSeconds);

 private:
  struct Bucket {
    double Level;
    double Seen;
  };
  // Full buckets say nothing; dropped when the table grows.
  void Forget(double now);

  const int perMinute_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tw::world
