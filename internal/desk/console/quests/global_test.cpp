#include "internal/desk/console/quests/global.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using strings = std::vector<std::string>;

// Line A: a1 → a2 → a3, and a4 needing a1 and a3; line B: b1; line C: no quests.
const json lines = {{{"id", "A"}, {"name", "Alpha"}, {"enabled", true}},
                    {{"id", "B"}, {"name", "Beta"}, {"enabled", true}},
                    {{"id", "C"}, {"name", "Empty"}, {"enabled", false}}};
const json quests = {{{"id", "a1"}, {"line", "A"}, {"name", "Dig"}},
                     {{"id", "a2"}, {"line", "A"}, {"name", "Build"}, {"prereqs", {"a1"}}},
                     {{"id", "a3"}, {"line", "A"}, {"name", "Guard"}, {"prereqs", {"a2"}}},
                     {{"id", "a4"}, {"line", "A"}, {"name", "Rule"}, {"prereqs", {"a1", "a3"}}},
                     {{"id", "b1"}, {"line", "B"}, {"name", "Trade"}, {"prereqs", {"ghost"}}}};

using QuestGlobalChoice = testing::kitTest;

TEST_F(QuestGlobalChoice, WrittenAndReadBack) {
  gqSetChoice("p.", lines, quests, {"A"}, {"a2"});
  gqChoiceOf c = gqChoice("p.", lines, quests);
  EXPECT_EQ(c.linesOn, strings{"A"});
  EXPECT_EQ(c.off, strings{"a2"});
  // Nothing on and nothing off reads as two empty lists.
  gqSetChoice("p.", lines, quests, {}, {});
  c = gqChoice("p.", lines, quests);
  EXPECT_TRUE(c.linesOn.empty());
  EXPECT_TRUE(c.off.empty());
  // A quest of a line that is off still counts as off; a missing tick is off.
  kit.setCheck("p.Q.b1", false);
  kit.checks.erase("p.Q.a4");
  EXPECT_EQ(gqChoice("p.", lines, quests).off, (strings{"a4", "b1"}));
}

TEST_F(QuestGlobalChoice, EveryLinesTickIsWritten) {
  // A line without quests that some earlier choice switched on must not
  // stay on when the world's choice says it is off.
  kit.setCheck("p.L.C", true);
  gqSetChoice("p.", lines, quests, {"B"}, {});
  EXPECT_EQ(gqChoice("p.", lines, quests).linesOn, strings{"B"});
  gqSetChoice("p.", lines, quests, {"C"}, {});
  EXPECT_EQ(gqChoice("p.", lines, quests).linesOn, strings{"C"});
}

TEST_F(QuestGlobalChoice, BlockedQuests) {
  const std::string offA1 = "ERROR: it shows after \"Dig\", which is turned off: it will never show";
  const std::string offA2 = "ERROR: it shows after \"Build\", which is turned off: it will never show";
  const std::string neverA2 = "ERROR: it shows after \"Build\", which will never show: it will never show";
  const std::string neverA3 = "ERROR: it shows after \"Guard\", which will never show: it will never show";
  struct row {
    const char* name;
    strings on, off;
    std::map<std::string, std::string> want;
  } rows[] = {
      {"everything on but b1's lost prerequisite",
       {"A", "B"},
       {},
       {{"b1", "ERROR: it shows after \"ghost\", which is turned off: it will never show"}}},
      {"a1 off blocks the rest of its line; a4 names a1 first",
       {"A"},
       {"a1"},
       {{"a2", offA1}, {"a3", neverA2}, {"a4", offA1}}},
      {"a2 off: a4's first prerequisite runs, its second never shows",
       {"A"},
       {"a2"},
       {{"a3", offA2}, {"a4", neverA3}}},
      {"the lines off: no marks, the quest stays off", {}, {"a1"}, {}},
      {"a quest turned off is never marked itself", {"A"}, {"a1", "a3"}, {{"a2", offA1}, {"a4", offA1}}},
      {"a prerequisite that names no quest has no tick: it is off",
       {"B"},
       {},
       {{"b1", "ERROR: it shows after \"ghost\", which is turned off: it will never show"}}},
  };
  for (const row& r : rows) {
    gqSetChoice("p.", lines, quests, r.on, r.off);
    EXPECT_EQ(gqBlocked("p.", lines, quests), r.want) << r.name;
  }
  gqSetChoice("p.", lines, quests, {}, {"a1"});
  EXPECT_EQ(gqChoice("p.", lines, quests).off, strings{"a1"});
}

TEST_F(QuestGlobalChoice, UsedBy) {
  const json doc = {{"used_by", {{"q1", {{{"name", "Spring"}}, "junk", {{"name", "Autumn"}}}}, {"q2", json::array()}}}};
  EXPECT_EQ(usedBy(doc, "q1"), "Spring, , Autumn");
  EXPECT_EQ(usedBy(doc, "q2"), "");
  EXPECT_EQ(usedBy(doc, "q3"), "");
  EXPECT_EQ(usedBy(json(), "q1"), "");
}

TEST_F(QuestGlobalChoice, OnlyLinesWithQuestsShowTheirList) {
  gqSetChoice("p.", lines, quests, {"A", "C"}, {"a1"});
  kit.open["p.x.A"] = true;
  kit.recording = true;
  Image sheet = canvas(900, 700);
  pane p = beginPane(sheet, "t", rect{0, 0, 900, 700});
  gqDraw(p, "p.", lines, quests, nullptr);
  p.end();
  // The empty line shows no show/hide button; line B, with one quest, does.
  EXPECT_EQ(kit.noted.count("p.x.C"), 0u);
  EXPECT_GT(kit.noted["p.x.B"].w, 0);
  EXPECT_GT(kit.noted["p.x.A"].w, 0);
}

}  // namespace
}  // namespace qm::desk
