/*
 * Logs each sound request as an event, in call order, and gives out song handles that index the
 * loaded paths, so a test can ask what was played and which song is heard now.
 */
#include "support/Doubles.h"

namespace tw {

RecordingAudio::RecordingAudio() : names_{"Up", "Poimal", "Level", "Over"} {}

void RecordingAudio::PlayWave(int index) { Events.push_back({"play", Name(index), 0}); }
void RecordingAudio::StopWave(int index) { Events.push_back({"stop", Name(index), 0}); }

int32_t RecordingAudio::SongLoadFromFile(const std::string& path) {
  Events.push_back({"load", path, 0});
  if (FailLoads) return 0;
  loaded_.push_back(path);
  // The new size is the handle: the first song gets 1, leaving 0 to mean a failed load.
  return static_cast<int32_t>(loaded_.size());
}

void RecordingAudio::SongPlay(int32_t handle) {
  Events.push_back({"songplay", "", handle});
  if (handle > 0 && handle <= static_cast<int32_t>(loaded_.size())) SongPlaying = loaded_[handle - 1];
}

void RecordingAudio::SongStop(int32_t handle) {
  Events.push_back({"songstop", "", handle});
  if (handle != 0) SongPlaying.clear();
}

int RecordingAudio::CountOf(const std::string& what, const std::string& arg) const {
  int n = 0;
  for (auto& e : Events)
    if (e.What == what && (arg.empty() || e.Arg == arg)) ++n;
  return n;
}

}  // namespace tw
