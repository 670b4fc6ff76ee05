// One clock drives every timer of a form: the frame timer and the window-message
// timers. The game feeds it the real clock; tests feed it virtual milliseconds.
// Whatever of the game reads the time reads it here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

using Millis = int64_t;

class Scheduler;

// A periodic timer. Enabling an enabled timer does not restart its period;
// enabling a disabled one starts a full period from the current time.
class TTimer {
 public:
  TTimer(Scheduler& scheduler, std::string name, int interval, bool enabled = false);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  const std::string& Name() const { return name_; }
  // A dozing timer (the frame timer over a still screen) is not waited for:
  // the game's loop sleeps until something else wakes it (input, a window
  // event, another timer, its longest sleep) and the timer runs then, once
  // however late. The virtual clock runs it at its times as ever.
  void SetDozing(bool on) { dozing_ = on; }
  bool Dozing() const { return dozing_; }

  std::function<void()> OnTimer;

 private:
  friend class Scheduler;
  Scheduler& scheduler_;
  std::string name_;
  int interval_;
  bool enabled_ = false;
  bool dozing_ = false;
  Millis due_ = 0;
  uint64_t order_ = 0;
};

class Scheduler {
 public:
  Millis Now() const { return now_; }

  // Virtual clock: runs every timer that falls due in the next `ms` milliseconds,
  // in time order, each at its exact due time.
  void Advance(Millis ms);

  // Real clock: runs what is due at `now`. A timer that has fallen behind by
  // more than one period fires once and then resumes from `now` (as window
  // timers do after a stall).
  void RunRealtime(Millis now);

  // Milliseconds until the next enabled timer that is not dozing is due (a
  // large value if none): how long the game's loop may sleep.
  Millis NextDueIn() const;

  // The real clock: where Wait reads the time after sleeping (the game's
  // loop sets it; without it the clock is virtual).
  void FollowRealClock(std::function<Millis()> read) { real_ = std::move(read); }
  // A handler that waits where it is (a join waiting for the host's word)
  // lets `ms` pass: on the real clock it sleeps and Now() reads the clock
  // again; on the virtual clock Now() moves on by `ms`. No timer runs here:
  // those that fell due run when the loop (or the test) runs the clock next.
  void Wait(Millis ms);

 private:
  friend class TTimer;
  void Register(TTimer* t);
  void Unregister(TTimer* t);
  TTimer* EarliestDue(Millis until) const;
  void Fire(TTimer* t);

  Millis now_ = 0;
  std::function<Millis()> real_;
  uint64_t nextOrder_ = 0;
  std::vector<TTimer*> timers_;
};

}  // namespace tw
