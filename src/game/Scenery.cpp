// Scenery and effects: background with seaweed, the wave, bubbles, the quota
// icons and the time bar.
#include <algorithm>
#include <cmath>

#include "game/Scene.h"
#include "game/GamePart.h"

namespace tw {

const TPictureItem& ScenePicture(TGamePart& form, const std::string& name) {
  const int i = form.GameImgs.IndexOf(name);
  if (i >= 0) return form.GameImgs.Item(i);
  return form.DXImageList1.Find(name);
}

TFon::TFon(TSpriteEngine& e, TGamePart& form, int picture) : TImageSprite(e) {
  SetPicture(form.DXImageList1.Item(picture));
  X = 0;
  Y = 0;
  SetZ(-10);
  Collides = false;
  Moves = false;
  // Picture 0 plants no seaweed: it leaves the three pointers null and FonNo as it was.
  if (picture != 0) {
    form.FonNo = static_cast<uint8_t>(picture);
    Weed3 = e.Add<TVodorosl>(form, -200, 0, "Vodorosl2");
    switch (picture) {
      case 1:
        Weed1 = e.Add<TVodorosl>(form, 78, 305, "Vodorosl1");
        Weed2 = e.Add<TVodorosl>(form, 590, 312, "Vodorosl1");
        break;
      case 2:
        Weed1 = e.Add<TVodorosl>(form, 622, 313, "Vodorosl1");
        Weed2 = e.Add<TVodorosl>(form, 376, 417, "Vodorosl2");
        break;
      default:
        Weed1 = e.Add<TVodorosl>(form, 179, 311, "Vodorosl1");
        Weed2 = e.Add<TVodorosl>(form, 600, 314, "Vodorosl1");
        // Weed3 already points at the plant added at X -200. It is killed before the pointer is
        // reused, because Remove reaches the plants only through these pointers.
        Kill(Weed3);
        Weed3 = e.Add<TVodorosl>(form, 321, 420, "Vodorosl2");
        break;
    }
  }
}

void TFon::Remove() {
  Kill(Weed1);
  Kill(Weed2);
  Kill(Weed3);
  MarkDead();
}

TVodorosl::TVodorosl(TSpriteEngine& e, TGamePart& form, int x, int y, const std::string& picture)
    : TImageSprite(e), form_(form) {
  SetPicture(form.GameImgs.Find(picture));
  X = x;
  Y = y;
  SetZ(-5);
  Collides = false;
  AnimFrames = Picture->PatternCount;
  AnimLoop = true;
  FrameWait = static_cast<uint8_t>(form.Random(5) + 10);
}

void TVodorosl::Move(int n) {
  if (form_.Frozen()) return;
  // The zero test keeps the modulo from dividing by zero. With a wait of 12 the pattern changes on
  // the calls where n is 12, 24, 36 and so on.
  if (FrameWait != 0 && n % FrameWait != 0) return;
  if (AnimPhase < AnimFrames - 1)
    AnimPhase += 1;
  else
    AnimPhase = 0;
}

TToDoFish::TToDoFish(TSpriteEngine& e, TGamePart& form, int kind, int x, int y) : TImageSprite(e) {
  SetPicture(form.GameImgs.Item(20 + kind));
  X = x;
  Y = y;
  SetZ(-1);
  Collides = false;
  Moves = false;
}

void TToDoFish::Draw() {
  // Shown starts false, so a new icon draws nothing until it is set.
  if (Shown && Picture) Picture->Draw(Engine().Surface(), X, Y, 0);
}

// ------------------------------------------------------------------ wave

TVolna::TVolna(TSpriteEngine& e, TGamePart& form) : TImageSprite(e), form_(form) {
  SetPicture(ScenePicture(form, "Volna"));
  X = -1;
  Y = 183;
  SetZ(0);
  Collides = false;
  Step = -1;
  AnimFrames = Picture->PatternCount;
  AnimLoop = false;
  AnimRate = 0;
}

void TVolna::Move(int) {
  if (form_.Frozen()) return;
  // The ends are matched exactly, which works because X starts at -1 and moves by whole single
  // pixels. A longer step or a start outside the range could miss an end and slide on without
  // turning.
  if (X == -1) Step = -1;
  if (X == -100) Step = 1;
  X += Step;
}

// ------------------------------------------------------------------ bubbles

TPuzir::TPuzir(TSpriteEngine& e, TGamePart& form) : TImageSprite(e), form_(form) {
  SetPicture(ScenePicture(form, form.Random(2) == 0 ? "Puzir" : "Puziri"));
  X = form.Random(760) + 20;
  Y = 500;
  SetZ(-6);
  Collides = false;
  AnchorX = static_cast<uint16_t>(X);
  Sway = static_cast<uint8_t>(form.Random(7) + 3);
  Drift = 1;
  SpawnLevel = form.Level;
  Rise = static_cast<uint8_t>(form.Random(3) + 1);
}

void TPuzir::Move(int) {
  if (form_.Frozen()) return;
  // This comes after the frozen test, so a bubble left from play stays until the freeze ends and
  // is removed at its next move.
  if (form_.CurScreen != screen::Game) {
    MarkDead();
    return;
  }
  // The turn is decided before the step, so the swing includes both ends: with anchor 300 and sway
  // 5, X climbs to 305, goes back to 295 and turns again.
  if (AnchorX + Sway <= X)
    Drift = -1;
  else if (X <= AnchorX - Sway)
    Drift = 1;
  X += Drift;
  Y -= Rise;
  // A rise of 2 goes from 226 to 224 and never lands on 225, hence the test for at or above the
  // line rather than equality.
  if (Y <= 225) MarkDead();
}

// ------------------------------------------------------------------ time bar

TLimitTime::TLimitTime(TSpriteEngine& e, TGamePart& form) : TImageSprite(e) {
  SetPicture(ScenePicture(form, "Time1"));
  X = 187;
  Y = 579;
  SetZ(0);
  Collides = false;
  Moves = false;
  Bar = e.Add<TPlayerTime>(form);
}

void TLimitTime::Remove() {
  Kill(Bar);
  MarkDead();
}

TPlayerTime::TPlayerTime(TSpriteEngine& e, TGamePart& form) : TImageSprite(e), form_(form) {
  SetPicture(ScenePicture(form, "Time2"));
  Width = 1;
  X = 187;
  Y = 579;
  SetZ(-1);
  Collides = false;
  Moves = false;
  AnimFrames = Picture->PatternCount;
  AnimLoop = false;
  AnimRate = 0;
}

void TPlayerTime::Draw() {
  // Drawing writes to the form's own clock here, so whatever reads TimeLeft afterwards sees 0 too.
  if (form_.TimeLeft < 0) form_.TimeLeft = 0;
  // BlinkOn changes only on these two counts and holds its value between them, giving 16 frames of
  // each state.
  if (form_.FrameCount % 32 == 0) BlinkOn = 0;
  if (form_.FrameCount % 32 == 16) BlinkOn = 1;
  // The bar never runs past its track, whatever the clock holds.
  const double r = form_.LevelSeconds > 0
                       ? std::min(1.0, form_.TimeLeft / static_cast<double>(form_.LevelSeconds) / 100.0)
                       : 0.0;
  // TimeLeft counts hundredths of a second against LevelSeconds. With 60 seconds and 2000 left, r
  // is a third, the bar is 143 pixels long and its right edge is 330.
  const int right = 187 + static_cast<int>(std::lrint(r * 429));
  if (right <= 187 || !Picture) return;
  // Above 30 percent the bar keeps pattern 0; from 30 down it alternates between patterns 0 and 1
  // with BlinkOn.
  Picture->StretchDraw(Engine().Surface(), {187, 579, right, 579 + Picture->PatternHeight},
                       r * 100 > 30 ? 0 : BlinkOn);
}

}  // namespace tw
