#include "model/ConfigRecord.h"

#include <utility>

namespace tw {
namespace {

constexpr uint8_t kScramble[10] = {7, 3, 11, 5, 13, 2, 17, 9, 6, 19};

void Shift(TConfigRec& rec, int dir) {
  for (int k = 0; k < 10; ++k) {
    auto& name = rec.HiScores[k].Name;
    const int len = name.Len > 15 ? 15 : name.Len;
    for (int i = 0; i < len; ++i)
      name.Chars[i] = static_cast<char>(static_cast<uint8_t>(name.Chars[i]) + dir * kScramble[k]);
  }
}

}  // namespace

void ScrambleNames(TConfigRec& rec) { Shift(rec, +1); }
void UnscrambleNames(TConfigRec& rec) { Shift(rec, -1); }

void SetConfigDefaults(TConfigRec& rec) {
  rec.MusicOn = 1;
  rec.SoundOn = 1;
  rec.Windowed = 0;
  rec.AddInfo.Len = 0;
  rec.SessionName.Set("GAME");
  rec.PlayerName.Set("ANONIM");
  rec.LevelsStr.Set("5");
  for (int k = 1; k <= 10; ++k) {
    rec.HiScore(k).Name.Set("Anonymous");
    rec.HiScore(k).Score = MaskScore(static_cast<uint32_t>((11 - k) * 100));
  }
  rec.HelpPages = 7;
}

void SortHiScores(TConfigRec& rec) {
  uint32_t s[10];
  for (int i = 0; i < 10; ++i) s[i] = UnmaskScore(rec.HiScores[i].Score);
  for (int i = 0; i < 9; ++i) {
    int best = i;
    for (int j = i + 1; j < 10; ++j)
      if (s[j] > s[best]) best = j;
    if (best != i) {
      std::swap(s[i], s[best]);
      std::swap(rec.HiScores[i].Name, rec.HiScores[best].Name);
    }
  }
  for (int i = 0; i < 10; ++i) rec.HiScores[i].Score = MaskScore(s[i]);
}

}  // namespace tw
