// What the server counts for /metrics (Prometheus text format): requests by
// route and status, the latency histogram by route, submissions by outcome,
// and the connections', the introducer's and the relay's counters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ConnectionTable.h"

namespace tw::world {

struct IntroducerCounts;
struct RelayCounts;
struct DirectoryRefusals;

// The routes as counted.
enum RouteKind {
  RouteHome, RouteVersion, RouteSubmit, RouteShow, RouteHealth, RouteMetrics, RouteDirectory, RouteOther, RouteCount
};

// Requests refused before routing, by the defence that refused them.
enum RefusalKind {
  RefusedFraming,  // a header name with white space, a length that is not one number, two framings
  RefusedControl,  // a control byte (NUL included) in a decoded argument
  RefusedOther,    // methods, header floods, bodies, encodings
  RefusalCount
};

class Metrics {
 public:
  void CountRefusal(RefusalKind why) { ++refusals_[why]; }
  void CountRequest(RouteKind route, int status, double seconds);
  // "stored", "bad_record", "bad_token", "banned", "over_cap", "error".
  void CountSubmission(const std::string& outcome);
  void CountStoreTimeout() { ++storeTimeouts_; }

  std::string Text(const ConnectionCounts& connections, const IntroducerCounts& introducer, const RelayCounts& relay,
                   const DirectoryRefusals& directory);

 private:
  static constexpr std::array<double, 12> Buckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   10};
  struct Latency {
    std::array<uint64_t, Buckets.size()> Counts{};
    uint64_t Count = 0;
    double Sum = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<int, int>, uint64_t> requests_;  // (route, status) -> count
  std::array<Latency, RouteCount> latencies_{};
  std::map<std::string, uint64_t> submissions_;  // outcome -> count
  std::atomic<uint64_t> storeTimeouts_{0};
  std::array<std::atomic<uint64_t>, RefusalCount> refusals_{};
};

}  // namespace tw::world
