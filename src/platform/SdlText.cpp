// Text on the surface: the free faces that stand in for the game's fonts
// (found by fontconfig), and each frame's text textures and widths, cached
// while the frames use them.
#include <fontconfig/fontconfig.h>

#include <functional>
#include <mutex>

#include "platform/SdlSurface.h"

namespace tw {
namespace {

// Text drawing passes from TextOut through TextTexture, which looks for a ready texture by place
// in the frame, then by key, and renders a new one when both miss. The texture then goes to Submit
// as a DrawCall. Measuring takes a separate path through widths_ and needs no texture. Both caches
// stamp entries with frame_ when used, and TrimTextCache drops those whose stamp has grown too
// old. Opened fonts stay in FontCache until it is destroyed.
std::once_flag g_ttfOnce;

// If TTF_Init fails, the exception leaves the once flag unset, so the next FontCache tries again.
void EnsureTtf() {
  std::call_once(g_ttfOnce, [] {
    if (TTF_Init() != 0) throw PlatformError(std::string("Fonts cannot be initialized: ") + TTF_GetError());
  });
}

// The Windows font names the game uses, and the free faces that stand in for them.
std::string FamilyFor(const std::string& windowsName) {
  if (windowsName == "Comic Sans MS") return "Comic Neue";
  if (windowsName == "Arial") return "Liberation Sans";
  if (windowsName == "Courier New") return "Liberation Mono";
  return windowsName;
}

// Fontconfig answers with its nearest match, so the path may belong to another family when the
// requested one is not installed. It is empty when nothing matched.
std::string FontFile(const std::string& family, bool bold) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  std::string path;
  if (match) {
    FcChar8* file = nullptr;
    // The string belongs to `match`, so it is copied into `path` before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return path;
}

}  // namespace

FontCache::FontCache() { EnsureTtf(); }

FontCache::~FontCache() {
  for (auto& [k, f] : fonts_) TTF_CloseFont(f);
}

// The cache owns the returned font; callers must not close it. Colour is not in the key, so texts
// of different colours share one font. A failed open throws before anything is stored.
TTF_Font* FontCache::Get(const TFont& f) {
  auto key = std::make_tuple(f.Name, f.Size, f.Bold);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  const std::string family = FamilyFor(f.Name);
  std::string file = FontFile(family, f.Bold);
  TTF_Font* font = file.empty() ? nullptr : TTF_OpenFontDPI(file.c_str(), f.Size, 96, 96);
  if (!font) throw PlatformError("Font '" + f.Name + "' cannot be opened");
  // A family without a bold face is emboldened by the renderer.
  if (f.Bold && file == FontFile(family, false)) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  fonts_[key] = font;
  return font;
}

size_t SdlSurface::TextKeyHash::operator()(const TextKey& k) const {
  size_t h = std::hash<std::string>()(k.Text);
  h ^= std::hash<std::string>()(k.Font.Name) + 0x9e3779b9 + (h << 6) + (h >> 2);
  // Size 10, bold, with colour (1, 2, 3) adds up to 1310 + 7 + 65536 + 512 + 3 = 67368.
  h ^= size_t(k.Font.Size) * 131 + size_t(k.Font.Bold) * 7 + (size_t(k.Font.Color.R) << 16) +
       (size_t(k.Font.Color.G) << 8) + k.Font.Color.B;
  return h;
}

const SdlSurface::TextEntry* SdlSurface::TextTexture(const TFont& font, const std::string& text) {
  auto* known = textPlaces_.Next([&](const auto& e) { return e.first.Text == text && e.first.Font == font; }, [&] {
    auto it = texts_.find(TextKey{text, font});
    return it != texts_.end() ? &*it : nullptr;
  });
  if (known) {
    // The stamp keeps a text that is still drawn from being trimmed.
    known->second.LastFrame = frame_;
    return &known->second;
  }
  TextKey key{text, font};
  TTF_Font* f = fonts_.Get(font);
  SDL_Color c{font.Color.R, font.Color.G, font.Color.B, 255};
  // The colour is rendered into the pixels, so each colour of a text needs its own texture.
  SDL_Surface* s = TTF_RenderUTF8_Blended(f, text.c_str(), c);
  if (!s) return nullptr;
  TextEntry e;
  e.Tex = SDL_CreateTextureFromSurface(renderer_, s);
  e.W = s->w;
  e.H = s->h;
  e.LastFrame = frame_;
  SDL_FreeSurface(s);
  if (!e.Tex) return nullptr;
  return &texts_.emplace(std::move(key), e).first->second;
}

// A text unused for 120 frames is in none of the shown frame's calls (every
// frame since repeated them or was shown instead): no new frame is needed.
void SdlSurface::TrimTextCache() {
  // Unsigned subtraction stays right when frame_ wraps: 5 less 0xFFFFFFFB gives 10. An age of 120
  // is kept, 121 is erased.
  for (auto it = widths_.begin(); it != widths_.end();)
    it = frame_ - it->second.LastFrame > 120 ? widths_.erase(it) : std::next(it);
  for (auto it = texts_.begin(); it != texts_.end();) {
    if (frame_ - it->second.LastFrame > 120) {
      SDL_DestroyTexture(it->second.Tex);
      it = texts_.erase(it);
      // textPlaces_ refers to entries of texts_, so it must drop them once one is erased.
      textPlaces_.Forget();
    } else {
      ++it;
    }
  }
}

void SdlSurface::TextOut(const TFont& font, int x, int y, const std::string& text) {
  // Recorded before the early returns, so empty texts and those that fail to render are recorded
  // too.
  Record(font, x, y, text);
  if (text.empty()) return;
  const TextEntry* e = TextTexture(font, text);
  if (!e) return;
  DrawCall c;
  c.What = DrawCall::Text;
  c.Tex = e->Tex;
  c.Dst = {x, y, e->W, e->H};
  Submit(c);
}

int SdlSurface::TextWidth(const TFont& font, const std::string& text) {
  TextKey key{text, font};
  // One fixed colour in the key lets all colours of a text share a width.
  key.Font.Color = clBlack;
  auto it = widths_.find(key);
  if (it == widths_.end()) {
    int w = 0, h = 0;
    TTF_SizeUTF8(fonts_.Get(font), text.c_str(), &w, &h);
    it = widths_.emplace(std::move(key), WidthEntry{w, frame_}).first;
  }
  it->second.LastFrame = frame_;
  return it->second.W;
}

// The height is the font's and ignores `text`, so an empty string is as tall as any other.
int SdlSurface::TextHeight(const TFont& font, const std::string& text) {
  return TTF_FontHeight(fonts_.Get(font));
}

}  // namespace tw
