// Virtual-key codes, as the game's key handlers know them.
#pragma once

namespace tw::vk {
constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Pause = 19, Capital = 20,
              Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38,
              Right = 39, Down = 40, Insert = 45, Delete = 46, Key0 = 48, KeyA = 65, Numpad0 = 96,
              Multiply = 106, Add = 107, Subtract = 109, Decimal = 110, Divide = 111, F1 = 112, F5 = 116,
              F11 = 122, F12 = 123, OemPeriod = 190, OemMinus = 189, OemComma = 188;
constexpr int Key(char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
}  // namespace tw::vk

namespace tw {
// Shift states passed with key and mouse events.
struct TShiftState {
  bool Shift = false, Alt = false, Ctrl = false;
};
enum class TMouseButton { Left, Right, Middle };
}  // namespace tw
