// The window's display: whether a window manager looks after it, whether it
// offers a GPU, and a wait for its input (X11; elsewhere what SDL offers).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>

#include <X11/Xlibint.h>  // the display's output buffer (last: it defines min and max)
#undef min
#undef max

#include "platform/SdlSurface.h"

namespace tw {

bool WindowManagerRunning(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Elsewhere than on X11 the window system itself answers for full screen.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* d = info.info.x11.display;
  // A window manager that follows the desktop conventions (EWMH) names its
  // check window on the root window.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool running = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success) {
    running = type == XA_WINDOW && count == 1;
    if (data) XFree(data);
  }
  return running;
}

bool DirectRenderingOffered(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Elsewhere than on X11 the renderer itself is asked.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  // Mesa's drivers reach a GPU through DRI3 (or DRI2), NVIDIA's through its
  // own extension; an X server with none of them (Xvfb, VNC, remote
  // desktops) leaves OpenGL to a software rasteriser.
  int opcode = 0, event = 0, error = 0;
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"})
    if (XQueryExtension(info.info.x11.display, ext, &opcode, &event, &error)) return true;
  return false;
}

void* X11DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

bool WaitForDisplayInput(void* x11Display, int ms) {
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  if (!x11Display) {
    if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);
    return true;
  }
  // SDL's own wait fetches the events before and after it, twice over each
  // time: on a still screen that was most of the program's work. Here the
  // caller fetches them once, and only when the display has sent something.
  Display* d = static_cast<Display*>(x11Display);
  if (XEventsQueued(d, QueuedAlready) > 0) return true;
  // Requests still in Xlib's buffer go out before the sleep; XFlush with
  // nothing to send would still read the connection twice.
  if (d->bufptr != d->buffer) XFlush(d);
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return poll(&p, 1, std::max(ms, 0)) != 0;
}

}  // namespace tw
