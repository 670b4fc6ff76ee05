// Internal to the platform layer: the game's message box, drawn in its own
// window over the last frame. A box of the desktop's own would be a second
// window, which gets the keyboard only from a window manager (without one,
// keys went on to the game behind it) and draws with the X server's core
// fonts (Cyrillic came out as Latin-1 bytes).
#pragma once

#include <SDL.h>

#include <set>
#include <string>

namespace tw {

class SdlSurface;

// Keys and buttons pressed while a box was up and still held when it closed:
// their releases belong to the box, not to the game.
struct HeldByBox {
  std::set<SDL_Keycode> Keys;
  std::set<uint8_t> Buttons;     // mouse
  std::set<uint8_t> PadButtons;  // game controller
  // True when `ev` is such a release (it is then forgotten).
  bool Swallow(const SDL_Event& ev);
};

// Shows `text` and returns when the player closes the box: Enter, Escape or
// Space let go (pressed while the box was up), the controller's A, B or
// Start likewise, or a click on OK. Every event meanwhile is the box's; what
// it leaves held goes into `held`.
void RunMessageBox(SdlSurface& surface, const std::string& text, HeldByBox& held);

}  // namespace tw
