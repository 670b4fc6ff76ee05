// Internal to the platform layer: the SDL renderer surface.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/Surface.h"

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
  // Window: a renderer for the window, scaled to it with the aspect kept.
  explicit SdlSurface(SDL_Window* window);
  ~SdlSurface() override;

  void ClearSurface() override;
  void ShowFrame() override;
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

 private:
  struct ImageTexture {
    SDL_Texture* Tex = nullptr;
    bool Opaque = false;  // every pixel has alpha 255: drawn without blending
    int Inset = -1;       // else: the sheet less this margin is opaque (-1: no such margin)
  };
  const ImageTexture& TextureFor(const TImageData& img);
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
  void TrimTextCache();
  SDL_Surface* Snapshot() const;  // caller frees

  SDL_Window* window_ = nullptr;
  SDL_Surface* target_ = nullptr;  // offscreen only
  SDL_Renderer* renderer_ = nullptr;
  bool wantFullScreen_ = false;
  int savedX_ = SDL_WINDOWPOS_CENTERED, savedY_ = SDL_WINDOWPOS_CENTERED;
  FontCache fonts_;
  std::unordered_map<uint64_t, ImageTexture> textures_;
  std::unordered_map<TextKey, TextEntry, TextKeyHash> texts_;
  uint32_t frame_ = 0;
};

// Pixel format shared by decoded pictures and the offscreen surface.
constexpr uint32_t kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

}  // namespace tw
