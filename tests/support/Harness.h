// A game form on the virtual clock, with recording desktop and audio, in a
// temporary folder that holds the picture archives.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Audio.h"
#include "support/Doubles.h"
#include "platform/Desktop.h"
#include "platform/Scheduler.h"
#include "platform/Surface.h"
#include "shell/Form.h"

namespace tw::test {

// A fresh temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// The game's form with what tests add to it: a join's wait can pump the
// other peers of the test (they live in this process and answer the joiner).
class TestForm : public TForm1 {
 public:
  using TForm1::TForm1;
  std::function<void()> OnJoinWait;

 protected:
  void PumpWhileJoining() override;
};

struct HarnessOptions {
  bool Offscreen = true;        // real SDL renderer on a software surface; else a null surface
  uint32_t Seed = 1;
  bool Create = true;           // run FormCreate
  bool WriteConfig = false;     // put `Config` into Config.cfg before creation
  TConfigRec Config{};
  std::function<std::unique_ptr<ISurface>()> MakeSurface;  // overrides Offscreen
};

// A stored configuration with the defaults, windowed (the usual test start).
HarnessOptions WindowedOptions();

class Harness {
 public:
  explicit Harness(HarnessOptions o = {});
  ~Harness();

  TestForm& F() { return *form_; }
  TestForm* operator->() { return form_.get(); }
  Scheduler Clock;
  RecordingDesktop Desktop;
  RecordingAudio Audio;
  ISurface& Surface() { return *surface_; }
  std::string Dir() const { return dir_.Str(); }
  std::string ConfigFile() const { return dir_.Str() + "Config.cfg"; }

  // Events as the event loop delivers them (errors become message boxes).
  void Press(int vk, TShiftState s = {});   // key down then up
  void KeyUp(int vk, TShiftState s = {});
  void Move(int x, int y);
  void Click(int x, int y);                 // move, left down, click, left up
  void RightClick(int x, int y);
  void Frames(int n = 1);                   // runs the clock for n frame intervals
  void Advance(Millis ms);

  bool Lit(int btn) const;                  // MenuBtn[btn] exists and is lit

 private:
  void Deliver();
  TempDir dir_;
  std::unique_ptr<ISurface> surface_;
  std::unique_ptr<TestForm> form_;
};

// The build's folder (archives, sounds).
std::string BuildDir();

}  // namespace tw::test
