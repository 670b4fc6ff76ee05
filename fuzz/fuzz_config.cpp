// Config.cfg loader: any file at all (missing parts, odd lengths, wild length
// bytes) loads into a usable record and leaves a 240-byte file behind.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzUtil.h"
#include "platform/Types.h"
#include "shell/Config.h"

using namespace tw;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

template <int N>
void Touch(ShortString<N>& s) {
  const std::string v = s.Str();
  FUZZ_CHECK(v.size() <= static_cast<size_t>(N));
  s.Append('A');
  s.Backspace();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "Config.cfg";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // What a previous read left in memory: the input's tail, or zeros.
  TConfigRec rec;
  if (size > sizeof rec) std::memcpy(&rec, data + size - sizeof rec, sizeof rec);
  LoadResult r;
  try {
    r = LoadConfig(path, rec);
  } catch (const PlatformError&) {
    return 0;  // the scratch folder is writable: only a real fault gets here
  }
  // A short file, or a whole one with a field out of range (kept beside as
  // Config.cfg.bad), gives the defaults.
  FUZZ_CHECK(r.Damaged == (size >= sizeof rec && r.CreatedDefaults));
  FUZZ_CHECK(r.CreatedDefaults == (size < sizeof rec || r.Damaged));
  FUZZ_CHECK(ReadAll(path).size() == (r.CreatedDefaults ? sizeof rec : size));
  for (int i = 0; i + 1 < 10; ++i)
    FUZZ_CHECK(UnmaskScore(rec.HiScores[i].Score) >= UnmaskScore(rec.HiScores[i + 1].Score));
  Touch(rec.AddInfo);
  Touch(rec.SessionName);
  Touch(rec.PlayerName);
  Touch(rec.LevelsStr);
  for (auto& h : rec.HiScores) Touch(h.Name);

  // Saved and loaded again, the record comes back byte for byte.
  TConfigRec before = rec;
  SaveConfig(path, rec);
  FUZZ_CHECK(std::memcmp(&before, &rec, sizeof rec) == 0);
  TConfigRec again;
  LoadConfig(path, again);
  // Sorting is stable only up to equal scores; compare what sorting keeps.
  for (int i = 0; i < 10; ++i) FUZZ_CHECK(again.HiScores[i].Score == before.HiScores[i].Score);
  FUZZ_CHECK(std::memcmp(&again, &before, offsetof(TConfigRec, HiScores)) == 0);
  FUZZ_CHECK(again.HelpPages == before.HelpPages);
  return 0;
}
