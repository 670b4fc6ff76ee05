/*
 * Fires timers from one clock value, which moves only in Advance, RunRealtime and Wait. Timers
 * register their own address and remove it when destroyed, so the scheduler must outlive them.
 * RunRealtime first pulls up stalled timers, then takes the same path as Advance.
 */
#include "platform/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace tw {

TTimer::TTimer(Scheduler& scheduler, std::string name, int interval, bool enabled)
    : scheduler_(scheduler), name_(std::move(name)), interval_(interval) {
  scheduler_.Register(this);
  SetEnabled(enabled);
}

TTimer::~TTimer() { scheduler_.Unregister(this); }

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) due_ = scheduler_.Now() + interval_;
}

void TTimer::SetInterval(int ms) {
  if (ms < 1) ms = 1;
  interval_ = ms;
  if (enabled_) due_ = scheduler_.Now() + interval_;
}

void Scheduler::Register(TTimer* t) {
  t->order_ = nextOrder_++;
  timers_.push_back(t);
}

void Scheduler::Unregister(TTimer* t) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), t), timers_.end());
}

TTimer* Scheduler::EarliestDue(Millis until) const {
  TTimer* best = nullptr;
  for (TTimer* t : timers_) {
    if (!t->enabled_ || t->due_ > until) continue;
    // Timers due at the same moment fire in order of registration.
    if (!best || t->due_ < best->due_ || (t->due_ == best->due_ && t->order_ < best->order_)) best = t;
  }
  return best;
}

void Scheduler::Fire(TTimer* t) {
  // Set before the handler runs, so a SetInterval inside it has the last word.
  t->due_ += t->interval_;
  // Skips missed periods: due 40, interval 20, now 100 gives 120.
  if (t->due_ <= now_) t->due_ = now_ + t->interval_;
  if (t->OnTimer) t->OnTimer();
}

void Scheduler::Advance(Millis ms) {
  const Millis target = now_ + ms;
  // Searched afresh each round, as a handler may change the timers.
  while (TTimer* t = EarliestDue(target)) {
    if (t->due_ > now_) now_ = t->due_;
    Fire(t);
  }
  now_ = target;
}

void Scheduler::RunRealtime(Millis now) {
  if (now < now_) now = now_;
  for (TTimer* t : timers_)
    if (t->enabled_ && t->due_ + t->interval_ <= now) t->due_ = now;  // stalled: fire once
  Advance(now - now_);
}

Millis Scheduler::NextDueIn() const {
  Millis best = std::numeric_limits<Millis>::max() / 4;
  for (TTimer* t : timers_)
    if (t->enabled_ && !t->dozing_) best = std::min(best, t->due_ - now_);
  return std::max<Millis>(0, best);
}

void Scheduler::Wait(Millis ms) {
  if (ms < 0) ms = 0;
  if (!real_) {
    now_ += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  now_ = std::max(now_, real_());
}

}  // namespace tw
