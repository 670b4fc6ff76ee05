/*
 * Scales the 800x600 frame onto an output of any size, keeping its proportions and blending
 * neighbouring pixels. Put drives the work: it calls Layout when the output size changes, uses
 * Reach to turn changed frame areas into output areas, and has Scale redraw those. Layout prepares
 * the tables of source pixels and weights that Reach and Scale depend on, so it must run before
 * them. ToFrame goes the other way, from output points to frame points.
 */
#include "platform/WindowFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Surface.h"

namespace tw {
namespace {

// a and b weighed (256 - f) : f, two channels at a time.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
  // Each channel has 8 spare bits above it, and the weights add up to 256, so a sum is at most 255
  // * 256 and cannot spill into its neighbour. With f = 64, channels 0 and 200 give 200 * 64 / 256
  // = 50.
  const uint32_t g = 256 - f;
  const uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
  // This pair was shifted down beforehand, so the products already sit in the upper byte positions
  // and need no shift back.
  const uint32_t ag = ((((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f)) & 0xFF00FF00u;
  return rb | ag;
}

inline uint32_t* Row(SDL_Surface* s, int y) {
  // The pitch counts bytes and may include padding, so the row offset is added before the cast to
  // pixels.
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
}
inline const uint32_t* Row(const SDL_Surface* s, int y) {
  return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
}

bool WithFramesChannels(const SDL_Surface* s) {
  const SDL_PixelFormat* f = s->format;
  // Alpha is not compared, so a 32-bit format with an unused top byte is written directly too.
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu;
}

}  // namespace

// Example: 1000x1000 is narrower than 4:3, so the view is 1000x750 at y 125; 1600x1000 is wider
// and gets 1333x1000 at x 133.
SDL_Rect WindowFrame::Viewport(int w, int h) {
  // As SDL_RenderSetLogicalSize: the frame as wide (or as high) as the
  // output, the other side in proportion, centred.
  const float want = float(kSurfaceWidth) / kSurfaceHeight, real = float(w) / float(h);
  if (std::fabs(want - real) < 0.0001f) return {0, 0, w, h};
  if (want > real) {
    const int vh = static_cast<int>(std::floor(kSurfaceHeight * (float(w) / kSurfaceWidth)));
    return {0, (h - vh) / 2, w, vh};
  }
  const int vw = static_cast<int>(std::floor(kSurfaceWidth * (float(h) / kSurfaceHeight)));
  return {(w - vw) / 2, 0, vw, h};
}

std::vector<WindowFrame::Tap> WindowFrame::Taps(int from, int to) {
  // The centre of output pixel i lies at (i + 0.5) * from / to in the frame.
  std::vector<Tap> taps(size_t(std::max(to, 0)));
  for (int i = 0; i < to; ++i) {
    // Going from 800 to 1600, pixel 1 lands at 0.25 and blends columns 0 and 1 with weight 64.
    // Pixel 0 would land at -0.25 and is held at 0.
    const double s = std::max(0.0, (i + 0.5) * from / to - 0.5);
    Tap& t = taps[size_t(i)];
    t.A = static_cast<int>(s);
    if (t.A >= from - 1) {
      // At the far edge there is no next pixel, so both taps name the last one and Scale never
      // reads beyond the frame.
      t.A = t.B = from - 1;
    } else {
      t.B = t.A + 1;
      t.F = static_cast<uint32_t>((s - t.A) * 256.0);
    }
  }
  return taps;
}

// Finds the output range lo up to but not including hi whose taps touch frame pixels a up to b. A
// and B never decrease along the table, which the binary searches need. At double width, a change
// in column 1 alone gives 0 to 5, since pixels 0 to 4 have it as a tap.
void WindowFrame::Reach(const std::vector<Tap>& taps, int a, int b, int& lo, int& hi) {
  lo = int(std::partition_point(taps.begin(), taps.end(), [a](const Tap& t) { return t.B < a; }) - taps.begin());
  hi = int(std::partition_point(taps.begin(), taps.end(), [b](const Tap& t) { return t.A < b; }) - taps.begin());
}

void WindowFrame::Layout(int w, int h) {
  outW_ = w;
  outH_ = h;
  view_ = Viewport(w, h);
  cols_ = Taps(kSurfaceWidth, view_.w);
  rows_ = Taps(kSurfaceHeight, view_.h);
  upper_.assign(size_t(view_.w), 0);
  lower_.assign(size_t(view_.w), 0);
}

SDL_Point WindowFrame::ToFrame(int x, int y) const {
  // Without a usable layout the point is returned as it is, which also avoids dividing by zero.
  // Points over the bars are not clamped to the frame.
  if (outW_ < 0 || view_.w <= 0 || view_.h <= 0) return {x, y};
  // As SDL maps the pointer for a renderer with a logical size.
  const float sx = float(view_.w) / kSurfaceWidth, sy = float(view_.h) / kSurfaceHeight;
  return {static_cast<int>(float(x - view_.x) / sx), static_cast<int>(float(y - view_.y) / sy)};
}

// The part is in view coordinates, without the bars; view_.x and view_.y are added only when
// addressing out.
void WindowFrame::Scale(const SDL_Surface* frame, SDL_Surface* out, const SDL_Rect& part) {
  const int x0 = part.x, x1 = part.x + part.w;
  if (view_.w == kSurfaceWidth && view_.h == kSurfaceHeight) {
    for (int y = part.y; y < part.y + part.h; ++y)
      std::memcpy(Row(out, view_.y + y) + view_.x + x0, Row(frame, y) + x0, size_t(part.w) * 4);
    return;
  }
  // Every frame row is scaled across once, into one of two rows kept.
  auto across = [&](int fy, std::vector<uint32_t>& into) {
    const uint32_t* src = Row(frame, fy);
    for (int x = x0; x < x1; ++x) {
      const Tap& t = cols_[size_t(x)];
      into[size_t(x)] = Lerp(src[t.A], src[t.B], t.F);
    }
  };
  // These name the frame rows held in upper_ and lower_. They start at -1 for each call because
  // across fills only columns x0 to x1, so rows from an earlier part cannot be reused.
  int upperRow = -1, lowerRow = -1;
  for (int y = part.y; y < part.y + part.h; ++y) {
    const Tap& t = rows_[size_t(y)];
    if (upperRow != t.A) {
      if (lowerRow == t.A) {
        // Moving down from rows 4 and 5 to 5 and 6, the old lower row becomes the upper one and
        // only row 6 is scaled anew.
        upper_.swap(lower_);
        std::swap(upperRow, lowerRow);
      } else {
        across(t.A, upper_);
        upperRow = t.A;
      }
    }
    if (lowerRow != t.B) {
      across(t.B, lower_);
      lowerRow = t.B;
    }
    uint32_t* dst = Row(out, view_.y + y) + view_.x;
    const uint32_t* u = upper_.data();
    const uint32_t* l = lower_.data();
    const uint32_t f = t.F;
    for (int x = x0; x < x1; ++x) dst[x] = Lerp(u[x], l[x], f) | 0xFF000000u;
  }
}

void WindowFrame::Put(const SDL_Surface* frame, SDL_Surface* out, const std::vector<SDL_Rect>& parts, bool whole,
                      std::vector<SDL_Rect>& written) {
  SDL_Surface* target = out;
  SDL_Surface* staging = nullptr;
  if (!WithFramesChannels(out)) {
    // An output of another pixel format: the frame is put on a surface of
    // the frame's format, then converted by SDL where it changed.
    staging = SDL_CreateRGBSurfaceWithFormat(0, out->w, out->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!staging) return;
    // The new staging surface holds nothing from earlier frames, so changed parts alone would not
    // fill it.
    whole = true;
    target = staging;
  }
  if (out->w != outW_ || out->h != outH_) {
    Layout(out->w, out->h);
    // After a new layout the old picture no longer lines up, so redrawing only the changed parts
    // would not do.
    whole = true;
  }
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  // The caller's list may already hold entries; only those added from here on are converted below.
  const size_t before = written.size();
  if (whole) {
    // The bars beside (or above and below) the frame are black.
    SDL_FillRect(target, nullptr, 0xFF000000u);
    Scale(frame, target, {0, 0, view_.w, view_.h});
    written.push_back({0, 0, out->w, out->h});
  } else {
    for (const SDL_Rect& p : parts) {
      int lo = 0, hi = 0, top = 0, bottom = 0;
      Reach(cols_, p.x, p.x + p.w, lo, hi);
      Reach(rows_, p.y, p.y + p.h, top, bottom);
      // When shrinking, a change can fall between taps: at 200 wide, pixels 0 and 1 read columns
      // 1, 2 and 5, 6, so a change in column 3 alone shows nowhere.
      if (hi <= lo || bottom <= top) continue;
      const SDL_Rect r{lo, top, hi - lo, bottom - top};
      Scale(frame, target, r);
      written.push_back({view_.x + r.x, view_.y + r.y, r.w, r.h});
    }
  }
  // The unlock has to precede the blit, as SDL refuses to blit locked surfaces.
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (staging) {
    for (size_t i = before; i < written.size(); ++i) {
      // SDL_BlitSurface stores the clipped rectangle in its destination argument, so a copy keeps
      // the caller's list unchanged.
      SDL_Rect r = written[i];
      SDL_BlitSurface(staging, &r, out, &r);
    }
    SDL_FreeSurface(staging);
  }
}

}  // namespace tw
