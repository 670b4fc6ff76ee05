// Test doubles of the platform's services: a desktop, an audio device and an
// HTTP client that record what the game asks of them, and a surface that
// draws nothing (the network tests' forms).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Desktop.h"
#include "platform/Http.h"
#include "platform/Surface.h"
#include "platform/Types.h"

namespace tw {

// Draws nothing, measures text roughly, records texts.
class NullSurface : public ISurface {
 public:
  void ClearSurface() override { ForgetTexts(); }
  void ShowFrame() override { CountPresent(); }
  void DrawImage(const TImageData&, const TRect&, const TRect&, int, double, int, int) override {}
  void TextOut(const TFont& f, int x, int y, const std::string& text) override { Record(f, x, y, text); }
  int TextWidth(const TFont& f, const std::string& text) override {
    return static_cast<int>(text.size()) * f.Size * 96 / 72 / 2;
  }
  int TextHeight(const TFont& f, const std::string&) override { return f.Size * 96 / 72 * 5 / 4; }
  void FrameRect(const TRect&, TColor, int) override {}
};

// Records everything; synthesized keys are handed to `KeyUpSink` at once.
class RecordingDesktop : public IDesktop {
 public:
  void ShowMessage(const std::string& text) override {
    Messages.push_back(text);
    if (OnMessage) OnMessage(text);
  }
  void OpenDocument(const std::string& target) override { Opened.push_back(target); }
  int ShowCursor(bool show) override { return cursorCount_ += show ? 1 : -1; }
  bool CapsLock() const override { return CapsLockOn; }
  void SynthesizeKeyUp(int vk) override { PendingKeys.push_back(vk); }
  void Minimize() override { ++MinimizeCount; }
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }

  bool CursorVisible() const { return cursorCount_ >= 0; }

  std::vector<std::string> Messages;
  std::vector<std::string> Opened;
  std::vector<int> PendingKeys;  // the test harness delivers these
  std::function<void(const std::string&)> OnMessage;
  bool CapsLockOn = false;
  int MinimizeCount = 0;

 private:
  int cursorCount_ = 0;
  bool terminated_ = false;
};

// What the recording audio saw.
struct AudioEvent {
  std::string What;  // "play", "stop", "load", "songplay", "songstop"
  std::string Arg;
  int32_t Handle = 0;
};

class RecordingAudio : public IWaveList, public IMusic {
 public:
  RecordingAudio();
  int Count() const override { return static_cast<int>(names_.size()); }
  std::string Name(int i) const override { return names_.at(i); }
  void PlayWave(int index) override;
  void StopWave(int index) override;
  int32_t SongLoadFromFile(const std::string& path) override;
  void SongPlay(int32_t handle) override;
  void SongStop(int32_t handle) override;
  using IWaveList::PlayWave;
  using IWaveList::StopWave;

  std::vector<AudioEvent> Events;
  bool FailLoads = false;  // every load fails
  int CountOf(const std::string& what, const std::string& arg = "") const;
  void ClearEvents() { Events.clear(); }
  std::string SongPlaying;  // path of the song heard now, empty when silent

 private:
  std::vector<std::string> names_;
  std::vector<std::string> loaded_;  // path per handle - 1
};

// Records every address and answers from a script, in order: a scripted
// body is returned, a scripted failure (or an empty script) throws.
class RecordingHttp : public IHttpClient {
 public:
  struct Reply {
    bool Fails = false;
    std::string Body;
  };
  static Reply Body(std::string body) { return Reply{false, std::move(body)}; }
  static Reply Failure(std::string why = "connection refused") { return Reply{true, std::move(why)}; }

  std::string Get(const std::string& url) override {
    Urls.push_back(url);
    if (Script.empty()) throw PlatformError("HTTP GET " + url + ": no answer");
    Reply r = std::move(Script.front());
    Script.pop_front();
    if (r.Fails) throw PlatformError("HTTP GET " + url + ": " + r.Body);
    return r.Body;
  }

  std::deque<Reply> Script;
  std::vector<std::string> Urls;
};

// Hands out HTTP clients that all go to one client, one request at a time,
// and logs every address (the session component makes a client per
// directory listing, which asks from a thread of its own).
class SharedHttp {
 public:
  explicit SharedHttp(IHttpClient& inner) : inner_(inner) {}
  std::function<std::unique_ptr<IHttpClient>()> Factory() {
    return [this] { return std::make_unique<Client>(*this); };
  }
  std::vector<std::string> Urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  struct Client : IHttpClient {
    explicit Client(SharedHttp& to) : To(to) {}
    std::string Get(const std::string& url) override {
      std::lock_guard lock(To.mutex_);
      To.urls_.push_back(url);
      return To.inner_.Get(url);
    }
    SharedHttp& To;
  };
  IHttpClient& inner_;
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

}  // namespace tw
