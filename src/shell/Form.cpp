#include "shell/Form.h"

#include <chrono>
#include <exception>

#include "game/Scene.h"
#include "platform/FileIO.h"
#include "ui/Widgets.h"

namespace tw {

TForm1::TForm1(FormServices s)
    : DXDraw1(s.Surface),
      Desktop(s.Desktop),
      DXWaveList1(s.Waves),
      Music(s.Music),
      Clock(s.Clock),
      DXPlay1(s.Session),
      IdHTTP1(s.Http),
      DXTimer1(s.Clock, "DXTimer1", 16, true),
      DXSpriteEngine1(s.Surface),
      Timer1(s.Clock, "Timer1", 10),
      Timer2(s.Clock, "Timer2", 2000),
      Timer3(s.Clock, "Timer3", 2000),
      Timer4(s.Clock, "Timer4", 128),
      Timer5(s.Clock, "Timer5", 1000),
      ExeDir(s.ExeDir),
      CurrentDir(s.CurrentDir),
      ConfigDir(s.ConfigDir) {
  if (s.Seed)
    Rnd.Seed(*s.Seed);
  else
    Rnd.Seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  DXTimer1.OnTimer = [this] { Dispatch([this] { DXTimer1Timer(0); }); };
  Timer1.OnTimer = [this] { Dispatch([this] { Timer1Timer(); }); };
  Timer2.OnTimer = [this] { Dispatch([this] { Timer2Timer(); }); };
  Timer3.OnTimer = [this] { Dispatch([this] { Timer3Timer(); }); };
  Timer4.OnTimer = [this] { Dispatch([this] { Timer4Timer(); }); };
  Timer5.OnTimer = [this] { Dispatch([this] { Timer5Timer(); }); };
  // Keyboard and joystick on; the joystick's dead zone is 50 of a range of 1000.
  DXInput1.DeadZone = 50;
  DXInput1.Range = 1000;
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
  // The message box takes the focus from the form.
  FormDeactivate();
  Desktop.ShowMessage(text);
}

void TForm1::SetFrameTimerEnabled(bool on) {
  frameTimerOn_ = on;
  DXTimer1.SetEnabled(frameTimerOn_ && appActive_);
}

void TForm1::SetApplicationActive(bool active) {
  if (active == appActive_) return;
  appActive_ = active;
  DXTimer1.SetEnabled(frameTimerOn_ && appActive_);
  if (active)
    DXTimer1Activate();
  else
    DXTimer1Deactivate();
}

void TForm1::FormCreate() {
  // 1. ExeDir is given by the program entry.
  if (ExeDir.empty()) ExeDir = "./";
  if (ExeDir.back() != '/') ExeDir += '/';
  // 2. Settings, names and the local ten best.
  LoadConfig();
  // 3. A stored full screen is applied at once.
  if (ConfigRec.Windowed == 0) ApplyDisplayMode();
  // 4. The menu song.
  if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/1.xm");
  // 5. The generator was seeded from the clock (or the test's seed) at construction.
  // 6. Palettes do not matter on true-colour surfaces.
  // 7. Key slots: down = Ctrl, Down, Space; left = H, Left, keypad 4; right = L, Right, keypad 6.
  DXInput1.Keys[TDXInput::isDown] = {vk::Control, vk::Down, vk::Space};
  DXInput1.Keys[TDXInput::isLeft] = {vk::Key('H'), vk::Left, vk::Numpad0 + 4};
  DXInput1.Keys[TDXInput::isRight] = {vk::Key('L'), vk::Right, vk::Numpad0 + 6};
  // 8. The picture archives.
  DXImageList1.LoadArchive(ExeDir + "Data/MenuImgs.dxg");
  GameImgs.LoadArchive(ExeDir + "Data/GameImgs.dxg");
  // 9. Counter positions of the ten fish kinds.
  static constexpr uint16_t kCounterX[10] = {112, 180, 240, 296, 354, 418, 484, 541, 622, 733};
  for (int k = 1; k <= 10; ++k) Quota[k].X = kCounterX[k - 1];
  // 10. The quota icons.
  static constexpr int kIconPos[10][2] = {{99, 5},   {169, 3}, {235, 10}, {282, 8}, {346, 10},
                                          {396, 5},  {482, 5}, {524, 8},  {588, 3}, {706, 12}};
  for (int k = 1; k <= 10; ++k)
    ToDoFish[k] = DXSpriteEngine1.Add<TToDoFish>(*this, k, kIconPos[k - 1][0], kIconPos[k - 1][1]);
  // 11.
  Paused = false;
  // 12. The check box of the name entry and the menu background.
  SendCheck = DXSpriteEngine1.Add<TChk>(*this);
  Fon = DXSpriteEngine1.Add<TFon>(*this, 0);
  // 13.
  MenuSel = 7;
  MenuSelSaved = 7;
  // 14.
  HighlightColor = RGB(255, 210, 0);
  TextColor = RGB(40, 125, 255);
  // 15.
  ShowMainMenu();
}

void TForm1::LoadConfig() {
  LoadResult r = tw::LoadConfig(ConfigPath(), ConfigRec);
  if (r.CloseFailed) ShowMessage("Please delete file Config.cfg");
}

void TForm1::SaveConfig() { tw::SaveConfig(ConfigPath(), ConfigRec); }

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
  try {
    SaveConfig();
  } catch (...) {
    SetFrameTimerEnabled(true);
    throw;
  }
  SetFrameTimerEnabled(true);
}

bool TForm1::FormCloseQuery() {
  if (CurScreen == "Game" || CurScreen == "ExitGame?" || CurScreen == "GameOver" || CurScreen == "EnterName")
    return false;
  if (CurScreen == "Exit?") return false;  // already asking
  if (CurScreen != "Menu") ShowMainMenu();
  OpenQuestion("Exit?");
  return false;
}

void TForm1::OpenQuestion(const std::string& screen) {
  MenuSel = 1;
  CurScreen = screen;
  Kill(AskPanel);
  AskPanel = DXSpriteEngine1.Add<TAsk>(*this);
}

void TForm1::SuspendPlay() {
  Paused = true;
  Timer2.SetEnabled(true);
  Timer1.SetEnabled(false);
}

void TForm1::FormDeactivate() { SuspendPlay(); }

void TForm1::WMSysCommandMaximize() {
  ConfigRec.Windowed = 0;
  ApplyDisplayMode();
}

void TForm1::WMSysCommandMinimize() {
  if (CurScreen == "Game" && SinglePlayer) SuspendPlay();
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
  if (CurScreen == "Game" && SinglePlayer) SuspendPlay();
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

bool TForm1::AnyHover() const {
  if (HoverOk || HoverSession || HoverSessionName || HoverPlayerName || HoverAddInfo || HoverYes || HoverNo ||
      HoverWin || HoverFull || HoverMusicOn || HoverSoundOn || HoverMusicOff || HoverSoundOff || HoverCheck)
    return true;
  for (bool b : HoverBtn)
    if (b) return true;
  return false;
}

}  // namespace tw
