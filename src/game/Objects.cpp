// Objects as the scene shows them: each follows the rules' object of its
// serial; drifting ones turn, the one on the bottom opens once.
#include <algorithm>
#include <cmath>

#include "game/Scene.h"
#include "game/GamePart.h"

namespace tw {

TObjcts::TObjcts(TSpriteEngine& e, TGamePart& form, const TSimObject& object) : TImageSprite(e), form_(form) {
  Serial = object.Serial;
  Kind = object.Kind;
  SetPicture(ScenePicture(form, "Obj" + std::to_string(Kind)));
  AnimFrames = Picture->PatternCount;
  AnimRate = 0;
  AnimLoop = Kind != 5;
  SetZ(-2);
  Collides = false;
  Follow(object);
}

void TObjcts::Follow(const TSimObject& object) {
  X = object.X;
  Y = object.Y;
  Id = object.Id;
  Hooked = object.Hooked;
  Catcher = object.Catcher;
  Speed = object.Speed;
  if (Hooked) AnimPhase = 4;
}

void TObjcts::Move(int n) {
  if (form_.Frozen() || Hooked) return;
  const int period = std::max(1, static_cast<int>(std::lround(std::abs(Speed) * 20 / 14.0)));
  if (n % period != 0) return;
  if (AnimPhase < AnimFrames - 1)
    AnimPhase += 1;
  else if (Kind != 5)
    AnimPhase = 0;
}

}  // namespace tw
