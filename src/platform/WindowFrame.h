// Internal to the platform layer: the window drawn without a GPU. The frame
// is composed at 800x600 on a software surface, and only the parts of it
// that changed are put on the window's own surface, scaled to the window
// with its aspect kept (bars beside or above it) when the window is larger.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/WindowPath.h"

namespace tw {

// Puts an 800x600 ARGB8888 frame on an output surface of any size.
class WindowFrame {
 public:
  // Where the frame shows on an output of w x h pixels: scaled with its
  // aspect kept and centred (as SDL_RenderSetLogicalSize places it).
  static SDL_Rect Viewport(int w, int h);

  // Puts `parts` of `frame` on `out` (all of it, bars included, when `whole`
  // or when `out` is not the size it had at the last call) and adds to
  // `written` the rectangles of `out` that changed. Scaled pictures are
  // filtered (bilinear); a pixel of `out` comes out the same whichever parts
  // it was put with.
  void Put(const SDL_Surface* frame, SDL_Surface* out, const std::vector<SDL_Rect>& parts, bool whole,
           std::vector<SDL_Rect>& written);

  // A point of the window in frame pixels (outside the frame: beyond 0..799).
  SDL_Point ToFrame(int x, int y) const;

 private:
  // For every column (or row) of the viewport: the two frame columns it
  // lies between and the weight of the second (0..256).
  struct Tap {
    int A = 0, B = 0;
    uint32_t F = 0;
  };
  void Layout(int w, int h);
  static std::vector<Tap> Taps(int from, int to);
  // The viewport's columns [lo, hi) (or rows) whose taps reach frame columns [a, b).
  static void Reach(const std::vector<Tap>& taps, int a, int b, int& lo, int& hi);
  void Scale(const SDL_Surface* frame, SDL_Surface* out, const SDL_Rect& part);  // part: of the viewport

  int outW_ = -1, outH_ = -1;
  SDL_Rect view_{0, 0, 0, 0};
  std::vector<Tap> cols_, rows_;
  std::vector<uint32_t> upper_, lower_;  // two frame rows scaled across
};

}  // namespace tw
