// The project's own seeded pseudo-random generator: the same seed gives the
// same values with every compiler and library, which <random>'s
// distributions do not promise. SplitMix64.
#pragma once

#include <cstdint>

namespace qm::desk {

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
};

}  // namespace qm::desk
