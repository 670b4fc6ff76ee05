#include "game/GamePart.h"

#include <chrono>

namespace tw {

TGamePart::TGamePart(FormServices s)
    : DXDraw1(s.Surface),
      Desktop(s.Desktop),
      DXWaveList1(s.Waves),
      Music(s.Music),
      Clock(s.Clock),
      DXPlay1(s.Session),
      IdHTTP1(s.Http),
      Sim(*this, TSimPictures{}),
      DXTimer1(s.Clock, "DXTimer1", 16, true),
      DXSpriteEngine1(s.Surface),
      Timer3(s.Clock, "Timer3", 2000),
      Timer5(s.Clock, "Timer5", 1000),
      ExeDir(s.ExeDir),
      CurrentDir(s.CurrentDir) {
  const uint64_t seed =
      s.Seed ? *s.Seed : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The rules' stream and the looks' stream: a change to what is drawn never
  // changes what is played.
  Sim.Seed(seed);
  Rnd.Seed(seed ^ 0x9E3779B97F4A7C15ull);
  // Keyboard and joystick on; the joystick's dead zone is 50 of a range of 1000.
  DXInput1.DeadZone = 50;
  DXInput1.Range = 1000;
}

// The form's top floor frees the sprites while the whole form still stands
// (their destructors call into it); what is left here is already empty.
TGamePart::~TGamePart() = default;

void TGamePart::SuspendPlay() {
  Recorder.Call(RecordedCall::Suspend);
  Sim.Suspend();
}

void TGamePart::ResumePlay() {
  Recorder.Call(RecordedCall::Resume);
  Sim.Resume();
  // Play goes on from now: the time the frames rested in the pause is not owed.
  LastStepAt = Clock.Now();
  StepDebt = 0;
}

void TGamePart::FinishRecording() {
  if (!Recorder.Recording()) return;
  GameRecording = EncodeRecording(Recorder.Finish(LocalScore(), static_cast<uint16_t>(Level > 0 ? Level - 1 : 0)));
}

}  // namespace tw
