// The state of the game being played: level, quota, clock, counts, the next
// identifiers and the rising score of a landed catch.
#pragma once

#include <array>
#include <cstdint>

namespace tw {

// Points of each fish kind (1..10) when landed.
constexpr int FishPoints[11] = {0, 10, 10, 10, 10, 10, 20, 50, 50, 100, 100};

// One entry of a level's quota: so many fish of a kind. X places the kind's
// counter (indexed by kind, not by entry).
struct TQuota {
  uint8_t Kind = 0;
  uint16_t Count = 0;
  uint16_t X = 0;
};

struct PlayState {
  uint8_t FrameCount = 0;
  bool Paused = false;
  bool SinglePlayer = true;
  uint8_t MySlot = 0;
  uint16_t Level = 0;
  int32_t TimeLeft = 0;      // hundredths of a second
  int32_t LevelSeconds = 0;  // the level's whole time, and the clock's ceiling
  bool GameEnded = false;
  bool QuitToMenu = false;
  bool LevelIntro = false;
  bool ResultsDirty = false;
  std::array<TQuota, 11> Quota{};  // 1-based
  uint8_t QuotaCount = 0;
  uint8_t QuotaDone = 0;
  uint8_t FishCount = 0;
  uint8_t ObjectCount = 0;
  uint8_t SpecialObjects = 0;
  uint8_t NextFishId = 0;
  uint8_t NextObjectId = 0;
  uint8_t FonNo = 0;  // the scene (background 1..3)
  uint16_t PopupY = 0;
  int32_t PopupScore = 0;
  bool PopupOn = false;
  bool PopupSound = false;
};

}  // namespace tw
