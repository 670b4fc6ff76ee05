// The scene's sprites: background and scenery, the quota icons and time bar,
// the players' rigs, fish and objects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sprites.h"

namespace tw {

class TForm1;
class TVodorosl;

// Full-screen background: picture p of the menu list; game backgrounds plant seaweed.
class TFon : public TImageSprite {
 public:
  TFon(TSpriteEngine& e, TForm1& form, int picture);
  TVodorosl* Weed1 = nullptr;
  TVodorosl* Weed2 = nullptr;
  TVodorosl* Weed3 = nullptr;
  // Removes the seaweed, then the background.
  void Remove();
};

class TVodorosl : public TImageSprite {
 public:
  TVodorosl(TSpriteEngine& e, TForm1& form, int x, int y, const std::string& picture);
  uint8_t FrameWait = 10;
  void Move(int n) override;

 private:
  TForm1& form_;
};

// A quota icon: picture 20 + kind of the game list.
class TToDoFish : public TImageSprite {
 public:
  TToDoFish(TSpriteEngine& e, TForm1& form, int kind, int x, int y);
  bool Shown = false;
  void Draw() override;
};

class TKruk;
class TUdochka;
class TLeska;

// The player's boat; it owns its rig (rod, float, line, hook).
class TPlayer : public TImageSprite {
 public:
  TPlayer(TSpriteEngine& e, TForm1& form, int slot);
  uint32_t Score;  // masked
  uint8_t Slot = 0;
  std::string Name;
  bool Reeling = false;
  uint8_t HasCatch = 0;
  uint8_t ReadyState = 0;
  uint8_t LevelsWon = 0;
  uint16_t Penalty = 0;
  int32_t PlayerId = 0;
  int32_t LabelX = 0;
  int32_t SentX = 0;
  int32_t SentHookY = 0;
  TUdochka* Rod = nullptr;
  TImageSprite* Float = nullptr;
  TLeska* Line = nullptr;
  TKruk* Hook = nullptr;
  // Removes rod, float, line, hook and the boat.
  void RemoveRig();
  void Move(int n) override;

 private:
  TForm1& form_;
};

}  // namespace tw
