// The two music modules, read back offline: well-formed XM, enough channels and
// instruments, every loop inside its sample, and at least a minute before the song repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// A file that cannot be opened yields an empty vector, which ParseXm then rejects.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The raw bytes of one pattern cell; a field the packed data leaves out stays 0.
struct Cell {
  int Note = 0, Instrument = 0, Volume = 0, Effect = 0, Param = 0;
};

// Lengths and loop points are in bytes, as the file stores them, not in sample frames.
struct Sample {
  uint32_t Length = 0, LoopStart = 0, LoopLength = 0;
  int Type = 0;
};

struct Module {
  int SongLength = 0, Restart = 0, Channels = 0, Speed = 0, Bpm = 0;
  std::vector<int> Orders;
  std::vector<std::vector<Cell>> Patterns;  // rows * channels
  std::vector<int> Rows;
  std::vector<std::vector<Sample>> Instruments;
};

// Bounds-checked little-endian reads. It keeps only a reference, so the bytes must outlive it.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  uint32_t U(size_t at, int bytes) const {
    if (at + bytes > b_.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
    uint32_t v = 0;
    // Goes from the highest byte down: the bytes 04 01 give 0x0104.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b_[at + i];
    return v;
  }
  size_t Size() const { return b_.size(); }

 private:
  const std::vector<uint8_t>& b_;
};

// Parses the whole file; throws on anything out of bounds.
Module ParseXm(const std::vector<uint8_t>& b) {
  Reader r(b);
  // The size test comes first, so the comparisons after it and the fixed header fields below stay
  // inside the data.
  if (b.size() < 80 || std::memcmp(b.data(), "Extended Module: ", 17) != 0 || b[37] != 0x1a)
    throw std::runtime_error("not an XM file");
  if (r.U(58, 2) != 0x0104) throw std::runtime_error("version");
  size_t header = r.U(60, 4);
  Module m;
  m.SongLength = r.U(64, 2);
  m.Restart = r.U(66, 2);
  m.Channels = r.U(68, 2);
  int patterns = r.U(70, 2), instruments = r.U(72, 2);
  m.Speed = r.U(76, 2);
  m.Bpm = r.U(78, 2);
  for (int i = 0; i < m.SongLength; ++i) m.Orders.push_back(r.U(80 + i, 1));
  // The header size is counted from its own field at offset 60: a size of 276 puts the first
  // pattern at 336.
  size_t at = 60 + header;
  for (int p = 0; p < patterns; ++p) {
    size_t plen = r.U(at, 4);
    int rows = r.U(at + 5, 2);
    size_t packed = r.U(at + 7, 2);
    size_t d = at + plen, end = d + packed;
    std::vector<Cell> cells;
    while (d < end) {
      Cell c;
      int first = r.U(d++, 1);
      // With bit 7 set, the first byte is a mask of the fields that follow. Otherwise it is the
      // note itself, so all five fields are taken and the position steps back to read it again.
      // For example, 83 31 02 is note 49 with instrument 2 and nothing else.
      int mask = first & 0x80 ? first : 0x1f;
      if (!(first & 0x80)) --d;
      if (mask & 1) c.Note = r.U(d++, 1);
      if (mask & 2) c.Instrument = r.U(d++, 1);
      if (mask & 4) c.Volume = r.U(d++, 1);
      if (mask & 8) c.Effect = r.U(d++, 1);
      if (mask & 16) c.Param = r.U(d++, 1);
      cells.push_back(c);
    }
    // A cell that runs over the packed size leaves d past the end, and a wrong count means that
    // the rows and channels do not fit the data.
    if (d != end || cells.size() != static_cast<size_t>(rows * m.Channels))
      throw std::runtime_error("pattern " + std::to_string(p) + " data does not match its size");
    m.Patterns.push_back(cells);
    m.Rows.push_back(rows);
    at = end;
  }
  for (int i = 0; i < instruments; ++i) {
    size_t size = r.U(at, 4);
    int samples = r.U(at + 27, 2);
    std::vector<Sample> list;
    // An instrument without samples need not carry this field, so it is not read then.
    size_t sampleHeader = samples ? r.U(at + 29, 4) : 0;
    at += size;
    for (int s = 0; s < samples; ++s, at += sampleHeader)
      list.push_back({r.U(at, 4), r.U(at + 4, 4), r.U(at + 8, 4), static_cast<int>(r.U(at + 14, 1))});
    // All sample headers of an instrument come before its sample data, so the data is skipped in a
    // second pass.
    for (const Sample& s : list) at += s.Length;
    m.Instruments.push_back(list);
  }
  // The walk must end exactly on the last byte, which catches wrong sizes anywhere before.
  if (at != b.size()) throw std::runtime_error("trailing or missing sample data");
  return m;
}

// Seconds from order 0 to the end of the order list, following Fxx.
double SongSeconds(const Module& m) {
  // Both carry over from pattern to pattern, as in playback.
  int speed = m.Speed, bpm = m.Bpm;
  double s = 0;
  for (int order : m.Orders) {
    const auto& cells = m.Patterns.at(order);
    for (int row = 0; row < m.Rows.at(order); ++row) {
      for (int ch = 0; ch < m.Channels; ++ch) {
        const Cell& c = cells[row * m.Channels + ch];
        // Below 32 the parameter sets the ticks per row, from 32 up the tempo. It is applied
        // before the row is timed, so it already counts for its own row.
        if (c.Effect == 0x0f && c.Param) (c.Param < 32 ? speed : bpm) = c.Param;
      }
      // A tick lasts 2.5 / bpm seconds: speed 6 at 125 bpm makes a row 0.12 seconds and 64 rows
      // 7.68.
      s += speed * 2.5 / bpm;
    }
  }
  return s;
}

class ModuleFile : public testing::TestWithParam<const char*> {
 protected:
  Module Load() {
    auto bytes = ReadFile(std::string(TW_BUILD_DIR) + "/Sound/" + GetParam());
    EXPECT_GT(bytes.size(), 1000u);
    return ParseXm(bytes);
  }
};

TEST_P(ModuleFile, HeaderAndPatternsAreConsistent) {
  Module m = Load();
  EXPECT_GE(m.Channels, 4);
  EXPECT_EQ(0, m.Channels % 2);  // FT2 needs an even count
  EXPECT_GT(m.Speed, 0);
  EXPECT_GE(m.Bpm, 32);
  ASSERT_GT(m.SongLength, 0);
  EXPECT_LT(m.Restart, m.SongLength);
  for (int order : m.Orders) EXPECT_LT(order, static_cast<int>(m.Patterns.size()));

  std::set<int> channelsWithNotes;
  for (const auto& cells : m.Patterns)
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      EXPECT_LE(c.Note, 97);
      EXPECT_LE(c.Instrument, static_cast<int>(m.Instruments.size()));
      // No jumps: the song plays its order list straight through and then repeats.
      EXPECT_NE(0x0b, c.Effect);
      EXPECT_NE(0x0d, c.Effect);
      // Notes 1 to 96 are pitches and 97 is key-off, which makes no sound. Cells are stored row by
      // row, so the remainder is the channel.
      if (c.Note >= 1 && c.Note <= 96) channelsWithNotes.insert(static_cast<int>(i % m.Channels));
    }
  EXPECT_GE(channelsWithNotes.size(), 4u) << "channels that actually play";
}

TEST_P(ModuleFile, InstrumentsHoldSixteenBitSamplesWithLoopsInside) {
  Module m = Load();
  EXPECT_GE(m.Instruments.size(), 6u);  // plucked strings, bass, lead, a few drums
  for (const auto& samples : m.Instruments) {
    ASSERT_EQ(1u, samples.size());
    const Sample& s = samples[0];
    EXPECT_TRUE(s.Type & 0x10) << "16-bit";
    EXPECT_GT(s.Length, 1000u);
    // The two low bits give the loop kind, 0 meaning none; the loop fields matter only when there
    // is one.
    if ((s.Type & 3) != 0) {
      EXPECT_GT(s.LoopLength, 0u);
      EXPECT_LE(s.LoopStart + s.LoopLength, s.Length);
      // Two bytes per sample, so an odd start would split one.
      EXPECT_EQ(0u, s.LoopStart % 2);
    }
  }
}

TEST_P(ModuleFile, PlaysAtLeastAMinuteBeforeRepeating) {
  // The sum is right only for a song without jumps, which the header test checks.
  double seconds = SongSeconds(Load());
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 240.0);
}

INSTANTIATE_TEST_SUITE_P(Songs, ModuleFile, testing::Values("1.xm", "2.xm"));

}  // namespace
