// The application icon: the boat on a bay in a rounded tile, a fish near the
// hook below it. Drawn on a 256-unit grid and scaled to each size.
#include <stdexcept>
#include <string>

#include "Art.h"

namespace artgen {
namespace {

void DrawIcon(cairo_t* cr) {
  // The tile: sky over water, outlined.
  RoundRect(cr, 8, 8, 240, 240, 44);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 8, 0, 104);
  cairo_pattern_add_color_stop_rgb(sky, 0, pal::Sky.R * 0.85, pal::Sky.G * 0.95, pal::Sky.B);
  cairo_pattern_add_color_stop_rgb(sky, 1, pal::Cream.R, pal::Cream.G, pal::Cream.B);
  cairo_set_source(cr, sky);
  cairo_fill(cr);
  cairo_pattern_destroy(sky);
  // The water from row 104 down, with a wavy top.
  cairo_move_to(cr, 0, 104);
  for (int i = 0; i < 8; ++i) cairo_curve_to(cr, i * 32 + 8, 96, i * 32 + 24, 112, i * 32 + 32, 104);
  cairo_line_to(cr, 256, 256);
  cairo_line_to(cr, 0, 256);
  cairo_close_path(cr);
  cairo_pattern_t* water = cairo_pattern_create_linear(0, 100, 0, 248);
  cairo_pattern_add_color_stop_rgb(water, 0, pal::Water.R, pal::Water.G, pal::Water.B);
  cairo_pattern_add_color_stop_rgb(water, 1, pal::Deep.R, pal::Deep.G, pal::Deep.B);
  cairo_set_source(cr, water);
  cairo_fill(cr);
  cairo_pattern_destroy(water);
  // The boat (its water line at row 106 of its picture) on the surface.
  cairo_save(cr);
  cairo_translate(cr, 58, 0);
  DrawBoat(cr);
  cairo_restore(cr);
  // The rod from the fisher's hand, the line from its tip down to the hook.
  cairo_move_to(cr, 115, 74);
  cairo_line_to(cr, 64, 30);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 7);
  cairo_stroke_preserve(cr);
  SetColor(cr, pal::WoodDark);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_move_to(cr, 64, 30);
  cairo_line_to(cr, 64, 186);
  SetColor(cr, pal::White, 0.9);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, 52, 182);
  cairo_scale(cr, 1.6, 1.6);
  DrawHookPicture(cr);
  cairo_restore(cr);
  // A big fish swimming up to the hook.
  cairo_save(cr);
  cairo_translate(cr, 84, 168);
  cairo_scale(cr, 1.4, 1.4);
  DrawFish(cr, 5, 1, 6, false);
  cairo_restore(cr);
  cairo_restore(cr);
  // The tile's outline over everything.
  RoundRect(cr, 8, 8, 240, 240, 44);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 8);
  cairo_stroke(cr);
}

}  // namespace

void WriteIcon(int size, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, size / 256.0, size / 256.0);
  DrawIcon(cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + path);
}

}  // namespace artgen
