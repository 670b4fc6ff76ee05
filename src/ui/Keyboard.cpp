// Keyboard input: keys act when released (only Alt+Enter acts as it goes
// down). FormKeyUp reads as the order in which a released key is offered to
// the handlers below; a handler that returns true has used the key up.
#include "game/Scene.h"
#include "model/GameMessage.h"
#include "ui/UiPart.h"
#include "ui/Widgets.h"

namespace tw {

void TUiPart::FormKeyDown(int key, TShiftState shift) {
  DXInput1.SetKeyHeld(key, true);
  // Alt+Enter switches between window and full screen as Enter goes down.
  if (key == vk::Return && shift.Alt && !MsgShown) {
    AltEnterHeld = true;
    ConfigRec.Windowed = !ConfigRec.Windowed;
    ApplyDisplayMode();
  }
}

void TUiPart::FormKeyUp(int key, TShiftState shift) {
  DXInput1.SetKeyHeld(key, false);
  // The Enter of Alt+Enter has done its work, whenever Alt was let go.
  if (key == vk::Return && AltEnterHeld) {
    AltEnterHeld = false;
    return;
  }
  if (KeyClosesMessage(key)) return;
  if (Sim.Counting()) return;  // the end-of-level count ignores keys
  if (CurScreen == screen::GameOver2) {
    LeaveGameOver();  // any key ends the game-over screen
    return;
  }
  // Left and Right act as Up and Down.
  if (key == vk::Left) key = vk::Up;
  if (key == vk::Right) key = vk::Down;
  KeySum += key;
  // On name entry Up, Down and Tab tick or untick "Send the result".
  if (CurScreen == screen::EnterName && !Sending && (key == vk::Up || key == vk::Down || key == vk::Tab)) {
    ConfigRec.SendToWorld = !ConfigRec.SendToWorld;
    return;
  }
  if ((key == vk::Up || key == vk::Down) && KeyMovesSelection(key == vk::Up)) return;
  // The questions take Y and N for Enter and Escape.
  if (CurScreen == screen::Exit || CurScreen == screen::ExitGame) {
    if (key == vk::Key('Y')) key = vk::Return;
    if (key == vk::Key('N')) key = vk::Escape;
  }
  if (key == vk::Escape && KeyEscape()) return;
  if (KeyGlobal(key, shift)) return;
  KeyTypes(key, shift);
  if ((key == vk::Return || key == vk::Space) && !shift.Alt) KeyEnter();
}

// A message box's key is swallowed; Enter, Escape and Space end the box.
bool TUiPart::KeyClosesMessage(int key) {
  if (!MsgShown) return false;
  if (key == vk::Return || key == vk::Escape || key == vk::Space) MsgShown = false;
  return true;
}

// Up or Down moves the lit item of the menu screens and the lobby.
bool TUiPart::KeyMovesSelection(bool up) {
  const bool keepAddInfo = !up && EditAddInfo;
  ClearEditFlags();
  EditAddInfo = keepAddInfo;
  ClearHoverFlags(true);
  if (CurScreen == screen::Menu) {
    PlaySound("Poimal");
    if (up)
      MenuSel = MenuSel == 7 ? 6 : MenuSel == 1 ? 7 : MenuSel - 1;
    else
      MenuSel = MenuSel == 6 ? 7 : MenuSel == 7 ? 1 : MenuSel + 1;
    LightMenuButton(MenuSel, 7);
  } else if (CurScreen == screen::Options) {
    PlaySound("Poimal");
    if (up)
      MenuSel = MenuSel == 1 ? 5 : MenuSel - 1;
    else
      MenuSel = MenuSel == 5 ? 1 : MenuSel + 1;
    if (MenuBtn[7]) MenuBtn[7]->Highlighted = (MenuSel == 5);
  } else if (CurScreen == screen::HiScores || CurScreen == screen::Help) {
    PlaySound("Poimal");
    if (up)
      MenuSel = MenuSel == 1 ? 3 : MenuSel - 1;
    else
      MenuSel = MenuSel == 3 ? 1 : MenuSel + 1;
    LightMenuButton(MenuSel, 3);
  } else {
    LobbyMoveSelection(up);
  }
  return true;
}

// Escape steps back: out of a question, a pause, a game, a sub-screen.
bool TUiPart::KeyEscape() {
  if (CurScreen == screen::Exit) {
    RemoveQuestionPanel();
    MenuSel = 7;
    LightMenuButton(7, 7);
    CurScreen = screen::Menu;
  } else if (CurScreen == screen::ExitGame) {
    CurScreen = screen::Game;
    ShowPointer(false);
    RemoveQuestionPanel();
    SendShort(MsgResume);
    ResumePlay();  // the level clock runs in network play too
  } else if (CurScreen == screen::Menu) {
    OpenQuestion(screen::Exit);
  } else if (CurScreen == screen::Game && !Frozen()) {
    EndGame();
  } else if (CurScreen == screen::Game && Paused && SinglePlayer) {
    ResumePlay();
  } else if (CurScreen == screen::Game && !SinglePlayer && !LevelIntro) {
    QuitToMenu = true;
    GameEnded = true;
    EndGame();
  } else if (CurScreen == screen::EnterName) {
    if (!Sending) EnterHiScore(false);  // kept here only, never sent
  } else if (CurScreen == screen::EnterIP || CurScreen == screen::Room) {
    LobbyEscape();
  } else if (CurScreen == screen::Lobby || CurScreen == screen::Options || CurScreen == screen::HiScores ||
             CurScreen == screen::Help) {
    ShowMainMenu();
  }
  return true;
}

// Keys that act on every screen: pause, minimise, the scores' refresh and the
// game's speed (Alt+Enter acts as it goes down: FormKeyDown).
bool TUiPart::KeyGlobal(int key, TShiftState /*shift*/) {
  if (key == vk::Key('P') && CurScreen == screen::Game && SinglePlayer) {
    if (Paused)
      ResumePlay();
    else
      SuspendPlay();
    return true;
  }
  if (key == vk::F11) {
    Desktop.Minimize();
    return true;
  }
  if (key == vk::F5) {
    SendShort(MsgReqScores);
    ResultsDirty = true;
    return true;
  }
  if (key == vk::Subtract) {
    DXTimer1.SetInterval(DXTimer1.Interval() + 1);
    return true;
  }
  if (key == vk::Add) {
    if (DXTimer1.Interval() > 4) DXTimer1.SetInterval(DXTimer1.Interval() - 1);
    return true;
  }
  return false;
}

// Letters and digits go into the first open text field, Backspace deletes in
// every open field; the level count and the host address take their own.
void TUiPart::KeyTypes(int key, TShiftState shift) {
  const bool digit = key >= '0' && key <= '9';
  const bool letter = key >= 'A' && key <= 'Z';
  if (digit || letter) {
    const char ch = static_cast<char>((digit || shift.Shift || Desktop.CapsLock()) ? key : key + 32);
    if (EditAddInfo)
      ConfigRec.AddInfo.Append(ch);
    else if (EditSessionName)
      ConfigRec.SessionName.Append(ch);
    else if (EditPlayerName)
      ConfigRec.PlayerName.Append(ch);
    else if (CurScreen == screen::EnterName)
      EntryName.Append(ch);
  }
  // The level count takes digits of both rows.
  if (EditLevels) {
    if (digit) LevelsText += static_cast<char>(key);
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) LevelsText += static_cast<char>(key - 48);
  }
  if (key == vk::Back) {
    if (EditAddInfo) ConfigRec.AddInfo.Backspace();
    if (EditSessionName) ConfigRec.SessionName.Backspace();
    if (EditPlayerName) ConfigRec.PlayerName.Backspace();
    if (CurScreen == screen::EnterName) EntryName.Backspace();
    if (EditLevels && !LevelsText.empty()) LevelsText.pop_back();
  }
  if (CurScreen == screen::EnterIP) TypeAddress(key);
}

// Enter or Space: the lit item, the answer to a question, the typed name.
void TUiPart::KeyEnter() {
  if (CurScreen == screen::Game && Frozen() && !SinglePlayer && !LevelIntro) {
    QuitToMenu = true;
    GameEnded = true;
    EndGame();
  } else if (CurScreen == screen::EnterIP || CurScreen == screen::Room || CurScreen == screen::Lobby) {
    LobbyEnter();
  } else if (CurScreen == screen::Options) {
    // The settings' rows change by click only; Enter works the text field
    // and the back button (which does not save).
    if (MenuSel == 4)
      EditAddInfo = !EditAddInfo;
    else if (MenuSel == 5)
      ShowMainMenu();
  } else if (CurScreen == screen::EnterName) {
    EnterHiScore();
  } else if (CurScreen == screen::ExitGame) {
    AnswerExitGame();
  } else if (CurScreen == screen::Exit) {
    if (MenuSel == 1) {
      QuitProgram();
    } else {
      RemoveQuestionPanel();
      MenuSel = 1;
      LightMenuButton(1, 7);
      CurScreen = screen::Menu;
    }
  } else {
    MouseClick = false;
    DXDraw1Click();
  }
}

}  // namespace tw
