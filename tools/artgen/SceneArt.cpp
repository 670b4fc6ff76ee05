// The full-screen backgrounds: item 0 the menu, items 1..3 the game scenes
// (a sunny bay, a reef at dusk, a calm lake).
#include <cmath>

#include "Art.h"

namespace artgen {
namespace {

// Paints the 800x600 backgrounds entirely from cairo shapes, with colours, sun position and random
// seed taken from a Scene row. DrawBackground works from back to front: sky, sun, clouds, the
// landmarks of the scene, water, then the sand and what lies on it. The menu then gets its title,
// fisher, fish and button faces and returns early, while the game scenes end with the quota band
// and the bottom panel. Later layers hide the loose ends of earlier ones, so the order of calls
// matters. The helpers share the cairo context, and with it the current path, source and line
// width.
constexpr double kSurface = 186;  // water line of the game scenes
constexpr double kHudTop = 556;

// SceneOf fills the fields by position: seven colours, the sun's centre, then the seed. A
// reordered field would silently take another one's value.
struct Scene {
  Rgb SkyTop, SkyLow, WaterTop, WaterDeep, SandLight, SandDark, Sun;
  double SunX, SunY;
  uint32_t Seed;
};

// which must be 0 to 3, as the index is not checked. The table is static, so the returned
// reference stays valid after the call.
const Scene& SceneOf(int which) {
  static const Scene s[4] = {
      {Hex(0x3FB0F0), Hex(0xC8EEFF), Hex(0x48C3E8), Hex(0x0A3A72), Hex(0xF6DC98), Hex(0xD9AE5E), Hex(0xFFE45C), 46, 44, 11},
      {Hex(0x3FB0F0), Hex(0xC8EEFF), Hex(0x3CC6E0), Hex(0x0A4276), Hex(0xF6DC98), Hex(0xD9AE5E), Hex(0xFFE45C), 46, 44, 101},
      {Hex(0x5B4C9E), Hex(0xFFB27A), Hex(0x7A78C8), Hex(0x1B1450), Hex(0xE9C489), Hex(0xB98650), Hex(0xFF8A3C), 60, 120, 202},
      {Hex(0x8FD6F2), Hex(0xE6F8EE), Hex(0x5CC2B4), Hex(0x10485A), Hex(0xD8C79A), Hex(0xA69366), Hex(0xFFF08A), 46, 44, 303},
  };
  return s[which];
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Rgb a, Rgb b, double x0 = 0, double x1 = 800) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(g, 0, a.R, a.G, a.B);
  cairo_pattern_add_color_stop_rgb(g, 1, b.R, b.G, b.B);
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  // The context keeps its own reference to the gradient as its source, so dropping this one here
  // is fine.
  cairo_pattern_destroy(g);
}

// (x, y) is the centre of the left puff, not of the cloud; at scale 1 the cloud reaches from x -
// 26 to x + 70. The four puffs go into one path and one fill, so a half transparent cloud shows no
// darker or lighter overlaps.
void Cloud(cairo_t* cr, double x, double y, double s, double alpha = 1.0) {
  cairo_new_path(cr);
  Ellipse(cr, x, y, 26 * s, 14 * s);
  Ellipse(cr, x + 22 * s, y - 8 * s, 20 * s, 16 * s);
  Ellipse(cr, x + 46 * s, y, 24 * s, 13 * s);
  Ellipse(cr, x + 22 * s, y + 4 * s, 30 * s, 11 * s);
  SetColor(cr, pal::White, alpha);
  cairo_fill(cr);
  // Shade on the lower right, away from the sun.
  Ellipse(cr, x + 30 * s, y + 7 * s, 30 * s, 6 * s);
  // The shade fades along with the cloud: at alpha 0.55 it is drawn at about 0.25.
  SetColor(cr, Hex(0xA9CFEA), 0.45 * alpha);
  cairo_fill(cr);
}

void Sun(cairo_t* cr, const Scene& sc) {
  // The glow fades to nothing at radius 110, and beyond that the gradient stays fully transparent,
  // so painting the whole canvas changes just the area round the sun. In scene 2 it reaches y 230,
  // below the water line, where Water later covers it.
  cairo_pattern_t* g = cairo_pattern_create_radial(sc.SunX, sc.SunY, 10, sc.SunX, sc.SunY, 110);
  cairo_pattern_add_color_stop_rgba(g, 0, sc.Sun.R, sc.Sun.G, sc.Sun.B, 0.6);
  cairo_pattern_add_color_stop_rgba(g, 1, sc.Sun.R, sc.Sun.G, sc.Sun.B, 0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  Ellipse(cr, sc.SunX, sc.SunY, 26, 26);
  SetColor(cr, sc.Sun);
  // Keeps the disc's path so that the rim is stroked along the same edge.
  cairo_fill_preserve(cr);
  SetColor(cr, Darker(sc.Sun, 0.15));
  cairo_set_line_width(cr, kOutlineWidth);
  cairo_stroke(cr);
}

// Light rays falling from the top left into the water.
void Rays(cairo_t* cr, double top, double bottom, double alpha, uint32_t seed) {
  Rng rng(seed);
  cairo_save(cr);
  // Rays start as far left as x -40 and slant to the right, so without this clip they could leave
  // the water box. The restore at the end lifts it again for later drawing.
  cairo_rectangle(cr, 0, top, 800, bottom - top);
  cairo_clip(cr);
  for (int i = 0; i < 7; ++i) {
    double x = rng.Uniform(-40, 760), w = rng.Uniform(18, 50);
    // Shifts the foot of the ray right by 45 percent of the depth: from 186 to 516 that is 148.5
    // pixels. The ray also widens 2.2 times, from 20 pixels at the top to 44 at the bottom.
    double slant = 0.45 * (bottom - top);
    cairo_move_to(cr, x, top);
    cairo_line_to(cr, x + w, top);
    cairo_line_to(cr, x + w * 2.2 + slant, bottom);
    cairo_line_to(cr, x + slant, bottom);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, alpha);
    // Fading to zero at the bottom keeps the lower edge of the ray from showing.
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  cairo_restore(cr);
}

// The gradient is opaque and hides everything drawn below the water line, such as the lower half
// of the island. Water therefore has to come after the landmarks and before the sand.
void Water(cairo_t* cr, const Scene& sc, double top, double bottom) {
  VerticalGradient(cr, top, bottom, sc.WaterTop, sc.WaterDeep);
  Rays(cr, top, bottom - 40, 0.16, sc.Seed);
  // The bright line of the surface.
  cairo_rectangle(cr, 0, top, 800, 3);
  SetColor(cr, pal::White, 0.55);
  cairo_fill(cr);
  // Faint ripples just under the surface.
  Rng rng(sc.Seed + 5);
  // Set once for all ripples: a stroke clears the path but leaves source and line width in place.
  SetColor(cr, pal::White, 0.18);
  cairo_set_line_width(cr, 2);
  for (int i = 0; i < 16; ++i) {
    double x = rng.Uniform(0, 780), y = top + rng.Uniform(10, 70);
    cairo_move_to(cr, x, y);
    cairo_curve_to(cr, x + 8, y - 3, x + 16, y + 3, x + 26, y);
    cairo_stroke(cr);
  }
}

void Stone(cairo_t* cr, double x, double y, double rx, double ry, Rgb c) {
  Ellipse(cr, x, y, rx, ry);
  FillShaded(cr, c, x - rx, y - ry, x + rx, y + ry);
  // The glint sits up and to the left of the centre, in line with the light that FillShaded
  // assumes.
  Ellipse(cr, x - rx * 0.35, y - ry * 0.4, rx * 0.3, ry * 0.22);
  SetColor(cr, pal::White, 0.35);
  cairo_fill(cr);
}

void Shell(cairo_t* cr, double x, double y, double s, Rgb c) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, s, s);
  cairo_move_to(cr, 0, 0);
  // With y pointing down, angles between pi and 2 pi lie above the centre, so the fan opens
  // upwards from its hinge at (x, y).
  cairo_arc(cr, 0, 0, 10, M_PI * 1.05, M_PI * 1.95);
  cairo_close_path(cr);
  // The finished path keeps its scaled shape after the restore, while the outline is drawn at
  // normal width. The coordinates below are in the outer space again, which is why they multiply
  // by s themselves.
  cairo_restore(cr);
  FillShaded(cr, c, x - 10 * s, y - 10 * s, x + 10 * s, y);
  SetColor(cr, pal::Outline, 0.6);
  cairo_set_line_width(cr, 1);
  for (int i = 1; i < 5; ++i) {
    // Splits the fan into five equal parts and draws the four inner ribs, at 1.23, 1.41, 1.59 and
    // 1.77 pi.
    double a = M_PI * (1.05 + 0.9 * i / 5.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 9 * s * std::cos(a), y + 9 * s * std::sin(a));
  }
  // One stroke for all ribs, so the translucent colour does not build up at the hinge where they
  // meet.
  cairo_stroke(cr);
}

void Starfish(cairo_t* cr, double x, double y, double r, Rgb c) {
  // With an empty path the first line_to of the loop acts as a move_to; a leftover point would be
  // joined to the star.
  cairo_new_path(cr);
  for (int i = 0; i < 10; ++i) {
    double a = -M_PI / 2 + i * M_PI / 5;
    // Even steps are tips and odd steps are notches: for r = 10 the radius alternates between 10
    // and 4.5. Heights are then flattened to 0.7, as if the star lay on the sand.
    double rr = (i % 2 == 0) ? r : r * 0.45;
    cairo_line_to(cr, x + rr * std::cos(a), y + rr * 0.7 * std::sin(a));
  }
  cairo_close_path(cr);
  FillShaded(cr, c, x - r, y - r, x + r, y + r);
}

void Bottom(cairo_t* cr, const Scene& sc, double top, int which, double bottomY = kHudTop) {
  // One generator feeds rocks, grains, stones, shells and starfish in turn, so an added or removed
  // draw moves everything after it.
  Rng rng(sc.Seed + 9);
  // Far rocks, faded by the water.
  for (int i = 0; i < 5; ++i) {
    double x = rng.Uniform(0, 800), w = rng.Uniform(60, 140), h = rng.Uniform(30, 70);
    // The ellipses are centred just below the sand line and the sand then covers their lower part.
    // In the game scenes a tall rock can reach past bottomY, where Hud paints over it.
    Ellipse(cr, x, top + 8, w, h * (which == 0 ? 0.5 : 1.0));
    SetColor(cr, Mix(sc.WaterDeep, sc.WaterTop, 0.35), 0.7);
    cairo_fill(cr);
  }
  // The sand, with a soft wavy edge.
  cairo_move_to(cr, 0, bottomY);
  cairo_line_to(cr, 0, top);
  // Two waves of 6 and 3 pixels keep the edge within 9 pixels of top, and which shifts the longer
  // wave so that the scenes differ.
  for (int x = 0; x <= 800; x += 20) cairo_line_to(cr, x, top + 6 * std::sin(x / 70.0 + which) + 3 * std::sin(x / 23.0));
  cairo_line_to(cr, 800, bottomY);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, top - 8, 0, bottomY);
  cairo_pattern_add_color_stop_rgb(g, 0, sc.SandLight.R, sc.SandLight.G, sc.SandLight.B);
  cairo_pattern_add_color_stop_rgb(g, 1, sc.SandDark.R, sc.SandDark.G, sc.SandDark.B);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  StrokeOutline(cr);
  // Grains.
  for (int i = 0; i < 260; ++i) {
    double x = rng.Uniform(0, 800), y = rng.Uniform(top + 8, bottomY - 2);
    cairo_rectangle(cr, x, y, 1.5, 1.5);
    SetColor(cr, Darker(sc.SandDark, 0.2), 0.35);
    cairo_fill(cr);
  }
  // Stones, shells and starfish, spread along the bottom.
  const Rgb stones[3] = {Hex(0x9AA3AD), Hex(0x7F8A78), Hex(0xB09C86)};
  for (int i = 0; i < 9; ++i) {
    // The margins keep stones on the sand. Scene 1 has just 28 pixels of it, from 528 to 556, so y
    // falls between 540 and 546, and a stone of half height 9 still ends above the panel.
    double x = rng.Uniform(15, 785), y = rng.Uniform(top + 12, bottomY - 10);
    Stone(cr, x, y, rng.Uniform(7, 16), rng.Uniform(5, 9), stones[i % 3]);
  }
  const Rgb shells[3] = {Hex(0xF7B6C2), Hex(0xFFF1E0), Hex(0xF9C98A)};
  for (int i = 0; i < 6; ++i) {
    double x = rng.Uniform(20, 780), y = rng.Uniform(top + 16, bottomY - 6);
    Shell(cr, x, y, rng.Uniform(0.7, 1.1), shells[i % 3]);
  }
  for (int i = 0; i < 2; ++i) Starfish(cr, rng.Uniform(60, 740), rng.Uniform(top + 14, bottomY - 12), 10, which == 3 ? Hex(0xE8A33C) : Hex(0xF26B5B));
}

void Coral(cairo_t* cr, double x, double y, double s, Rgb c) {
  // A branching coral, drawn as thick rounded strokes.
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Both control points lie at half height, one above each end, so a branch leaves and arrives
  // vertically with a soft bend between.
  auto branch = [&](double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_curve_to(cr, x0, (y0 + y1) / 2, x1, (y0 + y1) / 2, x1, y1);
  };
  branch(x, y, x, y - 50 * s);
  branch(x, y - 20 * s, x - 22 * s, y - 56 * s);
  branch(x, y - 26 * s, x + 24 * s, y - 62 * s);
  branch(x - 12 * s, y - 40 * s, x - 30 * s, y - 42 * s);
  branch(x + 14 * s, y - 46 * s, x + 34 * s, y - 40 * s);
  SetColor(cr, pal::Outline);
  // All five branches are one path. The dark stroke goes first and the coloured one over it,
  // leaving a 2 pixel rim round the whole coral and no lines where branches join: at s = 1 the
  // widths are 14 and then 10.
  cairo_set_line_width(cr, 10 * s + 2 * kOutlineWidth);
  cairo_stroke_preserve(cr);
  SetColor(cr, c);
  cairo_set_line_width(cr, 10 * s);
  cairo_stroke_preserve(cr);
  SetColor(cr, Lighter(c, 0.4));
  cairo_set_line_width(cr, 3 * s);
  cairo_translate(cr, -2 * s, -1 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void BrainCoral(cairo_t* cr, double x, double y, double rx, Rgb c) {
  cairo_new_path(cr);
  // The upper half of a circle, with its flat side on y.
  cairo_arc(cr, x, y, rx, M_PI, 2 * M_PI);
  cairo_close_path(cr);
  FillShaded(cr, c, x - rx, y - rx, x + rx, y);
  SetColor(cr, Darker(c, 0.3), 0.8);
  cairo_set_line_width(cr, 1.5);
  // Grooves at 0.3, 0.52, 0.74 and 0.96 of the radius, so four for any size. Their arcs stop short
  // of the flat base.
  for (double r = rx * 0.3; r < rx; r += rx * 0.22) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, M_PI * 1.05, M_PI * 1.95);
    cairo_stroke(cr);
  }
}

void Hud(cairo_t* cr) {
  // This opaque strip from y 556 to the lower edge covers whatever the sand and its rocks left
  // there, so Hud has to run after Bottom.
  cairo_rectangle(cr, 0, kHudTop, 800, 600 - kHudTop);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, kHudTop, 0, 600);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.16, 0.22, 0.40);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.08, 0.11, 0.24);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_move_to(cr, 0, kHudTop + 1);
  cairo_line_to(cr, 800, kHudTop + 1);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // The dark line fills y 556 to 558 and this faint light one lies right below it, which gives the
  // panel a raised edge.
  cairo_move_to(cr, 0, kHudTop + 3);
  cairo_line_to(cr, 800, kHudTop + 3);
  SetColor(cr, pal::White, 0.25);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const Font f{15, true};
  Text(cr, "Level", f, 14, 567, pal::Sky);
  Text(cr, "Time", f, 140, 578, pal::Sky);
  Text(cr, "Score", f, 636, 569, pal::Sky);
  // The sunk slot of the time bar (the game draws the bar at 187, 579, 429 wide).
  RoundRect(cr, 184, 576, 435, 23, 5);
  // The slot runs from x 184 to 619, so a full bar from 187 to 616 keeps 3 pixels free on either
  // side.
  SetColor(cr, Hex(0x050A1C));
  cairo_fill(cr);
}

// Top band behind the quota icons and counters, so they read on any sky.
void QuotaBand(cairo_t* cr) {
  // Starts 12 pixels above the picture, so the top border stays out of view and the band seems to
  // hang from the edge, down to y 58.
  RoundRect(cr, 90, -12, 702, 70, 14);
  SetColor(cr, pal::White, 0.45);
  cairo_fill_preserve(cr);
  SetColor(cr, pal::White, 0.8);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void PalmIsland(cairo_t* cr) {
  // The ellipse reaches down to y 208 plus its outline, but Water covers it from y 186, leaving a
  // low mound.
  Ellipse(cr, 640, kSurface + 2, 110, 22);
  FillShaded(cr, Hex(0xF3D88E), 530, 164, 750, 190);
  // Trunk.
  cairo_move_to(cr, 650, kSurface - 14);
  cairo_curve_to(cr, 648, 150, 660, 120, 676, 96);
  cairo_line_to(cr, 684, 100);
  cairo_curve_to(cr, 670, 122, 660, 152, 662, kSurface - 14);
  cairo_close_path(cr);
  FillShaded(cr, pal::Wood, 650, 96, 684, 180);
  // Leaves.
  const double lx = 680, ly = 98;
  for (int i = 0; i < 6; ++i) {
    // Six leaves fan out from just below horizontal on the left, over the top, to below horizontal
    // on the right. The extra 14 pixels in the height of the tip make them droop.
    double a = M_PI * (0.95 + i * 0.24);
    double ex = lx + 52 * std::cos(a), ey = ly + 30 * std::sin(a) + 14;
    cairo_move_to(cr, lx, ly);
    cairo_curve_to(cr, lx + 30 * std::cos(a - 0.3), ly + 30 * std::sin(a - 0.3) - 8, ex, ey - 6, ex, ey);
    cairo_curve_to(cr, ex - 4, ey - 2, lx + 20 * std::cos(a + 0.3), ly + 20 * std::sin(a + 0.3), lx, ly);
    cairo_close_path(cr);
    FillShaded(cr, pal::Green, lx - 50, ly - 30, lx + 50, ly + 30);
  }
}

void Hills(cairo_t* cr, Rgb far, Rgb near) {
  cairo_move_to(cr, 0, kSurface);
  cairo_curve_to(cr, 120, 120, 260, 150, 380, 160);
  cairo_curve_to(cr, 480, 140, 600, 110, 800, 150);
  cairo_line_to(cr, 800, kSurface);
  cairo_close_path(cr);
  FillShaded(cr, far, 0, 110, 0, kSurface, false);
  // Pines on the near hill.
  Rng rng(77);
  for (int i = 0; i < 16; ++i) {
    // Trees stand 24 pixels apart, shifted by up to 6 either way, and are 22 wide, so neighbours
    // may overlap and the later one lies in front.
    double x = 420 + i * 24 + rng.Uniform(-6, 6), base = kSurface - 2, h = rng.Uniform(34, 56);
    cairo_move_to(cr, x, base - h);
    cairo_line_to(cr, x + 11, base);
    cairo_line_to(cr, x - 11, base);
    cairo_close_path(cr);
    FillShaded(cr, near, x - 11, base - h, x + 11, base);
  }
}

void Reeds(cairo_t* cr, double x0, double n, uint32_t seed) {
  Rng rng(seed);
  for (int i = 0; i < n; ++i) {
    // Roots are 7 pixels apart with up to 2 of shift either way, so reeds never swap places. They
    // start 2 pixels below the water line, where Water hides the feet.
    const double x = x0 + i * 7 + rng.Uniform(-2, 2), h = rng.Uniform(40, 70), lean = rng.Uniform(-6, 6);
    cairo_move_to(cr, x, kSurface + 2);
    cairo_curve_to(cr, x, kSurface - h * 0.5, x + lean, kSurface - h * 0.8, x + lean * 1.3, kSurface - h);
    SetColor(cr, pal::Outline);
    cairo_set_line_width(cr, 5);
    cairo_stroke_preserve(cr);
    SetColor(cr, Hex(0x6FAE4A));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    // Every third reed, from the second on, gets a brown head: 3 of the 9 on the left and 4 of the
    // 12 on the right. It starts 4 pixels above the tip and so covers it.
    if (i % 3 == 1) {
      RoundRect(cr, x + lean * 1.3 - 3, kSurface - h - 4, 6, 16, 3);
      FillShaded(cr, Hex(0x8A5A34), x - 3, kSurface - h - 4, x + 3, kSurface - h + 12);
    }
  }
}

void ReefArches(cairo_t* cr, Rgb c) {
  cairo_move_to(cr, 520, kSurface);
  cairo_curve_to(cr, 540, 130, 600, 118, 640, 140);
  cairo_curve_to(cr, 680, 120, 740, 128, 760, kSurface);
  cairo_line_to(cr, 716, kSurface);
  // Runs back from right to left under the outer contour and cuts the opening between x 650 and
  // 716; closing the path then forms the foot of the wide left pillar.
  cairo_curve_to(cr, 700, 160, 660, 160, 650, kSurface);
  cairo_close_path(cr);
  FillShaded(cr, c, 520, 118, 760, kSurface);
}

}  // namespace

void DrawBackground(cairo_t* cr, int which) {
  const Scene& sc = SceneOf(which);
  // The menu's water line lies 36 pixels higher than that of the game scenes.
  const double surface = which == 0 ? 150 : kSurface;
  VerticalGradient(cr, 0, surface, sc.SkyTop, sc.SkyLow);
  Sun(cr, sc);
  Rng rng(sc.Seed);
  for (int i = 0; i < 4; ++i) Cloud(cr, rng.Uniform(150, 720), rng.Uniform(60, 120), rng.Uniform(0.7, 1.1), which == 2 ? 0.55 : 0.95);
  if (which == 1) PalmIsland(cr);
  if (which == 2) ReefArches(cr, Hex(0x7C5A8C));
  if (which == 3) {
    Hills(cr, Hex(0x79B37A), Hex(0x2E7A4A));
    Reeds(cr, 4, 9, 31);
    Reeds(cr, 716, 12, 47);
  }
  Water(cr, sc, surface, which == 0 ? 600 : kHudTop);
  if (which == 0) {
    // The menu: a title over the sky and the seven labels, unlit, where the
    // buttons light up.
    Bottom(cr, sc, 540, 0, 600);
    // The title is set twice in the same place, first with a wide navy outline and then without,
    // so the letter faces end up over the outline.
    Text(cr, "Tarnwick", Font{92, true}, 0, 6, pal::Highlight, Align::Center, 800, 10, pal::Navy);
    Text(cr, "Tarnwick", Font{92, true}, 0, 6, pal::Highlight, Align::Center, 800);
    // High enough that the sub-screens' title plaques (from y 132) stand clear of it.
    Text(cr, "M U L T I P L A Y E R", Font{20, true}, 0, 103, pal::White, Align::Center, 800, 5, pal::Navy);
    Text(cr, "M U L T I P L A Y E R", Font{20, true}, 0, 103, pal::White, Align::Center, 800);
    // A fisher on the surface at the right, his hook hanging down.
    const double bx = 652, by = 150 - 106;
    // A short piece of line from y 186 to 194 that bridges the float and the hook drawn below.
    cairo_move_to(cr, bx + 7.5, by + 142);
    cairo_line_to(cr, bx + 7.5, by + 150);
    SetColor(cr, pal::Outline, 0.85);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_save(cr);
    // The shifts add up: boat at 652, 44, rod at 659, 81, float at 652, 135 and hook at 652, 191.
    // The -7 undoes the rod's sideways step. GameScene spaces player, rod and float the same way,
    // with the player also 106 pixels above the water line.
    cairo_translate(cr, bx, by);
    DrawBoat(cr);
    cairo_translate(cr, 7, 37);
    DrawRod(cr, 0);
    cairo_translate(cr, -7, 54);
    DrawFloat(cr);
    cairo_translate(cr, 0, 56);
    DrawHookPicture(cr);
    cairo_restore(cr);
    // Fish around the button column.
    struct Deco { int Kind; double X, Y, S; bool Right; };
    const Deco deco[] = {{9, 40, 200, 1.2, true}, {3, 160, 330, 1.3, true}, {6, 40, 420, 1.1, true},
                         {10, 600, 236, 1.0, false}, {2, 640, 320, 1.4, false}, {7, 600, 430, 1.1, false},
                         {1, 190, 480, 1.0, true}};
    for (const Deco& d : deco) {
      cairo_save(cr);
      cairo_translate(cr, d.X, d.Y);
      // Scaling after the translation keeps the position in plain pixels and enlarges the fish
      // from its own origin.
      cairo_scale(cr, d.S, d.S);
      DrawFish(cr, d.Kind, 0, FishPatterns(d.Kind), d.Right);
      cairo_restore(cr);
    }
    for (const Place& b : MainMenuButtons()) DrawButtonFace(cr, b.X, b.Y, b.W, b.H, b.Label, false);
    // The menu has no quota band or bottom panel; its sand runs down to y 600.
    return;
  }
  if (which == 2) {
    Bottom(cr, sc, 522, which);
    // Corals come after Bottom so that they stand in front of the sand, with their feet between
    // its edge near 522 and the panel at 556.
    Coral(cr, 120, 540, 1.0, Hex(0xF2647E));
    Coral(cr, 500, 548, 0.8, Hex(0xFF9F43));
    Coral(cr, 730, 544, 1.1, Hex(0xC86DD7));
    BrainCoral(cr, 260, 548, 26, Hex(0xE5B94E));
    BrainCoral(cr, 660, 552, 20, Hex(0x8ED081));
  } else {
    Bottom(cr, sc, which == 1 ? 528 : 516, which);
  }
  QuotaBand(cr);
  Hud(cr);
}

}  // namespace artgen
