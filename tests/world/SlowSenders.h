// Slow senders for the real server: connections that never finish their
// request head and come back the moment the server closes them. Each sends
// a request line and then a header every 300 ms (drip), or the request line
// itself a byte every 300 ms (byte drip), on a thread of their own until the
// object goes.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WorldClient.h"

namespace tw::worldtest {

class SlowSenders {
 public:
  // `connects`: one a connection, each making a new socket to the server
  // (or -1).
  SlowSenders(std::vector<std::function<int()>> connects, bool requestLine) : requestLine_(requestLine) {
    for (auto& c : connects) slow_.push_back({std::move(c)});
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowSenders() {
    running_ = false;
    thread_.join();
    for (Slow& s : slow_)
      if (s.Fd >= 0) close(s.Fd);
  }
  SlowSenders(const SlowSenders&) = delete;
  SlowSenders& operator=(const SlowSenders&) = delete;

 private:
  struct Slow {
    std::function<int()> Connect;
    int Fd = -1;
    size_t Sent = 0;
  };
  void Run() {
    const std::string line = "GET /healthz HTTP/1.1\r\n";
    while (running_) {
      for (Slow& s : slow_) {
        if (s.Fd >= 0) {  // closed by the server: back at once
          char buf[256];
          const ssize_t n = recv(s.Fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(s.Fd);
            s.Fd = -1;
          }
        }
        if (s.Fd < 0) {
          s.Fd = s.Connect();
          s.Sent = 0;
          if (s.Fd >= 0 && requestLine_) SendAll(s.Fd, line);
        } else if (requestLine_) {
          SendAll(s.Fd, "X-Drip: " + std::to_string(s.Sent++) + "\r\n");
        } else if (s.Sent < line.size()) {
          SendAll(s.Fd, line.substr(s.Sent++, 1));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }

  const bool requestLine_;
  std::vector<Slow> slow_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// A counter of the server's /metrics ("name{labels}" as it is written), or
// -1 when it is not there.
inline long long MetricOf(const std::string& metrics, const std::string& name) {
  const std::string key = "\n" + name + " ";
  const size_t at = metrics.find(key);
  return at == std::string::npos ? -1 : std::atoll(metrics.c_str() + at + key.size());
}

}  // namespace tw::worldtest
