/*
 * Passes jobs from posting threads to worker threads through one deque guarded by mutex_. A worker
 * takes a batch off the front, sets aside jobs past their deadline, and calls out with the lock
 * released. busy_ counts workers between taking jobs and finishing them, so Flush can tell an
 * empty deque from finished work.
 */
#include "JobQueue.h"

#include <stdexcept>

namespace tw::world {

JobQueue::JobQueue(size_t workers, size_t maxBatch, RunBatch run, Tick tick)
    : maxBatch_(std::max<size_t>(1, maxBatch)), run_(std::move(run)), tick_(std::move(tick)) {
  for (size_t i = 0; i < std::max<size_t>(1, workers); ++i) threads_.emplace_back([this, i] { Loop(i); });
}

JobQueue::~JobQueue() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void JobQueue::Refuse(StoreJob& job, const char* why) {
  StoreReply reply;
  reply.Error = std::make_exception_ptr(StoreUnavailable(why));
  job.Done(std::move(reply));
}

void JobQueue::Post(StoreJob job) {
  const char* why = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closing_ || abandoned_) {
      why = "the store is closing";
    } else if (queue_.size() >= MaxQueued) {
      why = "the store is behind";
    } else {
      queue_.push_back(std::move(job));
      work_.notify_one();
      return;
    }
  }
  // The job was moved from only on the queued path, so it is still whole here. Refusing after the
  // lock is released lets Done call back into the queue.
  Refuse(job, why);
}

bool JobQueue::Flush(StoreDeadline until) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, until, [this] { return queue_.empty() && busy_ == 0; });
}

void JobQueue::Abandon() {
  std::deque<StoreJob> dropped;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    dropped.swap(queue_);
  }
  for (StoreJob& job : dropped) Refuse(job, "the store gave up waiting for the database");
  idle_.notify_all();
}

void JobQueue::Loop(size_t worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait_for(lock, std::chrono::seconds(1), [this] { return !queue_.empty() || closing_; });
    // Closing alone does not end the loop: the deque is drained first.
    if (queue_.empty() && closing_) break;
    ++busy_;
    std::vector<StoreJob> batch, late;
    const StoreDeadline now = StoreClock::now();
    // Late jobs don't count towards the batch. With maxBatch_ 2 and a queue of late, good, late,
    // good, good, four are taken and one stays.
    while (!queue_.empty() && batch.size() < maxBatch_) {
      (queue_.front().Deadline < now ? late : batch).push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    lock.unlock();
    if (tick_) tick_(worker);
    for (StoreJob& job : late) Refuse(job, "the database did not answer in time");
    if (!batch.empty()) run_(worker, batch);
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace tw::world
