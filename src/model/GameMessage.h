// The game's messages between peers, and the one place that decodes them.
// Three layouts, told apart by length, little-endian:
//   position  4 bytes (6 taken too): u16 boat X, u16 hook Y
//   short     5 bytes: u8 code, u8 value, u16 level, 0
//   long     12 bytes: u8 code, u8 a, u8 b, 0, u16 w, u16 level, u32 d
// The level is the sender's level for the messages that belong to one (the
// spawns, the catches and the level-overs, see LevelBound), 0 for the others:
// a peer takes them only for the level they belong to, however late they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tw {

// Codes below 20 are requests: the sender waits for their answer.
enum MsgCode : uint8_t {
  MsgReqScene = 1,          // short: which scene does the running match use?
  MsgReqScores = 3,         // short: send me your score
  MsgHello = 4,             // short: a joiner greets; value 1 asks the host for the level count
  MsgScene = 20,            // short: value = the match's scene 1..3
  MsgScore = 22,            // long: w = penalty, d = masked score
  MsgLobbyState = 23,       // short: value = the sender's ready state
  MsgLevelCount = 24,       // short: value = levels to play, 2..16
  MsgPause = 31,            // short: the sender paused
  MsgObjectSpawn = 32,      // long: a = id, b = kind, w = Y (X for kind 5), d = speed
  MsgFishHooked = 33,       // short: value = the fish's id
  MsgObjectHooked = 34,     // short: value = the object's id
  MsgMatchStarted = 36,     // short: the host started the match
  MsgReady = 37,            // short: value = ready (1) or not (0)
  MsgFinalLevelOver = 38,   // short: value = the level-end reason of the match's last level
  MsgFishSpawn = 39,        // long: a = id, b = kind, w = Y, d = speed
  MsgResume = 40,           // short: the sender resumed
  MsgLevelOver = 42,        // short: value = the level-end reason
};

// Requests are remembered until their answer comes (PendingRequest).
constexpr bool IsRequest(uint8_t code) { return code < 20; }

// Messages that belong to one level of a match and carry it.
constexpr bool LevelBound(uint8_t code) {
  return code == MsgObjectSpawn || code == MsgFishHooked || code == MsgObjectHooked || code == MsgFinalLevelOver ||
         code == MsgFishSpawn || code == MsgLevelOver;
}

constexpr size_t PositionSize = 4, ShortSize = 5, LongSize = 12;

struct GameMessage {
  enum Layout { Position, Short, Long } Shape = Short;
  uint8_t Code = 0;   // short and long
  uint8_t Value = 0;  // short: the value; long: a
  uint8_t A = 0, B = 0;
  uint16_t W = 0;
  uint16_t Level = 0;  // short and long: the level a level-bound message belongs to
  uint32_t D = 0;
  uint16_t X = 0, HookY = 0;  // position
};

// A spawn's speed: a signed 8-bit sprite speed widened to 32 bits, never 0.
constexpr bool PlausibleSpeed(int32_t d) { return d != 0 && d >= -127 && d <= 127; }

// Decodes one received payload. Empty for anything the game does not speak:
// shorter than 4 or longer than 12 bytes, an unknown code, a long message cut
// short, or a field out of its range (a scene outside 1..3, a level count
// outside 2..16, a ready value over 1, a spawn's id, kind, speed or place,
// a level-bound message of level 0).
std::optional<GameMessage> ParseGameMessage(const uint8_t* data, size_t size);

// The encoders (the buffers are ShortSize, LongSize and PositionSize long).
void EncodeShort(uint8_t* buf, uint8_t code, uint8_t value, uint16_t level = 0);
void EncodeLong(uint8_t* buf, uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d, uint16_t level = 0);
void EncodePosition(uint8_t* buf, uint16_t x, uint16_t hookY);

}  // namespace tw
