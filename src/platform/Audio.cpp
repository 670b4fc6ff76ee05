/*
 * Resolves wave names to list indexes by linear search.
 */
#include "platform/Audio.h"

#include "platform/Types.h"

namespace tw {

int IWaveList::Find(const std::string& name) const {
  // Among duplicate names, the lowest index wins.
  for (int i = 0; i < Count(); ++i)
    if (Name(i) == name) return i;
  throw PlatformError("Wave '" + name + "' not found");
}

}  // namespace tw
