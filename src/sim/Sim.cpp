// The level flow in game time: a new game, the levels, the hold over an
// intro or a pause, the level clock and single player's end-of-level count.
#include "sim/Sim.h"

#include "model/ConfigRecord.h"
#include "model/Rules.h"

namespace tw {
namespace {

constexpr int kClockTickMs = 10;    // the level clock counts hundredths
constexpr int kHoldPeriodMs = 2000;  // an intro lasts this; a held game looks again this often
constexpr int kCountTickMs = 128;   // one second of the clock counted into the score

}  // namespace

// play is kept by reference and must outlive the sim; the pictures are copied.
TSim::TSim(PlayState& play, const TSimPictures& pictures) : play_(play), pictures_(pictures) {}

void TSim::NewGame() {
  fish_.clear();
  objects_.clear();
  play_.Level = 0;
  play_.Paused = false;
  play_.GameEnded = false;
  play_.QuitToMenu = false;
  clockOn_ = held_ = counting_ = false;
  clockMs_ = holdMs_ = countMs_ = 0;
  spawnsHeld_ = false;
}

void TSim::ClearScene() {
  fish_.clear();
  objects_.clear();
  clockOn_ = counting_ = false;
}

// NewGame must come before StartLevel, which raises Level from 0 to 1. The draw for FonNo comes
// ahead of PlanLevel's use of the same random stream, so swapping them changes what a seed gives.
void TSim::StartSinglePlayer() {
  play_.SinglePlayer = true;
  play_.MySlot = 0;
  for (TRig& r : rigs_) r = TRig{};
  AddRig(0);
  NewGame();
  spawning_ = true;
  play_.FonNo = static_cast<uint8_t>(rnd_.Random(3) + 1);
  StartLevel();
}

void TSim::StartLevel() {
  clockOn_ = false;
  counting_ = false;
  ++play_.Level;
  PlanLevel(play_, rnd_);
  // TimeLeft is in hundredths: 90 seconds gives 9000.
  play_.TimeLeft = play_.LevelSeconds * 100;
  play_.FishCount = 0;
  play_.ObjectCount = 0;
  play_.SpecialObjects = 0;
  fish_.clear();
  objects_.clear();
  if (!play_.SinglePlayer) play_.LevelIntro = true;
  Hold();
  Emit({.Kind = SimEvent::LevelStarted, .A = play_.Level});
}

void TSim::CountBonus() {
  clockOn_ = false;
  Hold();
  if (!counting_) {
    counting_ = true;
    countMs_ = 0;
  }
}

// A second call does not restart the period. The level clock is not touched here, so callers that
// want it stopped clear clockOn_ themselves.
void TSim::Hold() {
  if (held_) return;
  held_ = true;
  holdMs_ = 0;
}

void TSim::Release() { held_ = false; }

void TSim::Suspend() {
  play_.Paused = true;
  Hold();
  clockOn_ = false;
}

// A clock that is already running keeps its part-counted tick; only a stopped one starts afresh.
void TSim::Resume() {
  play_.Paused = false;
  held_ = false;
  if (!clockOn_) {
    clockOn_ = true;
    clockMs_ = 0;
  }
}

// Held steps count in steps_ too, and their command moves nothing.
void TSim::Step(const TCommand& local) {
  ++steps_;
  if (!held_) {
    if (play_.MySlot < rigs_.size() && rigs_[play_.MySlot].Present) StepRig(play_.MySlot, local);
    // Fish and objects move in the order they came, as one shoal.
    size_t fi = 0, oi = 0;
    const uint16_t level = play_.Level;
    while (fi < fish_.size() || oi < objects_.size()) {
      if (play_.Level != level) break;  // the level ended under them
      // Both lists are in Serial order, so this merges them: fish 1 and 4 with objects 2 and 3
      // move as 1, 2, 3, 4.
      const bool fishNext =
          oi >= objects_.size() || (fi < fish_.size() && fish_[fi].Serial < objects_[oi].Serial);
      if (fishNext) {
        // StepFish may erase this fish, so its serial is copied first. If it went, the next one
        // has slid into the same index and fi must stay.
        const uint32_t serial = fish_[fi].Serial;
        StepFish(fish_[fi]);
        if (fi < fish_.size() && fish_[fi].Serial == serial) ++fi;
      } else {
        const uint32_t serial = objects_[oi].Serial;
        StepObject(objects_[oi]);
        if (oi < objects_.size() && objects_[oi].Serial == serial) ++oi;
      }
    }
    // Hooked fish hang from their hooks and land.
    for (size_t i = 0; i < fish_.size() && play_.Level == level;)
      if (!fish_[i].Hooked || HangFish(fish_[i])) ++i;
    // Landing a fish can complete the quota and hold play through CountBonus, so held_ is looked
    // at again.
    if (!held_ && play_.Level == level) Spawner();
  }
  StepClocks();
}

void TSim::StepClocks() {
  if (clockOn_) {
    clockMs_ += kStepMs;
    // The remainder carries over: 16 ms would give one tick and leave 6. A tick can stop the
    // clock, hence the check each time round.
    while (clockOn_ && clockMs_ >= kClockTickMs) {
      clockMs_ -= kClockTickMs;
      ClockTick();
    }
  }
  if (counting_) {
    countMs_ += kStepMs;
    while (counting_ && countMs_ >= kCountTickMs) {
      countMs_ -= kCountTickMs;
      BonusTick();
    }
  }
  if (held_) {
    holdMs_ += kStepMs;
    if (holdMs_ >= kHoldPeriodMs) {
      holdMs_ -= kHoldPeriodMs;
      // A match's hold outside an intro (a pause, the standings) is let go
      // only by a resume.
      const bool keep = (!play_.SinglePlayer && !play_.LevelIntro) || play_.Paused || counting_;
      // Single player's new level gets here unaided after the period. A match does so only while
      // LevelIntro is set.
      if (!keep) {
        held_ = false;
        clockOn_ = true;
        clockMs_ = 0;
        play_.LevelIntro = false;
        Emit({.Kind = SimEvent::PlayRuns});
      }
    }
  }
}

// Time is up on the tick after TimeLeft reaches 0: from 2, the third tick ends it.
void TSim::ClockTick() {
  if (play_.TimeLeft > 0) {
    --play_.TimeLeft;
    return;
  }
  clockOn_ = false;
  if (play_.SinglePlayer) {
    play_.GameEnded = true;
    // Paused makes StepClocks keep the hold, or the ended game would run again.
    play_.Paused = true;
    Hold();
  }
  Emit({.Kind = SimEvent::TimeUp, .Slot = play_.MySlot});
}

// From 250, two ticks add 10 points and leave 50; the third wins the level. LevelWon goes out
// before StartLevel raises Level, so it carries the level just finished.
void TSim::BonusTick() {
  if (play_.TimeLeft < 100) {
    counting_ = false;
    Emit({.Kind = SimEvent::LevelWon, .A = play_.Level});
    StartLevel();
    return;
  }
  play_.TimeLeft -= 100;
  AddScore(play_.MySlot, 5);
  Emit({.Kind = SimEvent::BonusTick});
}

std::vector<TSimEvent> TSim::TakeEvents() {
  std::vector<TSimEvent> out;
  out.swap(events_);
  return out;
}

void TSim::AddScore(int slot, int32_t delta) {
  if (slot < 0 || slot >= static_cast<int>(rigs_.size())) return;
  TRig& r = rigs_[static_cast<size_t>(slot)];
  if (r.Present) r.Score = AddToMaskedScore(r.Score, delta);
}

void TSim::AddRig(int slot) {
  rigs_[static_cast<size_t>(slot)] = TRig{.Present = true, .Score = MaskScore(0)};
}

void TSim::RemoveRig(int slot) {
  if (slot < 0 || slot >= static_cast<int>(rigs_.size())) return;
  DropCatches(slot);
  rigs_[static_cast<size_t>(slot)] = TRig{};
}

// With 2 removed, rig 3 becomes 2 and a catch of 4 goes to 3. Catches still held by the removed
// slot would pass to the rig moving in, so drop them first. MySlot is left to the caller.
void TSim::CloseUpSlot(int removed) {
  for (size_t i = static_cast<size_t>(removed); i + 1 < rigs_.size(); ++i) rigs_[i] = rigs_[i + 1];
  rigs_.back() = TRig{};
  for (TSimFish& f : fish_)
    if (f.Hooked && f.Catcher > removed) --f.Catcher;
  for (TSimObject& o : objects_)
    if (o.Hooked && o.Catcher > removed) --o.Catcher;
}

// The slot is not checked and must be 0 to 5; no BoatMoved goes out.
void TSim::Place(int slot, int x, int hookY) {
  TRig& r = rigs_[static_cast<size_t>(slot)];
  r.X = x;
  r.HookY = hookY;
}

}  // namespace tw
