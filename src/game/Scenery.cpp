#include "game/Scene.h"
#include "shell/Form.h"

namespace tw {

TFon::TFon(TSpriteEngine& e, TForm1& form, int picture) : TImageSprite(e) {
  SetPicture(form.DXImageList1.Item(picture));
  X = 0;
  Y = 0;
  SetZ(-10);
  Collides = false;
  Moves = false;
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

TVodorosl::TVodorosl(TSpriteEngine& e, TForm1& form, int x, int y, const std::string& picture)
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
  if (form_.Timer2.Enabled()) return;
  if (FrameWait != 0 && n % FrameWait != 0) return;
  if (AnimPhase < AnimFrames - 1)
    AnimPhase += 1;
  else
    AnimPhase = 0;
}

TToDoFish::TToDoFish(TSpriteEngine& e, TForm1& form, int kind, int x, int y) : TImageSprite(e) {
  SetPicture(form.GameImgs.Item(20 + kind));
  X = x;
  Y = y;
  SetZ(-1);
  Collides = false;
  Moves = false;
}

void TToDoFish::Draw() {
  if (Shown && Picture) Picture->Draw(Engine().Surface(), X, Y, 0);
}

}  // namespace tw
