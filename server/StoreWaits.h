// Requests waiting for the store, their connections suspended (their
// serving thread goes on with others). Each is answered by the store or, at
// its deadline, with 503 by this class's timer: whichever comes first; the
// other does nothing. So a stalled database holds no serving thread and
// keeps no request waiting past its deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Connection;

namespace tw::world {

class Metrics;

struct StoreWait {
  MHD_Connection* Conn = nullptr;
  std::chrono::steady_clock::time_point Deadline;
  std::atomic<bool> Settled{false};
  // The answer, set before the connection is resumed.
  int Status = 0;
  std::string Body;
  bool Html = false;
};

class StoreWaits {
 public:
  explicit StoreWaits(Metrics& metrics);
  ~StoreWaits();
  StoreWaits(const StoreWaits&) = delete;
  StoreWaits& operator=(const StoreWaits&) = delete;

  // Suspends the connection (from its request handler) until Settle or
  // `patience` from now.
  std::shared_ptr<StoreWait> Begin(MHD_Connection* conn, std::chrono::milliseconds patience);
  // The store's answer; nothing when the deadline came first.
  void Settle(const std::shared_ptr<StoreWait>& wait, int status, std::string body, bool html = false);
  // Every wait still open is answered 503 now.
  void SettleAll();

 private:
  void Resume(StoreWait& wait, int status, std::string body, bool html);
  void Loop();

  Metrics& metrics_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<StoreWait>> open_;
  bool running_ = true;
  std::thread timer_;
};

}  // namespace tw::world
