// The menu picture list: backgrounds 0..3, buttons, panels, the question
// panel, the check box, the standings panel and the help pages.
#include <cmath>
#include <string>
#include <vector>

#include "Art.h"

namespace artgen {

// Paints one button in either state from the same geometry. AddButton uses it lit at (0, 0) for a
// picture of its own, Face uses it unlit inside a panel, so any change here moves both together
// and the lit picture still covers the painted one.
void DrawButtonFace(cairo_t* cr, double x, double y, double w, double h, const std::string& label, bool lit) {
  const double inset = 1.5;
  // The inset keeps the edge off the picture's border, where Archive::Add clips. RoundRect limits
  // the radius further: an 18-high button asks for 9 but its inset face is 15 high, so it gets 7.5
  // and fully round ends; a 36-high one keeps 14.
  RoundRect(cr, x + inset, y + inset, w - 2 * inset, h - 2 * inset, std::min(h / 2, 14.0));
  if (lit) {
    FillShaded(cr, pal::PillLit, x, y, x + w * 0.3, y + h);
  } else {
    FillShaded(cr, pal::Pill, x, y, x + w * 0.3, y + h);
  }
  // A glossy stripe on the upper half, from the same light.
  if (h >= 26) {
    // The stripe scales with the height: on a 210 by 36 button it starts 12.6 pixels in, is 184.8
    // wide and 7.2 high. Buttons lower than 26 have no room for it beside the label.
    RoundRect(cr, x + h * 0.35, y + 3.5, w - h * 0.7, h * 0.2, h * 0.1);
    SetColor(cr, pal::White, lit ? 0.45 : 0.3);
    cairo_fill(cr);
  }
  // The label's ink is centred in the face (on whole pixels, so that a lit
  // button drawn on its own and an unlit one drawn on a panel agree).
  const double px = h < 26 ? h * 0.8 : std::min(h * 0.62, 24.0);
  // Low buttons use a larger share of their height for text: 18 gives 14.4 pixels, 36 gives 22.32,
  // and from about 39 the size stays at 24. The ink box is measured with the very font drawn
  // below, or the centring would be off.
  const Ink ink = TextInk(cr, label, Font{px, true});
  // Floor of the value plus 0.5 rounds alike at every whole-pixel offset, which std::round does
  // not for negatives. With h 18, ink height 11 and ink top 4, y 0 gives floor(0) = 0 and y 102
  // gives 102; std::round(-0.5) would give -1 for the first and shift the lit label by a pixel.
  const double top = std::floor(y + (h - ink.Height) / 2.0 - ink.Top + 0.5);
  Text(cr, label, Font{px, true}, x, top, lit ? pal::Navy : pal::White, Align::Center, w);
}

namespace {

// A framed parchment panel with a title plaque.
void DrawPanel(cairo_t* cr, double w, double h, const std::string& title) {
  // The frame is 5 pixels wide and starts at the picture's left and right
  // edges, so that the controls the screens place near a panel's side stand
  // clear of it (top and bottom keep a 4-pixel margin under the title).
  RoundRect(cr, 0, 4, w, h - 8, 22);
  // The whole rounded shape is filled with wood first; the parchment laid over it leaves only the
  // frame visible.
  FillShaded(cr, pal::Wood, 0, 0, w * 0.2, h);
  // Five pixels in from the wood on every side: the wood covers rows 4 to h - 4, the parchment
  // rows 9 to h - 9.
  RoundRect(cr, 5, 9, w - 10, h - 18, 14);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.98, 0.92);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.98, 0.92, 0.76);
  cairo_set_source(cr, g);
  // The path is kept so that the outline follows exactly the edge just filled.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  StrokeOutline(cr);
  // Wood grain on the frame.
  Rng rng(static_cast<uint32_t>(w * 31 + h));
  // The generator is seeded from the panel's size, so the same size gives the same grain on each
  // run. Adding, removing or reordering a draw in the loop below changes every line after it.
  SetColor(cr, pal::WoodDark, 0.35);
  cairo_set_line_width(cr, 1);
  for (int i = 0; i < 10; ++i) {
    double yy = 5.5 + rng.Uniform(0, 2);
    double x0 = rng.Uniform(30, w - 120);
    cairo_move_to(cr, x0, yy);
    cairo_line_to(cr, x0 + rng.Uniform(30, 90), yy);
    double y2 = h - 5.5 - rng.Uniform(0, 2);
    cairo_move_to(cr, x0, y2);
    cairo_line_to(cr, x0 + rng.Uniform(30, 90), y2);
  }
  // All twenty lines go out in a single stroke, so where they overlap the translucent colour is
  // not laid down twice.
  cairo_stroke(cr);
  // Nails in the corners.
  for (double cx : {8.0, w - 8}) {
    for (double cy : {12.0, h - 12}) {
      Ellipse(cr, cx, cy, 2.5, 2.5);
      SetColor(cr, pal::WoodDark);
      cairo_fill(cr);
    }
  }
  // An empty title leaves the panel without a plaque. Otherwise the plaque is as wide as the text
  // plus 25 pixels on either side, centred on the panel.
  if (!title.empty()) {
    Font f{24, true};
    double tw = TextWidth(cr, title, f) + 50;
    RoundRect(cr, (w - tw) / 2, 4, tw, 36, 12);
    FillShaded(cr, pal::TextBlue, (w - tw) / 2, 4, (w + tw) / 2, 40);
    Text(cr, title, f, 0, 6, pal::White, Align::Center, w, 3.0, pal::Navy);
    Text(cr, title, f, 0, 6, pal::White, Align::Center, w);
  }
}

// A golden cup, its foot at about (x, y + 44).
void DrawTrophy(cairo_t* cr, double x, double y) {
    // Everything below is relative to (x, y): the cup reaches from 60 above to 44 below, and the
    // handles about 50 to each side. Callers need that much room around the point they pass.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_move_to(cr, -34, -60);
    cairo_line_to(cr, 34, -60);
    cairo_curve_to(cr, 34, -10, 14, 8, 0, 8);
    cairo_curve_to(cr, -14, 8, -34, -10, -34, -60);
    cairo_close_path(cr);
    FillShaded(cr, pal::Highlight, -34, -60, 34, 8);
    for (int s : {-1, 1}) {
      // An arc is joined by a line to any current point, so the path is emptied before each ring.
      cairo_new_path(cr);
      cairo_arc(cr, s * 36, -40, 12, 0, 2 * M_PI);
      SetColor(cr, pal::Outline);
      cairo_set_line_width(cr, 5);
      // The same ring is stroked twice, 5 wide in the dark colour and then 2.5 wide in gold, which
      // leaves a dark rim of 1.25 pixels inside and outside.
      cairo_stroke_preserve(cr);
      SetColor(cr, pal::Highlight);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
    }
    cairo_rectangle(cr, -6, 8, 12, 22);
    FillShaded(cr, pal::Highlight, -6, 8, 6, 30);
    RoundRect(cr, -28, 30, 56, 14, 4);
    FillShaded(cr, pal::WoodDark, -28, 30, 28, 44);
    Text(cr, "1", Font{34, true}, -30, -58, pal::White, Align::Center, 60, 3, pal::Orange);
    cairo_restore(cr);
}

// The height is fixed at 30. The pale face is 22 high and starts 2 below the top, leaving 6 pixels
// at the bottom, so the key looks raised.
void Keycap(cairo_t* cr, double x, double y, double w, const std::string& label) {
  RoundRect(cr, x, y, w, 30, 6);
  FillShaded(cr, pal::White, x, y, x + w, y + 30);
  RoundRect(cr, x + 3, y + 2, w - 6, 22, 4);
  SetColor(cr, Hex(0xE6EEF8));
  cairo_fill(cr);
  Text(cr, label, Font{15, true}, x, y + 4, pal::Navy, Align::Center, w);
}

// The head is two strokes of 8 pixels, turned 2.5 radians (about 143 degrees) either way from the
// direction of travel, so they point back from the tip. For an arrow to the right they end about
// 6.4 behind the tip and 4.8 above and below it. Colour and line width stay set in the context
// afterwards.
void Arrow(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  const double a = std::atan2(y1 - y0, x1 - x0);
  cairo_move_to(cr, x1 + 8 * std::cos(a + 2.5), y1 + 8 * std::sin(a + 2.5));
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x1 + 8 * std::cos(a - 2.5), y1 + 8 * std::sin(a - 2.5));
  SetColor(cr, pal::TextBlue);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// The picture on the right of a text page (x 540..714).
void HelpIllustration(cairo_t* cr, int page) {
  // Pages 3 and 4 fill their whole width and return from DrawHelpPage before this call, so they
  // have no case here.
  switch (page) {
    case 1: {
      cairo_save(cr);
      cairo_translate(cr, 572, 60);
      DrawBoat(cr);
      cairo_restore(cr);
      // The translucent water is painted after the boat, so it tints whatever part of the hull
      // reaches below row 168.
      cairo_rectangle(cr, 540, 168, 176, 100);
      SetColor(cr, pal::Water, 0.35);
      cairo_fill(cr);
      cairo_move_to(cr, 579.5, 168);
      cairo_line_to(cr, 579.5, 225);
      SetColor(cr, pal::Outline);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_translate(cr, 572, 222);
      DrawHookPicture(cr);
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, 620, 200);
      DrawFish(cr, 6, 0, 6, false);
      cairo_restore(cr);
      break;
    }
    case 2: {
      Keycap(cr, 580, 70, 34, "\u2190");
      Keycap(cr, 618, 70, 34, "\u2193");
      Keycap(cr, 656, 70, 34, "\u2192");
      Keycap(cr, 560, 112, 70, "Ctrl");
      Keycap(cr, 634, 112, 76, "Space");
      Keycap(cr, 560, 154, 34, "P");
      Keycap(cr, 598, 154, 48, "Esc");
      Keycap(cr, 650, 154, 28, "-");
      Keycap(cr, 682, 154, 28, "+");
      // A mouse.
      RoundRect(cr, 600, 198, 44, 66, 22);
      FillShaded(cr, pal::White, 600, 198, 644, 264);
      cairo_move_to(cr, 622, 198);
      cairo_line_to(cr, 622, 226);
      cairo_move_to(cr, 600, 226);
      cairo_line_to(cr, 644, 226);
      StrokeOutline(cr, 1.5);
      // Marks the left button, the one the page's text says to hold. The rectangle stays inside
      // the mouse's outline and dividing lines.
      cairo_rectangle(cr, 602, 200, 19, 25);
      SetColor(cr, pal::Highlight, 0.8);
      cairo_fill(cr);
      Arrow(cr, 592, 240, 566, 240);
      Arrow(cr, 652, 240, 678, 240);
      break;
    }
    case 5: {
      RoundRect(cr, 540, 60, 176, 150, 10);
      SetColor(cr, pal::Water, 0.3);
      cairo_fill(cr);
      cairo_save(cr);
      cairo_translate(cr, 600, 150);
      DrawHookPicture(cr);
      cairo_restore(cr);
      cairo_move_to(cr, 607.5, 60);
      cairo_line_to(cr, 607.5, 152);
      SetColor(cr, pal::Outline);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      // Points from row 190 up to row 90, because the hook catches only while it rises.
      Arrow(cr, 640, 190, 640, 90);
      cairo_save(cr);
      cairo_translate(cr, 566, 160);
      DrawFish(cr, 1, 0, 6, true);
      cairo_restore(cr);
      Text(cr, "1 s = 5 points", Font{18, true}, 540, 226, pal::Red, Align::Center, 176);
      break;
    }
    case 6: {
      // The boats stand at x 548, 604 and 660, the middle one 14 pixels lower. Translating before
      // scaling keeps these steps in page pixels.
      for (int i = 0; i < 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 548 + i * 56, 54 + (i % 2) * 14);
        cairo_scale(cr, 0.55, 0.55);
        DrawBoat(cr);
        cairo_restore(cr);
      }
      // 628 is the middle of the picture column, which runs from 540 to 716.
      DrawTrophy(cr, 628, 226);
      break;
    }
    case 7: {
      RoundRect(cr, 560, 80, 30, 30, 6);
      FillShaded(cr, pal::White, 560, 80, 590, 110);
      cairo_move_to(cr, 566, 95);
      cairo_line_to(cr, 573, 104);
      cairo_line_to(cr, 588, 78);
      SetColor(cr, pal::Green);
      cairo_set_line_width(cr, 5);
      cairo_stroke(cr);
      Text(cr, "World", Font{18, true}, 598, 84, pal::Navy);
      DrawTrophy(cr, 628, 200);
      break;
    }
    default:
      break;
  }
}

// A field or list frame drawn into a panel.
void DrawWell(cairo_t* cr, double x, double y, double w, double h, Rgb fill = pal::White) {
  RoundRect(cr, x, y, w, h, 8);
  SetColor(cr, fill);
  cairo_fill_preserve(cr);
  StrokeOutline(cr);
  // Inner shadow at the top left: the well is sunk into the panel.
  RoundRect(cr, x + 2, y + 2, w - 4, 5, 3);
  // A strip 5 pixels high along the top edge, drawn after the fill and the outline so that it
  // darkens both where they meet.
  SetColor(cr, pal::Navy, 0.12);
  cairo_fill(cr);
}

// Always bold and left-aligned. Unlike Face, it takes panel coordinates, so callers subtract the
// panel's position themselves.
void Label(cairo_t* cr, const std::string& s, double x, double y, double px = 20, Rgb c = pal::Navy) {
  Text(cr, s, Font{px, true}, x, y, c);
}

// Unlit face of a button at its screen position, on a panel placed at (px, py).
void Face(cairo_t* cr, double panelX, double panelY, double x, double y, double w, double h, const char* label) {
  // Turns screen coordinates into panel coordinates: "Window" at (301, 230) on the panel at (33,
  // 128) is painted at (268, 102). The panel position given must be the one the panel is shown at,
  // or the lit picture lands beside this face.
  DrawButtonFace(cr, x - panelX, y - panelY, w, h, label, false);
}

// Adds only the lit state; the unlit face is part of the panel's picture. Size and label must
// therefore equal those in the matching Face call. Archive::Add runs the callback before it
// returns, so the captured label pointer has to live only that long.
void AddButton(Archive& a, const char* name, int w, int h, const char* label) {
  a.Add(name, w, h, 1, [=](cairo_t* cr, int) { DrawButtonFace(cr, 0, 0, w, h, label, true); });
}

// The Comic Neue help pages.
struct HelpPage {
  const char* Title;
  // Pango markup, in which each newline starts a new paragraph. It is empty for the pages that
  // DrawHelpPage lays out by hand.
  const char* Body;
};

// Draws page 1 to 7; the number indexes the table unchecked. Title, page number and rule are
// common to all, then pages 3 and 4 draw their own grids and return, while the others flow their
// body text beside a picture.
void DrawHelpPage(cairo_t* cr, int page) {
  // Must equal the size given for the "Hlp" pictures in AddMenuPictures, since anything outside
  // that is clipped.
  const double W = 732, H = 285;
  // The page's box keeps 4 pixels clear on each side: the page is drawn
  // over the help panel, whose frame it must not cover.
  RoundRect(cr, 4, 0, W - 8, H, 12);
  SetColor(cr, pal::White, 0.55);
  cairo_fill(cr);
  static const HelpPage pages[7] = {
      {"The goal",
       "You are a fisher on a boat. Every level asks for a catch: the <b>icons at the top</b> show the kinds "
       "of fish wanted, the numbers under them how many are still missing.\n"
       "Land them all before the <b>time bar</b> at the bottom runs out. Each level gives 10 seconds plus "
       "one second for every fish asked for.\n"
       "Level 1 asks for one fish. The levels grow without end: every third level asks for many fish of one "
       "kind, and from level 16 on the kinds are chosen at random. When the time runs out, the game is over."},
      {"Controls",
       "<b>Keyboard:</b> Left / Right (or H / L, keypad 4 / 6) move the boat; hold Down, Ctrl or Space to "
       "sink the hook, let go and it reels in. P pauses, Esc asks to leave, keypad - / + set the speed, "
       "Alt+Enter switches window and full screen, F11 minimises.\n"
       "<b>Mouse:</b> move left or right to steer; hold the left button to sink the hook.\n"
       "<b>Controller:</b> the stick or d-pad steers, down or A sinks the hook; in the menus A or Start "
       "chooses, B goes back.\n"
       "<b>Menus:</b> arrows and Enter, or point and click (the right button too). Y and N answer questions."},
      {"The ten fish", ""},
      {"Other catches", ""},
      {"Scoring and time",
       "The hook <b>only catches while it rises</b>: sink it below a fish, let go, and it hooks whatever it "
       "touches on the way up - one cast can bring up several catches.\n"
       "Every landed fish scores its points and adds <b>half a second</b>. When the last count reaches zero, "
       "every whole second left is worth <b>5 points</b>, and the next level starts.\n"
       "With 30 % of the time left the bar starts to blink red: hurry! "
       "If your score beats the tenth best, you may enter your name."},
      {"Network play",
       "Choose <b>Multiplayer</b>, type a game name and a player name, then <b>Create new game</b> - or "
       "pick a game in the list and <b>Join</b>. The list shows the games on your network; <b>IP...</b> "
       "finds a host by its address, and <b>I</b> there lists the games on the internet. <b>Refresh</b> "
       "searches again.\n"
       "In the game room every player presses <b>Ready</b>; the host sets the levels (2 to 16) and presses "
       "<b>Start</b>.\n"
       "The first to land the whole quota wins the level and 50 points times the level; the others pay for "
       "the fish they still owed. The <b>standings</b> show levels won, score, penalty and total."},
      {"Options and high scores",
       "<b>Options:</b> play in a window or full screen (Alt+Enter switches too), switch the music and the "
       "sound effects on or off, and type <b>Your info</b>, a short text sent with your world high scores.\n"
       "<b>High scores:</b> the ten best single-player games of this computer. After a game that enters the "
       "table, type your name and press Enter; tick the box to send the result to the world high-score page "
       "too. <b>World high scores</b> opens that page in your browser; <b>Clear table</b> starts the table "
       "afresh: Anonymous, 10000 down to 1000."},
  };
  const HelpPage& p = pages[page - 1];
  Text(cr, p.Title, Font{26, true}, 18, 8, pal::TextBlue, Align::Left, 0, 3, pal::White);
  // Right-aligned in a box 60 wide, so the text ends at x 712 whatever its width.
  Text(cr, std::to_string(page) + " / 7", Font{16, true}, W - 80, 14, pal::Navy, Align::Right, 60);
  cairo_move_to(cr, 18, 46);
  cairo_line_to(cr, W - 18, 46);
  SetColor(cr, pal::TextBlue, 0.5);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  if (page == 3) {
    // Fish kinds count from 1, so entry 0 of both tables is a filler that is never read.
    static const char* pts[11] = {"", "10", "10", "10", "10", "10", "20", "50", "50", "100", "100"};
    static const char* note[11] = {"", "", "", "", "", "", "", "", "swims at the bottom", "hangs level",
                                   "hook the tail!"};
    // Two rows of five: kind 7 has column 1 and row 1, which puts its cell at (158, 152).
    for (int k = 1; k <= 10; ++k) {
      const int col = (k - 1) % 5, row = (k - 1) / 5;
      const double cx = 18 + col * 140, cy = 50 + row * 102;
      FishSize s = FishSizeOf(k);
      // Shrinks a fish to fit 120 by 56 but never enlarges it. A size of 240 by 70 would give the
      // smaller of 0.5 and 0.8, so 0.5.
      double scale = std::min(1.0, std::min(120.0 / s.W, 56.0 / s.H));
      cairo_save(cr);
      // Centres the scaled fish in a box 130 by 56. The move comes before the scaling, so its
      // distances are page pixels and not fish pixels.
      cairo_translate(cr, cx + (130 - s.W * scale) / 2, cy + (56 - s.H * scale) / 2);
      cairo_scale(cr, scale, scale);
      DrawFish(cr, k, 0, FishPatterns(k), true);
      cairo_restore(cr);
      Text(cr, std::string(pts[k]) + " points", Font{17, true}, cx, cy + 57, k >= 9 ? pal::Red : pal::Navy,
           Align::Center, 130);
      // Tests the first character, so kinds with an empty note get no second line.
      if (*note[k]) Text(cr, note[k], Font{14, false}, cx, cy + 76, pal::Navy, Align::Center, 130);
    }
    Paragraph(cr, "The big one with the long tail must be hooked by its <b>tail</b>; hooked by the body it costs 50.",
              Font{15, false}, 18, 258, 700, pal::Navy);
    return;
  }
  if (page == 4) {
    static const char* what[6] = {"", "Old boot\n<b>-50</b> points", "Broken clock\n<b>-50</b> and a tenth of the time",
                                  "Gold coin\n<b>+50</b> points", "Green clock\n<b>+</b> a tenth of the time",
                                  "Treasure chest\nlies on the bottom\n<b>+100</b> points"};
    // Five columns 142 apart, each 134 wide: the last begins at 582 and ends at 716, inside the
    // page's 732.
    for (int k = 1; k <= 5; ++k) {
      const double cx = 14 + (k - 1) * 142;
      ObjectSize s = ObjectSizeOf(k);
      cairo_save(cr);
      cairo_translate(cr, cx + (134 - s.W * 1.3) / 2, 60 + (64 - s.H * 1.3) / 2);
      cairo_scale(cr, 1.3, 1.3);
      // Kind 5, the chest, is shown in its pattern 3; the others use their first pattern.
      DrawObject(cr, k, k == 5 ? 3 : 0);
      cairo_restore(cr);
      Paragraph(cr, what[k], Font{16, false}, cx + 4, 132, 130, pal::Navy);
    }
    Paragraph(cr,
              "Objects do not count for the quota. They drift across like fish; the chest waits on the sand and "
              "opens its lid. A hooked object swings on the hook until you land it.",
              Font{16, false}, 18, 220, 696, pal::Navy);
    return;
  }
  // Paragraphs with a little air between them, the picture on the right.
  std::string body = p.Body;
  double y = 54;
  size_t at = 0;
  // The last paragraph has no newline, so nl becomes the body's size and at one more than that,
  // which ends the loop. For "a\nb", at takes the values 0, 2 and 4, and 4 exceeds the size of 3.
  while (at <= body.size()) {
    size_t nl = body.find('\n', at);
    if (nl == std::string::npos) nl = body.size();
    // Paragraph returns the height it needed after wrapping, so each one starts 7 pixels below the
    // last. The width of 512 ends the text at x 530, short of the picture at 540.
    y += Paragraph(cr, body.substr(at, nl - at), Font{16.5, false}, 18, y, 512, pal::Navy) + 7;
    at = nl + 1;
  }
  HelpIllustration(cr, page);
}

}  // namespace

// Fills the archive; each Add draws at once and throws if a name is already taken. In the panel
// callbacks X and Y are the panel's place on the screen, and positions are written as screen
// coordinates minus X or Y, so they can be compared with the game's own.
void AddMenuPictures(Archive& a) {
  // Items 0..3 are reached by index: the menu background and the three scenes.
  a.Add("FonMenu", 800, 600, 1, [](cairo_t* cr, int) { DrawBackground(cr, 0); });
  a.Add("FonGame1", 800, 600, 1, [](cairo_t* cr, int) { DrawBackground(cr, 1); });
  a.Add("FonGame2", 800, 600, 1, [](cairo_t* cr, int) { DrawBackground(cr, 2); });
  a.Add("FonGame3", 800, 600, 1, [](cairo_t* cr, int) { DrawBackground(cr, 3); });

  for (const Place& b : MainMenuButtons()) AddButton(a, b.Name, b.W, b.H, b.Label);

  // Options.
  AddButton(a, "Win", 89, 18, "Window");
  AddButton(a, "Full", 143, 18, "Full screen");
  AddButton(a, "On", 34, 18, "On");
  AddButton(a, "Off", 43, 18, "Off");
  AddButton(a, "OptBack", 104, 23, "Back");
  a.Add("FonOpt", 734, 410, 1, [](cairo_t* cr, int) {
    // X and Y differ from panel to panel by a pixel, such as Y 128 here and 129 for the high
    // scores, so do not copy them from one callback to another.
    const double X = 33, Y = 128;
    DrawPanel(cr, 734, 410, "Options");
    // The x of 60 is already a panel coordinate; only y is converted. The extra 6 lifts the
    // 20-pixel text to row 96, beside the buttons that start at row 102.
    Label(cr, "Display", 60, 230 - Y - 6);
    Label(cr, "Music", 60, 278 - Y - 6);
    Label(cr, "Sound effects", 60, 326 - Y - 6);
    Label(cr, "Your info", 60, 368 - Y);
    Text(cr, "(sent with your world high scores)", Font{13, false}, 60, 392 - Y, pal::Navy);
    Face(cr, X, Y, 301, 230, 89, 18, "Window");
    Face(cr, X, Y, 447, 230, 143, 18, "Full screen");
    Face(cr, X, Y, 301, 278, 34, 18, "On");
    Face(cr, X, Y, 391, 278, 43, 18, "Off");
    // The music and sound rows paint equal faces, so the one lit "On" and the one lit "Off"
    // picture fit both rows.
    Face(cr, X, Y, 301, 326, 34, 18, "On");
    Face(cr, X, Y, 391, 326, 43, 18, "Off");
    DrawWell(cr, 292 - X, 361 - Y, 305, 44);
    Face(cr, X, Y, 41, 465, 104, 23, "Back");
  });

  // High scores.
  AddButton(a, "Clear", 182, 19, "Clear table");
  AddButton(a, "World", 262, 19, "World high scores");
  AddButton(a, "HScrBack", 104, 24, "Back");
  a.Add("FonHScr", 734, 410, 1, [](cairo_t* cr, int) {
    const double X = 33, Y = 129;
    DrawPanel(cr, 734, 410, "High Scores");
    DrawWell(cr, 62 - X, 212 - Y, 510, 246, pal::Cream);
    Text(cr, "#", Font{16, true}, 90 - X, 192 - Y, pal::Navy);
    Text(cr, "Name", Font{16, true}, 160 - X, 192 - Y, pal::Navy);
    // Right-aligned in a box from 440 to 540 on the screen, so the heading ends at 540 whatever
    // its width.
    Text(cr, "Score", Font{16, true}, 440 - X, 192 - Y, pal::Navy, Align::Right, 100);
    DrawTrophy(cr, 655 - X, 330 - Y);
    Face(cr, X, Y, 40, 465, 182, 19, "Clear table");
    Face(cr, X, Y, 372, 465, 262, 19, "World high scores");
    // This face matches the lit picture "HScrBack", which is 24 high; "OptBack" is only 23. The
    // help and both lobby panels paint the same size.
    Face(cr, X, Y, 41, 505, 104, 24, "Back");
  });

  // Help.
  AddButton(a, "Previos", 92, 17, "Previous");
  AddButton(a, "Next", 51, 17, "Next");
  a.Add("FonHelp", 736, 410, 1, [](cairo_t* cr, int) {
    const double X = 32, Y = 128;
    DrawPanel(cr, 736, 410, "Help");
    Face(cr, X, Y, 40, 465, 92, 17, "Previous");
    Face(cr, X, Y, 569, 465, 51, 17, "Next");
    Face(cr, X, Y, 41, 505, 104, 24, "Back");
  });
  // The upper limit must follow the number of entries in the table in DrawHelpPage. The pages have
  // no opaque background, so the help panel shows through.
  for (int p = 1; p <= 7; ++p)
    a.Add("Hlp" + std::to_string(p), 732, 285, 1, [p](cairo_t* cr, int) { DrawHelpPage(cr, p); });

  // Question panel: the game paints its texts on it (black and yellow).
  a.Add("Qtns", 400, 240, 1, [](cairo_t* cr, int) {
    RoundRect(cr, 3, 3, 394, 234, 20);
    FillShaded(cr, Hex(0x4A8FD4), 0, 0, 120, 240);
    RoundRect(cr, 11, 11, 378, 218, 14);
    SetColor(cr, pal::White, 0.8);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // A little float in the top left corner.
    Ellipse(cr, 32, 36, 7, 10);
    FillOutline(cr, pal::Red);
    cairo_rectangle(cr, 25, 36, 14, 10);
    SetColor(cr, pal::White);
    cairo_fill(cr);
    // The white lower half has covered part of the ellipse's outline, so the outline is drawn
    // again.
    Ellipse(cr, 32, 36, 7, 10);
    StrokeOutline(cr);
  });
  // Check box: the box is at rows 13..36, where the game tests the pointer.
  a.Add("Chk", 24, 37, 2, [](cairo_t* cr, int pattern) {
    RoundRect(cr, 1.5, 14.5, 21, 21, 5);
    FillShaded(cr, pal::White, 0, 13, 24, 37);
    // Pattern 0 is the empty box, pattern 1 the ticked one. The tick rises above the box to row
    // 12, which is why the picture has free rows over it.
    if (pattern == 1) {
      cairo_move_to(cr, 5, 24);
      cairo_line_to(cr, 10, 31);
      cairo_line_to(cr, 21, 12);
      SetColor(cr, pal::Outline);
      cairo_set_line_width(cr, 6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // The path is kept for the narrower green stroke, which leaves a dark rim of 1.5 pixels
      // around the tick.
      cairo_stroke_preserve(cr);
      SetColor(cr, pal::Green);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
    }
  });
  // Standings: blended with alpha 200 into (50, 90)-(750, 490).
  a.Add("Table", 700, 400, 1, [](cairo_t* cr, int) {
    const double X = 50, Y = 90;
    RoundRect(cr, 2, 2, 696, 396, 20);
    FillShaded(cr, Hex(0x16407A), 0, 0, 200, 400);
    RoundRect(cr, 9, 9, 682, 382, 14);
    SetColor(cr, pal::Highlight, 0.8);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // Inside the yellow frame; the heads and their rule above the scenes'
    // water line (Y 186..190), the game's rows (from Y 196) below it.
    Text(cr, "Standings", Font{22, true}, 0, 106 - Y, pal::Highlight, Align::Center, 700);
    const Font h{14, true};
    Text(cr, "#", h, 70 - X, 152 - Y, pal::Sky);
    Text(cr, "Player", h, 120 - X, 152 - Y, pal::Sky);
    Text(cr, "Levels", h, 312 - X, 152 - Y, pal::Sky);
    Text(cr, "Score", h, 420 - X, 152 - Y, pal::Sky);
    Text(cr, "Penalty", h, 520 - X, 152 - Y, pal::Sky);
    Text(cr, "Total", h, 650 - X, 152 - Y, pal::Sky);
    cairo_move_to(cr, 60 - X, 176 - Y);
    cairo_line_to(cr, 740 - X, 176 - Y);
    SetColor(cr, pal::Sky, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // An unlabelled plate, 70 wide and centred on screen x 400, the middle of the table.
    RoundRect(cr, 365 - X, 394 - Y, 70, 38, 14);
    FillShaded(cr, Hex(0x4A8FD4), 365 - X, 394 - Y, 400 - X, 432 - Y);
  });

  // Lobby.
  AddButton(a, "BCreate", 210, 36, "Create new game");
  AddButton(a, "BJoin", 210, 36, "Join game");
  AddButton(a, "BUpdate", 160, 30, "Refresh");
  AddButton(a, "BDirect", 110, 32, "IP...");
  AddButton(a, "BStart", 210, 36, "Start");
  AddButton(a, "BReady", 210, 36, "Ready");
  AddButton(a, "BRndCnt", 200, 30, "Levels to play");
  auto hintStrip = [](cairo_t* cr, double X, double Y) {
    // Given in screen coordinates like the faces, so both lobby panels get the strip at the same
    // place. It ends at row 579, just above the frame of a panel that reaches from 129 to 589.
    RoundRect(cr, 40 - X, 535 - Y, 740, 44, 8);
    SetColor(cr, pal::White, 0.7);
    cairo_fill(cr);
  };
  a.Add("FonMP", 756, 460, 1, [hintStrip](cairo_t* cr, int) {
    const double X = 33, Y = 129;
    DrawPanel(cr, 756, 460, "Multiplayer");
    Face(cr, X, Y, 50, 186, 210, 36, "Create new game");
    Face(cr, X, Y, 50, 233, 210, 36, "Join game");
    Label(cr, "Game name", 56, 308 - Y, 18);
    DrawWell(cr, 48 - X, 331 - Y, 234, 38);
    Label(cr, "Player name", 56, 378 - Y, 18);
    DrawWell(cr, 48 - X, 401 - Y, 234, 38);
    // The session list's title is the game's: it names the network or the internet.
    DrawWell(cr, 306 - X, 217 - Y, 473, 238, pal::Cream);
    Face(cr, X, Y, 322, 459, 160, 30, "Refresh");
    Face(cr, X, Y, 648, 457, 110, 32, "IP...");
    Face(cr, X, Y, 42, 505, 104, 24, "Back");
    hintStrip(cr, X, Y);
  });
  a.Add("FonMP2", 756, 460, 1, [hintStrip](cairo_t* cr, int) {
    const double X = 33, Y = 129;
    DrawPanel(cr, 756, 460, "Game Room");
    Face(cr, X, Y, 51, 185, 210, 36, "Start");
    Face(cr, X, Y, 51, 235, 210, 36, "Ready");
    Label(cr, "Players", 312, 180 - Y, 18);
    DrawWell(cr, 306 - X, 203 - Y, 473, 164, pal::Cream);
    Face(cr, X, Y, 321, 456, 200, 30, "Levels to play");
    // A dark well to the right of the "Levels to play" button; it is left empty here.
    DrawWell(cr, 538 - X, 446 - Y, 76, 40, pal::Navy);
    Face(cr, X, Y, 42, 505, 104, 24, "Back");
    hintStrip(cr, X, Y);
  });
  AddTimeBar(a);
}

}  // namespace artgen
