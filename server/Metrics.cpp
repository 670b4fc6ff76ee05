/*
 * Counts what the server does and renders it on demand as Prometheus text. Requests, latencies and
 * submissions are kept under mutex_; refusals and store time-outs are atomics, counted without it;
 * the connection, introducer, relay and directory figures are handed to Text by its caller. Text
 * appends one metric family after another, each with its HELP and TYPE lines ahead of its samples.
 */
#include "Metrics.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "Relay.h"
#include "SessionDirectory.h"

namespace tw::world {
namespace {

// Indexed by RouteKind, so the order must follow the enum: RouteSubmit is 2 and finds "submit". A
// route added to the enum without a name here would leave a null pointer in the last place.
constexpr std::array<const char*, RouteCount> RouteNames = {"home",   "version", "submit",    "show",
                                                           "health", "metrics", "directory", "other"};

// One counter family by kind: its help, its type and a line per kind.
std::string ByKind(const char* name, const char* help,
                   std::initializer_list<std::pair<const char*, uint64_t>> kinds, const char* label = "kind") {
  // For name x, help H and the kind a at 3 this gives the lines "# HELP x H", "# TYPE x counter"
  // and x{kind="a"} 3. Names and kinds go in unescaped, so they must hold no quote, backslash or
  // line break.
  std::string out = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n";
  for (const auto& [kind, value] : kinds)
    out += std::string(name) + "{" + label + "=\"" + kind + "\"} " + std::to_string(value) + "\n";
  return out;
}
// One value with its help and type.
std::string Single(const char* name, const char* type, const char* help, uint64_t value) {
  // The type is a parameter because this serves both counters, which only grow, and gauges, which
  // may fall again.
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
         std::to_string(value) + "\n";
}

// The introducer's counters (the directory's UDP side).
std::string IntroducerText(const IntroducerCounts& udp) {
  return ByKind("tarnwick_directory_datagrams_total", "The directory's introducer (UDP), by what was done.",
                {{"beacon", udp.Beacons},
                 {"intent", udp.Intents},
                 {"cookie", udp.Cookies},
                 {"introduction", udp.Introductions},
                 {"throttled", udp.Throttled},
                 {"dropped", udp.Dropped}});
}

// The relay's counters, and what it holds now.
std::string RelayText(const RelayCounts& r) {
  // The datagrams and bytes are running totals and typed as counters; the sessions, players,
  // newcomers and links are what is held at the moment, hence gauges.
  return ByKind("tarnwick_relay_datagrams_total", "The relay (UDP), by what was done.",
                {{"cookie", r.Cookies},
                 {"bind", r.Binds},
                 {"admission", r.Admissions},
                 {"newcomer", r.NewcomerBinds},
                 {"forwarded", r.Forwarded},
                 {"tunnelled", r.Tunnelled},
                 {"tally", r.Tallies},
                 {"capped", r.Capped},
                 {"throttled", r.Throttled},
                 {"dropped", r.Dropped}}) +
         Single("tarnwick_relay_bytes_total", "counter", "Bytes the relay passed on.", r.Bytes) +
         Single("tarnwick_relay_sessions", "gauge", "Sessions with players bound to the relay now.", r.Allocations) +
         Single("tarnwick_relay_players", "gauge", "Players bound to the relay now.", r.Members) +
         Single("tarnwick_relay_newcomers", "gauge", "Newcomers bound to the relay now, joining through it.",
                r.Newcomers) +
         Single("tarnwick_relay_links_by_players", "gauge",
                "Links between two players that a third passes on now, as the players' tallies say.", r.LinksByPlayers) +
         Single("tarnwick_relay_links_by_server", "gauge", "Links between two players through this relay now.",
                r.LinksByServer);
}

}  // namespace

void Metrics::CountRequest(RouteKind route, int status, double seconds) {
  std::lock_guard lock(mutex_);
  // A pair of route and status not seen before starts at zero on its first use.
  ++requests_[{route, status}];
  Latency& latency = latencies_[route];
  // The buckets are cumulative: a request adds one to each bound it does not exceed. One of 0.03 s
  // counts in the seven buckets from 0.05 to 10; one of 20 s counts in none and shows in Count
  // alone, which Text prints as the +Inf bucket.
  for (size_t i = 0; i < Buckets.size(); ++i)
    if (seconds <= Buckets[i]) ++latency.Counts[i];
  ++latency.Count;
  latency.Sum += seconds;
}

void Metrics::CountSubmission(const std::string& outcome) {
  std::lock_guard lock(mutex_);
  // The outcome is taken as given; Text prints the ones it lists by name, so a new outcome has to
  // be added there as well.
  ++submissions_[outcome];
}

std::string Metrics::Text(const ConnectionCounts& connections, const IntroducerCounts& introducer,
                          const RelayCounts& relay, const DirectoryRefusals& directory) {
  std::string out;
  char line[1024];
  // Held until the return, so the requests, submissions and latencies in one answer belong to the
  // same moment. Requests being counted wait meanwhile. The atomics may still move between two
  // lines.
  std::lock_guard lock(mutex_);
  out += "# HELP tarnwick_requests_total Requests answered, by route and status.\n"
         "# TYPE tarnwick_requests_total counter\n";
  // Pairs that never occurred have no line. The map's order keeps a route's statuses together, in
  // rising order.
  for (const auto& [key, count] : requests_) {
    std::snprintf(line, sizeof line, "tarnwick_requests_total{route=\"%s\",status=\"%d\"} %llu\n",
                  RouteNames[static_cast<size_t>(key.first)], key.second, static_cast<unsigned long long>(count));
    out += line;
  }
  out += "# HELP tarnwick_submissions_total Submissions by outcome.\n"
         "# TYPE tarnwick_submissions_total counter\n";
  // A fixed list rather than the map's keys, so an outcome that has not happened yet is printed as
  // 0 instead of being absent. Looking it up with find keeps the map from growing here.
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
    // A route without requests gets no histogram at all, rather than one of zeros.
    if (latency.Count == 0) continue;
    const char* name = RouteNames[route];
    for (size_t i = 0; i < Buckets.size(); ++i) {
      // The counts were made cumulative when the request was counted, so they are printed as they
      // stand, with no running sum. %g writes the bounds without trailing zeros, such as 0.0025
      // and 10.
      std::snprintf(line, sizeof line, "tarnwick_request_duration_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n",
                    name, Buckets[i], static_cast<unsigned long long>(latency.Counts[i]));
      out += line;
    }
    // The +Inf bucket and the count are the same number by definition of the format, so both come
    // from Count.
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
  // The longest text put through line. snprintf cuts what does not fit in the 1024 bytes without
  // an error, which would lose the samples at the end, so check the length when adding help text
  // or another family here.
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_connections_closed_total Connections closed on opening (refused: over their"
                " address's limit, or none waiting to make room), or waiting to make room: idle or silent (evicted), a"
                " request head still arriving (slow_head).\n"
                "# TYPE tarnwick_connections_closed_total counter\n"
                "tarnwick_connections_closed_total{why=\"refused\"} %llu\n"
                "tarnwick_connections_closed_total{why=\"evicted\"} %llu\n"
                "tarnwick_connections_closed_total{why=\"slow_head\"} %llu\n"
                "# HELP tarnwick_store_timeouts_total Requests answered 503 when the database did not answer"
                " in time.\n"
                "# TYPE tarnwick_store_timeouts_total counter\n"
                "tarnwick_store_timeouts_total %llu\n",
                static_cast<unsigned long long>(connections.Refused),
                static_cast<unsigned long long>(connections.Evicted),
                static_cast<unsigned long long>(connections.SlowHeads),
                static_cast<unsigned long long>(storeTimeouts_.load()));
  out += line;
  // The label is "why" in place of ByKind's default "kind". The three counters are loaded one
  // after another, not as one snapshot.
  out += ByKind("tarnwick_requests_refused_total",
                "Requests refused before routing: framing (a header name with white space, a length that is"
                " not one number, two framings of a body), control (a control byte in an argument), other.",
                {{"framing", refusals_[RefusedFraming].load()},
                 {"control", refusals_[RefusedControl].load()},
                 {"other", refusals_[RefusedOther].load()}},
                "why");
  out += ByKind("tarnwick_directory_refused_total",
                "Registrations the directory refused: address, prefix (/24, /48), wide_prefix (/16, /32),"
                " fair_share, reserve (room kept for prefixes holding none), full.",
                {{"address", directory.Address},
                 {"prefix", directory.Prefix},
                 {"wide_prefix", directory.WidePrefix},
                 {"fair_share", directory.FairShare},
                 {"reserve", directory.Reserve},
                 {"full", directory.Full}},
                "why");
  out += IntroducerText(introducer);
  out += RelayText(relay);
  return out;
}

}  // namespace tw::world
