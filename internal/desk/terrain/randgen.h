// The project's own seeded pseudo-random generator: the same seed gives the
// same values with every compiler and library, which <random>'s
// distributions do not promise. SplitMix64. It sits here, below every room,
// so the terrain painter and the application share one generator.
#pragma once

#include <cstdint>

namespace qm::terrain {

struct randGen {
  uint64_t state;
  explicit randGen(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), from the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in 0..k inclusive (k ≥ 0): the top 32 bits scaled by k + 1, one
  // draw each, so every machine takes the same number of draws.
  int upTo(int k) { return static_cast<int>(((next() >> 32) * (static_cast<uint64_t>(k) + 1)) >> 32); }
};

}  // namespace qm::terrain
