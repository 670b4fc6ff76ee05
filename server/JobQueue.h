// The stores' work queue: jobs handed in by the HTTP layer, run on threads
// of the store's own (each with its own database connection). Every job
// carries the time its asker stops waiting: one not begun by then is
// answered at once without running, so a database that stalls for a while
// leaves no backlog of work nobody waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "WorldStore.h"

namespace tw::world {

struct StoreJob {
  enum Kind { Issue, Submit, Best, Health } What = Issue;
  online::WorldRecord Record{};  // Submit
  int64_t Now = 0;             // Issue, Submit: seconds since the epoch
  int Limit = 0;               // Best
  StoreDeadline Deadline{};
  StoreCallback Done{};
};

class JobQueue {
 public:
  // Runs a batch of at most `maxBatch` jobs on worker `worker` and answers
  // each of them.
  using RunBatch = std::function<void(size_t worker, std::vector<StoreJob>& batch)>;
  // Called on each worker about once a second (periodic work: sweeps).
  using Tick = std::function<void(size_t worker)>;

  JobQueue(size_t workers, size_t maxBatch, RunBatch run, Tick tick = {});
  // Runs what is queued (unless abandoned), then stops the workers.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues the job; answered at once with an error when the queue is full,
  // closing or abandoned.
  void Post(StoreJob job);
  // Waits until every job handed in so far has been answered, or until
  // `until`; true when they have.
  bool Flush(StoreDeadline until);
  // Answers every queued job and every later one with an error at once.
  void Abandon();

  static constexpr size_t MaxQueued = 10000;

 private:
  void Loop(size_t worker);
  static void Refuse(StoreJob& job, const char* why);

  const size_t maxBatch_;
  const RunBatch run_;
  const Tick tick_;
  std::mutex mutex_;
  std::condition_variable work_, idle_;
  std::deque<StoreJob> queue_;
  int busy_ = 0;
  bool closing_ = false;
  bool abandoned_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tw::world
