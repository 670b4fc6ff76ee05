/*
 * Renders the waveform of each instrument and fills in the settings a tracker module needs to play
 * it. Harmonic builds looped tones with a changing attack, Drum renders one-shot sounds from a
 * function of time, and the pluck and the pad run their own loops. BaseHz records the pitch the
 * waveform has when played at Rate, so it must follow any change of period or delay. Noise
 * generators and filters are local to each call, so the instruments can be made in any order.
 */
#include "Instruments.h"

#include <cmath>
#include <functional>

#include "Synth.h"

namespace audiogen {
namespace {

// Points read {tick, volume}, with ticks rising and volume in 0..64.
std::vector<XmEnvelopePoint> Env(std::initializer_list<XmEnvelopePoint> pts) { return pts; }

// A tone built from harmonics whose amplitudes glide from `attack` to `steady`
// over the first `attackSeconds`; after that it repeats exactly every `period`
// samples, so the loop over the last `loopPeriods` periods has no seam.
XmInstrument Harmonic(const char* name, double rate, int period, const std::vector<double>& attack,
                      const std::vector<double>& steady, double attackSeconds, int loopPeriods,
                      double breath = 0) {
  XmInstrument in;
  in.Name = name;
  in.Rate = rate;
  in.BaseHz = rate / period;
  // Rounding up to whole periods makes the loop start at phase zero. The bass needs 0.18 * 22050 /
  // 336 = 11.8 periods, so it gets 12, or 4032 samples, before its loop.
  int attackPeriods = static_cast<int>(std::ceil(attackSeconds * rate / period));
  int n = (attackPeriods + loopPeriods) * period;
  int attackLen = attackPeriods * period;
  in.Data.assign(n, 0.0);
  Rng rng(0x5eed1 + period);
  OnePole breathFilter(2500, rate);
  for (int i = 0; i < n; ++i) {
    double k = i < attackLen ? 1.0 - static_cast<double>(i) / attackLen : 0.0;
    // Squaring puts most of the change early: halfway through the attack only a quarter of the
    // difference is left.
    k *= k;
    double phase = 2.0 * kPi * (i % period) / period;
    double s = 0;
    for (size_t h = 0; h < steady.size(); ++h) {
      // Indexes both lists by the length of `steady`, so `attack` must be at least as long.
      double a = steady[h] + (attack[h] - steady[h]) * k;
      s += a * std::sin((h + 1) * phase);
    }
    // The noise is scaled by k and so is gone before the loop begins; noise inside the loop would
    // repeat as a buzz.
    if (breath > 0) s += breath * k * breathFilter.Low(rng.Noise()) * 4.0;
    in.Data[i] = s;
  }
  Normalize(in.Data, 0.9);
  in.LoopStart = attackLen;
  in.LoopLength = loopPeriods * period;
  return in;
}

// An unpitched sound rendered by f(t) at 44100 Hz.
XmInstrument Drum(const char* name, double seconds, double peak, const std::function<double(double)>& f,
                  double rate = 44100) {
  XmInstrument in;
  in.Name = name;
  in.Rate = rate;
  // Middle C: a drum triggered at C4 plays at the rate it was rendered, other notes shift its
  // pitch and length.
  in.BaseHz = 261.6256;
  int n = static_cast<int>(seconds * rate);
  in.Data.resize(n);
  // Calls f exactly once per sample, in order. The callers rely on this, since their lambdas
  // advance a phase, a noise generator or a filter at each call.
  for (int i = 0; i < n; ++i) in.Data[i] = f(i / rate);
  Normalize(in.Data, peak);
  Fade(in.Data, 0, static_cast<size_t>(rate * 0.01));
  return in;
}

}  // namespace

XmInstrument MakePluck(const char* name, double brightness, int panning) {
  // Karplus-Strong string: a noise burst circulating in a damped delay line.
  const double rate = 44100;
  const int delay = 169;
  XmInstrument in;
  in.Name = name;
  in.Rate = rate;
  // The averaging of neighbouring samples in the loop below delays the wave by another half
  // sample, so the period is 169.5 samples, about 260 Hz.
  in.BaseHz = rate / (delay + 0.5);
  Rng rng(0xC0FFEE);
  std::vector<double> line(delay);
  OnePole soften(2000 + 6000 * brightness, rate);
  for (double& x : line) x = soften.Low(rng.Noise());
  // Pluck a fifth of the way along the string: comb out some harmonics.
  std::vector<double> picked(delay);
  // Written to a second buffer because each element reads another one 33 places on, which must
  // still hold its uncombed value.
  for (int i = 0; i < delay; ++i) picked[i] = line[i] - 0.6 * line[(i + delay / 5) % delay];
  line = picked;
  int n = static_cast<int>(rate * 1.6);
  in.Data.resize(n);
  double last = 0;
  // Stays below 1 for brightness up to 1, so the string dies away: 0.35 gives about 0.9972, 0.8
  // gives 0.9988.
  const double damping = 0.996 + 0.0035 * brightness;
  for (int i = 0; i < n; ++i) {
    double x = line[i % delay];
    // The average acts as a low-pass on each trip round the line, so high partials fade sooner
    // than low ones.
    double y = damping * 0.5 * (x + last);
    last = x;
    line[i % delay] = y;
    in.Data[i] = x;
  }
  // Averaging lets a constant offset in the noise burst through almost undamped; the high-pass
  // takes it out before the peak is measured.
  OnePole dc(20, rate);
  for (double& x : in.Data) x = dc.High(x);
  Normalize(in.Data, 0.9);
  Fade(in.Data, 0, static_cast<size_t>(rate * 0.3));
  in.Panning = panning;
  in.VolumeEnvelope = Env({{0, 64}, {60, 48}, {200, 0}});
  in.Fadeout = 1200;
  return in;
}

XmInstrument MakeBass() {
  std::vector<double> attack, steady;
  for (int h = 1; h <= 14; ++h) {
    attack.push_back(1.0 / std::pow(h, 1.1));
    // The upper partials start strong and sink quickly: the second goes from about 0.47 to 0.12
    // while the fundamental stays at 1.
    steady.push_back(h == 1 ? 1.0 : 0.55 / std::pow(h, 2.2));
  }
  XmInstrument in = Harmonic("Round bass", 22050, 336, attack, steady, 0.18, 4);
  in.VolumeEnvelope = Env({{0, 64}, {8, 54}, {60, 40}, {240, 28}});
  in.Fadeout = 2400;
  return in;
}

XmInstrument MakeFlute() {
  std::vector<double> attack{0.7, 0.5, 0.35, 0.2, 0.1, 0.05}, steady{1.0, 0.28, 0.13, 0.05, 0.02, 0.01};
  XmInstrument in = Harmonic("Shore flute", 44100, 168, attack, steady, 0.08, 8, 0.25);
  in.VolumeEnvelope = Env({{0, 0}, {4, 64}, {14, 50}, {40, 0}});
  // Points count from 0, so the envelope holds at {14, 50} until key-off and only then runs on to
  // zero.
  in.SustainPoint = 2;
  in.Fadeout = 900;
  in.VibratoDepth = 3;
  in.VibratoRate = 12;
  in.VibratoSweep = 60;
  in.Panning = 136;
  return in;
}

XmInstrument MakeLead() {
  std::vector<double> attack, steady;
  for (int h = 1; h <= 14; ++h) {
    // Even harmonics get about a third of the weight of odd ones, for a hollow, reedy tone; those
    // above the eighth also halve after the attack.
    double odd = (h % 2) ? 1.0 / h : 0.35 / h;
    attack.push_back(odd * 1.2);
    steady.push_back(odd * (h > 8 ? 0.5 : 1.0));
  }
  XmInstrument in = Harmonic("Reel lead", 44100, 168, attack, steady, 0.06, 8);
  in.VolumeEnvelope = Env({{0, 0}, {2, 64}, {10, 52}, {30, 0}});
  in.SustainPoint = 2;
  in.Fadeout = 1400;
  in.VibratoDepth = 4;
  in.VibratoRate = 14;
  in.VibratoSweep = 40;
  in.Panning = 128;
  return in;
}

XmInstrument MakePad(const char* name, int attackTicks, int fadeout) {
  // Every partial completes a whole number of cycles in the loop; each has a
  // twin one cycle faster, which gives a slow chorus beat.
  const double rate = 22050;
  const int cycles = 64, period = 84, n = cycles * period;
  XmInstrument in;
  in.Name = name;
  in.Rate = rate;
  in.BaseHz = rate / period;
  in.Data.resize(n);
  for (int i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / n;
    double s = 0;
    for (int h = 1; h <= 8; ++h) {
      double a = 1.0 / std::pow(h, 1.5);
      s += a * std::sin(2 * kPi * h * cycles * t);
      // The twin beats about 4.1 times a second (22050 / 5376). The offset h staggers the partials
      // so that they don't all swell together.
      s += 0.8 * a * std::sin(2 * kPi * (h * cycles + 1) * t + h);
    }
    in.Data[i] = s;
  }
  Normalize(in.Data, 0.9);
  in.LoopStart = 0;
  in.LoopLength = n;
  uint16_t a = static_cast<uint16_t>(attackTicks);
  // attackTicks must be at least 1 to keep the ticks rising. 24 gives points at 0, 24, 50 and 248,
  // with the hold at 50.
  in.VolumeEnvelope = Env({{0, 0}, {a, 56}, {static_cast<uint16_t>(2 * a + 2), 48}, {static_cast<uint16_t>(2 * a + 200), 24}});
  in.SustainPoint = 2;
  in.Fadeout = fadeout;
  in.Panning = 112;
  return in;
}

XmInstrument MakeKick() {
  double phase = 0;
  Rng rng(7);
  return Drum("Kick", 0.42, 0.95, [&](double t) {
    double f = 46 + 120 * std::exp(-t / 0.035);
    // The pitch falls from 166 towards 46 Hz, so the phase is accumulated. The 44100 here must
    // equal Drum's default rate.
    phase += 2 * kPi * f / 44100;
    double click = t < 0.004 ? rng.Noise() * (1 - t / 0.004) * 0.3 : 0;
    return std::sin(phase) * std::exp(-t / 0.22) + click;
  });
}

XmInstrument MakeSnare() {
  Rng rng(11);
  OnePole hp(1200, 44100), lp(9000, 44100);
  double phase = 0;
  XmInstrument in = Drum("Snare", 0.3, 0.9, [&](double t) {
    phase += 2 * kPi * (185 + 40 * std::exp(-t / 0.01)) / 44100;
    double tone = std::sin(phase) * std::exp(-t / 0.045) * 0.55;
    // The noise decays over 80 ms against 45 ms for the tone, so the snare ends as a rattle.
    double noise = lp.Low(hp.High(rng.Noise())) * std::exp(-t / 0.08);
    return tone + noise;
  });
  in.Panning = 120;
  return in;
}

XmInstrument MakeRim() {
  Rng rng(13);
  BandPass bp(1700, 6, 44100);
  XmInstrument in = Drum("Rim", 0.12, 0.8, [&](double t) {
    return bp.Run(rng.Noise()) * 3 * std::exp(-t / 0.012) + std::sin(2 * kPi * 820 * t) * std::exp(-t / 0.02) * 0.5;
  });
  in.Panning = 150;
  return in;
}

XmInstrument MakeHat(bool open) {
  Rng rng(open ? 17 : 19);
  OnePole hp(7000, 44100), hp2(5000, 44100);
  // The decay time fits the length: the open hat lasts about four time constants and the closed
  // one nearly six, so little is left to cut off.
  double tau = open ? 0.11 : 0.014;
  XmInstrument in = Drum(open ? "Open hat" : "Closed hat", open ? 0.45 : 0.08, 0.7, [&](double t) {
    return hp2.High(hp.High(rng.Noise())) * std::exp(-t / tau);
  });
  in.Panning = 168;
  return in;
}

XmInstrument MakeShaker() {
  Rng rng(23);
  OnePole hp(4500, 44100), lp(11000, 44100);
  XmInstrument in = Drum("Shaker", 0.14, 0.6, [&](double t) {
    double env = t < 0.02 ? t / 0.02 : std::exp(-(t - 0.02) / 0.035);
    return lp.Low(hp.High(rng.Noise())) * env;
  });
  in.Panning = 96;
  return in;
}

XmInstrument MakeSurf() {
  // A wave washing in and drawing back: low noise whose brightness follows the swell.
  const double rate = 22050, seconds = 5.0;
  Rng rng(29);
  OnePole lp(400, rate), lp2(400, rate);
  XmInstrument in = Drum(
      "Surf", seconds, 0.8,
      [&](double t) {
        double swell = std::sin(kPi * t / seconds);
        swell = swell * swell * (t < 1.4 ? 1.0 : 1.0);
        double cutoff = 250 + 1600 * swell * swell;
        // Retuned for every sample so the wave brightens as it rises: the cutoff is 650 Hz at 1.25
        // s and peaks at 1850 Hz at 2.5 s.
        lp.Set(cutoff, rate);
        lp2.Set(cutoff * 1.3, rate);
        return lp2.Low(lp.Low(rng.Noise())) * swell;
      },
      rate);
  in.Panning = 128;
  return in;
}

}  // namespace audiogen
