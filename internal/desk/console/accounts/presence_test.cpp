// The time in the worlds on the profile page: where the account is now and
// its hours a day per world.
#include "internal/desk/console/accounts/presence.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(presencePure, ActiveWorldsByNameElseId) {
  struct Case {
    json presence;
    std::string want;
  };
  for (const auto& c : {
           Case{json::object(), ""},
           Case{json::array(), ""},  // not an object: none
           Case{{{"active_now", json::array()}}, ""},
           Case{{{"active_now", {{{"name", "Aldermoor"}, {"world", "w1"}}, {{"name", ""}, {"world", "w3"}}}}},
                "Aldermoor, w3"},
           Case{{{"active_now", {{{"world", "w2"}}, 7}}}, "w2, "},  // a non-object entry has neither
       })
    EXPECT_EQ(activeWorldsText(c.presence), c.want) << c.presence.dump();
}

TEST(presencePure, HoursLinesAndWorldRows) {
  // No world rows: only the "nothing tracked" line, whatever "avg" holds.
  presenceLines none = presenceOf({{"avg", {{"d7", 3.0}}}, {"tracked_since_ms", 1765000000000}});
  EXPECT_EQ(none.hours, "nothing tracked yet (the time in the worlds is counted from the day tracking began)");
  EXPECT_EQ(none.since, "");
  EXPECT_TRUE(none.rows.empty());

  json pr = {{"avg", {{"d7", 1.26}, {"d30", 0.8}}},
             {"worlds",
              {{{"name", "Aldermoor"}, {"world", "w1"}, {"d7", 1}, {"d30", 0.64}, {"life", 0.4}, {"total_hours", 210.56}},
               {{"name", ""}, {"world", "w3"}},
               {{"name", "Old Cup"}, {"world", "cup"}, {"removed", true}}}}};
  presenceLines l = presenceOf(pr);
  // One decimal each; a missing number reads 0.0 h.
  EXPECT_EQ(l.hours, "last 7 days 1.3 h, last 30 days 0.8 h, whole tracked life 0.0 h");
  EXPECT_EQ(l.since, "");  // no "tracked_since_ms": no row
  ASSERT_EQ(l.rows.size(), 3u);
  auto texts = [](const trow& r) {
    std::vector<std::string> out;
    for (const cell& c : r.cells) out.push_back(c.t);
    return out;
  };
  EXPECT_EQ(texts(l.rows[0]), (std::vector<std::string>{"Aldermoor", "1.0 h", "0.6 h", "0.4 h", "210.6 h"}));
  EXPECT_EQ(texts(l.rows[1]), (std::vector<std::string>{"w3", "0.0 h", "0.0 h", "0.0 h", "0.0 h"}));
  EXPECT_EQ(texts(l.rows[2]), (std::vector<std::string>{"Old Cup (removed)", "0.0 h", "0.0 h", "0.0 h", "0.0 h"}));

  pr["tracked_since_ms"] = 1765000000000;
  EXPECT_EQ(presenceOf(pr).since, fmtMs(1765000000000));
}

}  // namespace
}  // namespace qm::desk
