/*
 * Fills a table of picture sizes by asking a lookup function for each picture by name; the loader
 * supplies a lookup that searches the entries read from the archives.
 */
#include "sim/SimPictures.h"

#include <stdexcept>

#include "formats/Dxg.h"

namespace tw {

TSimPictures MeasurePictures(const std::function<TPictureSize(const std::string&)>& sizeOf) {
  TSimPictures p;
  p.Boat = sizeOf("Player");
  p.Hook = sizeOf("Kruk");
  // Kind 3 asks for "Fish3R" and "Fish3L"; element 0 keeps its default size.
  for (int k = 1; k <= 10; ++k) {
    p.FishR[k] = sizeOf("Fish" + std::to_string(k) + "R");
    p.FishL[k] = sizeOf("Fish" + std::to_string(k) + "L");
  }
  for (int k = 1; k <= 5; ++k) p.Objects[k] = sizeOf("Obj" + std::to_string(k));
  return p;
}

TSimPictures LoadSimPictures(const std::vector<std::string>& archivePaths) {
  std::vector<std::vector<dxg::Entry>> archives;
  // Each archive is read once, before any lookup; the first match then wins, so an earlier archive
  // hides a later one's picture of the same name.
  for (const std::string& path : archivePaths) archives.push_back(dxg::ReadFile(path));
  return MeasurePictures([&](const std::string& name) {
    for (const auto& entries : archives)
      for (const dxg::Entry& e : entries)
        if (e.Name == name) return TPictureSize{e.PatternWidth, e.PatternHeight, e.PatternCount};
    throw std::runtime_error("Image '" + name + "' not found");
  });
}

}  // namespace tw
