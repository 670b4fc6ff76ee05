// Preview screens: composes a few screens from the pictures at the places the
// game puts them, with its painted texts approximated, and writes PNGs.
#include <cmath>
#include <stdexcept>
#include <string>

#include "Art.h"

namespace artgen {
namespace {

// Draws sample screens on 800x600 cairo surfaces and writes them as PNG files. WritePreviews opens
// a fresh Screen for a picture, blits a background or paints a colour, lays pictures, frames and
// texts over it in paint order, then calls Save; GameScene does the same for the three playing
// scenes. Screens share nothing but the two archives, which are read through const references. A
// Screen owns its surface and context as raw handles, so it stays a local variable that is not
// copied.
struct Screen {
  cairo_surface_t* S;
  cairo_t* Cr;
  Screen() {
    S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    Cr = cairo_create(S);
  }
  ~Screen() {
    // The context holds its own reference to the surface, so the surface is freed by the second
    // call, not here.
    cairo_destroy(Cr);
    cairo_surface_destroy(S);
  }
  void Save(const std::string& path) {
    // A failed write, for example into a directory that does not exist, throws and ends
    // WritePreviews; files saved earlier stay on disk.
    if (cairo_surface_write_to_png(S, path.c_str()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("cannot write " + path);
  }
};

void Put(cairo_t* cr, const Archive& a, const std::string& name, double x, double y, int pattern = 0) {
  Archive::Blit(cr, a.Find(name), pattern, x, y);
}

// The size is scaled by 1.33 before it reaches Text, so 12 is set at 15.96 pixels. Alignment and
// outline keep Text's defaults: left and none.
void Painted(cairo_t* cr, const std::string& s, double px, bool bold, double x, double y, Rgb c) {
  Text(cr, s, Font{px * 1.33, bold}, x, y, c);
}

// Takes two corners, not a width and height. The 3 pixel stroke is centred on the edge, so it
// reaches 1.5 pixels outside the box.
void Frame(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  SetColor(cr, pal::Highlight);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// fon picks the background from the menu archive, the plant layout and the state of the time bar.
// hookY sets how deep the hook hangs, and catchOn adds the caught fish, another rod pattern and
// the points text.
void GameScene(const Archive& menu, const Archive& game, int fon, const std::string& path, int hookY, bool catchOn) {
  Screen s;
  cairo_t* cr = s.Cr;
  Archive::Blit(cr, menu.At(fon), 0, 0, 0);
  Put(cr, game, "Puziri", 300, 420);
  Put(cr, game, "Puzir", 520, 330);
  Put(cr, game, "Puzir", 140, 270);
  if (fon == 1) {
    Put(cr, game, "Vodorosl1", 78, 305, 1);
    Put(cr, game, "Vodorosl1", 590, 312, 4);
  } else if (fon == 2) {
    Put(cr, game, "Vodorosl1", 622, 313, 2);
    Put(cr, game, "Vodorosl2", 376, 417, 5);
  } else {
    Put(cr, game, "Vodorosl1", 179, 311, 3);
    Put(cr, game, "Vodorosl1", 600, 314, 6);
    Put(cr, game, "Vodorosl2", 321, 420, 1);
  }
  const int bx = 330;
  // The line is stretched from y 223 down to the hook, so hookY has to be greater than 223: 400
  // gives 177 pixels of line, 225 gives 2.
  Archive::Stretch(cr, game.Find("Leska"), 0, bx, 223, game.Find("Leska").W, hookY - 223);
  Put(cr, game, "Kruk", bx, hookY);
  Put(cr, game, "Obj5", 520, 490, 2);
  Put(cr, game, "Obj1", 120, 260, 1);
  Put(cr, game, "Obj3", 650, 380, 0);
  Put(cr, game, "Obj4", 40, 420, 2);
  Put(cr, game, "Obj2", 720, 300, 1);
  struct F { int K; bool L; double X, Y; int P; };
  // K and L form the picture name and P is the pattern: {6, false, 560, 240, 3} draws pattern 3 of
  // Fish6R at 560, 240.
  const F fish[] = {{1, true, 60, 240, 0}, {2, false, 200, 300, 2}, {3, true, 420, 260, 1}, {6, false, 560, 240, 3},
                    {7, true, 120, 360, 4}, {9, false, 470, 340, 2}, {10, true, 560, 410, 5}, {8, false, 150, 500, 1},
                    {4, true, 680, 460, 0}, {5, false, 260, 440, 3}};
  for (const F& f : fish)
    Put(cr, game, "Fish" + std::to_string(f.K) + (f.L ? "L" : "R"), f.X, f.Y, f.P);
  if (catchOn) {
    // A hooked fish hangs from the hook, rotated (about 60 steps of 256).
    const Picture& p = game.Find("Fish6L");
    cairo_save(cr);
    // Moves the origin to the fish's centre, so that the rotation turns it in place and the blit
    // at minus half its size centres it there. That centre lies about one picture height below
    // hookY.
    cairo_translate(cr, bx + p.W / 2.0, hookY + p.H / 2.0 + p.H / 2);
    // A negative angle turns counterclockwise on screen; 62 of 256 steps are about 87 degrees, so
    // the fish hangs almost upright.
    cairo_rotate(cr, -62 * 2 * M_PI / 256);
    Archive::Blit(cr, p, 0, -p.W / 2.0, -p.H / 2.0);
    cairo_restore(cr);
  }
  Put(cr, game, "Player", bx, 80);
  Put(cr, game, "Volna", -37, 183);
  Put(cr, game, "Udochka", bx + 7, 117, catchOn ? 2 : 0);
  Put(cr, game, "Poplavok", bx, 171);
  static const int qx[11] = {0, 112, 180, 240, 296, 354, 418, 484, 541, 622, 733};
  // Icons are taken by position, items 21 to 30 of the game archive, so reordering that archive
  // changes what appears here. The counts run backwards: k = 1 shows 10 at x 114, k = 10 shows 1
  // at x 735. qx[0] is not read.
  for (int k = 1; k <= 10; ++k) {
    Place ip = IconPlace(k);
    Archive::Blit(cr, game.At(20 + k), 0, ip.X, ip.Y);
    Painted(cr, std::to_string(11 - k), 12, true, qx[k] + 2, 40, pal::TextBlue);
  }
  const Picture& bar = game.Find("Time2");
  // The fill is a share of the full 429 pixels: 0.7 gives 300, and 0.25 in scene 2 gives 107 with
  // pattern 1. Time1 follows at the same corner and so lies on top.
  Archive::Stretch(cr, bar, fon == 2 ? 1 : 0, 187, 579, std::round((fon == 2 ? 0.25 : 0.7) * 429), bar.H);
  Put(cr, game, "Time1", 187, 579);
  Painted(cr, "00001230", 14, false, 690, 569, pal::White);
  Painted(cr, "   7", 20, false, 80, 560, pal::White);
  if (catchOn) Painted(cr, "20 ", 16, false, bx, 150, pal::Highlight);
  s.Save(path);
}

}  // namespace

// The menu archive must hold its backgrounds at indexes 0 to 3, and dir must already exist, since
// writing a PNG does not create it.
void WritePreviews(const Archive& menu, const Archive& game, const std::string& dir) {
  {
    Screen s;
    Archive::Blit(s.Cr, menu.At(0), 0, 0, 0);
    Put(s.Cr, menu, "Start", 261, 228);
    s.Save(dir + "/menu.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "FonOpt", 33, 128);
    Put(cr, menu, "Win", 301, 230);
    Put(cr, menu, "On", 301, 278);
    Put(cr, menu, "Off", 391, 326);
    Put(cr, menu, "OptBack", 41, 465);
    // The frame starts 10 pixels left of and above the On picture at 301, 278, and ends at 444,
    // 306.
    Frame(cr, 291, 268, 391 + 43 + 10, 278 + 18 + 10);
    Frame(cr, 287, 357, 602, 410);
    Painted(cr, "Hello", 25, true, 310, 357, pal::TextBlue);
    s.Save(dir + "/options.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "FonHScr", 33, 129);
    Put(cr, menu, "HScrBack", 41, 505);
    for (int r = 1; r <= 10; ++r) {
      char buf[64];
      // The name is cut to 11 characters. Rows are 23 pixels apart, from y 220 for rank 1 to y 427
      // for rank 10.
      std::snprintf(buf, sizeof buf, "%2d    %.11s", r, r == 1 ? "CAPTAIN" : "ANONIM");
      Rgb c = r == 1 ? Hex(0xFF0000) : Hex(0x2864E6);
      Painted(cr, buf, 16, true, 82, 23 * r + 197, c);
      std::snprintf(buf, sizeof buf, "%10d", 5000 - r * 300);
      Painted(cr, buf, 16, true, 410, 23 * r + 197, c);
    }
    s.Save(dir + "/hiscores.png");
  }
  for (int page = 1; page <= 7; ++page) {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "FonHelp", 32, 128);
    Put(cr, menu, "Hlp" + std::to_string(page), 34, 174);
    Put(cr, menu, "Next", 569, 465);
    s.Save(dir + "/help" + std::to_string(page) + ".png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "FonMP", 33, 129);
    Put(cr, menu, "BCreate", 50, 186);
    for (int i = 0; i < 3; ++i)
      Painted(cr, std::to_string(i + 1) + ".  GAME" + std::to_string(i), 14, false, 320, 222 + 24 * i,
              i == 0 ? Hex(0xFF0000) : pal::TextBlue);
    // Encloses the second row, whose text starts at y 246; the first row is marked by red text
    // instead.
    Frame(cr, 310, 222 + 24, 780, 249 + 24);
    Painted(cr, "GAME", 18, true, 60, 330, pal::TextBlue);
    Painted(cr, "ANONIM", 18, true, 60, 400, pal::TextBlue);
    Frame(cr, 50, 405, 280, 435);
    Painted(cr, "Create a game. You get the right of the server.", 12, true, 45, 540, Hex(0));
    s.Save(dir + "/lobby.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "FonMP2", 33, 129);
    Put(cr, menu, "BReady", 51, 235);
    const char* names[3] = {"ANONIM", "BOB", "ZOE"};
    for (int i = 0; i < 3; ++i) {
      Painted(cr, names[i], 16, false, 320, 210 + 25 * i, pal::TextBlue);
      Painted(cr, i ? "  Ready" : "not Ready", 16, false, 640, 210 + 25 * i, pal::TextBlue);
    }
    Painted(cr, "5", 20, true, 550, 450, pal::Highlight);
    Painted(cr, "Press READY.", 12, true, 45, 540, Hex(0));
    Painted(cr, "It is necessary to wait until all players are ready, then press START.", 12, true, 45, 560, Hex(0));
    s.Save(dir + "/room.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(0), 0, 0, 0);
    Put(cr, menu, "Qtns", 220, 120);
    Painted(cr, "EXIT GAME?", 25, true, 300, 200, Hex(0));
    Painted(cr, "YES", 25, true, 320, 243, pal::Highlight);
    Painted(cr, "/ NO", 25, true, 399, 243, Hex(0));
    s.Save(dir + "/exit.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(1), 0, 0, 0);
    Put(cr, menu, "Qtns", 200, 187);
    Painted(cr, "Please Enter Your Name", 13, true, 278, 255, Hex(0));
    Painted(cr, "    Then press \"Enter\"", 13, true, 278, 275, Hex(0));
    Painted(cr, "CAPTAIN|", 16, true, 264, 295, pal::Highlight);
    Painted(cr, "Send the result to World's", 12, true, 270, 325, Hex(0));
    Painted(cr, "       Highscores page?", 12, true, 270, 345, Hex(0));
    Put(cr, menu, "Chk", 376, 365, 1);
    s.Save(dir + "/entername.png");
  }
  {
    Screen s;
    cairo_t* cr = s.Cr;
    Archive::Blit(cr, menu.At(3), 0, 0, 0);
    // Dividing by 255.0 keeps the opacity at about 0.78; with integers it would be 0 and the table
    // would vanish.
    Archive::Stretch(cr, menu.Find("Table"), 0, 50, 90, 700, 400, 200 / 255.0);
    const char* names[3] = {"ANONIM", "BOB", "ZOE"};
    for (int i = 0; i < 3; ++i) {
      double y = 140 + 30 * i;
      Painted(cr, std::to_string(i + 1), 16, false, 70, y, pal::White);
      Painted(cr, names[i], 16, false, 120, y, pal::White);
      Painted(cr, "  3", 16, false, 320, y, pal::White);
      Painted(cr, "    1200", 16, false, 390, y, pal::White);
      Painted(cr, "-50", 16, false, 520, y, pal::White);
      Painted(cr, "    1150", 16, false, 620, y, pal::White);
    }
    Painted(cr, "OK", 22, false, 380, 400, Hex(0));
    s.Save(dir + "/standings.png");
  }
  GameScene(menu, game, 1, dir + "/game1.png", 400, true);
  GameScene(menu, game, 2, dir + "/game2.png", 300, false);
  GameScene(menu, game, 3, dir + "/game3.png", 225, false);
  {
    // Every pattern of the fish and objects, on water.
    Screen s;
    cairo_t* cr = s.Cr;
    // This screen has no background picture, and a new ARGB surface starts out transparent.
    SetColor(cr, Hex(0x2F8FC8));
    cairo_paint(cr);
    double y = 4;
    for (int k = 1; k <= 10; ++k) {
      const Picture& p = game.Find("Fish" + std::to_string(k) + "L");
      const Picture& q = game.Find("Fish" + std::to_string(k) + "R");
      double x = 4;
      // Stops at the last pattern that ends before x 800: for a width of 60 at most 12 fit. The R
      // picture's pattern 0 then goes at the right edge, over whatever the strip put there.
      for (int i = 0; i < p.Count && x + p.W < 800; ++i, x += p.W + 2) Archive::Blit(cr, p, i, x, y);
      Archive::Blit(cr, q, 0, 800 - q.W - 4, y);
      y += p.H + 2;
    }
    double x = 4;
    for (int k = 1; k <= 5; ++k) {
      const Picture& p = game.Find("Obj" + std::to_string(k));
      for (int i = 0; i < p.Count; ++i) Archive::Blit(cr, p, i, 4 + i * (p.W + 4), y);
      y += p.H + 2;
      (void)x;
    }
    s.Save(dir + "/sprites.png");
  }
}

}  // namespace artgen
