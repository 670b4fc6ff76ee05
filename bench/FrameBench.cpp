// Frame, start-up, message and memory benchmarks (make bench). Each frame
// benchmark runs the frame handler through the form's own timer: input poll,
// move pass, free pass, draw pass on the SDL software renderer at 800x600,
// the screen's texts, and the present to the offscreen surface.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <cstdint>
#include <memory>

#include "BenchScenes.h"
#include "platform/Pictures.h"

namespace tw::bench {
namespace {

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// ---------------------------------------------------------------- frames

// The share of the frames that were presented (the others showed nothing new).
void CountPresents(benchmark::State& state, ISurface& s, int before) {
  state.counters["presented"] =
      benchmark::Counter(double(s.PresentCount() - before) / double(std::max<int64_t>(1, state.iterations())));
}

// /redrawn:0 as the game runs it (the offscreen surface draws a frame again
// only where it differs from the last), /redrawn:1 every frame drawn whole
// (as the window's renderer does, and as every frame was drawn before).
void BM_FrameFullScene(benchmark::State& state) {
  FullScene scene;
  for (int i = 0; i < 60; ++i) scene.Frame();  // warm: textures and texts made once
  const bool redrawn = state.range(0) != 0;
  const int presents = scene.H().Surface().PresentCount();
  int n = 0;
  for (auto _ : state) {
    if (redrawn) scene.H().Surface().Invalidate();
    scene.Frame();
    if (++n % 30 == 0) {
      state.PauseTiming();
      scene.TopUp();
      scene.Pump();
      state.ResumeTiming();
    }
  }
  TForm1& f = scene.H().F();
  CountPresents(state, scene.H().Surface(), presents);
  state.counters["sprites"] = f.DXSpriteEngine1.Count();
  state.counters["fish"] = f.FishCount;
  state.counters["objects"] = f.ObjectCount;
  state.counters["players"] = f.PlayerCount();
  if (f.CurScreen != "Game") state.SkipWithError(("left the match for " + f.CurScreen).c_str());
}
BENCHMARK(BM_FrameFullScene)->ArgName("redrawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The main menu standing still: /redrawn:0 as the game runs it (the frame is
// like the last one and is not drawn again), /redrawn:1 drawn and presented
// every time (what a change on the menu costs).
void BM_FrameMainMenu(benchmark::State& state) {
  test::Harness h(Options());
  h.Frames(60);
  const bool redrawn = state.range(0) != 0;
  const int presents = h.Surface().PresentCount();
  for (auto _ : state) {
    if (redrawn) h.Surface().Invalidate();
    h.Frames(1);
  }
  CountPresents(state, h.Surface(), presents);
  if (h->CurScreen != "Menu") state.SkipWithError("not on the menu");
}
BENCHMARK(BM_FrameMainMenu)->ArgName("redrawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A help page drawn and presented every time (standing still it costs what
// the still menu does).
void BM_FrameHelpPage(benchmark::State& state) {
  test::Harness h(Options());
  h->ShowHelp();
  for (int p = 1; p < state.range(0); ++p) h->TurnHelpPage(+1);
  h.Frames(60);
  const int presents = h.Surface().PresentCount();
  for (auto _ : state) {
    h.Surface().Invalidate();
    h.Frames(1);
  }
  CountPresents(state, h.Surface(), presents);
  state.counters["page"] = h->HelpPageNo;
  if (h->CurScreen != "Help") state.SkipWithError("not on the help pages");
}
BENCHMARK(BM_FrameHelpPage)->DenseRange(1, 7)->Unit(benchmark::kMicrosecond);

// The floors a frame is compared with: a frame of nothing but an opaque
// 800x600 background on the same surface (drawn and presented), and a plain
// copy of the frame's bytes.
void BM_FrameBackgroundOnly(benchmark::State& state) {
  test::Harness h(Options());
  const TPictureCollection& pics = h->DXImageList1;
  const TImageData* bg = nullptr;
  for (int i = 0; i < pics.Count() && !bg; ++i) {
    const TPictureItem& p = pics.Item(i);
    if (!p.Image || p.Image->Width != kSurfaceWidth || p.Image->Height != kSurfaceHeight) continue;
    p.Image->Ensure();
    if (std::all_of(p.Image->Pixels.begin(), p.Image->Pixels.end(), [](uint32_t px) { return (px >> 24) == 0xFF; }))
      bg = p.Image.get();
  }
  if (!bg) {
    state.SkipWithError("no opaque background");
    return;
  }
  ISurface& s = h.Surface();
  const TRect frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  for (auto _ : state) {
    s.Invalidate();
    s.ClearSurface();
    s.DrawImage(*bg, frame, frame);
    s.ShowFrame();
  }
}
BENCHMARK(BM_FrameBackgroundOnly)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint32_t> from(size_t(kSurfaceWidth) * kSurfaceHeight, 0x00336699u), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- start-up

// From nothing to the first presented frame: the surface, Config.cfg, both
// archives, the menu, the fonts the first frame opens.
void BM_StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto h = std::make_unique<test::Harness>(Options());
    h->Frames(1);
    benchmark::DoNotOptimize(h->F().FrameCount);
    state.PauseTiming();
    h.reset();  // the form and its folder go away untimed
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same once, in a fresh process (--benchmark_filter=ColdStartup alone):
// SDL, fontconfig and the font library start from nothing too.
void BM_ColdStartup(benchmark::State& state) {
  for (auto _ : state) {
    auto h = std::make_unique<test::Harness>(Options());
    h->Frames(1);
    benchmark::DoNotOptimize(h->F().FrameCount);
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdStartup)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---------------------------------------------------------------- messages

// DXPlay1Message during a match: the mix a host receives from five players
// (mostly boat positions, some catches and score reports).
void BM_DXPlay1Message(benchmark::State& state) {
  FullScene scene;
  TForm1& f = scene.H().F();
  const auto& players = scene.Host().Players();
  struct Msg {
    std::vector<uint8_t> Bytes;
  };
  std::vector<Msg> mix;
  for (int i = 0; i < 16; ++i)
    mix.push_back({{static_cast<uint8_t>(100 + 10 * i), 1, static_cast<uint8_t>(240 + i), 0}});  // position
  mix.push_back({{22, 0, 0, 0, 3, 0, 0, 0, 0x10, 0x27, 0, 0}});  // score report
  mix.push_back({{33, 200, static_cast<uint8_t>(f.Level), 0, 0}});  // a fish nobody has
  mix.push_back({{37, 1, 0, 0, 0}});                              // ready
  size_t k = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const Msg& m = mix[k++ % mix.size()];
    const TDXPlayPlayer& from = players[1 + (k % 5)];
    f.DXPlay1Message(from, m.Bytes.data(), static_cast<int>(m.Bytes.size()));
    ++n;
    if ((n & 1023) == 0) {
      state.PauseTiming();
      scene.Pump();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(n);
  // The messages did their work: the boats stand where the last positions put them.
  int moved = 0;
  for (int i = 1; i < 6; ++i)
    if (f.Players[static_cast<size_t>(i)] && f.Players[static_cast<size_t>(i)]->SentX >= 100) ++moved;
  state.counters["boats_moved"] = moved;
}
BENCHMARK(BM_DXPlay1Message);

// ---------------------------------------------------------------- memory

// Peak resident memory after start-up and 600 frames of a full match. Run it
// alone (--benchmark_filter=PeakMemory) so nothing else counts.
void BM_PeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    const long before = PeakRssKb();
    FullScene scene;
    state.counters["after_startup_MB"] = PeakRssKb() / 1024.0;
    for (int i = 0; i < 600; ++i) {
      scene.Frame();
      if (i % 30 == 0) {
        scene.TopUp();
        scene.Pump();
      }
    }
    state.counters["peak_rss_MB"] = PeakRssKb() / 1024.0;
    state.counters["process_start_MB"] = before / 1024.0;
  }
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
