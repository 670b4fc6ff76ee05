#include "platform/SdlSurface.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/Pictures.h"

namespace tw {
namespace {

std::atomic<uint64_t> g_imageIds{1};

// The smallest margin m for which the sheet less m pixels on every side is
// wholly opaque, or -1 when there is none worth using (panels with rounded,
// see-through corners have one of a few pixels).
int OpaqueInset(const TImageData& img) {
  const int w = img.Width, h = img.Height;
  const int limit = std::min(w, h) / 4;
  if (limit < 8) return -1;
  // For every row, the margin it needs: one more than the distance of its
  // deepest see-through pixel from the nearer side (0: the row is opaque).
  std::vector<int> rowNeeds(size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = &img.Pixels[size_t(y) * w];
    int& need = rowNeeds[size_t(y)];
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) != 0xFF) need = std::max(need, std::min(x, w - 1 - x) + 1);
  }
  for (int m = 1; m <= limit; ++m) {
    bool ok = true;
    for (int y = m; y < h - m && ok; ++y) ok = rowNeeds[size_t(y)] <= m;
    if (ok) return m;
  }
  return -1;
}

}  // namespace

std::shared_ptr<TImageData> DeferredPng(std::vector<uint8_t> png, int width, int height) {
  auto img = std::make_shared<TImageData>();
  img->Width = width;
  img->Height = height;
  img->Id = g_imageIds++;
  img->Png = std::move(png);
  return img;
}

std::string TImageData::DecodePending() const {
  std::string error;
  try {
    auto decoded = DecodePng(Png);
    if (decoded->Width == Width && decoded->Height == Height)
      Pixels = std::move(decoded->Pixels);
    else
      error = "Picture data does not match its header";
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    Png.clear();  // said once: blank from now on
    Pixels.assign(size_t(Width) * size_t(Height), 0);
  }
  return error;
}

void TImageData::ReleasePixels() const {
  if (Png.empty() || Pixels.empty()) return;
  if (solid_.empty()) {
    solid_.resize(Pixels.size());
    for (size_t i = 0; i < Pixels.size(); ++i) solid_[i] = (Pixels[i] >> 24) >= 128;
  }
  std::vector<uint32_t>().swap(Pixels);
}

std::shared_ptr<TImageData> DecodePng(const std::vector<uint8_t>& png) {
  SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
  if (!rw) throw PlatformError("Picture data cannot be read");
  SDL_Surface* raw = IMG_LoadTyped_RW(rw, 1, "PNG");
  if (!raw) throw PlatformError(std::string("Picture data cannot be decoded: ") + IMG_GetError());
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, kPixelFormat, 0);
  SDL_FreeSurface(raw);
  if (!conv) throw PlatformError("Picture data cannot be converted");
  auto img = std::make_shared<TImageData>();
  img->Width = conv->w;
  img->Height = conv->h;
  img->Id = g_imageIds++;
  img->Pixels.resize(size_t(conv->w) * conv->h);
  SDL_LockSurface(conv);
  for (int y = 0; y < conv->h; ++y)
    std::memcpy(&img->Pixels[size_t(y) * conv->w], static_cast<uint8_t*>(conv->pixels) + size_t(y) * conv->pitch,
                size_t(conv->w) * 4);
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return img;
}

SdlSurface::SdlSurface() {
  target_ = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceWidth, kSurfaceHeight, 32, kPixelFormat);
  if (!target_) throw PlatformError(std::string("Surface cannot be created: ") + SDL_GetError());
  renderer_ = SDL_CreateSoftwareRenderer(target_);
  if (!renderer_) throw PlatformError(std::string("Renderer cannot be created: ") + SDL_GetError());
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

namespace {

// The GL_RENDERER string of the current OpenGL context ("" when there is none).
std::string GlRendererName() {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* s = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

SdlSurface::SdlSurface(SDL_Window* window, WindowPath path) : window_(window), path_(path) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // A display without a way to a GPU is known before any renderer is made:
  // OpenGL there is a software rasteriser, whose driver alone would cost as
  // much memory as the game.
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  const bool forcedByEnv = (always && *always && std::string(always) != "0") ||
                           (gallium && PathForRenderer("opengl", 0, gallium) == WindowPath::Software);
  if (path == WindowPath::Auto && (forcedByEnv || !DirectRenderingOffered(window))) {
    path_ = WindowPath::Software;
    pathReason_ = forcedByEnv ? "OpenGL set to a software rasteriser" : "the display offers no direct rendering";
  } else if (path != WindowPath::Software) {
    renderer_ = SDL_CreateRenderer(window, -1, 0);
    std::string name, gl;
    uint32_t flags = 0;
    SDL_RendererInfo info;
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
      name = info.name;
      flags = info.flags;
      if (name.rfind("opengl", 0) == 0) gl = GlRendererName();
    }
    const WindowPath found = PathForRenderer(name, flags, gl);
    pathReason_ = name.empty() ? "no accelerated renderer" : "renderer " + name + (gl.empty() ? "" : " on " + gl);
    // Asked for by name, the accelerated path is kept unless there is none.
    path_ = path == WindowPath::Accelerated && renderer_ ? WindowPath::Accelerated : found;
    if (path == WindowPath::Accelerated) pathReason_ = "asked for; " + pathReason_;
  } else {
    pathReason_ = "asked for";
  }
  if (path_ == WindowPath::Software) {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    // SDL would otherwise put the window's surface on a texture of an
    // accelerated renderer: the software rasteriser again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    target_ = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceWidth, kSurfaceHeight, 32, kPixelFormat);
    if (!target_) throw PlatformError(std::string("Surface cannot be created: ") + SDL_GetError());
    renderer_ = SDL_CreateSoftwareRenderer(target_);
    if (!renderer_) throw PlatformError(std::string("DirectDraw cannot be initialized: ") + SDL_GetError());
    onWindow_ = std::make_unique<WindowFrame>();
  } else {
    // Full screen shows the 800x600 frame scaled with its aspect kept; mouse
    // coordinates arrive in frame pixels in both modes.
    SDL_RenderSetLogicalSize(renderer_, kSurfaceWidth, kSurfaceHeight);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void SdlSurface::PutOnWindow(const std::vector<SDL_Rect>& parts, bool whole) {
  SDL_Surface* out = SDL_GetWindowSurface(window_);
  if (!out) {
    stale_ = true;  // tried again, whole, with the next frame
    return;
  }
  written_.clear();
  onWindow_->Put(target_, out, parts, whole, written_);
  if (!written_.empty()) SDL_UpdateWindowSurfaceRects(window_, written_.data(), static_cast<int>(written_.size()));
}

SdlSurface::~SdlSurface() {
  for (auto& [k, t] : textures_)
    if (t.Tex) SDL_DestroyTexture(t.Tex);
  for (auto& [k, e] : texts_) SDL_DestroyTexture(e.Tex);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (target_) SDL_FreeSurface(target_);
}

void SdlSurface::ClearSurface() {
  // The drawing calls are kept until ShowFrame, which draws them on black.
  ForgetTexts();
  ++frame_;
  inFrame_ = true;
  calls_.clear();
  sameCalls_ = 0;
  differs_ = false;
  texturePlaces_.Restart();
  textPlaces_.Restart();
}

bool SdlSurface::CoversFrame(const DrawCall& c) const {
  return c.What == DrawCall::Image && c.Pic->Opaque && c.Alpha == 255 && c.Angle == 0.0 && c.Dst.x <= 0 &&
         c.Dst.y <= 0 && c.Dst.x + c.Dst.w >= kSurfaceWidth && c.Dst.y + c.Dst.h >= kSurfaceHeight;
}

void SdlSurface::ShowFrame() {
  std::vector<SDL_Rect> parts;
  bool whole = true;  // the whole frame was drawn (else only `parts`)
  if (inFrame_) {
    inFrame_ = false;
    // The same calls as the frame on the screen: the screen already shows it.
    if (!stale_ && !differs_ && sameCalls_ == shown_.size()) {
      if ((frame_ & 63) == 0) TrimTextCache();
      return;
    }
    KeepCalls();
    // Nothing under an opaque picture over the whole frame can show: it
    // needs neither the black nor the calls before it (unless the window
    // shows bars beside the frame, which only the clear paints).
    size_t first = calls_.size();
    while (first > 0 && !CoversFrame(calls_[first - 1])) --first;
    if (stale_ || !target_ || !ChangedParts(parts)) {
      int outW = kSurfaceWidth, outH = kSurfaceHeight;
      if (window_) SDL_GetRendererOutputSize(renderer_, &outW, &outH);
      if (first == 0 || outW != kSurfaceWidth || outH != kSurfaceHeight) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
      }
      for (size_t i = first > 0 ? first - 1 : 0; i < calls_.size(); ++i) Execute(calls_[i]);
    } else {
      whole = false;
      // The offscreen surface still holds the last frame: only the parts
      // where the two frames' calls differ are drawn again, each from the
      // bottom up and clipped to the part.
      for (const SDL_Rect& r : parts) {
        SDL_RenderSetClipRect(renderer_, &r);
        if (first == 0) {
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
          SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
          SDL_RenderFillRect(renderer_, &r);
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        }
        for (size_t i = first > 0 ? first - 1 : 0; i < calls_.size(); ++i) {
          const SDL_Rect b = Bounds(calls_[i]);
          if (SDL_HasIntersection(&b, &r)) Execute(calls_[i]);
        }
      }
      SDL_RenderSetClipRect(renderer_, nullptr);
    }
    shown_.swap(calls_);
    stale_ = false;
  } else {
    // Drawn over the last frame outside a frame (a notice): the next frame is
    // presented whatever it holds.
    stale_ = true;
  }
  SDL_RenderPresent(renderer_);
  if (onWindow_) PutOnWindow(parts, whole);
  CountPresent();
  if ((frame_ & 63) == 0) TrimTextCache();
}

void SdlSurface::Repaint() {
  if (!window_ || inFrame_) return;
  // Drawn from the shown frame's calls: what was drawn over it outside a
  // frame (a notice, a closed message box) is not the frame.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  for (const DrawCall& c : shown_) Execute(c);
  SDL_RenderPresent(renderer_);
  if (onWindow_) PutOnWindow({}, true);
}

void SdlSurface::PresentOver(const std::function<void(SDL_Renderer*)>& overlay) {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  for (const DrawCall& c : shown_) Execute(c);
  overlay(renderer_);
  SDL_RenderPresent(renderer_);
  if (onWindow_) PutOnWindow({}, true);
  stale_ = true;
}

SDL_Rect SdlSurface::Bounds(const DrawCall& c) {
  if (c.What == DrawCall::Outline) {
    const int lo = -(c.Pen / 2);  // the pen's outer edge (see Execute)
    return {c.Dst.x + lo, c.Dst.y + lo, c.Dst.w - 2 * lo, c.Dst.h - 2 * lo};
  }
  if (c.What == DrawCall::Image && c.Angle != 0.0) {
    // A turned picture stays within the circle around its centre through its
    // farthest corner (and a pixel or two of rounding).
    const double dx = std::max(c.Cx, c.Dst.w - c.Cx), dy = std::max(c.Cy, c.Dst.h - c.Cy);
    const int r = static_cast<int>(std::ceil(std::sqrt(dx * dx + dy * dy))) + 4;
    return {c.Dst.x + c.Cx - r, c.Dst.y + c.Cy - r, 2 * r, 2 * r};
  }
  return c.Dst;
}

bool SdlSurface::ChangedParts(std::vector<SDL_Rect>& parts) const {
  // Where the calls at the same place in the two frames differ. A pixel
  // outside these is touched by the same calls in the same order as in the
  // last frame, so it keeps its colour.
  const SDL_Rect frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  auto add = [&](const DrawCall& c) {
    const SDL_Rect b = Bounds(c);
    SDL_Rect r;
    if (SDL_IntersectRect(&b, &frame, &r)) parts.push_back(r);
  };
  const size_t n = std::max(calls_.size(), shown_.size());
  for (size_t i = 0; i < n; ++i) {
    const bool now = i < calls_.size(), then = i < shown_.size();
    if (now && then && calls_[i] == shown_[i]) continue;
    if (now) add(calls_[i]);
    if (then) add(shown_[i]);
  }
  // Parts that overlap become one (each pixel is drawn once), and a stretched
  // or turned picture is drawn whole within one part or not at all: SDL
  // places a clipped stretch's pixels differently from a whole one's.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < parts.size(); ++i)
      for (size_t j = i + 1; j < parts.size(); ++j)
        if (SDL_HasIntersection(&parts[i], &parts[j])) {
          SDL_UnionRect(&parts[i], &parts[j], &parts[i]);
          parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
          j = i;
          merged = true;
        }
    for (const DrawCall& c : calls_) {
      if (c.What != DrawCall::Image || (c.Angle == 0.0 && c.Src.w == c.Dst.w && c.Src.h == c.Dst.h)) continue;
      SDL_Rect b = Bounds(c), whole;
      if (!SDL_IntersectRect(&b, &frame, &whole)) continue;
      for (SDL_Rect& r : parts) {
        SDL_Rect both, joined;
        if (!SDL_IntersectRect(&r, &whole, &both) || SDL_RectEquals(&both, &whole)) continue;
        SDL_UnionRect(&r, &whole, &joined);
        r = joined;
        merged = true;
      }
    }
  }
  // Most of the frame changed: drawn whole, on the renderer's quickest paths.
  long area = 0;
  for (const SDL_Rect& r : parts) area += long(r.w) * r.h;
  return area <= long(kSurfaceWidth) * kSurfaceHeight * 3 / 5;
}

void SdlSurface::Submit(const DrawCall& c) {
  if (inFrame_) {
    // Compared as it comes: while the frame repeats the shown one call for
    // call, nothing is kept (a still screen writes and reads no second list).
    if (!differs_ && sameCalls_ < shown_.size() && shown_[sameCalls_] == c) {
      ++sameCalls_;
      return;
    }
    KeepCalls();
    calls_.push_back(c);
  } else {
    Execute(c);
    stale_ = true;
  }
}

const SdlSurface::ImageTexture& SdlSurface::TextureFor(const TImageData& img, int phase) {
  auto* known = texturePlaces_.Next([&](const auto& e) { return e.first == img.Id; }, [&] {
    auto it = textures_.find(img.Id);
    return it != textures_.end() ? &*it : nullptr;
  });
  if (known) return known->second;
  const std::string broken = img.Ensure();
  if (!broken.empty()) {
    // Said once; the picture stays blank from now on.
    textures_.emplace(img.Id, ImageTexture{nullptr, false});
    throw PlatformError(broken);
  }
  // A sheet without a single see-through pixel (the backgrounds) is copied,
  // not blended: the same pixels at a fraction of the cost.
  ImageTexture e;
  e.W = img.Width;
  e.H = img.Height;
  e.Opaque = std::all_of(img.Pixels.begin(), img.Pixels.end(), [](uint32_t p) { return (p >> 24) == 0xFF; });
  if (!e.Opaque) e.Inset = OpaqueInset(img);
  // The software renderer copies with its fast path only between rows that
  // start on 16-byte columns, in the sheet and in the frame. A panel's texture
  // on the offscreen surface is padded so that its columns and the frame's
  // fall on the same phase where it is drawn, and its rows are a multiple of
  // four pixels long (the padding is never drawn).
  if (target_ && e.Inset > 0) e.PadX = phase & 3;
  const int texW = target_ && e.Inset > 0 ? (e.PadX + img.Width + 3) & ~3 : img.Width;
  SDL_Texture* t = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_STATIC, texW, img.Height);
  if (!t) throw PlatformError(std::string("Texture cannot be created: ") + SDL_GetError());
  const SDL_Rect whole{e.PadX, 0, img.Width, img.Height};
  SDL_UpdateTexture(t, &whole, img.Pixels.data(), img.Width * 4);
  e.Tex = t;
  SDL_SetTextureBlendMode(t, e.Opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  img.ReleasePixels();  // the texture has them now
  return textures_.emplace(img.Id, e).first->second;
}

void SdlSurface::DrawImage(const TImageData& img, const TRect& src, const TRect& dst, int alpha, double angleDeg,
                           int cx, int cy) {
  if (dst.Width() <= 0 || dst.Height() <= 0 || alpha <= 0) return;
  const bool whole = src.Left == 0 && src.Top == 0 && src.Width() == img.Width && src.Height() == img.Height &&
                     dst.Width() == img.Width && dst.Height() == img.Height;
  const ImageTexture& e = TextureFor(img, whole ? dst.Left & 3 : 0);
  if (!e.Tex) return;  // a picture that could not be decoded
  DrawCall c;
  c.What = DrawCall::Image;
  c.Pic = &e;
  c.Tex = e.Tex;
  c.Src = {src.Left, src.Top, src.Width(), src.Height()};
  c.Dst = {dst.Left, dst.Top, dst.Width(), dst.Height()};
  c.Alpha = alpha;
  c.Angle = angleDeg;
  if (angleDeg != 0.0) {
    c.Cx = cx;
    c.Cy = cy;
  }
  Submit(c);
}

void SdlSurface::Execute(const DrawCall& c) {
  if (c.What == DrawCall::Text) {
    SDL_RenderCopy(renderer_, c.Tex, nullptr, &c.Dst);
    return;
  }
  if (c.What == DrawCall::Outline) {
    SDL_SetRenderDrawColor(renderer_, c.Color.R, c.Color.G, c.Color.B, 255);
    // A pen of width w is centred on the outline of (left, top)-(right-1, bottom-1).
    const int lo = -(c.Pen / 2), hi = lo + c.Pen;
    for (int i = lo; i < hi; ++i) {
      SDL_Rect q{c.Dst.x + i, c.Dst.y + i, c.Dst.w - 1 - 2 * i + 1, c.Dst.h - 1 - 2 * i + 1};
      if (q.w > 0 && q.h > 0) SDL_RenderDrawRect(renderer_, &q);
    }
    return;
  }
  const ImageTexture& e = *c.Pic;
  SDL_Texture* t = e.Tex;
  const SDL_Rect& s = c.Src;  // in the sheet
  const SDL_Rect& d = c.Dst;
  // Fading and turning need blending even for an opaque sheet (a turned
  // picture's corners are see-through).
  const bool plain = c.Alpha == 255 && c.Angle == 0.0;
  if (plain && e.Inset > 0 && s.x == 0 && s.y == 0 && s.w == e.W && s.h == e.H && d.w == s.w && d.h == s.h) {
    // A panel drawn whole at its size: the opaque middle is copied, only the
    // rim around it is blended. On the offscreen surface the middle starts on
    // a column that is a multiple of four in the sheet and in the frame when
    // the panel itself does (the software renderer's fast copy).
    const int m = e.Inset;
    int left = m;
    if (target_ && ((d.x - e.PadX) & 3) == 0)
      while ((d.x + left) & 3) ++left;
    if (left + m < s.w) {
      const SDL_Rect rims[4] = {{0, 0, s.w, m},
                                {0, s.h - m, s.w, m},
                                {0, m, left, s.h - 2 * m},
                                {s.w - m, m, m, s.h - 2 * m}};
      for (const SDL_Rect& r : rims) {
        SDL_Rect from{r.x + e.PadX, r.y, r.w, r.h};
        SDL_Rect to{d.x + r.x, d.y + r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, t, &from, &to);
      }
      SDL_Rect mid{e.PadX + left, m, s.w - left - m, s.h - 2 * m};
      SDL_Rect to{d.x + left, d.y + m, mid.w, mid.h};
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
      SDL_RenderCopy(renderer_, t, &mid, &to);
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
      return;
    }
  }
  const bool blendOnce = e.Opaque && !plain;
  if (blendOnce) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(t, static_cast<uint8_t>(c.Alpha));
  const SDL_Rect from{s.x + e.PadX, s.y, s.w, s.h};
  if (c.Angle == 0.0) {
    SDL_RenderCopy(renderer_, t, &from, &d);
  } else {
    SDL_Point centre{c.Cx, c.Cy};
    SDL_RenderCopyEx(renderer_, t, &from, &d, c.Angle, &centre, SDL_FLIP_NONE);
  }
  if (c.Alpha != 255) SDL_SetTextureAlphaMod(t, 255);
  if (blendOnce) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
}

void SdlSurface::FrameRect(const TRect& r, TColor color, int penWidth) {
  DrawCall c;
  c.What = DrawCall::Outline;
  c.Dst = {r.Left, r.Top, r.Width(), r.Height()};
  c.Color = color;
  c.Pen = penWidth;
  Submit(c);
}

void SdlSurface::SetFullScreen(bool on) {
  ISurface::SetFullScreen(on);
  wantFullScreen_ = on;
}

bool SdlSurface::FullScreen() const {
  if (!window_) return ISurface::FullScreen();
  return bareFullScreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlSurface::ReinitDisplay() {
  ISurface::ReinitDisplay();
  stale_ = true;
  if (!window_) return;
  if (wantFullScreen_) {
    // A window manager makes the window full screen when asked; without one
    // (a bare X server, a kiosk) nobody does, so the window is made
    // borderless and as large as its display by hand. The renderer scales
    // the frame to it and centres it either way. SDL waits after asking
    // until the window changes, a tenth of a second at most: only a window
    // manager is asked, and with the window as it was (already as large as
    // the screen, it would not change and SDL would wait the whole time).
    bareFullScreen_ = !WindowManagerRunning(window_);
    SDL_Rect screen;
    if (!bareFullScreen_) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) == 0) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
    }
  } else {
    bareFullScreen_ = false;
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, kSurfaceWidth, kSurfaceHeight);
  }
}

void SdlSurface::SaveWindowPlacement() {
  if (window_) SDL_GetWindowPosition(window_, &savedX_, &savedY_);
}

void SdlSurface::RestoreWindowPlacement() {
  if (window_) SDL_SetWindowPosition(window_, savedX_, savedY_);
}

void SdlSurface::CenterWindow() {
  if (window_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

SDL_Surface* SdlSurface::Snapshot() const {
  if (target_) return SDL_ConvertSurfaceFormat(target_, kPixelFormat, 0);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceWidth, kSurfaceHeight, 32, kPixelFormat);
  if (s) SDL_RenderReadPixels(renderer_, nullptr, kPixelFormat, s->pixels, s->pitch);
  return s;
}

uint32_t SdlSurface::ReadPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= kSurfaceWidth || y >= kSurfaceHeight) return 0;
  if (target_) {
    const uint8_t* row = static_cast<const uint8_t*>(target_->pixels) + size_t(y) * target_->pitch;
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v & 0xFFFFFF;
  }
  uint32_t v = 0;
  SDL_Rect r{x, y, 1, 1};
  SDL_RenderReadPixels(renderer_, &r, kPixelFormat, &v, 4);
  return v & 0xFFFFFF;
}

bool SdlSurface::SavePng(const std::string& path) const {
  SDL_Surface* s = Snapshot();
  if (!s) return false;
  const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

std::unique_ptr<ISurface> CreateOffscreenSurface() { return std::make_unique<SdlSurface>(); }

}  // namespace tw
