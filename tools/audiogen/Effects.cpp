/*
 * Synthesises short sounds as buffers of doubles and packs them into PCM WAVE bytes. A generator
 * picks its own sample rate, adds its layers without regard to level, then scales the sum with
 * Normalize and in most cases fades the ends. The buffers carry neither rate nor channel count, so
 * MakeEffects repeats both when it hands them to WaveFile; a change in one place needs the same
 * change in the other, or the sound plays at the wrong speed.
 */
#include "Effects.h"

#include <algorithm>
#include <cmath>

#include "Synth.h"

namespace audiogen {
namespace {

// Counts sample frames, not values: stereo callers double the result when they size or fade an
// interleaved buffer.
size_t Frames(double seconds, int rate) { return static_cast<size_t>(std::lround(seconds * rate)); }

// The reel's ratchet: a pawl clicking over a toothed wheel, with the spool's whirr underneath.
std::vector<double> Ratchet() {
  const int rate = 22050;
  const size_t n = Frames(4.7, rate);
  std::vector<double> left(n, 0.0), right(n, 0.0);
  Rng rng(0xAE11);
  // The whirr.
  OnePole lp(300, rate), lp2(300, rate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    double w = lp2.Low(lp.Low(rng.Noise())) * 0.9 + 0.04 * std::sin(2 * kPi * 95 * t);
    left[i] += w;
    right[i] += w * 0.9;
  }
  // The clicks: about sixteen a second, each a tick and a short metallic ring.
  double t = 0.005;
  // The last click starts before 4.65 s and lasts 0.03 s, so it ends inside the 4.7 s buffer.
  while (t < 4.65) {
    size_t at = static_cast<size_t>(t * rate);
    double amp = rng.Range(0.55, 1.0);
    double pan = rng.Range(-0.25, 0.25);
    double ring = rng.Range(2600, 3100);
    // A new filter per click keeps the previous click's ringing out of this one.
    BandPass body(1500, 3, rate);
    for (size_t k = 0; k < static_cast<size_t>(0.03 * rate) && at + k < n; ++k) {
      double dt = static_cast<double>(k) / rate;
      double tick = body.Run(rng.Noise()) * std::exp(-dt / 0.0015) * 2.0;
      double ping = std::sin(2 * kPi * ring * dt) * std::exp(-dt / 0.006) * 0.5;
      double s = amp * (tick + ping);
      // The two gains add up to 2 whatever the pan: 0.25 gives 0.75 left and 1.25 right.
      left[at + k] += s * (1 - pan);
      right[at + k] += s * (1 + pan);
    }
    // Steps run from about 56 to 69 ms, longer than a 30 ms click, so clicks never overlap.
    t += 1.0 / 16.0 * rng.Range(0.9, 1.1);
  }
  std::vector<double> out(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  Normalize(out, 0.7);
  Fade(out, 2 * Frames(0.01, rate), 2 * Frames(0.08, rate));
  return out;
}

// A short wooden blip for the selection.
std::vector<double> Blip() {
  const int rate = 22050;
  const size_t n = Frames(0.07, rate);
  std::vector<double> out(2 * n);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    // The 1 ms rise starts from zero, so the Fade below needs no fade-in.
    double env = std::min(1.0, t / 0.001) * std::exp(-t / 0.018);
    double s = (std::sin(2 * kPi * 1320 * t) + 0.35 * std::sin(2 * kPi * 2640 * t) +
                0.15 * std::sin(2 * kPi * 3960 * t)) * env;
    out[2 * i] = out[2 * i + 1] = s;
  }
  Normalize(out, 0.45);  // levels: every effect sits within a few dB of the music
  Fade(out, 0, 2 * Frames(0.008, rate));
  return out;
}

// A band-limited brassy tone added into `out` from `start` for `seconds`.
void Brass(std::vector<double>& out, int rate, double start, double seconds, double hz, double amp) {
  size_t from = Frames(start, rate), len = Frames(seconds, rate);
  for (size_t k = 0; k < len && from + k < out.size(); ++k) {
    double t = static_cast<double>(k) / rate;
    double attack = std::min(1.0, t / 0.02);
    // Reaches zero as the note ends; a 0.14 s note holds full level from 0.02 to 0.09 s.
    double release = std::min(1.0, (seconds - t) / 0.05);
    double bright = 0.4 + 0.6 * std::min(1.0, t / 0.06);
    double vib = t > 0.25 ? 0.004 * std::sin(2 * kPi * 5.5 * t) : 0.0;
    double s = 0;
    // Harmonics stop at 45% of the rate, short of the half where they would alias: at 12000 Hz the
    // limit is 5400 Hz, so a 392 Hz note gets 13.
    for (int h = 1; h * hz < rate * 0.45; ++h)
      s += std::pow(bright, h - 1) / h * std::sin(2 * kPi * h * hz * (1 + vib) * t);
    out[from + k] += amp * attack * std::max(0.0, release) * s;
  }
}

// The level fanfare: a rising call and a held major chord.
std::vector<double> Fanfare() {
  const int rate = 12000;
  std::vector<double> out(Frames(1.8, rate), 0.0);
  const double G4 = NoteHz(67), C5 = NoteHz(72), E5 = NoteHz(76), G5 = NoteHz(79), C6 = NoteHz(84);
  Brass(out, rate, 0.00, 0.14, G4, 1.0);
  Brass(out, rate, 0.15, 0.14, C5, 1.0);
  Brass(out, rate, 0.30, 0.14, E5, 1.0);
  Brass(out, rate, 0.45, 0.28, G5, 1.0);
  for (double hz : {C5, E5, G5, C6}) Brass(out, rate, 0.75, 1.05, hz, 0.45);
  // The chord dies away.
  size_t from = Frames(0.9, rate);
  for (size_t i = from; i < out.size(); ++i) out[i] *= std::exp(-static_cast<double>(i - from) / rate / 0.45);
  Normalize(out, 0.45);
  Fade(out, 0, Frames(0.02, rate));
  return out;
}

// Game over: three falling steps and a drooping low note.
std::vector<double> Sting() {
  const int rate = 11025;
  std::vector<double> out(Frames(0.8, rate), 0.0);
  struct Step {
    double start, len, midi;
  } steps[] = {{0.0, 0.16, 67}, {0.17, 0.16, 66}, {0.34, 0.16, 65}, {0.51, 0.29, 64}};
  for (const Step& s : steps) {
    size_t from = Frames(s.start, rate), len = Frames(s.len, rate);
    double phase = 0;
    for (size_t k = 0; k < len && from + k < out.size(); ++k) {
      double t = static_cast<double>(k) / rate;
      double hz = NoteHz(s.midi) * (s.len > 0.2 ? 1.0 - 0.06 * t / s.len + 0.01 * std::sin(2 * kPi * 7 * t) : 1.0);
      // The phase is summed sample by sample because hz moves during the long last step; computing
      // it from t would bend the pitch wrongly.
      phase += 2 * kPi * hz / rate;
      double v = 0;
      for (int h = 1; h * hz < rate * 0.45; h += 2) v += std::sin(h * phase) / h;
      // Each step dies away like a struck note; the long last one more slowly.
      double env = std::min(1.0, t / 0.01) * std::min(1.0, (s.len - t) / 0.03) *
                   std::exp(-t / (s.len > 0.2 ? 0.12 : 0.06));
      out[from + k] += v * env;
    }
  }
  // No Fade is needed: the last step ends at 0.51 + 0.29 = 0.8 s, the end of the buffer, with its
  // envelope run down to zero.
  Normalize(out, 0.34);
  return out;
}

}  // namespace

std::vector<uint8_t> WaveFile(const std::vector<double>& samples, int channels, int rate, int bits) {
  std::vector<uint8_t> w;
  auto u16 = [&](int v) {
    w.push_back(v & 0xff);
    w.push_back((v >> 8) & 0xff);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  auto tag = [&](const char* s) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(s[i]));
  };
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * bits / 8);
  tag("RIFF");
  // 36 covers "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8). The pad byte
  // counts here but not in the data chunk's own size.
  u32(36 + dataBytes + (dataBytes & 1));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(channels * bits / 8);
  u16(bits);
  tag("data");
  u32(dataBytes);
  for (double x : samples) {
    // Without the clamp a sample beyond full scale would wrap round to the opposite sign. 8-bit
    // samples are unsigned around 128, 16-bit ones signed, so -1 becomes 1 or -32767.
    x = std::clamp(x, -1.0, 1.0);
    if (bits == 8)
      w.push_back(static_cast<uint8_t>(128 + std::lround(x * 127)));
    else
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
  }
  if (dataBytes & 1) w.push_back(0);
  return w;
}

std::vector<Effect> MakeEffects() {
  return {
      {"Up", 0, WaveFile(Ratchet(), 2, 22050, 16)},
      {"Poimal", 1, WaveFile(Blip(), 2, 22050, 16)},
      {"Level", 0, WaveFile(Fanfare(), 1, 12000, 16)},
      {"Over", 1, WaveFile(Sting(), 1, 11025, 8)},
  };
}

}  // namespace audiogen
