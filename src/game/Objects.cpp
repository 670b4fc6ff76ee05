// Objects: catchable things that are not fish; they change the score or the clock.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {

TObjcts::TObjcts(TSpriteEngine& e, TGamePart& form, int speed, uint16_t position, uint8_t kind, uint8_t id)
    : TImageSprite(e), form_(form) {
  const bool chosen = speed == 0 && position == 0 && kind == 0 && id == 0;
  // At most four kind-5 objects lie on the bottom at once.
  int k = kind;
  if (k < 1 || k > 5) k = form.SpecialObjects <= 3 ? form.Random(5) + 1 : form.Random(4) + 1;
  Kind = static_cast<uint8_t>(k);
  // Its picture and animation.
  SetPicture(ScenePicture(form, "Obj" + std::to_string(Kind)));
  AnimFrames = Picture->PatternCount;
  AnimRate = 0;
  SetZ(-2);
  SpawnLevel = form.Level;
  // Score and clock by kind.
  switch (Kind) {
    case 1: Points = -50; TimeBonus = 0; break;
    case 2: Points = -50; TimeBonus = -(form.LevelSeconds / 10); break;
    case 3: Points = 50; TimeBonus = 0; break;
    case 4: Points = 0; TimeBonus = form.LevelSeconds / 10; break;
    default: Points = 100; TimeBonus = 0; break;
  }
  Entering = true;
  Hooked = false;
  // Position and direction.
  if (chosen) {
    int s = form.Random(7) + 3;
    if (form.Random(2) == 1) {
      X = -Width - 5;
    } else {
      X = 805;
      s = -s;
    }
    Speed = static_cast<int8_t>(s);
    Y = form.Random(300 - Height) + 230;
    std::vector<uint8_t> live;
    for (const TObjcts* o : form.Objects)
      if (o && !o->Dead()) live.push_back(o->Id);
    form.NextObjectId = NextFreeId(form.NextObjectId, 100, live);
    Id = form.NextObjectId;
  } else {
    X = speed > 0 ? -Width - 5 : 805;
    Speed = static_cast<int8_t>(speed == 0 ? -3 : speed);  // a zero speed would never move
    Y = position;
    Id = id;
  }
  // Kind 5 lies on the bottom; its animation plays once.
  if (Kind == 5) {
    X = position != 0 ? position : form.Random(600) + 50;
    Y = 490;
    AnimLoop = false;
    Speed = 2;
    ++form.SpecialObjects;
  }
  // The host tells the others; a catch that came first hooks it (Fish.cpp).
  if (position == 0 && !form.SinglePlayer && form.IsHost()) {
    form.ReportObjectSpawned(*this);
    if (const int slot = form.TakeEarlyHook(false, Id); slot >= 0) HookBy(static_cast<uint8_t>(slot));
  }
}

TObjcts::~TObjcts() {
  auto& list = form_.Objects;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TObjcts::Remove() {
  MarkDead();
  auto& list = form_.Objects;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TObjcts::HookBy(uint8_t slot) {
  if (TPlayer* p = form_.Players[slot]) p->HasCatch = 1;
  Hooked = true;
  Catcher = slot;
}

void TObjcts::Collide(TSprite* other, bool&) {
  auto* hook = dynamic_cast<TKruk*>(other);
  if (!hook || Hooked || !hook->Catching) return;
  if (TPlayer* p = form_.Players[hook->Slot]) p->HasCatch = 1;
  Hooked = true;
  if (hook->Slot == form_.MySlot) {
    form_.SendShort(MsgObjectHooked, Id);
    form_.PopupScore += Points;
  }
  Catcher = hook->Slot;
}

void TObjcts::Move(int n) {
  TGamePart& f = form_;
  // An object lives only in its own level of a running game.
  if (SpawnLevel != f.Level || (f.CurScreen != screen::Game && f.CurScreen != screen::ExitGame)) {
    Remove();
    return;
  }
  // Frozen.
  if (f.Frozen()) return;
  if (Hooked) {
    TPlayer* catcher = f.Players[Catcher];
    if (!catcher || !catcher->Hook) {
      // Its rig is gone: the catch goes with it.
      if (f.ObjectCount > 0) --f.ObjectCount;
      if (Kind == 5 && f.SpecialObjects > 0) --f.SpecialObjects;
      Remove();
      return;
    }
    // Hanging from the hook; landed above the surface line.
    AnimPhase = 4;
    X = catcher->Hook->X - Width / 2 + 3;
    const int y = catcher->Hook->Y - 10;
    if (y + Height < 550) Y = y;
    if (Y < 230) {
      if (catcher->Float) f.PopupY = static_cast<uint16_t>(catcher->Float->Y);
      if (SpawnLevel == f.Level) f.PopupOn = true;
      f.PopupSound = true;
      f.AddScore(catcher, Points);
      CreditTime(f, TimeBonus);
      if (f.ObjectCount > 0) --f.ObjectCount;
      if (Kind == 5 && f.SpecialObjects > 0) --f.SpecialObjects;
      Remove();
      return;
    }
  } else {
    // Drifting (or lying still).
    const bool outside = X >= 820 || X + Width + 20 <= 0;
    if (outside && !Entering) {
      if (f.ObjectCount > 0) --f.ObjectCount;
      Remove();
      return;
    }
    if (!outside) Entering = false;
    if (Kind != 5) X += 25 / Speed;
    CheckCollisions();
  }
  // Animation.
  const int period = std::max(1, static_cast<int>(std::lround(std::abs(Speed) * 20 / 14.0)));
  if (n % period == 0 && !Hooked) {
    if (AnimPhase < AnimFrames - 1)
      AnimPhase += 1;
    else if (Kind != 5)
      AnimPhase = 0;
  }
}

}  // namespace tw
