// The scene's sprites: background and scenery, the quota icons and time bar,
// the players' rigs, fish and objects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sprites.h"
#include "sim/SimState.h"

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

// The hook.
class TKruk : public TImageSprite {
 public:
  explicit TKruk(TSpriteEngine& e) : TImageSprite(e) {}
  uint8_t Slot = 0;
};

// The player's boat; it owns its rig (rod, float, line, hook). It shows the
// rules' rig of its slot: the sim moves it, the boat follows.
class TPlayer : public TImageSprite {
 public:
  TPlayer(TSpriteEngine& e, TGamePart& form, int slot);
  ~TPlayer() override;
  TLeska* Line = nullptr;
  TUdochka* Rod = nullptr;
  TImageSprite* Float = nullptr;
  TKruk* Hook = nullptr;
  uint8_t ReadyState = 0;
  uint8_t LevelsWon = 0;
  uint8_t Slot = 0;
  std::string NameSuffix;
  std::string Name;
  uint16_t Penalty = 0;
  int32_t PlayerId = 0;
  int32_t LabelX = 0;
  int32_t SentX = 0;  // the last X its player reported (remote boats)

  // The rules' rig of this boat's slot: position, hook, catch and score.
  TRig& Rig() const;
  uint32_t& Score() const { return Rig().Score; }  // masked
  // Sets the name (cut to 8 characters) and centres the label over the boat.
  void SetName(const std::string& name);
  // Takes the rig's place: the boat, and rod, float, hook and line under it.
  void PlaceParts();
  // Removes rod, float, line, hook and the boat, and forgets the slot.
  void RemoveRig();
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// A fish of the running level, as the rules have it (by its serial).
class TFish : public TImageSprite {
 public:
  TFish(TSpriteEngine& e, TGamePart& form, const TSimFish& fish);
  // What it shows of the rules' fish, as of the last frame.
  uint32_t Serial = 0;
  uint8_t Id = 0;
  uint8_t Kind = 1;
  int8_t Speed = 3;
  bool FromRight = true;
  bool Hooked = false;
  bool Penalised = false;
  uint8_t Catcher = 0;
  uint16_t SpawnLevel = 0;
  int8_t Angle = 0;  // the hang of a hooked fish, drawn once when it is hooked
  bool AngleChosen = false;
  uint8_t FrameWait = 0;
  uint8_t FrameTicks = 0;
  // Takes the rules' position and hook.
  void Follow(const TSimFish& fish);
  void Draw() override;
  void Move(int n) override;

 private:
  TGamePart& form_;
};

// A catchable thing that is not a fish (kinds 1..5), as the rules have it.
class TObjcts : public TImageSprite {
 public:
  TObjcts(TSpriteEngine& e, TGamePart& form, const TSimObject& object);
  uint32_t Serial = 0;
  uint8_t Id = 0;
  uint8_t Kind = 1;
  bool Hooked = false;
  uint8_t Catcher = 0;
  int8_t Speed = 3;
  void Follow(const TSimObject& object);
  void Move(int n) override;

 private:
  TGamePart& form_;
};

}  // namespace tw
