// The drawing surface: an 800x600 frame that sprites and texts are painted on,
// then presented. One implementation over SDL's renderer serves the window and
// the offscreen surface (tests, benchmarks, screenshots).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace tw {

struct TImageData;  // decoded picture sheet (Pictures.h)

constexpr int kSurfaceWidth = 800;
constexpr int kSurfaceHeight = 600;

struct TFont {
  std::string Name = "Comic Sans MS";
  int Size = 8;  // points at 96 DPI
  bool Bold = false;
  TColor Color = clBlack;
  bool operator==(const TFont&) const = default;
};

// A text the canvas painted during the current frame.
struct TextRecord {
  std::string Text;
  int X = 0, Y = 0;
  TFont Font;
};

class ISurface {
 public:
  virtual ~ISurface() = default;

  // --- frame ---
  virtual bool SurfaceReady() const { return true; }
  // A frame runs from ClearSurface to ShowFrame. ClearSurface starts it
  // (black) and forgets the texts of the last frame; ShowFrame presents it.
  // A surface may leave out the drawing and the present of a frame that would
  // show exactly what the last presented one shows.
  virtual void ClearSurface() = 0;
  virtual void ShowFrame() = 0;
  // The next frame is drawn and presented even if it is like the last one
  // (the window was uncovered, resized, or changed mode).
  virtual void Invalidate() {}
  // Frames really presented so far.
  int PresentCount() const { return presents_; }

  // --- pictures ---
  // Copies `src` of the sheet into `dst` (stretching if sizes differ), with
  // alpha 0..255 and a rotation in degrees about (cx, cy) of `dst`.
  virtual void DrawImage(const TImageData& img, const TRect& src, const TRect& dst, int alpha = 255,
                         double angleDeg = 0.0, int cx = 0, int cy = 0) = 0;

  // --- canvas ---
  virtual void TextOut(const TFont& font, int x, int y, const std::string& text) = 0;
  virtual int TextWidth(const TFont& font, const std::string& text) = 0;
  virtual int TextHeight(const TFont& font, const std::string& text) = 0;
  virtual void FrameRect(const TRect& r, TColor color, int penWidth) = 0;

  // --- display mode (window only; the offscreen surfaces record the calls) ---
  virtual bool FullScreen() const { return fullScreen_; }
  virtual void SetFullScreen(bool on) { fullScreen_ = on; }
  virtual void ReinitDisplay() { ++reinitCount_; }
  virtual void SaveWindowPlacement() {}
  virtual void RestoreWindowPlacement() {}
  virtual void CenterWindow() {}
  int ReinitCount() const { return reinitCount_; }

  // --- inspection (tests, screenshots) ---
  // 0x00RRGGBB of the last drawn frame; 0 where nothing can be read.
  virtual uint32_t ReadPixel(int x, int y) const { return 0; }
  virtual bool SavePng(const std::string& path) const { return false; }
  const std::vector<TextRecord>& Texts() const { return texts_; }
  // The most recent record of `text` in the current frame, or nullptr.
  const TextRecord* FindText(const std::string& text) const;
  bool HasText(const std::string& text) const { return FindText(text) != nullptr; }

 protected:
  void Record(const TFont& f, int x, int y, const std::string& text) { texts_.push_back({text, x, y, f}); }
  void ForgetTexts() { texts_.clear(); }
  void CountPresent() { ++presents_; }

 private:
  std::vector<TextRecord> texts_;
  int presents_ = 0;
  bool fullScreen_ = false;
  int reinitCount_ = 0;
};

// The form's canvas: holds font, pen and brush between calls like a GDI canvas.
class TCanvas {
 public:
  explicit TCanvas(ISurface& s) : surface_(s) {}
  TFont Font;
  TColor PenColor = clBlack;
  int PenWidth = 1;
  void TextOut(int x, int y, const std::string& text) { surface_.TextOut(Font, x, y, text); }
  int TextWidth(const std::string& text) { return surface_.TextWidth(Font, text); }
  int TextHeight(const std::string& text) { return surface_.TextHeight(Font, text); }
  // GDI rectangle outline: right and bottom are exclusive; a clear brush.
  void Rectangle(int l, int t, int r, int b) { surface_.FrameRect({l, t, r, b}, PenColor, PenWidth); }

 private:
  ISurface& surface_;
};

// SDL renderer surface. `Offscreen` draws into an 800x600 software surface;
// `ForWindow` is created by the application shell with its window.
std::unique_ptr<ISurface> CreateOffscreenSurface();

}  // namespace tw
