// The world server under load (make bench; not a test): the real
// tarnwick-world on loopback, 200 clients on keep-alive connections, each
// sending what the game sends for one result (the version request, then the
// submission) again and again. Two servers run side by side: one on a fresh
// SQLite file, one on a fresh PostgreSQL server of the benchmark's own
// (fsync on: as durable as SQLite's synchronous=FULL). The load goes to one
// at a time, in alternating rounds, so that other work on the machine
// weighs on both alike.
// Prints submissions per second, latency percentiles and each server's
// memory, and PostgreSQL's submissions/s as a share of SQLite's; then the
// same load spread over three instances on the one PostgreSQL, and through
// Debian's nginx in front of them with the deploy kit's site.
//   tw_world_bench [clients] [seconds per back-end] [rounds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <memory>
#include <optional>
#include <sstream>

#include "NginxFleet.h"
#include "WorldClient.h"

using namespace tw::worldtest;

namespace {

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// CPU seconds the process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// What the rounds of one back-end add up to.
struct Totals {
  std::mutex Mutex;
  std::vector<double> Requests, Submissions;  // milliseconds
  int Failures = 0;
  double Seconds = 0, Cpu = 0;
  long RssIdle = 0, RssLoaded = 0;
};

// One round: `clients` threads load the servers (client c the server c mod
// their number; or, given `via`, all of them the proxy on that port, each
// from a loopback address of its own as players are) for a warm-up second,
// then `seconds` measured. CPU and memory are the first server's.
void Round(const std::vector<ServerProcess*>& servers, int clients, double seconds, Totals& totals, int via = 0) {
  ServerProcess& server = *servers[0];
  std::atomic<bool> running{true}, measuring{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> requests, submissions;
      int failures = 0;
      const int port = via ? via : servers[static_cast<size_t>(c) % servers.size()]->Port;
      const std::string from = via ? "127.0." + std::to_string(2 + c / 250) + "." + std::to_string(1 + c % 250)
                                   : "127.0.0.1";
      int fd = Connect(port, from.c_str());
      for (int n = 0; running && fd >= 0; ++n) {
        const auto began = std::chrono::steady_clock::now();
        Reply version, stored;
        if (SendAll(fd, Request(VersionPath))) version = ReadReply(fd);
        const auto mid = std::chrono::steady_clock::now();
        const std::string token = TokenOf(version);
        if (!token.empty() && SendAll(fd, Request(SubmitPath("B" + std::to_string(c) + "N" + std::to_string(n),
                                                             static_cast<uint32_t>(n), token))))
          stored = ReadReply(fd);
        const auto end = std::chrono::steady_clock::now();
        if (!measuring) continue;
        if (!stored.Ok()) {
          ++failures;
          close(fd);
          fd = Connect(port, from.c_str());
          continue;
        }
        using ms = std::chrono::duration<double, std::milli>;
        requests.push_back(ms(mid - began).count());
        requests.push_back(ms(end - mid).count());
        submissions.push_back(ms(end - began).count());
      }
      if (fd >= 0) close(fd);
      std::lock_guard lock(totals.Mutex);
      totals.Requests.insert(totals.Requests.end(), requests.begin(), requests.end());
      totals.Submissions.insert(totals.Submissions.end(), submissions.begin(), submissions.end());
      totals.Failures += failures;
    });
  }
  std::this_thread::sleep_for(1s);  // warm-up
  measuring = true;
  const double cpuBefore = CpuSeconds(server.Pid);
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  totals.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  totals.RssLoaded = std::max(totals.RssLoaded, StatusKb(server.Pid, "VmRSS:"));
  totals.Cpu += CpuSeconds(server.Pid) - cpuBefore;
  running = false;
  for (auto& t : threads) t.join();
}

// Prints the figures of one back-end; its submissions per second.
double Report(const char* label, ServerProcess& server, Totals& totals, int clients, int rounds) {
  const double perS = static_cast<double>(totals.Submissions.size()) / totals.Seconds;
  std::printf("-- %s\n", label);
  std::printf("clients: %d on keep-alive connections, %.1f s measured in %d rounds\n", clients, totals.Seconds,
              rounds);
  std::printf("submissions_per_s: %.0f\n", perS);
  std::printf("requests_per_s: %.0f\n", static_cast<double>(totals.Requests.size()) / totals.Seconds);
  std::printf("request_latency_ms: p50 %.2f  p99 %.2f  max %.2f\n", Percentile(totals.Requests, 0.5),
              Percentile(totals.Requests, 0.99), Percentile(totals.Requests, 1.0));
  std::printf("submission_latency_ms (version + submit): p50 %.2f  p99 %.2f\n", Percentile(totals.Submissions, 0.5),
              Percentile(totals.Submissions, 0.99));
  std::printf("failed_submissions: %d\n", totals.Failures);
  std::printf("server_cpu: %.2f cores (of %u)\n", totals.Cpu / totals.Seconds, std::thread::hardware_concurrency());
  std::printf("server_rss_mb: idle %.1f  under load %.1f  peak %.1f\n", totals.RssIdle / 1024.0,
              totals.RssLoaded / 1024.0, StatusKb(server.Pid, "VmHWM:") / 1024.0);
  return perS;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 4);
  char dir[] = "/tmp/tw-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::vector<std::string> load = {"--tokens-per-minute", "0", "--max-per-address", "0"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), load.begin(), load.end());
    return args;
  };
  const std::string why = PostgresServer::Unavailable();
  std::optional<PostgresServer> pg;
  if (why.empty()) pg.emplace(true);
  int status = 0;
  {
    ServerProcess sqlite(with({"--db", std::string(dir) + "/world.db"}));
    std::optional<ServerProcess> postgres;
    if (pg) postgres.emplace(with({"--db", pg->Uri}));
    Totals atSqlite, atPostgres;
    atSqlite.RssIdle = StatusKb(sqlite.Pid, "VmRSS:");
    if (postgres) atPostgres.RssIdle = StatusKb(postgres->Pid, "VmRSS:");
    for (int r = 0; r < rounds; ++r) {
      Round({&sqlite}, clients, seconds / rounds, atSqlite);
      if (postgres) Round({&*postgres}, clients, seconds / rounds, atPostgres);
    }
    const double sqlitePerS =
        Report("SQLite (durable: synchronous=FULL, grouped commits)", sqlite, atSqlite, clients, rounds);
    if (!postgres) {
      std::printf("-- PostgreSQL: not run (%s)\n", why.c_str());
    } else {
      const double pgPerS = Report("PostgreSQL (durable: fsync on, synchronous_commit on, grouped commits)",
                                   *postgres, atPostgres, clients, rounds);
      std::printf("-- PostgreSQL beside SQLite\n");
      std::printf("postgresql_share_of_sqlite_submissions: %.2f\n", sqlitePerS > 0 ? pgPerS / sqlitePerS : 0.0);
      status = postgres->Signal(SIGTERM);
      // The fleet: three instances on the same database, the clients spread
      // over them (no proxy in front), measured on their own afterwards.
      std::vector<std::unique_ptr<ServerProcess>> fleet;
      std::vector<ServerProcess*> instances;
      for (int i = 0; i < 3; ++i) {
        fleet.push_back(std::make_unique<ServerProcess>(with({"--db", pg->Uri})));
        instances.push_back(fleet.back().get());
      }
      Totals atFleet;
      Round(instances, clients, seconds, atFleet);
      const double fleetPerS = static_cast<double>(atFleet.Submissions.size()) / atFleet.Seconds;
      std::printf("-- three instances on one PostgreSQL, clients spread over them (%.1f s measured)\n",
                  atFleet.Seconds);
      std::printf("fleet_submissions_per_s: %.0f\n", fleetPerS);
      std::printf("fleet_request_latency_ms: p50 %.2f  p99 %.2f\n", Percentile(atFleet.Requests, 0.5),
                  Percentile(atFleet.Requests, 0.99));
      std::printf("fleet_failed_submissions: %d\n", atFleet.Failures);
      // The same three behind Debian's nginx with the deploy kit's site (its
      // per-address request rate lifted: each client plays a whole
      // tournament's results a second).
      if (access(NginxProgram, X_OK) != 0) {
        std::printf("-- three instances behind nginx: not run (nginx is not installed)\n");
      } else {
        std::vector<int> ports;
        for (ServerProcess* instance : instances) ports.push_back(instance->Port);
        const int listen = FreePort();
        const std::string site =
            Replace(FleetSite(ReadAll(TW_DEPLOY_DIR "/nginx-fleet.conf"), ports, listen), "rate=20r/s", "rate=5000r/s");
        std::filesystem::create_directories(std::string(dir) + "/nginx");
        std::ofstream(std::string(dir) + "/nginx/site.conf") << site;
        NginxProcess nginx(std::string(dir) + "/nginx", std::string(dir) + "/nginx/site.conf", listen);
        Totals behind;
        Round(instances, clients, seconds, behind, listen);
        std::printf("-- three instances behind nginx (the kit's site, one nginx worker; %.1f s measured)\n",
                    behind.Seconds);
        std::printf("nginx_fleet_submissions_per_s: %.0f\n",
                    static_cast<double>(behind.Submissions.size()) / behind.Seconds);
        std::printf("nginx_fleet_request_latency_ms: p50 %.2f  p99 %.2f\n", Percentile(behind.Requests, 0.5),
                    Percentile(behind.Requests, 0.99));
        std::printf("nginx_fleet_failed_submissions: %d\n", behind.Failures);
      }
      for (ServerProcess* instance : instances) status = std::max(status, instance->Signal(SIGTERM));
    }
    status = std::max(status, sqlite.Signal(SIGTERM));
  }
  std::filesystem::remove_all(dir);
  return status;
}
