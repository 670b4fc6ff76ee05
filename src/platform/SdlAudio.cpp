// The mixer: sound effects on SDL_mixer channels, music through its module decoder.
//
// One SDL audio device serves every instance in the process (reference counted).
// Without a sound card the device falls back to SDL's silent "dummy" driver, so
// songs still load and effects still count their copies; if even that fails,
// songs are checked by their header and everything else is a quiet no-op.
#include <SDL.h>
#include <SDL_mixer.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/Audio.h"
#include "platform/Types.h"

namespace tw {
namespace {

constexpr int kStartChannels = 16;
constexpr int kMaxChannels = 64;

// The process's one audio device.
class SharedDevice {
 public:
  enum class Kind { None, Silent, Speaker };

  static SharedDevice& Get() {
    static SharedDevice device;
    return device;
  }

  Kind Acquire() {
    std::lock_guard lock(mu_);
    if (refs_++ == 0) kind_ = Open();
    return kind_;
  }

  void Release() {
    std::lock_guard lock(mu_);
    if (--refs_ > 0) return;
    if (kind_ != Kind::None) {
      Mix_HaltMusic();
      Mix_CloseAudio();
      Mix_Quit();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    kind_ = Kind::None;
    heard_ = nullptr;
  }

  // The song on the one music stream, whichever instance started it.
  Mix_Music* Heard() {
    std::lock_guard lock(mu_);
    return Mix_PlayingMusic() ? heard_ : nullptr;
  }
  void SetHeard(Mix_Music* m) {
    std::lock_guard lock(mu_);
    heard_ = m;
  }

 private:
  static bool OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    Mix_Init(MIX_INIT_MOD);
    Mix_AllocateChannels(kStartChannels);
    return true;
  }

  // Whether a sound device can be there at all: a sound card's device files,
  // or a sound server's socket (PulseAudio, PipeWire) that ALSA may go through.
  // Without one, the real drivers are not tried: starting one only to find no
  // device and closing it again costs about a tenth of a second (SDL waits for
  // its device-watching thread). A driver named in SDL_AUDIODRIVER is tried
  // as named, but ALSA alone is looked for like the default.
  static bool SoundPossible() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (std::getenv("PULSE_SERVER") || std::getenv("JACK_DEFAULT_SERVER")) return true;
    if (const char* named = std::getenv("SDL_AUDIODRIVER")) {
      std::string list = named;
      for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (list.compare(at, end - at, "alsa") != 0) return true;
        at = end + 1;
      }
    }
    if (fs::exists("/dev/snd", ec)) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = run && *run ? run : "/run/user/" + std::to_string(getuid());
    for (const char* socket : {"/pulse/native", "/pipewire-0"})
      if (fs::exists(runtime + socket, ec)) return true;
    return fs::exists("/run/pulse/native", ec) || fs::exists("/var/run/pulse/native", ec);
  }

  static Kind Open() {
    if (SoundPossible() && OpenMixer()) return Kind::Speaker;
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    bool silent = OpenMixer();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return silent ? Kind::Silent : Kind::None;
  }

  std::mutex mu_;
  int refs_ = 0;
  Kind kind_ = Kind::None;
  Mix_Music* heard_ = nullptr;
};

// A module we can hand to the mixer later: without any mixer, the XM header is all we check.
bool LooksLikeModule(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[60] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, "Extended Module: ", 17) == 0 && static_cast<unsigned char>(head[37]) == 0x1a;
}

class MixerAudio : public IAudioDevice {
 public:
  MixerAudio() : kind_(SharedDevice::Get().Acquire()) {
    for (const WaveSpec& spec : BuiltInWaves()) {
      Wave w{spec.Name, spec.MaxPlayingCount, nullptr};
      if (kind_ != SharedDevice::Kind::None) {
        SDL_RWops* rw = SDL_RWFromConstMem(spec.Wav.data(), static_cast<int>(spec.Wav.size()));
        w.Chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
      }
      waves_.push_back(w);
    }
  }

  ~MixerAudio() override {
    for (Wave& w : waves_)
      if (w.Chunk) Mix_FreeChunk(w.Chunk);  // halts its channels first
    auto& device = SharedDevice::Get();
    for (auto& [path, music] : loaded_) {
      if (device.Heard() == music) device.SetHeard(nullptr);
      Mix_FreeMusic(music);
    }
    device.Release();
  }

  int Count() const override { return static_cast<int>(waves_.size()); }
  std::string Name(int index) const override { return At(index).Name; }

  void PlayWave(int index) override {
    const Wave& w = At(index);
    if (!w.Chunk) return;
    if (w.MaxPlaying == 1) Halt(w.Chunk);
    if (Mix_PlayChannel(-1, w.Chunk, 0) >= 0) return;
    // Every channel busy: widen the mixer, up to a point.
    int n = Mix_AllocateChannels(-1);
    if (n >= kMaxChannels) return;
    Mix_AllocateChannels(std::min(2 * n, kMaxChannels));
    Mix_PlayChannel(-1, w.Chunk, 0);
  }

  void StopWave(int index) override {
    const Wave& w = At(index);
    if (w.Chunk) Halt(w.Chunk);
  }

  int PlayingCopies(int index) const override {
    const Wave& w = At(index);
    if (!w.Chunk) return 0;
    int copies = 0;
    for (int ch = 0, n = Mix_AllocateChannels(-1); ch < n; ++ch)
      if (Mix_Playing(ch) && Mix_GetChunk(ch) == w.Chunk) ++copies;
    return copies;
  }

  int32_t SongLoadFromFile(const std::string& path) override {
    if (kind_ == SharedDevice::Kind::None) {
      if (!LooksLikeModule(path)) return 0;
      return NewHandle(path, nullptr);
    }
    // A file loaded before is decoded once and shared by its handles.
    auto it = loaded_.find(path);
    if (it != loaded_.end()) return NewHandle(path, it->second);
    Mix_Music* music = Mix_LoadMUS(path.c_str());
    if (!music) return 0;
    loaded_[path] = music;
    return NewHandle(path, music);
  }

  void SongPlay(int32_t handle) override {
    auto it = songs_.find(handle);
    if (it == songs_.end()) return;
    heard_ = handle;
    Mix_Music* music = it->second;
    if (!music) return;
    auto& device = SharedDevice::Get();
    if (device.Heard() == music && !Mix_PausedMusic()) return;  // already heard: carry on
    if (Mix_PlayMusic(music, -1) == 0) device.SetHeard(music);
  }

  void SongStop(int32_t handle) override {
    if (handle == 0 || !songs_.count(handle)) return;
    heard_ = 0;
    if (kind_ == SharedDevice::Kind::None) return;
    Mix_HaltMusic();
    SharedDevice::Get().SetHeard(nullptr);
  }

  int32_t SongHeard() const override {
    if (heard_ == 0) return 0;
    Mix_Music* music = songs_.at(heard_);
    if (!music) return heard_;  // no mixer: heard in principle
    return SharedDevice::Get().Heard() == music ? heard_ : 0;
  }

  bool HasDevice() const override { return kind_ == SharedDevice::Kind::Speaker; }

 private:
  struct Wave {
    std::string Name;
    int MaxPlaying = 0;
    Mix_Chunk* Chunk = nullptr;
  };

  const Wave& At(int index) const {
    if (index < 0 || index >= Count())
      throw PlatformError("List index out of bounds (" + std::to_string(index) + ")");
    return waves_[index];
  }

  static void Halt(Mix_Chunk* chunk) {
    for (int ch = 0, n = Mix_AllocateChannels(-1); ch < n; ++ch)
      if (Mix_Playing(ch) && Mix_GetChunk(ch) == chunk) Mix_HaltChannel(ch);
  }

  int32_t NewHandle(const std::string& path, Mix_Music* music) {
    songs_[++lastHandle_] = music;
    return lastHandle_;
  }

  SharedDevice::Kind kind_;
  std::vector<Wave> waves_;
  std::map<std::string, Mix_Music*> loaded_;  // by path
  std::map<int32_t, Mix_Music*> songs_;       // by handle
  int32_t lastHandle_ = 0;
  int32_t heard_ = 0;
};

}  // namespace

std::unique_ptr<IAudioDevice> CreateMixerAudio() { return std::make_unique<MixerAudio>(); }

}  // namespace tw
