// The four built-in sound effects, as RIFF WAVE files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiogen {

struct Effect {
  std::string Name;
  int MaxPlayingCount = 0;
  std::vector<uint8_t> Wav;
};

// In list order: "Up", "Poimal", "Level", "Over".
std::vector<Effect> MakeEffects();

// PCM WAVE file from samples in -1..1 (interleaved when stereo); bits 8 or 16.
std::vector<uint8_t> WaveFile(const std::vector<double>& samples, int channels, int rate, int bits);

}  // namespace audiogen
