// Who won each level of a match, as one peer holds it. A level is won once,
// and the host is the arbiter: the first end of a level it takes (its own,
// or another player's level-over) decides it, a completed quota (reason 5)
// for that player, the clock (reason 1) for nobody, and it tells everybody
// (MsgLevelWon). Until its word comes a peer credits the first claim of the
// level it takes (its own quota done, or a level-over of reason 5); the
// host's word, when it differs, moves the credit. A peer that becomes host
// decides every level it holds an end of and no word on, by that first end,
// and says every word again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "model/GameMessage.h"

namespace tw {

class LevelWins {
 public:
  struct End {
    uint32_t Player = 0;
    uint8_t Reason = 0;  // a LevelEndReason: 1 time up, 5 quota done
  };
  // An end of `level` (1..MaxMatchLevels) taken here; only the first is kept.
  void Ended(uint16_t level, uint32_t player, uint8_t reason);
  std::optional<End> FirstEnd(uint16_t level) const { return first_[Index(level)]; }

  // Who holds the credit for `level` here: nobody yet (empty), a player, or
  // 0 when the level was decided for nobody.
  std::optional<uint32_t> Winner(uint16_t level) const { return winner_[Index(level)]; }
  void Credit(uint16_t level, uint32_t player);
  // The host's word on the level has been taken (or, on the host, given).
  bool Decided(uint16_t level) const { return decided_[Index(level)]; }
  void Decide(uint16_t level);

  // A player's level-overs come in the order of its levels, each level once:
  // true (and remembered) when `level` is past every level-over `player` sent
  // before; false for a repeated or an older one, which makes no sense.
  bool InOrder(uint32_t player, uint16_t level);

  // The host this peer last saw (a new one decides again and is asked again).
  uint32_t Host = 0;

 private:
  static size_t Index(uint16_t level) { return level <= MaxMatchLevels ? level : 0; }
  std::array<std::optional<End>, MaxMatchLevels + 1> first_{};
  std::array<std::optional<uint32_t>, MaxMatchLevels + 1> winner_{};
  std::array<bool, MaxMatchLevels + 1> decided_{};
  std::map<uint32_t, uint16_t> lastLevelOver_;
};

}  // namespace tw
