// The Config.cfg record: settings, typed texts and the local ten best, laid
// out byte for byte as the file holds them, and the pure rules on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tw {

// Scores are held XOR-ed with this value in memory, on disk and on the wire.
constexpr uint32_t ScoreMask = 0x5A3C96E1u;
inline uint32_t MaskScore(uint32_t plain) { return plain ^ ScoreMask; }
inline uint32_t UnmaskScore(uint32_t masked) { return masked ^ ScoreMask; }

// A length-prefixed string of fixed capacity, one byte per character. Bytes
// past the length keep whatever they held.
template <int N>
struct ShortString {
  uint8_t Len = 0;
  char Chars[N] = {};

  static constexpr int Capacity = N;
  std::string Str() const { return std::string(Chars, Chars + (Len > N ? N : Len)); }
  void Set(const std::string& s) {
    Len = static_cast<uint8_t>(s.size() > N ? N : s.size());
    std::memcpy(Chars, s.data(), Len);
  }
  // Appends unless `limit` (at most the capacity) characters are there already.
  bool Append(char c, int limit = N) {
    if (Len >= limit || Len >= N) return false;
    Chars[Len++] = c;
    return true;
  }
  void Backspace() {
    if (Len > 0) --Len;
  }
};

#pragma pack(push, 1)
struct THiScore {
  ShortString<15> Name;
  uint32_t Score = 0;  // masked
};

struct TConfigRec {
  uint8_t MusicOn = 0;
  uint8_t SoundOn = 0;
  uint8_t Windowed = 0;
  uint8_t SendToWorld = 0;
  ShortString<10> AddInfo;
  ShortString<8> SessionName;
  ShortString<8> PlayerName;
  ShortString<2> LevelsStr;
  THiScore HiScores[10];  // HiScores[0] is the best
  uint8_t HelpPages = 0;
  uint8_t Padding[3] = {};

  THiScore& HiScore(int k) { return HiScores[k - 1]; }  // 1-based
  const THiScore& HiScore(int k) const { return HiScores[k - 1]; }
};
#pragma pack(pop)
static_assert(sizeof(TConfigRec) == 240, "Config.cfg holds exactly one 240-byte record");
static_assert(offsetof(TConfigRec, AddInfo) == 4 && offsetof(TConfigRec, SessionName) == 15 &&
              offsetof(TConfigRec, PlayerName) == 24 && offsetof(TConfigRec, LevelsStr) == 33 &&
              offsetof(TConfigRec, HiScores) == 36 && offsetof(TConfigRec, HelpPages) == 236);

// The highest score a table entry may hold: more than a thousand levels of
// full quotas, so a higher one was never played (a damaged file).
constexpr uint32_t TableScoreLimit = 99'999'999;
// The help pages there are (a new configuration's HelpPages).
constexpr uint8_t HelpPageCount = 7;

// Whether every field holds what the game itself writes: switches 0 or 1;
// texts within their capacity, in printable ASCII (the level count in
// digits); scores up to TableScoreLimit; 1 to HelpPageCount help pages.
// Names are read unscrambled.
bool ConfigInRange(const TConfigRec& rec);

// Name scrambling in the file: each character of entry k's name is raised by
// a fixed amount per position, modulo 256.
void ScrambleNames(TConfigRec& rec);
void UnscrambleNames(TConfigRec& rec);

// Puts the defaults of a new configuration into `rec` (SendToWorld and the
// bytes past the strings' lengths are left as they are).
void SetConfigDefaults(TConfigRec& rec);

// Selection sort, best first, as the table has always been sorted.
void SortHiScores(TConfigRec& rec);

}  // namespace tw
