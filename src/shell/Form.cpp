#include "shell/Form.h"

#include <exception>
#include <utility>

#include "game/Scene.h"
#include "platform/FileIO.h"
#include "platform/Types.h"
#include "ui/Widgets.h"

namespace tw {

TForm1::TForm1(FormServices s) : TAudioPart(s), ConfigDir(s.ConfigDir) {
  DXTimer1.OnTimer = [this] { Dispatch([this] { FrameTick(); }); };
  // What a window timer does shows in the frames that follow.
  auto windowTimer = [this](TTimer& timer, void (TForm1::*handler)()) {
    timer.OnTimer = [this, handler] {
      Stir();
      Dispatch([this, handler] { (this->*handler)(); });
    };
  };
  windowTimer(Timer3, &TForm1::Timer3Timer);
  windowTimer(Timer5, &TForm1::Timer5Timer);
}

void TForm1::FrameTick() {
  const int presents = DXDraw1.PresentCount();
  DXTimer1Timer(0);
  // A frame like the last one is not presented. After enough of them in a
  // row the screen is still: the frame timer dozes, and the loop sleeps
  // until input, a window event or another timer stirs it (or its longest
  // sleep runs out, when one frame is made to see whether anything moved).
  // A blink shows every 16 frames, so nothing that moves dozes; an open
  // session keeps the frames at their pace (its messages change the screen),
  // and so does play that needs its steps (an intro, the clock, the count).
  if (DXDraw1.PresentCount() != presents || SessionOpen() || (PlayStepping && !Sim.Still()))
    stillFrames_ = 0;
  else if (stillFrames_ < kStillFramesToDoze)
    ++stillFrames_;
  DXTimer1.SetDozing(stillFrames_ >= kStillFramesToDoze);
}

void TForm1::Stir() {
  stillFrames_ = 0;
  DXTimer1.SetDozing(false);
}

TForm1::~TForm1() {
  // Sprites refer to the form and the picture lists: free them first.
  DXSpriteEngine1.Clear();
}

void TForm1::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

void TForm1::ShowMessage(const std::string& text) {
  // Network play does not wait for one player's message box: once it is
  // closed, play that was running runs on (nothing else would resume it).
  const bool netPlayRunning = !SinglePlayer && InMatch() && !Frozen();
  // The message box takes the focus from the form.
  FormDeactivate();
  Desktop.ShowMessage(text);
  // What was held when the box came up was let go in the box.
  DXInput1.ReleaseAll();
  MouseDown = false;
  if (netPlayRunning && Paused && CurScreen == screen::Game) ResumePlay();
}

void TForm1::SetFrameTimerEnabled(bool on) {
  Stir();
  frameTimerOn_ = on;
  DXTimer1.SetEnabled(frameTimerOn_ && appActive_);
}

void TForm1::SetApplicationActive(bool active) {
  Stir();
  if (active) hadFocus_ = true;
  if (active == appActive_) return;
  appActive_ = active;
  DXTimer1.SetEnabled(frameTimerOn_ && appActive_);
  if (active)
    DXTimer1Activate();
  else
    DXTimer1Deactivate();
}

void TForm1::FormCreate() {
  // ExeDir is given by the program entry.
  if (ExeDir.empty()) ExeDir = "./";
  if (ExeDir.back() != '/') ExeDir += '/';
  // Settings, names and the local ten best.
  LoadConfig();
  // A stored full screen is applied at once.
  if (ConfigRec.Windowed == 0) ApplyDisplayMode();
  // The menu song.
  if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/1.xm");
  // The generator was seeded from the clock (or the test's seed) at construction.
  // Palettes do not matter on true-colour surfaces.
  // Key slots: down = Ctrl, Down, Space; left = H, Left, keypad 4; right = L, Right, keypad 6.
  DXInput1.Keys[TDXInput::isDown] = {vk::Control, vk::Down, vk::Space};
  DXInput1.Keys[TDXInput::isLeft] = {vk::Key('H'), vk::Left, vk::Numpad0 + 4};
  DXInput1.Keys[TDXInput::isRight] = {vk::Key('L'), vk::Right, vk::Numpad0 + 6};
  // The picture archives.
  DXImageList1.LoadArchive(ExeDir + "Data/MenuImgs.dxg");
  GameImgs.LoadArchive(ExeDir + "Data/GameImgs.dxg");
  // Counter positions of the ten fish kinds.
  static constexpr uint16_t kCounterX[10] = {112, 180, 240, 296, 354, 418, 484, 541, 622, 733};
  for (int k = 1; k <= 10; ++k) Quota[k].X = kCounterX[k - 1];
  // The quota icons.
  static constexpr int kIconPos[10][2] = {{99, 5},   {169, 3}, {235, 10}, {282, 8}, {346, 10},
                                          {396, 5},  {482, 5}, {524, 8},  {588, 3}, {706, 12}};
  for (int k = 1; k <= 10; ++k)
    ToDoFish[k] = DXSpriteEngine1.Add<TToDoFish>(*this, k, kIconPos[k - 1][0], kIconPos[k - 1][1]);
  // Play is not paused.
  Paused = false;
  // The check box of the name entry and the menu background.
  SendCheck = DXSpriteEngine1.Add<TChk>(*this);
  Fon = DXSpriteEngine1.Add<TFon>(*this, 0);
  // The main menu's last item (Multiplayer) is lit.
  MenuSel = 7;
  MenuSelSaved = 7;
  // The text colours.
  HighlightColor = RGB(255, 210, 0);
  TextColor = RGB(40, 125, 255);
  // The main menu.
  ShowMainMenu();
}

void TForm1::LoadConfig() {
  LoadResult r = tw::LoadConfig(ConfigPath(), ConfigRec);
  if (r.CloseFailed) ShowMessage("Please delete file Config.cfg");
  if (r.Damaged)
    ShowMessage("Config.cfg was damaged: the settings, names and high scores are back to their defaults. "
                "The damaged file is kept as Config.cfg.bad.");
}

void TForm1::SaveConfig() {
  // A failed save is shown, and what the player was doing goes on (Exit quits).
  try {
    tw::SaveConfig(ConfigPath(), ConfigRec);
  } catch (const PlatformError& e) {
    ShowMessage(e.what());
  }
}

void TForm1::ApplyDisplayMode() {
  SetFrameTimerEnabled(false);
  if (ConfigRec.Windowed == 0) {
    if (!DXDraw1.FullScreen()) DXDraw1.SaveWindowPlacement();
    DXDraw1.SetFullScreen(true);
    DXDraw1.ReinitDisplay();
  } else {
    const bool wasFull = DXDraw1.FullScreen();
    DXDraw1.SetFullScreen(false);
    DXDraw1.ReinitDisplay();
    if (wasFull) DXDraw1.RestoreWindowPlacement();
    DXDraw1.CenterWindow();
  }
  SaveConfig();
  SetFrameTimerEnabled(true);
}

bool TForm1::FormCloseQuery() {
  if (CurScreen == screen::Game || CurScreen == screen::ExitGame || CurScreen == screen::GameOver ||
      CurScreen == screen::GameOver2 || CurScreen == screen::EnterName)
    return false;
  if (CurScreen == screen::Exit) return false;  // already asking
  if (CurScreen != screen::Menu) ShowMainMenu();
  OpenQuestion(screen::Exit);
  return false;
}

void TForm1::FormDeactivate() {
  // Before the window ever had the focus (a message box during start-up)
  // there is no play to pause, and a pause would start the level clocks.
  if (hadFocus_) SuspendPlay();
}

void TForm1::WMSysCommandMaximize() {
  ConfigRec.Windowed = 0;
  ApplyDisplayMode();
}

void TForm1::WMSysCommandMinimize() {
  if (CurScreen == screen::Game && SinglePlayer) SuspendPlay();
  Desktop.Minimize();
}

void TForm1::CptClk(int hitTest) {
  if (hitTest != 2) return;
  ConfigRec.Windowed = 0;
  ApplyDisplayMode();
}

void TForm1::DXTimer1Deactivate() {
  StopAllWaves();
  Music.SongStop(MusicHandle);
  if (CurScreen == screen::Game && SinglePlayer) SuspendPlay();
}

void TForm1::DXTimer1Activate() {
  if (!ConfigRec.MusicOn) return;
  if (MusicHandle != 0)
    Music.SongPlay(MusicHandle);
  else
    LoadAndPlaySong("Sound/1.xm", "Не могу загрузить музыку");
}

void TForm1::GoToLink() {
  const std::string link = CurrentDir + "play.url";
  if (FileExists(link)) Desktop.OpenDocument(link);
}

}  // namespace tw
