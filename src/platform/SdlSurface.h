// Internal to the platform layer: the SDL renderer surface.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/PlaceMemo.h"
#include "platform/Surface.h"
#include "platform/WindowFrame.h"

namespace tw {

// Opens fonts by their Windows names through fontconfig, at 96 DPI.
class FontCache {
 public:
  FontCache();
  ~FontCache();
  TTF_Font* Get(const TFont& f);

 private:
  std::map<std::tuple<std::string, int, bool>, TTF_Font*> fonts_;
};

class SdlSurface : public ISurface {
 public:
  // Offscreen: a software renderer on an 800x600 surface.
  SdlSurface();
  // Window: a renderer for the window, scaled to it with the aspect kept;
  // or, on the software path (asked for, or chosen by `Auto` when the
  // window's renderer is a software rasteriser or there is none), the
  // offscreen surface's drawing put on the window's own surface.
  SdlSurface(SDL_Window* window, WindowPath path);
  ~SdlSurface() override;

  void ClearSurface() override;
  void ShowFrame() override;
  void Invalidate() override { stale_ = true; }
  void DrawImage(const TImageData& img, const TRect& src, const TRect& dst, int alpha, double angleDeg, int cx,
                 int cy) override;
  void TextOut(const TFont& font, int x, int y, const std::string& text) override;
  int TextWidth(const TFont& font, const std::string& text) override;
  int TextHeight(const TFont& font, const std::string& text) override;
  void FrameRect(const TRect& r, TColor color, int penWidth) override;

  void SetFullScreen(bool on) override;
  void ReinitDisplay() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void CenterWindow() override;
  bool FullScreen() const override;

  uint32_t ReadPixel(int x, int y) const override;
  bool SavePng(const std::string& path) const override;

  SDL_Renderer* Renderer() const { return renderer_; }
  // The path the window is drawn by, and in a few words why.
  WindowPath Path() const { return path_; }
  const std::string& PathReason() const { return pathReason_; }
  // A point of the window in frame pixels (events of a window on the
  // accelerated path arrive in frame pixels already).
  SDL_Point ToFrame(int x, int y) const { return onWindow_ ? onWindow_->ToFrame(x, y) : SDL_Point{x, y}; }
  TTF_Font* Font(const TFont& f) { return fonts_.Get(f); }
  // The window lost what it showed (uncovered, mapped again, resized): the
  // last shown frame is put on it again now, whether a frame follows or not
  // (an unfocused window draws none).
  void Repaint();
  // Presents the last shown frame again with `overlay` drawn over it (a
  // message box); the next frame is drawn whole.
  void PresentOver(const std::function<void(SDL_Renderer*)>& overlay);

 private:
  struct ImageTexture {
    SDL_Texture* Tex = nullptr;
    bool Opaque = false;  // every pixel has alpha 255: drawn without blending
    int Inset = -1;       // else: the sheet less this margin is opaque (-1: no such margin)
    int W = 0, H = 0;     // the sheet's size
    int PadX = 0;         // columns of padding left of the sheet in the texture
  };
  // `phase`: the column of the frame, modulo 4, where the sheet is drawn whole.
  const ImageTexture& TextureFor(const TImageData& img, int phase = 0);
  // One drawing call of a frame, kept until the frame is shown: a frame made
  // of the same calls as the last presented one is not drawn again.
  struct DrawCall {
    enum Kind : uint8_t { Image, Text, Outline } What = Image;
    const ImageTexture* Pic = nullptr;  // Image
    SDL_Texture* Tex = nullptr;         // Image, Text
    SDL_Rect Src{}, Dst{};              // Dst: the outline's rectangle too
    int Alpha = 255, Cx = 0, Cy = 0, Pen = 0;
    double Angle = 0.0;
    TColor Color{};
    bool operator==(const DrawCall& o) const {
      return What == o.What && Pic == o.Pic && Tex == o.Tex && Src.x == o.Src.x && Src.y == o.Src.y &&
             Src.w == o.Src.w && Src.h == o.Src.h && Dst.x == o.Dst.x && Dst.y == o.Dst.y && Dst.w == o.Dst.w &&
             Dst.h == o.Dst.h && Alpha == o.Alpha && Cx == o.Cx && Cy == o.Cy && Pen == o.Pen && Angle == o.Angle &&
             Color == o.Color;
    }
  };
  void Submit(const DrawCall& c);    // drawn now or at ShowFrame
  // The frame's calls in calls_ from its first that differs from shown_
  // (those before it are shown_'s first ones).
  void KeepCalls() {
    if (differs_) return;
    calls_.assign(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(sameCalls_));
    differs_ = true;
  }
  void Execute(const DrawCall& c);  // drawn now
  bool CoversFrame(const DrawCall& c) const;  // an opaque picture over the whole frame
  static SDL_Rect Bounds(const DrawCall& c);   // every pixel the call may touch
  // The offscreen surface: the parts of the frame to draw again over the last
  // one (disjoint); false when it is cheaper to draw the frame whole.
  bool ChangedParts(std::vector<SDL_Rect>& parts) const;
  struct TextKey {
    std::string Text;
    TFont Font;
    bool operator==(const TextKey&) const = default;
  };
  struct TextKeyHash {
    size_t operator()(const TextKey& k) const;
  };
  struct TextEntry {
    SDL_Texture* Tex = nullptr;
    int W = 0, H = 0;
    uint32_t LastFrame = 0;
  };
  const TextEntry* TextTexture(const TFont& font, const std::string& text);
  // A text's width in a font (its colour aside), measured once: still
  // screens lay out the same texts every frame.
  struct WidthEntry {
    int W = 0;
    uint32_t LastFrame = 0;
  };
  void TrimTextCache();
  SDL_Surface* Snapshot() const;  // caller frees
  // The software path: puts `parts` of the composed frame (or all of it) on the window.
  void PutOnWindow(const std::vector<SDL_Rect>& parts, bool whole);

  SDL_Window* window_ = nullptr;
  SDL_Surface* target_ = nullptr;  // offscreen only
  SDL_Renderer* renderer_ = nullptr;
  WindowPath path_ = WindowPath::Software;
  std::string pathReason_;
  std::unique_ptr<WindowFrame> onWindow_;  // the software path
  std::vector<SDL_Rect> written_;         // the window's changed rectangles
  bool wantFullScreen_ = false;
  bool bareFullScreen_ = false;   // full screen made by hand: no window manager to ask
  int savedX_ = SDL_WINDOWPOS_CENTERED, savedY_ = SDL_WINDOWPOS_CENTERED;
  FontCache fonts_;
  std::unordered_map<uint64_t, ImageTexture> textures_;
  std::unordered_map<TextKey, TextEntry, TextKeyHash> texts_;
  std::unordered_map<TextKey, WidthEntry, TextKeyHash> widths_;
  // The last frame's pictures and texts, by their place in it (entries of
  // textures_ stay until the end; those of texts_ go when trimmed).
  PlaceMemo<std::pair<const uint64_t, ImageTexture>> texturePlaces_;
  PlaceMemo<std::pair<const TextKey, TextEntry>> textPlaces_;
  uint32_t frame_ = 0;
  bool inFrame_ = false;          // between ClearSurface and ShowFrame
  bool stale_ = true;             // the screen may not show shown_
  std::vector<DrawCall> calls_;   // the frame being made, once it differs from shown_
  size_t sameCalls_ = 0;          // the frame so far: shown_'s first calls
  bool differs_ = false;          // the frame's calls are in calls_
  std::vector<DrawCall> shown_;   // the last presented frame
};

// Whether a window manager runs on the window's display (one that would make
// the window full screen when asked).
bool WindowManagerRunning(SDL_Window* window);
// Whether the window's display lets OpenGL reach a GPU (false: only a
// software rasteriser could draw with it).
bool DirectRenderingOffered(SDL_Window* window);
// The window's X display (an Xlib Display), looked up once for the waits
// below; nullptr elsewhere than on X11.
void* X11DisplayOf(SDL_Window* window);
// Returns when the X display has input, an event is queued, or `ms`
// milliseconds have passed; fetches nothing. False: the time passed and the
// display sent nothing (there is nothing new to fetch from it). Without an X
// display it waits for SDL's events and answers true.
bool WaitForDisplayInput(void* x11Display, int ms);

// Pixel format shared by decoded pictures and the offscreen surface.
constexpr uint32_t kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

}  // namespace tw
