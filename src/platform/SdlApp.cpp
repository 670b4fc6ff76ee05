#include <SDL.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/App.h"
#include "platform/Keys.h"
#include "platform/MessageBox.h"
#include "platform/SdlSurface.h"
#include "platform/Types.h"
#include "platform/WindowPath.h"

namespace tw {
namespace {

int VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return vk::F1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return vk::Numpad0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_BACKSPACE: return vk::Back;
    case SDLK_TAB: return vk::Tab;
    case SDLK_RETURN: return vk::Return;
    case SDLK_KP_ENTER: return vk::Return;
    case SDLK_ESCAPE: return vk::Escape;
    case SDLK_SPACE: return vk::Space;
    case SDLK_LEFT: return vk::Left;
    case SDLK_UP: return vk::Up;
    case SDLK_RIGHT: return vk::Right;
    case SDLK_DOWN: return vk::Down;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return vk::Shift;
    case SDLK_LCTRL: case SDLK_RCTRL: return vk::Control;
    case SDLK_LALT: case SDLK_RALT: return vk::Menu;
    case SDLK_PAUSE: return vk::Pause;
    case SDLK_CAPSLOCK: return vk::Capital;
    case SDLK_KP_0: return vk::Numpad0;
    case SDLK_KP_PLUS: return vk::Add;
    case SDLK_KP_MINUS: return vk::Subtract;
    case SDLK_KP_MULTIPLY: return vk::Multiply;
    case SDLK_KP_DIVIDE: return vk::Divide;
    case SDLK_KP_PERIOD: return vk::Decimal;
    case SDLK_PERIOD: return vk::OemPeriod;
    case SDLK_MINUS: return vk::OemMinus;
    case SDLK_COMMA: return vk::OemComma;
    case SDLK_DELETE: return vk::Delete;
    case SDLK_INSERT: return vk::Insert;
    case SDLK_HOME: return vk::Home;
    case SDLK_END: return vk::End;
    case SDLK_PAGEUP: return vk::Prior;
    case SDLK_PAGEDOWN: return vk::Next;
    default: return 0;
  }
}

// A controller drives the menus as the keyboard does: the d-pad and the left
// stick are the arrows, A is Enter, B is Escape, Start is Enter.
int PadKey(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return vk::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return vk::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return vk::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return vk::Right;
    case SDL_CONTROLLER_BUTTON_A: return vk::Return;
    case SDL_CONTROLLER_BUTTON_START: return vk::Return;
    case SDL_CONTROLLER_BUTTON_B: return vk::Escape;
    default: return 0;
  }
}

// The stick counts as an arrow past half way, and lets go below a quarter.
constexpr int kStickPress = 16000, kStickRelease = 8000;

TShiftState Shift(uint16_t mod) {
  TShiftState s;
  s.Shift = (mod & KMOD_SHIFT) != 0;
  s.Alt = (mod & KMOD_ALT) != 0;
  s.Ctrl = (mod & KMOD_CTRL) != 0;
  return s;
}

TMouseButton Button(uint8_t b) {
  if (b == SDL_BUTTON_RIGHT) return TMouseButton::Right;
  if (b == SDL_BUTTON_MIDDLE) return TMouseButton::Middle;
  return TMouseButton::Left;
}

// The longest a still screen goes without fetching the display's events.
constexpr uint64_t kPumpEveryMs = 250;

// The user event that carries a synthesized key release.
constexpr int32_t kSyntheticKeyUp = 1;

class SdlDesktop : public IDesktop {
 public:
  SdlDesktop(SDL_Window* w, SdlSurface& surface, uint32_t userEvent)
      : window_(w), surface_(surface), userEvent_(userEvent) {}
  // Drawn in the game's window: the keyboard closes it with or without a
  // window manager, and no key meant for it reaches the game.
  void ShowMessage(const std::string& text) override { RunMessageBox(surface_, text, held_); }
  // A release whose press went to a message box.
  bool TakenByBox(const SDL_Event& ev) { return held_.Swallow(ev); }
  void OpenDocument(const std::string& target) override {
    // Hands the address to the desktop's handler; a failure leaves the game as it was.
    SDL_OpenURL(target.c_str());
  }
  int ShowCursor(bool show) override {
    count_ += show ? 1 : -1;
    SDL_ShowCursor(count_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count_;
  }
  bool CapsLock() const override { return (SDL_GetModState() & KMOD_CAPS) != 0; }
  void SynthesizeKeyUp(int key) override {
    SDL_Event e{};
    e.type = userEvent_;
    e.user.code = kSyntheticKeyUp;
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(key));
    SDL_PushEvent(&e);
  }
  void Minimize() override { SDL_MinimizeWindow(window_); }
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }

 private:
  SDL_Window* window_;
  SdlSurface& surface_;
  uint32_t userEvent_;
  HeldByBox held_;
  int count_ = 0;
  bool terminated_ = false;
};

// With TW_FRAME_LOG set (the benchmarks), the program keeps in that file the
// frames it has presented: a line "first <ns> <cpu-ns>" with the wall clock
// (CLOCK_REALTIME) and the process's CPU time at the first present, and a
// line "presents <n>" brought up to date four times a second.
class FrameLog {
 public:
  FrameLog() {
    if (const char* p = std::getenv("TW_FRAME_LOG")) path_ = p;
  }
  void Update(int presents, uint64_t nowMs) {
    if (path_.empty() || presents == 0) return;
    if (firstLine_.empty()) firstLine_ = "first " + std::to_string(Ns(CLOCK_REALTIME)) + " " +
                                         std::to_string(Ns(CLOCK_PROCESS_CPUTIME_ID)) + "\n";
    else if (presents == written_ || nowMs - writtenAt_ < 250) return;
    written_ = presents;
    writtenAt_ = nowMs;
    const std::string tmp = path_ + ".new";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
      std::fprintf(f, "%spresents %d\n", firstLine_.c_str(), presents);
      std::fclose(f);
      std::rename(tmp.c_str(), path_.c_str());
    }
  }

 private:
  static uint64_t Ns(clockid_t c) {
    timespec t{};
    clock_gettime(c, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
  }
  std::string path_, firstLine_;
  int written_ = 0;
  uint64_t writtenAt_ = 0;
};

}  // namespace

struct Application::Impl {
  SDL_Window* window = nullptr;
  void* xDisplay = nullptr;  // the window's X display (X11 only)
  std::unique_ptr<SdlSurface> surface;
  std::unique_ptr<SdlDesktop> desktop;
  SDL_GameController* pad = nullptr;
  uint32_t userEvent = 0;
  bool leftPressed = false;
  int stickKey[2] = {0, 0};  // the arrow held by the stick, per axis (x, y)
};

Application::Application(const std::string& title, WindowPath path) : impl_(std::make_unique<Impl>()) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's class (X11's WM_CLASS, Wayland's app id), which the desktop
  // entry's StartupWMClass names: fixed, whatever the executable is called.
  // SDL reads it from the environment when the video starts; the player's own
  // setting wins, and ours is not passed on to the programs we start.
  const bool classSet = !std::getenv("SDL_VIDEO_X11_WMCLASS") && !std::getenv("SDL_VIDEO_WAYLAND_WMCLASS");
  if (classSet) {
    setenv("SDL_VIDEO_X11_WMCLASS", TW_WINDOW_CLASS, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", TW_WINDOW_CLASS, 0);
  }
  const int started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  if (classSet) {
    unsetenv("SDL_VIDEO_X11_WMCLASS");
    unsetenv("SDL_VIDEO_WAYLAND_WMCLASS");
  }
  if (started != 0) throw PlatformError(std::string("The display cannot be opened: ") + SDL_GetError());
  // Without a display SDL falls back to a driver that shows nothing: unless
  // that driver was asked for by name, there is no screen to play on.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
      !(asked && std::string(asked) == driver)) {
    SDL_Quit();
    throw PlatformError("The display cannot be opened: no display is available (DISPLAY or WAYLAND_DISPLAY is not set "
                        "or the display refuses the connection).");
  }
  // Resizable, so that window managers offer maximise (the game answers it
  // with full screen); the frame is scaled to whatever size the window gets.
  impl_->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kSurfaceWidth,
                                   kSurfaceHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!impl_->window) throw PlatformError(std::string("The window cannot be created: ") + SDL_GetError());
  impl_->surface = std::make_unique<SdlSurface>(impl_->window, path);
  std::fprintf(stderr, "tarnwick: the window is drawn by the %s path (%s)\n", WindowPathName(impl_->surface->Path()),
               impl_->surface->PathReason().c_str());
  impl_->xDisplay = X11DisplayOf(impl_->window);
  impl_->userEvent = SDL_RegisterEvents(1);
  impl_->desktop = std::make_unique<SdlDesktop>(impl_->window, *impl_->surface, impl_->userEvent);
  for (int i = 0; i < SDL_NumJoysticks() && !impl_->pad; ++i)
    if (SDL_IsGameController(i)) impl_->pad = SDL_GameControllerOpen(i);
}

Application::~Application() {
  if (impl_->pad) SDL_GameControllerClose(impl_->pad);
  impl_->surface.reset();
  if (impl_->window) SDL_DestroyWindow(impl_->window);
  SDL_Quit();
}

ISurface& Application::Surface() { return *impl_->surface; }
IDesktop& Application::Desktop() { return *impl_->desktop; }

TJoyState Application::Joystick() const {
  TJoyState j;
  if (!impl_->pad) return j;
  auto axis = [&](SDL_GameControllerAxis a) {
    return static_cast<int>(SDL_GameControllerGetAxis(impl_->pad, a)) * 1000 / 32767;
  };
  j.X = axis(SDL_CONTROLLER_AXIS_LEFTX);
  j.Y = axis(SDL_CONTROLLER_AXIS_LEFTY);
  if (SDL_GameControllerGetButton(impl_->pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) j.X = -1000;
  if (SDL_GameControllerGetButton(impl_->pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) j.X = 1000;
  if (SDL_GameControllerGetButton(impl_->pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) j.Y = 1000;
  j.Button = SDL_GameControllerGetButton(impl_->pad, SDL_CONTROLLER_BUTTON_A) != 0;
  return j;
}

void Application::Run(IFormHost& host) {
  auto guarded = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      host.ShowError(e.what());
    }
  };
  FrameLog log;
  bool exposed = false;  // the window lost what it showed
  uint64_t pumpedAt = 0;
  int pumpedPresents = -1;
  clock_.FollowRealClock([] { return static_cast<Millis>(SDL_GetTicks64()); });
  clock_.RunRealtime(static_cast<Millis>(SDL_GetTicks64()));
  while (!impl_->desktop->Terminated()) {
    log.Update(impl_->surface->PresentCount(), SDL_GetTicks64());
    // A controller's buttons come by no display connection: they are fetched
    // by waking, so with one open the loop wakes as often as frames come.
    const Millis longest = host.Networked() ? 10 : impl_->pad ? 16 : 1000;
    const Millis wait = std::min<Millis>(clock_.NextDueIn(), longest);
    // Asleep until the display has input, an event is queued or a timer is
    // due (a dozing frame timer, over a still screen, is not waited for: the
    // loop then sleeps up to a second); then the events are fetched once and
    // handled in order. Fetching costs a dozen system calls, so a still
    // screen whose display sent nothing skips it; it is done anyway while
    // frames change, while a controller is open (its state is read then) and
    // four times a second (controllers plugged in, events another library's
    // call took off the display's connection).
    const bool input = WaitForDisplayInput(impl_->xDisplay, static_cast<int>(wait));
    const uint64_t now = SDL_GetTicks64();
    const int presents = impl_->surface->PresentCount();
    const bool pump = input || impl_->pad || presents != pumpedPresents || now - pumpedAt >= kPumpEveryMs;
    if (pump) {
      SDL_PumpEvents();
      pumpedAt = now;
      pumpedPresents = presents;
    }
    SDL_Event ev;
    auto next = [&] { return SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1; };
    // The queue was empty before the wait and nothing was fetched: nothing to take.
    bool got = pump && next();
    while (got && !impl_->desktop->Terminated()) {
      if (impl_->desktop->TakenByBox(ev)) {
        got = next();
        continue;
      }
      switch (ev.type) {
        case SDL_QUIT: guarded([&] { host.CloseQuery(); }); break;
        case SDL_KEYDOWN:
          if (!ev.key.repeat)
            if (int k = VirtualKey(ev.key.keysym.sym)) guarded([&] { host.KeyDown(k, Shift(ev.key.keysym.mod)); });
          break;
        case SDL_KEYUP:
          if (int k = VirtualKey(ev.key.keysym.sym)) guarded([&] { host.KeyUp(k, Shift(ev.key.keysym.mod)); });
          break;
        case SDL_MOUSEMOTION: {
          const SDL_Point at = impl_->surface->ToFrame(ev.motion.x, ev.motion.y);
          guarded([&] { host.MouseMove(Shift(SDL_GetModState()), at.x, at.y); });
          break;
        }
        case SDL_MOUSEBUTTONDOWN: {
          if (ev.button.button == SDL_BUTTON_LEFT) impl_->leftPressed = true;
          const SDL_Point at = impl_->surface->ToFrame(ev.button.x, ev.button.y);
          guarded([&] { host.MouseDown(Button(ev.button.button), Shift(SDL_GetModState()), at.x, at.y); });
          break;
        }
        case SDL_MOUSEBUTTONUP: {
          // A left press and release on the surface is a click; it comes before the release.
          if (ev.button.button == SDL_BUTTON_LEFT && impl_->leftPressed) {
            impl_->leftPressed = false;
            guarded([&] { host.Click(); });
          }
          const SDL_Point at = impl_->surface->ToFrame(ev.button.x, ev.button.y);
          guarded([&] { host.MouseUp(Button(ev.button.button), Shift(SDL_GetModState()), at.x, at.y); });
          break;
        }
        case SDL_WINDOWEVENT:
          switch (ev.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: guarded([&] { host.Activate(true); }); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: guarded([&] { host.Activate(false); }); break;
            case SDL_WINDOWEVENT_MINIMIZED: guarded([&] { host.Minimized(); }); break;
            case SDL_WINDOWEVENT_MAXIMIZED:
              SDL_RestoreWindow(impl_->window);
              guarded([&] { host.Maximized(); });
              break;
            case SDL_WINDOWEVENT_CLOSE: guarded([&] { host.CloseQuery(); }); break;
            case SDL_WINDOWEVENT_LEAVE: guarded([&] { host.MouseLeft(); }); break;
            // What the window showed may be gone: the last frame goes on it
            // again once the events in hand are handled, focused or not (an
            // unfocused window draws no frame), and the next frame is drawn whole.
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              impl_->surface->Invalidate();
              exposed = true;
              break;
            default: break;
          }
          break;
        case SDL_CONTROLLERBUTTONDOWN:
          if (int k = PadKey(ev.cbutton.button)) guarded([&] { host.KeyDown(k, TShiftState{}); });
          break;
        case SDL_CONTROLLERBUTTONUP:
          if (int k = PadKey(ev.cbutton.button)) guarded([&] { host.KeyUp(k, TShiftState{}); });
          break;
        case SDL_CONTROLLERAXISMOTION:
          if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            const bool x = ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
            int& held = impl_->stickKey[x ? 0 : 1];
            const int v = ev.caxis.value;
            int want = held;
            if (v <= -kStickPress) want = x ? vk::Left : vk::Up;
            else if (v >= kStickPress) want = x ? vk::Right : vk::Down;
            else if (v > -kStickRelease && v < kStickRelease) want = 0;
            if (want != held) {
              const int was = held;
              held = want;
              if (was) guarded([&] { host.KeyUp(was, TShiftState{}); });
              if (want) guarded([&] { host.KeyDown(want, TShiftState{}); });
            }
          }
          break;
        case SDL_CONTROLLERDEVICEADDED:
          if (!impl_->pad) impl_->pad = SDL_GameControllerOpen(ev.cdevice.which);
          break;
        default:
          if (ev.type == impl_->userEvent && ev.user.code == kSyntheticKeyUp) {
            const int k = static_cast<int>(reinterpret_cast<intptr_t>(ev.user.data1));
            guarded([&] { host.KeyUp(k, TShiftState{}); });
          }
          break;
      }
      got = next();
    }
    if (impl_->desktop->Terminated()) break;
    if (exposed) {
      exposed = false;
      impl_->surface->Repaint();
    }
    guarded([&] { host.Idle(); });
    clock_.RunRealtime(static_cast<Millis>(SDL_GetTicks64()));
  }
}

}  // namespace tw
