// The Move Building item's numbers as the world sends them: read whole
// however large, and the uses left counted one down without overflowing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/numbers_testing.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(moveItemNumbers, ReadWholeAndCountedDownWithoutOverflow) {
  for (const testing::serverNumber& c : testing::serverNumbers()) {
    const json item = {{"count", c.v}};
    EXPECT_EQ(itemNum(&item, "count"), c.whole) << c.v.dump();
  }
  // A text is read from its start, as far as it is a number.
  const json texts = {{"count", "1e300"}, {"left", "-1e300"}, {"days", "12.5 days"}};
  EXPECT_EQ(itemNum(&texts, "count"), INT64_MAX);
  EXPECT_EQ(itemNum(&texts, "left"), INT64_MIN);
  EXPECT_EQ(itemNum(&texts, "days"), 12);

  // The lowest count and uses left, one down: held at the limit.
  playScene s;
  const json least = {{"count", -1e300}, {"left", -1e300}, {"limit", 1}, {"days", 3}};
  const std::vector<std::string> lines =
      itemLines(s, &least, "movebuilding_use.items_you_will_have_left", "movebuilding_use.there_is_no_limit_on_how",
                "movebuilding_use.after_this_one_you_can_use");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(": -9,223,372,036,854,775,80"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("use -9,223,372,036,854,775,80"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace qm::desk
