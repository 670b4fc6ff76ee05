// The world server under load (make bench; not a test): the real
// tarnwick-world on loopback with a fresh SQLite database, 200 clients on
// keep-alive connections, each sending what the game sends for one result
// (the version request, then the submission) again and again.
// Prints submissions per second, latency percentiles and the server's memory.
//   tw_world_bench [clients] [seconds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "WorldClient.h"

using namespace tw::worldtest;

namespace {

struct Totals {
  std::mutex Mutex;
  std::vector<double> Requests, Submissions;  // milliseconds
  int Failures = 0;
};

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

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  char dir[] = "/tmp/tw-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string db = std::string(dir) + "/world.db";
  int status = 0;
  {
    ServerProcess server({"--db", db, "--tokens-per-minute", "0", "--max-per-address", "0"});
    const long rssIdle = StatusKb(server.Pid, "VmRSS:");
    Totals totals;
    std::atomic<bool> running{true}, measuring{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        std::vector<double> requests, submissions;
        int failures = 0;
        int fd = Connect(server.Port);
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
            fd = Connect(server.Port);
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
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long rssLoaded = StatusKb(server.Pid, "VmRSS:");
    const double cpu = CpuSeconds(server.Pid) - cpuBefore;
    running = false;
    for (auto& t : threads) t.join();
    const long peak = StatusKb(server.Pid, "VmHWM:");
    status = server.Signal(SIGTERM);

    std::printf("clients: %d on keep-alive connections, %.1f s measured, SQLite (durable, grouped commits)\n",
                clients, elapsed);
    std::printf("submissions_per_s: %.0f\n", static_cast<double>(totals.Submissions.size()) / elapsed);
    std::printf("requests_per_s: %.0f\n", static_cast<double>(totals.Requests.size()) / elapsed);
    std::printf("request_latency_ms: p50 %.2f  p99 %.2f  max %.2f\n", Percentile(totals.Requests, 0.5),
                Percentile(totals.Requests, 0.99), Percentile(totals.Requests, 1.0));
    std::printf("submission_latency_ms (version + submit): p50 %.2f  p99 %.2f\n",
                Percentile(totals.Submissions, 0.5), Percentile(totals.Submissions, 0.99));
    std::printf("failed_submissions: %d\n", totals.Failures);
    std::printf("server_cpu: %.2f cores (of %u)\n", cpu / elapsed, std::thread::hardware_concurrency());
    std::printf("server_rss_mb: idle %.1f  under load %.1f  peak %.1f\n", rssIdle / 1024.0, rssLoaded / 1024.0,
                peak / 1024.0);
  }
  std::filesystem::remove_all(dir);
  return status;
}
