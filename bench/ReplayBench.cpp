// Recordings (make bench; not a test): how fast the rules replay a recorded
// game on one core, as a multiple of real time (the world server's goal is
// 2,000x and more), and how large recordings are, per minute of play and for
// ten minutes. The games are the golden recordings of tests/sim and games the
// rules' bot plays for the benchmark.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "SimBot.h"
#include "model/ConfigRecord.h"
#include "sim/Recording.h"
#include "sim/Replay.h"
#include "sim/SimPictures.h"
#include "support/Harness.h"

namespace {

using namespace tw;

const TSimPictures& Pictures() {
  static const TSimPictures p = [] {
    const std::string data = test::BuildDir() + "/Data/";
    return LoadSimPictures({data + "GameImgs.dxg", data + "MenuImgs.dxg"});
  }();
  return p;
}

std::vector<uint8_t> Golden(const char* name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/sim/golden/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A game the bot plays from `seed`, recorded.
std::vector<uint8_t> BotGame(uint64_t seed) {
  PlayState play;
  TSim sim(play, Pictures());
  TRecorder rec;
  sim.Seed(seed);
  rec.Start(seed, Pictures());
  sim.StartSinglePlayer();
  TSimBot bot(sim, play);
  while (!sim.GameOver()) {
    const TCommand c = bot.Decide();
    rec.Step(c);
    sim.Step(c);
    sim.TakeEvents();
  }
  return EncodeRecording(rec.Finish(UnmaskScore(sim.Rig(0).Score), static_cast<uint16_t>(play.Level - 1)));
}

void Report(benchmark::State& state, const std::vector<uint8_t>& bytes, uint64_t steps) {
  const double playSeconds = static_cast<double>(steps) * kStepMs / 1000.0;
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["bytes_per_10min"] = static_cast<double>(bytes.size()) * 600.0 / playSeconds;
  // Seconds of play replayed per second of this thread's CPU time (the wall
  // time on a shared machine is in the Time column).
  state.counters["x_real_time"] =
      benchmark::Counter(playSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ReplayBytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  TReplayResult r;
  for (auto _ : state) {
    r = Replay(bytes, Pictures());
    benchmark::DoNotOptimize(r.StateHash);
  }
  if (!r.Ok) state.SkipWithError(r.Error.c_str());
  Report(state, bytes, r.Steps);
}

void BM_ReplayGolden(benchmark::State& state, const char* name) { ReplayBytes(state, Golden(name)); }
BENCHMARK_CAPTURE(BM_ReplayGolden, seed1, "bot-seed1.twr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayGolden, seed4, "bot-seed4.twr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayGolden, seed11, "bot-seed11.twr")->Unit(benchmark::kMillisecond);

void BM_ReplayBotGame(benchmark::State& state) { ReplayBytes(state, BotGame(static_cast<uint64_t>(state.range(0)))); }
BENCHMARK(BM_ReplayBotGame)->Arg(2)->Arg(5)->Arg(20)->Arg(42)->Unit(benchmark::kMillisecond);

// Decoding alone, the part that reads hostile bytes.
void BM_DecodeRecording(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Golden("bot-seed1.twr");
  for (auto _ : state) benchmark::DoNotOptimize(DecodeRecording(bytes).Ok);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeRecording);

}  // namespace
