// The scene's sprites: background and scenery, the quota icons and time bar,
// the players' rigs, fish and objects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sprites.h"

namespace tw {

class TGamePart;
class TVodorosl;

// A picture by name: the game list first, then the menu list ("Time1" and
// "Time2" have lived in either). Raises "Image 'X' not found" when neither has it.
const TPictureItem& ScenePicture(TGamePart& form, const std::string& name);

// Full-screen background: picture p of the menu list; game backgrounds plant seaweed.
class TFon : public TImageSprite {
 public:
  TFon(TSpriteEngine& e, TGamePart& form, int picture);
  TVodorosl* Weed1 = nullptr;
  TVodorosl* Weed2 = nullptr;
  TVodorosl* Weed3 = nullptr;
  // Removes the seaweed, then the background.
  void Remove();
};

class TVodorosl : public TImageSprite {
 public:
  TVodorosl(TSpriteEngine& e, TGamePart& form, int x, int y, const std::string& picture);
  uint8_t FrameWait = 10;
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// The surface wave: slides one pixel a frame between X -1 and X -100.
class TVolna : public TImageSprite {
 public:
  TVolna(TSpriteEngine& e, TGamePart& form);
  int8_t Step = -1;
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// A bubble rising from the bottom and wobbling around its start.
class TPuzir : public TImageSprite {
 public:
  TPuzir(TSpriteEngine& e, TGamePart& form);
  uint8_t Sway = 3;
  uint16_t AnchorX = 0;
  uint16_t SpawnLevel = 0;
  int8_t Drift = 1;
  uint8_t Rise = 1;
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// A quota icon: picture 20 + kind of the game list.
class TToDoFish : public TImageSprite {
 public:
  TToDoFish(TSpriteEngine& e, TGamePart& form, int kind, int x, int y);
  bool Shown = false;
  void Draw() override;
};

// The shrinking time bar under its frame.
class TPlayerTime : public TImageSprite {
 public:
  TPlayerTime(TSpriteEngine& e, TGamePart& form);
  uint8_t BlinkOn = 0;
  void Draw() override;

 private:
  TGamePart& form_;
};

// The time bar's frame; it owns the bar.
class TLimitTime : public TImageSprite {
 public:
  TLimitTime(TSpriteEngine& e, TGamePart& form);
  TPlayerTime* Bar = nullptr;
  // Removes the bar, then the frame.
  void Remove();
};

// The rod: pattern 0 at rest, 1 reeling in empty, 2 reeling in with a catch.
class TUdochka : public TImageSprite {
 public:
  explicit TUdochka(TSpriteEngine& e) : TImageSprite(e) {}
  void Draw() override;
};

// The line, stretched from its top down to Bottom.
class TLeska : public TImageSprite {
 public:
  explicit TLeska(TSpriteEngine& e) : TImageSprite(e) {}
  int32_t Bottom = 0;
  void Draw() override;
};

// The hook; it catches only while Catching (being reeled in).
class TKruk : public TImageSprite {
 public:
  explicit TKruk(TSpriteEngine& e) : TImageSprite(e) {}
  bool Catching = false;
  uint8_t Slot = 0;
};

// The player's boat; it owns its rig (rod, float, line, hook).
class TPlayer : public TImageSprite {
 public:
  TPlayer(TSpriteEngine& e, TGamePart& form, int slot);
  ~TPlayer() override;
  TLeska* Line = nullptr;
  TUdochka* Rod = nullptr;
  TImageSprite* Float = nullptr;
  TKruk* Hook = nullptr;
  uint8_t HasCatch = 0;
  bool Reeling = false;
  uint8_t ReadyState = 0;
  uint8_t LevelsWon = 0;
  uint8_t Slot = 0;
  std::string NameSuffix;
  std::string Name;
  uint16_t Penalty = 0;
  int32_t PlayerId = 0;
  uint32_t Score;  // masked
  int32_t LabelX = 0;
  int32_t SentX = 0;
  int32_t SentHookY = 0;

  // Sets the name (cut to 8 characters) and centres the label over the boat.
  void SetName(const std::string& name);
  // Places rod, float, hook and line under the boat (also used for remote rigs).
  void PlaceParts();
  // Removes rod, float, line, hook and the boat, and forgets the slot.
  void RemoveRig();
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// One fish of the running level.
class TFish : public TImageSprite {
 public:
  // Zeros choose everything (single player, network host); otherwise the host's values.
  TFish(TSpriteEngine& e, TGamePart& form, int speed = 0, uint16_t y = 0, uint8_t kind = 0, uint8_t id = 0);
  ~TFish() override;
  uint8_t Id = 0;
  uint8_t Catcher = 0;
  int8_t Angle = 0;
  uint8_t FrameWait = 0;
  uint8_t FrameTicks = 0;
  int8_t Speed = 3;
  bool Hooked = false;
  bool Entering = true;
  bool FromRight = true;
  uint8_t Points = 0;
  double TimeBonus = 0.5;
  uint8_t Kind = 1;
  bool Penalised = false;
  uint16_t SpawnLevel = 0;

  // Marks the fish hooked by a slot (a hook's touch or another player's report).
  void HookBy(uint8_t slot);
  // Marks the fish dead and takes it out of the form's list.
  void Remove();

  void Collide(TSprite* other, bool& done) override;
  void Draw() override;
  void Move(int n) override;

 private:
  void TailTest();
  void Land();
  TGamePart& form_;
};

// A catchable thing that is not a fish (kinds 1..5).
class TObjcts : public TImageSprite {
 public:
  // Zeros choose everything; `position` is the Y of a drifting object, the X of kind 5.
  TObjcts(TSpriteEngine& e, TGamePart& form, int speed = 0, uint16_t position = 0, uint8_t kind = 0,
          uint8_t id = 0);
  ~TObjcts() override;
  int8_t Speed = 3;
  bool Hooked = false;
  bool Entering = true;
  int32_t TimeBonus = 0;
  int32_t Points = 0;
  uint16_t SpawnLevel = 0;
  uint8_t Kind = 1;
  uint8_t Id = 0;
  uint8_t Catcher = 0;

  void HookBy(uint8_t slot);
  void Remove();

  void Collide(TSprite* other, bool& done) override;
  void Move(int n) override;

 private:
  TGamePart& form_;
};

}  // namespace tw
