// The player's rig: boat, rod, float, line and hook.
#include <cmath>

#include "game/Scene.h"
#include "game/GamePart.h"

namespace tw {

TPlayer::TPlayer(TSpriteEngine& e, TGamePart& form, int slot) : TImageSprite(e), form_(form) {
  // The boat; the rules keep its rig.
  SetPicture(ScenePicture(form, "Player"));
  form.Sim.AddRig(slot);
  X = form.Sim.Rig(slot).X;
  Y = 80;
  SetZ(-1);
  Collides = false;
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
  Hook->Collides = false;
  Hook->Slot = Slot;
  // The parts take the boat's visibility at the first move.
  Rod->Visible = Float->Visible = Line->Visible = Hook->Visible = false;
  SentX = X;
}

TRig& TPlayer::Rig() const { return form_.Sim.Rig(Slot); }

TPlayer::~TPlayer() {
  // A boat freed by anything but RemoveRig must not stay in its slot.
  if (Slot < form_.Players.size() && form_.Players[Slot] == this) {
    form_.Players[Slot] = nullptr;
    form_.Sim.RemoveRig(Slot);
  }
}

void TPlayer::SetName(const std::string& name) {
  Name = name.substr(0, 8);
  TFont f{"Comic Sans MS", 14, false, clBlack};
  LabelX = Width / 2 - form_.DXDraw1.TextWidth(f, Name) / 2 + 25;
}

void TPlayer::PlaceParts() {
  if (!Rod || !Float || !Hook || !Line) return;
  const TRig& rig = Rig();
  X = rig.X;
  Hook->Y = rig.HookY;
  // The rod bends while it reels in, the more with a catch.
  Rod->AnimPhase = rig.Reeling ? (rig.HasCatch ? 2 : 1) : 0;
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
  if (Slot < form_.Players.size() && form_.Players[Slot] == this) {
    form_.Players[Slot] = nullptr;
    form_.Sim.RemoveRig(Slot);
  }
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
