// Decoding the game's messages: every code at its length, every field out of
// its range, the sizes around the limits, and what the encoders write.
#include <gtest/gtest.h>

#include <vector>

#include "model/GameMessage.h"

namespace tw {
namespace {

using Bytes = std::vector<uint8_t>;

// Level-bound messages are made for level 3 unless told.
Bytes Short(uint8_t code, uint8_t value, uint16_t level = 3) {
  // The buffer has exactly ShortSize bytes, so the decoder is handed the message's true length
  // along with its contents.
  Bytes b(ShortSize);
  // LevelBound decides whether the level goes out at all. For other codes the argument is dropped
  // and 0 is written, so Short(MsgReady, 1, 7) would still carry level 0. A row that wants a level
  // in such a message has to spell out its bytes.
  EncodeShort(b.data(), code, value, LevelBound(code) ? level : 0);
  return b;
}
// In the spawn rows a is the identifier, b the kind, w the place and d the speed. A negative speed
// is cast by the caller: -127 goes in as 0xFFFFFF81 and has to pass the decoder's range check as a
// signed number.
Bytes Long(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d, uint16_t level = 3) {
  Bytes m(LongSize);
  EncodeLong(m.data(), code, a, b, w, d, LevelBound(code) ? level : 0);
  return m;
}

// An empty vector may give a null pointer here, so ParseGameMessage has to look at the size before
// it reads a byte.
std::optional<GameMessage> Parse(const Bytes& b) { return ParseGameMessage(b.data(), b.size()); }

// Checks acceptance alone; the decoded fields are left to the next test. Many rows stand in pairs
// around a limit, such as fish hooked 10 and 11, so a limit moved by one makes a row fail.
TEST(ParseGameMessage, DecodeTable) {
  struct Row {
    const char* Name;
    Bytes Payload;
    bool Taken;
  };
  // Level 257 is 0x0101: its low byte alone would read as level 1 and pass, so that row shows
  // whether both bytes count. Positions are two little-endian numbers: 0x20, 0x03 is 800, one past
  // the last X, and 0x58, 0x02 is 600, one past the last hook Y. Some valid positions start with
  // 0x20, which is 32, the object spawn code as well, so the first byte alone cannot tell a
  // position from a coded message.
  const std::vector<Row> rows = {
      // Sizes.
      {"3 bytes", {31, 0, 0}, false},
      {"13 bytes", Bytes(13, 0), false},
      {"empty", {}, false},
      // Every short code at 5 bytes.
      {"scene request", Short(MsgReqScene, 0), true},
      {"scores request", Short(MsgReqScores, 0), true},
      {"hello", Short(MsgHello, 1), true},
      {"lobby state", Short(MsgLobbyState, 2), true},
      {"pause", Short(MsgPause, 0), true},
      {"fish hooked", Short(MsgFishHooked, 4), true},
      {"object hooked", Short(MsgObjectHooked, 40), true},
      {"match started", Short(MsgMatchStarted, 0), true},
      {"final level over", Short(MsgFinalLevelOver, 5), true},
      {"resume", Short(MsgResume, 0), true},
      {"level over", Short(MsgLevelOver, 1), true},
      {"who won the levels?", Short(MsgReqWins, 0), true},
      // Ranges of short values.
      {"scene 1", Short(MsgScene, 1), true},
      {"scene 3", Short(MsgScene, 3), true},
      {"scene 0", Short(MsgScene, 0), false},
      {"scene 4", Short(MsgScene, 4), false},
      {"level count 2", Short(MsgLevelCount, 2), true},
      {"level count 16", Short(MsgLevelCount, 16), true},
      {"level count 1", Short(MsgLevelCount, 1), false},
      {"level count 17", Short(MsgLevelCount, 17), false},
      {"ready 1", Short(MsgReady, 1), true},
      {"ready 2", Short(MsgReady, 2), false},
      {"lobby state 3", Short(MsgLobbyState, 3), false},
      {"fish hooked 0", Short(MsgFishHooked, 0), false},
      {"fish hooked 10", Short(MsgFishHooked, 10), true},
      {"fish hooked 11", Short(MsgFishHooked, 11), false},
      {"object hooked 0", Short(MsgObjectHooked, 0), false},
      {"object hooked 100", Short(MsgObjectHooked, 100), true},
      {"object hooked 101", Short(MsgObjectHooked, 101), false},
      // A level ends by the clock (1) or by the quota (5), nothing else.
      {"level over, reason 0", Short(MsgLevelOver, 0), false},
      {"level over, reason 2", Short(MsgLevelOver, 2), false},
      {"level over, quota done", Short(MsgLevelOver, 5), true},
      {"last level over, reason 4", Short(MsgFinalLevelOver, 4), false},
      {"last level over, time up", Short(MsgFinalLevelOver, 1), true},
      // Long messages need all 12 bytes.
      {"score", Long(MsgScore, 0, 0, 30, 0x12345678), true},
      {"score cut short", Short(MsgScore, 0), false},
      {"fish spawn", Long(MsgFishSpawn, 10, 10, 599, static_cast<uint32_t>(-127)), true},
      {"fish spawn cut short", Short(MsgFishSpawn, 1), false},
      {"fish id 0", Long(MsgFishSpawn, 0, 3, 300, 4), false},
      {"fish id 11", Long(MsgFishSpawn, 11, 3, 300, 4), false},
      {"fish kind 0", Long(MsgFishSpawn, 1, 0, 300, 4), false},
      {"fish kind 11", Long(MsgFishSpawn, 1, 11, 300, 4), false},
      {"fish speed 0", Long(MsgFishSpawn, 1, 3, 300, 0), false},
      {"fish speed 128", Long(MsgFishSpawn, 1, 3, 300, 128), false},
      {"fish at Y 0", Long(MsgFishSpawn, 1, 3, 0, 4), false},
      {"fish at Y 600", Long(MsgFishSpawn, 1, 3, 600, 4), false},
      {"object spawn", Long(MsgObjectSpawn, 100, 5, 799, 127), true},
      {"object id 101", Long(MsgObjectSpawn, 101, 1, 300, 4), false},
      {"object kind 6", Long(MsgObjectSpawn, 1, 6, 300, 4), false},
      {"object at 800", Long(MsgObjectSpawn, 1, 5, 800, 4), false},
      {"object speed -128", Long(MsgObjectSpawn, 1, 2, 300, static_cast<uint32_t>(-128)), false},
      // The host's word on a level names a player, or nobody (0).
      {"level won", Long(MsgLevelWon, 0, 0, 0, 0x1234), true},
      {"level won by nobody", Long(MsgLevelWon, 0, 0, 0, 0), true},
      {"level won cut short", Short(MsgLevelWon, 1), false},
      // Level-bound messages need a level of a match: 1 to 16.
      {"fish hooked of level 0", Short(MsgFishHooked, 4, 0), false},
      {"level over of level 0", Short(MsgLevelOver, 5, 0), false},
      {"fish spawn of level 0", Long(MsgFishSpawn, 1, 3, 300, 4, 0), false},
      {"level over of level 16", Short(MsgLevelOver, 5, 16), true},
      {"level over of level 17", Short(MsgLevelOver, 5, 17), false},
      {"level over of level 257 (both bytes read)", Short(MsgLevelOver, 5, 0x0101), false},
      {"level over of level 1001", Short(MsgLevelOver, 5, 1001), false},
      {"level over of level 65535", Short(MsgLevelOver, 5, 65535), false},
      {"level won of level 17", Long(MsgLevelWon, 0, 0, 0, 9, 17), false},
      {"a level in a message without one is ignored", Bytes{MsgReady, 1, 7, 0, 0}, true},
      // Codes the game does not speak.
      {"code 0", Short(0, 0), false},
      {"code 2", Short(2, 0), false},
      {"code 41", Short(41, 0), false},
      {"code 255", Long(255, 1, 1, 1, 1), false},
      // Positions.
      {"position", {0x20, 0x01, 0x90, 0x01}, true},
      {"position of 6 bytes", {0x20, 0x01, 0x90, 0x01, 0, 0}, true},
      {"position at X 799, hook Y 599", {0x1F, 0x03, 0x57, 0x02}, true},
      {"position off the screen's right", {0x20, 0x03, 0x90, 0x01}, false},
      {"hook below the screen", {0x20, 0x01, 0x58, 0x02}, false},
  };
  for (const Row& r : rows) {
    // The expectation below reads the same for every row, so a failure is told apart by this name.
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Parse(r.Payload).has_value(), r.Taken);
  }
}

TEST(ParseGameMessage, FieldsComeBackAsTheyWereSent) {
  auto fish = Parse(Long(MsgFishSpawn, 7, 9, 412, static_cast<uint32_t>(-5)));
  ASSERT_TRUE(fish);
  EXPECT_EQ(fish->Shape, GameMessage::Long);
  EXPECT_EQ(fish->Code, MsgFishSpawn);
  EXPECT_EQ(fish->A, 7);
  EXPECT_EQ(fish->B, 9);
  EXPECT_EQ(fish->W, 412);
  // D holds the raw 32 bits, 0xFFFFFFFB here; a reader of a speed has to cast them to int32_t to
  // get -5 back.
  EXPECT_EQ(static_cast<int32_t>(fish->D), -5);

  // 0xBEEF is 48879, far past the 799 allowed for an object's place: the limits on W belong to the
  // spawn codes, and a score uses the whole width of W and D.
  auto score = Parse(Long(MsgScore, 0, 0, 0xBEEF, 0xCAFEF00D));
  ASSERT_TRUE(score);
  EXPECT_EQ(score->W, 0xBEEF);
  EXPECT_EQ(score->D, 0xCAFEF00Du);

  Bytes pos(PositionSize);
  EncodePosition(pos.data(), 700, 455);
  // 700 is 0x02BC and 455 is 0x01C7, low byte first. The bytes are compared before they are
  // parsed, because the same mistake in encoder and decoder would cancel out in a round trip.
  EXPECT_EQ(pos, (Bytes{0xBC, 0x02, 0xC7, 0x01}));
  auto p = Parse(pos);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Shape, GameMessage::Position);
  EXPECT_EQ(p->X, 700);
  EXPECT_EQ(p->HookY, 455);

  auto level = Parse(Short(MsgLevelOver, 5, 16));
  ASSERT_TRUE(level);
  EXPECT_EQ(level->Shape, GameMessage::Short);
  EXPECT_EQ(level->Value, 5);
  EXPECT_EQ(level->Level, 16);

  auto won = Parse(Long(MsgLevelWon, 0, 0, 0, 0x01020304, 7));
  ASSERT_TRUE(won);
  EXPECT_EQ(won->D, 0x01020304u);
  EXPECT_EQ(won->Level, 7);
  // The fish was made without naming a level, so the helper's default of 3 has to come back.
  EXPECT_EQ(fish->Level, 3);
}

// Pins the raw bytes. A layout change made in the encoder and the decoder alike would pass the
// round trips above but fail here.
TEST(EncodeGameMessage, TheWireLayouts) {
  // Ready is not level-bound, so its level bytes are 0 although the helper was given its default
  // of 3.
  EXPECT_EQ(Short(MsgReady, 1), (Bytes{37, 1, 0, 0, 0}));
  // 0x0102 is level 258, which the decoder refuses; the encoder writes it without a check. Keeping
  // levels in 1 to 16 is up to its caller.
  EXPECT_EQ(Short(MsgLevelOver, 1, 0x0102), (Bytes{42, 1, 0x02, 0x01, 0}));
  // The fourth byte stays 0, which puts w at offset 4, the level at 6 and d at 8.
  EXPECT_EQ(Long(MsgObjectSpawn, 3, 5, 0x0102, 0xA1B2C3D4, 0x0304),
            (Bytes{32, 3, 5, 0, 0x02, 0x01, 0x04, 0x03, 0xD4, 0xC3, 0xB2, 0xA1}));
}

}  // namespace
}  // namespace tw
