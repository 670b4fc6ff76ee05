// Scenes for the benchmarks: a form on the virtual clock with the real SDL
// software renderer (800x600, offscreen), and a six-player match on loopback.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/Scene.h"
#include "session/DXPlay.h"
#include "support/Harness.h"

namespace tw::bench {

inline test::HarnessOptions Options(std::function<std::unique_ptr<ISurface>()> surface = nullptr) {
  test::HarnessOptions o;
  o.MakeSurface = std::move(surface);
  o.Offscreen = true;
  o.Seed = 11;
  o.WriteConfig = true;
  SetConfigDefaults(o.Config);
  o.Config.Windowed = 1;
  o.Config.MusicOn = 0;  // the recording audio plays nothing either way
  return o;
}

inline void LoopbackOnly(TDXPlay& p, const std::string& guid, int port) {
  p.GUID = guid;
  p.MaxPlayers = 6;
  p.TCPIPSetting.Port = port;
  p.TCPIPSetting.HostName = "127.0.0.1";
  p.BindAddress = "127.0.0.1";
  p.BroadcastAddresses = {"127.0.0.1"};
  p.Timing.SearchMs = 50;
}

// A network match in full swing, seen by its host: six boats (or `players`),
// 10 fish (or `fish`), 10 objects, three seaweeds, bubbles and the standings
// list; drawn on the offscreen surface unless `surface` makes another.
class FullScene {
 public:
  explicit FullScene(int players = 6, int fish = 10, std::function<std::unique_ptr<ISurface>()> surface = nullptr)
      : fish_(fish), h_(Options(std::move(surface))) {
    std::random_device rd;
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08X-BE4C-4000-8000-%012llX}", rd(),
                  static_cast<unsigned long long>(rd()) << 16 | (rd() & 0xFFFF));
    const int port = 30000 + static_cast<int>(rd() % 500) * DXPlayPortSpan;
    LoopbackOnly(host_, guid, port);
    host_.SetProviderName(TDXPlay::TCPIPProvider);
    h_->DXPlay1 = &host_;
    h_->WireSession();
    h_->ConfigRec.PlayerName.Set("HOST");
    h_->ConfigRec.SessionName.Set("BENCH");
    h_->SinglePlayer = false;
    h_->Dispatch([&] { h_->CreateSession(); });
    for (int i = 1; i < players; ++i) {
      auto p = std::make_unique<TDXPlay>();
      LoopbackOnly(*p, guid, port);
      p->OnAddPlayer = [](const TDXPlayPlayer&) {};
      p->OnDeletePlayer = [](const TDXPlayPlayer&) {};
      p->OnMessage = [](const TDXPlayPlayer&, const uint8_t*, int) {};
      p->OnSessionLost = [] {};
      p->OnClose = [] {};
      p->SetProviderName(TDXPlay::TCPIPProvider);
      for (int tries = 0;; ++tries) {
        try {
          p->GetSessions();  // a join searches by itself only the first time
          p->JoinSession("BENCH", "PLAYER" + std::to_string(i));
          break;
        } catch (const std::exception&) {
          if (tries == 20) throw;
        }
      }
      others_.push_back(std::move(p));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (h_->PlayerCount() < players && std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (h_->PlayerCount() != players) throw std::runtime_error("the benchmark session did not fill");
    for (TPlayer* p : h_->Players)
      if (p) p->ReadyState = 1;
    h_->Dispatch([&] { h_->StartGame(); });
    h_.Advance(2100);  // past the level intro
    for (int i = 1; i < players; ++i) h_->NetPosition(i, static_cast<uint16_t>(80 + 120 * i), 300);
    TopUp();
  }

  // Keeps the scene full: its fish, 10 objects, some bubbles, time on the clock.
  void TopUp() {
    TForm1& f = h_.F();
    f.TimeLeft = f.LevelSeconds * 100;  // a full time bar (TimeLeft counts 10 ms ticks)
    while (f.FishCount < fish_) {
      f.Sim.SpawnFish();
      ++f.FishCount;
    }
    while (f.ObjectCount < 10) {
      f.Sim.SpawnObject();
      ++f.ObjectCount;
    }
    f.HearSim();
    int bubbles = 0;
    for (int i = 0; i < f.DXSpriteEngine1.Count(); ++i)
      if (!f.DXSpriteEngine1.Sprite(i)->Dead() && dynamic_cast<TPuzir*>(f.DXSpriteEngine1.Sprite(i))) ++bubbles;
    for (; bubbles < 6; ++bubbles) f.DXSpriteEngine1.Add<TPuzir>(f);
  }
  // What the others were sent, and what they sent, taken off the queues.
  void Pump() {
    h_->PumpSession();
    for (auto& o : others_) o->Pump();
  }
  void Frame() { h_.Frames(1); }
  test::Harness& H() { return h_; }
  TDXPlay& Host() { return host_; }

 private:
  int fish_;
  TDXPlay host_;  // outlives the form
  std::vector<std::unique_ptr<TDXPlay>> others_;
  test::Harness h_;
};

}  // namespace tw::bench
