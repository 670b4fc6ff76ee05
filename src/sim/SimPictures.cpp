#include "sim/SimPictures.h"

#include <stdexcept>

#include "platform/Dxg.h"

namespace tw {

TSimPictures LoadSimPictures(const std::vector<std::string>& archivePaths) {
  std::vector<std::vector<dxg::Entry>> archives;
  for (const std::string& path : archivePaths) archives.push_back(dxg::ReadFile(path));
  auto size = [&](const std::string& name) {
    for (const auto& entries : archives)
      for (const dxg::Entry& e : entries)
        if (e.Name == name) return TPictureSize{e.PatternWidth, e.PatternHeight, e.PatternCount};
    throw std::runtime_error("Image '" + name + "' not found");
  };
  TSimPictures p;
  p.Boat = size("Player");
  p.Hook = size("Kruk");
  for (int k = 1; k <= 10; ++k) {
    p.FishR[k] = size("Fish" + std::to_string(k) + "R");
    p.FishL[k] = size("Fish" + std::to_string(k) + "L");
  }
  for (int k = 1; k <= 5; ++k) p.Objects[k] = size("Obj" + std::to_string(k));
  return p;
}

}  // namespace tw
