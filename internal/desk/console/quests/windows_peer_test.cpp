// The quest editor's windows against the local peer: the line window over
// the Global quests tab with its tree (a fold and its marker, "+" for a
// following quest, the inert window under a form, Escape's order), a world's
// read-only global line that still releases, and a reach rule saved from the
// line form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/quests_testing.h"
#include "internal/desk/console/quests/start.h"
#include "internal/desk/console/quests/windows.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class questWindowsTest : public testing::questsPeerTest {
 protected:
  void openGlobal() {
    asSigrid();
    console().openTab(tabGlobalQuests);
    ASSERT_TRUE(idle());
    frame();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(ed().qa.data) << ed().qa.err;
  }
  questEditor& ed() { return tabEd ? *tabEd : console().gquests->ed; }
  // Saves a quest of the Getting Started line that needs pre; its new id.
  std::string addQuest(const std::string& name, const std::string& pre, const std::string& line = "gl1") {
    const json q = {{"line", line},
                    {"name", name},
                    {"prereqs", pre.empty() ? json::array() : json::array({pre})},
                    {"crits", {{{"kind", "build"}, {"role", "sawmill"}, {"count", 1}}}},
                    {"reward", json::object()}};
    ed().questPost(console(), ed().qa.world, {{"action", "save_quest"}, {"quest", q}}, "The quest was saved.", nullptr);
    EXPECT_TRUE(idle());
    EXPECT_FALSE(ed().qa.bad) << ed().qa.msg;
    std::string id;
    for (const json& e : (*ed().qa.data)["quests"])
      if (js(e["name"]) == name) id = js(e["id"]);
    return id;
  }
  // Presses note where the last frame drew it (the windows are no pane of
  // the page, so nothing is scrolled first).
  void press(const std::string& note) { pressIn("", note); }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  bool drawn(const std::string& note) {
    kit.noted.clear();
    frame();
    return kit.noted.count(note) > 0;
  }
  void shotAs(const char* name) { shot((std::string("console/quests/") + name).c_str()); }
  questEditor* tabEd = nullptr;
};

TEST(QuestWindows, TheBandFollowsTheScreen) {
  EXPECT_EQ(questWinBand(759), (std::pair<double, double>{12, 735}));
  EXPECT_EQ(questWinBand(760), (std::pair<double, double>{76, 608}));
}

TEST_F(questWindowsTest, LineWindowFoldsAddsAndClosesInOrder) {
  openGlobal();
  // Getting Started: gq1 → gq2 → A → B, so gq1's chain is gq2 and A.
  const std::string a = addQuest("Stack the timber", "gq2");
  const std::string b = addQuest("Sell the planks", a);
  ASSERT_FALSE(b.empty());
  ed().qa.lineOpen = "gl1";
  EXPECT_EQ(adminAreas.activeOverlay(console()), &ed());
  shotAs("line-window");

  // The line's tags and actions: a global set shows no release.
  EXPECT_FALSE(drawn("qw.line.release"));
  EXPECT_TRUE(drawn("qw.line.delete"));

  press("qw.tree.fold.gq1");
  EXPECT_TRUE(ed().qa.collapsed["gq1"]);
  ASSERT_TRUE(drawn("qw.tree.marker.gq1"));
  EXPECT_FALSE(kit.noted.count("qw.tree.quest.gq2")) << "the folded quests are hidden";
  EXPECT_TRUE(kit.noted.count("qw.tree.quest." + b)) << "the chain's end stays";
  const rect m = kit.noted["qw.tree.marker.gq1"];
  EXPECT_GT(pixels(rect{m.x + 2, m.y + 2, 20, m.h - 4}, colTreeMarker), 100);
  // The connectors into and out of the marker run down its middle.
  auto lineInk = [&](double y0, double y1) {
    int n = 0;
    for (int y = int(y0); y < int(y1); ++y)
      for (int x = int(m.x + m.w / 2 - 3); x <= int(m.x + m.w / 2 + 3); ++x)
        n += testing::near(screen.at(x, y), colTreeLine, 30);
    return n;
  };
  EXPECT_GT(lineInk(m.y - 40, m.y), 20) << "from the folded quest down to the marker";
  EXPECT_GT(lineInk(m.y + m.h, m.y + m.h + 40), 20) << "from the marker down to the chain's end";
  shotAs("tree-folded");
  press("qw.tree.marker.gq1");
  EXPECT_FALSE(ed().qa.collapsed["gq1"]);
  EXPECT_TRUE(drawn("qw.tree.quest.gq2"));

  // "+" opens a new quest that follows its box.
  press("qw.tree.add." + b);
  EXPECT_EQ(ed().qa.form, "quest");
  EXPECT_TRUE(ed().qa.editQ.empty());
  EXPECT_EQ(ed().qa.pre, std::vector<std::string>{b});
  EXPECT_TRUE(kit.checks[qid({"q", "pre", b})]);

  // Under the form the line window is inert: its tree takes no click.
  press("qw.tree.quest.gq1");
  EXPECT_TRUE(ed().qa.editQ.empty());
  EXPECT_EQ(ed().qa.form, "quest");

  // Escape: first the focus, then the form, then the line window.
  kit.focusOn(qid({"q", "name"}));
  escape();
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_EQ(ed().qa.form, "quest");
  escape();
  EXPECT_TRUE(ed().qa.form.empty());
  EXPECT_EQ(ed().qa.lineOpen, "gl1");
  escape();
  EXPECT_TRUE(ed().qa.lineOpen.empty());
  EXPECT_FALSE(ed().overlayOpen());
}

TEST_F(questWindowsTest, AWideTreeScrollsATallOneIsCulled) {
  openGlobal();
  // Six quests side by side are wider than the window's pane.
  for (int i = 1; i <= 5; ++i) ASSERT_FALSE(addQuest("Side " + std::to_string(i), "", "gl2").empty());
  ed().qa.lineOpen = "gl2";
  ASSERT_TRUE(drawn("qw.tree.right"));
  press("qw.tree.right");
  const double most = ed().qa.treeX;
  EXPECT_GT(most, 0);
  EXPECT_LT(most, 2 * 218.0) << "held at the canvas's far edge";
  press("qw.tree.right");
  EXPECT_EQ(ed().qa.treeX, most);
  press("qw.tree.left");
  EXPECT_EQ(ed().qa.treeX, 0);

  // A narrow tree is centred, shows no scroll buttons and forgets the scroll.
  ed().qa.lineOpen = "gl1";
  ed().qa.treeX = 50;
  EXPECT_FALSE(drawn("qw.tree.right"));
  EXPECT_EQ(ed().qa.treeX, 0);

  // A tall line scrolled to its end draws no box above the window.
  std::string last = "gq2";
  for (int i = 1; i <= 8; ++i) last = addQuest("Step " + std::to_string(i), last);
  kit.scroll("qw.line").y = 5000;
  ASSERT_TRUE(drawn("qw.tree.quest." + last));
  EXPECT_EQ(kit.noted.count("qw.tree.quest.gq1"), 0u);
  EXPECT_EQ(kit.noted.count("qw.tree.fold.gq1"), 0u);
}

// The tree is laid out again only when what it is laid out from changed: a
// quest renamed and moved under another one in place draws as a tree laid
// out afresh draws.
TEST_F(questWindowsTest, TheKeptTreeFollowsTheDocument) {
  openGlobal();
  const std::string a = addQuest("Stack the timber", "gq2");
  ASSERT_FALSE(a.empty());
  ed().qa.lineOpen = "gl1";
  ASSERT_TRUE(drawn("qw.tree.quest." + a));
  const rect before = kit.noted["qw.tree.quest." + a];
  for (json& q : (*ed().qa.data)["quests"])
    if (js(q["id"]) == a) {
      q["name"] = "Saw the logs";
      q["prereqs"] = json::array({"gq1"});
    }
  ASSERT_TRUE(drawn("qw.tree.quest." + a));
  EXPECT_NE(kit.noted["qw.tree.quest." + a].y, before.y) << "a branch of gq1 now, a row higher";
  const std::vector<uint8_t> kept = screen.readPixels();
  ed().qa.tree.reset();
  frame();
  EXPECT_TRUE(kept == screen.readPixels());
  shotAs("tree-moved-in-place");
}

TEST_F(questWindowsTest, DeletingALineClosesItsWindowOnlyAfterTheReply) {
  openGlobal();
  // A world runs the festival line: the server refuses, the window stays.
  ed().qa.lineOpen = "gl2";
  press("qw.line.delete");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  EXPECT_EQ(ed().qa.lineOpen, "gl2") << "open while the request runs";
  ASSERT_TRUE(idle());
  EXPECT_EQ(ed().qa.lineOpen, "gl2");
  EXPECT_TRUE(ed().qa.bad);
  EXPECT_EQ(ed().qa.msg, "A world runs this line: turn it off there first.");
  // No world runs Getting Started: it goes, and its window with it.
  ed().qa.lineOpen = "gl1";
  press("qw.line.delete");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(ed().qa.bad) << ed().qa.msg;
  EXPECT_EQ(ed().qa.msg, "The line was deleted.");
  EXPECT_TRUE(ed().qa.lineOpen.empty());
  EXPECT_EQ(lineByID(ed(), "gl1"), nullptr);
}

TEST_F(questWindowsTest, AWorldsGlobalLineIsReadOnlyButReleases) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.tool.quests");
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(idle());
  tabEd = worlds().qe.get();
  ASSERT_TRUE(ed().qa.data) << ed().qa.err;
  ed().qa.lineOpen = "gl2";
  EXPECT_EQ(adminAreas.activeOverlay(console()), &ed());
  ASSERT_TRUE(drawn("qw.line.release"));
  for (const char* gone : {"qw.line.newquest", "qw.line.edit", "qw.line.delete", "qw.tree.add.gq3"})
    EXPECT_EQ(kit.noted.count(gone), 0u) << gone;
  EXPECT_TRUE(kit.noted.count("qw.tree.quest.gq3"));
  shotAs("tree-readonly");

  // The world has released it: the button withdraws it, then releases it again.
  press("qw.line.release");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ed().qa.msg, "Done.") << ed().qa.msg;
  EXPECT_EQ(writes().back()["body"], (json{{"action", "withdraw"}, {"id", "gl2"}}));
  ASSERT_TRUE(drawn("qw.line.release"));  // now "Release to every player"
  press("qw.line.release");
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().back()["body"], (json{{"action", "release"}, {"id", "gl2"}}));
  EXPECT_TRUE(ed().qa.msg == "Done.");

  // A click on its quest opens the read-only view with the summary.
  press("qw.tree.quest.gq3");
  EXPECT_EQ(ed().qa.form, "view");
  EXPECT_EQ(ed().qa.editQ, "gq3");
  const json* q = questByID(ed(), "gq3");
  ASSERT_TRUE(q);
  const auto lines = questSummary(ed(), *q);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Reward: 500 food, 2 x Speed-up (1 hour)");
  EXPECT_EQ(questNumbers(ed(), "gq3"), "Players: 0 open, 0 done, 0 claimed");
  // A bare quest: what it asks, nothing, and no reward.
  EXPECT_EQ(questSummary(ed(), json{{"name", "Bare"}}), (std::vector<std::string>{"Asks: ", "Reward: none"}));
  EXPECT_EQ(questSummary(ed(), json{{"prereqs", {"gq3", "gone"}}, {"retro", true}})[0],
            "Opens after: Fill the granary, gone");
}

TEST_F(questWindowsTest, AReachRuleSavedFromTheLineForm) {
  openGlobal();
  ed().startLineForm(nullptr);
  kit.setValue(qid({"l", "name"}), "Veterans");
  kit.setChoice(qid({"l", "mode"}), "reach");
  frame();
  EXPECT_EQ(ed().qa.conds, 1);
  press(qid({"l", "c", "add"}));
  ASSERT_EQ(ed().qa.conds, 2);
  kit.setValue(qid({"l", "c", 0, "n"}), "5");
  kit.setChoice(qid({"l", "c", 1, "kind"}), "research");
  kit.setChoice(qid({"l", "c", 1, "tech"}), "12");
  kit.setChoice(qid({"l", "match"}), "any");
  kit.setValue(qid({"l", "delay"}), "6");
  frame();
  shotAs("line-form-reach");
  press("qst.l.save");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(ed().qa.bad) << ed().qa.msg;
  const json* saved = nullptr;
  for (const json& l : (*ed().qa.data)["lines"])
    if (js(l["name"]) == "Veterans") saved = &l;
  ASSERT_TRUE(saved);
  EXPECT_EQ(lineStartText(ed().doc(), *saved), "when: Owns castles 5 or research Masonry, 6 h later");
}

}  // namespace
}  // namespace qm::desk
