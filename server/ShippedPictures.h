// The picture sizes the rules measure, as the game's archives of this build
// have them: made at build time by tw_simsizes from the generated archives,
// so that the world server replays recordings without any archive.
#pragma once

#include "sim/SimTypes.h"

namespace tw::world {

TSimPictures ShippedSimPictures();

}  // namespace tw::world
