#include "internal/desk/console/billing/reviewlist.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(ReviewList, DeviceIdsAreCutPastFourteenBytesAndHiddenUnderTheSwitch) {
  EXPECT_EQ(shownDevice("a1b2c3d4e5f6a7b8c9d0"), "a1b2c3d4e5f6...");
  EXPECT_EQ(shownDevice("short-dev-14ch"), "short-dev-14ch");
  EXPECT_EQ(shownDevice("fifteen-bytes-x"), "fifteen-byte...");
  EXPECT_EQ(entryLabel(json{{"kind", "address"}, {"value", "198.51.100.23"}}), "the address 198.51.100.23");
  EXPECT_EQ(entryLabel(json{{"kind", "device"}, {"value", "a1b2c3d4e5f6a7b8c9d0"}}), "the device a1b2c3d4e5f6...");
  hideOn = true;
  EXPECT_EQ(shownDevice("a1b2"), "[hidden]");
  EXPECT_EQ(entryLabel(json{{"kind", "device"}, {"value", "a1b2"}}), "the device [hidden]");
  EXPECT_EQ(entryLabel(json{{"kind", "address"}, {"value", "198.51.100.23"}}), "the address 198.51.100.23");
  hideOn = false;
}

TEST(ReviewList, AccountNamesQueriesAndStatusWords) {
  struct Case {
    json list;
    const char* want;
  } cases[] = {
      {json::array({{{"name", "held"}}, {{"account", 0}, {"id", 17}}}), "held, #17 (deleted)"},
      {json::array({{{"account", 12}, {"id", 17}}}), "#12 (deleted)"},
      {json::array({json::object(), 5, "x"}), "-"},
      {json("not a list"), "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(accountNames(c.list), c.want) << c.list.dump();
  EXPECT_EQ(formQuery(reviewQuery(0, 50, "", "", "", "")), "?limit=50&offset=0");
  EXPECT_EQ(formQuery(reviewQuery(30, 50, "10.0", "device", "block", "recent")),
            "?activity=recent&kind=device&limit=50&offset=30&q=10.0&status=block");
  EXPECT_EQ(statusLabel("block"), "should be blocked");
  EXPECT_EQ(statusLabel("odd"), "odd");
  EXPECT_EQ(statusColor(""), colText);
}

TEST(ReviewList, HeadingRowsStandWhereRecentChanges) {
  struct Case {
    std::vector<bool> recent;
    int headings;
  } cases[] = {{{true, true, true}, 1}, {{true, false, true}, 3}, {{false}, 1}, {{}, 0}, {{true, false}, 2}};
  for (const Case& c : cases) {
    reviewTab t;
    t.list = json{{"recent_days", 30}};
    for (bool r : c.recent) t.rows.push_back({{"kind", "device"}, {"value", "v"}, {"recent", r}});
    std::vector<int> entryOf;
    const auto rows = reviewRows(t, &entryOf);
    int headings = 0;
    for (const trow& r : rows) headings += r.band;
    EXPECT_EQ(headings, c.headings);
    ASSERT_EQ(entryOf.size(), rows.size());
    if (!rows.empty()) {
      EXPECT_EQ(entryOf[0], -1);
      EXPECT_EQ(rows[0].cells[0].t, c.recent[0] ? "Recent activity (used again in the last 30 days, since the ban)"
                                                : "No recent activity");
    }
  }
}

}  // namespace
}  // namespace qm::desk
