// Music and effects as the game controls them.
#include "shell/Form.h"

namespace tw {

void TForm1::LoadAndPlaySong(const std::string& relPath, const char* failText) {
  const int32_t handle = Music.SongLoadFromFile(ExeDir + relPath);
  if (handle == 0) {
    ShowMessage(failText);
    ConfigRec.MusicOn = 0;
    return;
  }
  MusicHandle = handle;
  Music.SongPlay(MusicHandle);
}

void TForm1::StopAllWaves() { DXWaveList1.StopAll(); }

void TForm1::PlaySound(const char* name) {
  if (ConfigRec.SoundOn) DXWaveList1.PlayWave(name);
}

void TForm1::StopSound(const char* name) {
  if (ConfigRec.SoundOn) DXWaveList1.StopWave(name);
}

}  // namespace tw
