// The scene's moves: the local rig by its command, fish and objects swimming,
// hooked, hanging and landed, and the spawner that brings them.
#include <algorithm>

#include "model/Rules.h"
#include "sim/Sim.h"

namespace tw {
namespace {

constexpr int kWaterBottom = 550;  // a hanging catch is held above it
// Off the scene: past 820 on the right, or 20 pixels clear on the left.
bool Outside(int x, int width) { return x >= 820 || x + width + 20 <= 0; }

// A chosen newcomer's speed, 3 to 9 pixels' worth, and where it enters: from
// the left (moving right) or at X 805 (moving left), the side drawn second.
int ChooseEntry(TRandom& rnd, int width, int& x) {
  int s = rnd.Random(7) + 3;
  if (rnd.Random(2) == 1) {
    x = -width - 5;
  } else {
    x = 805;
    s = -s;
  }
  return s;
}

// Where a newcomer of the host's speed enters: moving right from the left
// edge, otherwise (zero too) from the right.
int EntryX(int speed, int width) { return speed > 0 ? -width - 5 : 805; }

template <class T>
void EraseSerial(std::vector<T>& list, uint32_t serial) {
  std::erase_if(list, [serial](const T& t) { return t.Serial == serial; });
}

}  // namespace

void TSim::StepRig(int slot, const TCommand& c) {
  TRig& r = rigs_[static_cast<size_t>(slot)];
  const int x0 = r.X, y0 = r.HookY;
  if (c.Move < 0 && r.X > kBoatLeftStop) r.X -= kRigPace;
  if (c.Move > 0 && r.X < BoatRightStop()) r.X += kRigPace;
  if (c.Sink) {
    // Lowering, or holding the hook where it is while it was coming up.
    if (r.Catching) Emit({.Kind = SimEvent::ReelStopped, .Slot = static_cast<uint8_t>(slot)});
    r.Catching = false;
    if (r.HookY < kHookBottom && !r.Reeling) r.HookY += kRigPace;
  } else if (r.HookY > kHookTop) {
    // Reeling in: only now does the hook catch.
    if (!r.Catching) Emit({.Kind = SimEvent::ReelStarted, .Slot = static_cast<uint8_t>(slot)});
    r.HookY -= kRigPace;
    r.Catching = true;
    r.Reeling = true;
    if (r.HookY <= kHookTop) {
      r.HasCatch = false;
      r.Reeling = false;
      r.Catching = false;
      Emit({.Kind = SimEvent::ReelStopped, .Slot = static_cast<uint8_t>(slot)});
    }
  }
  if (r.X != x0 || r.HookY != y0)
    Emit({.Kind = SimEvent::BoatMoved, .Slot = static_cast<uint8_t>(slot), .A = r.X, .B = r.HookY});
}

bool TSim::HookTouches(const TRig& rig, int x, int y, int w, int h) const {
  const int hx = rig.X, hy = rig.HookY;
  return hx < x + w && x < hx + pictures_.Hook.Width && hy < y + h && y < hy + pictures_.Hook.Height;
}

// ---------------------------------------------------------------- fish

std::vector<uint8_t> TSim::LiveFishIds() const {
  std::vector<uint8_t> ids;
  for (const TSimFish& f : fish_) ids.push_back(f.Id);
  return ids;
}

TSimFish& TSim::SpawnFish() { return SpawnFish(0, 0, 0, 0); }

TSimFish& TSim::SpawnFish(uint8_t id, uint8_t kind, int speed, int y) {
  const bool chosen = speed == 0 && y == 0 && kind == 0 && id == 0;
  TSimFish f;
  f.Serial = nextSerial_++;
  f.Kind = static_cast<uint8_t>(kind != 0 ? kind : PickFishKind(play_, rnd_));
  if (f.Kind < 1 || f.Kind > 10) f.Kind = 1;
  // Where it enters is measured with the picture facing left.
  const TPictureSize& right = pictures_.FishR[f.Kind];
  if (chosen) {
    f.Speed = static_cast<int8_t>(ChooseEntry(rnd_, right.Width, f.X));
    f.FromRight = f.Speed < 0;
    f.Y = rnd_.Random(300 - right.Height) + 230;
    f.Id = NextFreeId(play_.NextFishId, 10, LiveFishIds());
    play_.NextFishId = f.Id;
  } else {
    f.X = EntryX(speed, right.Width);
    f.FromRight = speed <= 0;
    f.Speed = static_cast<int8_t>(speed == 0 ? -3 : std::clamp(speed, -127, 127));  // zero would never move
    f.Y = y;
    f.Id = id;
  }
  const TPictureSize& pic = f.FromRight ? right : pictures_.FishL[f.Kind];
  f.Width = pic.Width;
  f.Height = pic.Height;
  f.SpawnLevel = play_.Level;
  if (f.Kind == 8) f.Y = 500;  // kind 8 keeps to the bottom
  if (chosen)
    Emit({.Kind = SimEvent::FishSpawned, .Fish = true, .Id = f.Id, .What = f.Kind, .A = f.Speed, .B = f.Y});
  fish_.push_back(f);
  return fish_.back();
}

void TSim::StepFish(TSimFish& f) {
  if (f.Hooked) return;
  if (Outside(f.X, f.Width)) {
    if (play_.FishCount > 0) --play_.FishCount;
    EraseSerial(fish_, f.Serial);
    return;
  }
  f.X += 20 / f.Speed;
  const TRig& me = rigs_[play_.MySlot];
  if (!me.Present || !me.Catching) return;
  if (f.Kind == 10)
    TailTest(f);
  else if (HookTouches(me, f.X, f.Y, f.Width, f.Height))
    HookLocal(f);
}

void TSim::HookLocal(TSimFish& f) {
  rigs_[play_.MySlot].HasCatch = true;
  f.Hooked = true;
  f.Catcher = play_.MySlot;
  Emit({.Kind = SimEvent::Hooked, .Slot = play_.MySlot, .Fish = true, .Id = f.Id, .What = f.Kind,
        .A = FishPoints[f.Kind]});
}

// Kind 10 is hooked by the body for points and by the tail for a loss; the
// tail's hook is nobody else's business.
void TSim::TailTest(TSimFish& f) {
  const TRig& me = rigs_[play_.MySlot];
  const int d = f.FromRight ? 55 : 0;
  const int hx = me.X + 3, hy = me.HookY;
  const bool inBody = hx >= f.X + 55 - d && hx <= f.X + f.Width - d;
  const bool rows = hy + 17 >= f.Y && hy + 14 <= f.Y + f.Height;
  if (inBody && rows) {
    rigs_[play_.MySlot].HasCatch = true;
    f.Hooked = true;
    f.Penalised = true;
    f.Catcher = play_.MySlot;
    Emit({.Kind = SimEvent::Hooked, .Slot = play_.MySlot, .Fish = true, .Id = 0, .What = f.Kind, .A = -50});
  } else {
    f.Penalised = false;
    if (HookTouches(me, f.X, f.Y, f.Width, f.Height)) HookLocal(f);
  }
}

bool TSim::HangFish(TSimFish& f) {
  const TRig& rig = rigs_[f.Catcher];
  if (!rig.Present) {
    // A rig that is gone takes its catch along.
    if (play_.FishCount > 0) --play_.FishCount;
    EraseSerial(fish_, f.Serial);
    return false;
  }
  f.X = rig.X;
  if (f.Kind == 9) {
    if (rig.HookY + f.Height - 10 < kWaterBottom) f.Y = rig.HookY - 30;
  } else if (rig.HookY + f.Width - 10 < kWaterBottom) {
    f.Y = rig.HookY;
  }
  if (f.Y >= kLandLine) return true;
  const TSimFish landed = f;
  EraseSerial(fish_, f.Serial);
  LandFish(landed);
  return false;
}

void TSim::LandFish(const TSimFish& f) {
  if (play_.FishCount > 0) --play_.FishCount;
  // Another player's catch scores on its own peer.
  if (f.Catcher != play_.MySlot || !rigs_[f.Catcher].Present) return;
  const int points = f.Penalised ? -50 : FishPoints[f.Kind];
  AddScore(f.Catcher, points);
  CreditTime(play_, 0.5);
  Emit({.Kind = SimEvent::Landed, .Slot = f.Catcher, .Fish = true, .Id = f.Id, .What = f.Kind, .A = points,
        .B = f.SpawnLevel == play_.Level});
  if (f.SpawnLevel != play_.Level || !CountQuotaCatch(play_, f.Kind)) return;
  // The quota is complete: single player counts the clock into the score,
  // a match ends the level (the match decides what follows).
  clockOn_ = false;
  if (play_.SinglePlayer) CountBonus();
  Emit({.Kind = SimEvent::QuotaDone, .Slot = play_.MySlot});
}

bool TSim::HookFish(int slot, uint8_t id) {
  for (TSimFish& f : fish_)
    if (f.Id == id) {
      // One already hooked is taken over.
      rigs_[static_cast<size_t>(slot)].HasCatch = true;
      f.Hooked = true;
      f.Catcher = static_cast<uint8_t>(slot);
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- objects

std::vector<uint8_t> TSim::LiveObjectIds() const {
  std::vector<uint8_t> ids;
  for (const TSimObject& o : objects_) ids.push_back(o.Id);
  return ids;
}

TSimObject& TSim::SpawnObject() { return SpawnObject(0, 0, 0, 0); }

TSimObject& TSim::SpawnObject(uint8_t id, uint8_t kind, int speed, int position) {
  const bool chosen = speed == 0 && position == 0 && kind == 0 && id == 0;
  TSimObject o;
  o.Serial = nextSerial_++;
  // At most four kind-5 objects lie on the bottom at once.
  int k = kind;
  if (k < 1 || k > 5) k = play_.SpecialObjects <= 3 ? rnd_.Random(5) + 1 : rnd_.Random(4) + 1;
  o.Kind = static_cast<uint8_t>(k);
  o.Width = pictures_.Objects[o.Kind].Width;
  o.Height = pictures_.Objects[o.Kind].Height;
  o.SpawnLevel = play_.Level;
  switch (o.Kind) {
    case 1: o.Points = -50; break;
    case 2: o.Points = -50; o.TimeBonus = -(play_.LevelSeconds / 10); break;
    case 3: o.Points = 50; break;
    case 4: o.TimeBonus = play_.LevelSeconds / 10; break;
    default: o.Points = 100; break;
  }
  if (chosen) {
    o.Speed = static_cast<int8_t>(ChooseEntry(rnd_, o.Width, o.X));
    o.Y = rnd_.Random(300 - o.Height) + 230;
    o.Id = NextFreeId(play_.NextObjectId, 100, LiveObjectIds());
    play_.NextObjectId = o.Id;
  } else {
    o.X = EntryX(speed, o.Width);
    o.Speed = static_cast<int8_t>(speed == 0 ? -3 : std::clamp(speed, -127, 127));
    o.Y = position;
    o.Id = id;
  }
  // Kind 5 lies on the bottom.
  if (o.Kind == 5) {
    o.X = position != 0 ? position : rnd_.Random(600) + 50;
    o.Y = 490;
    o.Speed = 2;
    ++play_.SpecialObjects;
  }
  if (chosen)
    Emit({.Kind = SimEvent::ObjectSpawned, .Id = o.Id, .What = o.Kind, .A = o.Speed,
          .B = o.Kind == 5 ? o.X : o.Y});
  objects_.push_back(o);
  return objects_.back();
}

void TSim::StepObject(TSimObject& o) {
  if (o.Hooked) {
    const TRig& rig = rigs_[o.Catcher];
    const bool special = o.Kind == 5;
    if (!rig.Present) {
      if (play_.ObjectCount > 0) --play_.ObjectCount;
      if (special && play_.SpecialObjects > 0) --play_.SpecialObjects;
      EraseSerial(objects_, o.Serial);
      return;
    }
    // Hanging from the hook; landed above the surface line.
    o.X = rig.X - o.Width / 2 + 3;
    const int y = rig.HookY - 10;
    if (y + o.Height < kWaterBottom) o.Y = y;
    if (o.Y >= kLandLine) return;
    const TSimObject landed = o;
    EraseSerial(objects_, o.Serial);
    AddScore(landed.Catcher, landed.Points);
    CreditTime(play_, landed.TimeBonus);
    if (play_.ObjectCount > 0) --play_.ObjectCount;
    if (special && play_.SpecialObjects > 0) --play_.SpecialObjects;
    Emit({.Kind = SimEvent::Landed, .Slot = landed.Catcher, .Fish = false, .Id = landed.Id, .What = landed.Kind,
          .A = landed.Points, .B = landed.SpawnLevel == play_.Level});
    return;
  }
  // Drifting (or lying still).
  const bool outside = Outside(o.X, o.Width);
  if (outside && !o.Entering) {
    if (play_.ObjectCount > 0) --play_.ObjectCount;
    EraseSerial(objects_, o.Serial);
    return;
  }
  if (!outside) o.Entering = false;
  if (o.Kind != 5) o.X += 25 / o.Speed;
  const TRig& me = rigs_[play_.MySlot];
  if (me.Present && me.Catching && HookTouches(me, o.X, o.Y, o.Width, o.Height)) {
    rigs_[play_.MySlot].HasCatch = true;
    o.Hooked = true;
    o.Catcher = play_.MySlot;
    Emit({.Kind = SimEvent::Hooked, .Slot = play_.MySlot, .Fish = false, .Id = o.Id, .What = o.Kind,
          .A = o.Points});
  }
}

bool TSim::HookObject(int slot, uint8_t id) {
  for (TSimObject& o : objects_)
    if (o.Id == id) {
      if (!o.Hooked) {
        rigs_[static_cast<size_t>(slot)].HasCatch = true;
        o.Hooked = true;
        o.Catcher = static_cast<uint8_t>(slot);
      }
      return true;
    }
  return false;
}

void TSim::DropCatches(int slot) {
  const size_t fishBefore = fish_.size(), objectsBefore = objects_.size();
  std::erase_if(fish_, [slot](const TSimFish& f) { return f.Hooked && f.Catcher == slot; });
  std::erase_if(objects_, [slot](const TSimObject& o) { return o.Hooked && o.Catcher == slot; });
  play_.FishCount = static_cast<uint8_t>(std::max(0, play_.FishCount - static_cast<int>(fishBefore - fish_.size())));
  play_.ObjectCount =
      static_cast<uint8_t>(std::max(0, play_.ObjectCount - static_cast<int>(objectsBefore - objects_.size())));
}

// ---------------------------------------------------------------- spawner

void TSim::Spawner() {
  if (!spawning_ || spawnsHeld_) return;
  if (rnd_.Random(50) == 0 && play_.FishCount < 10) {
    SpawnFish();
    ++play_.FishCount;
  }
  if (rnd_.Random(200) == 0 && play_.ObjectCount < 10) {
    SpawnObject();
    ++play_.ObjectCount;
  }
}

}  // namespace tw
