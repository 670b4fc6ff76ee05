// The game's form, menu floor: the menu screens and their widgets, the mouse
// and the keyboard, the local high scores. The network floor builds its lobby
// panels through the widget methods here (it sees no widget class).
#pragma once

#include <array>
#include <string>

#include "game/GamePart.h"

namespace tw {

class TMenuB;
class TFonB;
class TAsk;
class THlp;
class TChk;
class TTable;

// The credits line appears while the sum of released key codes equals this.
constexpr int32_t CreditsTrigger = 1111;
constexpr const char* CreditsText = "Tarnwick Multiplayer - made by the Tarnwick team. Tight lines!";

class TUiPart : public TGamePart {
 public:
  using TGamePart::TGamePart;

  // ---------------------------------------------------------------- input events
  void FormKeyDown(int key, TShiftState shift);  // feeds the polled key states
  void FormKeyUp(int key, TShiftState shift);
  // The released key's handlers, in the order FormKeyUp offers it to them;
  // true when the key is used up.
  bool KeyClosesMessage(int key);
  bool KeyMovesSelection(bool up);
  bool KeyEscape();
  bool KeyGlobal(int key, TShiftState shift);
  void KeyTypes(int key, TShiftState shift);
  void KeyEnter();
  void DXDraw1MouseMove(TShiftState shift, int x, int y);
  // The hover flags and the lit item for the pointer at (x, y) on this screen.
  void UpdateHover(int x, int y);
  // The same for where the pointer last was: a screen that comes up under a
  // still pointer lights what it is over.
  void FollowPointer();
  void DXDraw1Click();
  // What a click does on each screen (DXDraw1Click picks one).
  void ClickExitQuestion();
  void ClickMainMenu();
  void ClickOptions();
  // Options row 1 (display), 2 (music) or 3 (sound): its first choice
  // (window, on) or its second (full screen, off).
  void SetOption(int row, bool first);
  void ClickHiScores();
  void ClickHelp();
  void DXDraw1MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void DXDraw1MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // ---------------------------------------------------------------- menus
  void ShowMainMenu();
  void ShowOptions();
  void ShowHiScores();
  void ShowHelp();
  void ShowPointer(bool visible) override;
  void EndGame() override;
  void OpenQuestion(const std::string& screen);  // "Exit?" and the like
  void AnswerExitGame();  // YES or NO on "ExitGame?", by MenuSel
  void LeaveGameOver();   // a key or click on "GameOver2"
  void QuitProgram();     // YES on "Exit?": save, then end the loop
  void TurnHelpPage(int delta);
  void ClearHoverFlags(bool keepOkAndCheck);
  void ClearEditFlags();
  void LightMenuButton(int sel, int count);

  // ---------------------------------------------------------------- widgets
  void AddMenuButton(int k, const std::string& picture, int x, int y);
  void RemoveMenuButtons(int upTo = 7) override;
  // Button k's picture size; false when the button is missing.
  bool MenuButtonSize(int k, int& w, int& h) const;
  void ShowLobbyPanel(const std::string& picture);
  void RemoveLobbyPanel();
  void ShowQuestionPanel() override;
  void RemoveQuestionPanel() override;
  void CreateStandingsTable();
  void RemoveStandingsTable() override;
  void SetStandingsShown(bool shown);
  bool StandingsShown() const override;
  void SetSendCheckShown(bool shown);

  // ---------------------------------------------------------------- high scores
  void SortHiScores();
  void ClearHiScores();
  // The typed name joins the table; `send` offers it to the world list first
  // when the player ticked "Send the result".
  void EnterHiScore(bool send = true);

  // ---------------------------------------------------------------- overlays
  void PaintOptionsOverlay(TCanvas& c);
  void PaintCredits(TCanvas& c);
  void PaintHiScoreTable(TCanvas& c);
  void PaintEnterName(TCanvas& c);
  void PaintQuestion(TCanvas& c);
  int PanelTextX(TCanvas& c, const std::string& text);
  // The input box of the name entry, on the question panel.
  static constexpr TRect kNameBox{260, 298, 540, 326};

  // ---------------------------------------------------------------- asked of the floors above
  // The network lobby.
  virtual void ShowMP() = 0;
  virtual bool LobbyMoveSelection(bool up) = 0;
  virtual bool LobbyEscape() = 0;
  virtual bool LobbyEnter() = 0;
  virtual void TypeAddress(int key) = 0;
  virtual void LobbyClick() = 0;
  virtual void LobbyMouseMove(int x, int y) = 0;
  virtual void PaintLobbyOverlay(TCanvas& c) = 0;
  virtual void CloseSession() = 0;
  virtual void ShowNetworkResults() = 0;
  // World scores.
  virtual bool SendWorldScore() = 0;
  virtual std::string WorldPageUrl() const = 0;
  // The shell.
  virtual void ApplyDisplayMode() = 0;
  virtual void ShowPleaseWait() = 0;
  virtual void DXTimer1Timer(int lagCount) = 0;  // one frame, drawn now

  // ================================================================ widgets
  std::array<TMenuB*, 8> MenuBtn{};  // 1-based
  TAsk* AskPanel = nullptr;
  TFonB* OptionsFon = nullptr;
  TFonB* HiScoresFon = nullptr;
  TFonB* HelpFon = nullptr;
  TFonB* LobbyFon = nullptr;
  THlp* HelpPage = nullptr;
  TChk* SendCheck = nullptr;
  TTable* ResultsTable = nullptr;

  // The publisher's web site (scheme and host): the Visit page and the world list.
  std::string PublisherSite = TW_PUBLISHER_SITE;
};

}  // namespace tw
