// Fish: swim across, get hooked, hang from the hook and land.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {

namespace {

constexpr uint8_t kFishFrameWait[11] = {0, 2, 2, 2, 2, 2, 1, 1, 0, 2, 0};

std::string FishPictureName(int kind, bool fromRight) {
  return "Fish" + std::to_string(kind) + (fromRight ? "R" : "L");
}

// Animation period in moves for a speed (its size; the sign is the direction).
int AnimPeriod(int speed) { return std::max(1, static_cast<int>(std::lround(std::abs(speed) * 20 / 14.0))); }

}  // namespace

TFish::TFish(TSpriteEngine& e, TGamePart& form, int speed, uint16_t y, uint8_t kind, uint8_t id)
    : TImageSprite(e), form_(form) {
  // Kind: the host's, or drawn from the quota.
  const int k = kind != 0 ? kind : PickFishKind(form, form.Rnd);
  Kind = static_cast<uint8_t>(k);
  // Spawn positions use the size of the "R" picture.
  FromRight = true;
  const TPictureItem& right = ScenePicture(form, FishPictureName(Kind, true));
  const int w = right.PatternWidth, h = right.PatternHeight;
  // Position and direction.
  if (speed == 0 && y == 0 && kind == 0 && id == 0) {
    int s = form.Random(7) + 3;
    if (form.Random(2) == 1) {
      FromRight = false;
      X = -w - 5;
    } else {
      X = 805;
      s = -s;
    }
    Speed = static_cast<int8_t>(s);
    Y = form.Random(300 - h) + 230;
    std::vector<uint8_t> live;
    for (const TFish* f : form.Fishes)
      if (f && !f->Dead()) live.push_back(f->Id);
    form.NextFishId = NextFreeId(form.NextFishId, 10, live);
    Id = form.NextFishId;
  } else {
    if (speed <= 0) {
      X = 805;
    } else {
      FromRight = false;
      X = -w - 5;
    }
    Speed = static_cast<int8_t>(speed == 0 ? -3 : speed);  // a zero speed would never move
    Y = y;
    Id = id;
  }
  // Picture by the side it entered from.
  SetPicture(ScenePicture(form, FishPictureName(Kind, FromRight)));
  TimeBonus = 0.5;
  AnimFrames = Picture->PatternCount;
  AnimRate = 0;
  FrameTicks = 0;
  FrameWait = kFishFrameWait[Kind];
  Points = static_cast<uint8_t>(FishPoints[Kind]);
  // Every fish comes in swimming, unhooked and unpenalised.
  Entering = true;
  Penalised = false;
  Hooked = false;
  Angle = 0;
  SpawnLevel = form.Level;
  SetZ(-1);
  // Kind 8 keeps to the bottom.
  if (Kind == 8) Y = 500;
  // The host tells the others; a catch that came before the fish (its
  // catcher saw the identifier's last fish) hooks it here as on the others.
  if (!form.SinglePlayer && form.IsHost() && speed == 0 && y == 0 && kind == 0 && id == 0) {
    form.ReportFishSpawned(*this);
    if (const int slot = form.TakeEarlyHook(true, Id); slot >= 0) HookBy(static_cast<uint8_t>(slot));
  }
}

TFish::~TFish() {
  // Freed by any road: the list never keeps a freed fish.
  auto& list = form_.Fishes;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TFish::Remove() {
  MarkDead();
  auto& list = form_.Fishes;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TFish::HookBy(uint8_t slot) {
  if (TPlayer* p = form_.Players[slot]) p->HasCatch = 1;
  Hooked = true;
  Catcher = slot;
  Angle = static_cast<int8_t>(Kind == 9 ? -form_.Random(10) : -(form_.Random(10) + 60));
}

void TFish::Collide(TSprite* other, bool&) {
  auto* hook = dynamic_cast<TKruk*>(other);
  if (!hook || Hooked || !hook->Catching) return;
  if (TPlayer* p = form_.Players[hook->Slot]) p->HasCatch = 1;
  Hooked = true;
  if (hook->Slot == form_.MySlot) {
    form_.SendShort(MsgFishHooked, Id);
    form_.PopupScore += Points;
  }
  Catcher = hook->Slot;
  Angle = static_cast<int8_t>(Kind == 9 ? -form_.Random(10) : -(form_.Random(10) + 60));
}

void TFish::TailTest() {
  TPlayer* me = form_.LocalPlayer();
  if (!me || !me->Hook) return;
  const int d = FromRight ? 55 : 0;
  const int hx = me->Hook->X + 3, hy = me->Hook->Y;
  const bool inBody = hx >= X + 55 - d && hx <= X + Width - d;
  const bool rows = hy + 17 >= Y && hy + 14 <= Y + Height;
  if (inBody && rows) {
    // Hooked by the body: it costs points and nobody else is told.
    me->HasCatch = 1;
    form_.PopupScore -= 50;
    Hooked = true;
    Penalised = true;
    Catcher = form_.MySlot;
    Angle = static_cast<int8_t>(form_.Random(10) + 60);
  } else {
    Penalised = false;
    CheckCollisions();
  }
}

void TFish::Move(int n) {
  // A fish lives only in its own level of a running game.
  if ((form_.CurScreen != screen::Game && form_.CurScreen != screen::ExitGame) || SpawnLevel != form_.Level) {
    Remove();
    return;
  }
  // Frozen.
  if (form_.Frozen()) return;
  // Once it has moved it is no longer entering.
  Entering = false;
  // Swimming.
  if (!Hooked) {
    if (X >= 820 || X + Width + 20 <= 0) {
      if (form_.FishCount > 0) --form_.FishCount;
      Remove();
      return;
    }
    X += 20 / Speed;
    TPlayer* me = form_.LocalPlayer();
    if (me && me->Hook && me->Hook->Catching) {
      if (Kind == 10)
        TailTest();
      else
        CheckCollisions();
    }
  }
  // Animation: pattern 0 rests FrameWait extra steps.
  if (n % AnimPeriod(Speed) == 0 && !Hooked) {
    if (AnimPhase < AnimFrames - 1) {
      if (FrameTicks == FrameWait) {
        AnimPhase += 1;
      } else {
        AnimPhase = 0;
        ++FrameTicks;
      }
    } else {
      FrameTicks = 0;
      AnimPhase = 0;
    }
  }
}

void TFish::Draw() {
  if (!Picture || Dead()) return;
  ISurface& s = Engine().Surface();
  if (!Hooked) {
    Picture->Draw(s, X, Y, static_cast<int>(std::lrint(AnimPhase)));
    return;
  }
  // Hanging from the catcher's hook; a rig that is gone takes its catch along.
  TPlayer* catcher = form_.Players[Catcher];
  if (!catcher || !catcher->Hook) {
    if (form_.FishCount > 0) --form_.FishCount;
    Remove();
    return;
  }
  const TKruk& hook = *catcher->Hook;
  X = hook.X;
  if (Kind == 9) {
    if (hook.Y + Height - 10 < 550) Y = hook.Y - 30;
  } else if (hook.Y + Width - 10 < 550) {
    Y = hook.Y;
  }
  const double a = 2 * std::numbers::pi * Angle / 256.0;
  Picture->DrawRotate(s, static_cast<int>(std::lrint(X + std::cos(a))),
                      static_cast<int>(std::lrint(Y + Height / 2 + std::sin(a))), Width, Height, 0, 0.5, 0.5,
                      FromRight ? -Angle : Angle);
  if (Y < 230) Land();
}

void TFish::Land() {
  TGamePart& f = form_;
  if (f.FishCount > 0) --f.FishCount;
  TPlayer* catcher = f.Players[Catcher];
  if (Catcher == f.MySlot && catcher) {
    if (catcher->Float) f.PopupY = static_cast<uint16_t>(catcher->Float->Y);
    if (SpawnLevel == f.Level) f.PopupOn = true;
    f.PopupSound = true;
    f.AddScore(catcher, Penalised ? -50 : Points);
    CreditTime(f, TimeBonus);
    if (SpawnLevel == f.Level) {
      const bool done = CountQuotaCatch(f, Kind);
      Remove();
      if (done) f.QuotaComplete();
      return;
    }
  }
  Remove();
}

}  // namespace tw
