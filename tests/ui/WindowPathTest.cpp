// The window drawn without a GPU: the path taken for each renderer, where the
// frame shows in a window of any size and where the pointer lands in it, and
// the window's pixels against the offscreen surface's for sequences of
// frames (SDL's dummy video driver gives the window a surface in memory).
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pictures.h"
#include "platform/SdlSurface.h"
#include "platform/WindowFrame.h"
#include "support/Harness.h"

namespace tw {
namespace {

// A software rasterizer named in the GL string gives Software even when SDL flags the renderer as
// accelerated. "LLVM" alone must not decide it: the radeonsi string contains it and stays
// Accelerated. The software flag wins whatever the renderer is called, as the direct3d row shows.
TEST(WindowPath, TheRenderersNameChoosesThePath) {
  struct Case {
    const char* Renderer;
    uint32_t Flags;
    const char* Gl;
    WindowPath Want;
  } cases[] = {
      {"opengl", SDL_RENDERER_ACCELERATED, "llvmpipe (LLVM 15.0.6, 256 bits)", WindowPath::Software},
      {"opengl", SDL_RENDERER_ACCELERATED, "softpipe", WindowPath::Software},
      {"opengles2", SDL_RENDERER_ACCELERATED, "Mesa OffScreen (swrast)", WindowPath::Software},
      {"opengl", SDL_RENDERER_ACCELERATED, "Software Rasterizer", WindowPath::Software},
      {"opengl", SDL_RENDERER_ACCELERATED, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WindowPath::Accelerated},
      {"opengl", SDL_RENDERER_ACCELERATED, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", WindowPath::Accelerated},
      {"opengles2", SDL_RENDERER_ACCELERATED, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)",
       WindowPath::Accelerated},
      {"opengl", SDL_RENDERER_ACCELERATED, "", WindowPath::Accelerated},  // the driver did not say
      {"software", SDL_RENDERER_SOFTWARE, "", WindowPath::Software},
      {"direct3d", SDL_RENDERER_SOFTWARE, "", WindowPath::Software},
      {"", 0, "", WindowPath::Software},  // no renderer at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathForRenderer(c.Renderer, c.Flags, c.Gl), c.Want) << c.Renderer << " on '" << c.Gl << "'";

  for (WindowPath p : {WindowPath::Auto, WindowPath::Accelerated, WindowPath::Software}) {
    // Starts at a value other than p, so a parse that returns true without writing its result is
    // caught.
    WindowPath read = p == WindowPath::Auto ? WindowPath::Software : WindowPath::Auto;
    EXPECT_TRUE(ParseWindowPath(WindowPathName(p), read));
    EXPECT_EQ(read, p);
  }
  // A refused name must leave the output as it was. Matching is exact: a capital letter or a
  // trailing space is enough to refuse.
  WindowPath unchanged = WindowPath::Accelerated;
  for (const char* bad : {"", "gpu", "Software", "software "}) EXPECT_FALSE(ParseWindowPath(bad, unchanged)) << bad;
  EXPECT_EQ(unchanged, WindowPath::Accelerated);
}

// Full screen shows the frame as large as it fits, centred, bars on black;
// the pointer over it lands on the frame pixel shown there.
TEST(WindowPath, TheFrameIsCentredWithItsAspectAndThePointerFollowsIt) {
  // The scale is the smaller of W/800 and H/600, and the space left over is split evenly. For
  // 1280x720 it is min(1.6, 1.2) = 1.2, so the view is 960x720 with bars of (1280 - 960) / 2 = 160
  // at the sides. For 1024x1024 it is 1.28, giving 1024x768 with bars of 128 above and below.
  struct Case {
    int W, H;
    SDL_Rect View;
  } cases[] = {
      {800, 600, {0, 0, 800, 600}},       {1024, 768, {0, 0, 1024, 768}},   {1280, 720, {160, 0, 960, 720}},
      {1920, 1080, {240, 0, 1440, 1080}}, {1024, 1024, {0, 128, 1024, 768}}, {1366, 768, {171, 0, 1024, 768}},
  };
  const SDL_Rect frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const SDL_Rect v = WindowFrame::Viewport(c.W, c.H);
    EXPECT_TRUE(SDL_RectEquals(&v, &c.View)) << v.x << "," << v.y << " " << v.w << "x" << v.h;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, c.W, c.H, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* in = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceWidth, kSurfaceHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    WindowFrame wf;
    std::vector<SDL_Rect> written;
    // Put comes before ToFrame, which is given only a point and no window size. The input is never
    // painted, as only the geometry is checked here.
    wf.Put(in, out, {}, true, written);
    // The far corner is the last pixel inside the view, hence the - 1. At 1280x720 that is (1119,
    // 719), and (1119 - 160) / 1.2 = 799.2 lands on 799, the last column of the frame.
    const SDL_Point corners[] = {{v.x, v.y}, {v.x + v.w - 1, v.y + v.h - 1}};
    const SDL_Point want[] = {{0, 0}, {799, 599}};
    for (int i = 0; i < 2; ++i) {
      const SDL_Point p = wf.ToFrame(corners[i].x, corners[i].y);
      EXPECT_EQ(p.x, want[i].x) << "corner " << i;
      EXPECT_EQ(p.y, want[i].y) << "corner " << i;
    }
    // Halving the view's offset gives a point on a bar: (80, 0) at 1280x720, (0, 64) at 1024x1024.
    // Sizes that fit exactly have no bars and skip this.
    if (v.x > 0 || v.y > 0) {
      const SDL_Point bar = wf.ToFrame(v.x / 2, v.y / 2);
      EXPECT_FALSE(SDL_PointInRect(&bar, &frame)) << "a point on a bar lands on the frame";
    }
    SDL_FreeSurface(in);
    SDL_FreeSurface(out);
  }
}

// The frame's pixels with the alpha byte set, as an SDL surface.
SDL_Surface* FrameOf(const ISurface& s) {
  // The caller owns the returned surface and must free it.
  SDL_Surface* f = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceWidth, kSurfaceHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < kSurfaceHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(f->pixels) + size_t(y) * f->pitch);
    for (int x = 0; x < kSurfaceWidth; ++x) row[x] = s.ReadPixel(x, y) | 0xFF000000u;
  }
  return f;
}

// The number of pixels (colour only) where two surfaces of one size differ.
long Differing(const SDL_Surface* a, const SDL_Surface* b) {
  long n = 0;
  // The loops take their bounds from a, so b must be at least as large. Rows are found through
  // each surface's own pitch, which may be wider than its pixels.
  for (int y = 0; y < a->h; ++y) {
    auto* ra = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(a->pixels) + size_t(y) * a->pitch);
    auto* rb = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(b->pixels) + size_t(y) * b->pitch);
    // The mask drops the top byte, which is alpha in ARGB8888 but unused in RGB888. The colour
    // bytes sit in the same places in both formats, so they compare directly.
    for (int x = 0; x < a->w; ++x) n += ((ra[x] ^ rb[x]) & 0xFFFFFF) != 0;
  }
  return n;
}

// Ensure is called before Pixels is read. One pixel with alpha below 255 is enough for false; an
// image with no pixels counts as opaque.
bool WhollyOpaque(const TImageData& img) {
  img.Ensure();
  for (uint32_t px : img.Pixels)
    if ((px >> 24) != 0xFF) return false;
  return true;
}

class WindowPathOnAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this hint when the video subsystem starts, so it has to be set before the init
    // call.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("test", 0, 0, kSurfaceWidth, kSurfaceHeight, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the window may still be
    // null. It is destroyed while the video subsystem is still up.
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window* window_ = nullptr;
};

// Every kind of change between frames reaches the window as the offscreen
// surface draws it: in a window of the frame's size pixel for pixel, scaled
// (full screen, with and without bars) as the whole frame scales.
TEST_F(WindowPathOnAWindow, TheWindowShowsWhatTheOffscreenSurfaceDraws) {
  // The harness is here for its pictures only. It must outlive bg and sprite, which point into its
  // collection.
  test::Harness h(test::WindowedOptions());
  const TPictureCollection& pics = h->DXImageList1;
  const TImageData* bg = nullptr;
  const TImageData* sprite = nullptr;
  for (int i = 0; i < pics.Count(); ++i) {
    const TImageData* img = pics.Item(i).Image.get();
    if (!img) continue;
    // The background must cover every pixel of the frame, while the sprite must have some
    // transparency so that blending is exercised. The first match of each is kept.
    if (img->Width == kSurfaceWidth && img->Height == kSurfaceHeight && !bg && WhollyOpaque(*img)) bg = img;
    if (img->Width >= 20 && img->Height >= 20 && img->Width <= 150 && img->Height <= 150 && !sprite &&
        !WhollyOpaque(*img))
      sprite = img;
  }
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(sprite, nullptr);
  const int sw = sprite->Width, sh = sprite->Height;
  const TRect whole{0, 0, sw, sh}, frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  // The target has the sprite's own size, so sprites are drawn unscaled.
  auto at = [&](int x, int y) { return TRect{x, y, x + sw, y + sh}; };
  TFont font;
  font.Size = 12;
  font.Color = clWhite;

  struct Case {
    const char* Name;
    std::function<void(ISurface&, int)> Draw;  // frame `step` of the case
  };
  const Case cases[] = {
      {"sprites moving over a background, one of them turned",
       [&](ISurface& s, int step) {
         s.DrawImage(*bg, frame, frame);
         s.DrawImage(*sprite, whole, at(520, 300), 255, 30.0 + 15 * step, sw / 2, sh / 2);
         // Moves 45 right and 20 down each step, from (250, 215) to (385, 275), so the place it
         // leaves has to show background again.
         s.DrawImage(*sprite, whole, at(250 + 45 * step, 215 + 20 * step));
         s.DrawImage(*sprite, whole, at(3 + step, 540 + step), 128);  // faded, by the frame's edge
       }},
      {"a changing text and outline",
       [&](ISurface& s, int step) {
         s.DrawImage(*bg, frame, frame);
         s.TextOut(font, 100, 130, "Score " + std::to_string(1000 * step));
         // Only the left edge moves, from 400 to 421, so the outline narrows while its right side
         // stays at 520.
         s.FrameRect({400 + 7 * step, 300, 520, 380}, clRed, 3);
       }},
      {"on black, fewer sprites every frame",
       [&](ISurface& s, int step) {
         // Draws 6, 5, 4, then 3 sprites with no background, so the places given up must turn
         // black again.
         for (int k = 0; k < 6 - step; ++k) s.DrawImage(*sprite, whole, at(40 + 120 * k, 60 + 70 * k - 3 * step));
       }},
      {"a frame like the last one",
       [&](ISurface& s, int) {
         // Each step draws the same picture, yet the notice added after step 2 still has to be
         // gone at step 3.
         s.DrawImage(*bg, frame, frame);
         s.DrawImage(*sprite, whole, at(300, 300));
       }},
  };
  struct Size {
    int W, H;
  } sizes[] = {{kSurfaceWidth, kSurfaceHeight}, {1024, 768}, {1280, 720}};

  // Declared inside the test so that it is destroyed before TearDown destroys the window it draws
  // on.
  SdlSurface onWindow(window_, WindowPath::Software);
  ASSERT_EQ(onWindow.Path(), WindowPath::Software);
  auto reference = CreateOffscreenSurface();
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.W) + "x" + std::to_string(size.H));
    SDL_SetWindowSize(window_, size.W, size.H);
    // What the window held belongs to the old size, so the surface is invalidated before the first
    // frame at the new one.
    onWindow.Invalidate();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      for (int step = 0; step < 4; ++step) {
        // Both surfaces get identical calls, so a difference can only come from how the frame is
        // drawn or carried to the window.
        for (ISurface* s : {static_cast<ISurface*>(&onWindow), reference.get()}) {
          s->ClearSurface();
          c.Draw(*s, step);
          s->ShowFrame();
        }
        if (step == 2) {
          // Drawn over the frame outside one (as a notice is).
          for (ISurface* s : {static_cast<ISurface*>(&onWindow), reference.get()}) {
            s->TextOut(font, 200, 250, "Connecting...");
            s->ShowFrame();
          }
        }
        // Fetched again for each frame because a resize makes the earlier pointer invalid. SDL
        // owns this surface, so it is not freed below.
        SDL_Surface* shown = SDL_GetWindowSurface(window_);
        ASSERT_NE(shown, nullptr) << SDL_GetError();
        ASSERT_EQ(shown->w, size.W);
        SDL_Surface* drawn = FrameOf(*reference);
        SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, size.W, size.H, 32, SDL_PIXELFORMAT_RGB888);
        // A new WindowFrame has no earlier frame to build on, so it gives the result of putting
        // the whole frame at once, which the window's step-by-step updates must equal.
        WindowFrame fresh;
        std::vector<SDL_Rect> written;
        fresh.Put(drawn, want, {}, true, written);
        EXPECT_EQ(Differing(shown, want), 0) << "frame " << step;
        // At the frame's own size the window is also compared with the drawn pixels directly,
        // without WindowFrame in between. Larger sizes can't be: Differing would read beyond the
        // 800x600 surface.
        if (size.W == kSurfaceWidth) EXPECT_EQ(Differing(shown, drawn), 0) << "frame " << step;
        SDL_FreeSurface(want);
        SDL_FreeSurface(drawn);
      }
    }
  }
}

}  // namespace
}  // namespace tw
