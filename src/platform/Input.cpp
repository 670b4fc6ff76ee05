/*
 * Remembers which keys are held and, at each PollInput, rebuilds the three states from them and
 * the joystick callback. Key events alone change no state until the next poll.
 */
#include "platform/Input.h"

#include "platform/Keys.h"

namespace tw {

TDXInput::TDXInput() {
  Keys[isDown] = {vk::Down, 0, 0};
  Keys[isLeft] = {vk::Left, 0, 0};
  Keys[isRight] = {vk::Right, 0, 0};
}

void TDXInput::SetKeyHeld(int key, bool held) {
  if (held)
    held_.insert(key);
  else
    held_.erase(key);
}

void TDXInput::PollInput() {
  states_ = {};
  if (KeyboardEnabled)
    for (int s = 0; s < 3; ++s)
      for (int k : Keys[s])
        if (k != 0 && held_.count(k)) states_[s] = true;
  if (JoystickEnabled && JoystickSource) {
    const TJoyState j = JoystickSource();
    // The dead zone is given in thousandths of the axis range.
    const int dead = Range * DeadZone / 1000;
    // With the defaults dead is 1000 * 50 / 1000 = 50: 50 is still rest, 51 counts.
    if (j.Y > dead || j.Button) states_[isDown] = true;
    if (j.X < -dead) states_[isLeft] = true;
    if (j.X > dead) states_[isRight] = true;
  }
}

}  // namespace tw
