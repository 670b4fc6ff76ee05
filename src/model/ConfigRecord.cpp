/*
 * Fills, checks and sorts a configuration record in memory, and shifts its table names to and from
 * their scrambled form. Scores stay masked in the record, so the check and the sort unmask them
 * before comparing. Names have no such mark, so callers must keep track of which form they are in.
 */
#include "model/ConfigRecord.h"

#include <utility>

namespace tw {
namespace {

constexpr uint8_t kScramble[10] = {7, 3, 11, 5, 13, 2, 17, 9, 6, 19};

// The shift belongs to the table row, so sorting scrambled names would break them. In row 0 'A'
// (65) becomes 'H' (72), and -1 brings it back.
void Shift(TConfigRec& rec, int dir) {
  for (int k = 0; k < 10; ++k) {
    auto& name = rec.HiScores[k].Name;
    // A damaged length byte can reach 255; the cap keeps the loop inside Chars.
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
    // Gives 1000 for the first entry down to 100 for the tenth, already in order.
    rec.HiScore(k).Score = MaskScore(static_cast<uint32_t>((11 - k) * 100));
  }
  rec.HelpPages = HelpPageCount;
}

namespace {

template <int N>
bool Printable(const ShortString<N>& s, bool digitsOnly = false) {
  // Must precede the loop, which trusts Len as its bound.
  if (s.Len > N) return false;
  for (int i = 0; i < s.Len; ++i) {
    const auto c = static_cast<uint8_t>(s.Chars[i]);
    if (c < 0x20 || c > 0x7E || (digitsOnly && (c < '0' || c > '9'))) return false;
  }
  return true;
}

}  // namespace

bool ConfigInRange(const TConfigRec& rec) {
  for (uint8_t flag : {rec.MusicOn, rec.SoundOn, rec.Windowed, rec.SendToWorld})
    if (flag > 1) return false;
  if (!Printable(rec.AddInfo) || !Printable(rec.SessionName) || !Printable(rec.PlayerName)) return false;
  if (rec.LevelsStr.Len == 0 || !Printable(rec.LevelsStr, true)) return false;
  for (const THiScore& e : rec.HiScores)
    if (!Printable(e.Name) || UnmaskScore(e.Score) > TableScoreLimit) return false;
  return rec.HelpPages >= 1 && rec.HelpPages <= HelpPageCount;
}

void SortHiScores(TConfigRec& rec) {
  uint32_t s[10];
  for (int i = 0; i < 10; ++i) s[i] = UnmaskScore(rec.HiScores[i].Score);
  for (int i = 0; i < 9; ++i) {
    int best = i;
    for (int j = i + 1; j < 10; ++j)
      if (s[j] > s[best]) best = j;
    // Swapping can reorder equal scores.
    if (best != i) {
      std::swap(s[i], s[best]);
      std::swap(rec.HiScores[i].Name, rec.HiScores[best].Name);
    }
  }
  for (int i = 0; i < 10; ++i) rec.HiScores[i].Score = MaskScore(s[i]);
}

}  // namespace tw
