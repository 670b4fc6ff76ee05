// A headless player: steers the boat and the hook through the game-controller
// input to land the fish the quota asks for. Tests use it to show that the
// levels can be won; benchmarks use it to get a busy, realistic scene.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

#include "game/Scene.h"
#include "platform/Input.h"
#include "shell/Form.h"

namespace tw::test {

class AutoPlayer {
 public:
  explicit AutoPlayer(TForm1& form) : f_(form) {
    f_.DXInput1.JoystickSource = [this] { return joy_; };
  }
  ~AutoPlayer() { f_.DXInput1.JoystickSource = nullptr; }
  AutoPlayer(const AutoPlayer&) = delete;
  AutoPlayer& operator=(const AutoPlayer&) = delete;

  // Decides the controller state for the coming frame.
  void Steer() {
    joy_ = {};
    TPlayer* me = f_.LocalPlayer();
    if (!me || !me->Hook || f_.CurScreen != "Game" || f_.Timer2.Enabled()) return;
    const TKruk& hook = *me->Hook;
    TFish* target = Pick(*me);
    if (target) {
      // Keep the hook under the part of the fish we want, where it will be next frame.
      const int aim = AimX(*target) + 20 / target->Speed;
      if (aim < me->X - 2) joy_.X = -1000;
      if (aim > me->X + 2) joy_.X = 1000;
    }
    const bool resting = hook.Y <= 225 && !me->Reeling;
    const bool lowering = !me->Reeling && hook.Y > 225;
    if (resting || lowering) {
      // Sink below the target, then let the reel bring the hook up through it.
      if (target && hook.Y < target->Y + target->Height + 2 && hook.Y < 520) joy_.Y = 1000;
    }
  }

  // Runs one frame with the steering decided before it.
  void Step(const std::function<void()>& runFrame) {
    Steer();
    runFrame();
  }

 private:
  bool Needed(int kind) const {
    for (int i = 1; i <= f_.QuotaCount; ++i)
      if (f_.Quota[i].Kind == kind && f_.Quota[i].Count > 0) return true;
    return false;
  }

  // X the boat should have to hook the fish where it may be hooked.
  static int AimX(const TFish& fish) {
    if (fish.Kind == 10) return fish.FromRight ? fish.X + 115 : fish.X + 17;
    return fish.X + fish.Width / 2 - 8;
  }

  TFish* Pick(const TPlayer& me) {
    TFish* best = nullptr;
    double bestCost = std::numeric_limits<double>::max();
    for (TFish* fish : f_.Fishes) {
      if (fish->Hooked || fish->Dead() || fish->SpawnLevel != f_.Level || !Needed(fish->Kind)) continue;
      const int step = 20 / fish->Speed;
      const int aim = AimX(*fish);
      const int depth = fish->Y + fish->Height + 2 - me.Hook->Y;
      const double down = depth > 0 ? depth / 6.0 : 0;
      const double up = (fish->Y + fish->Height - 225) / 6.0;
      // Frames to bring the boat under it, chasing at 6 pixels a frame.
      const int gap = aim - me.X;
      const int closing = 6 - (gap > 0 ? step : -step);
      if (gap != 0 && closing <= 0) continue;
      const double reach = gap == 0 ? 0 : std::abs(gap) / static_cast<double>(closing);
      const double t = std::max(reach, down) + up;
      // Where it will be when the hook comes up: still inside the boat's range?
      const double endX = aim + step * t;
      if (endX < 46 || endX > 718) continue;
      const double cost = t;
      if (cost < bestCost) {
        bestCost = cost;
        best = fish;
      }
    }
    return best;
  }

  TForm1& f_;
  TJoyState joy_{};
};

}  // namespace tw::test
