// artgen: draws the game's pictures and writes the two picture archives.
//   artgen DATA_DIR              writes DATA_DIR/MenuImgs.dxg and DATA_DIR/GameImgs.dxg
//   artgen --preview OUT_DIR     also composes a few screens into OUT_DIR/*.png
//   artgen --icon SIZE FILE      draws the application icon, SIZE x SIZE, into a PNG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "Art.h"

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--preview") == 0) {
      artgen::Archive menu, game;
      artgen::AddMenuPictures(menu);
      artgen::AddGamePictures(game);
      artgen::WritePreviews(menu, game, argv[2]);
      return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0) {
      const int size = std::atoi(argv[2]);
      if (size < 16 || size > 1024) throw std::runtime_error("icon size out of 16..1024");
      artgen::WriteIcon(size, argv[3]);
      return 0;
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: artgen DATA_DIR | artgen --preview OUT_DIR | artgen --icon SIZE FILE\n");
      return 2;
    }
    const std::string dir = argv[1];
    artgen::Archive menu, game;
    artgen::AddMenuPictures(menu);
    tw::dxg::WriteFile(dir + "/MenuImgs.dxg", menu.Entries());
    artgen::AddGamePictures(game);
    tw::dxg::WriteFile(dir + "/GameImgs.dxg", game.Entries());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
