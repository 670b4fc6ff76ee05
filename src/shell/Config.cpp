#include "shell/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/FileIO.h"
#include "platform/Types.h"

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

LoadResult LoadConfig(const std::string& path, TConfigRec& rec) {
  LoadResult result;
  bool failed = false;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) {
    failed = true;
  } else {
    const size_t got = std::fread(&rec, 1, sizeof rec, f);
    if (got < sizeof rec) failed = true;
  }
  UnscrambleNames(rec);
  if (failed) {
    if (f) std::fclose(f);
    SetConfigDefaults(rec);
    result.CreatedDefaults = true;
    SaveConfig(path, rec);
  } else if (std::fclose(f) != 0) {
    std::remove(path.c_str());
    result.CloseFailed = true;
  }
  SortHiScores(rec);
  return result;
}

void SaveConfig(const std::string& path, TConfigRec& rec) {
  ScrambleNames(rec);
  std::string error;
  try {
    WriteFileAtomically(path, &rec, sizeof rec);
  } catch (const std::exception& e) {
    error = e.what();
  }
  UnscrambleNames(rec);
  if (!error.empty()) throw PlatformError(error);
}

}  // namespace tw
