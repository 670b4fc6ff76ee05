// The rules of play as a machine stepped at a fixed pace: commands in,
// events out. It moves the rigs, fish and objects of one scene, runs the
// level clock, the intro and the end-of-level count in game time, keeps the
// quota and the scores, and draws its chances from its own random stream.
// It draws nothing, plays nothing, sends nothing and reads no clock: the
// game shows, sounds and reports what its events say.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/PlayState.h"
#include "model/Random.h"
#include "sim/SimState.h"
#include "sim/SimTypes.h"

namespace tw {

class TSim {
 public:
  // `play` is the level, quota and clock the rules keep; its owner reads it.
  TSim(PlayState& play, const TSimPictures& pictures);

  void Seed(uint64_t seed) { rnd_.Seed(seed); }
  TRandom& Rnd() { return rnd_; }
  const TSimPictures& Pictures() const { return pictures_; }
  void SetPictures(const TSimPictures& pictures) { pictures_ = pictures; }

  // ------------------------------------------------------------ a game
  // A new game: no fish or objects, level 0, nothing held; the rigs stay.
  void NewGame();
  // A single player's game: one rig in slot 0, a scene, the first level.
  void StartSinglePlayer();
  // The scene goes (its game was left): no fish or objects, no clocks.
  void ClearScene();
  bool GameOver() const { return play_.GameEnded; }
  // Whether this sim makes the fish and objects (single player, the host).
  void SetSpawning(bool on) { spawning_ = on; }
  bool Spawning() const { return spawning_; }
  // Holds the spawner while a question is up over a running match.
  void SetSpawnsHeld(bool held) { spawnsHeld_ = held; }
  // The next level: its quota and clock; play is held for the intro.
  void StartLevel();
  // Single player's end of a level by its quota: the clock's seconds are
  // counted into the score, then the next level starts.
  void CountBonus();

  // ------------------------------------------------------------ holding play
  // Play stands still: an intro, a pause, the count, a question, game over.
  bool Frozen() const { return held_; }
  bool Counting() const { return counting_; }
  bool ClockRunning() const { return clockOn_; }
  // Nothing but a call (a resume, the next level) moves play on: steps
  // change nothing, so the frames may rest.
  bool Still() const {
    return held_ && !counting_ && !clockOn_ && (play_.Paused || (!play_.SinglePlayer && !play_.LevelIntro));
  }
  // Holds play (the clock stops); it runs again by Resume, or by itself after
  // the intro's two seconds when neither a pause nor the count keeps it.
  void Hold();
  void Release();  // lets go of the hold without starting the clock
  void Suspend();  // a pause: Paused, held
  void Resume();   // the pause ends and the clock runs
  void StopClock() { clockOn_ = false; }

  // ------------------------------------------------------------ stepping
  // One step: the local rig by its command (remote rigs move by Place),
  // fish and objects, catches and landings, the spawner, then the clocks.
  void Step(const TCommand& local);
  // What the calls since the last take made happen.
  std::vector<TSimEvent> TakeEvents();
  uint64_t Steps() const { return steps_; }

  // ------------------------------------------------------------ rigs
  TRig& Rig(int slot) { return rigs_[static_cast<size_t>(slot)]; }
  const TRig& Rig(int slot) const { return rigs_[static_cast<size_t>(slot)]; }
  void AddRig(int slot);
  void RemoveRig(int slot);  // its catches go with it
  // A slot left: the later rigs, and their catches, move up one.
  void CloseUpSlot(int removed);
  // A remote rig where its player reported it.
  void Place(int slot, int x, int hookY);
  int BoatRightStop() const { return 770 - pictures_.Boat.Width / 2; }
  void AddScore(int slot, int32_t delta);

  // ------------------------------------------------------------ fish and objects
  const std::vector<TSimFish>& Fish() const { return fish_; }
  const std::vector<TSimObject>& Objects() const { return objects_; }
  // Made by the spawner, or as the host says (then its values).
  TSimFish& SpawnFish();
  TSimFish& SpawnFish(uint8_t id, uint8_t kind, int speed, int y);
  TSimObject& SpawnObject();
  TSimObject& SpawnObject(uint8_t id, uint8_t kind, int speed, int position);
  // Another player's hook took the first live one of that identifier; false
  // when none lives (the catch came before its spawn).
  bool HookFish(int slot, uint8_t id);
  bool HookObject(int slot, uint8_t id);
  // A player's catches fall back (they left the match).
  void DropCatches(int slot);

 private:
  void StepRig(int slot, const TCommand& c);
  void StepFish(TSimFish& f);
  void StepObject(TSimObject& o);
  bool HangFish(TSimFish& f);  // false when it landed or went
  void HookLocal(TSimFish& f);
  void TailTest(TSimFish& f);
  void LandFish(const TSimFish& f);
  void Spawner();
  void StepClocks();
  void ClockTick();
  void BonusTick();
  bool HookTouches(const TRig& rig, int x, int y, int w, int h) const;
  void Emit(TSimEvent e) { events_.push_back(e); }
  std::vector<uint8_t> LiveFishIds() const;
  std::vector<uint8_t> LiveObjectIds() const;

  PlayState& play_;
  TSimPictures pictures_;
  TRandom rnd_;
  std::array<TRig, 6> rigs_{};
  std::vector<TSimFish> fish_;
  std::vector<TSimObject> objects_;
  std::vector<TSimEvent> events_;
  uint32_t nextSerial_ = 1;
  uint64_t steps_ = 0;
  bool spawning_ = true;
  bool spawnsHeld_ = false;
  // The clocks, in game time: the level clock's tenths of a hundredth, the
  // hold's two-second period and the count's 128 ms.
  bool clockOn_ = false;
  int clockMs_ = 0;
  bool held_ = false;
  int holdMs_ = 0;
  bool counting_ = false;
  int countMs_ = 0;
};

}  // namespace tw
