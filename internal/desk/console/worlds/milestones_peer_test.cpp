// Milestones against the local peer: a world's averages over its players and
// one player's list in the Users tab, and who may read them.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/worlds/milestones.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class milestonesTest : public testing::worldsPeerTest {
 protected:
  void installRoomsBelow() override { installConsoleAccounts(); }
  // ada and gwen play w1, each with milestones of their own.
  void SetUp() override {
    worldsPeerTest::SetUp();
    const std::int64_t joined = 1765000000000;
    post("ada", {{"played", {"w1"}},
                 {"stats",
                  {{"w1",
                    {{"joined_ms", joined},
                     {"race", "Elf"},
                     {"hours_total", 31.25},
                     {"milestones",
                      {{{"key", "b:stone_wall#1"}, {"village", 1}, {"at_ms", joined + 600000},
                        {"since_join_ms", 600000}, {"score", 120}, {"power", 40.5}},
                       {{"key", "t:masonry"}, {"name", "Masonry"}, {"village", 0}, {"at_ms", joined + 7200000},
                        {"since_join_ms", 7200000}, {"score", 300}, {"power", 80}},
                       {{"key", "uc:attack:3"}, {"village", 2}, {"at_ms", joined + 90000000},
                        {"since_join_ms", 90000000}, {"score", 900}, {"power", 400}}}}}}}}});
    post("gwen", {{"played", {"w1"}},
                   {"stats",
                    {{"w1",
                      {{"joined_ms", joined},
                       {"milestones",
                        {{{"key", "b:stone_wall#1"}, {"village", 1}, {"since_join_ms", 1800000}, {"score", 80},
                          {"power", 20}}}}}}}}});
  }
  void post(const char* user, json setup) {
    setup["username"] = user;
    auto r = ctl_->Post("/__peer/admin/account-worlds", setup.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  void openAverages() {
    openWorld("w1");
    pressIn("w.det", "w.tool.miles");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->title, "Milestone averages");
    ASSERT_TRUE(idle());
  }
};

TEST_F(milestonesTest, AveragesOfAWorldLoadedOnceAndRefreshed) {
  asSigrid();
  openAverages();
  ASSERT_TRUE(worlds().mil);
  const mileState& m = *worlds().mil;
  EXPECT_EQ(m.world, "w1");
  EXPECT_TRUE(m.err.empty()) << m.err;
  ASSERT_EQ(m.rows.size(), 3u);
  // The fastest on average first; the wall reached by both players.
  EXPECT_EQ(m.rows[0]["key"], "b:stone_wall#1");
  EXPECT_EQ(m.rows[0]["players"], 2);
  EXPECT_GE(m.rows[0]["out_of_players"].get<int>(), 2);
  EXPECT_EQ(mileDur(wholeOf(jn(m.rows[0]["avg_ms"]))), "20 min");
  EXPECT_EQ(mileDur(wholeOf(jn(m.rows[0]["fastest_ms"]))), "10 min");
  EXPECT_EQ(mileLabelOf(m.rows[1]), "First research done: Masonry");
  shot("console/worlds/milestones");
  // One row per milestone: reached against the players counted, the three
  // times and the averages at that moment.
  expectDrawn({"Milestone", "Village", "Reached", "Average", "Middle", "Fastest", "Avg Development", "Avg power",
               "First stone wall built", "1", "2 of 2", "20 min", "30 min", "10 min", "100", "30.25",
               "First research done: Masonry", "-", "1 of 2", "2 h 00 min", "2 h 00 min", "2 h 00 min", "300", "80",
               "First tier 3 infantry trained", "2", "1 of 2", "1 d 1 h", "1 d 1 h", "1 d 1 h", "900", "400"});

  // Drawing again asks nothing; Refresh twice before an answer still shows
  // each milestone once.
  const char* path = "/api/admin/worlds/w1/milestones";
  EXPECT_EQ(requestsTo("GET", path).size(), 1u);
  frame();
  frame();
  EXPECT_EQ(requestsTo("GET", path).size(), 1u);
  pressIn("gp.w.miles", "mi.refresh");
  pressIn("gp.w.miles", "mi.refresh");
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", path).size(), 3u);
  EXPECT_EQ(worlds().mil->rows.size(), 3u);
}

TEST_F(milestonesTest, OnlyAServerAdminOfTheWorldReadsTheAverages) {
  as("moss", testing::kMossPassword, testing::kMossSecret);  // a moderator of w1
  openAverages();
  EXPECT_EQ(worlds().mil->err, "Only a Server Admin of this world may read its milestones.");
  EXPECT_TRUE(worlds().mil->rows.empty());
}

TEST_F(milestonesTest, OnePlayersMilestonesInTheUsersTab) {
  asSigrid();
  console().openTab(tabUsers);
  ASSERT_TRUE(idle());
  console().users->open(console(), 1001);
  ASSERT_TRUE(idle());
  pressIn("u.prof", "u.worlds");
  ASSERT_TRUE(idle());
  pressIn("u.prof", "u.miles.w1");
  ASSERT_TRUE(console().gpop);
  ASSERT_EQ(console().gpop->key, "u.miles.w1");
  kit.noted.clear();
  shot("console/worlds/milestones-player");
  // The player's rows, then the table: each milestone's label, village ("-"
  // for none), time after joining, score and power in their short forms, in
  // the record's order.
  const std::string t = drawnText();
  const auto at = [&](const std::string& run) {
    const auto i = t.find(run);
    EXPECT_NE(i, std::string::npos) << run << "\n" << t;
    return i;
  };
  at("Joined this world\n");
  at("Race\nElf\n");
  at("Hours logged in\n31.2 (since tracking began)\n");
  const auto head = at("Milestone\nVillage\nWhen\nAfter joining\nDevelopment\nPower\n");
  const auto wall = at("First stone wall built\n1\n");
  const auto masonry = at("First research done: Masonry\n-\n");
  const auto tier = at("First tier 3 infantry trained\n2\n");
  at("\n10 min\n120\n40.5\n");
  at("\n2 h 00 min\n300\n80\n");
  at("\n1 d 1 h\n900\n400\n");
  EXPECT_LT(head, wall);
  EXPECT_LT(wall, masonry);
  EXPECT_LT(masonry, tier);
  EXPECT_EQ(t.find("No milestone has been recorded yet."), std::string::npos);
}

}  // namespace
}  // namespace qm::desk
