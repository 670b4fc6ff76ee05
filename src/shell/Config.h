// Config.cfg: the one 240-byte record of settings, typed texts and the local
// ten best, stored byte for byte.
#pragma once

#include <string>

#include "model/ConfigRecord.h"

namespace tw {

struct LoadResult {
  bool CreatedDefaults = false;  // the file was missing, short or unreadable
  bool CloseFailed = false;      // "Please delete file Config.cfg"
};

// Reads `path` into `rec`; a missing or short file is replaced by the defaults
// (written at once). Raises PlatformError when that write fails.
LoadResult LoadConfig(const std::string& path, TConfigRec& rec);

// Writes `rec` whole. A temporary file is written beside the target and
// renamed into place, so a crash never leaves a broken file. Raises
// PlatformError on failure; the names in memory stay unscrambled either way.
void SaveConfig(const std::string& path, TConfigRec& rec);

}  // namespace tw
