// The menu and question screens: builders, the end of a game, and their texts.
#include <cstdio>

#include "game/Scene.h"
#include "ui/UiPart.h"
#include "ui/Widgets.h"

namespace tw {
namespace {
struct ButtonDef {
  const char* Picture;
  int X, Y;
};
// Main menu, by selection 1..7 (selection 7 is the top button).
constexpr ButtonDef kMainMenu[8] = {{},
                                    {"Start", 261, 228},
                                    {"Opt", 261, 272},
                                    {"HScores", 261, 322},
                                    {"Help", 261, 370},
                                    {"Visit", 261, 419},
                                    {"Exit", 261, 468},
                                    {"MP", 261, 177}};
constexpr ButtonDef kOptions[8] = {{},
                                   {"Win", 301, 230},
                                   {"Full", 447, 230},
                                   {"On", 301, 278},
                                   {"Off", 391, 278},
                                   {"On", 301, 326},
                                   {"Off", 391, 326},
                                   {"OptBack", 41, 465}};
}  // namespace

void TUiPart::ClearEditFlags() {
  EditAddInfo = EditSessionName = EditPlayerName = EditLevels = false;
}

void TUiPart::ClearHoverFlags(bool keepOkAndCheck) {
  const bool ok = HoverOk, check = HoverCheck;
  HoverOk = HoverSession = HoverSessionName = HoverPlayerName = HoverAddInfo = HoverYes = HoverNo = HoverWin =
      HoverFull = HoverMusicOn = HoverSoundOn = HoverMusicOff = HoverSoundOff = HoverCheck = false;
  HoverBtn.fill(false);
  if (keepOkAndCheck) {
    HoverOk = ok;
    HoverCheck = check;
  }
}

void TUiPart::LightMenuButton(int sel, int count) {
  for (int i = 1; i <= count; ++i)
    if (MenuBtn[i]) MenuBtn[i]->Highlighted = (i == sel);
}

void TUiPart::OpenQuestion(const std::string& screen) {
  MenuSel = 1;
  CurScreen = screen;
  ShowQuestionPanel();
}

void TUiPart::ShowMainMenu() {
  // Returning to the menu leaves any network session.
  if (SessionOpen()) {
    try {
      CloseSession();
    } catch (...) {
    }
  }
  // No text entry and no hover survive the return.
  ClearEditFlags();
  HoverSessionName = HoverPlayerName = HoverAddInfo = HoverYes = HoverNo = HoverWin = HoverFull = HoverMusicOn =
      HoverSoundOn = HoverMusicOff = HoverSoundOff = false;
  // The sprites of the screen being left.
  if (CurScreen == screen::Options) {
    for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
    Kill(OptionsFon);
  } else if (CurScreen == screen::Lobby || CurScreen == screen::EnterIP || CurScreen == screen::Room) {
    for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
    Kill(LobbyFon);
    Kill(AskPanel);
  } else if (CurScreen == screen::HiScores) {
    for (int i = 1; i <= 3; ++i) Kill(MenuBtn[i]);
    Kill(HiScoresFon);
  } else if (CurScreen == screen::Help) {
    for (int i = 1; i <= 3; ++i) Kill(MenuBtn[i]);
    Kill(HelpFon);
    Kill(HelpPage);
  }
  // Whatever is left of another screen's buttons goes too, so the menu never doubles up.
  for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
  // Start, Opt, HScores, Help, Visit, Exit, MP.
  for (int k = 1; k <= 7; ++k)
    MenuBtn[k] = DXSpriteEngine1.Add<TMenuB>(*this, kMainMenu[k].Picture, kMainMenu[k].X, kMainMenu[k].Y);
  // The credits' key sum starts again; clicks count again.
  KeySum = 0;
  MouseClick = true;
  SinglePlayer = true;
  MenuSel = MenuSelSaved;
  if (MenuSel < 1 || MenuSel > 7) MenuSel = 7;
  MenuBtn[MenuSel]->Highlighted = true;
  CurScreen = screen::Menu;
}

void TUiPart::ShowOptions() {
  for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
  OptionsFon = DXSpriteEngine1.Add<TFonB>(*this, "FonOpt");
  for (int k = 1; k <= 7; ++k)
    MenuBtn[k] = DXSpriteEngine1.Add<TMenuB>(*this, kOptions[k].Picture, kOptions[k].X, kOptions[k].Y);
  MenuBtn[7]->Highlighted = true;
  MenuSelSaved = MenuSel;
  MenuSel = 5;
  CurScreen = screen::Options;
}

void TUiPart::ShowHiScores() {
  for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
  HiScoresFon = DXSpriteEngine1.Add<TFonB>(*this, "FonHScr");
  MenuBtn[1] = DXSpriteEngine1.Add<TMenuB>(*this, "Clear", 40, 465);
  MenuBtn[2] = DXSpriteEngine1.Add<TMenuB>(*this, "World", 372, 465);
  MenuBtn[3] = DXSpriteEngine1.Add<TMenuB>(*this, "HScrBack", 41, 505);
  MenuSelSaved = MenuSel;
  MenuSel = 3;
  MenuBtn[3]->Highlighted = true;
  CurScreen = screen::HiScores;
}

void TUiPart::ShowHelp() {
  for (int i = 1; i <= 7; ++i) Kill(MenuBtn[i]);
  HelpFon = DXSpriteEngine1.Add<TFonB>(*this, "FonHelp");
  MenuBtn[1] = DXSpriteEngine1.Add<TMenuB>(*this, "Previos", 40, 465);
  MenuBtn[2] = DXSpriteEngine1.Add<TMenuB>(*this, "Next", 569, 465);
  MenuBtn[3] = DXSpriteEngine1.Add<TMenuB>(*this, "HScrBack", 41, 505);
  HelpPageNo = 1;
  HelpPage = DXSpriteEngine1.Add<THlp>(*this);
  MenuSelSaved = MenuSel;
  MenuSel = 3;
  MenuBtn[3]->Highlighted = true;
  CurScreen = screen::Help;
}

void TUiPart::TurnHelpPage(int delta) {
  HelpPageNo += delta;
  Kill(HelpPage);
  HelpPage = DXSpriteEngine1.Add<THlp>(*this);
}

void TUiPart::ShowPointer(bool visible) {
  int count = Desktop.ShowCursor(true);
  if (visible) {
    while (count < 0) count = Desktop.ShowCursor(true);
  } else {
    while (count >= 0) count = Desktop.ShowCursor(false);
  }
}

void TUiPart::EndGame() {
  // Play stops: effects, pointer, clocks.
  if (ConfigRec.SoundOn) StopAllWaves();
  ShowPointer(true);
  SuspendPlay();
  Timer3.SetEnabled(false);
  // The player asked to leave: ask first.
  if (!GameEnded) {
    MenuSel = 1;
    CurScreen = screen::ExitGame;
    Kill(AskPanel);
    AskPanel = DXSpriteEngine1.Add<TAsk>(*this);
    return;
  }
  // The game is over: its icons and clocks go.
  for (int k = 1; k <= 10; ++k)
    if (ToDoFish[k]) ToDoFish[k]->Shown = false;
  Sim.StopClock();
  Sim.Release();
  if (SinglePlayer) {
    FinishRecording();
    if (LocalScore() > UnmaskScore(ConfigRec.HiScore(10).Score)) {
      CurScreen = screen::EnterName;
      Sending = false;
      SuspendPlay();
      SendCheck->Shown = true;
      Kill(AskPanel);
      AskPanel = DXSpriteEngine1.Add<TAsk>(*this);
      return;
    }
  } else if (!QuitToMenu) {
    ShowNetworkResults();
    return;
  }
  // Back to the menu.
  RemoveGameScene(!SinglePlayer);
  Fon = DXSpriteEngine1.Add<TFon>(*this, 0);
  if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/1.xm");
  ShowMainMenu();
}

// ------------------------------------------------------------------ overlays

void TUiPart::PaintOptionsOverlay(TCanvas& c) {
  if (!MenuBtn[1] || !MenuBtn[6]) return;
  MenuBtn[1]->Highlighted = ConfigRec.Windowed;
  MenuBtn[2]->Highlighted = !ConfigRec.Windowed;
  MenuBtn[3]->Highlighted = ConfigRec.MusicOn;
  MenuBtn[4]->Highlighted = !ConfigRec.MusicOn;
  MenuBtn[5]->Highlighted = ConfigRec.SoundOn;
  MenuBtn[6]->Highlighted = !ConfigRec.SoundOn;
  c.PenColor = HighlightColor;
  c.PenWidth = 3;
  if (MenuSel >= 1 && MenuSel <= 3) {
    TMenuB* a = MenuBtn[MenuSel * 2 - 1];
    TMenuB* b = MenuBtn[MenuSel * 2];
    c.Rectangle(a->X - 10, a->Y - 10, b->X + b->Width + 10, a->Y + a->Height + 10);
  } else if (MenuSel == 4) {
    c.Rectangle(287, 357, 602, 410);
  }
  c.Font = {"Comic Sans MS", 25, true, TextColor};
  std::string text = ConfigRec.AddInfo.Str();
  if (EditAddInfo && FrameCount % 32 < 16) text += "|";
  // In the middle of its field (drawn at y 361..405).
  c.TextOut(310, 383 - c.TextHeight("Ag") / 2, text);
}

void TUiPart::PaintCredits(TCanvas& c) {
  if (KeySum != CreditsTrigger) return;
  c.Font = {"Comic Sans MS", 16, true, RGB(255, 210, 0)};
  // On a deep blue band, so that the line reads over the sun and the title.
  const int w = c.TextWidth(CreditsText), h = c.TextHeight(CreditsText);
  c.PenColor = RGB(16, 42, 92);
  c.PenWidth = 1;
  for (int y = 0; y < h + 6; ++y) c.Rectangle(0, y, w + 20, y + 1);  // row by row
  c.TextOut(10, 0, CreditsText);
}

// x at which `text` is centred on the question panel (its leading spaces
// stand before the centred part).
int TUiPart::PanelTextX(TCanvas& c, const std::string& text) {
  const int centre = AskPanel ? AskPanel->X + AskPanel->Width / 2 : 400;
  const size_t lead = text.find_first_not_of(' ');
  if (lead == std::string::npos) return centre;
  return centre - c.TextWidth(text.substr(lead)) / 2 - (lead ? c.TextWidth(text.substr(0, lead)) : 0);
}

void TUiPart::PaintEnterName(TCanvas& c) {
  if (Sending) {
    c.Font = {"Arial", 16, true, clWhite};
    c.TextOut(PanelTextX(c, "Wait Please..."), 285, "Wait Please...");
    return;
  }
  PaintFooter(c);
  c.Font = {"Arial", 13, true, clWhite};
  for (const auto& [y, text] : {std::pair{255, "Please Enter Your Name"}, std::pair{275, "    Then press \"Enter\""}})
    c.TextOut(PanelTextX(c, text), y, text);
  // The name in its input box.
  c.PenColor = clWhite;
  c.PenWidth = 2;
  c.Rectangle(kNameBox.Left, kNameBox.Top, kNameBox.Right, kNameBox.Bottom);
  c.Font.Size = 16;
  c.Font.Color = HighlightColor;
  c.TextOut(kNameBox.Left + 8, kNameBox.Top + 1, EntryName.Str() + "|");
  c.Font.Size = 12;
  c.Font.Color = clWhite;
  for (const auto& [y, text] : {std::pair{333, "Send the result to World's"}, std::pair{351, "       Highscores page?"}})
    c.TextOut(PanelTextX(c, text), y, text);
}

void TUiPart::PaintQuestion(TCanvas& c) {
  c.Font = {"Comic Sans MS", 25, true, clBlack};
  c.TextOut(PanelTextX(c, "EXIT GAME?"), 200, "EXIT GAME?");
  // "YES / NO", each word where the pointer finds it (YES from X 320, NO from
  // X 430), so the line stays aligned whatever the face's widths; the chosen
  // answer is painted in the highlight colour.
  c.Font.Color = MenuSel == 1 ? HighlightColor : clBlack;
  c.TextOut(320, 243, "YES");
  c.Font.Color = clBlack;
  c.TextOut(399, 243, "/");
  c.Font.Color = MenuSel == 2 ? HighlightColor : clBlack;
  c.TextOut(430, 243, "NO");
}

}  // namespace tw
