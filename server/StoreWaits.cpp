/*
 * Parks suspended connections in a map ordered by deadline, with one timer thread sleeping until
 * the earliest. A store callback, the timer or SettleAll may each try to answer a wait; whichever
 * flips its Settled flag first does so. The mutex guards the map and the running flag, and
 * connections are resumed outside it.
 */
#include "StoreWaits.h"

#include <microhttpd.h>

#include <vector>

#include "Metrics.h"

namespace tw::world {

StoreWaits::StoreWaits(Metrics& metrics) : metrics_(metrics) { timer_ = std::thread([this] { Loop(); }); }

// Open waits are not answered here: SettleAll has to run first, as WorldServer::Stop does.
StoreWaits::~StoreWaits() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  cv_.notify_all();
  timer_.join();
}

std::shared_ptr<StoreWait> StoreWaits::Begin(MHD_Connection* conn, std::chrono::milliseconds patience) {
  auto wait = std::make_shared<StoreWait>();
  wait->Conn = conn;
  wait->Deadline = std::chrono::steady_clock::now() + patience;
  // Suspended before the wait is listed, so the timer cannot resume a connection that is still
  // running.
  MHD_suspend_connection(conn);
  {
    std::lock_guard lock(mutex_);
    // A 700 ms wait added behind a 5 s one must wake the timer, or it would be noticed only after
    // 5 s.
    const bool first = open_.empty() || wait->Deadline < open_.begin()->first;
    open_.emplace(wait->Deadline, wait);
    if (first) cv_.notify_all();
  }
  return wait;
}

void StoreWaits::Resume(StoreWait& wait, int status, std::string body, bool html) {
  wait.Status = status;
  wait.Body = std::move(body);
  wait.Html = html;
  MHD_resume_connection(wait.Conn);
}

void StoreWaits::Settle(const std::shared_ptr<StoreWait>& wait, int status, std::string body, bool html) {
  if (wait->Settled.exchange(true)) return;  // the deadline came first
  {
    std::lock_guard lock(mutex_);
    // Waits can share a deadline, so the pointer picks the right one.
    auto [from, to] = open_.equal_range(wait->Deadline);
    for (auto it = from; it != to; ++it) {
      if (it->second == wait) {
        open_.erase(it);
        break;
      }
    }
  }
  Resume(*wait, status, std::move(body), html);
}

void StoreWaits::SettleAll() {
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<StoreWait>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  for (auto& [deadline, wait] : all)
    if (!wait->Settled.exchange(true)) Resume(*wait, 503, "ERR|stopping", false);
}

void StoreWaits::Loop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    if (open_.empty())
      cv_.wait(lock);
    else {
      // A copy: the entry may be settled and erased while we wait.
      const auto until = open_.begin()->first;
      cv_.wait_until(lock, until);
    }
    std::vector<std::shared_ptr<StoreWait>> due;
    const auto now = std::chrono::steady_clock::now();
    while (!open_.empty() && open_.begin()->first <= now) {
      due.push_back(std::move(open_.begin()->second));
      open_.erase(open_.begin());
    }
    lock.unlock();
    for (auto& wait : due) {
      if (wait->Settled.exchange(true)) continue;
      metrics_.CountStoreTimeout();
      Resume(*wait, 503, "ERR|database busy", false);
    }
    lock.lock();
  }
}

}  // namespace tw::world
