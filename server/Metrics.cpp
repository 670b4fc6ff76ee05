#include "Metrics.h"

#include <cstdio>

#include "Relay.h"
#include "SessionDirectory.h"

namespace tw::world {
namespace {

constexpr std::array<const char*, RouteCount> RouteNames = {"home",   "version", "submit",    "show",
                                                           "health", "metrics", "directory", "other"};

// The introducer's counters (the directory's UDP side).
std::string IntroducerText(const IntroducerCounts& udp) {
  char line[1024];
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_directory_datagrams_total The directory's introducer (UDP), by what was done.\n"
                "# TYPE tarnwick_directory_datagrams_total counter\n"
                "tarnwick_directory_datagrams_total{kind=\"beacon\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"intent\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"cookie\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"introduction\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"throttled\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"dropped\"} %llu\n",
                static_cast<unsigned long long>(udp.Beacons), static_cast<unsigned long long>(udp.Intents),
                static_cast<unsigned long long>(udp.Cookies), static_cast<unsigned long long>(udp.Introductions),
                static_cast<unsigned long long>(udp.Throttled), static_cast<unsigned long long>(udp.Dropped));
  return line;
}

// The relay's counters, and what it holds now.
std::string RelayText(const RelayCounts& r) {
  char line[2048];
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_relay_datagrams_total The relay (UDP), by what was done.\n"
                "# TYPE tarnwick_relay_datagrams_total counter\n"
                "tarnwick_relay_datagrams_total{kind=\"cookie\"} %llu\n"
                "tarnwick_relay_datagrams_total{kind=\"bind\"} %llu\n"
                "tarnwick_relay_datagrams_total{kind=\"forwarded\"} %llu\n"
                "tarnwick_relay_datagrams_total{kind=\"capped\"} %llu\n"
                "tarnwick_relay_datagrams_total{kind=\"throttled\"} %llu\n"
                "tarnwick_relay_datagrams_total{kind=\"dropped\"} %llu\n"
                "# HELP tarnwick_relay_bytes_total Bytes the relay passed on.\n"
                "# TYPE tarnwick_relay_bytes_total counter\n"
                "tarnwick_relay_bytes_total %llu\n"
                "# HELP tarnwick_relay_sessions Sessions with players bound to the relay now.\n"
                "# TYPE tarnwick_relay_sessions gauge\n"
                "tarnwick_relay_sessions %llu\n"
                "# HELP tarnwick_relay_players Players bound to the relay now.\n"
                "# TYPE tarnwick_relay_players gauge\n"
                "tarnwick_relay_players %llu\n",
                static_cast<unsigned long long>(r.Cookies), static_cast<unsigned long long>(r.Binds),
                static_cast<unsigned long long>(r.Forwarded), static_cast<unsigned long long>(r.Capped),
                static_cast<unsigned long long>(r.Throttled), static_cast<unsigned long long>(r.Dropped),
                static_cast<unsigned long long>(r.Bytes), static_cast<unsigned long long>(r.Allocations),
                static_cast<unsigned long long>(r.Members));
  return line;
}

}  // namespace

void Metrics::CountRequest(RouteKind route, int status, double seconds) {
  std::lock_guard lock(mutex_);
  ++requests_[{route, status}];
  Latency& latency = latencies_[route];
  for (size_t i = 0; i < Buckets.size(); ++i)
    if (seconds <= Buckets[i]) ++latency.Counts[i];
  ++latency.Count;
  latency.Sum += seconds;
}

void Metrics::CountSubmission(const std::string& outcome) {
  std::lock_guard lock(mutex_);
  ++submissions_[outcome];
}

std::string Metrics::Text(const ConnectionCounts& connections, const IntroducerCounts& introducer,
                          const RelayCounts& relay) {
  std::string out;
  char line[512];
  std::lock_guard lock(mutex_);
  out += "# HELP tarnwick_requests_total Requests answered, by route and status.\n"
         "# TYPE tarnwick_requests_total counter\n";
  for (const auto& [key, count] : requests_) {
    std::snprintf(line, sizeof line, "tarnwick_requests_total{route=\"%s\",status=\"%d\"} %llu\n",
                  RouteNames[static_cast<size_t>(key.first)], key.second, static_cast<unsigned long long>(count));
    out += line;
  }
  out += "# HELP tarnwick_submissions_total Submissions by outcome.\n"
         "# TYPE tarnwick_submissions_total counter\n";
  for (const char* outcome : {"stored", "bad_record", "bad_token", "banned", "over_cap", "error"}) {
    auto it = submissions_.find(outcome);
    std::snprintf(line, sizeof line, "tarnwick_submissions_total{outcome=\"%s\"} %llu\n", outcome,
                  static_cast<unsigned long long>(it == submissions_.end() ? 0 : it->second));
    out += line;
  }
  out += "# HELP tarnwick_request_duration_seconds From the request line to the end of the answer, by route.\n"
         "# TYPE tarnwick_request_duration_seconds histogram\n";
  for (size_t route = 0; route < RouteCount; ++route) {
    const Latency& latency = latencies_[route];
    if (latency.Count == 0) continue;
    const char* name = RouteNames[route];
    for (size_t i = 0; i < Buckets.size(); ++i) {
      std::snprintf(line, sizeof line, "tarnwick_request_duration_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n",
                    name, Buckets[i], static_cast<unsigned long long>(latency.Counts[i]));
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "tarnwick_request_duration_seconds_bucket{route=\"%s\",le=\"+Inf\"} %llu\n"
                  "tarnwick_request_duration_seconds_sum{route=\"%s\"} %.6f\n"
                  "tarnwick_request_duration_seconds_count{route=\"%s\"} %llu\n",
                  name, static_cast<unsigned long long>(latency.Count), name, latency.Sum, name,
                  static_cast<unsigned long long>(latency.Count));
    out += line;
  }
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_open_connections Connections open now.\n"
                "# TYPE tarnwick_open_connections gauge\n"
                "tarnwick_open_connections %lld\n"
                "# HELP tarnwick_deadline_cuts_total Connections closed at the request deadline.\n"
                "# TYPE tarnwick_deadline_cuts_total counter\n"
                "tarnwick_deadline_cuts_total %llu\n",
                static_cast<long long>(connections.Open), static_cast<unsigned long long>(connections.DeadlineCuts));
  out += line;
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_connections_closed_total Connections closed on opening (refused: over their"
                " address's limit, or none idle to make room) or idle to make room (evicted).\n"
                "# TYPE tarnwick_connections_closed_total counter\n"
                "tarnwick_connections_closed_total{why=\"refused\"} %llu\n"
                "tarnwick_connections_closed_total{why=\"evicted\"} %llu\n"
                "# HELP tarnwick_store_timeouts_total Requests answered 503 when the database did not answer"
                " in time.\n"
                "# TYPE tarnwick_store_timeouts_total counter\n"
                "tarnwick_store_timeouts_total %llu\n",
                static_cast<unsigned long long>(connections.Refused),
                static_cast<unsigned long long>(connections.Evicted),
                static_cast<unsigned long long>(storeTimeouts_.load()));
  out += line;
  out += IntroducerText(introducer);
  out += RelayText(relay);
  return out;
}

}  // namespace tw::world
