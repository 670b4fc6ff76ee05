// A single-player game on the virtual clock, with helpers that place fish,
// objects and the hook where a test wants them.
#pragma once

#include <string>

#include "game/Scene.h"
#include "support/Harness.h"

namespace tw::test {

inline HarnessOptions PlayOptions(bool offscreen = false, uint32_t seed = 3) {
  HarnessOptions o;
  o.Offscreen = offscreen;
  o.Seed = seed;
  return o;
}

// A fish or object of the rules, found again by its serial at each use
// (null once the rules let it go).
template <class T>
struct RulesRef {
  const std::vector<T>* List;
  uint32_t Serial;
  T* Get() const {
    for (const T& t : *List)
      if (t.Serial == Serial) return const_cast<T*>(&t);
    return nullptr;
  }
  bool Alive() const { return Get() != nullptr; }
  T* operator->() const {
    T* t = Get();
    if (!t) throw std::logic_error("gone from the rules");
    return t;
  }
};
using FishRef = RulesRef<TSimFish>;
using ObjectRef = RulesRef<TSimObject>;

struct Play {
  explicit Play(bool offscreen = false, uint32_t seed = 3) : h(PlayOptions(offscreen, seed)) {}

  // Start from the main menu, as the player does.
  void Start() {
    h->MenuSel = 1;
    h.Press(vk::Return);
  }
  // The level intro lasts two seconds of play.
  void EndIntro() { h.Advance(2000); }
  void StartAndPlay() {
    Start();
    EndIntro();
  }
  // Jumps to a level and past its intro.
  void GoToLevel(int level) {
    while (h->Level < level) h->StartLevel(0);
    EndIntro();
  }
  // No fish or object is spawned while the counts stand at their caps.
  void BlockSpawns() {
    h->FishCount = 10;
    h->ObjectCount = 10;
  }
  TPlayer& Me() { return *h->LocalPlayer(); }
  TKruk& Hook() { return *Me().Hook; }
  TRig& Rig() { return h->Sim.Rig(h->MySlot); }
  // Puts the boat (and its rig) at x.
  void PlaceBoat(int x) {
    Rig().X = x;
    Me().PlaceParts();
  }
  // Puts the hook at y on its way up.
  void ReelFrom(int y) {
    Rig().HookY = y;
    Rig().Reeling = true;
    Me().PlaceParts();
  }
  // A fish that stays where it is put (a speed this slow never moves a pixel).
  FishRef PutFish(int kind, int x, int y, bool fromRight = true) {
    TSimFish& f = h->Sim.SpawnFish(1, static_cast<uint8_t>(kind), fromRight ? -127 : 127, y);
    f.X = x;
    ++h->FishCount;
    h->SyncScene();
    return {&h->Sim.Fish(), f.Serial};
  }
  ObjectRef PutObject(int kind, int x, int y) {
    TSimObject& o = h->Sim.SpawnObject(1, static_cast<uint8_t>(kind), 127, kind == 5 ? x : y);
    o.X = x;
    ++h->ObjectCount;
    h->SyncScene();
    return {&h->Sim.Objects(), o.Serial};
  }
  // Hangs a catch on the local hook, as a touch while reeling in does.
  template <class T>
  void HookIt(const RulesRef<T>& r) {
    r->Hooked = true;
    r->Catcher = h->MySlot;
    Rig().HasCatch = true;
  }
  // The sprite that shows a fish.
  TFish* View(const FishRef& r) {
    for (TFish* v : h->Fishes)
      if (v->Serial == r.Serial) return v;
    return nullptr;
  }
  void AddScore(int32_t points) { h->Sim.AddScore(h->MySlot, points); }
  void HoldDown(bool on) {
    if (on)
      h->DXInput1.SetKeyHeld(vk::Down, true);
    else
      h.KeyUp(vk::Down);
  }
  void Frames(int n = 1) { h.Frames(n); }
  uint32_t Score() { return h->LocalScore(); }
  template <class T>
  int LiveCount() {
    int n = 0;
    for (int i = 0; i < h->DXSpriteEngine1.Count(); ++i) {
      TSprite* s = h->DXSpriteEngine1.Sprite(i);
      if (!s->Dead() && dynamic_cast<T*>(s)) ++n;
    }
    return n;
  }

  Harness h;
};

}  // namespace tw::test
