// The time left until a planned world opens, as a table of worked cases.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/sched.h"

namespace qm::desk {
namespace {

TEST(schedTexts, TimeLeftInWords) {
  const utcTime now{std::chrono::seconds(1'800'000'000)};
  const std::int64_t base = 1'800'000'000'000, s = 1000, m = 60 * s, h = 60 * m;
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5 * m, "the date has passed"},
      {0, "the date has passed"},
      {30 * s, "in 0 minutes"},
      {h + 59 * m + 59 * s, "in 119 minutes"},
      {2 * h, "in 2 hours"},
      {47 * h + 59 * m, "in 47 hours"},
      {48 * h, "in 2 days"},
      {24 * 10 * h - 1, "in 9 days"},
  };
  for (auto& [d, text] : cases) EXPECT_EQ(schedUntil(base + d, now), text) << d;
}

}  // namespace
}  // namespace qm::desk
