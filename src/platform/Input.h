// The input component: key slots and a game controller folded into three
// states (down, left, right) that the game polls once per frame.
#pragma once

#include <array>
#include <functional>
#include <set>

namespace tw {

struct TJoyState {
  int X = 0, Y = 0;  // -Range..Range
  bool Button = false;
};

class TDXInput {
 public:
  enum State { isDown = 0, isLeft = 1, isRight = 2 };
  static constexpr int kSlots = 3;

  TDXInput();

  // Key slots: three virtual-key codes per state (0 = unused).
  std::array<std::array<int, kSlots>, 3> Keys{};
  bool KeyboardEnabled = true, JoystickEnabled = true;
  int DeadZone = 50, Range = 1000;

  // Fed by the event dispatcher (real or synthesized key events).
  void SetKeyHeld(int vk, bool held);
  bool KeyHeld(int vk) const { return held_.count(vk) != 0; }
  void ReleaseAll() { held_.clear(); }
  // The controller, read at each poll (none in tests unless set).
  std::function<TJoyState()> JoystickSource;

  // Rebuilds the states from keyboard and joystick.
  void PollInput();
  bool Down() const { return states_[isDown]; }
  bool Left() const { return states_[isLeft]; }
  bool Right() const { return states_[isRight]; }

 private:
  std::set<int> held_;
  std::array<bool, 3> states_{};
};

}  // namespace tw
