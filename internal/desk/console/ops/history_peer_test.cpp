// The World history tab against the local peer: opened from the Worlds
// list, a world chosen by a click on its row, a failed reload and a good
// one, and left again.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/ops/history.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class historyTabTest : public testing::opsPeerTest {
 protected:
  historyTab& hist() { return *console().history; }
};

TEST_F(historyTabTest, OpenedChosenReloadedAndLeft) {
  asSigrid();
  pressIn("w.list", "w.history");
  ASSERT_TRUE(idle());
  ASSERT_EQ(console().tab, tabHistory);
  ASSERT_TRUE(hist().loaded);
  EXPECT_EQ(hist().err, "");
  ASSERT_GE(hist().list.size(), 3u);
  EXPECT_TRUE(worlds().loaded);  // the world list stays beside it

  // Newest first, every world dated as its own page dates it: a running
  // world's launch is its open date, a removed one is there with its end,
  // and a planned world that does not exist yet is not.
  std::map<std::string, json> byName;
  double last = 1e18;
  for (const json& w : hist().list) {
    byName[js(w["name"])] = w;
    const double made = jn(w["created_ms"]) > 0 ? jn(w["created_ms"]) : jn(w["shut_down_ms"]);
    EXPECT_GT(made, 0) << w.dump();
    EXPECT_LE(made, last) << w.dump();
    last = made;
  }
  EXPECT_EQ(byName.count("Ironmarsh Spring Cup"), 0u);
  ASSERT_EQ(byName.count("Old Autumn Cup"), 1u);
  EXPECT_EQ(js(byName["Old Autumn Cup"]["end"]), "removed");
  ASSERT_EQ(byName.count("Brightfen"), 1u);
  openWorld("w2");
  EXPECT_EQ(jn(byName["Brightfen"]["launched_ms"]), jn(worlds().world()["opened"]));
  EXPECT_GT(jn(byName["Brightfen"]["launched_ms"]), 0);
  console().openTab(tabHistory);
  ASSERT_TRUE(idle());

  EXPECT_TRUE(drewText("World id"));
  EXPECT_EQ(hist().sel, "");
  kit.scroll("wh.list").y = 100000;  // the old worlds come last
  clickText("w0");
  EXPECT_EQ(hist().sel, "w0");
  ASSERT_TRUE(hist().chosen());
  EXPECT_EQ(js((*hist().chosen())["name"]), "Emberfall");
  // The detail beside the list: the name as its heading as well as in the row.
  const auto notes = drawn();
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const layoutNote& n) { return n.what == "Emberfall"; }), 2);
  EXPECT_EQ(layoutProblems(), std::vector<std::string>{});
  shot("console/ops/history");

  // A failed reload shows its error in place of the list; the page keeps
  // the chosen world, and the next good reply brings the list back.
  script({{"path", "/api/admin/world-history"},
          {"answer", {{"status", 500}, {"body", {{"error", "broken"}, {"message", "The history is broken."}}}}}});
  console().openTab(tabHistory);
  ASSERT_TRUE(idle());
  EXPECT_EQ(hist().err, "The history is broken.");
  EXPECT_FALSE(hist().list.empty());
  ASSERT_TRUE(hist().chosen());
  console().openTab(tabHistory);
  ASSERT_TRUE(idle());
  EXPECT_EQ(hist().err, "");
  EXPECT_EQ(hist().sel, "w0");

  // Left for the Worlds tab: the world page's place again.
  console().openTab(tabWorlds);
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().tab, tabWorlds);
  EXPECT_EQ(hist().sel, "w0");  // the choice waits for the next visit
}

}  // namespace
}  // namespace qm::desk
