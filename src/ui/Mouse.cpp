// Mouse input: hovering selects, a click acts on the selection.
#include "game/Scene.h"
#include "ui/UiPart.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

// Exclusive bounds on every side.
bool Inside(int x, int y, int left, int right, int top, int bottom) {
  // A point on the edge misses: with left 320 and right 380, x hits from 321 to 379.
  return x > left && x < right && y > top && y < bottom;
}

struct Target {
  int Left, Right, Top, Bottom;
  uint8_t Sel;  // 0: the selection stays
};

}  // namespace

void TUiPart::DXDraw1MouseMove(TShiftState /*shift*/, int x, int y) {
  // Direction of the last horizontal movement, read by the boat.
  MouseRight = x - LastMouseX > 0;
  // A purely vertical move gives a difference of 0 and clears both flags.
  MouseLeft = x - LastMouseX < 0;
  LastMouseX = x;
  LastMouseY = y;
  PointerSeen = true;
  // Taken before UpdateHover changes MenuSel, so the sound plays when the pointer reaches another
  // item, not on each move within one.
  const uint8_t oldSel = MenuSel;
  UpdateHover(x, y);
  // The selection sound.
  const bool menuScreen = CurScreen == screen::Menu || CurScreen == screen::Options || CurScreen == screen::HiScores ||
                          CurScreen == screen::Help || CurScreen == screen::Exit || CurScreen == screen::ExitGame ||
                          CurScreen == screen::Lobby || CurScreen == screen::Room;
  if (menuScreen && MenuSel != oldSel) PlaySound("Poimal");
}

// Repeats the hit test at the last known position, for a screen that changed under a resting
// pointer. It bypasses the move handler, so no sound plays and the direction flags stay. Before
// the first move there is no position to test.
void TUiPart::FollowPointer() {
  if (PointerSeen) UpdateHover(LastMouseX, LastMouseY);
}

// Hover flags are rebuilt from nothing on each call, but MenuSel changes only on a hit. Moving off
// a button therefore leaves it lit for the keyboard, while a mouse click there no longer counts.
void TUiPart::UpdateHover(int x, int y) {
  // The pointer's new hover flags, and the item they light.
  HoverScreen = CurScreen;
  ClearHoverFlags(false);
  // Mouse coordinates are surface pixels in window and full screen alike.

  if (CurScreen == screen::Menu) {
    // Top to bottom on the screen, as selection 7 is the highest button.
    static constexpr int kOrder[7] = {7, 1, 2, 3, 4, 5, 6};
    for (int k : kOrder) {
      TMenuB* b = MenuBtn[k];
      if (b && Inside(x, y, 261, 261 + b->Width, b->Y, b->Y + b->Height)) {
        MenuSel = k;
        HoverBtn[k] = true;
      }
    }
    LightMenuButton(MenuSel, 7);
  } else if (CurScreen == screen::Options) {
    // The table below is relative to the point (33, 128): HoverWin's 270..357 by 101..120 is hit
    // at screen x 304..389, y 230..247.
    const int rx = x - 33, ry = y - 128;
    struct OptTarget {
      Target T;
      // Both choices of a row give the same selection, so this flag is what tells ClickOptions
      // which of the two was meant. It is null for the back button.
      bool TUiPart::*Flag;
      int Btn;  // HoverBtn index for the back button, -1 otherwise
    };
    static const OptTarget kTargets[] = {
        {{270, 357, 101, 120, 1}, &TUiPart::HoverWin, -1},     {{415, 557, 101, 120, 1}, &TUiPart::HoverFull, -1},
        {{270, 302, 149, 168, 2}, &TUiPart::HoverMusicOn, -1}, {{360, 401, 149, 168, 2}, &TUiPart::HoverMusicOff, -1},
        {{270, 302, 197, 216, 3}, &TUiPart::HoverSoundOn, -1}, {{360, 401, 197, 216, 3}, &TUiPart::HoverSoundOff, -1},
        {{268, 557, 238, 269, 4}, &TUiPart::HoverAddInfo, -1}, {{9, 112, 336, 360, 5}, nullptr, 0},
    };
    for (const auto& t : kTargets) {
      if (!Inside(rx, ry, t.T.Left, t.T.Right, t.T.Top, t.T.Bottom)) continue;
      MenuSel = t.T.Sel;
      if (t.Flag) this->*t.Flag = true;
      if (t.Btn >= 0) HoverBtn[t.Btn] = true;
    }
    // Only the back button is lit by selection; PaintOptionsOverlay lights the other six from the
    // current settings.
    if (MenuBtn[7]) MenuBtn[7]->Highlighted = (MenuSel == 5);
  } else if (CurScreen == screen::HiScores || CurScreen == screen::Help) {
    static constexpr Target kHiScores[3] = {{40, 222, 465, 484, 1}, {372, 634, 465, 484, 2}, {41, 145, 505, 529, 3}};
    static constexpr Target kHelp[3] = {{40, 132, 465, 482, 1}, {569, 620, 465, 482, 2}, {41, 145, 505, 529, 3}};
    const Target* targets = CurScreen == screen::HiScores ? kHiScores : kHelp;
    for (int i = 0; i < 3; ++i) {
      const Target& t = targets[i];
      if (Inside(x, y, t.Left, t.Right, t.Top, t.Bottom)) {
        MenuSel = t.Sel;
        HoverBtn[t.Sel] = true;
      }
    }
    LightMenuButton(MenuSel, 3);
  } else if (CurScreen == screen::Exit || CurScreen == screen::ExitGame) {
    // The boxes lie over the words PaintQuestion draws at x 320 and 430. Between them the last
    // answer stays chosen.
    if (Inside(x, y, 320, 380, 253, 280)) {
      MenuSel = 1;
      HoverYes = true;
    }
    if (Inside(x, y, 430, 483, 253, 280)) {
      MenuSel = 2;
      HoverNo = true;
    }
  } else if (CurScreen == screen::EnterName) {
    if (Inside(x, y, 376, 399, 378, 401)) HoverCheck = true;
  } else if (CurScreen == screen::Game) {
    if (Frozen() && !SinglePlayer && !LevelIntro && Inside(x, y, 375, 425, 395, 430)) HoverOk = true;
  } else if (CurScreen == screen::Lobby || CurScreen == screen::Room) {
    LobbyMouseMove(x, y);
  }
}

// MouseClick tells where the call comes from: key handlers set it to false just before calling, so
// the lit item acts even with no pointer over it.
void TUiPart::DXDraw1Click() {
  // A click ends every text entry and the credits' key sum.
  EditAddInfo = false;
  KeySum = 0;
  EditSessionName = false;
  EditPlayerName = false;
  // A screen that came up since the pointer last moved: what the pointer is
  // over there, not what was lit, takes a mouse click.
  if (MouseClick && HoverScreen != CurScreen) FollowPointer();
  // A mouse click counts only over something; a click made by a key always does.
  if (!AnyHover() && MouseClick) return;
  // The key's exemption lasts for one call; the next click must pass the hover test again.
  MouseClick = true;
  // A click on the standings leaves them as Escape does.
  if (CurScreen == screen::Game && Frozen() && !SinglePlayer && !LevelIntro) {
    // KeyEscape sets QuitToMenu and GameEnded before it calls EndGame. With GameEnded still false,
    // EndGame would put up the exit question instead.
    Desktop.SynthesizeKeyUp(vk::Escape);
    return;
  }
  if (CurScreen == screen::GameOver2) {
    LeaveGameOver();
  } else if (CurScreen == screen::ExitGame) {
    PlaySound("Poimal");
    AnswerExitGame();
  } else if (CurScreen == screen::Exit) {
    ClickExitQuestion();
  } else if (CurScreen == screen::Menu) {
    ClickMainMenu();
  } else if (CurScreen == screen::Lobby || CurScreen == screen::Room) {
    LobbyClick();
  } else if (CurScreen == screen::Options) {
    ClickOptions();
  } else if (CurScreen == screen::HiScores) {
    ClickHiScores();
  } else if (CurScreen == screen::Help) {
    ClickHelp();
  } else if (CurScreen == screen::EnterName) {
    if (HoverCheck) ConfigRec.SendToWorld = !ConfigRec.SendToWorld;
  }
}

void TUiPart::ClickExitQuestion() {
  PlaySound("Poimal");
  if (MenuSel == 1) {
    QuitProgram();
  } else {
    MenuSel = 7;
    LightMenuButton(7, 7);
    CurScreen = screen::Menu;
    RemoveQuestionPanel();
  }
}

// The cases follow the numbering of kMainMenu. The options, scores and help screens store MenuSel
// in MenuSelSaved, so ShowMainMenu lights the same item on return.
void TUiPart::ClickMainMenu() {
  PlaySound("Poimal");
  switch (MenuSel) {
    case 1: StartGame(); break;
    case 2: ShowOptions(); break;
    case 3: ShowHiScores(); break;
    case 4: ShowHelp(); break;
    case 5: Desktop.OpenDocument(PublisherSite); break;
    case 6: OpenQuestion(screen::Exit); break;
    case 7: ShowMP(); break;
    default: break;
  }
}

void TUiPart::ClickOptions() {
  PlaySound("Poimal");
  // The flag picks the side and MenuSel the row: over HoverMusicOff this calls SetOption(2,
  // false).
  if (HoverWin || HoverMusicOn || HoverSoundOn) {
    SetOption(MenuSel, true);
  } else if (HoverFull || HoverMusicOff || HoverSoundOff) {
    SetOption(MenuSel, false);
  } else if (MenuSel == 4) {
    // DXDraw1Click has just cleared this flag, so a click in the field opens it and a click
    // elsewhere closes it.
    EditAddInfo = true;
  } else if (MenuSel == 5) {
    SaveConfig();
    ShowMainMenu();
  }
}

void TUiPart::SetOption(int row, bool first) {
  if (row == 1) {
    // Window (first) or full screen.
    if (ConfigRec.Windowed != (first ? 1 : 0)) {
      // Reached only on a real change, so clicking the choice already in force does not apply the
      // display mode again.
      ConfigRec.Windowed = first ? 1 : 0;
      ApplyDisplayMode();
    }
  } else if (row == 2 && first) {
    ConfigRec.MusicOn = 1;
    // Stopping the music keeps the handle, so switching it on again plays the loaded song; zero
    // means a song must be loaded first.
    if (MusicHandle != 0)
      Music.SongPlay(MusicHandle);
    else
      LoadAndPlaySong("Sound/1.xm", "Не могу загрузить музыку");
  } else if (row == 2) {
    ConfigRec.MusicOn = 0;
    Music.SongStop(MusicHandle);
  } else if (row == 3) {
    ConfigRec.SoundOn = first ? 1 : 0;
  }
}

void TUiPart::ClickHiScores() {
  PlaySound("Poimal");
  if (MenuSel == 1)
    ClearHiScores();
  else if (MenuSel == 2)
    Desktop.OpenDocument(WorldPageUrl());
  else if (MenuSel == 3)
    ShowMainMenu();
}

void TUiPart::ClickHelp() {
  PlaySound("Poimal");
  // TurnHelpPage checks no limits itself; these tests keep the page within 1..HelpPages, and a
  // click past either end does nothing.
  if (MenuSel == 1 && HelpPageNo > 1)
    TurnHelpPage(-1);
  else if (MenuSel == 2 && HelpPageNo < ConfigRec.HelpPages)
    TurnHelpPage(+1);
  else if (MenuSel == 3)
    ShowMainMenu();
}

void TUiPart::LeaveGameOver() {
  Timer3.SetEnabled(false);
  // The old panel goes first, because EndGame may put up a new one for the name entry.
  RemoveQuestionPanel();
  EndGame();
}

void TUiPart::AnswerExitGame() {
  // GameEnded must be set before EndGame, which otherwise asks the same question again.
  if (MenuSel == 1) {
    // YES: the game ends.
    GameEnded = true;
    Sim.Release();
    Paused = false;
    RemoveQuestionPanel();
    // With QuitToMenu false, EndGame shows the network results instead of going straight to the
    // menu.
    if (!SinglePlayer) QuitToMenu = false;
    EndGame();
  } else {
    // NO: play goes on.
    CurScreen = screen::Game;
    // Undoes what EndGame did to ask the question: it had shown the pointer, put up the panel and
    // suspended play.
    ShowPointer(false);
    RemoveQuestionPanel();
    ResumePlay();
  }
}

void TUiPart::QuitProgram() {
  SaveConfig();
  Desktop.Terminate();
}

void TUiPart::DXDraw1MouseDown(TMouseButton button, TShiftState, int, int) {
  if (button == TMouseButton::Left) MouseDown = true;
}

void TUiPart::DXDraw1MouseUp(TMouseButton button, TShiftState, int, int) {
  // The right button acts on release and passes through the same hover test as any mouse click.
  if (button == TMouseButton::Left) MouseDown = false;
  // Outside the game a right click acts as a left click.
  if (CurScreen != screen::Game && button == TMouseButton::Right) DXDraw1Click();
}

}  // namespace tw
