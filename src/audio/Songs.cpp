// Music and effects as the game controls them.
#include "audio/AudioPart.h"

namespace tw {

void TAudioPart::LoadAndPlaySong(const std::string& relPath, const char* failText) {
  const int32_t handle = Music.SongLoadFromFile(ExeDir + relPath);
  if (handle == 0) {
    ShowMessage(failText);
    // StartGame tests MusicOn before it loads a song, so one failure keeps later games silent
    // until the switch is set again.
    ConfigRec.MusicOn = 0;
    return;
  }
  MusicHandle = handle;
  Music.SongPlay(MusicHandle);
}

// Ignores SoundOn, so waves begun before the switch went off stop too.
void TAudioPart::StopAllWaves() { DXWaveList1.StopAll(); }

void TAudioPart::PlaySound(const char* name) {
  if (ConfigRec.SoundOn) DXWaveList1.PlayWave(name);
}

void TAudioPart::StopSound(const char* name) {
  if (ConfigRec.SoundOn) DXWaveList1.StopWave(name);
}

}  // namespace tw
