// What the player sees and points at: the screen, the lit menu item, what the
// pointer hovers over, which text is being typed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/ConfigRecord.h"

namespace tw {

struct MenuState {
  std::string CurScreen;  // one of the names in model/Screens.h
  uint8_t MenuSel = 7;
  uint8_t MenuSelSaved = 7;
  int HelpPageNo = 1;

  // Hover flags: what the mouse pointer is over.
  bool HoverOk = false, HoverSession = false, HoverSessionName = false, HoverPlayerName = false,
       HoverAddInfo = false, HoverYes = false, HoverNo = false, HoverWin = false, HoverFull = false,
       HoverMusicOn = false, HoverSoundOn = false, HoverMusicOff = false, HoverSoundOff = false,
       HoverCheck = false;
  std::array<bool, 8> HoverBtn{};  // HoverBtn0 .. HoverBtn7
  bool AnyHover() const {
    if (HoverOk || HoverSession || HoverSessionName || HoverPlayerName || HoverAddInfo || HoverYes || HoverNo ||
        HoverWin || HoverFull || HoverMusicOn || HoverSoundOn || HoverMusicOff || HoverSoundOff || HoverCheck)
      return true;
    for (bool b : HoverBtn)
      if (b) return true;
    return false;
  }

  bool MouseClick = true;
  bool MouseDown = false, MouseRight = false, MouseLeft = false;
  int LastMouseX = 0;
  int LastMouseY = 0;
  bool PointerSeen = false;   // LastMouseX and LastMouseY tell where the pointer is (not gone from the window)
  std::string HoverScreen;    // the screen the hover flags were worked out on
  int32_t KeySum = 0;  // released key codes, summed (the credits line)
  bool MsgShown = false;
  bool Sending = false;
  bool AltEnterHeld = false;  // Alt+Enter switched the display: its Enter release does nothing

  // Text entry.
  bool EditAddInfo = false, EditSessionName = false, EditPlayerName = false, EditLevels = false;
  ShortString<12> EntryName;
};

}  // namespace tw
