// Shared drawing helpers of artgen: the picture sheets, the palette, outlines
// and text set by pango in Comic Neue.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/Dxg.h"

namespace artgen {

struct Rgb {
  double R, G, B;
};
constexpr Rgb Hex(unsigned v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Lighter(Rgb c, double t = 0.35);
Rgb Darker(Rgb c, double t = 0.3);

// One palette for every picture.
namespace pal {
constexpr Rgb Outline = Hex(0x1E2A46);
constexpr Rgb TextBlue = Hex(0x287DFF);   // the game's TextColor
constexpr Rgb Highlight = Hex(0xFFD200);  // the game's HighlightColor
constexpr Rgb Navy = Hex(0x1B3A6B);
constexpr Rgb Cream = Hex(0xFFF6DC);
constexpr Rgb Paper = Hex(0xFDF1CF);
constexpr Rgb Wood = Hex(0xB9773A);
constexpr Rgb WoodDark = Hex(0x7A4A22);
constexpr Rgb Sand = Hex(0xF2D38B);
constexpr Rgb Sky = Hex(0x7FD3F7);
constexpr Rgb Water = Hex(0x2FA3D6);
constexpr Rgb Deep = Hex(0x0B3D6E);
constexpr Rgb White = Hex(0xFFFFFF);
constexpr Rgb Red = Hex(0xE84A3C);
constexpr Rgb Green = Hex(0x45B649);
constexpr Rgb Orange = Hex(0xF7941D);
constexpr Rgb Pill = Hex(0x4F9BE0);   // unlit button face
constexpr Rgb PillLit = Hex(0xFFD200);
}  // namespace pal

// One outline weight for every picture (pixels).
constexpr double kOutlineWidth = 2.0;

void SetColor(cairo_t* cr, Rgb c, double a = 1.0);
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
// Fills the current path with c, lit from the top left, and strokes the outline.
void FillShaded(cairo_t* cr, Rgb c, double x0, double y0, double x1, double y1, bool outline = true);
void FillOutline(cairo_t* cr, Rgb c, double width = kOutlineWidth);
void StrokeOutline(cairo_t* cr, double width = kOutlineWidth);

enum class Align { Left, Center, Right };
struct Font {
  double Px = 16;
  bool Bold = true;
};
// Sets text with pango in Comic Neue; (x, y) is the top left of the box of
// width w (the text is aligned in it); returns the ink width.
double Text(cairo_t* cr, const std::string& text, Font f, double x, double y, Rgb c, Align al = Align::Left,
            double w = 0, double outlineWidth = 0, Rgb outline = pal::Outline);
// Text with a width limit that wraps; returns the height used.
double Paragraph(cairo_t* cr, const std::string& markup, Font f, double x, double y, double w, Rgb c);
double TextWidth(cairo_t* cr, const std::string& text, Font f);
double TextHeight(cairo_t* cr, const std::string& text, Font f);
// Where the ink of `text` lies below the top of its box, and how tall it is.
struct Ink {
  double Top = 0, Height = 0;
};
Ink TextInk(cairo_t* cr, const std::string& text, Font f);

// Deterministic noise for textures.
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  double Uniform(double a, double b) { return a + (b - a) * (Next() % 100000) / 100000.0; }

 private:
  uint32_t s_;
};

using PatternFn = std::function<void(cairo_t* cr, int pattern)>;

struct Picture {
  std::string Name;
  int W = 0, H = 0, Count = 0, Columns = 0;
  std::shared_ptr<cairo_surface_t> Sheet;
};

class Archive {
 public:
  // Draws `count` patterns of w x h, each through `draw` with the origin at the
  // pattern's top left and a clip to its box.
  void Add(const std::string& name, int w, int h, int count, const PatternFn& draw);
  const Picture& Find(const std::string& name) const;
  const Picture& At(size_t i) const { return items_.at(i); }
  size_t Size() const { return items_.size(); }
  std::vector<tw::dxg::Entry> Entries() const;
  static void Blit(cairo_t* cr, const Picture& p, int pattern, double x, double y, double alpha = 1.0);
  // Blit of pattern 0 stretched into a rectangle.
  static void Stretch(cairo_t* cr, const Picture& p, int pattern, double x, double y, double w, double h,
                      double alpha = 1.0);

 private:
  std::vector<Picture> items_;
};

}  // namespace artgen
