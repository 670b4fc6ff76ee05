// Small value types shared by the component pack and the game.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tw {

struct TColor {
  uint8_t R = 0, G = 0, B = 0;
  constexpr bool operator==(const TColor&) const = default;
};
constexpr TColor RGB(int r, int g, int b) {
  return TColor{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);

// Left/top inclusive, right/bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Overlaps(const TRect& o) const {
    return Left < o.Right && o.Left < Right && Top < o.Bottom && o.Top < Bottom;
  }
  constexpr bool operator==(const TRect&) const = default;
};

// An error raised by a platform operation: shown in a message box by the
// event dispatcher, after which the program runs on.
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tw
