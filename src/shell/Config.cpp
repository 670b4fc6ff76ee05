#include "shell/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/FileIO.h"
#include "platform/Types.h"

namespace tw {

LoadResult LoadConfig(const std::string& path, TConfigRec& rec) {
  LoadResult result;
  bool failed = false;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f && errno == EACCES) f = std::fopen(path.c_str(), "rb");  // a read-only file is read all the same
  if (!f) {
    failed = true;
  } else {
    const size_t got = std::fread(&rec, 1, sizeof rec, f);
    if (got < sizeof rec) failed = true;
  }
  UnscrambleNames(rec);
  if (!failed && !ConfigInRange(rec)) {
    std::fclose(f);
    f = nullptr;
    std::rename(path.c_str(), (path + ".bad").c_str());
    rec = TConfigRec{};
    failed = result.Damaged = true;
  }
  if (failed) {
    if (f) std::fclose(f);
    SetConfigDefaults(rec);
    if (!ConfigInRange(rec)) {
      // What a short read left is out of range: nothing of it is written back
      // (the next start would find the file damaged).
      rec = TConfigRec{};
      SetConfigDefaults(rec);
    }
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
