/*
 * Converts the drawing choice to and from its option text, and judges by a renderer's name, flags
 * and GL driver string whether it counts as accelerated or as software.
 */
#include "platform/WindowPath.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

namespace tw {

// Compares with the names WindowPathName gives, so the spellings cannot drift apart; `path` keeps
// its value when none matches.
bool ParseWindowPath(const std::string& text, WindowPath& path) {
  for (WindowPath p : {WindowPath::Auto, WindowPath::Accelerated, WindowPath::Software})
    if (text == WindowPathName(p)) {
      path = p;
      return true;
    }
  return false;
}

const char* WindowPathName(WindowPath path) {
  switch (path) {
    case WindowPath::Accelerated: return "accelerated";
    case WindowPath::Software: return "software";
    default: return "auto";
  }
}

WindowPath PathForRenderer(const std::string& rendererName, uint32_t flags, const std::string& glRenderer) {
  if (rendererName.empty() || rendererName == "software" || (flags & SDL_RENDERER_SOFTWARE) != 0)
    return WindowPath::Software;
  std::string gl = glRenderer;
  // Lowercased so the driver's own capitals do not matter; tolower needs the unsigned char, as a
  // negative value is undefined there.
  std::transform(gl.begin(), gl.end(), gl.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (gl.find(rasteriser) != std::string::npos) return WindowPath::Software;
  return WindowPath::Accelerated;
}

}  // namespace tw
