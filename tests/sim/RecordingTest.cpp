// Recordings: a game kept as its seed, calls and commands plays again to the
// same end; hostile bytes are refused with a reason; golden recordings keep
// the rules honest (a change that plays them differently raises the rules'
// version).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SimBot.h"
#include "model/ConfigRecord.h"
#include "sim/Recording.h"
#include "sim/Replay.h"
#include "sim/SimPictures.h"

namespace tw {
namespace {

const TSimPictures& ShippedPictures() {
  static const TSimPictures p = [] {
    const std::string data = std::string(TW_BUILD_DIR) + "/Data/";
    return LoadSimPictures({data + "GameImgs.dxg", data + "MenuImgs.dxg"});
  }();
  return p;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bot plays a game while a recorder keeps it; `pauseEvery` steps (when
// not 0) it pauses for `pauseLength` steps, and the recorder hears the calls
// as the game's pause key makes them.
struct RecordedGame {
  RecordedGame(uint64_t seed, int pauseEvery = 0, int pauseLength = 0) : sim(play, ShippedPictures()) {
    sim.Seed(seed);
    recorder.Start(seed, ShippedPictures());
    sim.StartSinglePlayer();
    TSimBot bot(sim, play);
    int paused = 0;
    while (!sim.GameOver()) {
      if (pauseEvery && !paused && sim.Steps() % pauseEvery == 0 && !sim.Frozen()) {
        sim.Suspend();
        recorder.Call(RecordedCall::Suspend);
        paused = pauseLength;
      } else if (paused && --paused == 0) {
        sim.Resume();
        recorder.Call(RecordedCall::Resume);
      }
      const TCommand c = bot.Decide();
      recorder.Step(c);
      sim.Step(c);
      sim.TakeEvents();
    }
    score = UnmaskScore(sim.Rig(0).Score);
    levels = static_cast<uint16_t>(play.Level - 1);
    hash = SimStateHash(sim, play);
    recording = recorder.Finish(score, levels);
  }
  PlayState play;
  TSim sim;
  TRecorder recorder;
  uint32_t score = 0;
  uint16_t levels = 0;
  uint64_t hash = 0;
  TRecording recording;
};

TEST(RecordingTest, AGameWithPausesPlaysAgainToItsScoreLevelsAndState) {
  for (const auto& [seed, every, length] : {std::tuple{3, 0, 0}, {5, 700, 90}, {9, 211, 1}}) {
    SCOPED_TRACE(seed);
    RecordedGame g(static_cast<uint64_t>(seed), every, length);
    ASSERT_GE(g.levels, 3) << "the bot wins levels";
    const std::vector<uint8_t> bytes = EncodeRecording(g.recording);
    const TDecodedRecording d = DecodeRecording(bytes);
    ASSERT_TRUE(d.Ok) << d.Error;
    EXPECT_EQ(d.Recording, g.recording);
    const TReplayResult r = Replay(bytes, ShippedPictures());
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Score, g.score);
    EXPECT_EQ(r.Levels, g.levels);
    EXPECT_EQ(r.Steps, g.sim.Steps());
    EXPECT_EQ(r.StateHash, g.hash);
  }
}

TEST(RecordingTest, APauseAtAnotherStepPlaysAnotherGame) {
  RecordedGame g(5, 700, 90);
  ASSERT_FALSE(g.recording.Calls.empty());
  TRecording moved = g.recording;
  moved.Calls[0].Step += 1;
  const TReplayResult r = Replay(moved, ShippedPictures());
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_NE(r.StateHash, g.hash) << "the calls' steps are part of the game";
}

TEST(RecordingTest, TenMinutesOfPlayFitInTwentyKilobytes) {
  // The bot changes its command far more often than a player's keys do; its
  // longest game, scaled to ten minutes.
  const TRecording r = RecordedGame(1).recording;
  ASSERT_GT(r.Steps, 20000u);
  const double tenMinutes = 10.0 * 60 * 1000 / kStepMs;
  EXPECT_LE(static_cast<double>(EncodeRecording(r).size()) * tenMinutes / r.Steps, 20 * 1024.0);
}

// ---------------------------------------------------------------- hostile bytes

uint32_t Crc32(const std::vector<uint8_t>& b, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The checksum made good again over bytes changed by hand.
std::vector<uint8_t> Sealed(std::vector<uint8_t> b) {
  b.resize(b.size() - 4);
  const uint32_t c = Crc32(b, b.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(c >> (8 * i)));
  return b;
}

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
  out.push_back(static_cast<uint8_t>(v));
}

// A header (21 bytes), the varints given and then the raw bytes, sealed.
std::vector<uint8_t> Handmade(const std::vector<uint64_t>& varints, const std::vector<uint8_t>& raw = {}) {
  std::vector<uint8_t> b{'T', 'W', 'R', 'C', kRecordingFormat, kRulesVersion & 0xFF, kRulesVersion >> 8};
  const uint64_t fp = PicturesFingerprint(ShippedPictures());
  for (int i = 0; i < 8; ++i) b.push_back(7);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(fp >> (8 * i)));
  for (uint64_t v : varints) PutVarint(b, v);
  b.insert(b.end(), raw.begin(), raw.end());
  b.resize(b.size() + 4);
  return Sealed(b);
}

TEST(RecordingTest, HostileBytesAreRefusedWithAReason) {
  const std::vector<uint8_t> good = EncodeRecording(RecordedGame(3).recording);
  auto flipped = [&](size_t at) {
    std::vector<uint8_t> b = good;
    b[at] ^= 0x40;
    return b;
  };
  auto truncated = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(keep)); };
  auto overGarbage = [&](uint8_t fill) {
    std::vector<uint8_t> b(good.begin(), good.begin() + 21);
    b.resize(good.size(), fill);
    return Sealed(b);
  };
  std::vector<uint8_t> big = good;
  big.resize(kRecordingMaxBytes + 1);
  std::vector<uint8_t> newer = good;
  newer[4] = kRecordingFormat + 1;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a Tarnwick recording"},
      {"another file", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a Tarnwick"},
      {"newer format", newer, "newer version"},
      {"newer format, damaged too", flipped(4), "newer version"},
      {"a byte changed", flipped(good.size() / 2), "checksum"},
      {"truncated in the header", truncated(12), "not a Tarnwick recording"},
      {"truncated in the commands", truncated(good.size() - 5), "checksum"},
      {"a valid header over zeros", overGarbage(0), "damaged"},
      {"a valid header over 0xff", overGarbage(0xFF), "damaged"},
      {"larger than 64 KB", big, "64 KB"},
      // Steps, score, levels, calls, then runs.
      {"a run count in the billions", Handmade({100, 0, 0, 0, 4'000'000'000}), "damaged"},
      {"a call count in the billions", Handmade({100, 0, 0, 3'000'000'000}), "damaged"},
      {"a command out of range", Handmade({1, 0, 0, 0, 1, 6}), "command out of range"},
      {"an unknown call", Handmade({1, 0, 0, 1, 0, 9, 1, 0}), "unknown call"},
      {"a pause after the end", Handmade({1, 0, 0, 1, 2, 0, 1, 0}), "after its end"},
      {"runs beyond the steps", Handmade({2, 0, 0, 0, 1, (5 << 3) | 1}), "more commands"},
      {"runs short of the steps", Handmade({9, 0, 0, 0, 1, (5 << 3) | 1}), "fewer commands"},
      {"a varint of eleven bytes", Handmade({1, 0, 0, 0, 1}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1}), "damaged"},
      {"levels beyond their range", Handmade({1, 0, 70000, 0, 1, 1}), "damaged"},
      {"bytes after the end", Handmade({1, 0, 0, 0, 1, 1, 0}), "bytes after its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& bytes = c.bytes;
    const TDecodedRecording d = DecodeRecording(bytes);
    ASSERT_FALSE(d.Ok);
    EXPECT_NE(d.Error.find(c.says), std::string::npos) << d.Error;
    const TReplayResult r = Replay(bytes, ShippedPictures());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, d.Error);
  }
}

TEST(RecordingTest, AReplayIsRefusedUnplayedPastItsCapOrByOtherRulesOrPictures) {
  // Four billion steps take a few bytes: the cap refuses them before a step.
  const std::vector<uint8_t> long_ = Handmade({4'000'000'000, 0, 0, 0, 1, (3'999'999'999ull << 3) | 1});
  ASSERT_TRUE(DecodeRecording(long_).Ok);
  TReplayResult r = Replay(long_, ShippedPictures());
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("longer than a replay may run"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Steps, 0u);

  // A stop asked for is heard within a few thousand steps.
  const TRecording game = RecordedGame(1).recording;
  int asked = 0;
  r = Replay(game, ShippedPictures(), {.Stop = [&asked] { return ++asked == 2; }});
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "the replay was stopped");
  EXPECT_EQ(r.Steps, 2u * 4096);

  TRecording newer = game, older = game;
  newer.Rules = kRulesVersion + 1;
  older.Rules = kRulesVersion - 1;
  EXPECT_NE(Replay(newer, ShippedPictures()).Error.find("newer rules"), std::string::npos);
  EXPECT_NE(Replay(older, ShippedPictures()).Error.find("older rules"), std::string::npos);
  TSimPictures other = ShippedPictures();
  other.FishL[7].Width += 1;
  EXPECT_NE(Replay(game, other).Error.find("other pictures"), std::string::npos);
  EXPECT_NE(PicturesFingerprint(other), PicturesFingerprint(ShippedPictures()));
}

// ---------------------------------------------------------------- golden recordings

// Made by `tw_simplay --bot --record` (the paused one by RecordedGame) with
// the shipped pictures. A change to the rules that fails this raises
// kRulesVersion and makes them anew.
TEST(RecordingTest, GoldenRecordingsPlayToTheirScoreLevelsAndStateHash) {
  const struct {
    const char* file;
    uint32_t score;
    uint16_t levels;
    uint32_t steps;
    uint64_t hash;
  } golden[] = {
      {"bot-seed1.twr", 3630, 12, 22178, 0x8cc714cd70530e13ull},
      {"bot-seed4.twr", 1650, 9, 13131, 0x22b96cb002f9dc99ull},
      {"bot-seed11.twr", 1895, 9, 12278, 0x08b03a90adf5eb9full},
      // RecordedGame(5, 700, 90): ten pauses of 90 steps.
      {"bot-seed5-paused.twr", 1230, 7, 9076, 0x4c607cc1cc62e531ull},
  };
  for (const auto& g : golden) {
    SCOPED_TRACE(g.file);
    const std::vector<uint8_t> bytes = ReadBytes(std::string(TW_SOURCE_DIR) + "/tests/sim/golden/" + g.file);
    ASSERT_FALSE(bytes.empty());
    const TReplayResult r = Replay(bytes, ShippedPictures());
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Score, g.score);
    EXPECT_EQ(r.Levels, g.levels);
    EXPECT_EQ(r.Steps, g.steps);
    EXPECT_EQ(r.StateHash, g.hash);
    const TDecodedRecording d = DecodeRecording(bytes);
    EXPECT_EQ(d.Recording.Score, g.score) << "the result it claims";
  }
  // The recorder still writes the same bytes for the same game, pauses and all.
  EXPECT_EQ(EncodeRecording(RecordedGame(5, 700, 90).recording),
            ReadBytes(std::string(TW_SOURCE_DIR) + "/tests/sim/golden/bot-seed5-paused.twr"));
}

}  // namespace
}  // namespace tw
