// What the rules of play take in and give out: the sizes of the pictures they
// measure, a step's command for one rig, and the events a step makes.
#pragma once

#include <array>
#include <cstdint>

namespace tw {

// One step of game time. The level clock, the intro, the end-of-level count
// and every move are counted in steps.
constexpr int kStepMs = 16;

// The rules' version: raised by every change to the rules that plays a
// recorded game differently (a golden recording's score, levels or state
// hash changes). Recordings of other versions are refused, not replayed.
constexpr uint16_t kRulesVersion = 1;

// The size of one pattern of a picture, and how many patterns it has.
struct TPictureSize {
  int Width = 0;
  int Height = 0;
  int Patterns = 1;
};

// The pictures whose sizes the rules measure: the boat (its width stops it at
// the right edge), the hook (what it touches), each fish kind from either side
// and each object kind.
struct TSimPictures {
  TPictureSize Boat{106, 60, 1};
  TPictureSize Hook{12, 20, 1};
  std::array<TPictureSize, 11> FishR{};  // 1-based
  std::array<TPictureSize, 11> FishL{};
  std::array<TPictureSize, 6> Objects{};  // 1-based
};

// What one rig is told to do for one step.
struct TCommand {
  int8_t Move = 0;    // -1 left, +1 right
  bool Sink = false;  // held: the hook goes down; let go: it is reeled in
  constexpr bool operator==(const TCommand&) const = default;
};

enum class SimEvent : uint8_t {
  ReelStarted,    // the local hook started coming up ("Up" plays)
  ReelStopped,    // it stopped (sunk again, or at the top)
  Hooked,         // the local hook took a catch: A = points it shows (negative: a tail)
  Landed,         // a catch came out of the water: Slot, Fish, Kind, A = points scored
  FishSpawned,    // made here (single player, the host): Id, Kind, A = speed, B = Y
  ObjectSpawned,  // Id, Kind, A = speed, B = Y (X for kind 5)
  BoatMoved,      // the local rig moved: A = X, B = hook Y
  LevelStarted,   // Level is the new level; its jingle plays from level 2 on
  PlayRuns,       // the intro (or a pause) is over and the clock runs
  QuotaDone,      // the local quota is complete
  TimeUp,         // the local clock ran out
  LevelWon,       // single player: the count is over, the next level starts
  BonusTick,      // single player: a second of the clock counted into the score
};

struct TSimEvent {
  SimEvent Kind;
  uint8_t Slot = 0;
  bool Fish = false;
  uint8_t Id = 0;
  uint8_t What = 0;  // fish or object kind
  int32_t A = 0;
  int32_t B = 0;
};

}  // namespace tw
