/*
 * Runs a recording through a fresh simulation and reports the score, the levels won and a hash of
 * the final state. Encoded bytes are decoded first; then the rules version, picture sizes and
 * length are checked before a step is played. The outcome repeats only if seed, calls and steps
 * come in the recorded order. A refusal comes back as a result with Ok false and a reason.
 */
#include "sim/Replay.h"

#include "model/ConfigRecord.h"

namespace tw {
namespace {

// 64-bit FNV-1a. Values go in as eight bytes, lowest first, taken by shifting, so the machine's
// byte order does not matter.
class THash {
 public:
  void Add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h_ ^= static_cast<uint8_t>(v >> (8 * i));
      h_ *= 0x100000001B3ull;
    }
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

constexpr uint32_t kStopPollSteps = 4096;

TReplayResult Failed(std::string why, uint32_t steps = 0) {
  TReplayResult r;
  r.Error = std::move(why);
  r.Steps = steps;
  return r;
}

void Apply(TSim& sim, RecordedCall call) {
  switch (call) {
    case RecordedCall::Suspend: sim.Suspend(); break;
    case RecordedCall::Resume: sim.Resume(); break;
    case RecordedCall::Release: sim.Release(); break;
    case RecordedCall::StopClock: sim.StopClock(); break;
    case RecordedCall::HoldSpawns: sim.SetSpawnsHeld(true); break;
    case RecordedCall::FreeSpawns: sim.SetSpawnsHeld(false); break;
  }
}

}  // namespace

// Fields go in one by one, so struct padding does not count. Adding, dropping or reordering one
// changes the result, and hashes stored earlier no longer match.
uint64_t SimStateHash(const TSim& sim, const PlayState& p) {
  THash h;
  for (int64_t v : {int64_t{p.Paused}, int64_t{p.MySlot}, int64_t{p.Level}, int64_t{p.TimeLeft},
                    int64_t{p.LevelSeconds}, int64_t{p.GameEnded}, int64_t{p.LevelIntro}, int64_t{p.QuotaCount},
                    int64_t{p.QuotaDone}, int64_t{p.FishCount}, int64_t{p.ObjectCount}, int64_t{p.SpecialObjects},
                    int64_t{p.NextFishId}, int64_t{p.NextObjectId}, int64_t{p.FonNo}})
    h.Add(static_cast<uint64_t>(v));
  // Kind fills the upper half and Count the lower: kind 3 with count 5 goes in as 0x300000005.
  for (const TQuota& q : p.Quota) h.Add(static_cast<uint64_t>(q.Kind) << 32 | q.Count);
  for (int slot = 0; slot < 6; ++slot) {
    const TRig& r = sim.Rig(slot);
    for (int64_t v : {int64_t{r.Present}, int64_t{r.X}, int64_t{r.HookY}, int64_t{r.Catching}, int64_t{r.Reeling},
                      int64_t{r.HasCatch}, int64_t{r.Score}})
      h.Add(static_cast<uint64_t>(v));
  }
  h.Add(sim.Fish().size());
  for (const TSimFish& f : sim.Fish())
    for (int64_t v : {int64_t{f.Serial}, int64_t{f.Id}, int64_t{f.Kind}, int64_t{f.Speed}, int64_t{f.X}, int64_t{f.Y},
                      int64_t{f.Width}, int64_t{f.Height}, int64_t{f.FromRight}, int64_t{f.Hooked},
                      int64_t{f.Penalised}, int64_t{f.Catcher}, int64_t{f.SpawnLevel}})
      h.Add(static_cast<uint64_t>(v));
  h.Add(sim.Objects().size());
  for (const TSimObject& o : sim.Objects())
    for (int64_t v : {int64_t{o.Serial}, int64_t{o.Id}, int64_t{o.Kind}, int64_t{o.Speed}, int64_t{o.X}, int64_t{o.Y},
                      int64_t{o.Width}, int64_t{o.Height}, int64_t{o.Hooked}, int64_t{o.Entering},
                      int64_t{o.Catcher}, int64_t{o.Points}, int64_t{o.TimeBonus}, int64_t{o.SpawnLevel}})
      h.Add(static_cast<uint64_t>(v));
  for (bool b : {sim.Frozen(), sim.Counting(), sim.ClockRunning()}) h.Add(b);
  return h.Value();
}

TReplayResult Replay(const TRecording& rec, const TSimPictures& pictures, const TReplayLimits& limits) {
  if (rec.Rules > kRulesVersion)
    return Failed("the recording was played by newer rules (version " + std::to_string(rec.Rules) + ")");
  if (rec.Rules != kRulesVersion)
    return Failed("the recording was played by older rules (version " + std::to_string(rec.Rules) +
                  "); this game plays version " + std::to_string(kRulesVersion) + " only");
  if (rec.Pictures != PicturesFingerprint(pictures))
    return Failed("the recording was played with other pictures' sizes");
  if (rec.Steps > limits.MaxSteps) return Failed("the recording is longer than a replay may run");

  PlayState play;
  TSim sim(play, pictures);
  sim.Seed(rec.Seed);
  sim.StartSinglePlayer();
  sim.TakeEvents();
  uint32_t step = 0;
  size_t call = 0;
  // Applies the calls due before step number at. The cursor only goes forward, so calls must be in
  // step order: with calls at 0, 5 and 5, the last two run once five steps are played, before the
  // sixth.
  auto callsUpTo = [&](uint32_t at) {
    for (; call < rec.Calls.size() && rec.Calls[call].Step <= at; ++call) Apply(sim, rec.Calls[call].Call);
  };
  for (const TCommandRun& run : rec.Runs)
    for (uint32_t n = 0; n < run.Steps; ++n) {
      if (step >= rec.Steps) return Failed("the recording's commands outrun its steps", step);
      callsUpTo(step);
      sim.Step(run.Command);
      // Nothing here reads the events; taking them keeps the sim's list from growing throughout
      // the replay.
      sim.TakeEvents();
      ++step;
      // step is already counted up, so the first look comes after 4096 steps; an empty Stop is
      // skipped.
      if (step % kStopPollSteps == 0 && limits.Stop && limits.Stop()) return Failed("the replay was stopped", step);
    }
  if (step != rec.Steps) return Failed("the recording's commands fall short of its steps", step);
  // Calls stamped with the final step count follow the last command and still show in the hash.
  callsUpTo(step);
  TReplayResult r;
  r.Ok = true;
  r.Score = UnmaskScore(sim.Rig(0).Score);
  // Level is the one being played, so 4 means 3 won.
  r.Levels = static_cast<uint16_t>(play.Level > 0 ? play.Level - 1 : 0);
  r.Steps = step;
  r.StateHash = SimStateHash(sim, play);
  return r;
}

TReplayResult Replay(const std::vector<uint8_t>& bytes, const TSimPictures& pictures, const TReplayLimits& limits) {
  TDecodedRecording d = DecodeRecording(bytes);
  if (!d.Ok) return Failed(d.Error);
  return Replay(d.Recording, pictures, limits);
}

}  // namespace tw
