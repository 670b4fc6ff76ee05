// tw_simsizes: writes the picture sizes the rules measure, read from the
// built archives, as a C++ source that defines ShippedSimPictures(). The
// world server is built with it and needs no archive at run time.
//   tw_simsizes OUT.cpp GameImgs.dxg MenuImgs.dxg
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/Recording.h"
#include "sim/SimPictures.h"

namespace {

std::string Size(const tw::TPictureSize& s) {
  return "{" + std::to_string(s.Width) + ", " + std::to_string(s.Height) + ", " + std::to_string(s.Patterns) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: tw_simsizes OUT.cpp GameImgs.dxg MenuImgs.dxg\n", stderr);
    return 2;
  }
  try {
    const tw::TSimPictures p = tw::LoadSimPictures({argv[2], argv[3]});
    std::string out =
        "// Made by tw_simsizes from the built picture archives: do not edit.\n"
        "#include \"ShippedPictures.h\"\n\nnamespace tw::world {\n\nTSimPictures ShippedSimPictures() {\n"
        "  TSimPictures p;\n";
    out += "  p.Boat = " + Size(p.Boat) + ";\n";
    out += "  p.Hook = " + Size(p.Hook) + ";\n";
    for (int k = 1; k <= 10; ++k) {
      out += "  p.FishR[" + std::to_string(k) + "] = " + Size(p.FishR[static_cast<size_t>(k)]) + ";\n";
      out += "  p.FishL[" + std::to_string(k) + "] = " + Size(p.FishL[static_cast<size_t>(k)]) + ";\n";
    }
    for (int k = 1; k <= 5; ++k)
      out += "  p.Objects[" + std::to_string(k) + "] = " + Size(p.Objects[static_cast<size_t>(k)]) + ";\n";
    char fp[32];
    std::snprintf(fp, sizeof fp, "0x%016llxull", static_cast<unsigned long long>(tw::PicturesFingerprint(p)));
    out += "  return p;\n}\n\n// Their fingerprint: " + std::string(fp) + "\n\n}  // namespace tw::world\n";
    std::ofstream f(argv[1], std::ios::trunc);
    f << out;
    if (!f) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_simsizes: %s\n", e.what());
    return 1;
  }
}
