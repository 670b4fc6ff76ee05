// A headless player: steers the boat and the hook through the game-controller
// input to land the fish the quota asks for (the rules' own bot decides, the
// form's devices carry it). Tests use it to show that the levels can be won;
// benchmarks use it to get a busy, realistic scene.
#pragma once

#include <functional>

#include "SimBot.h"
#include "platform/Input.h"
#include "shell/Form.h"

namespace tw::test {

class AutoPlayer {
 public:
  explicit AutoPlayer(TForm1& form) : f_(form), bot_(form.Sim, form) {
    f_.DXInput1.JoystickSource = [this] { return joy_; };
  }
  ~AutoPlayer() { f_.DXInput1.JoystickSource = nullptr; }
  AutoPlayer(const AutoPlayer&) = delete;
  AutoPlayer& operator=(const AutoPlayer&) = delete;

  // Decides the controller state for the coming frame.
  void Steer() {
    joy_ = {};
    if (f_.CurScreen != "Game") return;
    const TCommand c = bot_.Decide();
    joy_.X = c.Move * 1000;
    joy_.Y = c.Sink ? 1000 : 0;
  }

  // Runs one frame with the steering decided before it.
  void Step(const std::function<void()>& runFrame) {
    Steer();
    runFrame();
  }

 private:
  TForm1& f_;
  TSimBot bot_;
  TJoyState joy_{};
};

}  // namespace tw::test
