// Recordings: any bytes to the decoder, and whatever decodes played again by
// the rules under a step cap. The first input byte chooses whether the rest
// is taken as it is (odd checksums and all) or sealed with a good checksum
// first, so that the body's reader is reached past the CRC.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzUtil.h"
#include "sim/Recording.h"
#include "sim/Replay.h"
#include "sim/SimPictures.h"

using namespace tw;

namespace {

uint32_t Crc32(const uint8_t* b, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

const TSimPictures& Pictures() {
  static const TSimPictures p = [] {
    const std::string data = TW_DATA_DIR;
    try {
      return LoadSimPictures({data + "/GameImgs.dxg", data + "/MenuImgs.dxg"});
    } catch (const std::exception&) {
      return TSimPictures{};  // the built-in boat and hook; fish of no size
    }
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) && bytes.size() >= 4) {
    const uint32_t c = Crc32(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(c >> (8 * i));
  }
  const TDecodedRecording d = DecodeRecording(bytes);
  if (!d.Ok) {
    FUZZ_CHECK(!d.Error.empty());
    return 0;
  }
  // What decodes encodes to bytes that decode to the same recording, no
  // longer than the input (the encoder writes the shortest varints).
  const std::vector<uint8_t> again = EncodeRecording(d.Recording);
  FUZZ_CHECK(again.size() <= bytes.size());
  const TDecodedRecording d2 = DecodeRecording(again);
  FUZZ_CHECK(d2.Ok && d2.Recording == d.Recording);

  // Played under the shipped pictures (its fingerprint made to match) and a
  // small cap; twice, to the same end.
  TRecording r = d.Recording;
  r.Rules = kRulesVersion;
  r.Pictures = PicturesFingerprint(Pictures());
  const TReplayLimits limits{.MaxSteps = 20000, .Stop = {}};
  const TReplayResult a = Replay(r, Pictures(), limits);
  FUZZ_CHECK(a.Ok == (r.Steps <= limits.MaxSteps));
  if (a.Ok) {
    const TReplayResult b = Replay(r, Pictures(), limits);
    FUZZ_CHECK(b.Ok && a.Score == b.Score && a.Levels == b.Levels && a.StateHash == b.StateHash);
    FUZZ_CHECK(a.Steps == r.Steps);
  }
  return 0;
}
