// Fish as the scene shows them: each follows the rules' fish of its serial,
// swims with its tail going, and hangs at an angle once hooked.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/Scene.h"
#include "game/GamePart.h"

namespace tw {

namespace {

constexpr uint8_t kFishFrameWait[11] = {0, 2, 2, 2, 2, 2, 1, 1, 0, 2, 0};

std::string FishPictureName(int kind, bool fromRight) {
  return "Fish" + std::to_string(kind) + (fromRight ? "R" : "L");
}

// Animation period in moves for a speed (its size; the sign is the direction).
int AnimPeriod(int speed) { return std::max(1, static_cast<int>(std::lround(std::abs(speed) * 20 / 14.0))); }

}  // namespace

TFish::TFish(TSpriteEngine& e, TGamePart& form, const TSimFish& fish) : TImageSprite(e), form_(form) {
  Serial = fish.Serial;
  SetPicture(ScenePicture(form, FishPictureName(fish.Kind, fish.FromRight)));
  AnimFrames = Picture->PatternCount;
  AnimRate = 0;
  FrameTicks = 0;
  FrameWait = kFishFrameWait[fish.Kind];
  SetZ(-1);
  Collides = false;
  Follow(fish);
}

void TFish::Follow(const TSimFish& fish) {
  Id = fish.Id;
  Kind = fish.Kind;
  Speed = fish.Speed;
  FromRight = fish.FromRight;
  Hooked = fish.Hooked;
  Penalised = fish.Penalised;
  Catcher = fish.Catcher;
  SpawnLevel = fish.SpawnLevel;
  X = fish.X;
  Y = fish.Y;
  if (fish.Hooked && !AngleChosen) {
    AngleChosen = true;
    Angle = static_cast<int8_t>(fish.Penalised ? form_.Random(10) + 60
                                : fish.Kind == 9 ? -form_.Random(10)
                                                 : -(form_.Random(10) + 60));
  }
}

void TFish::Move(int n) {
  if (form_.Frozen() || Hooked) return;
  // Pattern 0 rests FrameWait extra steps.
  if (n % AnimPeriod(Speed) != 0) return;
  if (AnimPhase < AnimFrames - 1) {
    if (FrameTicks == FrameWait) {
      AnimPhase += 1;
    } else {
      AnimPhase = 0;
      ++FrameTicks;
    }
  } else {
    FrameTicks = 0;
    AnimPhase = 0;
  }
}

void TFish::Draw() {
  if (!Picture || Dead()) return;
  ISurface& s = Engine().Surface();
  if (!Hooked) {
    Picture->Draw(s, X, Y, static_cast<int>(std::lrint(AnimPhase)));
    return;
  }
  // Hanging from the catcher's hook.
  const double a = 2 * std::numbers::pi * Angle / 256.0;
  Picture->DrawRotate(s, static_cast<int>(std::lrint(X + std::cos(a))),
                      static_cast<int>(std::lrint(Y + Height / 2 + std::sin(a))), Width, Height, 0, 0.5, 0.5,
                      FromRight ? -Angle : Angle);
}

}  // namespace tw
