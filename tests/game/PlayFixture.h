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

struct Play {
  explicit Play(bool offscreen = false, uint32_t seed = 3) : h(PlayOptions(offscreen, seed)) {}

  // Start from the main menu, as the player does.
  void Start() {
    h->MenuSel = 1;
    h.Press(vk::Return);
  }
  // The level intro lasts one tick of Timer2.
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
  // Puts the boat (and its rig) at x.
  void PlaceBoat(int x) {
    Me().X = x;
    Me().PlaceParts();
  }
  // A fish that stays where it is put (a speed this slow never moves a pixel).
  TFish* PutFish(int kind, int x, int y, bool fromRight = true) {
    auto* f = h->DXSpriteEngine1.Add<TFish>(h.F(), fromRight ? -127 : 127, static_cast<uint16_t>(y),
                                            static_cast<uint8_t>(kind), static_cast<uint8_t>(1));
    f->X = x;
    h->Fishes.push_back(f);
    ++h->FishCount;
    return f;
  }
  TObjcts* PutObject(int kind, int x, int y) {
    auto* o = h->DXSpriteEngine1.Add<TObjcts>(h.F(), 127, static_cast<uint16_t>(kind == 5 ? x : y),
                                              static_cast<uint8_t>(kind), static_cast<uint8_t>(1));
    o->X = x;
    h->Objects.push_back(o);
    ++h->ObjectCount;
    return o;
  }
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
