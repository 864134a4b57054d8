// The quest object of the quest form: the order of its checks, the types it
// sends, and a stored quest that goes back as the form shows it.
#include <functional>

#include <gtest/gtest.h>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Two lines, so that q9 can stand for a prerequisite outside the line being edited. The first
// building, sawmill, and the first tech, 12, are what a row without a choice falls back to. Tech
// values are numbers here, as they are in the quests that are sent.
const json kPayloadDoc = json::parse(R"({
  "lines": [{"id": "l1", "name": "Frontier"}, {"id": "l2", "name": "Marsh"}],
  "quests": [
    {"id": "q1", "line": "l1", "name": "Raise the wall"},
    {"id": "q2", "line": "l1", "name": "Man the wall"},
    {"id": "q9", "line": "l2", "name": "Drain the marsh"}],
  "choices": {
    "buildings": [{"value": "sawmill", "name": "Sawmill"}, {"value": "wall", "name": "Wall"}],
    "techs": [{"value": 12, "name": "Masonry"}, {"value": 14, "name": "Crop Rotation"}],
    "troops": [{"value": "archer", "name": "Archers"}],
    "items": [{"value": "speed_1h", "name": "Speed-up"}]}})");

class payloadTest : public testing::kitTest {
 protected:
  questEditor ed;
  void SetUp() override {
    kitTest::SetUp();
    // Has to be in place before startQuestForm, which reads the quests of this document to set the
    // prerequisite ticks.
    ed.qa.data = kPayloadDoc;
  }
  // A new quest of l1 named "Build" with its one row of kind "build".
  void fresh() {
    ed.startQuestForm("l1", nullptr);
    // Set after the form is started, because starting it empties the name.
    kit.setValue("qst.q.name", "Build");
  }
  std::string msg() { return ed.questPayload().msg; }
  // For cases that must pass: an unexpected message fails the test here and shows its text, before
  // the caller compares the quest.
  json quest() {
    questBuilt b = ed.questPayload();
    EXPECT_EQ(b.msg, "");
    return b.quest;
  }
};

TEST_F(payloadTest, TheFirstProblemInOrderIsTheOneShown) {
  // set spoils a freshly started form in one or more places, and want is the single message that
  // must come back.
  struct row {
    const char* what;
    std::function<void()> set;
    const char* want;
  };
  const std::vector<row> rows = {
      {"blank name before a bad row",
       [] {
         // Both the name and the count are wrong; the name is checked ahead of the rows, so the
         // count isn't mentioned.
         kit.setValue("qst.q.name", "   ");
         kit.setValue("qst.q.c.0.count", "x");
       },
       "Give the quest a name."},
      {"row 2 count 0",
       [this] {
         // The row count is raised directly, without the form's own button, so the kind of the
         // second row has to be set by hand. Row 1 stays valid, which proves that the number in
         // the message comes from the failing row.
         ed.qa.crits = 2;
         kit.setChoice("qst.q.c.1.kind", "build");
         kit.setValue("qst.q.c.1.count", "0");
       },
       "Requirement 2: how many is a whole number, 1 or more."},
      {"only this tier without a tier",
       [] {
         kit.setChoice("qst.q.c.0.kind", "train_troops");
         // The tier box is empty and reads as 0, a proper number but below the 1 that the tick
         // needs. The next case has a tier that doesn't read at all and gets the other message.
         kit.setCheck("qst.q.c.0.tier_exact", true);
       },
       "Requirement 1: \"only this tier\" needs a tier number."},
      {"a negative tier",
       [] {
         kit.setChoice("qst.q.c.0.kind", "train_troops");
         kit.setValue("qst.q.c.0.tier", "-1");
       },
       "Requirement 1: the tier is a whole number."},
      {"zones 0", [] { kit.setValue("qst.q.c.0.zones", "0"); }, "Requirement 1: the zones are numbers from 1, like 1, 3."},
      {"zones 1,x", [] { kit.setValue("qst.q.c.0.zones", "1,x"); }, "Requirement 1: the zones are numbers from 1, like 1, 3."},
      {"food abc", [] { kit.setValue("qst.q.rw.food", "abc"); }, "The reward is whole numbers."},
      {"item count 100001",
       [this] {
         ed.qa.items = 1;
         // One above the limit. The neighbouring value 100000 is sent without complaint in the
         // test of a new quest.
         kit.setValue("qst.q.it.0.n", "100001");
       },
       "Reward item 1: how many is a whole number from 1 to 100,000."},
      {"item count 0 in row 2",
       [this] {
         ed.qa.items = 2;
         kit.setValue("qst.q.it.0.n", "5");
         kit.setValue("qst.q.it.1.n", "0");
       },
       "Reward item 2: how many is a whole number from 1 to 100,000."},
      {"item count empty",
       [this] {
         ed.qa.items = 1;
         // A blank count is refused, whereas a blank resource box simply counts as 0.
         kit.setValue("qst.q.it.0.n", " ");
       },
       "Reward item 1: how many is a whole number from 1 to 100,000."},
  };
  for (const row& r : rows) {
    // Starting the form again sets the requirement rows back to one and the item rows to none, so
    // second rows left by an earlier case are no longer read.
    fresh();
    r.set();
    EXPECT_EQ(msg(), r.want) << r.what;
  }
}

TEST_F(payloadTest, ANewQuestSendsNullPrereqsAnEmptyRewardAndWholeNumbers) {
  fresh();
  EXPECT_EQ(ed.qa.crits, 1);
  EXPECT_EQ(ed.qa.items, 0);
  json q = quest();
  // The server gets null for "no prerequisites", so an empty array would fail here.
  EXPECT_TRUE(q["prereqs"].is_null());
  EXPECT_EQ(q["reward"], json::object());
  EXPECT_FALSE(q.contains("id"));
  EXPECT_EQ(q["line"], "l1");
  // An empty row of kind "build" takes the set's first building.
  EXPECT_EQ(q["crits"], json::parse(R"([{"kind": "build", "role": "sawmill", "count": 1}])"));

  // Blanks around the number are trimmed, and the zero for wood leaves that resource out of the
  // reward.
  kit.setValue("qst.q.rw.food", " 250 ");
  kit.setValue("qst.q.rw.wood", "0");
  ed.qa.items = 1;
  kit.setChoice("qst.q.it.0.id", "speed_1h");
  kit.setValue("qst.q.it.0.n", "100000");
  q = quest();
  EXPECT_EQ(q["reward"], json::parse(R"({"food": 250, "items": [{"id": "speed_1h", "n": 100000}]})"));
  // Needed beside the comparison above, because nlohmann::json treats 250 and 250.0 as equal.
  EXPECT_TRUE(q["reward"]["food"].is_number_integer());
}

TEST_F(payloadTest, EachKindSendsItsOwnKeys) {
  // want is the complete requirement, so a key too many fails as well as a missing one. Both sides
  // are compared as JSON values, and the order of keys doesn't matter.
  struct row {
    const char* what;
    std::function<void()> set;
    const char* want;
  };
  const std::vector<row> rows = {
      {"join_empire ignores count and zones",
       [] {
         kit.setChoice("qst.q.c.0.kind", "join_empire");
         // Neither text would be accepted for a kind that uses these boxes; here they must not
         // even be looked at.
         kit.setValue("qst.q.c.0.count", "abc");
         kit.setValue("qst.q.c.0.zones", "x");
       },
       R"({"kind": "join_empire", "count": 1})"},
      {"research with an empty count counts 1",
       [] {
         kit.setChoice("qst.q.c.0.kind", "research");
         // The main tech is 14 and the suffix _2 marks the first alternative, so 12 goes into
         // "techs" as a number.
         kit.setChoice("qst.q.c.0.tech", "14");
         kit.setChoice("qst.q.c.0.tech_2", "12");
         kit.setValue("qst.q.c.0.count", "");
       },
       R"({"kind": "research", "tech": 14, "techs": [12], "count": 1})"},
      {"research row 0 count is sent as 1",
       [] {
         kit.setChoice("qst.q.c.0.kind", "research");
         // With the build kind the same 0 is a problem; research sends 1 instead.
         kit.setValue("qst.q.c.0.count", "0");
       },
       R"({"kind": "research", "tech": 12, "count": 1})"},
      {"upgrade raises a missing level to 2",
       [] {
         kit.setChoice("qst.q.c.0.kind", "upgrade");
         kit.setChoice("qst.q.c.0.role", "wall");
         kit.setChoice("qst.q.c.0.level", "");
         // The zones keep the order in which they were typed, and a semicolon separates them as
         // well as a comma.
         kit.setValue("qst.q.c.0.zones", "3; 1");
       },
       R"({"kind": "upgrade", "role": "wall", "level": 2, "count": 1, "zones": [3, 1]})"},
      {"troops of any kind, only tier 2",
       [] {
         kit.setChoice("qst.q.c.0.kind", "train_troops");
         // No troop is chosen, so the result has no "role" key at all, in contrast to the empty
         // "worker" two cases further down.
         kit.setValue("qst.q.c.0.tier", "2");
         kit.setCheck("qst.q.c.0.tier_exact", true);
         kit.setValue("qst.q.c.0.count", "20");
       },
       R"({"kind": "train_troops", "tier": 2, "tier_exact": true, "count": 20})"},
      {"alternatives end at the first empty one",
       [] {
         kit.setChoice("qst.q.c.0.role", "wall");
         kit.setChoice("qst.q.c.0.role_2", "");
         // Filled in although the alternative before it is empty, so it must not be sent, and
         // "roles" is left out altogether.
         kit.setChoice("qst.q.c.0.role_3", "sawmill");
       },
       R"({"kind": "build", "role": "wall", "count": 1})"},
      {"workers of any kind",
       [] {
         kit.setChoice("qst.q.c.0.kind", "assign_workers");
         kit.setValue("qst.q.c.0.count", "4");
       },
       R"({"kind": "assign_workers", "worker": "", "count": 4})"},
  };
  for (const row& r : rows) {
    // Every case starts from a row of kind "build", which is why the case of alternatives sets no
    // kind.
    fresh();
    r.set();
    EXPECT_EQ(quest()["crits"][0], json::parse(r.want)) << r.what;
  }
}

TEST_F(payloadTest, WithoutChoicesABuildingOrResearchRowGoesOutEmpty) {
  // The server names what is wrong; the form sends what the set offers.
  ed.qa.data = json::parse(R"({"lines": [{"id": "l1"}], "quests": []})");
  fresh();
  EXPECT_EQ(quest()["crits"][0], json::parse(R"({"kind": "build", "role": "", "count": 1})"));
  // The same row is switched to research. Without techs on offer the empty choice turns into the
  // number 0, where a building row has an empty text.
  kit.setChoice("qst.q.c.0.kind", "research");
  EXPECT_EQ(quest()["crits"][0], json::parse(R"({"kind": "research", "tech": 0, "count": 1})"));
}

TEST_F(payloadTest, AStoredQuestGoesBackAsTheFormShowsIt) {
  // q2 waits for q1 (its line) and q9 (another line, which the form does not
  // list), and asks for one of seven buildings and seven researches (a row
  // shows six).
  const json stored = json::parse(R"({"id": "q2", "line": "l1", "name": "Man the wall", "text": "At dawn",
    "prereqs": ["q1", "q9"], "retro": true, "zone_gate": false,
    "crits": [{"kind": "build", "count": 2, "role": "a", "roles": ["b", "c", "d", "e", "f", "g"], "zones": [2]},
              {"kind": "research", "count": 1, "tech": 12, "techs": [14, 15, 16, 17, 18, 19]}],
    "reward": {"gold": 150, "items": [{"id": "speed_1h", "n": 3}]}})");
  ed.startQuestForm("l1", &stored);
  // Right after the start both stored prerequisites are still in pre, q9 included.
  EXPECT_EQ(ed.qa.pre, (std::vector<std::string>{"q1", "q9"}));
  EXPECT_TRUE(kit.checks["qst.q.pre.q1"]);
  // Drawing sets pre from the line's ticks, which leaves q9 out.
  ed.qa.pre = {"q1"};
  // Everything not changed below must come back exactly as stored, the false zone_gate and the
  // order of the rows included.
  json want = stored;
  want["prereqs"] = {"q1"};
  // A row keeps six alternatives, one in "role" and five in "roles", so the seventh, "g", is
  // dropped. The techs lose 19 in the same way.
  want["crits"][0]["roles"] = {"b", "c", "d", "e", "f"};
  want["crits"][1]["techs"] = {14, 15, 16, 17, 18};
  EXPECT_EQ(quest(), want);
}

TEST_F(payloadTest, PlusOpensAFollowingQuestAndAQuestWithoutCriteriaGetsOneRow) {
  const std::string after = "q1";
  // after names the quest to wait for: the new quest starts with q1 ticked and the others clear.
  ed.startQuestForm("l1", nullptr, &after);
  EXPECT_TRUE(kit.checks["qst.q.pre.q1"]);
  EXPECT_FALSE(kit.checks["qst.q.pre.q2"]);

  const json self = json::parse(R"({"id": "q1", "line": "l1", "name": "Raise", "prereqs": ["q1"]})");
  // The stored quest has no "crits" key, which reads as an empty list, and the form then adds a
  // row of its own.
  ed.startQuestForm("l1", &self);
  EXPECT_EQ(ed.qa.crits, 1);  // a stored quest without criteria gets one row
}

}  // namespace
}  // namespace qm::desk
