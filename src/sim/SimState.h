// The plain state of the scene the rules move: rigs, fish and objects.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tw {

// Where the hook rests (at the float) and how deep it goes.
constexpr int kHookTop = 225;
constexpr int kHookBottom = 520;
// A hanging catch is out of the water once its top is above this line.
constexpr int kLandLine = 230;
// The rig's pace: pixels a step, for the boat and the hook alike.
constexpr int kRigPace = 6;
// The boat's left stop; the right one is 770 less half the boat.
constexpr int kBoatLeftStop = 50;

struct TRig {
  bool Present = false;
  int X = 262;
  int HookY = kHookTop;
  bool Catching = false;  // the hook catches only while it is reeled in
  bool Reeling = false;
  bool HasCatch = false;
  uint32_t Score = 0;  // masked
};

struct TSimFish {
  uint32_t Serial = 0;  // unique in a game; Id is the wire's 1..10, reused
  uint8_t Id = 0;
  uint8_t Kind = 1;
  int8_t Speed = 3;
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool FromRight = true;
  bool Hooked = false;
  bool Penalised = false;  // hooked by the tail (kind 10)
  uint8_t Catcher = 0;
  uint16_t SpawnLevel = 0;
};

struct TSimObject {
  uint32_t Serial = 0;
  uint8_t Id = 0;
  uint8_t Kind = 1;
  int8_t Speed = 3;
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Hooked = false;
  bool Entering = true;
  uint8_t Catcher = 0;
  int32_t Points = 0;
  int32_t TimeBonus = 0;  // seconds
  uint16_t SpawnLevel = 0;
};

}  // namespace tw
