/*
 * Replays submitted recordings on worker threads and hands each verdict to a callback. Verify
 * decodes a recording, checks its length and the address's budget on the caller's thread, then
 * queues a job; Loop takes jobs in order of arrival and Run plays them. mutex_ guards the queue
 * and stopping_, budgetMutex_ the budgets, and neither is held while a callback runs, so a
 * callback may call Verify again.
 */
#include "ReplayVerifier.h"

#include <algorithm>

#include "sim/Recording.h"
#include "sim/Replay.h"

namespace tw::world {
namespace {

using Clock = std::chrono::steady_clock;

// Buckets of addresses that are full again say nothing and go when the
// table grows past this.
constexpr size_t kBudgetTableSweep = 10000;

ReplayVerdict Verdict(ReplayOutcome o, std::string why = {}) {
  ReplayVerdict v;
  v.Outcome = o;
  v.Why = std::move(why);
  return v;
}

}  // namespace

const char* OutcomeName(ReplayOutcome o) {
  switch (o) {
    case ReplayOutcome::Verified: return "verified";
    case ReplayOutcome::Differs: return "differs";
    case ReplayOutcome::Refused: return "refused";
    case ReplayOutcome::OverBudget: return "over_budget";
    case ReplayOutcome::Busy: return "busy";
    case ReplayOutcome::TimedOut: return "timed_out";
  }
  return "?";
}

ReplayVerifier::ReplayVerifier(const TSimPictures& pictures, ReplayVerifierOptions options)
    : pictures_(pictures), options_(options) {
  // Zero or a negative count still gives one worker. threads_ is declared after the members Loop
  // uses, so those exist before a thread starts.
  for (int i = 0; i < std::max(1, options_.Workers); ++i) threads_.emplace_back([this] { Loop(); });
}

ReplayVerifier::~ReplayVerifier() {
  std::deque<Job> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Emptied under the lock but answered after it; a Verify from one of those callbacks finds
    // stopping_ set and gets Busy.
    left.swap(queue_);
  }
  work_.notify_all();
  for (Job& j : left) j.Finished(Verdict(ReplayOutcome::Busy, "the server is stopping"));
  for (std::thread& t : threads_) t.join();
}

bool ReplayVerifier::Spend(const std::string& addressKey, uint64_t steps) {
  if (options_.StepsPerMinute == 0) return true;
  const double full = static_cast<double>(options_.StepsPerMinute);
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(budgetMutex_);
  // A bucket that has filled up again equals the fresh one its address would get, so dropping it
  // forgives nothing.
  if (budgets_.size() >= kBudgetTableSweep)
    std::erase_if(budgets_, [&](const auto& kv) {
      return kv.second.Level + std::chrono::duration<double>(now - kv.second.Seen).count() * full / 60 >= full;
    });
  auto [it, fresh] = budgets_.try_emplace(addressKey, Bucket{full, now});
  Bucket& b = it->second;
  // Refills by the time passed, up to full: at 450000 steps a minute an empty bucket holds 75000
  // after 10 seconds. A fresh one has Seen equal to now and gains nothing.
  b.Level = std::min(full, b.Level + std::chrono::duration<double>(now - b.Seen).count() * full / 60);
  b.Seen = now;
  if (static_cast<double>(steps) > b.Level) return false;
  b.Level -= static_cast<double>(steps);
  return true;
}

void ReplayVerifier::Verify(const std::string& addressKey, std::vector<uint8_t> recording, uint32_t score,
                            Done done) {
  // What the bytes claim is read here (cheap, bounded); the play waits for a thread.
  const TDecodedRecording d = DecodeRecording(recording);
  if (!d.Ok) return done(Verdict(ReplayOutcome::Refused, d.Error));
  if (d.Recording.Steps > options_.MaxSteps)
    return done(Verdict(ReplayOutcome::Refused, "the recording is longer than a replay may run"));
  if (!Spend(addressKey, d.Recording.Steps)) return done(Verdict(ReplayOutcome::OverBudget));
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && queue_.size() < options_.MaxQueued) {
      // The deadline runs from here, so waiting uses it up: with 3000 ms, a job queued for 2000
      // has 1000 left to play.
      queue_.push_back({std::move(recording), score, Clock::now() + options_.Deadline, std::move(done)});
      work_.notify_one();
      return;
    }
  }
  done(Verdict(ReplayOutcome::Busy, "no room for another replay"));
}

void ReplayVerifier::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (Clock::now() >= job.Deadline)
      job.Finished(Verdict(ReplayOutcome::Busy, "its turn came after its deadline"));
    else
      job.Finished(Run(job));
  }
}

ReplayVerdict ReplayVerifier::Run(const Job& job) {
  TReplayLimits limits;
  limits.MaxSteps = options_.MaxSteps;
  bool late = false;
  limits.Stop = [this, &job, &late] {
    // Kept outside the lambda so that, after Replay returns, a stop by deadline can be told from
    // one by shutdown.
    late = Clock::now() >= job.Deadline;
    std::lock_guard lock(mutex_);
    return late || stopping_;
  };
  const TDecodedRecording d = DecodeRecording(job.Recording);
  if (!d.Ok) return Verdict(ReplayOutcome::Refused, d.Error);
  const TReplayResult r = Replay(d.Recording, pictures_, limits);
  if (!r.Ok) {
    if (late) return Verdict(ReplayOutcome::TimedOut, r.Error);
    // When the deadline has not passed, only this exact error text tells a shutdown from a
    // recording the rules reject, so it must match what Replay reports.
    return Verdict(r.Error == "the replay was stopped" ? ReplayOutcome::Busy : ReplayOutcome::Refused, r.Error);
  }
  ReplayVerdict v;
  v.Score = r.Score;
  v.Levels = r.Levels;
  v.Steps = r.Steps;
  // The score is held against the caller's claim, the levels against the recording's own.
  const bool same = r.Score == job.Score && r.Levels == d.Recording.Levels;
  v.Outcome = same ? ReplayOutcome::Verified : ReplayOutcome::Differs;
  if (!same)
    v.Why = "replayed to " + std::to_string(r.Score) + " in " + std::to_string(r.Levels) + " levels, claimed " +
            std::to_string(job.Score) + " in " + std::to_string(d.Recording.Levels);
  return v;
}

}  // namespace tw::world
