// The global quest lines a world runs, against the local peer: the world's
// picker on its Quests page (loaded, a blocked quest marked, saved, refused
// for a moderator) and the New world form's choice sent with the world.
#include <gtest/gtest.h>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/global.h"
#include "internal/desk/console/quests/quests_testing.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class globalLinesTest : public testing::questsPeerTest {
 protected:
  void openQuests(const std::string& world) {
    openWorld(world);
    pressIn("w.det", "w.tool.quests");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "w.quests");
    ASSERT_TRUE(idle());
    frame();  // the picker starts its load when first drawn
    ASSERT_TRUE(idle());
    ASSERT_TRUE(worlds().qe && worlds().qe->gp);
  }
  globalPicker& picker() { return *worlds().qe->gp; }
  json getJson(const std::string& path) {
    json out;
    console().call("GET", path, std::nullopt, [&](adminReply r) { out = r ? *r : json(adminError(r.error())); });
    EXPECT_TRUE(idle());
    return out;
  }
  void shotAs(const char* name) { shot((std::string("console/quests/") + name).c_str()); }
};

TEST_F(globalLinesTest, PickerSavesWithABlockedQuestMarked) {
  asSigrid();
  openQuests("w1");
  ASSERT_FALSE(picker().data.is_null()) << picker().err;
  // w1 runs the festival line; Getting Started is off there.
  EXPECT_TRUE(kit.checks["gqp.L.gl2"]);
  EXPECT_FALSE(kit.checks["gqp.L.gl1"]);
  EXPECT_TRUE(kit.checks["gqp.Q.gq1"]);

  // Switching Getting Started on and its first quest off leaves the second
  // one waiting for a quest that never comes.
  kit.setCheck("gqp.L.gl1", true);
  kit.setCheck("gqp.Q.gq1", false);
  kit.open["gqp.x.gl1"] = true;
  const auto marks = gqBlocked("gqp.", picker().data["lines"], picker().data["quests"]);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks.at("gq2"),
            "ERROR: it shows after \"Cut the first timber\", which is turned off: it will never show");
  shotAs("picker-blocked");

  // Saved all the same: the marks warn, they do not stop the save.
  pressIn("gp.w.quests", "gqp.save");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(picker().bad) << picker().msg;
  EXPECT_EQ(picker().msg, "Saved. The world is given them within a minute.");
  const json last = writes().back();
  EXPECT_EQ(last["path"], "/api/admin/worlds/w1/global-quests");
  EXPECT_EQ(last["body"], (json{{"lines", {"gl1", "gl2"}}, {"off", {"gq1"}}}));
  // The server keeps it, and the world's quest document shows it.
  const json rec = getJson("/api/admin/worlds/w1/global-quests");
  EXPECT_EQ(rec["lines_on"], (json{"gl1", "gl2"}));
  EXPECT_EQ(rec["off"], (json{"gq1"}));

  // Nothing on and nothing off goes as two empty lists, never null.
  for (const char* k : {"gqp.L.gl1", "gqp.L.gl2"}) kit.setCheck(k, false);
  kit.setCheck("gqp.Q.gq1", true);
  pressIn("gp.w.quests", "gqp.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().back()["body"], (json{{"lines", json::array()}, {"off", json::array()}}));
}

TEST_F(globalLinesTest, ThePeerRefusesNullAndUnknownIds) {
  asSigrid();
  struct row {
    json body;
    int status;
  } rows[] = {{{{"lines", nullptr}, {"off", json::array()}}, 400},
              {{{"lines", {"gl1"}}}, 400},
              {{{"lines", {"nope"}}, {"off", json::array()}}, 400},
              {{{"lines", {"gl1"}}, {"off", {"gq404"}}}, 400},
              {{{"lines", {"gl1"}}, {"off", {"gq2"}}}, 200}};
  for (const row& r : rows) {
    int status = 0;
    console().call("POST", "/api/admin/worlds/w1/global-quests", r.body, [&](adminReply rep) {
      auth::APIError e;
      status = rep ? 200 : asAPI(rep.error(), e) ? e.Status : -1;
    });
    ASSERT_TRUE(idle());
    EXPECT_EQ(status, r.status) << r.body.dump();
  }
}

// The save is greyed for a moderator, with the server's reason under it,
// before he presses; his ticks stay.
TEST_F(globalLinesTest, AModeratorSeesTheChoiceButCannotSaveIt) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openQuests("w1");
  ASSERT_FALSE(picker().data.is_null()) << picker().err;
  kit.setCheck("gqp.L.gl1", true);
  pressIn("gp.w.quests", "gqp.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(picker().msg, "");
  EXPECT_TRUE(requestsTo("POST", "/api/admin/worlds/w1/global-quests").empty());
  EXPECT_TRUE(kit.checks["gqp.L.gl1"]) << "the ticks stay";
  const std::string t = drawnText();
  EXPECT_NE(t.find("Only a Server Admin of this world chooses its global quests.\n"), std::string::npos) << t;
}

TEST_F(globalLinesTest, ANewWorldSendsItsGlobalLines) {
  asSigrid();
  console().openTab(tabNewWorld);
  ASSERT_TRUE(idle());
  newWorldTab& nw = *console().newworld;
  ASSERT_TRUE(nw.gq.is_object());
  // Every line off, every quest on after the load.
  EXPECT_FALSE(kit.checks["nw.gq.L.gl1"]);
  EXPECT_TRUE(kit.checks["nw.gq.Q.gq2"]);
  // "Clear" switches every line off again and every quest on.
  kit.setCheck("nw.gq.L.gl1", true);
  kit.setCheck("nw.gq.Q.gq2", false);
  pressIn("nw", "nw.clear");
  EXPECT_FALSE(kit.checks["nw.gq.L.gl1"]);
  EXPECT_TRUE(kit.checks["nw.gq.Q.gq2"]);

  kit.setCheck("nw.gq.L.gl1", true);
  kit.setCheck("nw.gq.Q.gq2", false);
  kit.open["nw.gq.x.gl1"] = true;
  kit.scroll("nw").y = 5000;  // held at the end of the form
  shotAs("newworld-choice");
  kit.setValue("nw.world_id", "nw-quests");
  kit.setValue("nw.name", "Questmoor");
  kit.setValue("nw.addr", "host.example:9000");
  pressIn("nw", "nw.create");
  confirmModal();
  const json last = writes().back();
  EXPECT_EQ(last["path"], "/api/admin/worlds");
  EXPECT_EQ(last["body"]["global_lines"], json{"gl1"});
  EXPECT_EQ(last["body"]["global_off"], json{"gq2"});
  const json rec = getJson("/api/admin/worlds/nw-quests/global-quests");
  EXPECT_EQ(rec["lines_on"], json{"gl1"});
  EXPECT_EQ(rec["off"], json{"gq2"});

}

}  // namespace
}  // namespace qm::desk
