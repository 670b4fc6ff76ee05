// The application shell: a window, its event loop and the dispatch of events
// to the game's form. Implemented over SDL.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Audio.h"
#include "platform/Desktop.h"
#include "platform/Input.h"
#include "platform/Keys.h"
#include "platform/Scheduler.h"
#include "platform/Surface.h"
#include "platform/WindowPath.h"

namespace tw {

// What the event loop calls on the form. Every call is wrapped so that an
// escaping error is shown in a message box and the program runs on.
class IFormHost {
 public:
  virtual ~IFormHost() = default;
  virtual void KeyDown(int vk, TShiftState shift) = 0;
  virtual void KeyUp(int vk, TShiftState shift) = 0;
  virtual void MouseMove(TShiftState shift, int x, int y) = 0;
  virtual void MouseDown(TMouseButton b, TShiftState shift, int x, int y) = 0;
  virtual void MouseUp(TMouseButton b, TShiftState shift, int x, int y) = 0;
  virtual void Click() = 0;
  // The pointer has left the window: where it was is no longer where it is.
  virtual void MouseLeft() {}
  virtual void CloseQuery() = 0;
  virtual void Activate(bool active) = 0;
  virtual void Minimized() = 0;
  virtual void Maximized() = 0;
  virtual void Idle() = 0;  // pumps the network; timers run after it
  // A network session is open: its messages are wanted within 10 ms, so the
  // loop turns at least that often (else only when an event or a timer is due).
  virtual bool Networked() const { return false; }
  virtual void ShowError(const std::string& text) = 0;
};

class Application {
 public:
  // Opens the window ("Tarnwick Multiplayer", 800x600, fixed border), hidden
  // pointer state untouched, drawn by `path` (Auto: the software path when
  // the window's renderer is a software rasteriser). Says on standard error
  // which path it takes. Raises PlatformError when there is no display.
  Application(const std::string& title, WindowPath path = WindowPath::Auto);
  ~Application();

  ISurface& Surface();
  IDesktop& Desktop();
  TJoyState Joystick() const;
  Scheduler& Clock() { return clock_; }

  // Runs until the desktop's Terminate; returns then.
  void Run(IFormHost& host);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Scheduler clock_;
};

}  // namespace tw
