// A player for the rules alone: it steers the local rig to land the fish the
// quota asks for. The headless player and the tests use it to make games
// that win levels, with no window and no form.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "sim/Sim.h"

namespace tw {

class TSimBot {
 public:
  explicit TSimBot(const TSim& sim, const PlayState& play) : sim_(sim), play_(play) {}

  // The command for the coming step.
  TCommand Decide() const {
    TCommand c;
    if (sim_.Frozen()) return c;
    const TRig& me = sim_.Rig(play_.MySlot);
    if (!me.Present) return c;
    const TSimFish* target = Pick(me);
    if (target) {
      // Keep the hook under the part of the fish we want, where it will be next step.
      const int aim = AimX(*target) + 20 / target->Speed;
      if (aim < me.X - 2) c.Move = -1;
      if (aim > me.X + 2) c.Move = 1;
    }
    const bool resting = me.HookY <= kHookTop && !me.Reeling;
    const bool lowering = !me.Reeling && me.HookY > kHookTop;
    // Sink below the target, then let the reel bring the hook up through it.
    if ((resting || lowering) && target && me.HookY < target->Y + target->Height + 2 && me.HookY < kHookBottom)
      c.Sink = true;
    return c;
  }

 private:
  bool Needed(int kind) const {
    for (int i = 1; i <= play_.QuotaCount; ++i)
      if (play_.Quota[i].Kind == kind && play_.Quota[i].Count > 0) return true;
    return false;
  }

  // X the boat should have to hook the fish where it may be hooked.
  static int AimX(const TSimFish& fish) {
    if (fish.Kind == 10) return fish.FromRight ? fish.X + 115 : fish.X + 17;
    return fish.X + fish.Width / 2 - 8;
  }

  const TSimFish* Pick(const TRig& me) const {
    const TSimFish* best = nullptr;
    double bestCost = std::numeric_limits<double>::max();
    for (const TSimFish& fish : sim_.Fish()) {
      if (fish.Hooked || fish.SpawnLevel != play_.Level || !Needed(fish.Kind)) continue;
      const int step = 20 / fish.Speed;
      const int aim = AimX(fish);
      const int depth = fish.Y + fish.Height + 2 - me.HookY;
      const double down = depth > 0 ? depth / 6.0 : 0;
      const double up = (fish.Y + fish.Height - kHookTop) / 6.0;
      // Steps to bring the boat under it, chasing at 6 pixels a step.
      const int gap = aim - me.X;
      const int closing = 6 - (gap > 0 ? step : -step);
      if (gap != 0 && closing <= 0) continue;
      const double reach = gap == 0 ? 0 : std::abs(gap) / static_cast<double>(closing);
      const double t = std::max(reach, down) + up;
      // Where it will be when the hook comes up: still inside the boat's range?
      const double endX = aim + step * t;
      if (endX < 46 || endX > 718) continue;
      if (t < bestCost) {
        bestCost = t;
        best = &fish;
      }
    }
    return best;
  }

  const TSim& sim_;
  const PlayState& play_;
};

}  // namespace tw
