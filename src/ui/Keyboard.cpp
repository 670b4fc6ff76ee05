// Keyboard input: keys act when released.
#include "game/Scene.h"
#include "shell/Form.h"
#include "ui/Widgets.h"

namespace tw {

void TForm1::FormKeyDown(int key, TShiftState) { DXInput1.SetKeyHeld(key, true); }

void TForm1::FormKeyUp(int key, TShiftState shift) {
  DXInput1.SetKeyHeld(key, false);
  // 1. A message box's key is swallowed; Enter, Escape and Space end that.
  if (MsgShown) {
    if (key == vk::Return || key == vk::Escape || key == vk::Space) MsgShown = false;
    return;
  }
  // 2. The end-of-level count ignores keys.
  if (Timer4.Enabled()) return;
  // 3. Any key ends the game-over screen.
  if (CurScreen == "GameOver2") {
    LeaveGameOver();
    return;
  }
  // 4. Left and Right act as Up and Down.
  if (key == vk::Left) key = vk::Up;
  if (key == vk::Right) key = vk::Down;

  // 5.-6. Selection.
  if (key == vk::Up || key == vk::Down) {
    const bool up = key == vk::Up;
    const bool keepAddInfo = !up && EditAddInfo;
    ClearEditFlags();
    EditAddInfo = keepAddInfo;
    ClearHoverFlags(true);
    if (CurScreen == "Menu") {
      PlaySound("Poimal");
      if (up)
        MenuSel = MenuSel == 7 ? 6 : MenuSel == 1 ? 7 : MenuSel - 1;
      else
        MenuSel = MenuSel == 6 ? 7 : MenuSel == 7 ? 1 : MenuSel + 1;
      LightMenuButton(MenuSel, 7);
    } else if (CurScreen == "Options") {
      PlaySound("Poimal");
      if (up)
        MenuSel = MenuSel == 1 ? 5 : MenuSel - 1;
      else
        MenuSel = MenuSel == 5 ? 1 : MenuSel + 1;
      if (MenuBtn[7]) MenuBtn[7]->Highlighted = (MenuSel == 5);
    } else if (CurScreen == "HiScores" || CurScreen == "Help") {
      PlaySound("Poimal");
      if (up)
        MenuSel = MenuSel == 1 ? 3 : MenuSel - 1;
      else
        MenuSel = MenuSel == 3 ? 1 : MenuSel + 1;
      LightMenuButton(MenuSel, 3);
    } else if (CurScreen == "MP" || CurScreen == "MP2") {
      LobbyKeyUp(key, shift, 5);
    }
  }

  // 7.
  KeySum += key;

  // 8. The questions take Y and N.
  if (CurScreen == "Exit?" || CurScreen == "ExitGame?") {
    if (key == vk::Key('Y')) key = vk::Return;
    if (key == vk::Key('N')) key = vk::Escape;
  }

  // 9. Escape.
  if (key == vk::Escape) {
    if (CurScreen == "Exit?") {
      Kill(AskPanel);
      MenuSel = 7;
      LightMenuButton(7, 7);
      CurScreen = "Menu";
    } else if (CurScreen == "ExitGame?") {
      CurScreen = "Game";
      ShowPointer(false);
      Kill(AskPanel);
      SendShort(40);
      Paused = false;
      Timer2.SetEnabled(false);
      Timer1.SetEnabled(true);  // the level clock runs in network play too
      return;
    } else if (CurScreen == "EnterIP") {
      LobbyKeyUp(key, shift, 9);
    } else if (CurScreen == "Menu") {
      OpenQuestion("Exit?");
    } else if (CurScreen == "Game" && !Timer2.Enabled()) {
      EndGame();
    } else if (CurScreen == "Game" && Paused && SinglePlayer) {
      Paused = false;
      Timer2.SetEnabled(false);
      Timer1.SetEnabled(true);
    } else if (CurScreen == "Game" && !SinglePlayer && !LevelIntro) {
      QuitToMenu = true;
      GameEnded = true;
      EndGame();
    } else if (CurScreen == "MP2") {
      LobbyKeyUp(key, shift, 9);
    } else if (CurScreen == "MP" || CurScreen == "Options" || CurScreen == "HiScores" || CurScreen == "Help") {
      ShowMainMenu();
    }
  }

  // 10. Global keys.
  if (shift.Alt && key == vk::Return) {
    ConfigRec.Windowed = !ConfigRec.Windowed;
    ApplyDisplayMode();
  }
  if (key == vk::Key('P') && CurScreen == "Game" && SinglePlayer) {
    Paused = !Paused;
    Timer2.SetEnabled(Paused);
    Timer1.SetEnabled(!Paused);
  }
  if (key == vk::F11) Desktop.Minimize();
  if (key == vk::F5) {
    SendShort(3);
    ResultsDirty = true;
  }
  if (key == vk::Subtract) DXTimer1.SetInterval(DXTimer1.Interval() + 1);
  if (key == vk::Add && DXTimer1.Interval() > 4) DXTimer1.SetInterval(DXTimer1.Interval() - 1);

  // 11. Text entry into the first open field.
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
    else if (CurScreen == "EnterName")
      EntryName.Append(ch);
  }
  // 12. The level count takes digits of both rows.
  if (EditLevels) {
    if (digit) LevelsText += static_cast<char>(key);
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) LevelsText += static_cast<char>(key - 48);
  }
  // 13. Backspace deletes in every open field.
  if (key == vk::Back) {
    if (EditAddInfo) ConfigRec.AddInfo.Backspace();
    if (EditSessionName) ConfigRec.SessionName.Backspace();
    if (EditPlayerName) ConfigRec.PlayerName.Backspace();
    if (CurScreen == "EnterName") EntryName.Backspace();
    if (EditLevels && !LevelsText.empty()) LevelsText.pop_back();
  }
  // 14. The host address.
  if (CurScreen == "EnterIP") LobbyKeyUp(key, shift, 14);

  // 15. Enter or Space.
  if ((key == vk::Return || key == vk::Space) && !shift.Alt) {
    if (CurScreen == "Game" && Timer2.Enabled() && !SinglePlayer && !LevelIntro) {
      QuitToMenu = true;
      GameEnded = true;
      EndGame();
    } else if (CurScreen == "EnterIP" || CurScreen == "MP2" || CurScreen == "MP") {
      LobbyKeyUp(key, shift, 15);
    } else if (CurScreen == "Options") {
      if (MenuSel == 4)
        EditAddInfo = !EditAddInfo;
      else if (MenuSel == 5)
        ShowMainMenu();
    } else if (CurScreen == "EnterName") {
      EnterHiScore();
    } else if (CurScreen == "ExitGame?") {
      AnswerExitGame();
    } else if (CurScreen == "Exit?") {
      if (MenuSel == 1) {
        QuitProgram();
      } else {
        Kill(AskPanel);
        MenuSel = 1;
        LightMenuButton(1, 7);
        CurScreen = "Menu";
      }
    } else {
      MouseClick = false;
      DXDraw1Click();
    }
  }
}

}  // namespace tw
