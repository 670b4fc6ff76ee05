// A bad cable for the internet lab: two TUN devices, one in each of two
// network namespaces, and this process carrying IP packets between them with
// loss and delay (the kernel here may lack tc's netem). Each direction loses
// --loss percent of its packets and holds every other packet --delay ms, give
// or take up to --jitter ms (uniformly, so packets may be reordered, as on a
// real path).
//
//   tw_lab_wire --ns1 /run/netns/A --if1 wan0 --ns2 /run/netns/B --if2 home1
//               [--loss 20] [--delay 150] [--jitter 50] [--seed N] [--log FILE]
//
// Prints "ready" once both devices exist (the lab gives them addresses then)
// and runs until killed. Ends with 2 on bad arguments, 3 on a platform error.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  std::string Ns[2], If[2];
  int Loss = 0, DelayMs = 0, JitterMs = 0;
  unsigned Seed = std::random_device{}();
  std::string Log;  // every packet, its side and fate, a line each (for working on a scenario)
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A TUN device named NAME in the namespace at NSPATH (this thread enters it).
int OpenTun(const std::string& nsPath, const std::string& name) {
  const int ns = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (ns < 0) Fail("open " + nsPath);
  if (setns(ns, CLONE_NEWNET) != 0) Fail("setns " + nsPath);
  close(ns);
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail("open /dev/net/tun");
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
  if (ioctl(fd, TUNSETIFF, &ifr) != 0) Fail("TUNSETIFF " + name);
  return fd;
}

struct Held {
  Clock::time_point Due;
  int To;
  std::vector<char> Bytes;
  bool operator>(const Held& o) const { return Due > o.Due; }
};

int Run(const Args& a) {
  const int fd[2] = {OpenTun(a.Ns[0], a.If[0]), OpenTun(a.Ns[1], a.If[1])};
  std::printf("ready\n");
  std::fflush(stdout);
  std::mt19937 rng(a.Seed);
  std::uniform_int_distribution<int> percent(0, 99), jitter(-a.JitterMs, a.JitterMs);
  std::priority_queue<Held, std::vector<Held>, std::greater<>> held;
  std::vector<char> buf(65536);
  FILE* log = a.Log.empty() ? nullptr : std::fopen(a.Log.c_str(), "w");
  // A line per packet: wall-clock ms, the side it came in on, lost or held
  // for how long, and its first 48 bytes in hex.
  auto note = [&](int side, ssize_t n, int heldMs) {
    if (!log) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(log, "%lld %d %d ", static_cast<long long>(ms), side, heldMs);
    for (ssize_t i = 0; i < n && i < 48; ++i) std::fprintf(log, "%02x", static_cast<unsigned char>(buf[static_cast<size_t>(i)]));
    std::fprintf(log, "\n");
    std::fflush(log);
  };
  for (;;) {
    int waitMs = -1;
    if (!held.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(held.top().Due - Clock::now()).count();
      waitMs = left < 0 ? 0 : static_cast<int>(left) + 1;
    }
    pollfd p[2] = {{fd[0], POLLIN, 0}, {fd[1], POLLIN, 0}};
    if (poll(p, 2, waitMs) < 0 && errno != EINTR) Fail("poll");
    for (int side = 0; side < 2; ++side) {
      if (!(p[side].revents & POLLIN)) continue;
      for (;;) {
        const ssize_t n = read(fd[side], buf.data(), buf.size());
        if (n <= 0) break;
        if (percent(rng) < a.Loss) {
          note(side, n, -1);
          continue;
        }
        const int ms = a.DelayMs + (a.JitterMs ? jitter(rng) : 0);
        note(side, n, ms);
        held.push({Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms), fd[1 - side],
                   std::vector<char>(buf.begin(), buf.begin() + n)});
      }
    }
    const auto now = Clock::now();
    while (!held.empty() && held.top().Due <= now) {
      const Held& h = held.top();
      (void)!write(h.To, h.Bytes.data(), h.Bytes.size());  // a full queue loses the packet, as a cable would
      held.pop();
    }
  }
}

bool Parse(int argc, char** argv, Args& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    auto number = [&](int& out, int most) {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0 || n > most) return false;
      out = static_cast<int>(n);
      return true;
    };
    int seed = 0;
    bool ok = true;
    if (k == "--ns1") a.Ns[0] = v;
    else if (k == "--ns2") a.Ns[1] = v;
    else if (k == "--if1") a.If[0] = v;
    else if (k == "--if2") a.If[1] = v;
    else if (k == "--loss") ok = number(a.Loss, 100);
    else if (k == "--delay") ok = number(a.DelayMs, 60000);
    else if (k == "--jitter") ok = number(a.JitterMs, 60000);
    else if (k == "--log") a.Log = v;
    else if (k == "--seed") ok = number(seed, 1 << 30), a.Seed = static_cast<unsigned>(seed);
    else ok = false;
    if (!ok) return false;
  }
  return argc % 2 == 1 && !a.Ns[0].empty() && !a.Ns[1].empty() && !a.If[0].empty() && !a.If[1].empty();
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!Parse(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: tw_lab_wire --ns1 NSPATH --if1 NAME --ns2 NSPATH --if2 NAME [--loss PERCENT] [--delay MS] "
                 "[--jitter MS] [--seed N] [--log FILE]\n");
    return 2;
  }
  try {
    return Run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_lab_wire: %s\n", e.what());
    return 3;
  }
}
