// Sound effects (the wave list) and music (tracker modules).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw {

// The wave list: named effects with a copy limit each.
class IWaveList {
 public:
  virtual ~IWaveList() = default;
  virtual int Count() const = 0;
  virtual std::string Name(int index) const = 0;
  // Raises "Wave '%s' not found".
  int Find(const std::string& name) const;
  // Starts without waiting. MaxPlayingCount 0 adds a copy; 1 restarts the copy.
  virtual void PlayWave(int index) = 0;
  virtual void StopWave(int index) = 0;
  void PlayWave(const std::string& name) { PlayWave(Find(name)); }
  void StopWave(const std::string& name) { StopWave(Find(name)); }
  void StopAll() {
    for (int i = 0; i < Count(); ++i) StopWave(i);
  }
};

// The music library: load a module, play it, stop it.
class IMusic {
 public:
  virtual ~IMusic() = default;
  // A handle, or 0 when the file cannot be loaded.
  virtual int32_t SongLoadFromFile(const std::string& path) = 0;
  virtual void SongPlay(int32_t handle) = 0;
  // With handle 0 nothing happens.
  virtual void SongStop(int32_t handle) = 0;
};

struct WaveSpec {
  std::string Name;
  int MaxPlayingCount = 0;
  std::vector<uint8_t> Wav;  // a RIFF WAVE file
};

// The effects built into the game, in list order: "Up", "Poimal", "Level", "Over".
const std::vector<WaveSpec>& BuiltInWaves();

// The real mixer (SDL_mixer); silent and without error when no audio device is there.
// Several may exist in one process: they share the one device (and its one music stream).
class IAudioDevice : public IWaveList, public IMusic {
 public:
  // What is heard now, for tests and diagnostics.
  virtual int PlayingCopies(int index) const { return 0; }
  virtual int32_t SongHeard() const { return 0; }  // when no song is heard
  // False when nothing reaches a speaker (no sound card): every call still works, silently.
  virtual bool HasDevice() const { return false; }
};
std::unique_ptr<IAudioDevice> CreateMixerAudio();

}  // namespace tw
