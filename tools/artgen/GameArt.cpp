// The game picture list: fish, quota icons, objects, the rig, the scenery
// sprites and the time bar.
#include <cmath>
#include <string>

#include "Art.h"

namespace artgen {
namespace {

// Proportions are kept relative to the box from FishSizeOf, so DrawFish works out its pixel sizes
// from both tables. BodyHFrac acts as a factor against 0.6: a value of 0.60 leaves the computed
// half height as it is, 0.80 raises it by a third before the cap, and 0.50 lowers it by a sixth.
struct FishStyle {
  Rgb Body, Belly, Fin;
  double TailFrac;   // part of the width taken by the tail
  double BodyHFrac;  // half height of the body over half the box height
  double FinH;       // dorsal fin height over the box height
};

// Kinds 1..9 have their own case and any other value falls to the last style, which is the one for
// kind 10. Callers still have to pass 1..10, because FishSizeOf indexes an array of 11 entries
// with the same number and does not check it.
FishStyle StyleOf(int kind) {
  switch (kind) {
    case 1: return {Hex(0x7FB8E6), Hex(0xEAF6FF), Hex(0x4F8FD0), 0.28, 0.62, 0.18};  // minnow
    case 2: return {Hex(0xE8413C), Hex(0xFFC9B0), Hex(0xF0604A), 0.36, 0.62, 0.16};  // red fantail
    case 3: return {Hex(0xFFD93B), Hex(0xFFF2A8), Hex(0xF2A81D), 0.24, 0.80, 0.10};  // tang
    case 4: return {Hex(0x8CC63F), Hex(0xE8F5C8), Hex(0xE8553D), 0.24, 0.60, 0.22};  // perch
    case 5: return {Hex(0xF58CC0), Hex(0xFFE0EE), Hex(0xC94C9A), 0.22, 0.50, 0.28};  // angel
    case 6: return {Hex(0xFF7A1A), Hex(0xFFB36B), Hex(0xFF7A1A), 0.22, 0.66, 0.16};  // clown
    case 7: return {Hex(0x6E9E5A), Hex(0xE3EDC0), Hex(0x4F7A3C), 0.20, 0.56, 0.20};  // pike
    case 8: return {Hex(0x9A7048), Hex(0xE6D2B0), Hex(0x6E4C2E), 0.22, 0.52, 0.14};  // catfish
    case 9: return {Hex(0xFFC83A), Hex(0xFFF0B8), Hex(0xF29A1D), 0.16, 0.80, 0.10};  // puffer
    default: return {Hex(0x7A4FD6), Hex(0xD8C8FF), Hex(0xE8407A), 0.367, 0.56, 0.15};  // royal
  }
}

// Everything scales with r and is layered from back to front: white ball, dark pupil, white glint.
// The pupil sits a quarter of r to the right because fish are drawn with the nose on the right;
// when DrawFish mirrors the picture, the look turns with it.
void Eye(cairo_t* cr, double x, double y, double r) {
  Ellipse(cr, x, y, r, r);
  FillOutline(cr, pal::White, 1.5);
  Ellipse(cr, x + r * 0.25, y + r * 0.1, r * 0.55, r * 0.6);
  SetColor(cr, pal::Outline);
  cairo_fill(cr);
  Ellipse(cr, x, y - r * 0.3, r * 0.22, r * 0.22);
  SetColor(cr, pal::White);
  cairo_fill(cr);
}

// The body outline from the tail root (x0, cy) to the nose (x1, cy).
void BodyPath(cairo_t* cr, double x0, double x1, double cy, double top, double bottom, double noseY) {
  // Lengths along the body are fractions of L, while top and bottom scale the control points above
  // and below cy. The back therefore stays lower than top: halfway along the first curve it is (3
  // * 0.9 + 3 * 1.15 + 0.55) / 8 = 0.84 of top above cy. The path is left unpainted, since
  // DrawFish needs the same shape once for fill and clip and once for the outline.
  const double L = x1 - x0;
  cairo_move_to(cr, x0, cy);
  cairo_curve_to(cr, x0 + L * 0.18, cy - top * 0.9, x0 + L * 0.55, cy - top * 1.15, x1 - L * 0.12, cy - top * 0.55);
  cairo_curve_to(cr, x1 - L * 0.03, cy - top * 0.35, x1, noseY - 2, x1, noseY);
  cairo_curve_to(cr, x1, noseY + 2, x1 - L * 0.05, cy + bottom * 0.5, x1 - L * 0.15, cy + bottom * 0.75);
  cairo_curve_to(cr, x1 - L * 0.4, cy + bottom * 1.15, x0 + L * 0.2, cy + bottom * 0.9, x0, cy);
  cairo_close_path(cr);
}

}  // namespace

// Paints back to front: tail, fins, body, markings, outline, then gill, pectoral fin, eye and
// mouth, so a part that should be overlapped has to come earlier. The pattern changes nothing but
// the tail sway and the pectoral flap. The kind must be 1..10 and count must not be zero, as it
// divides the phase. The outer save and restore give the caller back its transform.
void DrawFish(cairo_t* cr, int kind, int pattern, int count, bool facingRight) {
  const FishSize sz = FishSizeOf(kind);
  const double W = sz.W, H = sz.H;
  const FishStyle st = StyleOf(kind);
  cairo_save(cr);
  // All the code below draws a fish facing right. For the other side x becomes W - x, so the nose
  // at W - 2 lands at 2 and the picture still fills the same box.
  if (!facingRight) {
    cairo_translate(cr, W, 0);
    cairo_scale(cr, -1, 1);
  }
  // One full turn is spread over count patterns, so pattern count would equal pattern 0 and the
  // cycle closes without a jump. With 6 patterns a step is 60 degrees. The flap runs 1.2 radians
  // ahead of the sway, which keeps tail and fin from moving in step.
  const double t = 2 * M_PI * pattern / count;
  const double sway = 0.32 * std::sin(t);
  const double flap = 0.45 * std::sin(t + 1.2);
  const double pad = 2;
  double tailW = (W - 2 * pad) * st.TailFrac;
  // Kind 10 takes a tail of fixed length instead of the fraction: 53 pixels plus the padding of 2
  // put the tail root x0 at 55, and the body gets the remaining 93 pixels up to x1 = 148.
  if (kind == 10) tailW = 55 - pad;  // the trailing 55 pixels are the tail
  const double x0 = pad + tailW, x1 = W - pad;
  // Kind 8 sits 3 pixels lower and has a flatter belly (0.7 of half instead of 0.92). Its whiskers
  // need the room: with H = 40, cy is 23 and noseY 25, so the longer whisker ends at row 39, still
  // inside the box.
  const double cy = H / 2 + (kind == 8 ? 3 : 0);
  const double finH = H * st.FinH;
  // Room for the dorsal fin is taken off first, then the style factor is applied. For kind 1 (H =
  // 24, finH = 4.32) this gives 12 - 2 - 2.59 = 7.41, times 0.62 / 0.6 = 7.66.
  double half = (H / 2 - pad - finH * 0.6) * 1.0;
  half = std::max(half, H * 0.22) * (st.BodyHFrac / 0.6);
  // The cap keeps a tall body one pixel inside the padding. It matters for the round kinds: kind 3
  // (H = 36) would get 18.45 and is held at 15, and kind 9 (H = 64) would get 34.88 and is held at
  // 29.
  half = std::min(half, H / 2 - pad - 1);
  const double top = half, bottom = half * (kind == 8 ? 0.7 : 0.92);
  const double L = x1 - x0;
  const double noseY = kind == 8 ? cy + 2 : cy + (kind == 3 ? 3 : 1);

  // Tail, swaying about its root.
  cairo_save(cr);
  // The origin moves to the tail root, 4 pixels inside the body, so the rotation swings the tail
  // about that point and the body painted later covers the joint. The length tl includes the same
  // 4 pixels, so at rest the tip ends exactly on the left padding: x0 + 4 - (tailW + 4) = 2.
  cairo_translate(cr, x0 + 4, cy);
  cairo_rotate(cr, sway);
  const double tl = tailW + 4, th = kind == 10 ? H / 2 - pad : std::min(H / 2 - pad, half * 1.15);
  cairo_move_to(cr, 0, 0);
  if (kind == 10) {
    // A long flowing veil that ends in two streamers.
    cairo_curve_to(cr, -tl * 0.4, -th * 0.2, -tl * 0.7, -th, -tl, -th * 0.95);
    cairo_curve_to(cr, -tl * 0.8, -th * 0.4, -tl * 0.9, -th * 0.1, -tl * 0.75, 0);
    cairo_curve_to(cr, -tl * 0.9, th * 0.1, -tl * 0.8, th * 0.4, -tl, th * 0.95);
    cairo_curve_to(cr, -tl * 0.7, th, -tl * 0.4, th * 0.2, 0, 0);
  } else if (kind == 2) {
    cairo_curve_to(cr, -tl * 0.5, -th * 0.6, -tl, -th * 1.1, -tl, -th * 0.7);
    cairo_curve_to(cr, -tl * 0.8, -th * 0.2, -tl * 0.9, th * 0.2, -tl, th * 0.7);
    cairo_curve_to(cr, -tl, th * 1.1, -tl * 0.5, th * 0.6, 0, 0);
  } else if (kind == 9) {
    cairo_line_to(cr, -tl, -th * 0.6);
    cairo_curve_to(cr, -tl * 0.8, 0, -tl * 0.8, 0, -tl, th * 0.6);
  } else {
    cairo_curve_to(cr, -tl * 0.4, -th * 0.3, -tl * 0.8, -th, -tl, -th);
    cairo_curve_to(cr, -tl * 0.7, -th * 0.3, -tl * 0.7, th * 0.3, -tl, th);
    cairo_curve_to(cr, -tl * 0.8, th, -tl * 0.4, th * 0.3, 0, 0);
  }
  cairo_close_path(cr);
  // The gradient runs from the root to the tip in the rotated coordinates, so the colours turn
  // with the tail. The pattern may be destroyed right after the fill because the context holds its
  // own reference while it is the source.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, -tl, 0);
  Rgb tc = kind == 10 ? Hex(0xE8407A) : st.Fin;
  Rgb tc2 = kind == 10 ? Hex(0xFFB02E) : Lighter(st.Fin, 0.3);
  cairo_pattern_add_color_stop_rgb(g, 0, tc.R, tc.G, tc.B);
  cairo_pattern_add_color_stop_rgb(g, 1, tc2.R, tc2.G, tc2.B);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  StrokeOutline(cr);
  // Fin rays.
  SetColor(cr, pal::Outline, 0.35);
  cairo_set_line_width(cr, 1);
  // Five rays fan out from near the root to 80 % of the tail length, ending at -0.6, -0.3, 0, 0.3
  // and 0.6 of th. They are added to one path and stroked together, so the half-transparent ink
  // does not darken where they meet.
  for (int i = -2; i <= 2; ++i) {
    cairo_move_to(cr, -3, 0);
    cairo_line_to(cr, -tl * 0.8, th * 0.3 * i);
  }
  cairo_stroke(cr);
  cairo_restore(cr);

  // Dorsal and belly fins.
  const double dx = x0 + L * (kind == 7 ? 0.12 : 0.3);
  const double dw = L * (kind == 7 ? 0.25 : kind == 5 ? 0.4 : 0.45);
  cairo_move_to(cr, dx, cy - top * 0.8);
  if (kind == 9) {
    cairo_line_to(cr, dx + dw * 0.3, cy - top - finH);
    cairo_line_to(cr, dx + dw * 0.6, cy - top * 0.95);
  } else if (kind == 4) {
    // Five spines, each a peak followed by a notch just under the top of the body. The heights
    // fall by 12 % of finH per spine towards the head: 1, 0.88, 0.76, 0.64 and 0.52.
    for (int i = 0; i < 5; ++i) {
      cairo_line_to(cr, dx + dw * (i + 0.5) / 5, cy - top - finH * (1 - i * 0.12));
      cairo_line_to(cr, dx + dw * (i + 1) / 5, cy - top * 0.95);
    }
  } else {
    cairo_curve_to(cr, dx + dw * 0.1, cy - top - finH, dx + dw * 0.3, cy - top - finH * 1.1,
                   dx + dw * (kind == 5 ? 0.15 : 0.5), cy - top - finH);
    cairo_curve_to(cr, dx + dw * 0.8, cy - top - finH * 0.5, dx + dw, cy - top * 0.9, dx + dw, cy - top * 0.8);
  }
  cairo_close_path(cr);
  FillShaded(cr, st.Fin, dx, cy - top - finH, dx + dw, cy - top);
  const double bx = x0 + L * 0.3;
  cairo_move_to(cr, bx, cy + bottom * 0.85);
  if (kind == 5) {
    cairo_curve_to(cr, bx + 4, cy + bottom + finH, bx + 10, cy + bottom + finH * 1.1, bx + 6, cy + bottom + finH * 1.2);
    cairo_curve_to(cr, bx + 14, cy + bottom + finH * 0.5, bx + L * 0.3, cy + bottom, bx + L * 0.3, cy + bottom * 0.8);
  } else {
    cairo_curve_to(cr, bx + 3, cy + bottom + finH * 0.5, bx + L * 0.1, cy + bottom + finH * 0.6, bx + L * 0.2,
                   cy + bottom * 0.9);
  }
  cairo_close_path(cr);
  FillShaded(cr, st.Fin, bx, cy + bottom, bx + L * 0.3, cy + bottom + finH);

  // Body with the belly lighter and the back darker.
  BodyPath(cr, x0, x1, cy, top, bottom, noseY);
  // The gradient is vertical and tied to cy, top and bottom rather than to the box, so the dark
  // back and light belly follow a body that is moved or flattened, as for kind 8.
  g = cairo_pattern_create_linear(0, cy - top, 0, cy + bottom);
  Rgb back = Darker(st.Body, 0.15);
  cairo_pattern_add_color_stop_rgb(g, 0, back.R, back.G, back.B);
  cairo_pattern_add_color_stop_rgb(g, 0.45, st.Body.R, st.Body.G, st.Body.B);
  cairo_pattern_add_color_stop_rgb(g, 1, st.Belly.R, st.Belly.G, st.Belly.B);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);

  // Markings, clipped to the body.
  cairo_save(cr);
  // From here to the matching restore nothing can be painted outside the body, so the markings may
  // overshoot freely. The clip keeps its own copy of the shape; the path itself has to be cleared,
  // otherwise the first marking would stroke or fill the body outline along with its own lines.
  cairo_clip_preserve(cr);
  cairo_new_path(cr);
  Rng rng(static_cast<uint32_t>(kind * 977));
  switch (kind) {
    case 1:
      cairo_move_to(cr, x0, cy);
      cairo_line_to(cr, x1 - L * 0.2, cy - 1);
      SetColor(cr, Hex(0x2F6DB0), 0.7);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      break;
    case 2:
      // Six small arcs from 20 % to 70 % of the body. They are centred on angle pi, so each bulges
      // towards the tail, and they alternate 2 pixels above and below cy to look staggered.
      for (int i = 0; i < 6; ++i) {
        cairo_arc(cr, x0 + L * (0.2 + i * 0.1), cy - 2 + (i % 2) * 4, 3, M_PI * 0.6, M_PI * 1.4);
        SetColor(cr, Darker(st.Body, 0.2), 0.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      break;
    case 3:
      cairo_move_to(cr, x0 + L * 0.1, cy + bottom * 0.4);
      cairo_curve_to(cr, x0 + L * 0.4, cy - top * 0.2, x0 + L * 0.6, cy - top * 0.2, x1 - L * 0.15, cy + bottom * 0.2);
      SetColor(cr, Hex(0x2B7FD0), 0.85);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      break;
    case 4:
      for (int i = 0; i < 4; ++i) {
        double sx = x0 + L * (0.2 + i * 0.17);
        cairo_move_to(cr, sx, cy - top);
        cairo_line_to(cr, sx - 3, cy + bottom * 0.3);
      }
      SetColor(cr, Hex(0x2D4A1E), 0.6);
      cairo_set_line_width(cr, 4);
      cairo_stroke(cr);
      break;
    case 5:
    case 7:
    case 9:
      // The spots come from a generator seeded by kind alone, not by pattern, so they stay in
      // place while the fish swims. The right limit leaves the front quarter of the body, where
      // the eye is, free of spot centres.
      for (int i = 0; i < (kind == 9 ? 14 : 9); ++i) {
        double px = rng.Uniform(x0 + 4, x1 - L * 0.25), py = rng.Uniform(cy - top, cy + bottom * 0.5);
        Ellipse(cr, px, py, kind == 9 ? 2.4 : 2, kind == 9 ? 2.4 : 1.6);
        SetColor(cr, kind == 5 ? Hex(0xA83278) : kind == 7 ? Hex(0xF4E36B) : Hex(0xB0641A), 0.8);
        cairo_fill(cr);
      }
      break;
    case 6:
      // Each band is 7 pixels wide all the way down, its two edges being the same curve shifted
      // from sx - 3 to sx + 4. It begins and ends 2 pixels beyond top and bottom, and the clip
      // trims it to the body, so no gap shows at the edge.
      for (double f : {0.18, 0.5, 0.8}) {
        double sx = x0 + L * f;
        cairo_move_to(cr, sx - 3, cy - top - 2);
        cairo_curve_to(cr, sx + 3, cy - top * 0.3, sx + 3, cy + bottom * 0.3, sx - 3, cy + bottom + 2);
        cairo_line_to(cr, sx + 4, cy + bottom + 2);
        cairo_curve_to(cr, sx + 10, cy + bottom * 0.3, sx + 10, cy - top * 0.3, sx + 4, cy - top - 2);
        cairo_close_path(cr);
        SetColor(cr, pal::White);
        cairo_fill_preserve(cr);
        SetColor(cr, pal::Outline);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
      }
      break;
    case 8:
      for (int i = 0; i < 8; ++i) {
        Ellipse(cr, rng.Uniform(x0 + 4, x1 - 10), rng.Uniform(cy - top, cy), 2.5, 1.6);
        SetColor(cr, Hex(0x5A3A20), 0.5);
        cairo_fill(cr);
      }
      break;
    case 10: {
      // Scales that shimmer from violet to pink.
      for (int i = 0; i < 5; ++i)
        for (int j = -1; j <= 1; ++j) {
          cairo_new_path(cr);
          cairo_arc(cr, x0 + 10 + i * 10, cy + j * 8 + (i % 2) * 4, 5, -M_PI / 2, M_PI / 2);
          SetColor(cr, Hex(0xF06AB0), 0.5);
          cairo_set_line_width(cr, 1.2);
          cairo_stroke(cr);
        }
      break;
    }
  }
  // The light from the top left.
  Ellipse(cr, x0 + L * 0.55, cy - top * 0.5, L * 0.25, top * 0.22);
  SetColor(cr, pal::White, 0.35);
  cairo_fill(cr);
  cairo_restore(cr);
  // The body path was dropped for the markings and is built again here with the same arguments.
  // The outline waits until the clip is gone, since the clip would cut away the outer half of the
  // line, and being last it also covers the ends of the markings.
  BodyPath(cr, x0, x1, cy, top, bottom, noseY);
  StrokeOutline(cr);

  // Puffer spikes.
  if (kind == 9) {
    // Nine spikes round an ellipse, 36 degrees apart starting at 27. Even ones are measured
    // upwards with top and odd ones downwards with bottom, and past 180 degrees the sine changes
    // sign and swaps the sides, which gives five above and four below. The test of sy against cy
    // then points each tip away from the body.
    for (int i = 0; i < 9; ++i) {
      double a = M_PI * (0.15 + i * 0.2);
      double sx = x0 + L * 0.5 + L * 0.42 * std::cos(a), sy = cy + (top * 0.95) * std::sin(a) * -1;
      if (i % 2) sy = cy + bottom * 0.95 * std::sin(a);
      cairo_move_to(cr, sx, sy);
      cairo_line_to(cr, sx + 3 * std::cos(a), sy + (sy < cy ? -4 : 4));
    }
    SetColor(cr, pal::Outline);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  // Gill line.
  cairo_new_path(cr);
  // A Cairo arc is joined by a straight line to the current point if there is one, hence the
  // cleared path before it. The same holds for the other arcs in this code that are preceded by a
  // new path.
  cairo_arc(cr, x1 - L * 0.3, cy, top * 0.55, -M_PI * 0.35, M_PI * 0.35);
  SetColor(cr, pal::Outline, 0.55);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  // Pectoral fin, flapping.
  cairo_save(cr);
  cairo_translate(cr, x1 - L * 0.34, cy + bottom * 0.25);
  cairo_rotate(cr, flap);
  // The ellipse centre lies left of the origin, so the rotation swings the fin about a point near
  // its front end instead of spinning it in place.
  Ellipse(cr, -H * 0.1, 0, H * 0.13, H * 0.06 + 1);
  FillOutline(cr, Lighter(st.Fin, 0.2), 1.2);
  cairo_restore(cr);
  // Eye and mouth.
  const double er = std::max(2.5, std::min(H * 0.11, 6.0)) * (kind == 9 ? 1.3 : 1.0);
  Eye(cr, x1 - L * (kind == 7 ? 0.12 : 0.17), cy - top * 0.3, er);
  cairo_move_to(cr, x1 - 1, noseY + 1);
  cairo_line_to(cr, x1 - L * 0.06, noseY + 2);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  if (kind == 8) {
    // Whiskers.
    for (int i = 0; i < 2; ++i) {
      cairo_move_to(cr, x1 - 3, noseY + 1);
      cairo_curve_to(cr, x1 - 2, noseY + 8, x1 - 10 - i * 6, noseY + 10 + i * 2, x1 - 16 - i * 8, noseY + 8 + i * 6);
    }
    SetColor(cr, pal::Outline);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
  }
  if (kind == 10) {
    // A small crown: the royal prize.
    const double cx = x1 - L * 0.3, cyy = cy - top - 1;
    cairo_move_to(cr, cx - 6, cyy);
    cairo_line_to(cr, cx - 7, cyy - 7);
    cairo_line_to(cr, cx - 3, cyy - 3);
    cairo_line_to(cr, cx, cyy - 9);
    cairo_line_to(cr, cx + 3, cyy - 3);
    cairo_line_to(cr, cx + 7, cyy - 7);
    cairo_line_to(cr, cx + 6, cyy);
    cairo_close_path(cr);
    FillShaded(cr, pal::Highlight, cx - 7, cyy - 9, cx + 7, cyy);
  }
  cairo_restore(cr);
}

namespace {

// Both control points of every side are the centre itself, which pulls the sides inward and leaves
// four thin points at distance r.
void Sparkle(cairo_t* cr, double x, double y, double r) {
  cairo_move_to(cr, x, y - r);
  cairo_curve_to(cr, x, y, x, y, x + r, y);
  cairo_curve_to(cr, x, y, x, y, x, y + r);
  cairo_curve_to(cr, x, y, x, y, x - r, y);
  cairo_curve_to(cr, x, y, x, y, x, y - r);
  cairo_close_path(cr);
  SetColor(cr, pal::White);
  cairo_fill_preserve(cr);
  SetColor(cr, pal::Highlight);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// The disc has a radius of 6, so callers keep its centre 7 or 8 pixels from the box edges. They
// also draw it after undoing any tilt, which keeps the sign upright.
void Badge(cairo_t* cr, double x, double y, bool plus) {
  Ellipse(cr, x, y, 6, 6);
  FillOutline(cr, plus ? pal::Green : pal::Red, 1.5);
  cairo_move_to(cr, x - 3, y);
  cairo_line_to(cr, x + 3, y);
  if (plus) {
    cairo_move_to(cr, x, y - 3);
    cairo_line_to(cr, x, y + 3);
  }
  SetColor(cr, pal::White);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

// Serves object kinds 2 and 4, which differ in colour, turning direction, tilt, crack and badge.
// The radius leaves 10 rows free for bells and legs: in a 38 x 42 box, r = min(38, 32) / 2 - 3 =
// 13 about (19, 25), so the bells start near row 10 and the legs end near row 40.
void Clock(cairo_t* cr, double W, double H, int pattern, int count, bool good) {
  const Rgb c = good ? Hex(0x4CC35A) : Hex(0xD9443A);
  const double cx = W / 2, cy = H / 2 + 4, r = std::min(W, H - 10) / 2 - 3;
  const bool hooked = pattern == 4;
  cairo_save(cr);
  if (hooked) {
    // Moving the centre to the origin, rotating and moving back tilts the clock in place. Without
    // the two translations it would swing about the corner of the box.
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, good ? 0.25 : -0.25);
    cairo_translate(cr, -cx, -cy);
  }
  // Bells and hammer.
  for (int s : {-1, 1}) {
    cairo_new_path(cr);
    cairo_arc(cr, cx + s * r * 0.62, cy - r * 0.85, r * 0.32, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    FillShaded(cr, pal::Highlight, cx - r, cy - r * 1.2, cx + r, cy - r * 0.8);
  }
  // Legs.
  for (int s : {-1, 1}) {
    cairo_move_to(cr, cx + s * r * 0.5, cy + r * 0.8);
    cairo_line_to(cr, cx + s * r * 0.8, cy + r * 1.15);
  }
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  Ellipse(cr, cx, cy, r, r);
  FillShaded(cr, c, cx - r, cy - r, cx + r, cy + r);
  Ellipse(cr, cx, cy, r * 0.74, r * 0.74);
  FillOutline(cr, pal::Cream, 1.5);
  // Hands: forward for the good clock, backward for the bad one.
  const double a = (good ? 1 : -1) * 2 * M_PI * pattern / count - M_PI / 2;
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + r * 0.6 * std::cos(a), cy + r * 0.6 * std::sin(a));
  cairo_move_to(cr, cx, cy);
  cairo_line_to(cr, cx + r * 0.35 * std::cos(a * 0.25 + 1), cy + r * 0.35 * std::sin(a * 0.25 + 1));
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  if (!good) {
    // The crack.
    cairo_move_to(cr, cx - r * 0.2, cy - r * 0.7);
    cairo_line_to(cr, cx - r * 0.05, cy - r * 0.3);
    cairo_line_to(cr, cx - r * 0.3, cy);
    cairo_line_to(cr, cx - r * 0.1, cy + r * 0.4);
    SetColor(cr, pal::Outline);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
  }
  Ellipse(cr, cx - r * 0.45, cy - r * 0.45, r * 0.22, r * 0.13);
  SetColor(cr, pal::White, 0.5);
  cairo_fill(cr);
  cairo_restore(cr);
  Badge(cr, W - 7, H - 7, good);
  if (hooked) {
    // Shaking marks.
    for (int s : {-1, 1}) {
      cairo_move_to(cr, cx + s * (r + 3), cy - 4);
      cairo_line_to(cr, cx + s * (r + 6), cy - 8);
      cairo_move_to(cr, cx + s * (r + 3), cy + 2);
      cairo_line_to(cr, cx + s * (r + 7), cy + 2);
    }
    SetColor(cr, pal::White);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
}

}  // namespace

// The pattern is an animation step whose meaning depends on the kind: a rocking, ticking or
// turning cycle for kinds 1..4, a one-way opening for kind 5. In kinds 1..4, pattern 4 also has
// extra touches, and Clock makes that test itself, so the two places must agree on the number. The
// kind must be 1..5, because ObjectSizeOf does not check it.
void DrawObject(cairo_t* cr, int kind, int pattern) {
  const ObjectSize sz = ObjectSizeOf(kind);
  const double W = sz.W, H = sz.H;
  const bool hooked = pattern == 4;
  switch (kind) {
    case 1: {  // an old boot: costs points
      // The boot rocks by at most 0.12 radians about its centre, and pattern 4 leaves the cycle
      // for a fixed tilt of -0.45. The badge and the white drops are drawn after the restore, so
      // they do not tilt with it.
      const double rock = hooked ? -0.45 : 0.12 * std::sin(2 * M_PI * pattern / sz.Count);
      cairo_save(cr);
      cairo_translate(cr, W / 2, H / 2);
      cairo_rotate(cr, rock);
      cairo_translate(cr, -W / 2, -H / 2);
      cairo_move_to(cr, 10, 4);
      cairo_line_to(cr, 26, 4);
      cairo_line_to(cr, 27, 20);
      cairo_curve_to(cr, 36, 21, 42, 24, 42, 30);
      cairo_line_to(cr, 42, 33);
      cairo_line_to(cr, 8, 33);
      cairo_close_path(cr);
      FillShaded(cr, Hex(0x8A5A34), 8, 4, 42, 33);
      cairo_rectangle(cr, 7, 33, 36, 4);
      FillOutline(cr, Hex(0x3A2A1E), 1.5);
      // Laces and a hole.
      for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, 14, 9 + i * 4);
        cairo_line_to(cr, 24, 11 + i * 4);
      }
      SetColor(cr, pal::Cream);
      cairo_set_line_width(cr, 1.3);
      cairo_stroke(cr);
      Ellipse(cr, 35, 28, 2.5, 2);
      SetColor(cr, pal::Outline);
      cairo_fill(cr);
      // A strand of weed on the heel.
      cairo_move_to(cr, 10, 20);
      cairo_curve_to(cr, 4, 24, 8, 28, 2, 33 + 2 * std::sin(pattern));
      SetColor(cr, pal::Green);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      cairo_restore(cr);
      Badge(cr, W - 7, 8, false);
      if (hooked)
        for (int i = 0; i < 3; ++i) {
          Ellipse(cr, 8 + i * 12, 38 - (i % 2) * 3, 1.6, 2.2);
          SetColor(cr, pal::White, 0.9);
          cairo_fill(cr);
        }
      break;
    }
    case 2:
      Clock(cr, W, H, pattern, sz.Count, false);
      break;
    case 4:
      Clock(cr, W, H, pattern, sz.Count, true);
      break;
    case 3: {  // a spinning gold coin: gives points
      // Eight widths hold two half turns, so the coin looks the same every 4 patterns. Pattern 4
      // falls on a full-width face, which suits the sparkles added for it. With r = 14 the
      // narrowest view is 8.4 pixels wide, too thin for the ring and number, so those need k above
      // 0.5.
      static const double widths[8] = {1.0, 0.72, 0.3, 0.72, 1.0, 0.72, 0.3, 0.72};
      const double cx = W / 2, cy = H / 2, r = W / 2 - 3;
      const double k = widths[pattern % 8];
      Ellipse(cr, cx, cy, r * k, r);
      FillShaded(cr, Hex(0xF7C21B), cx - r, cy - r, cx + r, cy + r);
      if (k > 0.5) {
        Ellipse(cr, cx, cy, r * k * 0.72, r * 0.72);
        SetColor(cr, Hex(0xC98A0C), 0.8);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        Text(cr, "50", Font{r * 0.95, true}, cx - r, cy - r * 0.62, Hex(0xA86A00), Align::Center, 2 * r);
      }
      Ellipse(cr, cx - r * 0.35 * k, cy - r * 0.45, r * 0.2 * k + 0.5, r * 0.12);
      SetColor(cr, pal::White, 0.7);
      cairo_fill(cr);
      if (hooked) {
        Sparkle(cr, cx + r * 0.7, cy - r * 0.7, 5);
        Sparkle(cr, cx - r * 0.8, cy + r * 0.6, 3.5);
      }
      break;
    }
    case 5: {  // a treasure chest on the bottom; its lid opens once
      // Patterns 0..4 give 0, 0.25, 0.5, 0.75 and 1, and anything higher stays fully open. The
      // thresholds below follow from these steps: the glow begins at pattern 2 and the two side
      // sparkles at pattern 3. Dividing by 4.0 matters, as an integer division would give 0 until
      // the last step.
      const double open = std::min(pattern, 4) / 4.0;
      const double bx = 4, by = 22, bw = W - 8, bh = H - 24;
      if (open > 0.4) {
        cairo_pattern_t* g = cairo_pattern_create_radial(W / 2, by, 2, W / 2, by, 30);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.9, 0.4, 0.9 * open);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.9, 0.4, 0);
        cairo_set_source(cr, g);
        // This paints the entire box, but the gradient reaches zero alpha at radius 30 and stays
        // clear beyond it, so what shows is a round glow. It goes first so that the chest stands
        // in front of it.
        cairo_paint(cr);
        cairo_pattern_destroy(g);
      }
      // The lid, hinged at the back.
      const double lidTop = by - 12 + 10 * open * 0.0, lift = 14 * open;
      cairo_move_to(cr, bx, by);
      cairo_curve_to(cr, bx, lidTop - lift, bx + bw, lidTop - lift, bx + bw, by);
      cairo_line_to(cr, bx + bw, by - lift * 0.3);
      cairo_close_path(cr);
      if (open > 0) {
        // Gold heaped inside.
        for (int i = 0; i < 6; ++i) {
          Ellipse(cr, bx + 8 + i * (bw - 16) / 5.0, by + 1 - (i % 2) * 2, 5, 3);
          FillOutline(cr, Hex(0xF7C21B), 1.2);
        }
        cairo_move_to(cr, bx + 2, by - 2);
        cairo_curve_to(cr, bx + 2, lidTop - lift - 6, bx + bw - 2, lidTop - lift - 6, bx + bw - 2, by - 2 - lift);
        cairo_line_to(cr, bx + bw - 2, by - 4 - lift);
        cairo_curve_to(cr, bx + bw - 4, lidTop - lift - 14, bx + 4, lidTop - lift - 14, bx + 2, by - 8 - lift * 0.6);
        cairo_close_path(cr);
      }
      FillShaded(cr, pal::Wood, bx, by - 26, bx + bw, by);
      cairo_rectangle(cr, bx, by, bw, bh);
      FillShaded(cr, pal::Wood, bx, by, bx + bw, by + bh);
      for (double f : {0.2, 0.8}) {
        cairo_rectangle(cr, bx + bw * f - 3, by, 6, bh);
        FillOutline(cr, Hex(0xE0A92E), 1.2);
      }
      RoundRect(cr, W / 2 - 5, by + 2, 10, 11, 2);
      FillOutline(cr, pal::Highlight, 1.2);
      if (open >= 0.75) {
        Sparkle(cr, W / 2 - 14, 8, 4 + 2 * open);
        Sparkle(cr, W / 2 + 15, 5, 3 + 2 * open);
      }
      if (pattern == 4) Sparkle(cr, W / 2, 2 + 4, 5);
      break;
    }
  }
}

void DrawBoat(cairo_t* cr) {
  // A small red rowboat, bow at the left; the water line is at row 106.
  const double W = kBoatW;
  // Fisher: body, head, hat.
  RoundRect(cr, 62, 48, 26, 40, 10);
  FillShaded(cr, Hex(0xFFB23F), 62, 48, 88, 88);
  // Arm reaching to the rod butt at (57, 81).
  cairo_move_to(cr, 66, 56);
  cairo_curve_to(cr, 58, 62, 56, 68, 57, 73);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 7);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // One path is stroked twice, 7 wide in the outline colour and then 4 wide in the coat colour,
  // which leaves a dark rim of 1.5 pixels on each side. The round cap set here stays in force for
  // later strokes of the function, as nothing restores the state.
  cairo_stroke_preserve(cr);
  SetColor(cr, Hex(0xFFB23F));
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  Ellipse(cr, 57, 74, 4, 4);
  FillOutline(cr, Hex(0xF6C9A0), 1.5);
  Ellipse(cr, 74, 36, 13, 13);
  FillShaded(cr, Hex(0xF6C9A0), 61, 23, 87, 49);
  // Beard, eye, nose.
  cairo_move_to(cr, 62, 38);
  cairo_curve_to(cr, 62, 52, 80, 54, 84, 42);
  cairo_close_path(cr);
  FillOutline(cr, Hex(0xE9E4DA), 1.5);
  Ellipse(cr, 67, 32, 2.2, 2.6);
  SetColor(cr, pal::Outline);
  cairo_fill(cr);
  Ellipse(cr, 61.5, 38, 3, 2.5);
  FillOutline(cr, Hex(0xF29C7A), 1.2);
  // Hat with a wide brim.
  Ellipse(cr, 74, 26, 20, 4.5);
  FillShaded(cr, Hex(0x3D7DD8), 54, 22, 94, 30);
  cairo_move_to(cr, 63, 25);
  cairo_curve_to(cr, 63, 10, 85, 10, 85, 25);
  cairo_close_path(cr);
  FillShaded(cr, Hex(0x3D7DD8), 63, 12, 85, 25);
  cairo_rectangle(cr, 64, 20, 20, 3);
  SetColor(cr, pal::Highlight);
  cairo_fill(cr);
  // Hull.
  cairo_move_to(cr, 2, 76);
  cairo_line_to(cr, W - 4, 80);
  cairo_curve_to(cr, W - 6, 96, W - 14, 108, W - 30, 108);
  cairo_line_to(cr, 26, 108);
  cairo_curve_to(cr, 14, 104, 6, 92, 2, 76);
  cairo_close_path(cr);
  FillShaded(cr, Hex(0xE2473B), 0, 76, W * 0.4, 108);
  // White stripe and gunwale.
  cairo_move_to(cr, 6, 86);
  cairo_line_to(cr, W - 7, 89);
  SetColor(cr, pal::White);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_move_to(cr, 2, 76);
  cairo_line_to(cr, W - 4, 80);
  SetColor(cr, pal::WoodDark);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  // The hull path is repeated because the fill and the strokes above used it up. It is left open
  // along the top, where the gunwale has just been drawn, and it comes after the white stripe so
  // that the outline covers the stripe's ends.
  cairo_move_to(cr, 2, 76);
  cairo_line_to(cr, W - 4, 80);
  cairo_curve_to(cr, W - 6, 96, W - 14, 108, W - 30, 108);
  cairo_line_to(cr, 26, 108);
  cairo_curve_to(cr, 14, 104, 6, 92, 2, 76);
  StrokeOutline(cr);
  // Portholes.
  for (double x : {34.0, 54.0}) {
    Ellipse(cr, x, 97, 3, 3);
    FillOutline(cr, Hex(0xBFE8FF), 1.2);
  }
}

// Rod: rest, reeling in, bent under a catch. The line leaves the tip and
// drops along column 0 to the float (rows 54 on).
void DrawRod(cairo_t* cr, int pattern) {
  const double bx = 50, by = 38;  // butt in the fisher's hand
  // These are the values for pattern 0, also used for any number other than 1 and 2. For pattern 2
  // the tip drops from row 3 to 16 while the control point rises from 18 to 6, and that arches the
  // rod.
  double tx = 3, ty = 3, cx = 20, cyy = 18;
  if (pattern == 1) { tx = 3; ty = 1; cx = 22; cyy = 14; }
  if (pattern == 2) { tx = 5; ty = 16; cx = 16; cyy = 6; }
  // Line from the tip to the float.
  cairo_move_to(cr, tx, ty);
  // The last control point shares x = 0.5 with the end, so the line arrives vertically. At that x
  // a one pixel wide stroke fills column 0 exactly instead of blurring over two columns. It ends
  // at row 56, the full picture height. The rod is painted afterwards and covers the start at the
  // tip.
  cairo_curve_to(cr, tx - 2, ty + 10, 0.5, 40, 0.5, 56);
  SetColor(cr, pal::Outline, 0.85);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Rod body.
  cairo_move_to(cr, bx + 8, by + 6);
  cairo_curve_to(cr, bx - 6, by - 6, cx, cyy, tx, ty);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 4.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke_preserve(cr);
  SetColor(cr, Hex(0xC9824A));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Reel with a handle that turns while reeling.
  Ellipse(cr, bx - 2, by + 2, 5, 5);
  FillShaded(cr, Hex(0x9AA3AD), bx - 7, by - 3, bx + 3, by + 7);
  const double a = pattern == 1 ? 2.2 : pattern == 2 ? 4.0 : 0.6;
  cairo_move_to(cr, bx - 2, by + 2);
  cairo_line_to(cr, bx - 2 + 6 * std::cos(a), by + 2 + 6 * std::sin(a));
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  if (pattern == 1) {
    // Little motion arcs around the reel.
    cairo_new_path(cr);
    cairo_arc(cr, bx - 2, by + 2, 9, -2.4, -1.2);
    SetColor(cr, pal::White);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
}

void DrawFloat(cairo_t* cr) {
  // Stem carrying the line down to row 52 at column 7.
  cairo_rectangle(cr, 7, 24, 1, 28);
  SetColor(cr, pal::Outline, 0.85);
  cairo_fill(cr);
  // Antenna and body: red above the water (row 15), white below.
  cairo_move_to(cr, 8, 1);
  cairo_line_to(cr, 8, 8);
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  Ellipse(cr, 8, 16, 6, 9);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_rectangle(cr, 0, 0, 16, 15);
  SetColor(cr, pal::Red);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 15, 16, 12);
  SetColor(cr, pal::White);
  cairo_fill(cr);
  Ellipse(cr, 6, 12, 2, 3);
  SetColor(cr, pal::White, 0.7);
  cairo_fill(cr);
  cairo_restore(cr);
  StrokeOutline(cr, 1.5);
  Ellipse(cr, 8, 2, 2, 2);
  FillOutline(cr, pal::Highlight, 1);
}


void DrawHookPicture(cairo_t* cr) {
  // Eye at the top of column 7, the point at column 3, rows 14..17.
  auto path = [&] {
    // Builds the outline only and is called twice because a stroke consumes the path. The new
    // sub-path ends the ring, so that no line joins it to the shank. Between angles 0 and pi the
    // arc passes below its centre, as y grows downwards, and so forms the bend from (7.5, 16)
    // round to (3.5, 16).
    cairo_new_path(cr);
    cairo_arc(cr, 7.5, 2.5, 1.8, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 7.5, 4.5);
    cairo_line_to(cr, 7.5, 16);
    cairo_arc(cr, 5.5, 16, 2.0, 0, M_PI);
    cairo_line_to(cr, 3.5, 13.5);
    cairo_line_to(cr, 5.5, 15.5);
  };
  path();
  SetColor(cr, pal::Outline);
  cairo_set_line_width(cr, 2.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  path();
  SetColor(cr, Hex(0xDDE6EE));
  // The light stroke of 1.1 over the dark one of 2.6 leaves a rim of 0.75 pixels on each side.
  cairo_set_line_width(cr, 1.1);
  cairo_stroke(cr);
}

namespace {

void Wave(cairo_t* cr, double W) {
  // Crests along rows 0..8 over a see-through band that hides the hulls' keels.
  cairo_move_to(cr, 0, 24);
  // Two sines of different length make the crest uneven. Their amplitudes add up to 3.7 about row
  // 4, so the line stays between rows 0.3 and 7.7. The same formula is used again below for the
  // white crest line, and both must change together or the line leaves the edge of the band.
  for (double x = 0; x <= W; x += 2) cairo_line_to(cr, x, 4 + 2.5 * std::sin(x * 2 * M_PI / 46) + 1.2 * std::sin(x * 2 * M_PI / 17));
  cairo_line_to(cr, W, 24);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 24);
  // Whitish and see-through, so that it suits the water of every scene.
  cairo_pattern_add_color_stop_rgba(g, 0, 0.88, 0.97, 1.0, 0.8);
  cairo_pattern_add_color_stop_rgba(g, 0.45, 0.80, 0.93, 1.0, 0.45);
  // The band is fully clear at row 24, so its lower edge does not show against the water.
  cairo_pattern_add_color_stop_rgba(g, 1, 0.75, 0.90, 1.0, 0.0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_new_path(cr);
  // There is no current point after the new path, so the first line_to merely sets the start. This
  // keeps the band's sides and bottom out of the stroke.
  for (double x = 0; x <= W; x += 2) cairo_line_to(cr, x, 4 + 2.5 * std::sin(x * 2 * M_PI / 46) + 1.2 * std::sin(x * 2 * M_PI / 17));
  SetColor(cr, pal::White, 0.95);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Foam flecks.
  Rng rng(5);
  for (int i = 0; i < 60; ++i) {
    Ellipse(cr, rng.Uniform(0, W), rng.Uniform(8, 14), rng.Uniform(2, 5), 1);
    SetColor(cr, pal::White, 0.5);
    cairo_fill(cr);
  }
}

// The seed, not the pattern, fixes place, height and phase of every strand, so between patterns
// only the sway and the leaf angles change. Adding or reordering draws from rng alters the strands
// that follow. The count must match the number of patterns registered, or the sway will not close
// into a loop.
void Seaweed(cairo_t* cr, double W, double H, int pattern, int count, int strands, Rgb c, uint32_t seed) {
  Rng rng(seed);
  const double t = 2 * M_PI * pattern / count;
  for (int s = 0; s < strands; ++s) {
    // The strands divide the width evenly and are then nudged by up to 4 pixels: for W = 64 and 3
    // strands they stand at 16, 32 and 48 before the nudge.
    const double baseX = W * (s + 1) / (strands + 1) + rng.Uniform(-4, 4);
    const double h = H * rng.Uniform(0.75, 0.98);
    const double ph = rng.Uniform(0, 6);
    const double amp = W * 0.16;
    // f runs from 0 at the root to 1 at the tip. The factor f holds the root still and lets the
    // tip swing by up to amp, 10.24 pixels for W = 64, while f * 3 shifts the phase along the stem
    // so that it bends instead of tilting stiffly.
    auto xAt = [&](double f) { return baseX + amp * f * std::sin(t + ph + f * 3.0); };
    // Stem as a tapered ribbon.
    cairo_new_path(cr);
    const int n = 24;
    // Up the left edge and back down the right one, which makes a single closed shape. The half
    // width shrinks from 5.5 pixels at the root to 1.5 at the tip.
    for (int i = 0; i <= n; ++i) {
      double f = double(i) / n;
      cairo_line_to(cr, xAt(f) - 4 * (1 - f) - 1.5, H - 1 - f * h);
    }
    for (int i = n; i >= 0; --i) {
      double f = double(i) / n;
      cairo_line_to(cr, xAt(f) + 4 * (1 - f) + 1.5, H - 1 - f * h);
    }
    cairo_close_path(cr);
    FillShaded(cr, c, baseX - 8, H - h, baseX + 8, H);
    // Leaves on alternating sides.
    for (int k = 1; k < 7; ++k) {
      double f = k / 7.0;
      double lx = xAt(f), ly = H - 1 - f * h;
      double side = (k % 2) ? 1 : -1;
      // The ellipse is built in coordinates turned about the leaf's foot on the stem. Restoring
      // before the fill is intended: a Cairo path keeps its shape when the transform is restored,
      // while the shading coordinates, given in picture space, need the unrotated one.
      cairo_save(cr);
      cairo_translate(cr, lx, ly);
      cairo_rotate(cr, side * (0.9 + 0.2 * std::sin(t + k)));
      Ellipse(cr, 0, -H * 0.045 - 2, 3.5, H * 0.045 + 2);
      cairo_restore(cr);
      FillShaded(cr, Lighter(c, 0.15), lx - 8, ly - 8, lx + 8, ly + 8);
    }
  }
}

void Bubble(cairo_t* cr, double x, double y, double r) {
  Ellipse(cr, x, y, r, r);
  SetColor(cr, Hex(0xDDF6FF), 0.35);
  cairo_fill_preserve(cr);
  SetColor(cr, pal::White, 0.9);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  Ellipse(cr, x - r * 0.35, y - r * 0.35, r * 0.3, r * 0.22);
  SetColor(cr, pal::White);
  cairo_fill(cr);
}

}  // namespace

void AddTimeBar(Archive& a) {
  // Frame over the bar: 429 wide, the bar's full length; a notch at 30 %.
  a.Add("Time1", 429, 17, 1, [](cairo_t* cr, int) {
    RoundRect(cr, 1, 1, 427, 15, 5);
    StrokeOutline(cr);
    RoundRect(cr, 2.5, 2.5, 424, 12, 4);
    SetColor(cr, pal::White, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The mark stands at 30 % of the width, 0.3 * 429 = 128.7, rounded to 129. It has a short
    // piece at the top and at the bottom, leaving the middle of the bar clear.
    cairo_move_to(cr, 129, 1);
    cairo_line_to(cr, 129, 5);
    cairo_move_to(cr, 129, 12);
    cairo_line_to(cr, 129, 16);
    SetColor(cr, pal::Red);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  });
  // The bar, stretched by the game: pattern 0 normal, 1 warning.
  a.Add("Time2", 8, 17, 2, [](cairo_t* cr, int p) {
    const Rgb c = p == 0 ? Hex(0x3FCB5A) : Hex(0xFF4A3A);
    // The shading runs only from top to bottom and the columns are alike, so stretching the
    // picture sideways does not change its look.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 17);
    Rgb hi = Lighter(c, 0.5), lo = Darker(c, 0.25);
    cairo_pattern_add_color_stop_rgb(g, 0, hi.R, hi.G, hi.B);
    cairo_pattern_add_color_stop_rgb(g, 0.45, c.R, c.G, c.B);
    cairo_pattern_add_color_stop_rgb(g, 1, lo.R, lo.G, lo.B);
    cairo_rectangle(cr, 0, 0, 8, 17);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  });
}

// The order of the calls is part of the result, because pictures are known by item number:
// starting from an empty archive, the fish take 0..19, the boat 20, the icons 21..30 and the rod
// 31. A picture inserted before these shifts all that follow. The painters capture their loop
// values by copy, so they do not depend on the loop variables living on.
void AddGamePictures(Archive& a) {
  // Items 0..19: the fish, "L" (entered at the left, facing right) and "R".
  for (int k = 1; k <= 10; ++k) {
    const FishSize s = FishSizeOf(k);
    const int n = FishPatterns(k);
    a.Add("Fish" + std::to_string(k) + "L", s.W, s.H, n, [k, n](cairo_t* cr, int p) { DrawFish(cr, k, p, n, true); });
    a.Add("Fish" + std::to_string(k) + "R", s.W, s.H, n, [k, n](cairo_t* cr, int p) { DrawFish(cr, k, p, n, false); });
  }
  // Item 20: the boat, so that the icons fall on items 21..30.
  a.Add("Player", kBoatW, kBoatH, 1, [](cairo_t* cr, int) { DrawBoat(cr); });
  for (int k = 1; k <= 10; ++k) {
    const Place ip = IconPlace(k);
    a.Add(ip.Name, ip.W, ip.H, 1, [k, ip](cairo_t* cr, int) {
      const FishSize s = FishSizeOf(k);
      // The smaller ratio makes the fish fit both ways, with half a pixel spare on each side of
      // the tighter direction, and the translation centres it. For kind 10, min(79 / 150, 23 / 52)
      // = 0.442 gives 66.3 x 23 in a box of 80 x 24, so it starts at (6.8, 0.5).
      const double scale = std::min((ip.W - 1.0) / s.W, (ip.H - 1.0) / s.H);
      cairo_translate(cr, (ip.W - s.W * scale) / 2, (ip.H - s.H * scale) / 2);
      cairo_scale(cr, scale, scale);
      DrawFish(cr, k, 0, FishPatterns(k), true);
    });
  }
  a.Add("Udochka", kRodW, kRodH, 3, [](cairo_t* cr, int p) { DrawRod(cr, p); });
  a.Add("Poplavok", kFloatW, kFloatH, 1, [](cairo_t* cr, int) { DrawFloat(cr); });
  a.Add("Leska", kLineW, 2, 1, [](cairo_t* cr, int) {
    cairo_rectangle(cr, 7, 0, 1, 2);
    SetColor(cr, pal::Outline, 0.85);
    cairo_fill(cr);
  });
  a.Add("Kruk", kHookW, kHookH, 1, [](cairo_t* cr, int) { DrawHookPicture(cr); });
  for (int k = 1; k <= 5; ++k) {
    const ObjectSize s = ObjectSizeOf(k);
    a.Add("Obj" + std::to_string(k), s.W, s.H, s.Count, [k](cairo_t* cr, int p) { DrawObject(cr, k, p); });
  }
  a.Add("Volna", 920, 24, 1, [](cairo_t* cr, int) { Wave(cr, 920); });
  // Size and pattern count are given twice, once for the archive and once for the painter, which
  // has no other way to learn them. Both sets must be changed together.
  a.Add("Vodorosl1", 64, 240, 8, [](cairo_t* cr, int p) { Seaweed(cr, 64, 240, p, 8, 3, Hex(0x3FA34D), 21); });
  a.Add("Vodorosl2", 72, 126, 8, [](cairo_t* cr, int p) { Seaweed(cr, 72, 126, p, 8, 4, Hex(0x8E5BC7), 33); });
  a.Add("Puzir", 12, 12, 1, [](cairo_t* cr, int) { Bubble(cr, 6, 6, 4.8); });
  a.Add("Puziri", 22, 30, 1, [](cairo_t* cr, int) {
    Bubble(cr, 8, 22, 6);
    Bubble(cr, 15, 11, 4.5);
    Bubble(cr, 7, 5, 3);
  });
  AddTimeBar(a);
}

}  // namespace artgen
