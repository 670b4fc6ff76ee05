// The two songs: composed here, pattern by pattern.
#pragma once

#include "Xm.h"

namespace audiogen {

// Sound/1.xm: the menus. Relaxed, by the sea: D major, 84 beats a minute.
XmModule MenuSong();
// Sound/2.xm: play. Lively and driving: A minor, 140 beats a minute.
XmModule PlaySong();

}  // namespace audiogen
