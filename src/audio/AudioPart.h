// The game's form, sound floor: songs and effects, each heard only while the
// player's switch for it is on.
#pragma once

#include <string>

#include "online/OnlinePart.h"

namespace tw {

class TAudioPart : public TOnlinePart {
 public:
  using TOnlinePart::TOnlinePart;
  // Loads and plays a song; on failure shows `failText` and clears MusicOn.
  void LoadAndPlaySong(const std::string& relPath, const char* failText = "Can't load music.") override;
  void StopAllWaves() override;
  void PlaySound(const char* name) override;  // only while SoundOn
  void StopSound(const char* name) override;  // only while SoundOn
};

}  // namespace tw
