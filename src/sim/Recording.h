// A single-player game kept as what went into the rules: the seed, the
// pictures' sizes (by their fingerprint), the calls that held and released
// play at their steps, and each step's command, run-length coded. Played
// again by the same rules it gives the same game, step for step.
// The layout is told in docs/recording-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace tw {

// The layout's version: raised when the bytes change their meaning.
constexpr uint8_t kRecordingFormat = 1;
// Recordings larger than this are refused unread (the world server's cap).
constexpr size_t kRecordingMaxBytes = 64 * 1024;

// A call on the rules that is not a step's command, made before the step of
// its index (or after the last step, at the index that equals the count).
enum class RecordedCall : uint8_t {
  Suspend = 0,     // TSim::Suspend (a pause, a question, the game's end)
  Resume = 1,      // TSim::Resume
  Release = 2,     // TSim::Release
  StopClock = 3,   // TSim::StopClock
  HoldSpawns = 4,  // TSim::SetSpawnsHeld(true): the play screen is not up
  FreeSpawns = 5,  // TSim::SetSpawnsHeld(false)
};
constexpr uint8_t kRecordedCallCount = 6;

struct TRecordedCall {
  uint32_t Step = 0;
  RecordedCall Call = RecordedCall::Suspend;
  constexpr bool operator==(const TRecordedCall&) const = default;
};

struct TCommandRun {
  uint32_t Steps = 0;
  TCommand Command;
  constexpr bool operator==(const TCommandRun&) const = default;
};

struct TRecording {
  uint16_t Rules = 0;             // kRulesVersion of the rules that played it
  uint64_t Seed = 0;              // the rules' stream at the game's start
  uint64_t Pictures = 0;          // PicturesFingerprint of the sizes it was played with
  uint32_t Steps = 0;             // every step of the game, held ones too
  uint32_t Score = 0;             // the result the game saw (unmasked) ...
  uint16_t Levels = 0;            // ... and the levels it won
  std::vector<TRecordedCall> Calls;  // in order of their steps
  std::vector<TCommandRun> Runs;     // their steps add up to Steps
  bool operator==(const TRecording&) const = default;
};

// The fingerprint of a set of picture sizes (FNV-1a over them in order).
uint64_t PicturesFingerprint(const TSimPictures& pictures);

std::vector<uint8_t> EncodeRecording(const TRecording& recording);

struct TDecodedRecording {
  bool Ok = false;
  std::string Error;  // why not, for a player to read
  TRecording Recording;
};

// Reads bytes of any origin: a wrong length, magic, version or checksum, a
// count beyond what the bytes can hold, a command or call out of range, or
// runs that do not add up give an error. Memory is bounded by the input's
// size, and the input by kRecordingMaxBytes.
TDecodedRecording DecodeRecording(const uint8_t* data, size_t size);
inline TDecodedRecording DecodeRecording(const std::vector<uint8_t>& bytes) {
  return DecodeRecording(bytes.data(), bytes.size());
}

// Makes a recording while the game is played: started at the game's start,
// told each step's command and each other call on the rules, finished with
// the result the game saw.
class TRecorder {
 public:
  void Start(uint64_t seed, const TSimPictures& pictures);
  bool Recording() const { return on_; }
  void Step(const TCommand& command);
  void Call(RecordedCall call);
  // Spawns held or not, as the game sets them before each step: only the
  // changes are kept.
  void SpawnsHeld(bool held);
  // The game is over; the recording stops and is returned.
  TRecording Finish(uint32_t score, uint16_t levels);
  void Abandon() { on_ = false; }

 private:
  bool on_ = false;
  bool spawnsHeld_ = false;
  TRecording rec_;
};

}  // namespace tw
