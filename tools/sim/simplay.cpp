// tw_simplay: plays a whole single-player game by the rules alone, from a
// seed and a command script, with no window, sound or network.
//
//   tw_simplay --data DIR --seed N (--script FILE | --bot [--write FILE]) [--record FILE]
//   tw_simplay --data DIR --replay FILE
//
// A script is run-length commands, one line each: "<steps> <move> <sink>",
// move -1, 0 or 1, sink 0 or 1; '#' starts a comment. After the script the
// rig rests until the game is over. It prints each level's end and, last,
// "score S levels L steps N". --record keeps the game as a recording
// (docs/recording-format.md); --replay plays one again and prints the same
// line with the state's hash.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SimBot.h"
#include "sim/Recording.h"
#include "sim/Replay.h"
#include "sim/Sim.h"
#include "sim/SimPictures.h"
#include "model/ConfigRecord.h"

namespace {

struct Run {
  long Steps;
  tw::TCommand Command;
};

std::vector<Run> ReadScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Run> runs;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    long steps = 0;
    int move = 0, sink = 0;
    if (!(words >> steps)) continue;
    if (!(words >> move >> sink) || steps < 1 || move < -1 || move > 1 || sink < 0 || sink > 1)
      throw std::runtime_error(path + ":" + std::to_string(n) + ": expected '<steps> <-1|0|1> <0|1>'");
    runs.push_back({steps, {static_cast<int8_t>(move), sink == 1}});
  }
  return runs;
}

int Usage() {
  std::fputs("usage: tw_simplay --data DIR --seed N (--script FILE | --bot [--write FILE]) [--record FILE]\n"
             "       tw_simplay --data DIR --replay FILE\n"
             "  plays a single-player game by the rules alone and prints its score\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, script, write, record, replay;
  uint64_t seed = 1;
  bool bot = false;
  long maxSteps = 10L * 60 * 1000 / tw::kStepMs * 6;  // an hour of play
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--data") data = value();
    else if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--script") script = value();
    else if (a == "--bot") bot = true;
    else if (a == "--write") write = value();
    else if (a == "--record") record = value();
    else if (a == "--replay") replay = value();
    else if (a == "--max-steps") maxSteps = std::strtol(value().c_str(), nullptr, 10);
    else return Usage();
  }
  if (data.empty() || (replay.empty() && script.empty() == !bot)) return Usage();
  try {
    const tw::TSimPictures pictures =
        tw::LoadSimPictures({data + "/GameImgs.dxg", data + "/MenuImgs.dxg"});
    if (!replay.empty()) {
      std::ifstream in(replay, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + replay);
      std::vector<uint8_t> bytes;
      char c;
      while (bytes.size() <= tw::kRecordingMaxBytes && in.get(c)) bytes.push_back(static_cast<uint8_t>(c));
      const tw::TReplayResult r = tw::Replay(bytes, pictures);
      if (!r.Ok) throw std::runtime_error(replay + ": " + r.Error);
      std::printf("score %u levels %u steps %u hash %016llx\n", r.Score, r.Levels, r.Steps,
                  static_cast<unsigned long long>(r.StateHash));
      return 0;
    }
    tw::PlayState play;
    tw::TSim sim(play, pictures);
    sim.Seed(seed);
    sim.StartSinglePlayer();
    const std::vector<Run> runs = script.empty() ? std::vector<Run>{} : ReadScript(script);
    size_t run = 0;
    long left = runs.empty() ? 0 : runs[0].Steps;
    std::vector<Run> played;
    tw::TSimBot player(sim, play);
    tw::TRecorder recorder;
    recorder.Start(seed, pictures);
    while (!sim.GameOver() && static_cast<long>(sim.Steps()) < maxSteps) {
      tw::TCommand c;
      if (bot) {
        c = player.Decide();
      } else if (run < runs.size()) {
        c = runs[run].Command;
        if (--left == 0 && ++run < runs.size()) left = runs[run].Steps;
      }
      if (!played.empty() && played.back().Command == c)
        ++played.back().Steps;
      else
        played.push_back({1, c});
      recorder.Step(c);
      sim.Step(c);
      for (const tw::TSimEvent& e : sim.TakeEvents()) {
        if (e.Kind == tw::SimEvent::LevelWon)
          std::printf("level %d won at step %llu\n", e.A, static_cast<unsigned long long>(sim.Steps()));
        if (e.Kind == tw::SimEvent::TimeUp)
          std::printf("time up in level %d at step %llu\n", play.Level, static_cast<unsigned long long>(sim.Steps()));
      }
    }
    if (!write.empty()) {
      std::ofstream out(write);
      out << "# tw_simplay --seed " << seed << "\n";
      for (const Run& r : played) out << r.Steps << ' ' << int(r.Command.Move) << ' ' << int(r.Command.Sink) << '\n';
    }
    if (!record.empty()) {
      const uint32_t score = tw::UnmaskScore(sim.Rig(0).Score);
      const auto bytes = tw::EncodeRecording(recorder.Finish(score, static_cast<uint16_t>(play.Level - 1)));
      std::ofstream out(record, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + record);
    }
    std::printf("score %u levels %d steps %llu\n", tw::UnmaskScore(sim.Rig(0).Score), play.Level - 1,
                static_cast<unsigned long long>(sim.Steps()));
    return sim.GameOver() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_simplay: %s\n", e.what());
    return 1;
  }
}
