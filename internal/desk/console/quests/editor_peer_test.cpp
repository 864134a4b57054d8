// The quest editor against the local peer: the global set and a world's own
// quests loaded, lines and quests saved through their forms and read back,
// and who may change them.
#include <functional>

#include <gtest/gtest.h>
#include <httplib.h>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/quests_testing.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class questEditorTest : public testing::questsPeerTest {
 protected:
  questEditor& global() { return console().gquests->ed; }
  questEditor& worldEd() { return *worlds().qe; }
  void openGlobal() {
    console().openTab(tabGlobalQuests);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(global().qa.data) << global().qa.err;
  }
  void openWorldQuests(const char* id) {
    openWorld(id);
    pressIn("w.det", "w.tool.quests");
    ASSERT_TRUE(console().gpop);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(worldEd().qa.data) << worldEd().qa.err;
  }
  // Draws a form of ed into its own pane over the screen (the editor's
  // windows host it in the console); with press, clicks that noted button.
  void drawForm(const std::function<void(pane&)>& body, const char* press = nullptr) {
    auto once = [&] {
      pane p = beginPane(screen, "qf", {24, 40, 1540, 840});
      body(p);
      p.end();
    };
    // From the top, scrolled down until the button shows.
    kit.scroll("qf").y = 0;
    rect r;
    for (int tries = 0;; ++tries) {
      kit.noted.clear();
      once();
      if (!press) return;
      r = kit.noted[press];
      if (r.w > 0 && r.y > 40 && r.y + r.h < 860) break;
      ASSERT_LT(tries, 8) << press;
      kit.scroll("qf").y += 300;
    }
    pendingClick = {int(r.x + r.w / 2), int(r.y + r.h / 2), true};
    once();
    pendingClick = {};
    ASSERT_TRUE(idle());
  }
  void lineForm(questEditor& ed, const char* press = nullptr) {
    drawForm([&](pane& p) { ed.drawLineForm(console(), p, ed.qa.world); }, press);
  }
  void questForm(questEditor& ed, const char* press = nullptr) {
    drawForm([&](pane& p) { ed.drawQuestForm(console(), p, ed.qa.world); }, press);
  }
  const json* find(questEditor& ed, const char* list, const std::string& key, const std::string& value) {
    for (const json& e : loose::at(ed.doc(), list))
      if (js(e.value(key, json())) == value) return &e;
    return nullptr;
  }
  // The form's picture: the form drawn alone on a clean screen.
  void formShot(const char* name, const std::function<void(pane&)>& body) {
    screen.fill(colBG);
    drawForm(body);
    testing::saveShot(screen, std::string("console/quests/") + name);
  }
  std::string token() { return g.sess.Token; }
};

TEST_F(questEditorTest, AGlobalLineAndThreeQuestsAreSavedAndReadBack) {
  asSigrid();
  openGlobal();
  shot("console/quests/page-global");
  questEditor& ed = global();
  EXPECT_TRUE(ed.qa.global);
  EXPECT_EQ(ed.qa.world, "*global*");

  ed.startLineForm(nullptr);
  kit.setValue("qst.l.name", "Winter Watch");
  kit.setValue("qst.l.text", "Guard the pass. || Light the fires.");
  kit.setChoice("qst.l.mode", "manual");
  lineForm(ed, "qst.l.save");
  EXPECT_EQ(ed.qa.msg, "The line was saved.");
  EXPECT_EQ(ed.qa.form, "");
  const json* line = find(ed, "lines", "name", "Winter Watch");
  ASSERT_TRUE(line);
  const std::string lid = js((*line)["id"]);
  EXPECT_EQ((*line)["text"], "Guard the pass.\nLight the fires.");

  // The first quest: two watch towers in zones 1 and 3.
  ed.startQuestForm(lid, nullptr);
  kit.setValue("qst.q.name", "Raise the towers");
  kit.setChoice("qst.q.c.0.role", "tower");
  kit.setValue("qst.q.c.0.count", "2");
  kit.setValue("qst.q.c.0.zones", "1, 3");
  questForm(ed, "qst.q.save");
  ASSERT_EQ(ed.qa.msg, "The quest was saved.") << ed.qa.msg;
  const std::string q1 = js((*find(ed, "quests", "name", "Raise the towers"))["id"]);

  // The second through the first one's "+": it waits for the first.
  ed.startQuestForm(lid, nullptr, &q1);
  kit.setValue("qst.q.name", "Man the towers");
  kit.setChoice("qst.q.c.0.kind", "train_troops");
  questForm(ed);  // the kind's own fields come with the next drawing
  kit.setChoice("qst.q.c.0.role", "archer");
  kit.setValue("qst.q.c.0.count", "10");
  questForm(ed, "qst.q.save");
  ASSERT_EQ(ed.qa.msg, "The quest was saved.") << ed.qa.msg;
  const std::string q2 = js((*find(ed, "quests", "name", "Man the towers"))["id"]);

  // The third waits for both and gives food and an item.
  ed.startQuestForm(lid, nullptr);
  kit.setValue("qst.q.name", "Light the beacon");
  kit.setCheck("qst.q.pre." + q1, true);
  kit.setCheck("qst.q.pre." + q2, true);
  kit.setChoice("qst.q.c.0.kind", "research");
  kit.setValue("qst.q.rw.food", "400");
  questForm(ed, "qst.q.additem");
  EXPECT_EQ(ed.qa.items, 1);
  questForm(ed, "qst.q.save");
  ASSERT_EQ(ed.qa.msg, "The quest was saved.") << ed.qa.msg;

  // Read back afresh, as the tab's opening does.
  console().openTab(tabGlobalQuests);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(ed.qa.data);
  const json* a = find(ed, "quests", "id", q1);
  const json* b = find(ed, "quests", "id", q2);
  const json* c = find(ed, "quests", "name", "Light the beacon");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE((*a)["prereqs"].is_null());
  EXPECT_EQ((*a)["crits"], json::parse(R"([{"kind": "build", "role": "tower", "count": 2, "zones": [1, 3]}])"));
  EXPECT_EQ((*b)["prereqs"], json({q1}));
  EXPECT_EQ((*b)["crits"][0]["role"], "archer");
  EXPECT_EQ((*c)["prereqs"], json({q1, q2}));
  EXPECT_EQ((*c)["crits"][0], json::parse(R"({"kind": "research", "tech": 12, "count": 1})"));
  EXPECT_EQ((*c)["reward"], json::parse(R"({"food": 400, "items": [{"id": "speed_1h", "n": 1}]})"));
  EXPECT_EQ(ed.questName(q2), "Man the towers");
  EXPECT_EQ(ed.questName("gone"), "gone");
}

TEST_F(questEditorTest, AWorldsOwnLineIsEditedAndWhatTheFormCannotShowIsLetGo) {
  asSigrid();
  openWorldQuests("w1");
  shot("console/quests/page-world");
  // Each line's row ends with its count of quests, written "%d quest(s)".
  {
    const std::vector<layoutNote> drawn = drawnTexts();
    auto box = [&](const std::string& t, int nth = 0) {
      for (const layoutNote& n : drawn)
        if (n.what == t && nth-- == 0) return n.box;
      return rect{};
    };
    const rect frontier = box("Frontier..."), two = box("2 quest(s)");
    ASSERT_GT(frontier.w, 0);
    ASSERT_GT(two.w, 0) << "Frontier's count";
    EXPECT_GT(two.x, frontier.x + frontier.w);
    EXPECT_LT(std::abs(two.y - frontier.y), frontier.h) << "on the line's row";
    EXPECT_GT(box("1 quest(s)", 1).w, 0) << "Lords of the Marsh and Harvest Festival";
    for (const layoutNote& n : drawn) EXPECT_TRUE(n.what != "2 quests" && n.what != "1 quest") << n.what;
  }
  questEditor& ed = worldEd();
  EXPECT_FALSE(ed.qa.global);
  EXPECT_EQ(ed.doc().value("players", json()), 412);
  const json* gl = find(ed, "lines", "id", "gl2");
  ASSERT_TRUE(gl);
  EXPECT_EQ((*gl)["global"], true);
  EXPECT_EQ((*gl)["released"], true) << "its quest Fill the granary has players in this world";

  // A three-line text opens on one line and saves back unchanged.
  ed.startLineForm(find(ed, "lines", "id", "l1"));
  EXPECT_EQ(kit.value("qst.l.text"), "Hold the border. || Build the wall. || Train the guard.");
  kit.setValue("qst.l.name", "Frontier March");
  lineForm(ed, "qst.l.save");
  ASSERT_EQ(ed.qa.msg, "The line was saved.") << ed.qa.msg;
  const json* l1 = find(ed, "lines", "id", "l1");
  ASSERT_TRUE(l1);
  EXPECT_EQ((*l1)["name"], "Frontier March");
  EXPECT_EQ((*l1)["text"], "Hold the border.\nBuild the wall.\nTrain the guard.");

  // q3 of l2 waits for q1 of l1: the form does not list it, the save drops it.
  ed.startQuestForm("l2", find(ed, "quests", "id", "q3"));
  questForm(ed);
  kit.setValue("qst.q.name", "Drain the great marsh");
  questForm(ed, "qst.q.save");
  ASSERT_EQ(ed.qa.msg, "The quest was saved.") << ed.qa.msg;
  const json* q3 = find(ed, "quests", "id", "q3");
  ASSERT_TRUE(q3);
  EXPECT_EQ((*q3)["name"], "Drain the great marsh");
  EXPECT_TRUE((*q3)["prereqs"].is_null()) << (*q3)["prereqs"];

  // An event line of this world offers its zone stages.
  ed.startLineForm(nullptr);
  kit.setValue("qst.l.name", "Harvest");
  kit.setChoice("qst.l.mode", "event");
  lineForm(ed);
  EXPECT_EQ(kit.choice("qst.l.stage"), "");
  EXPECT_EQ(qChoices(ed.doc(), "stages", "").size(), 1u);
}

// A moderator reads the world's quests: "New quest line..." and the forms'
// saves are greyed, with the server's reason, before he presses; what he
// typed stays.
TEST_F(questEditorTest, TheWorldModeratorReadsButCannotChange) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorldQuests("w1");
  questEditor& ed = worldEd();
  pressIn("gp.w.quests", "qst.newline");
  EXPECT_EQ(ed.qa.form, "");
  const std::string t = drawnText();
  EXPECT_NE(t.find("Only the world's Server Admin changes its quests.\n"), std::string::npos) << t;
  ed.startLineForm(find(ed, "lines", "id", "l1"));
  kit.setValue("qst.l.name", "Moss was here");
  lineForm(ed, "qst.l.save");
  EXPECT_EQ(ed.qa.msg, "");
  EXPECT_TRUE(requestsTo("POST", "/api/admin/worlds/w1/quests").empty());
  EXPECT_EQ(ed.qa.form, "line");  // the form stays open with its inputs
  EXPECT_EQ(kit.value("qst.l.name"), "Moss was here");
  EXPECT_EQ(js((*find(ed, "lines", "id", "l1"))["name"]), "Frontier");

  // In the line's window its changes are greyed too, and a quest opens to
  // be read, not changed.
  ed.qa.form.clear();
  pressIn("gp.w.quests", "qst.line.l1");
  ASSERT_EQ(ed.qa.lineOpen, "l1");
  for (const char* note : {"qw.line.newquest", "qw.line.edit", "qw.line.delete"}) {
    pressIn("", note);
    EXPECT_EQ(ed.qa.form, "") << note;
    EXPECT_FALSE(kit.modal) << note;
  }
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("qw.tree.add.q1"), 0u) << "no + to add a quest";
  shot("console/quests/moderator-line");
  pressIn("", "qw.tree.quest.q1");
  EXPECT_EQ(ed.qa.form, "view");

  // The same change sent by hand with the moderator's token.
  httplib::Client http(url());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token()}};
  const json body = {{"action", "save_line"}, {"line", {{"name", "Mine"}, {"mode", "join"}, {"enabled", true}}}};
  auto r = http.Post("/api/admin/worlds/w1/quests", auth, body.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = http.Post("/api/admin/global-quests", auth, body.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  for (const json& w : writes()) EXPECT_EQ(w["path"].get<std::string>().find("quests"), std::string::npos) << w;
}

// Signed in without two-factor, a staff member with every right reads the
// world's quests: New quest line and the line window's changes are greyed
// before he presses, with the server's sentence once in view, not the
// moderator's.
TEST_F(questEditorTest, WithoutTwoFactorTheChangesAreGreyedWithTheReason) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  openWorldQuests("w1");
  questEditor& ed = worldEd();
  const std::string refusal = "Turn on two-factor sign-in before you change anything here.";
  pressIn("gp.w.quests", "qst.newline");
  EXPECT_EQ(ed.qa.form, "");
  kit.scroll("gp.w.quests").y = 0;
  expectOnceInView(refusal);
  EXPECT_TRUE(drawnBoxes(kQuestsNeedAdmin).empty());
  pressIn("gp.w.quests", "qst.line.l1");
  ASSERT_EQ(ed.qa.lineOpen, "l1");
  for (const char* note : {"qw.line.newquest", "qw.line.edit", "qw.line.delete"}) {
    pressIn("", note);
    EXPECT_EQ(ed.qa.form, "") << note;
    EXPECT_FALSE(kit.modal) << note;
  }
  EXPECT_FALSE(drawnBoxes(refusal).empty()) << "the line's window says why too";
  shot("console/quests/refused-without-two-factor");
  EXPECT_TRUE(requestsTo("POST", "/api/admin/worlds/w1/quests").empty());
}

TEST_F(questEditorTest, AnotherWorldWaitsForTheRunningLoadAndAnOddIdIsOneSegment) {
  asSigrid();
  auto stall = [&](const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  };
  questEditor ed;
  auto page = [&](const char* id) {
    pane p = beginPane(screen, "qp", {24, 40, 1540, 840});
    ed.drawQuests(console(), p, json{{"id", id}});
    p.end();
  };
  stall("/api/admin/worlds/w1/quests", 400);
  page("w1");
  EXPECT_TRUE(ed.qa.busy);
  page("w2");  // waits: the first world's state stays until its load ends
  EXPECT_EQ(ed.qa.world, "w1");
  ASSERT_TRUE(drainUntil([&] { return !ed.qa.busy; }));
  EXPECT_EQ(ed.qa.world, "w1");
  page("w2");
  EXPECT_EQ(ed.qa.world, "w2");
  EXPECT_FALSE(ed.qa.data);
  ASSERT_TRUE(drainUntil([&] { return !ed.qa.busy; }));
  EXPECT_TRUE(ed.qa.data) << ed.qa.err;
  EXPECT_TRUE(ed.doc().value("lines", json()).empty());

  page("spring cup");
  ASSERT_TRUE(drainUntil([&] { return !ed.qa.busy; }));
  // The blank travels escaped: the peer found the world.
  EXPECT_TRUE(ed.qa.data) << ed.qa.err;
}

TEST_F(questEditorTest, AFailedLoadShowsOnlyTheErrorUntilTryAgain) {
  asSigrid();
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/global-quests"},
                           {"answer", {{"status", 400}, {"body", {{"error", "down"}, {"message", "The quests rest."}}}}}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  console().openTab(tabGlobalQuests);
  ASSERT_TRUE(idle());
  EXPECT_EQ(global().qa.err, "The quests rest.");
  EXPECT_FALSE(global().qa.data);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("qst.newline"), 0u);  // nothing but the error and its button
  pressIn("gq", "qst.retry");
  ASSERT_TRUE(idle());
  EXPECT_EQ(global().qa.err, "");
  EXPECT_TRUE(global().qa.data);
}

TEST_F(questEditorTest, RowsAreRemovedInPlaceAndAddedUpToEight) {
  asSigrid();
  openWorldQuests("w1");
  questEditor& ed = worldEd();
  const json q = json::parse(R"({"id": "q9", "line": "l1", "name": "Three rows", "reward": {"food": 0, "wood": 5},
    "crits": [{"kind": "build", "role": "wall", "count": 1},
              {"kind": "train_settler", "count": 2, "zones": [4]},
              {"kind": "join_empire", "count": 1}]})");
  ed.startQuestForm("l1", &q);
  EXPECT_EQ(kit.value("qst.q.rw.food"), "");  // a reward of 0 opens empty
  EXPECT_EQ(kit.value("qst.q.rw.wood"), "5");
  questForm(ed, "qst.q.c.0.remove");
  EXPECT_EQ(ed.qa.crits, 2);
  json crits = ed.questPayload().quest["crits"];
  EXPECT_EQ(crits, json::parse(R"([{"kind": "train_settler", "count": 2, "zones": [4]},
                                   {"kind": "join_empire", "count": 1}])"));
  questForm(ed, "qst.q.c.1.remove");
  EXPECT_EQ(ed.qa.crits, 1);
  kit.noted.clear();
  questForm(ed);
  EXPECT_EQ(kit.noted.count("qst.q.c.0.remove"), 0u);  // the last row stays
  for (int i = 0; i < 10; ++i) questForm(ed, "qst.q.addcrit");
  EXPECT_EQ(ed.qa.crits, 8);
  EXPECT_EQ(ed.questPayload().quest["crits"][7], json::parse(R"({"kind": "build", "role": "sawmill", "count": 1})"));
}

TEST_F(questEditorTest, TheQuestFormsPictures) {
  asSigrid();
  openWorldQuests("w1");
  questEditor& ed = worldEd();
  ed.startQuestForm("l1", find(ed, "quests", "id", "q2"));
  formShot("quest-form", [&](pane& p) { ed.drawQuestForm(console(), p, ed.qa.world); });

  // A quest with building alternatives and a second row of troop alternatives.
  const json alts = json::parse(R"({"id": "q1", "line": "l1", "name": "Raise the wall", "prereqs": null,
    "crits": [{"kind": "build", "count": 1, "role": "wall", "roles": ["tower", "barracks"], "zones": [1, 3]},
              {"kind": "research", "count": 2, "tech": 12, "techs": [14, 21]},
              {"kind": "train_troops", "count": 20, "role": "spearman", "roles": ["archer"], "tier": 2,
               "tier_exact": true}],
    "reward": {"wood": 300, "iron": 100}})");
  ed.startQuestForm("l1", &alts);
  formShot("quest-form-alts", [&](pane& p) { ed.drawQuestForm(console(), p, ed.qa.world); });
  EXPECT_EQ(ed.questPayload().msg, "");
  EXPECT_EQ(ed.questPayload().quest["crits"][0]["roles"], json({"tower", "barracks"}));
}

}  // namespace
}  // namespace qm::desk
