// TForm1: the game's one form. It owns every component and all shared state;
// its event handlers are the only entry points into the game's logic.
//
// The form is built floor by floor (game/GamePart.h, ui/UiPart.h,
// net/NetPart.h, online/OnlinePart.h, audio/AudioPart.h); this top floor
// adds start-up and shut-down, the configuration file, the window and the
// frame loop, and the dispatch boundary where errors are shown.
#pragma once

#include <functional>
#include <string>

#include "audio/AudioPart.h"
#include "shell/Config.h"

namespace tw {

class TForm1 : public TAudioPart {
 public:
  explicit TForm1(FormServices services);
  ~TForm1() override;

  // ---------------------------------------------------------------- shell
  void FormCreate();
  // A request to close the window; always refused (returns false).
  bool FormCloseQuery();
  void FormDeactivate();
  void WMSysCommandMaximize();
  void WMSysCommandMinimize();
  void CptClk(int hitTest);  // double click on the non-client area; 2 = title bar
  void DXTimer1Activate();
  void DXTimer1Deactivate();
  // The application gains or loses activation (the frame timer follows);
  // the window's first focus comes this way too.
  void SetApplicationActive(bool active);
  bool ApplicationActive() const { return appActive_; }
  // After the message loop ended: opens "play.url" when it exists.
  void GoToLink();

  void LoadConfig();
  void SaveConfig() override;
  void ApplyDisplayMode() override;
  void DXTimer1Timer(int lagCount) override;
  void ShowPleaseWait() override;
  // Shows a message box (the form loses focus to it first).
  void ShowMessage(const std::string& text) override;
  void Dispatch(const std::function<void()>& handler) override;
  void SetFrameTimerEnabled(bool on);
  bool FrameTimerEnabled() const { return frameTimerOn_; }
  // Frames in a row that showed nothing new, after which the frame timer
  // dozes (the screen is still); and the event loop's word that something
  // happened (input, the window, a timer): frames at their pace again.
  static constexpr int kStillFramesToDoze = 48;
  void Stir();
  std::string SettingsDir() const override { return ConfigDir.empty() ? ExeDir : ConfigDir; }
  std::string ConfigPath() const { return SettingsDir() + "Config.cfg"; }
  // Where Config.cfg is kept, trailing '/'; ExeDir when empty.
  std::string ConfigDir;

 private:
  bool appActive_ = true;
  bool hadFocus_ = false;  // the window has had the focus at least once
  bool frameTimerOn_ = true;
  int stillFrames_ = 0;  // frames in a row that presented nothing
  void FrameTick();      // the frame timer's tick: a frame, and whether it was still
};

}  // namespace tw
