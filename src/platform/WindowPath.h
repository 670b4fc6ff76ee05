// How the game's window is drawn, and how that is chosen.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

// How the window is drawn: with the renderer SDL picks for it (the GPU), or
// with SDL's software renderer into the window's surface.
enum class WindowPath { Auto, Accelerated, Software };

// "auto", "accelerated" or "software" (as the option and the environment
// name them); false for anything else.
bool ParseWindowPath(const std::string& text, WindowPath& path);
const char* WindowPathName(WindowPath path);

// The path for a window whose accelerated renderer is `rendererName` with
// `flags` (SDL_RendererInfo; an empty name: no renderer could be made) and,
// for OpenGL, the driver's GL_RENDERER string: a software rasteriser (Mesa's
// llvmpipe, softpipe, swrast) draws far slower than SDL's software renderer.
WindowPath PathForRenderer(const std::string& rendererName, uint32_t flags, const std::string& glRenderer);

}  // namespace tw
