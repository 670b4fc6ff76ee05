/*
 * Runs the game's form in a temporary folder on a virtual clock and feeds it input as the event
 * loop would. The constructor lays out the folder and the settings before it makes the form, which
 * is given that folder. The input helpers go through the form's Dispatch and the time helpers
 * advance the clock; Deliver then hands over the key releases synthesized meanwhile.
 */
#include "support/Harness.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "ui/Widgets.h"

namespace tw::test {

std::string BuildDir() { return TW_BUILD_DIR; }

HarnessOptions WindowedOptions() {
  HarnessOptions o;
  o.WriteConfig = true;
  SetConfigDefaults(o.Config);
  o.Config.Windowed = 1;
  return o;
}

TempDir::TempDir() {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  // The process id and a random number keep the folders of tests running side by side apart.
  path_ = std::filesystem::temp_directory_path() /
          ("tarnwick-test-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Links are removed, not followed, so the build's shared data stays; the error code keeps a
  // failure from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TestForm::PumpWhileJoining() {
  TForm1::PumpWhileJoining();  // the wait's time passes on the form's clock
  if (OnJoinWait) OnJoinWait();
  // The other peers' threads move the bytes meanwhile.
  if (PendingRequest == MsgHello) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Harness::Harness(HarnessOptions o) {
  // The archives and songs are shared with the build; the settings are ours.
  std::filesystem::create_directory_symlink(BuildDir() + "/Data", dir_.Path() / "Data");
  if (std::filesystem::exists(BuildDir() + "/Sound"))
    std::filesystem::create_directory_symlink(BuildDir() + "/Sound", dir_.Path() / "Sound");
  if (o.WriteConfig) {
    TConfigRec rec = o.Config;
    ScrambleNames(rec);
    std::ofstream(ConfigFile(), std::ios::binary).write(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  if (o.MakeSurface)
    surface_ = o.MakeSurface();
  else if (o.Offscreen)
    surface_ = CreateOffscreenSurface();
  else
    surface_ = std::make_unique<NullSurface>();
  // One audio double serves as both the wave list and the music.
  FormServices s{*surface_, Desktop, Audio, Audio, Clock, dir_.Str()};
  s.Seed = o.Seed;
  s.CurrentDir = dir_.Str();
  form_ = std::make_unique<TestForm>(s);
  if (o.Create) {
    form_->FormCreate();
    form_->SetApplicationActive(true);  // the window gets the focus once it is shown
  }
}

// The form goes first, while the surface, clock and doubles it refers to still exist.
Harness::~Harness() { form_.reset(); }

void Harness::Deliver() {
  while (!Desktop.PendingKeys.empty()) {
    int k = Desktop.PendingKeys.front();
    // Taken off before its delivery, so a key synthesized by the handler joins the queue and this
    // loop delivers it too.
    Desktop.PendingKeys.erase(Desktop.PendingKeys.begin());
    form_->Dispatch([&] { form_->FormKeyUp(k, {}); });
  }
}

void Harness::Press(int vk, TShiftState s) {
  form_->Dispatch([&] { form_->FormKeyDown(vk, s); });
  KeyUp(vk, s);
}

void Harness::KeyUp(int vk, TShiftState s) {
  form_->Dispatch([&] { form_->FormKeyUp(vk, s); });
  Deliver();
}

void Harness::Move(int x, int y) {
  form_->Dispatch([&] { form_->DXDraw1MouseMove({}, x, y); });
  Deliver();
}

void Harness::Click(int x, int y) {
  Move(x, y);
  form_->Dispatch([&] { form_->DXDraw1MouseDown(TMouseButton::Left, {}, x, y); });
  form_->Dispatch([&] { form_->DXDraw1Click(); });
  form_->Dispatch([&] { form_->DXDraw1MouseUp(TMouseButton::Left, {}, x, y); });
  Deliver();
}

void Harness::RightClick(int x, int y) {
  Move(x, y);
  form_->Dispatch([&] { form_->DXDraw1MouseDown(TMouseButton::Right, {}, x, y); });
  form_->Dispatch([&] { form_->DXDraw1MouseUp(TMouseButton::Right, {}, x, y); });
  Deliver();
}

// The interval is read once, before the clock moves: 3 frames at 16 ms advance 48 ms in one go,
// and synthesized keys arrive only after the last.
void Harness::Frames(int n) { Clock.Advance(static_cast<Millis>(n) * form_->DXTimer1.Interval()); Deliver(); }

void Harness::Advance(Millis ms) {
  Clock.Advance(ms);
  Deliver();
}

bool Harness::Lit(int btn) const { return form_->MenuBtn[btn] && form_->MenuBtn[btn]->Highlighted; }

}  // namespace tw::test
