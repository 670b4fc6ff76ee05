// The game's messages between peers, and the one place that decodes them.
// Three layouts, told apart by length, little-endian:
//   position  4 bytes (6 taken too): u16 boat X, u16 hook Y
//   short     5 bytes: u8 code, u8 value, u16 level, 0
//   long     12 bytes: u8 code, u8 a, u8 b, 0, u16 w, u16 level, u32 d
// The level is the sender's level for the messages that belong to one (the
// spawns, the catches and the level-overs, see LevelBound; the host's word on
// who won a level carries that level), 0 for the others: a peer takes them
// only for the level they belong to, however late they come.
//
// Who may send each message, and in which state a receiver takes it, is
// RuleOf's table; anything else is dropped.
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
  MsgReqWins = 5,           // short: who won each level so far? (the sender has a new host)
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
  MsgLevelWon = 43,         // long: the host's word: d = the identifier of the player who won `level`, 0 nobody
};

// A match has 2 to this many levels; every level a message names is 1 to it.
constexpr uint16_t MaxMatchLevels = 16;

// Requests are remembered until their answer comes (PendingRequest).
constexpr bool IsRequest(uint8_t code) { return code < 20; }

// Messages that belong to one level of a match and carry it.
constexpr bool LevelBound(uint8_t code) {
  return code == MsgObjectSpawn || code == MsgFishHooked || code == MsgObjectHooked || code == MsgFinalLevelOver ||
         code == MsgFishSpawn || code == MsgLevelOver || code == MsgLevelWon;
}

// Where a receiver stands: in the room (the lobby's wait for the room's state
// included), in a level of a match (its intro and the exit question
// included), or at its standings (the match over, or left for them).
enum MsgPhase : uint8_t { PhaseRoom = 1, PhaseLevel = 2, PhaseStandings = 4 };
constexpr uint8_t PhaseMatch = PhaseLevel | PhaseStandings;
constexpr uint8_t PhaseAny = PhaseRoom | PhaseLevel | PhaseStandings;

// Who may send a message, and in which phases a receiver takes it; a
// message of a host-only code from anybody else, or in another phase, is
// dropped. Codes the game does not speak: taken nowhere.
struct MsgRule {
  bool HostOnly = false;
  uint8_t Phases = 0;
};
constexpr MsgRule PositionRule{false, PhaseLevel};
constexpr MsgRule RuleOf(uint8_t code) {
  switch (code) {
    case MsgReqScores:
    case MsgHello:
    case MsgScore:
      return {false, PhaseAny};
    case MsgReqScene:
    case MsgReqWins:
    case MsgFinalLevelOver:
    case MsgLevelOver:
      return {false, PhaseMatch};
    case MsgLevelWon:
      return {true, PhaseMatch};
    case MsgLobbyState:
    case MsgReady:
      return {false, PhaseRoom};
    case MsgScene:
    case MsgLevelCount:
    case MsgMatchStarted:
      return {true, PhaseRoom};
    case MsgPause:
    case MsgResume:
    case MsgFishHooked:
    case MsgObjectHooked:
      return {false, PhaseLevel};
    case MsgObjectSpawn:
    case MsgFishSpawn:
      return {true, PhaseLevel};
    default:
      return {};
  }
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
// short, or a field out of its range (a position off the screen, a scene
// outside 1..3, a level count outside 2..16, a ready value over 1, a lobby
// state over 2, a spawn's id, kind, speed or place, a hooked fish's id
// outside 1..10 or object's outside 1..100, a level-end reason other than 1
// and 5, a level-bound message of a level outside 1..16).
std::optional<GameMessage> ParseGameMessage(const uint8_t* data, size_t size);

// The encoders (the buffers are ShortSize, LongSize and PositionSize long).
void EncodeShort(uint8_t* buf, uint8_t code, uint8_t value, uint16_t level = 0);
void EncodeLong(uint8_t* buf, uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d, uint16_t level = 0);
void EncodePosition(uint8_t* buf, uint16_t x, uint16_t hookY);

}  // namespace tw
