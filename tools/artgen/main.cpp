// artgen: draws the game's pictures and writes the two picture archives.
//   artgen DATA_DIR              writes DATA_DIR/MenuImgs.dxg and DATA_DIR/GameImgs.dxg
//   artgen --preview OUT_DIR     also composes a few screens into OUT_DIR/*.png
#include <cstdio>
#include <cstring>
#include <exception>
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
    if (argc != 2) {
      std::fprintf(stderr, "usage: artgen DATA_DIR | artgen --preview OUT_DIR\n");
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
