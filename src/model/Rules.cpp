/*
 * Plans a level's quota and clock, then draws fish from that quota and settles catches against it.
 * PlanLevel must run first for a level, as the other quota functions read the entries it fills,
 * from index 1. CountQuotaCatch lowers those counts, so OwedPoints charges just what is left.
 */
#include "model/Rules.h"

#include <algorithm>
#include <cmath>

#include "model/ConfigRecord.h"

namespace tw {

void PlanLevel(PlayState& s, TRandom& rnd) {
  const int L = s.Level;
  auto entry = [&s](int i, int kind, int count) {
    s.Quota[i].Kind = static_cast<uint8_t>(kind);
    s.Quota[i].Count = static_cast<uint16_t>(count);
  };
  // Level 5 gives 1 * 2 + 2 = 4 entries: kinds 1 to 4, with counts 4, 3, 2 and 1, and so 20
  // seconds.
  if (L <= 15 && L % 3 != 0) {
    s.QuotaCount = static_cast<uint8_t>((L / 3) * 2 + L % 3);
    for (int b = 1; b <= s.QuotaCount; ++b) entry(b, b, s.QuotaCount - b + 1);
  } else if (L <= 15) {
    s.QuotaCount = 1;
    entry(1, L / 3, (L / 3) * 5);
  } else if (L % 3 == 1) {
    s.QuotaCount = 10;
    for (int b = 1; b <= 10; ++b) entry(b, b, ((L - 16) / 3) * 3 + 10);
  } else if (L % 3 == 2) {
    s.QuotaCount = 3;
    // The three draws may repeat a kind; each entry keeps its own count.
    for (int b = 1; b <= 3; ++b) entry(b, rnd.Random(10) + 1, L * 2);
  } else {
    s.QuotaCount = 1;
    entry(1, rnd.Random(10) + 1, L * 3);
  }
  s.QuotaDone = 0;
  s.LevelSeconds = 10;
  for (int i = 1; i <= s.QuotaCount; ++i) s.LevelSeconds += s.Quota[i].Count;
}

int PickFishKind(PlayState& s, TRandom& rnd) {
  const int count = std::max<int>(1, s.QuotaCount);
  int i = rnd.Random(count) + 1;
  int k = s.Quota[i].Kind;
  if (i > 5 && rnd.Random(2) == 0) {
    i = rnd.Random(count) + 1;
    k = s.Quota[i].Kind;
  }
  // Tests the entry left by the redraw above, so a fish can be drawn up to three times.
  if (i > 8 && rnd.Random(2) == 0) {
    i = rnd.Random(count) + 1;
    k = s.Quota[i].Kind;
  }
  if (k < 1 || k > 10) {
    k = rnd.Random(10) + 1;
    s.Quota[1].Kind = 1;
    s.Quota[1].Count = 3;
  }
  return k;
}

void CreditTime(PlayState& s, double bonusSeconds) {
  // With 20 level seconds, 1950 hundredths left and a bonus of 2, 21.5 is over the ceiling and the
  // clock is set to 2000.
  if (s.LevelSeconds >= s.TimeLeft / 100.0 + bonusSeconds)
    s.TimeLeft += static_cast<int32_t>(std::lrint(bonusSeconds * 100));
  else
    s.TimeLeft = s.LevelSeconds * 100;
}

bool CountQuotaCatch(PlayState& s, int kind) {
  for (int i = 1; i <= s.QuotaCount && i <= 10; ++i) {
    // Skipping a finished entry keeps its unsigned count from wrapping and QuotaDone from counting
    // it twice. The loop goes on after a match, so one catch lowers every entry of its kind.
    if (s.Quota[i].Kind != kind || s.Quota[i].Count == 0) continue;
    if (--s.Quota[i].Count == 0) ++s.QuotaDone;
  }
  return s.QuotaDone >= s.QuotaCount;
}

uint32_t AddToMaskedScore(uint32_t maskedScore, int32_t delta) {
  const int64_t v = int64_t(UnmaskScore(maskedScore)) + delta;
  return MaskScore(static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)));
}

uint8_t NextFreeId(uint8_t last, uint8_t maxId, const std::vector<uint8_t>& inUse) {
  auto after = [maxId](int id) { return static_cast<uint8_t>(id >= maxId ? 1 : id + 1); };
  uint8_t id = after(last);
  // The maxId tries end on `last` itself when it is in range, so it is reused only if all others
  // are taken.
  for (int tries = 0; tries < maxId; ++tries, id = after(id))
    if (std::find(inUse.begin(), inUse.end(), id) == inUse.end()) return id;
  return after(last);
}

int32_t OwedPoints(const PlayState& s) {
  int32_t sum = 0;
  const int n = std::min<int>(s.QuotaCount, 10);
  for (int k = 1; k <= n; ++k)
    if (s.Quota[k].Kind >= 1 && s.Quota[k].Kind <= 10) sum += s.Quota[k].Count * FishPoints[s.Quota[k].Kind];
  return sum;
}

uint16_t AddPenalty(uint16_t penalty, int32_t points) {
  return static_cast<uint16_t>(std::clamp<int64_t>(int64_t(penalty) + points, 0, UINT16_MAX));
}

}  // namespace tw
