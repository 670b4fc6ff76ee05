#include "platform/GlProbe.h"

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw {
namespace {

// Long enough for a loaded machine to start a driver; an answer that takes
// longer is not waited for (the renderer is then asked in the game itself).
constexpr int kAnswerWithinMs = 4000;

}  // namespace

std::string GlRendererName() {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* s = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

GlProbe::GlProbe(bool wanted) {
  if (!wanted) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The asking process: a display connection, a hidden window and an
    // OpenGL context of its own; the name goes back through the pipe.
    close(fds[0]);
    std::string name;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) == 0)
      if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN))
        if (SDL_GL_CreateContext(w)) name = GlRendererName();
    ssize_t put = write(fds[1], name.data(), name.size());
    (void)put;
    _exit(0);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  fd_ = fds[0];
}

GlProbe::~GlProbe() { Reap(); }

std::string GlProbe::Name() {
  if (fd_ < 0) return name_;
  char buf[256];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kAnswerWithinMs) <= 0) break;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    name_.append(buf, size_t(n));
  }
  Reap();
  return name_;
}

void GlProbe::Reap() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
}

}  // namespace tw
