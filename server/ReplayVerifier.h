// The world server's check of a submitted score: its recording is played
// again by the rules (tw_sim) on threads of the verifier's own, never on the
// HTTP threads, and the score counts only when the replay comes to it and to
// the levels the recording claims. Each replay has a deadline, and each
// client address a budget of steps a minute; a recording over the budget,
// or one the queue has no room for, is refused unplayed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sim/SimTypes.h"

namespace tw::world {

struct ReplayVerifierOptions {
  int Workers = 1;
  // A replay still running this long after it was handed in is given up.
  std::chrono::milliseconds Deadline{3000};
  // Steps of play an address may have replayed a minute (a bucket holding as
  // much): 0 means no limit. Two hours of play by default.
  uint64_t StepsPerMinute = 2ull * 60 * 60 * 1000 / 16;
  // Recordings longer than this are refused unplayed (three hours of play).
  uint32_t MaxSteps = 3u * 60 * 60 * 1000 / 16;
  size_t MaxQueued = 256;
};

enum class ReplayOutcome {
  Verified,  // the replay came to the score and the claimed levels
  Differs,   // it played, to another score or other levels
  Refused,   // the recording is damaged, foreign, too long or of other rules
  OverBudget,  // the address has replayed enough for now
  Busy,      // no room in the queue, or the deadline passed before its turn
  TimedOut,  // the replay ran past its deadline
};

struct ReplayVerdict {
  ReplayOutcome Outcome = ReplayOutcome::Refused;
  std::string Why;        // for the log: the decoder's or the rules' reason
  uint32_t Score = 0;     // the replay's, when it played
  uint16_t Levels = 0;
  uint32_t Steps = 0;
};

const char* OutcomeName(ReplayOutcome o);

class ReplayVerifier {
 public:
  using Done = std::function<void(const ReplayVerdict&)>;
  ReplayVerifier(const TSimPictures& pictures, ReplayVerifierOptions options);
  // Gives up what is queued (answered Busy) and the replays under way, then
  // stops the threads.
  ~ReplayVerifier();
  ReplayVerifier(const ReplayVerifier&) = delete;
  ReplayVerifier& operator=(const ReplayVerifier&) = delete;

  // Checks that `recording` plays to `score`; `done` is called once, on a
  // verifier thread (or in this call, when refused at once).
  void Verify(const std::string& addressKey, std::vector<uint8_t> recording, uint32_t score, Done done);

 private:
  struct Job {
    std::vector<uint8_t> Recording;
    uint32_t Score = 0;
    std::chrono::steady_clock::time_point Deadline;
    Done Finished;
  };
  struct Bucket {
    double Level = 0;
    std::chrono::steady_clock::time_point Seen;
  };
  bool Spend(const std::string& addressKey, uint64_t steps);
  void Loop();
  ReplayVerdict Run(const Job& job);

  const TSimPictures pictures_;
  const ReplayVerifierOptions options_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::mutex budgetMutex_;
  std::unordered_map<std::string, Bucket> budgets_;
  std::vector<std::thread> threads_;
};

}  // namespace tw::world
