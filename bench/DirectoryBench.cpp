// The session directory at 10,000 entries (make bench; not a test), its
// tables in memory (SQLite's server) and then in PostgreSQL (a server of
// the benchmark's own, fsync on). First the directory alone, in this
// process: a list, a renewal, an intent answered. Then the real
// tarnwick-world on loopback, its directory filled from 2,500 addresses (the
// last place a host's): 1,000 more addresses each listing at its allowed
// rate (twice a second) while /healthz and version requests are timed; then
// a flood of intents at a fixed rate while a host's beacons are counted.
//   tw_directory_bench [seconds] [intents-per-second]
// (the intents' part lasts as long as the host's 20 beacons, 10 s)
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "DirectoryQuery.h"
#include "DirectoryWire.h"
#include "PgDirectory.h"
#include "SessionDirectory.h"
#include "WorldClient.h"

using namespace tw::worldtest;
using namespace tw::world;
using namespace tw::world::dirtest;
using BenchClock = std::chrono::steady_clock;

namespace {

constexpr int kAddresses = 2500;  // four entries each: 10,000
// Room for them all: 157 /24s hold 10,000 entries only when a /24's fair
// share is 64 or more, beside the reserve (DirectoryAdmission.h). Under
// the default of 10,000 they would get 57 each.
constexpr int kEntries = 11200;

// The i-th filling address: 16 to a /24, as many /24s as it takes, each
// in a /16 of its own.
std::string FillAddress(int i) { return "127." + std::to_string(60 + i / 16) + ".0." + std::to_string(1 + i % 16); }
std::string SidOf(int i) {
  char text[17];
  std::snprintf(text, sizeof text, "%016X", 0x1000 + i);
  return text;
}

double Ms(BenchClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// `uri`: the tables in that PostgreSQL database, else in memory.
void InProcess(const std::string& uri) {
  int64_t now = 1'700'000'000'000;
  DirectoryLimits limits;
  limits.RequestsPerMinute = 0;
  limits.LifetimeMs = 600000;
  limits.MaxEntries = kEntries;
  SessionDirectory dir(limits, [&] { return now; }, nullptr, std::nullopt,
                       uri.empty() ? nullptr : std::make_unique<PgDirectory>(uri, limits, std::chrono::seconds(10), std::chrono::seconds(10)));
  std::vector<std::string> tickets;
  for (int i = 0; i < kAddresses * 4; ++i) {
    const std::string q = RegOk(47624, SidOf(i));
    const DirectoryReply r = dir.Handle(FillAddress(i / 4), ArgsOf(q), q.size(), false);
    tickets.push_back(r.Body.substr(3, r.Body.find('|', 3) - 3));
  }
  dir.Datagram(IpOf(FillAddress(0).c_str()), 40000, Beacon(tickets[0]));
  const int n = uri.empty() ? 20000 : 2000;
  auto time = [&](auto&& what) {
    const auto began = BenchClock::now();
    for (int i = 0; i < n; ++i) what(i);
    return Ms(BenchClock::now() - began) * 1000 / n;  // microseconds each
  };
  const double list = time([&](int) { dir.Handle("192.0.2.1", ArgsOf(kList), kList.size(), false); });
  const std::string filtered = kList + "&name=ame";
  const double named = time([&](int) { dir.Handle("192.0.2.1", ArgsOf(filtered), filtered.size(), false); });
  const double renew = time([&](int i) {
    const std::string q = "op=renew&ticket=" + tickets[i % tickets.size()] + "&players=2&match=0";
    dir.Handle(FillAddress((i % static_cast<int>(tickets.size())) / 4), ArgsOf(q), q.size(), false);
  });
  const double intent =
      time([&](int i) { dir.Datagram(0x7F280000 + static_cast<uint32_t>(i), 50000, Intent(0x1000)); });
  std::printf("%s directory_alone (%zu entries, one game): list %.1f us  list_by_name %.1f us  renewal %.1f us  "
              "intent %.2f us\n",
              uri.empty() ? "memory:" : "postgresql:", dir.Size(), list, named, renew, intent);
}

// The real program on `db`; its exit status.
int InProgram(const std::string& db, double seconds, int intentRate) {
  int status = 0;
  {
    // Entries live long enough for the run without renewals; datagrams
    // unbudgeted so that every intent is answered (the most work there is).
    ServerProcess server({"--db", db, "--directory-lifetime", "600", "--directory-entries", std::to_string(kEntries),
                          "--directory-datagrams-per-minute", "0", "--tokens-per-minute", "0", "--max-per-address",
                          "0"});
    const std::string udpLine = server.Line();
    const int udpPort = std::atoi(udpLine.c_str() + udpLine.rfind(':') + 1);

    std::atomic<int> filled{0};
    {
      std::vector<std::thread> fill;
      for (int t = 0; t < 4; ++t)
        fill.emplace_back([&, t] {
          for (int i = t; i < kAddresses * 4 - 1; i += 4)
            filled += Fetch(server.Port, "/sessions?" + RegOk(47624, SidOf(i)), "", "GET",
                            FillAddress(i / 4).c_str())
                          .Status == 200;
        });
      for (auto& t : fill) t.join();
    }
    // A host of its own, beaconing.
    const Reply hostReg = Fetch(server.Port, "/sessions?" + RegOk(47624, "00000000000000AB"), "", "GET", "127.0.0.7");
    const std::string ticket = hostReg.Body.substr(3, hostReg.Body.find('|', 3) - 3);
    uint16_t hostPort = 0;
    const int host = UdpSocket("127.0.0.7", hostPort);
    std::printf("entries: %d registered from %d addresses, and one host (%s)\n", filled.load(), kAddresses,
                hostReg.Status == 200 ? "registered" : hostReg.Body.c_str());

    // Phase 1: 1,000 addresses listing twice a second each; probes timed.
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::vector<double> lists, health, tokens;
    int listFailures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 20; ++t)
      threads.emplace_back([&, t] {
        std::vector<double> mine;
        int failures = 0;
        for (auto next = BenchClock::now(); running; next += std::chrono::milliseconds(500)) {
          for (int a = 0; a < 50 && running; ++a) {
            const std::string from = "127.30." + std::to_string(t) + "." + std::to_string(1 + a);
            const auto began = BenchClock::now();
            const Reply r = Fetch(server.Port, "/sessions?" + kList, "", "GET", from.c_str());
            mine.push_back(Ms(BenchClock::now() - began));
            failures += r.Status != 200;
          }
          std::this_thread::sleep_until(next + std::chrono::milliseconds(500));
        }
        std::lock_guard lock(mutex);
        lists.insert(lists.end(), mine.begin(), mine.end());
        listFailures += failures;
      });
    auto probe = [&](const std::string& path, std::vector<double>& into) {
      return std::thread([&, path] {
        std::vector<double> mine;
        while (running) {
          const auto began = BenchClock::now();
          Fetch(server.Port, path);
          mine.push_back(Ms(BenchClock::now() - began));
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex);
        into = mine;
      });
    };
    threads.push_back(probe("/healthz", health));
    threads.push_back(probe(VersionPath, tokens));
    const auto phase1 = BenchClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    running = false;
    for (auto& t : threads) t.join();
    const double elapsed1 = std::chrono::duration<double>(BenchClock::now() - phase1).count();
    std::printf("listing: 1000 addresses, each twice a second: %.0f lists/s  latency_ms p50 %.2f  p99 %.2f  "
                "failed %d\n",
                static_cast<double>(lists.size()) / elapsed1, Quantile(lists, 0.5), Quantile(lists, 0.99),
                listFailures);
    std::printf("beside them: healthz_ms p50 %.2f  p99 %.2f   version_ms p50 %.2f  p99 %.2f\n",
                Quantile(health, 0.5), Quantile(health, 0.99), Quantile(tokens, 0.5), Quantile(tokens, 0.99));

    // Phase 2: intents at a fixed rate from 100 addresses; the host beacons
    // four times a second and counts its answers.
    auto count = [&](const char* kind) {
      const std::string metrics = Fetch(server.Port, "/metrics").Body;
      const std::string key = std::string("tarnwick_directory_datagrams_total{kind=\"") + kind + "\"} ";
      const size_t at = metrics.find(key);
      return at == std::string::npos ? 0ull : std::strtoull(metrics.c_str() + at + key.size(), nullptr, 10);
    };
    std::vector<int> flood;
    for (int i = 0; i < 100; ++i) {
      uint16_t port = 0;
      flood.push_back(UdpSocket(("127.40.0." + std::to_string(1 + i)).c_str(), port));
    }
    const unsigned long long cookiesBefore = count("cookie");
    running = true;
    std::atomic<long> sent{0};
    std::thread sender([&] {
      const std::string intent = Intent(0xAB);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(udpPort));
      inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      char sink[64];
      const auto began = BenchClock::now();
      for (auto next = began; running; next += std::chrono::milliseconds(1)) {
        // As many as the rate asks for by now: late ticks catch up.
        const long due = static_cast<long>(std::chrono::duration<double>(BenchClock::now() - began).count() * intentRate);
        while (sent < due) {
          const int fd = flood[static_cast<size_t>(sent % 100)];
          sendto(fd, intent.data(), intent.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
          ++sent;
          while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
          }
        }
        std::this_thread::sleep_until(next + std::chrono::milliseconds(1));
      }
    });
    const auto phase2 = BenchClock::now();
    int beacons = 0, answered = 0;
    for (auto next = phase2; beacons < 20; next += std::chrono::milliseconds(500)) {
      SendTo(host, "127.0.0.1", udpPort, Beacon(ticket));
      ++beacons;
      pollfd p{host, POLLIN, 0};
      if (poll(&p, 1, 200) == 1) {
        char buf[64];
        answered += recv(host, buf, sizeof buf, 0) == 11;
      }
      std::this_thread::sleep_until(next + std::chrono::milliseconds(500));
    }
    running = false;
    sender.join();
    const double elapsed2 = std::chrono::duration<double>(BenchClock::now() - phase2).count();
    const unsigned long long cookies = count("cookie") - cookiesBefore;
    std::printf("intents: %.0f/s sent from 100 addresses, %.0f/s answered with a cookie; host beacons answered "
                "%d of %d\n",
                static_cast<double>(sent.load()) / elapsed2, static_cast<double>(cookies) / elapsed2, answered,
                beacons);
    for (int fd : flood) close(fd);
    close(host);
    std::printf("server_rss_mb: %.1f\n", RssKb(server.Pid) / 1024.0);
    status = server.Signal(SIGTERM);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const int intentRate = argc > 2 ? std::atoi(argv[2]) : 10000;
  InProcess("");
  const std::string why = PostgresServer::Unavailable();
  std::optional<PostgresServer> pg;
  if (why.empty()) {
    pg.emplace(true);
    InProcess(pg->Uri);
    std::atomic<bool> never{false};
    PgConnection(pg->Uri, std::chrono::seconds(10), never).Exec("TRUNCATE directory_entries, directory_bindings");
  }

  char folder[] = "/tmp/tw-dirbench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::printf("-- SQLite (the directory in memory)\n");
  int status = InProgram(std::string(folder) + "/world.db", seconds, intentRate);
  std::filesystem::remove_all(folder);
  if (!pg) {
    std::printf("-- PostgreSQL: skipped (%s)\n", why.c_str());
    return status;
  }
  std::printf("-- PostgreSQL (the directory in the database)\n");
  return InProgram(pg->Uri, seconds, intentRate) | status;
}
