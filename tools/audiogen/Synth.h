// Small, deterministic synthesis helpers shared by the music and effect generators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace audiogen {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: the same noise on every build.
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Uniform in [-1, 1).
  double Noise() { return static_cast<double>(Next()) / 2147483648.0 - 1.0; }
  // Uniform in [lo, hi).
  double Range(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(Next()) / 4294967296.0); }

 private:
  uint32_t s_;
};

// One-pole low-pass; cutoff in Hz.
class OnePole {
 public:
  OnePole(double cutoff, double rate) { Set(cutoff, rate); }
  void Set(double cutoff, double rate) { a_ = 1.0 - std::exp(-2.0 * kPi * cutoff / rate); }
  double Low(double x) { return y_ += a_ * (x - y_); }
  double High(double x) { return x - Low(x); }

 private:
  double a_ = 0, y_ = 0;
};

// Two-pole resonant band-pass (RBJ biquad, constant peak gain).
class BandPass {
 public:
  BandPass(double freq, double q, double rate) {
    double w = 2.0 * kPi * freq / rate, alpha = std::sin(w) / (2.0 * q);
    double a0 = 1.0 + alpha;
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2.0 * std::cos(w) / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  double Run(double x) {
    double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

inline double Peak(const std::vector<double>& v) {
  double p = 0;
  for (double x : v) p = std::max(p, std::fabs(x));
  return p;
}

inline void Normalize(std::vector<double>& v, double peak) {
  double p = Peak(v);
  if (p <= 0) return;
  for (double& x : v) x *= peak / p;
}

// Linear fades at both ends, in samples.
inline void Fade(std::vector<double>& v, size_t in, size_t out) {
  for (size_t i = 0; i < in && i < v.size(); ++i) v[i] *= static_cast<double>(i) / in;
  for (size_t i = 0; i < out && i < v.size(); ++i) v[v.size() - 1 - i] *= static_cast<double>(i) / out;
}

inline double NoteHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

}  // namespace audiogen
