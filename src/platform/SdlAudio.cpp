// Placeholder mixer: accepts every call and plays nothing.
#include "platform/Audio.h"

namespace tw {
namespace {
class SilentAudio : public IAudioDevice {
 public:
  int Count() const override { return 4; }
  std::string Name(int i) const override {
    static const char* names[] = {"Up", "Poimal", "Level", "Over"};
    return names[i];
  }
  void PlayWave(int) override {}
  void StopWave(int) override {}
  int32_t SongLoadFromFile(const std::string&) override { return ++last_; }
  void SongPlay(int32_t) override {}
  void SongStop(int32_t) override {}

 private:
  int32_t last_ = 0;
};
}  // namespace

std::unique_ptr<IAudioDevice> CreateMixerAudio() { return std::make_unique<SilentAudio>(); }

}  // namespace tw
