// Picture lists: the pictures of one archive, reached by index or by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Surface.h"
#include "platform/Types.h"

namespace tw {

// A picture sheet, straight (not premultiplied) ARGB8888. A sheet loaded from
// an archive keeps its PNG bytes: start-up decodes only what the first frames
// show, and once the surface holds the pixels in a texture of its own they are
// dropped here and decoded again only if asked for.
struct TImageData {
  int Width = 0, Height = 0;
  mutable std::vector<uint32_t> Pixels;  // empty while not decoded (Ensure)
  uint64_t Id = 0;  // unique per sheet (texture cache key)
  mutable std::vector<uint8_t> Png;  // the PNG bytes it decodes from

  // Decodes the pixels if they are not at hand. A sheet that cannot be
  // decoded becomes wholly transparent; the first call that finds it so
  // returns the reason (once).
  std::string Ensure() const {
    if (!Pixels.empty() || Png.empty()) return {};
    return DecodePending();
  }
  // Drops the decoded pixels of a sheet that can decode them again; whether
  // each pixel is solid (the pixel tests) is kept, a bit a pixel.
  void ReleasePixels() const;
  bool Opaque(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return false;
    const size_t i = size_t(y) * size_t(Width) + size_t(x);
    if (!solid_.empty()) return solid_[i];
    Ensure();
    return (Pixels[i] >> 24) >= 128;
  }

 private:
  std::string DecodePending() const;  // over SDL_image
  mutable std::vector<bool> solid_;   // once the pixels were dropped
};

// Decodes PNG bytes at once (implemented over SDL_image).
std::shared_ptr<TImageData> DecodePng(const std::vector<uint8_t>& png);
// A sheet of the given size whose PNG bytes are decoded when first used.
std::shared_ptr<TImageData> DeferredPng(std::vector<uint8_t> png, int width, int height);

class TPictureItem {
 public:
  std::string Name;
  int PatternWidth = 0, PatternHeight = 0, PatternCount = 0, Columns = 1;
  std::shared_ptr<TImageData> Image;

  int Width() const { return PatternWidth; }
  int Height() const { return PatternHeight; }
  // Source rectangle of a pattern in the sheet; out-of-range patterns wrap.
  TRect PatternRect(int pattern) const;
  // Whether the pattern's pixel at (x, y) of the pattern is solid.
  bool SolidAt(int pattern, int x, int y) const;

  void Draw(ISurface& s, int x, int y, int pattern) const;
  void StretchDraw(ISurface& s, const TRect& dst, int pattern) const;
  void DrawAlpha(ISurface& s, const TRect& dst, int pattern, int alpha) const;
  // Rotates about (cx, cy) given as fractions of the picture's size; 256 steps a turn.
  void DrawRotate(ISurface& s, int x, int y, int w, int h, int pattern, double cx, double cy, int angle) const;
};

class TPictureCollection {
 public:
  // Replaces the items with those of the archive; raises PlatformError.
  void LoadArchive(const std::string& path);
  void Clear() { items_.clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Decodes every picture not decoded yet (before play, so that no frame of a
  // game waits for a decoder). Errors surface when the picture is drawn.
  void DecodeAll() const {
    for (const auto& it : items_)
      if (it.Image) it.Image->Ensure();
  }
  TPictureItem& Item(int index);
  const TPictureItem& Item(int index) const;
  // Raises "Image '%s' not found".
  TPictureItem& Find(const std::string& name);
  int IndexOf(const std::string& name) const;
  void Add(TPictureItem item) { items_.push_back(std::move(item)); }

 private:
  std::vector<TPictureItem> items_;
};

}  // namespace tw
