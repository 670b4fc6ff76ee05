/*
 * Turns a received payload into a checked GameMessage and writes the layouts back into byte
 * buffers. ParseGameMessage picks the layout by length, reads the fields, then tests the level and
 * the ranges the code allows. The encoders test nothing: buffer size and field ranges are the
 * caller's duty.
 */
#include "model/GameMessage.h"

namespace tw {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: a promoted byte of 128 or more moved up 24 bits would
// reach int's sign bit.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A spawn's fields: id, kind, speed and its place on screen.
bool PlausibleSpawn(const GameMessage& m, int maxId, int maxKind, int placeLimit) {
  // The speed is tested as signed: a D of 0xFFFFFFFB is -5 and passes, 0x000000FB is 251 and
  // fails.
  return m.A >= 1 && m.A <= maxId && m.B >= 1 && m.B <= maxKind && PlausibleSpeed(static_cast<int32_t>(m.D)) &&
         m.W != 0 && m.W < placeLimit;
}

}  // namespace

std::optional<GameMessage> ParseGameMessage(const uint8_t* data, size_t size) {
  if (!data || size > LongSize || size < PositionSize) return std::nullopt;
  GameMessage m;
  if (size == 4 || size == 6) {
    m.Shape = GameMessage::Position;
    m.X = U16(data);
    m.HookY = U16(data + 2);
    if (m.X >= 800 || m.HookY >= 600) return std::nullopt;  // off the screen
    return m;
  }
  // Sizes 5 and 7 to 11 are read as short, the bytes past the fourth ignored.
  m.Code = data[0];
  m.Value = data[1];
  m.Level = U16(data + 2);
  // The long layout has b and a zero where the short one has its level, so Level is read again
  // from offset 6. Value still equals A.
  if (size == LongSize) {
    m.Shape = GameMessage::Long;
    m.A = data[1];
    m.B = data[2];
    m.W = U16(data + 4);
    m.Level = U16(data + 6);
    m.D = U32(data + 8);
  }
  // Every level of a match counts from 1, and no match is longer than 16.
  if (LevelBound(m.Code) && (m.Level == 0 || m.Level > MaxMatchLevels)) return std::nullopt;
  // Only the cases that test this insist on twelve bytes; the others take a long message too, with
  // its a as the value.
  const bool full = m.Shape == GameMessage::Long;
  switch (m.Code) {
    case MsgReqScene:
    case MsgReqScores:
    case MsgHello:
    case MsgReqWins:
    case MsgPause:
    case MsgMatchStarted:
    case MsgResume:
      return m;
    case MsgLobbyState:
      if (m.Value > 2) return std::nullopt;
      return m;
    case MsgFishHooked:
      if (m.Value < 1 || m.Value > 10) return std::nullopt;
      return m;
    case MsgObjectHooked:
      if (m.Value < 1 || m.Value > 100) return std::nullopt;
      return m;
    case MsgFinalLevelOver:
    case MsgLevelOver:
      // A level ends by the clock (1) or by the quota (5); nothing else.
      if (m.Value != 1 && m.Value != 5) return std::nullopt;
      return m;
    case MsgLevelWon:
      if (!full) return std::nullopt;
      return m;
    case MsgScene:
      if (m.Value < 1 || m.Value > 3) return std::nullopt;
      return m;
    case MsgLevelCount:
      // The host sends 2 to 16; anything else would make a broken match.
      if (m.Value < 2 || m.Value > 16) return std::nullopt;
      return m;
    case MsgReady:
      if (m.Value > 1) return std::nullopt;
      return m;
    case MsgScore:
      if (!full) return std::nullopt;
      return m;
    case MsgFishSpawn:
      if (!full || !PlausibleSpawn(m, 10, 10, 600)) return std::nullopt;
      return m;
    case MsgObjectSpawn:
      // Kind 5 puts an X in W, so all five kinds get the screen's width as limit.
      if (!full || !PlausibleSpawn(m, 100, 5, 800)) return std::nullopt;
      return m;
    default:
      return std::nullopt;  // a code the game does not speak
  }
}

void EncodeShort(uint8_t* buf, uint8_t code, uint8_t value, uint16_t level) {
  buf[0] = code;
  buf[1] = value;
  Put16(buf + 2, level);
  buf[4] = 0;
}

void EncodeLong(uint8_t* buf, uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d, uint16_t level) {
  for (size_t i = 0; i < LongSize; ++i) buf[i] = 0;
  buf[0] = code;
  buf[1] = a;
  buf[2] = b;
  Put16(buf + 4, w);
  Put16(buf + 6, level);
  // Put16 keeps the low 16 bits, so d goes out in halves: 0x00012345 becomes 45 23 01 00.
  Put16(buf + 8, d);
  Put16(buf + 10, d >> 16);
}

void EncodePosition(uint8_t* buf, uint16_t x, uint16_t hookY) {
  Put16(buf, x);
  Put16(buf + 2, hookY);
}

}  // namespace tw
