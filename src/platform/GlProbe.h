// Internal to the platform layer: the name of the OpenGL driver the display
// would give the game, asked in a short-lived process of its own. Loading a
// software rasteriser (Mesa's llvmpipe) costs some 60 MB that would stay
// with the game, which then draws without it.
#pragma once

#include <sys/types.h>

#include <string>

namespace tw {

class GlProbe {
 public:
  // Starts the asking process (when `wanted`); to be made before SDL_Init,
  // while the program has one thread.
  explicit GlProbe(bool wanted);
  ~GlProbe();
  GlProbe(const GlProbe&) = delete;
  GlProbe& operator=(const GlProbe&) = delete;

  // The driver's GL_RENDERER string, waited for (at most a few seconds);
  // "" when it was not asked, no context could be made, or no answer came.
  std::string Name();

 private:
  void Reap();
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string name_;
};

// The GL_RENDERER string of the current OpenGL context ("" when there is none).
std::string GlRendererName();

}  // namespace tw
