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
      DXTimer1(s.Clock, "DXTimer1", 16, true),
      DXSpriteEngine1(s.Surface),
      Timer1(s.Clock, "Timer1", 10),
      Timer2(s.Clock, "Timer2", 2000),
      Timer3(s.Clock, "Timer3", 2000),
      Timer4(s.Clock, "Timer4", 128),
      Timer5(s.Clock, "Timer5", 1000),
      ExeDir(s.ExeDir),
      CurrentDir(s.CurrentDir) {
  if (s.Seed)
    Rnd.Seed(*s.Seed);
  else
    Rnd.Seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Keyboard and joystick on; the joystick's dead zone is 50 of a range of 1000.
  DXInput1.DeadZone = 50;
  DXInput1.Range = 1000;
}

// The form's top floor frees the sprites while the whole form still stands
// (their destructors call into it); what is left here is already empty.
TGamePart::~TGamePart() = default;

void TGamePart::SuspendPlay() {
  Paused = true;
  Timer2.SetEnabled(true);
  Timer1.SetEnabled(false);
}

void TGamePart::ResumePlay() {
  Paused = false;
  Timer2.SetEnabled(false);
  Timer1.SetEnabled(true);
}

}  // namespace tw
