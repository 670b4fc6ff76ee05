// Config.cfg: the one 240-byte record of settings, typed texts and the local
// ten best, stored byte for byte.
#pragma once

#include <string>

#include "model/ConfigRecord.h"

namespace tw {

struct LoadResult {
  bool CreatedDefaults = false;  // the file was missing, short or unreadable
  bool CloseFailed = false;      // "Please delete file Config.cfg"
  bool Damaged = false;          // a field out of range: kept as `path` + ".bad", defaults in its place
};

// Reads `path` into `rec`; a missing or short file is replaced by the defaults
// (written at once), and so is a damaged one (a field out of range,
// ConfigInRange), which is first renamed to `path` + ".bad" for the player
// to keep (an older one there is replaced). Raises PlatformError when the
// write fails.
LoadResult LoadConfig(const std::string& path, TConfigRec& rec);

// Writes `rec` whole. A temporary file is written beside the target and
// renamed into place, so a crash never leaves a broken file. Raises
// PlatformError on failure; the names in memory stay unscrambled either way.
void SaveConfig(const std::string& path, TConfigRec& rec);

}  // namespace tw
