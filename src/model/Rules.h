// The fishing rules as functions of the play state: what a level asks for,
// which fish swims in, what a landed catch is worth, what is still owed.
#pragma once

#include <cstdint>
#include <vector>

#include "model/PlayState.h"
#include "model/Random.h"

namespace tw {

// Why a level ends (StartLevel's reason, and the value of a level-over message).
enum LevelEndReason : uint8_t {
  LevelFirst = 0,      // the first level of a game, or a level another player ended
  LevelTimeUp = 1,     // this player's clock ran out
  LevelQuotaDone = 5,  // this player landed the whole quota
};

// The quota, quota count and time of level `s.Level`. The quota grows with the
// level: up to 15 it walks through the kinds, past 15 it repeats in threes
// (all ten kinds, three random kinds, one random kind). The level lasts ten
// seconds plus one per fish asked for. QuotaDone starts again at 0.
void PlanLevel(PlayState& s, TRandom& rnd);

// The kind of a new fish, drawn from the quota: entries past 5, and again past
// 8, come less often. Without a quota any kind will do (and entry 1 is set to
// three of kind 1, so the level can be completed).
int PickFishKind(PlayState& s, TRandom& rnd);

// A landed catch's time bonus (seconds, negative for a penalty): the clock
// grows by it but never past the level's whole time.
void CreditTime(PlayState& s, double bonusSeconds);

// A landed fish of `kind` counts against the quota; true when the whole quota
// is now done.
bool CountQuotaCatch(PlayState& s, int kind);

// A masked score plus `delta` points, never below zero nor past the top of the
// range (a boot landed at 10 points leaves 0, not the unsigned wrap-around).
uint32_t AddToMaskedScore(uint32_t maskedScore, int32_t delta);

// The identifier to give a new fish or object: the one after `last`, cycling
// through 1..maxId, skipping those still worn by a live one (when every one
// is in use, the one after `last`).
uint8_t NextFreeId(uint8_t last, uint8_t maxId, const std::vector<uint8_t>& inUse);

// Points of the fish the quota still asks for (charged when a level is lost).
int32_t OwedPoints(const PlayState& s);

// A penalty total plus `points`, held to its 16 bits (0..65535), never wrapped.
uint16_t AddPenalty(uint16_t penalty, int32_t points);

}  // namespace tw
