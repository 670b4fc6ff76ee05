// The picture sizes the rules measure, read from the picture archives'
// headers: no display and no decoding needed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace tw {

// The sizes of the pictures the rules measure, each asked of `sizeOf` by name.
TSimPictures MeasurePictures(const std::function<TPictureSize(const std::string&)>& sizeOf);

// Looks each picture up in the archives in order (the game's, then the
// menus'); raises std::runtime_error naming a picture none of them holds.
TSimPictures LoadSimPictures(const std::vector<std::string>& archivePaths);

}  // namespace tw
