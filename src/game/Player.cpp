// The player's rig: boat, rod, float, line and hook.
#include <cmath>

#include "game/Scene.h"
#include "game/GamePart.h"

namespace tw {

TPlayer::TPlayer(TSpriteEngine& e, TGamePart& form, int slot) : TImageSprite(e), Score(MaskScore(0)), form_(form) {
  // The boat.
  SetPicture(ScenePicture(form, "Player"));
  X = 262;
  Y = 80;
  SetZ(-1);
  Collides = false;
  Reeling = false;
  ReadyState = 0;
  Slot = static_cast<uint8_t>(slot);
  // A network boat waits for its level to start; its name comes from the lobby.
  if (!form.SinglePlayer) Visible = false;
  SetName("");
  // Rod.
  Rod = e.Add<TUdochka>();
  Rod->SetPicture(ScenePicture(form, "Udochka"));
  Rod->X = X + 7;
  Rod->Y = 117;
  Rod->SetZ(0);
  Rod->Collides = false;
  Rod->AnimFrames = Rod->Picture->PatternCount;
  Rod->AnimPhase = 0;
  Rod->AnimRate = 0;
  // Float.
  Float = e.Add<TImageSprite>();
  Float->SetPicture(ScenePicture(form, "Poplavok"));
  Float->X = Rod->X - 7;
  Float->Y = Rod->Y + 54;
  Float->SetZ(1);
  Float->Collides = false;
  // Line: as wide as its picture, one pixel high until it is stretched.
  Line = e.Add<TLeska>();
  Line->SetPicture(ScenePicture(form, "Leska"));
  Line->Height = 1;
  Line->X = Float->X;
  Line->Y = 223;
  Line->SetZ(-4);
  Line->Collides = false;
  Line->Bottom = 0;
  // Hook.
  Hook = e.Add<TKruk>();
  Hook->SetPicture(ScenePicture(form, "Kruk"));
  Hook->X = Line->X;
  Hook->Y = 225;
  Hook->SetZ(-4);
  Hook->Catching = false;
  Hook->Slot = Slot;
  // The parts take the boat's visibility at the first move.
  Rod->Visible = Float->Visible = Line->Visible = Hook->Visible = false;
  SentX = X;
  SentHookY = Hook->Y;
}

TPlayer::~TPlayer() {
  // A boat freed by anything but RemoveRig must not stay in its slot.
  if (Slot < form_.Players.size() && form_.Players[Slot] == this) form_.Players[Slot] = nullptr;
}

void TPlayer::SetName(const std::string& name) {
  Name = name.substr(0, 8);
  TFont f{"Comic Sans MS", 14, false, clBlack};
  LabelX = Width / 2 - form_.DXDraw1.TextWidth(f, Name) / 2 + 25;
}

void TPlayer::PlaceParts() {
  if (!Rod || !Float || !Hook || !Line) return;
  Rod->X = X + 7;
  Float->X = X;
  Float->Y = Rod->Y + 54;
  Hook->X = X;
  Line->X = X;
  Line->Bottom = Hook->Y;
}

void TPlayer::RemoveRig() {
  Kill(Rod);
  Kill(Float);
  Kill(Line);
  Kill(Hook);
  MarkDead();
  if (Slot < form_.Players.size() && form_.Players[Slot] == this) form_.Players[Slot] = nullptr;
}

void TPlayer::Move(int) {
  // Back on the main menu the rig goes.
  if (form_.CurScreen == screen::Menu) {
    RemoveRig();
    return;
  }
  // The rig shows and hides with its boat.
  if (Rod) Rod->Visible = Visible;
  if (Float) Float->Visible = Visible;
  if (Hook) Hook->Visible = Visible;
  if (Line) Line->Visible = Visible;
  // Frozen.
  if (form_.Frozen() || !Hook || !Rod) return;
  // The local player's controls.
  if (Slot == form_.MySlot) {
    const TDXInput& in = form_.DXInput1;
    if ((in.Left() || form_.MouseLeft) && X > 50) {
      X -= 6;
      form_.MouseLeft = false;
    }
    // The boat stops whole on screen at both edges.
    if ((in.Right() || form_.MouseRight) && X + 6 + Width <= 800) {
      X += 6;
      form_.MouseRight = false;
    }
    if (in.Down() || form_.MouseDown) {
      // Lowering, or holding the hook where it is while it was coming up.
      Hook->Catching = false;
      form_.StopSound("Up");
      if (Hook->Y < 520 && !Reeling) Hook->Y += 6;
    } else if (Hook->Y > 225) {
      // Reeling in: only now does the hook catch.
      Rod->AnimPhase = HasCatch ? 2 : 1;
      if (!Hook->Catching) form_.PlaySound("Up");
      Hook->Y -= 6;
      Hook->Catching = true;
      Reeling = true;
      if (Hook->Y <= 225) {
        Rod->AnimPhase = 0;
        HasCatch = 0;
        Reeling = false;
        Hook->Catching = false;
        form_.StopSound("Up");
      }
    }
    PlaceParts();
  } else if (!form_.SinglePlayer && SentHookY > 0) {
    // A remote rig follows the last reported hook height.
    Hook->Y = SentHookY;
    PlaceParts();
  }
  // Network play: report a moved boat or hook.
  if (!form_.SinglePlayer && (Hook->Y != SentHookY || X != SentX)) {
    SentX = X;
    SentHookY = Hook->Y;
    if (Slot == form_.MySlot) form_.ReportBoatMoved(X, Hook->Y);
  }
}

void TUdochka::Draw() {
  if (Picture) Picture->Draw(Engine().Surface(), X, Y, static_cast<int>(std::lrint(AnimPhase)));
}

void TLeska::Draw() {
  // Until the first move the bottom lies above the top: nothing to draw.
  if (!Picture || Bottom <= Y) return;
  Picture->StretchDraw(Engine().Surface(), {X, Y, X + Picture->PatternWidth, Bottom}, 0);
}

}  // namespace tw
