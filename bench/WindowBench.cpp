// The game's frames drawn into a real window (make bench, under Xvfb): CPU of
// the process per presented frame for a match of 1, 2 and 6 players and for
// 6 players with 80 fish, each beside a minimal SDL2 program that draws as
// many sprites over the same background into the same kind of window, with
// SDL's renderer (the GPU's, here OpenGL) and with SDL's software renderer.
//   tw_window_bench [--full] [--frames N]
//   tw_window_bench --idle
// --full: the window as large as the screen (the frame scaled, as full screen).
// --idle: the minimal program that tools/measure-process.sh sets beside the
// game: it opens its window, draws a picture once (keeping the frame
// log the game keeps, TW_FRAME_LOG) and then waits for events 60 times a
// second, drawing nothing (a still screen).
#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchScenes.h"
#include "platform/Pictures.h"
#include "platform/SdlSurface.h"

namespace tw::bench {
namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

SDL_Window* OpenWindow(bool full) {
  SDL_Rect screen{0, 0, kSurfaceWidth, kSurfaceHeight};
  if (full) SDL_GetDisplayBounds(0, &screen);
  SDL_Window* w = SDL_CreateWindow("Tarnwick window bench", screen.x, screen.y, screen.w, screen.h,
                                   SDL_WINDOW_SHOWN | (full ? SDL_WINDOW_BORDERLESS : 0));
  if (!w) {
    std::fprintf(stderr, "window bench: no window: %s\n", SDL_GetError());
    std::exit(1);
  }
  return w;
}

struct Result {
  double MsPerFrame = 0;
  int Sprites = 0;
};

// The game's match drawn by `path` into a fresh window.
Result Game(bool full, WindowPath path, int players, int fish, int frames) {
  SDL_Window* w = OpenWindow(full);
  Result r;
  {
    FullScene scene(players, fish, [&] { return std::make_unique<SdlSurface>(w, path); });
    for (int i = 0; i < 60; ++i) scene.Frame();
    ISurface& s = scene.H().Surface();
    const int p0 = s.PresentCount();
    const double c0 = CpuMs();
    for (int i = 0; i < frames; ++i) {
      scene.Frame();
      if (i % 30 == 29) {
        scene.TopUp();
        scene.Pump();
      }
    }
    const double c1 = CpuMs();
    r.MsPerFrame = (c1 - c0) / std::max(1, s.PresentCount() - p0);
    r.Sprites = scene.H().F().DXSpriteEngine1.Count();
  }
  SDL_DestroyWindow(w);
  return r;
}

// A minimal program's frame: the background, then `sprites` pictures moving
// a pixel a frame, presented; through SDL's renderer of `flags`.
double Minimal(bool full, uint32_t flags, const TImageData& bg, const TImageData& sprite, int sprites, int frames) {
  SDL_Window* w = OpenWindow(full);
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, flags);
  if (!r) {
    SDL_DestroyWindow(w);
    return 0;
  }
  SDL_RenderSetLogicalSize(r, kSurfaceWidth, kSurfaceHeight);
  auto texture = [&](const TImageData& img) {
    img.Ensure();
    SDL_Texture* t = SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_STATIC, img.Width, img.Height);
    SDL_UpdateTexture(t, nullptr, img.Pixels.data(), img.Width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
  };
  SDL_Texture* back = texture(bg);
  SDL_SetTextureBlendMode(back, SDL_BLENDMODE_NONE);
  SDL_Texture* pic = texture(sprite);
  double c0 = 0;
  for (int f = -60; f < frames; ++f) {
    if (f == 0) c0 = CpuMs();
    SDL_RenderCopy(r, back, nullptr, nullptr);
    for (int i = 0; i < sprites; ++i) {
      SDL_Rect d{(37 * i + f) % (kSurfaceWidth - sprite.Width), (53 * i) % (kSurfaceHeight - sprite.Height),
                 sprite.Width, sprite.Height};
      SDL_RenderCopy(r, pic, nullptr, &d);
    }
    SDL_RenderPresent(r);
  }
  const double ms = (CpuMs() - c0) / frames;
  SDL_DestroyTexture(pic);
  SDL_DestroyTexture(back);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  return ms;
}

// The minimal program's start-up and still screen (--idle): an 800x600
// picture made in memory (a gradient), drawn once.
int Idle() {
  SDL_Window* w = OpenWindow(false);
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, 0);
  if (!r) return 1;
  std::vector<uint32_t> px(size_t(kSurfaceWidth) * kSurfaceHeight);
  for (int y = 0; y < kSurfaceHeight; ++y)
    for (int x = 0; x < kSurfaceWidth; ++x)
      px[size_t(y) * kSurfaceWidth + x] = 0xFF000000u | uint32_t(y * 255 / kSurfaceHeight) << 8 | uint32_t(x & 255);
  SDL_Texture* t = SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_STATIC, kSurfaceWidth, kSurfaceHeight);
  SDL_UpdateTexture(t, nullptr, px.data(), kSurfaceWidth * 4);
  SDL_RenderCopy(r, t, nullptr, nullptr);
  SDL_RenderPresent(r);
  if (const char* log = std::getenv("TW_FRAME_LOG")) {
    timespec now{}, cpu{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    if (FILE* f = std::fopen(log, "w")) {
      std::fprintf(f, "first %llu %llu\npresents 1\n",
                   static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec,
                   static_cast<unsigned long long>(cpu.tv_sec) * 1000000000ull + cpu.tv_nsec);
      std::fclose(f);
    }
  }
  for (SDL_Event e;;) {
    if (SDL_WaitEventTimeout(&e, 16) && e.type == SDL_QUIT) break;
  }
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  return 0;
}

}  // namespace
}  // namespace tw::bench

int main(int argc, char** argv) {
  using namespace tw;
  using namespace tw::bench;
  bool full = false, idle = false;
  int frames = 300;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) full = true;
    else if (std::strcmp(argv[i], "--idle") == 0) idle = true;
    else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
  }
  if (!idle) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window bench: no display: %s\n", SDL_GetError());
    return 1;
  }
  // The minimal program's software renderer draws into the window's surface
  // as the game's software path does (not through a texture of the GPU's).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Rect screen{0, 0, kSurfaceWidth, kSurfaceHeight};
  if (full) SDL_GetDisplayBounds(0, &screen);

  // The pictures the minimal program draws: the first opaque 800x600
  // background and the first see-through sprite of the game's sheets.
  if (idle) return Idle();
  test::Harness pics(Options());
  const TImageData* bg = nullptr;
  const TImageData* sprite = nullptr;
  for (int i = 0; i < pics->DXImageList1.Count(); ++i) {
    const TImageData* img = pics->DXImageList1.Item(i).Image.get();
    if (!img) continue;
    img->Ensure();
    bool opaque = true;
    for (uint32_t px : img->Pixels) opaque = opaque && (px >> 24) == 0xFF;
    if (!bg && opaque && img->Width == kSurfaceWidth && img->Height == kSurfaceHeight) bg = img;
    if (!sprite && !opaque && img->Width >= 20 && img->Width <= 150 && img->Height >= 20 && img->Height <= 150)
      sprite = img;
  }
  if (!bg || !sprite) {
    std::fprintf(stderr, "window bench: no background or sprite\n");
    return 1;
  }

  std::printf("%s %dx%d, %d frames each; CPU of the process per presented frame (ms)\n",
              full ? "full screen" : "windowed", screen.w, screen.h, frames);
  std::printf("%-22s %8s %10s %10s %12s %12s\n", "scene", "sprites", "game:soft", "game:gpu", "minimal:soft",
              "minimal:gpu");
  struct Scene {
    const char* Name;
    int Players, Fish;
  } scenes[] = {{"1 player", 1, 10}, {"2 players", 2, 10}, {"6 players", 6, 10}, {"6 players, 80 fish", 6, 80}};
  for (const Scene& sc : scenes) {
    const Result soft = Game(full, WindowPath::Software, sc.Players, sc.Fish, frames);
    const Result gpu = Game(full, WindowPath::Accelerated, sc.Players, sc.Fish, frames);
    const double minSoft = Minimal(full, SDL_RENDERER_SOFTWARE, *bg, *sprite, soft.Sprites, frames);
    const double minGpu = Minimal(full, 0, *bg, *sprite, soft.Sprites, frames);
    std::printf("%-22s %8d %10.2f %10.2f %12.2f %12.2f\n", sc.Name, soft.Sprites, soft.MsPerFrame, gpu.MsPerFrame,
                minSoft, minGpu);
    std::fflush(stdout);
  }
  SDL_Quit();
  return 0;
}
