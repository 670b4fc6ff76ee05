/*
 * Turns the inputs of one game into a compact byte string and back. TRecorder gathers them between
 * Start and Finish, merging equal commands into runs; EncodeRecording writes the fixed header, the
 * varint totals, the calls, the runs and a closing checksum. DecodeRecording reads the same order
 * through TReader and refuses at the first thing that does not fit, so writer and reader must
 * change together.
 */
#include "sim/Recording.h"

#include <algorithm>
#include <array>

namespace tw {
namespace {

constexpr std::array<uint8_t, 4> kMagic{'T', 'W', 'R', 'C'};
// Magic, format, rules, seed, fingerprint: the fixed part.
constexpr size_t kFixedBytes = 4 + 1 + 2 + 8 + 8;
constexpr size_t kChecksumBytes = 4;

// CRC-32 (IEEE 802.3, reflected), as zlib and PNG compute it.
uint32_t Crc32(const uint8_t* data, size_t size) {
  static constexpr auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Seven bits a byte, low group first, with the high bit set on all but the last: 300 becomes AC
// 02.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Three choices of movement by two of Sink give 0 to 5, which fits the three low bits of a run.
// Only the sign of Move is kept.
uint8_t CommandCode(const TCommand& c) {
  const int move = c.Move < 0 ? 0 : c.Move > 0 ? 2 : 1;
  return static_cast<uint8_t>(move + (c.Sink ? 3 : 0));
}

// Reads what the bytes hold and never past them; a failed read sticks.
class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Ok() const { return ok_; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  uint64_t Le(int bytes) {
    // Once a read fails, later ones return 0, so a caller can read several fields and test Ok
    // once.
    if (!ok_ || Left() < static_cast<size_t>(bytes)) return Fail();
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(*p_++) << (8 * i);
    return v;
  }
  // A varint of at most `max`; longer encodings or larger values fail.
  uint64_t Varint(uint64_t max) {
    uint64_t v = 0;
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      if (p_ == end_) return Fail();
      const uint8_t b = *p_++;
      const uint64_t bits = static_cast<uint64_t>(b & 0x7F);
      // The tenth byte lands at bit 63, where one bit is left; more would be shifted out
      // unnoticed.
      if (shift == 63 && bits > 1) return Fail();
      v |= bits << shift;
      if (!(b & 0x80)) return v <= max ? v : Fail();
    }
    return Fail();
  }

 private:
  uint64_t Fail() {
    ok_ = false;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

TDecodedRecording Refused(std::string why) { return {.Ok = false, .Error = std::move(why), .Recording = {}}; }

}  // namespace

// Each number goes in as four bytes, low byte first, so the result does not depend on the
// machine's byte order. Element 0 of the fish and object arrays is left out.
uint64_t PicturesFingerprint(const TSimPictures& pictures) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](int v) {
    for (int i = 0; i < 4; ++i) {
      h ^= static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
      h *= 0x100000001B3ull;
    }
  };
  auto size = [&mix](const TPictureSize& s) {
    mix(s.Width);
    mix(s.Height);
    mix(s.Patterns);
  };
  size(pictures.Boat);
  size(pictures.Hook);
  for (int k = 1; k <= 10; ++k) {
    size(pictures.FishR[static_cast<size_t>(k)]);
    size(pictures.FishL[static_cast<size_t>(k)]);
  }
  for (int k = 1; k <= 5; ++k) size(pictures.Objects[static_cast<size_t>(k)]);
  return h;
}

std::vector<uint8_t> EncodeRecording(const TRecording& r) {
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kRecordingFormat);
  PutLe(out, r.Rules, 2);
  PutLe(out, r.Seed, 8);
  PutLe(out, r.Pictures, 8);
  PutVarint(out, r.Steps);
  PutVarint(out, r.Score);
  PutVarint(out, r.Levels);
  PutVarint(out, r.Calls.size());
  uint32_t at = 0;
  for (const TRecordedCall& c : r.Calls) {
    // The distance from the previous call, so steps 5, 5, 12 are written 5, 0, 7. Calls must be in
    // step order: a step back wraps round, and the decoder then finds a call past the end.
    PutVarint(out, c.Step - at);
    out.push_back(static_cast<uint8_t>(c.Call));
    at = c.Step;
  }
  PutVarint(out, r.Runs.size());
  // The length is stored less one, above the command's three bits: 10 steps of code 5 give 9 * 8 +
  // 5 = 77, one byte. A run of 0 steps would wrap, so none may be in the list.
  for (const TCommandRun& run : r.Runs)
    PutVarint(out, (static_cast<uint64_t>(run.Steps - 1) << 3) | CommandCode(run.Command));
  // The sum is taken before its own four bytes are appended, and covers everything from the magic
  // on.
  PutLe(out, Crc32(out.data(), out.size()), 4);
  return out;
}

TDecodedRecording DecodeRecording(const uint8_t* data, size_t size) {
  if (size > kRecordingMaxBytes) return Refused("the recording is larger than 64 KB");
  // The length is tested first: the magic, data[4] and the checksum are read only from 27 bytes
  // up.
  if (size < kFixedBytes + kChecksumBytes || !std::equal(kMagic.begin(), kMagic.end(), data))
    return Refused("this is not a Tarnwick recording");
  if (data[4] > kRecordingFormat)
    return Refused("the recording was made by a newer version of the game (format " + std::to_string(data[4]) + ")");
  if (data[4] != kRecordingFormat) return Refused("the recording's format is unknown");
  TReader crc(data + size - kChecksumBytes, kChecksumBytes);
  if (crc.Le(4) != Crc32(data, size - kChecksumBytes)) return Refused("the recording is damaged (checksum)");

  // Starts after the magic and format and stops short of the checksum, so Left() reaches 0 just
  // where the runs should end.
  TReader in(data + 5, size - 5 - kChecksumBytes);
  TRecording r;
  r.Rules = static_cast<uint16_t>(in.Le(2));
  r.Seed = in.Le(8);
  r.Pictures = in.Le(8);
  r.Steps = static_cast<uint32_t>(in.Varint(UINT32_MAX));
  r.Score = static_cast<uint32_t>(in.Varint(UINT32_MAX));
  r.Levels = static_cast<uint16_t>(in.Varint(UINT16_MAX));
  // Each call takes two bytes at least, each run one: a count is checked
  // against what is left before anything is reserved.
  const uint64_t calls = in.Varint(in.Left() / 2);
  if (!in.Ok()) return Refused("the recording is damaged (header)");
  r.Calls.reserve(calls);
  uint64_t at = 0;
  for (uint64_t i = 0; i < calls && in.Ok(); ++i) {
    at += in.Varint(UINT32_MAX);
    const uint64_t call = in.Le(1);
    if (at > r.Steps) return Refused("the recording is damaged (a pause after its end)");
    if (call >= kRecordedCallCount) return Refused("the recording is damaged (an unknown call)");
    r.Calls.push_back({static_cast<uint32_t>(at), static_cast<RecordedCall>(call)});
  }
  const uint64_t runs = in.Varint(in.Left());
  if (!in.Ok()) return Refused("the recording is damaged (calls)");
  r.Runs.reserve(runs);
  uint64_t steps = 0;
  for (uint64_t i = 0; i < runs && in.Ok(); ++i) {
    // The limit lets n reach 2^32, one more than r.Steps can hold; the sum test refuses that
    // before the cast to 32 bits.
    const uint64_t v = in.Varint(static_cast<uint64_t>(UINT32_MAX) << 3 | 7);
    const uint8_t code = static_cast<uint8_t>(v & 7);
    if (code > 5) return Refused("the recording is damaged (a command out of range)");
    const uint64_t n = (v >> 3) + 1;
    steps += n;
    if (steps > r.Steps) return Refused("the recording is damaged (more commands than steps)");
    // Undoes CommandCode: 5 gives Move 5 % 3 - 1 = 1 with Sink set.
    const TCommand c{.Move = static_cast<int8_t>(code % 3 - 1), .Sink = code >= 3};
    r.Runs.push_back({static_cast<uint32_t>(n), c});
  }
  if (!in.Ok()) return Refused("the recording is damaged (commands)");
  if (steps != r.Steps) return Refused("the recording is damaged (fewer commands than steps)");
  if (in.Left() != 0) return Refused("the recording is damaged (bytes after its end)");
  return {.Ok = true, .Error = {}, .Recording = std::move(r)};
}

void TRecorder::Start(uint64_t seed, const TSimPictures& pictures) {
  rec_ = TRecording{};
  rec_.Rules = kRulesVersion;
  rec_.Seed = seed;
  rec_.Pictures = PicturesFingerprint(pictures);
  spawnsHeld_ = false;
  on_ = true;
}

void TRecorder::Step(const TCommand& command) {
  if (!on_) return;
  // Past four billion steps (two years of play) the game is no longer kept.
  if (rec_.Steps == UINT32_MAX) {
    on_ = false;
    return;
  }
  ++rec_.Steps;
  // Commands A, A, B become runs of 2 and 1, so no run is empty, as the encoder needs.
  if (!rec_.Runs.empty() && rec_.Runs.back().Command == command)
    ++rec_.Runs.back().Steps;
  else
    rec_.Runs.push_back({1, command});
}

// Stamped with the number of steps so far: a call before the first step gets 0, and the list stays
// in step order.
void TRecorder::Call(RecordedCall call) {
  if (on_) rec_.Calls.push_back({rec_.Steps, call});
}

void TRecorder::SpawnsHeld(bool held) {
  if (!on_ || held == spawnsHeld_) return;
  spawnsHeld_ = held;
  Call(held ? RecordedCall::HoldSpawns : RecordedCall::FreeSpawns);
}

TRecording TRecorder::Finish(uint32_t score, uint16_t levels) {
  on_ = false;
  rec_.Score = score;
  rec_.Levels = levels;
  // The lists are moved out, so Start has to run before the recorder is used again.
  return std::move(rec_);
}

}  // namespace tw
