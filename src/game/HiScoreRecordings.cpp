/*
 * Stores recordings as one file per table row, so a change of rows means renaming files. A new
 * recording first shifts the lower rows down and then takes its place, while loading decodes the
 * file and compares its score before handing back the bytes. File system failures land in error
 * codes that are not reported to the caller.
 */
#include "game/HiScoreRecordings.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/Recording.h"

namespace tw {

namespace fs = std::filesystem;

std::string HiScoreRecordingPath(const std::string& settingsDir, int row) {
  return settingsDir + "HiScore" + std::to_string(row) + ".twr";
}

void KeepHiScoreRecording(const std::string& settingsDir, int row, const std::vector<uint8_t>& bytes) {
  if (row < 1 || row > 10) return;
  std::error_code ec;
  // Works from the bottom up so no file is overwritten before it has moved: for row 8, 9 goes to
  // 10, then 8 to 9. An empty row moves down too, by removing the file below it.
  for (int i = 10; i > row; --i) {
    const std::string above = HiScoreRecordingPath(settingsDir, i - 1);
    const std::string here = HiScoreRecordingPath(settingsDir, i);
    if (fs::exists(above, ec))
      fs::rename(above, here, ec);
    else
      fs::remove(here, ec);
  }
  const std::string path = HiScoreRecordingPath(settingsDir, row);
  fs::remove(path, ec);
  if (bytes.empty()) return;
  // Written whole under another name first: a row never holds half a file.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out a buffered write failure before the rename; the row then stays without a
    // file.
    if (!out.flush()) {
      out.close();
      fs::remove(part, ec);
      return;
    }
  }
  fs::rename(part, path, ec);
}

std::optional<std::vector<uint8_t>> LoadHiScoreRecording(const std::string& settingsDir, int row, uint32_t score) {
  std::ifstream in(HiScoreRecordingPath(settingsDir, row), std::ios::binary);
  if (!in) return std::nullopt;
  // Reading stops at one byte past kRecordingMaxBytes, so an oversized file is not loaded whole.
  std::vector<uint8_t> bytes;
  char c;
  while (bytes.size() <= kRecordingMaxBytes && in.get(c)) bytes.push_back(static_cast<uint8_t>(c));
  const TDecodedRecording d = DecodeRecording(bytes);
  if (!d.Ok || d.Recording.Score != score) return std::nullopt;
  return bytes;
}

void ForgetHiScoreRecordings(const std::string& settingsDir) {
  std::error_code ec;
  for (int row = 1; row <= 10; ++row) fs::remove(HiScoreRecordingPath(settingsDir, row), ec);
}

}  // namespace tw
