// The state of a network match and its lobby: levels to play and left, the
// typed address, the sessions found, the pending request and the results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/LevelWins.h"

namespace tw {

struct MatchState {
  struct TResultRow {
    std::string Name;
    int32_t Score = 0;
    int32_t Penalty = 0;
    uint8_t LevelsWon = 0;
  };
  // A catch that arrived before the fish or object it names (it came from
  // another peer than the host's spawn did): applied when the spawn arrives.
  struct TEarlyHook {
    bool Fish;
    uint8_t Id;
    uint8_t Slot;
    int64_t Until;  // clock time (ms)
  };

  uint8_t LevelsToPlay = 5;
  uint8_t LevelsLeft = 0;
  std::string LevelsText;
  std::string IpText;
  uint8_t IpDots = 0, IpDigits = 0;
  std::vector<std::string> SessionNames;
  uint8_t SessionSel = 255;
  uint8_t HoverRow = 0;
  uint8_t LobbyHint = 0;
  uint8_t PendingRequest = 0;  // the request code whose answer is awaited
  uint8_t NewSlot = 0;
  std::array<TResultRow, 6> Results{};
  std::vector<TEarlyHook> EarlyHooks;
  LevelWins Wins;  // who won each level of the running match
};

}  // namespace tw
