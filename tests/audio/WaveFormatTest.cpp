// The four built-in effects: names, copy limits and the exact PCM formats the game ships.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/Audio.h"

namespace {

struct Pcm {
  int Format = 0, Channels = 0, Rate = 0, ByteRate = 0, BlockAlign = 0, Bits = 0;
  std::vector<double> Samples;  // -1..1, interleaved
};

// Little-endian read; at() throws past the end, so a cut-off file fails the test instead of
// reading stray memory.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// Walks the RIFF chunks; fails the test on a malformed file.
Pcm ParseWave(const std::vector<uint8_t>& w) {
  Pcm p;
  EXPECT_GE(w.size(), 44u);
  EXPECT_EQ(0, std::memcmp(w.data(), "RIFF", 4));
  EXPECT_EQ(0, std::memcmp(w.data() + 8, "WAVE", 4));
  // The RIFF size leaves out its own first 8 bytes: a bare 44-byte file stores 36.
  EXPECT_EQ(Le(w, 4, 4) + 8, w.size());
  bool haveFmt = false, haveData = false;
  for (size_t at = 12; at + 8 <= w.size();) {
    std::string id(reinterpret_cast<const char*>(w.data() + at), 4);
    uint32_t size = Le(w, at + 4, 4);
    size_t body = at + 8;
    EXPECT_LE(body + size, w.size()) << id;
    if (id == "fmt ") {
      haveFmt = true;
      p.Format = Le(w, body, 2);
      p.Channels = Le(w, body + 2, 2);
      p.Rate = Le(w, body + 4, 4);
      p.ByteRate = Le(w, body + 8, 4);
      p.BlockAlign = Le(w, body + 12, 2);
      p.Bits = Le(w, body + 14, 2);
    } else if (id == "data") {
      haveData = true;
      // The format chunk has to come first, since the sample width and block size used below are
      // taken from it.
      EXPECT_TRUE(haveFmt);
      int bytes = p.Bits / 8;
      EXPECT_EQ(0u, size % p.BlockAlign);
      for (size_t i = 0; i + bytes <= size; i += bytes) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0; 16-bit ones are
        // signed.
        if (bytes == 1)
          p.Samples.push_back((static_cast<int>(w[body + i]) - 128) / 128.0);
        else
          p.Samples.push_back(static_cast<int16_t>(Le(w, body + i, 2)) / 32768.0);
      }
    }
    // Chunks are padded to an even length: a size of 7 moves on by 8.
    at = body + size + (size & 1);
  }
  EXPECT_TRUE(haveFmt && haveData);
  return p;
}

struct Expected {
  const char* Name;
  int MaxPlaying, Channels, Rate, Bits;
  double Seconds;
};

// Compared with the built-in list by position, so the order here must match it. A MaxPlaying of 0
// stands for no copy limit.
const Expected kEffects[] = {
    {"Up", 0, 2, 22050, 16, 4.7},
    {"Poimal", 1, 2, 22050, 16, 0.07},
    {"Level", 0, 1, 12000, 16, 1.8},
    {"Over", 1, 1, 11025, 8, 0.8},
};

TEST(BuiltInWaves, ListOrderNamesAndCopyLimits) {
  const auto& waves = tw::BuiltInWaves();
  // Stops the test on a wrong count, because the loop indexes both lists up to 4.
  ASSERT_EQ(4u, waves.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kEffects[i].Name, waves[i].Name);
    EXPECT_EQ(kEffects[i].MaxPlaying, waves[i].MaxPlayingCount) << waves[i].Name;
  }
}

TEST(BuiltInWaves, FormatsDurationsAndLevels) {
  const auto& waves = tw::BuiltInWaves();
  ASSERT_EQ(4u, waves.size());
  for (size_t i = 0; i < 4; ++i) {
    const Expected& e = kEffects[i];
    SCOPED_TRACE(e.Name);
    Pcm p = ParseWave(waves[i].Wav);
    EXPECT_EQ(1, p.Format);  // PCM
    EXPECT_EQ(e.Channels, p.Channels);
    EXPECT_EQ(e.Rate, p.Rate);
    EXPECT_EQ(e.Bits, p.Bits);
    // Bytes per frame: 2 channels of 16 bits make 4, and at 22050 Hz that is 88200 bytes per
    // second.
    EXPECT_EQ(e.Channels * e.Bits / 8, p.BlockAlign);
    EXPECT_EQ(e.Rate * p.BlockAlign, p.ByteRate);
    // The samples are interleaved, so the channels are divided out before the rate.
    double seconds = static_cast<double>(p.Samples.size()) / p.Channels / p.Rate;
    EXPECT_NEAR(e.Seconds, seconds, 0.003);

    double sum = 0, peak = 0;
    for (double s : p.Samples) {
      sum += s * s;
      peak = std::max(peak, std::fabs(s));
    }
    // An all-zero effect gives minus infinity, which fails the check below.
    double rmsDb = 10 * std::log10(sum / p.Samples.size());
    EXPECT_GT(rmsDb, -30.0) << "too quiet";
    EXPECT_LT(peak, 0.99) << "clipped";
    EXPECT_GT(peak, 0.3) << "too quiet";
    // Starts and ends without a click.
    size_t edge = p.Channels * 2;
    for (size_t k = 0; k < edge; ++k) {
      EXPECT_LT(std::fabs(p.Samples[k]), 0.05);
      EXPECT_LT(std::fabs(p.Samples[p.Samples.size() - 1 - k]), 0.05);
    }
  }
}

}  // namespace
