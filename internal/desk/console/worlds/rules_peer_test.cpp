// A world's rule book against the local peer: the pop-up opened from the
// world page, one world and every world brought up to the standard, and the
// refusals shown.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldRulesTest : public testing::worldsPeerTest {
 protected:
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
  const json& view(const std::string& id) { return ruleBookOf(worlds()).views[id]; }
  // The rule upgrades the peer accepted, in order.
  std::vector<std::string> upgrades() {
    std::vector<std::string> out;
    for (const json& w : writes())
      if (const std::string p = w.value("path", ""); p.ends_with("/rules/upgrade")) out.push_back(p);
    return out;
  }
};

TEST_F(worldRulesTest, OneWorldFromItsPage) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.rules");
  ASSERT_EQ(worlds().panel, "rules");
  ASSERT_TRUE(idle());
  EXPECT_EQ(view("w1")["info"]["version"], 9);
  shotAs("rules");
  EXPECT_NE(drawnText().find("Playing by \"Aldermoor\", made from standard version 9, revision 2.\n"), std::string::npos);
  // A name with quotes and a backslash is written quoted, with escapes.
  ruleBookOf(worlds()).views["w1"]["info"]["name"] = "spring \"cup\" \\ 2";
  EXPECT_NE(drawnText().find("Playing by \"spring \\\"cup\\\" \\\\ 2\", made from"), std::string::npos) << drawnText();

  // The page's button asks for the rules again, then asks.
  worlds().panel.clear();
  pressIn("w.det", "w.rulesstd");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text,
            "Bring the rules of \"Aldermoor\" up to the current standard?\n\nThis world: standard version 9, revision "
            "2.\nCurrent standard: version 9, revision 0.\n\nEvery rule takes the standard's value, except the ones an "
            "admin edited on purpose (they keep theirs). The old rules file is kept. The world plays by the new rules "
            "after its next start.");
  confirmModal();
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_EQ(worlds().msg,
            "The rules of Aldermoor were brought up to the current standard: 1 rule(s) changed, 1 edited on purpose "
            "kept. The world plays by them after its next start.");
  EXPECT_EQ(view("w1")["saved_differences"].size(), 1u);
  EXPECT_EQ(upgrades(), std::vector<std::string>{"/api/admin/worlds/w1/rules/upgrade"});

  // Nothing left to do.
  upgradeRulesAsk(console(), "w1", "Aldermoor");
  confirmModal();
  EXPECT_EQ(worlds().msg, "The rules of Aldermoor already are the current standard.");
}

TEST_F(worldRulesTest, AWorldBehindAndAPlannedWorld) {
  asSigrid();
  openWorld("w2");
  worlds().togglePanel("rules");
  loadRules(console(), "w2");
  ASSERT_TRUE(idle());
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["w.rule.upgrade"].w, 0);
  shotAs("rules-behind");
  expectDrawn({"Rules of Brightfen", "Playing by \"Brightfen fast\", made from standard version 7, revision 1.",
               "Speed: this world runs 2 times faster than the standard (build, training and research times, and "
               "production, follow it).",
               "This world's rules are made from version 7: 2 version(s) behind the current standard (version 9).",
               "CHANGES WAIT FOR THE NEXT START", "3 rule(s) differ from the standard:", "Rule", "Standard",
               "This world"});
  EXPECT_GT(pixels(drawnAt("This world's rules are made from version 7: 2 version(s) behind the current standard "
                           "(version 9)."),
                   colBad),
            0);
  EXPECT_EQ(view("w2")["info"]["version"], 7);
  EXPECT_EQ(view("w2")["pending_restart"], true);

  // A planned world has no server to upgrade.
  worlds().panel.clear();
  openWorld("spring cup");
  worlds().togglePanel("rules");
  loadRules(console(), "spring cup");
  ASSERT_TRUE(idle());
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("w.rule.upgrade"), 0u);
}

TEST_F(worldRulesTest, AModeratorIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  upgradeRulesAsk(console(), "w1", "Aldermoor");
  confirmModal();
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_FALSE(worlds().msg.empty());
  EXPECT_TRUE(upgrades().empty());
}

// Every listed world, one request at a time, in the list's order; a failure
// turns the line red. Each turn takes the world the list holds at that
// moment, so a list that shrank under the run ends it early.
TEST_F(worldRulesTest, AllWorldsOneAtATime) {
  asSigrid();
  std::vector<std::string> ids;
  for (const json& m : worlds().list) ids.push_back(m.value("id", ""));
  ASSERT_GT(ids.size(), 3u);
  upgradeAllRulesAsk(console());
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Upgrade all");
  EXPECT_NE(kit.modal->text.find("Aldermoor (w1)\nBrightfen (w2)\n"), std::string::npos);
  kit.modal->finish(true);
  int most = 0;
  ASSERT_TRUE(drainUntil([&] {
    frame();
    most = std::max(most, console().pending);
    return !ruleBookOf(worlds()).allBusy && console().pending == 0;
  }));
  EXPECT_EQ(most, 1);
  std::vector<std::string> want;
  for (const std::string& id : ids)
    if (id != "w6" && id != "spring cup") want.push_back("/api/admin/worlds/" + id + "/rules/upgrade");
  EXPECT_EQ(upgrades(), want);  // the offline and the planned world refused theirs
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg.rfind("Rules upgrade done, 2 of " + std::to_string(ids.size()) + " failed:  Aldermoor: 1 changed  |  Brightfen: 3 changed  |  ", 0), 0u)
      << worlds().msg;
  EXPECT_NE(worlds().msg.find("Fernhollow: The world does not answer now."), std::string::npos);

  // A reload in the middle of a run that leaves one world: the run ends
  // after it, green.
  ASSERT_TRUE(idle());
  ASSERT_GT(worlds().list.size(), 1u);
  const std::size_t before = upgrades().size();
  upgradeAllRulesAsk(console());
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  worlds().list.resize(1);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(ruleBookOf(worlds()).allBusy);
  EXPECT_EQ(upgrades().size(), before + 1);
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_EQ(worlds().msg.rfind("Rules upgrade done:  Aldermoor: ", 0), 0u) << worlds().msg;
  EXPECT_EQ(worlds().msg.find("|"), std::string::npos) << worlds().msg;

  // An empty list asks nothing.
  worlds().list.clear();
  upgradeAllRulesAsk(console());
  EXPECT_FALSE(kit.modal);
}


// A part of 81 rules in pages of 40, its filter, and a search across the book.
TEST_F(worldRulesTest, BrowserPagesFilterAndSearch) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.rules");
  ASSERT_TRUE(idle());
  ruleBookState& rb = ruleBookOf(worlds());
  // Opening a part asks for it; clicking it again closes it without a request.
  rb.section["w1"] = "Combat";
  loadRules(console(), "w1");
  ASSERT_TRUE(idle());
  ASSERT_EQ(view("w1")["section"]["rules"].size(), 81u);
  rb.page["w1"] = 2;
  kit.noted.clear();
  frame();
  EXPECT_EQ(rb.page["w1"], 2);
  EXPECT_EQ(kit.noted.count("w.rule.next"), 1u);
  shotAs("rules-part");
  // A filter that leaves 5 rules moves the view back to its one page.
  kit.setValue("w.rule.filter", "  UNIT_0");
  frame();
  EXPECT_EQ(rb.page["w1"], 0);  // unit_01 .. unit_09: 9 rules, one page
  kit.setValue("w.rule.filter", "   ");
  frame();
  EXPECT_EQ(rb.page["w1"], 0);
  EXPECT_EQ(rulePages(81), 3);
  EXPECT_EQ(rulePages(0), 1);
  EXPECT_EQ(rulePages(40), 1);

  // Blanks only search nothing and drop the result.
  rb.found["w1"] = json::object();
  kit.setValue("w.rule.q", "   ");
  pressIn("w.pop.rules", "w.rule.search");
  EXPECT_EQ(rb.found.count("w1"), 0u);
  EXPECT_EQ(console().pending, 0);
  kit.setValue("w.rule.q", "strength");
  pressIn("w.pop.rules", "w.rule.search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(rb.found["w1"]["total"], 75);
  EXPECT_EQ(rb.found["w1"]["rules"].size(), 50u);
  kit.scroll("w.pop.rules").y = 0;
  frame();
  shotAs("rules-search");
}

// The edit window: a rule that cannot be edited opens nothing; a value is
// parsed as JSON and sent as the value itself.
TEST_F(worldRulesTest, EditWindowSendsTheValue) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.rules");
  ASSERT_TRUE(idle());
  pickRule(console(), "w1", {{"path", "combat.siege_cut[2]"}, {"edit", false}});
  EXPECT_FALSE(console().gpop);
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "That rule cannot be changed from here (its name has a dot or a bracket in it).");

  // A rule that differs: its standard is offered.
  pickRule(console(), "w1",
           {{"path", "combat.race_bonus_pct"}, {"edit", true}, {"differs", true}, {"value", 12}, {"standard", 10}});
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Change combat.race_bonus_pct");
  EXPECT_EQ(kit.value("w.rule.value"), "12");
  pressIn("gp.rule-edit", "w.rule.std");
  EXPECT_EQ(kit.value("w.rule.value"), "10");
  shotAs("rule-edit");

  struct Case {
    const char* typed;
    bool asked;        // the console sends it
    const char* err;   // the window's error line after it
  };
  for (const auto& c : {Case{"abc", false, "The value must be JSON: a number like 40, true or false, or text in quotes."},
                        Case{"\"40\"", true, "The rule combat.race_bonus_pct takes a value of the kind number."},
                        Case{" 40 ", true, ""}}) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(console().gpop);
    kit.setValue("w.rule.value", c.typed);
    pressIn("gp.rule-edit", "w.rule.save");
    EXPECT_EQ(bool(kit.modal), c.asked);
    if (kit.modal) {
      EXPECT_EQ(kit.modal->kind, "");
      confirmModal();
    }
    EXPECT_EQ(ruleBookOf(worlds()).editErr, c.err);
  }
  EXPECT_FALSE(console().gpop);
  EXPECT_EQ(worlds().msg, "Saved: combat.race_bonus_pct. The world plays by it after its next start.");
  const json last = writes().back();
  EXPECT_EQ(last["path"], "/api/admin/worlds/w1/rules");
  EXPECT_EQ(last["body"], (json{{"path", "combat.race_bonus_pct"}, {"value", 40}, {"section", ""}}));

  // By its path: Save stays off while the path is blank.
  openRuleEdit(console(), "w1", "", "", false, std::nullopt);
  EXPECT_EQ(console().gpop->title, "Change a rule of Aldermoor");
  kit.setValue("w.rule.value", "1");
  kit.setValue("w.rule.path", "  ");
  pressIn("gp.rule-edit", "w.rule.save");
  EXPECT_FALSE(kit.modal);
}

}  // namespace
}  // namespace qm::desk
