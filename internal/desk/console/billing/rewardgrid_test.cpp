#include "internal/desk/console/billing/rewardgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qm::desk {
namespace {

TEST(RewardGrid, SpeedUpsComeFirstByLengthThenNamesInByteOrder) {
  struct Case {
    const char* name;
    long long minutes;
    bool speedUp;
  } cases[] = {
      {"10 minutes speed-up", 10, true}, {"1 Hour", 60, true},       {"2 HOURS of speed", 120, true},
      {"1 minute", 1, true},             {"0 minutes", 0, false},     {"1 day pass", 0, false},
      {"3 hourglass", 0, false},         {"Speed-up, 1 hour", 0, false}, {"5  minutes", 0, false},
      {"7", 0, false},                   {"", 0, false},
  };
  for (const Case& c : cases) {
    auto [m, s] = speedUpMinutes(c.name);
    EXPECT_EQ(m, c.minutes) << c.name;
    EXPECT_EQ(s, c.speedUp) << c.name;
  }
  std::vector<std::string> names = {"Vision Orb", "2 hours", "0 minutes", "1 day pass", "1 hour", "10 minutes",
                                    "Banner"};
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return itemOrderLess(a, b);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"10 minutes", "1 hour", "2 hours", "0 minutes", "1 day pass", "Banner",
                                             "Vision Orb"}));
  // Equal lengths tie, so a stable sort keeps the server's order.
  EXPECT_FALSE(itemOrderLess("60 minutes", "1 hour"));
  EXPECT_FALSE(itemOrderLess("1 hour", "60 minutes"));
}

TEST(RewardGrid, RowsAreAsEvenAsTheColumnsAllow) {
  struct Case {
    double w;
    int n, cols, rows, perRow;
  } cases[] = {
      {20 + 138 * 3, 4, 3, 2, 2},   // just wide enough for 3: rows of 2 and 2
      {20 + 138 * 5, 7, 5, 2, 4},   // 4 and 3, not 5 and 2
      {20 + 138 * 5, 1, 5, 1, 1},   // the QMC cell alone
      {20 + 138 * 3 - 1, 4, 2, 2, 2},
      {50, 3, 1, 3, 1},             // narrower than one cell: still one column
      {20 + 138 * 10, 31, 10, 4, 8},
  };
  for (const Case& c : cases) {
    gridShape g = gridLayout(c.w, c.n);
    EXPECT_EQ(g.cols, c.cols) << c.w << " " << c.n;
    EXPECT_EQ(g.rows, c.rows) << c.w << " " << c.n;
    EXPECT_EQ(g.perRow, c.perRow) << c.w << " " << c.n;
  }
}

}  // namespace
}  // namespace qm::desk
