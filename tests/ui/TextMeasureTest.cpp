// Texts are measured once: a width asked again comes from what was measured,
// for the same text in the same face, size and weight only (the colour does
// not change a width), and is still right once unused widths are dropped.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <string>

#include "platform/SdlSurface.h"

namespace tw {
namespace {

TEST(TextMeasure, AWidthIsTheFontsForThatTextInThatFace) {
  SdlSurface s;
  auto font = [](const char* name, int size, bool bold, TColor colour) {
    TFont f;
    f.Name = name;
    f.Size = size;
    f.Bold = bold;
    f.Color = colour;
    return f;
  };
  const TFont fonts[] = {
      font("Comic Sans MS", 12, false, clBlack), font("Comic Sans MS", 12, true, clBlack),
      font("Comic Sans MS", 20, false, clBlack), font("Arial", 12, false, clBlack),
      font("Comic Sans MS", 12, false, clWhite),  // another colour: the same width
  };
  const std::string texts[] = {"EXIT GAME?", "YES", "Score 00001200", "", "Wwwwwwww iiiiiiii"};
  auto measured = [&](const TFont& f, const std::string& t) {
    int w = 0, h = 0;
    TTF_SizeUTF8(s.Font(f), t.c_str(), &w, &h);
    return w;
  };
  // Twice over, every frame of the second round long after the first (its
  // widths unused long enough to be dropped).
  for (int round = 0; round < 2; ++round) {
    for (const TFont& f : fonts)
      for (const std::string& t : texts) {
        EXPECT_EQ(s.TextWidth(f, t), measured(f, t)) << f.Name << " " << f.Size << (f.Bold ? " bold" : "") << " '"
                                                    << t << "' round " << round;
        EXPECT_EQ(s.TextWidth(f, t), measured(f, t));
      }
    for (int frame = 0; frame < 200; ++frame) {
      s.ClearSurface();
      s.ShowFrame();
    }
  }
  // The table tells the faces apart (else it would not show a width mixed up).
  for (int i : {1, 2, 3}) EXPECT_NE(s.TextWidth(fonts[i], "YES"), s.TextWidth(fonts[0], "YES")) << i;
}

}  // namespace
}  // namespace tw
