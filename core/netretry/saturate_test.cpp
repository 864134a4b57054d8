#include "core/netretry/saturate.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace qm::netretry {
namespace {

// Sums and products of numbers a server sent stop at the limits; an
// overflow here would end the sanitizer build.
TEST(Saturate, StopsAtTheLimits) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  struct {
    int64_t a, b, sum, diff, product;
  } cases[] = {
      {1, 2, 3, -1, 2},
      {max, 1, max, max - 1, max},
      {max, max, max, 0, max},
      {min, -1, min, min + 1, max},
      {min, min, min, 0, max},
      {max, min, -1, max, min},
      {min, max, -1, min, min},
      {-5, max, max - 5, min, min},
      {0, min, min, max, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addSat(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(subSat(c.a, c.b), c.diff) << c.a << " - " << c.b;
    EXPECT_EQ(mulSat(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
  EXPECT_EQ(subSat<uint64_t>(1, 2), 0u);
  EXPECT_EQ(addSat<uint64_t>(~0ull, 1), ~0ull);
}

}  // namespace
}  // namespace qm::netretry
