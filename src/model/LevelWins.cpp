/*
 * Records each level's first end, credit and decision. A level past 16 maps to slot 0, which the
 * writers leave alone, so reading it finds nothing.
 */
#include "model/LevelWins.h"

namespace tw {

void LevelWins::Ended(uint16_t level, uint32_t player, uint8_t reason) {
  if (Index(level) != 0 && !first_[Index(level)]) first_[Index(level)] = End{player, reason};
}

void LevelWins::Credit(uint16_t level, uint32_t player) {
  if (Index(level) != 0) winner_[Index(level)] = player;
}

void LevelWins::Decide(uint16_t level) {
  if (Index(level) != 0) decided_[Index(level)] = true;
}

bool LevelWins::InOrder(uint32_t player, uint16_t level) {
  auto it = lastLevelOver_.find(player);
  // After level 3, another 3 or a 2 is refused.
  if (it != lastLevelOver_.end() && level <= it->second) return false;
  lastLevelOver_[player] = level;
  return true;
}

}  // namespace tw
