/*
 * Supplies the colour, shape and text helpers that picture callbacks draw with, and turns those
 * callbacks into named sheets of equal cells. The shape helpers only append a path, and the fill
 * and stroke helpers then use it up, so a shape must come before its paint. Measuring and drawing
 * text share one layout builder and therefore agree. Archive keeps its sheets in the order they
 * were added, encodes them as PNG entries, and can paint single cells onto another context.
 */
#include "Paint.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace artgen {

// Linear per channel: t 0 gives a, 1 gives b, and values outside that range are not limited.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t}; }
Rgb Lighter(Rgb c, double t) { return Mix(c, pal::White, t); }
// Moves towards a very dark blue instead of black, so shadows keep a slight blue tint.
Rgb Darker(Rgb c, double t) { return Mix(c, Rgb{0, 0, 0.08}, t); }

void SetColor(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.R, c.G, c.B, a); }

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Larger radii would make the corner arcs overlap. A strip 5 high that asks for 3 gets 2.5.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path the first arc would be joined by a line to the current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  // The path survives the restore, but the scaling does not, so a later stroke has an even width
  // all round. Neither radius may be 0, as Cairo rejects such a scale.
  cairo_restore(cr);
}

// The two points set the direction of the shading, not the area filled: that is the current path,
// which is used up either way.
void FillShaded(cairo_t* cr, Rgb c, double x0, double y0, double x1, double y1, bool outline) {
  // Light comes from the top left in every picture.
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
  Rgb hi = Lighter(c, 0.35), lo = Darker(c, 0.22);
  cairo_pattern_add_color_stop_rgb(g, 0, hi.R, hi.G, hi.B);
  cairo_pattern_add_color_stop_rgb(g, 0.45, c.R, c.G, c.B);
  cairo_pattern_add_color_stop_rgb(g, 1, lo.R, lo.G, lo.B);
  cairo_set_source(cr, g);
  if (outline) {
    cairo_fill_preserve(cr);
    StrokeOutline(cr);
  } else {
    cairo_fill(cr);
  }
  // The context holds its own reference to its source, so ours can be dropped here.
  cairo_pattern_destroy(g);
}

void FillOutline(cairo_t* cr, Rgb c, double width) {
  SetColor(cr, c);
  cairo_fill_preserve(cr);
  StrokeOutline(cr, width);
}

// Uses up the path and leaves colour, width, round joins and round caps set in the context;
// callers that need the old values must save them first.
void StrokeOutline(cairo_t* cr, double width) {
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

namespace {

// The caller owns the layout and must release it with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, const std::string& text, Font f, bool markup) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Fixed font options so that the output does not depend on the desktop settings.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), fo);
  cairo_font_options_destroy(fo);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
  // The layout existed before its context was altered, so it must be told to drop what it has
  // cached.
  pango_layout_context_changed(layout);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, "Comic Neue");
  pango_font_description_set_weight(d, f.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in device units, so f.Px means pixels whatever the resolution set above.
  pango_font_description_set_absolute_size(d, f.Px * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  if (markup)
    pango_layout_set_markup(layout, text.c_str(), -1);
  else
    pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

}  // namespace

double TextWidth(cairo_t* cr, const std::string& text, Font f) {
  PangoLayout* l = MakeLayout(cr, text, f, false);
  int w, h;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return w;
}

double TextHeight(cairo_t* cr, const std::string& text, Font f) {
  PangoLayout* l = MakeLayout(cr, text, f, false);
  int w, h;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return h;
}

// Returns the box of the visible glyphs, its top counted from the layout's top, and not the line
// height that TextHeight gives.
Ink TextInk(cairo_t* cr, const std::string& text, Font f) {
  PangoLayout* l = MakeLayout(cr, text, f, false);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(l, &ink, &logical);
  g_object_unref(l);
  return {static_cast<double>(ink.y), static_cast<double>(ink.height)};
}

// Plain text, so markup characters print as they are. w matters only for centred and right-aligned
// text.
double Text(cairo_t* cr, const std::string& text, Font f, double x, double y, Rgb c, Align al, double w,
            double outlineWidth, Rgb outline) {
  PangoLayout* l = MakeLayout(cr, text, f, false);
  int tw, th;
  pango_layout_get_pixel_size(l, &tw, &th);
  double tx = x;
  if (al == Align::Center) tx = x + (w - tw) / 2.0;
  if (al == Align::Right) tx = x + w - tw;
  cairo_save(cr);
  cairo_move_to(cr, std::round(tx), std::round(y));
  if (outlineWidth > 0) {
    pango_cairo_layout_path(cr, l);
    SetColor(cr, outline);
    cairo_set_line_width(cr, outlineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    // The stroke cleared the current point. Filling after it hides the inner half, so a width of 3
    // shows 1.5 around the letters.
    cairo_move_to(cr, std::round(tx), std::round(y));
  }
  SetColor(cr, c);
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
  g_object_unref(l);
  return tw;
}

// Takes markup, so a literal & or < must be escaped. Returns the wrapped height for stacking
// paragraphs.
double Paragraph(cairo_t* cr, const std::string& markup, Font f, double x, double y, double w, Rgb c) {
  PangoLayout* l = MakeLayout(cr, markup, f, true);
  pango_layout_set_width(l, static_cast<int>(w * PANGO_SCALE));
  pango_layout_set_wrap(l, PANGO_WRAP_WORD);
  int tw, th;
  pango_layout_get_pixel_size(l, &tw, &th);
  cairo_save(cr);
  cairo_move_to(cr, x, y);
  SetColor(cr, c);
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
  g_object_unref(l);
  return th;
}

void Archive::Add(const std::string& name, int w, int h, int count, const PatternFn& draw) {
  for (const auto& p : items_)
    if (p.Name == name) throw std::runtime_error("picture drawn twice: " + name);
  Picture p;
  p.Name = name;
  p.W = w;
  p.H = h;
  p.Count = count;
  // Aims at sheets no wider than 2048: ten cells of 300 make 6 columns and 2 rows. A wider cell
  // gets one column. Both w and count must be at least 1, as each ends up as a divisor.
  p.Columns = std::min(count, std::max(1, 2048 / w));
  const int rows = (count + p.Columns - 1) / p.Columns;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.Columns * w, rows * h);
  p.Sheet.reset(s, cairo_surface_destroy);
  for (int i = 0; i < count; ++i) {
    // A new context for every pattern, so neither the clip nor any drawing state carries over to
    // the next cell.
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, (i % p.Columns) * w, (i / p.Columns) * h);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    draw(cr, i);
    cairo_destroy(cr);
  }
  cairo_surface_flush(s);
  items_.push_back(std::move(p));
}

const Picture& Archive::Find(const std::string& name) const {
  for (const auto& p : items_)
    if (p.Name == name) return p;
  throw std::runtime_error("Image '" + name + "' not found");
}

namespace {
// Cairo delivers the file in pieces, so each call appends to the vector behind closure.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int len) {
  auto* v = static_cast<std::vector<uint8_t>*>(closure);
  v->insert(v->end(), data, data + len);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::vector<tw::dxg::Entry> Archive::Entries() const {
  std::vector<tw::dxg::Entry> out;
  for (const auto& p : items_) {
    tw::dxg::Entry e;
    e.Name = p.Name;
    e.PatternWidth = p.W;
    e.PatternHeight = p.H;
    e.PatternCount = p.Count;
    e.Columns = p.Columns;
    if (cairo_surface_write_to_png_stream(p.Sheet.get(), AppendPng, &e.Png) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("cannot encode " + p.Name);
    out.push_back(std::move(e));
  }
  return out;
}

void Archive::Blit(cairo_t* cr, const Picture& p, int pattern, double x, double y, double alpha) {
  Stretch(cr, p, pattern, x, y, p.W, p.H, alpha);
}

void Archive::Stretch(cairo_t* cr, const Picture& p, int pattern, double x, double y, double w, double h,
                      double alpha) {
  if (w <= 0 || h <= 0) return;
  // A pattern number out of range shows the first or last cell.
  pattern = std::clamp(pattern, 0, p.Count - 1);
  const double sx = (pattern % p.Columns) * p.W, sy = (pattern / p.Columns) * p.H;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  // The whole sheet is the source; the clip keeps the neighbouring cells out.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / p.W, h / p.H);
  cairo_set_source_surface(cr, p.Sheet.get(), -sx, -sy);
  // The filter belongs to the source pattern, so it is set after the source. Nearest sampling also
  // avoids blending in pixels from the next cell.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace artgen
