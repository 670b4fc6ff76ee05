// The local ten best's recordings: HiScore1.twr to HiScore10.twr in the
// settings folder beside Config.cfg, one for each row of its table. They move
// down with their rows when a better score comes in; a row without one (a
// score from before recordings, or the defaults) has no file. A file whose
// recorded score is not its row's (the table was cleared or edited since) is
// not that row's and is not given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

std::string HiScoreRecordingPath(const std::string& settingsDir, int row);  // row 1..10

// A new score took `row`: rows row..9 move down one (the tenth's goes), and
// `bytes` become row's (none when empty). Failures leave what they could.
void KeepHiScoreRecording(const std::string& settingsDir, int row, const std::vector<uint8_t>& bytes);

// Row's recording, when there is one that decodes and claims `score`.
std::optional<std::vector<uint8_t>> LoadHiScoreRecording(const std::string& settingsDir, int row, uint32_t score);

// The table was cleared: every row's recording goes.
void ForgetHiScoreRecordings(const std::string& settingsDir);

}  // namespace tw
