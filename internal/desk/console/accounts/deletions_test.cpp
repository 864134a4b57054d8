/*
 * Checks two text functions against tables of cases: one words the time left until a moment, the
 * other words an account's next deletion step. Both take the current time as an argument, so a
 * fixed instant in milliseconds makes the expected words exact.
 */
#include "internal/desk/console/accounts/deletions.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

TEST(TimeToWords, DaysHoursAndMinutesOfTheTimeLeft) {
  constexpr std::int64_t s = 1000, m = 60 * s, h = 60 * m, d = 24 * h, now = 1765000000000;
  struct {
    std::int64_t ahead;
    const char* want;
  } cases[] = {
      {59 * s, "1 minute"},          {90 * s, "1 minute"},      {2 * m, "2 minutes"},
      {2 * h + 5 * m + 30 * s, "2 hours 5 minutes"},             {h + 10 * s, "1 hour 0 minutes"},
      {h + m, "1 hour 1 minute"},    {25 * h, "1 day 1 hour"},  {3 * d + 4 * h, "3 days 4 hours"},
      {d + 30 * m, "1 day 0 hours"}, {0, "now"},                {-5 * m, "now"},
  };
  // Two units at most are worded and the rest is cut off, not rounded: 90 s gives "1 minute".
  for (auto& c : cases) EXPECT_EQ(timeToWords(now + c.ahead, now), c.want) << c.ahead;
}

// A next_at that is missing, 0 or not a number gives the dash, even beside a filled next_why.
TEST(DeletionNext, TheNextStepOrADash) {
  using nlohmann::json;
  constexpr std::int64_t now = 1765000000000, hour = 3600 * 1000;
  struct {
    json row;
    const char* want;
  } cases[] = {
      {json::object(), "-"},
      {{{"next_at", 0}, {"next_why", "final notice"}}, "-"},
      {{{"next_at", "soon"}}, "-"},
      {{{"next_at", now + hour}, {"next_why", "final notice"}}, "in 1 hour 0 minutes (final notice)"},
      {{{"next_at", now - hour}, {"next_why", "deletion"}}, "in now (deletion)"},
  };
  for (auto& c : cases) EXPECT_EQ(deletionNextText(c.row, now), c.want) << c.row.dump();
}

}  // namespace
}  // namespace qm::desk
