// The form's one random generator: Random(n) is uniform in 0 .. n-1.
#pragma once

#include <cstdint>
#include <random>

namespace tw {

class TRandom {
 public:
  void Seed(uint64_t s) { gen_.seed(s); }
  // 64 bits of the stream, as a seed for another.
  uint64_t Next() { return gen_(); }
  int Random(int n) {
    if (n <= 0) return 0;
    return static_cast<int>(gen_() % static_cast<uint64_t>(n));
  }

 private:
  std::mt19937_64 gen_{12345};
};

}  // namespace tw
