// Plays a recording again by the rules alone, as fast as they go, and tells
// what it came to. The world server ranks a score only when its recording
// comes to it; tests keep golden recordings that must keep coming to theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/PlayState.h"
#include "sim/Recording.h"
#include "sim/Sim.h"

namespace tw {

struct TReplayLimits {
  // Steps beyond this are not played: the recording is refused unplayed.
  // The default is three hours of play.
  uint32_t MaxSteps = 3u * 60 * 60 * 1000 / kStepMs;
  // Asked now and then (every few thousand steps); true stops the replay.
  std::function<bool()> Stop;
};

struct TReplayResult {
  bool Ok = false;
  std::string Error;       // why not, for a player or a log to read
  uint32_t Score = 0;      // unmasked
  uint16_t Levels = 0;     // levels won
  uint32_t Steps = 0;      // steps played
  uint64_t StateHash = 0;  // SimStateHash at the end
};

// A hash of everything the rules keep that decides what happens next: the
// play state, the rigs, the fish and the objects.
uint64_t SimStateHash(const TSim& sim, const PlayState& play);

TReplayResult Replay(const TRecording& recording, const TSimPictures& pictures, const TReplayLimits& limits = {});
// Decodes first (hostile bytes welcome).
TReplayResult Replay(const std::vector<uint8_t>& bytes, const TSimPictures& pictures,
                     const TReplayLimits& limits = {});

}  // namespace tw
