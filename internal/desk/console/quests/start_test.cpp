/*
 * Checks how the start rule of a quest line is read, edited and summarised. Digits and summaries
 * are tested as plain calls; the other tests load a line into the kit, draw frames on an
 * off-screen image and compare the reason returned and the json written. The fixture owns the row
 * counter that the editor would hold, so the loads, draws and clicks of a test act on the same
 * rows.
 */
#include "internal/desk/console/quests/start.h"

#include <gtest/gtest.h>

#include "internal/desk/console/quests/editor.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// The line with an empty id must not be offered as one to follow. The research value is the number
// 12 while the kit holds a choice as text, so the tests cover that conversion too.
const json doc = {
    {"lines",
     {{{"id", "L1"}, {"name", "First steps"}},
      {{"id", "L2"}, {"name", "Builders"}},
      {{"id", ""}, {"name", "no id"}},
      {{"id", "L3"}, {"name", "Warfare"}}}},
    {"choices",
     {{"buildings", {{{"value", "farm"}, {"name", "Farm"}}, {{"value", "mill"}, {"name", "Mill"}}}},
      {"techs", {{{"value", 12}, {"name", "Masonry"}}}}}},
};

// Blanks around the digits are dropped, but a plus sign gives 0, although the delay box accepts
// one. The last number doesn't fit in 32 bits.
TEST(QuestStartRules, DigitsOnly) {
  struct row {
    const char* in;
    std::int64_t want;
  } rows[] = {{"12", 12}, {"0012", 12}, {"  12 ", 12}, {"+12", 0}, {"1 2", 0}, {"12a", 0},
              {"", 0},    {"-3", 0},    {"1.5", 0},    {"9999999999", 9999999999}};
  for (const row& r : rows) EXPECT_EQ(lcDigits(r.in), r.want) << '"' << r.in << '"';
}

// Labels come from the choices where they can: mill shows as Mill, while tower, 44 and glory keep
// their stored values. Numbers are read loosely, so a count of 3.9 shows as 3 and the text "44" as
// 44.
TEST(QuestStartRules, Summary) {
  struct row {
    const char* name;
    json line;
    const char* want;
  } rows[] = {
      {"any one, with a delay",
       {{"mode", "reach"},
        {"cond_any", true},
        {"delay_hours", 6},
        {"conds", {{{"kind", "castles"}, {"count", 5}}, {{"kind", "research"}, {"tech", 12}}}}},
       "when: Owns castles 5 or research Masonry, 6 h later"},
      {"all of them; labels missing from the choices show the stored values",
       {{"mode", "reach"},
        {"conds",
         {{{"kind", "building"}, {"role", "mill"}, {"count", 3.9}},
          {{"kind", "building"}, {"role", "tower"}, {"count", 1}},
          {{"kind", "research"}, {"tech", "44"}},
          {{"kind", "empire"}},
          {{"kind", "glory"}, {"count", 7}}}}},
       "when: 3 Mill built + 1 tower built + research 44 + in an empire + glory 7"},
      {"after lines, deleted ones skipped",
       {{"mode", "after"}, {"after", {"L3", "gone", "L1"}}, {"delay_hours", 0}},
       "after: Warfare, First steps"},
      {"after lines that are all gone",
       {{"mode", "after"}, {"after", {"gone"}}, {"delay_hours", 48.7}},
       "after: , 48 h later"},
      {"another mode", {{"mode", "join"}, {"conds", {{{"kind", "castles"}, {"count", 5}}}}}, ""},
      {"not a record", json("reach"), ""},
  };
  for (const row& r : rows) EXPECT_EQ(lineStartText(doc, r.line), r.want) << r.name;
}

class QuestStartForm : public testing::kitTest {
 protected:
  int conds = 0;
  // Each state handed out refers to the same conds, so rows added or removed inside a draw show up
  // in the fixture.
  lineStartState st() { return {conds}; }

  // One frame of the section; the click, when given, lands in it.
  std::string draw(const std::string& mode, json& body, const std::string& editL = "",
                   const json& d = doc) {
    Image sheet = canvas(900, 900);
    pane p = beginPane(sheet, "t", rect{0, 0, 900, 900});
    // Starts each frame with an empty object, because drawLineStart only sets keys and would leave
    // those of an earlier mode in place.
    body = json::object();
    std::string why = drawLineStart(p, st(), d, editL, mode, body);
    p.end();
    last = sheet;
    kit.endFrame();
    endFrame();
    return why;
  }
  // Takes two frames: the first finds where the button is, the second receives the click. A
  // removal ends the section early in that second frame, so tests draw once more before they look
  // at the body.
  void click(const std::string& note, const std::string& mode) {
    // Drops the boxes noted by earlier frames, so a button that is no longer drawn can't be
    // clicked at its old place.
    kit.noted.clear();
    json body;
    draw(mode, body);
    // A note that wasn't drawn gives an empty box here, and the width check then ends this helper.
    // The calling test still runs on.
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    clickAt(int(r.x + r.w / 2), int(r.y + r.h / 2));
    draw(mode, body);
  }
  void SetUp() override {
    kitTest::SetUp();
    // click and the check for Remove look buttons up in kit.noted, so recording has to be on
    // before the first draw.
    kit.recording = true;
  }
  Image last;
};

// The load leaves conds at 0; the row comes from the first draw in "reach".
TEST_F(QuestStartForm, NewReachRuleOpensWithOneCastleRow) {
  loadLineStart(st(), doc, nullptr);
  json body;
  EXPECT_EQ(draw("reach", body), "");
  EXPECT_EQ(conds, 1);
  EXPECT_EQ(body, (json{{"conds", {{{"kind", "castles"}, {"count", 1}}}}}));
  EXPECT_EQ(kit.noted.count(qid({"l", "c", 0, "remove"})), 0u) << "one row shows no Remove";
  // Other modes draw nothing and never fail.
  EXPECT_EQ(draw("join", body), "");
  EXPECT_EQ(body, json::object());
}

// The counts run from 100 to 800, so 600 in the last place shows that the first six were kept in
// order.
TEST_F(QuestStartForm, ALineOfEightConditionsLoadsAndSavesSix) {
  json line = {{"mode", "reach"}, {"cond_any", true}, {"conds", json::array()}};
  for (int i = 1; i <= 8; ++i) line["conds"].push_back({{"kind", "power"}, {"count", i * 100}});
  loadLineStart(st(), doc, &line);
  EXPECT_EQ(conds, 6);
  json body;
  EXPECT_EQ(draw("reach", body), "");
  ASSERT_EQ(body["conds"].size(), 6u) << "the seventh and eighth are let go";
  EXPECT_EQ(body["conds"][5], (json{{"kind", "power"}, {"count", 600}}));
  EXPECT_EQ(body["cond_any"], true);
  // Full: no seventh row can be added.
  click(qid({"l", "c", "add"}), "reach");
  EXPECT_EQ(conds, 6);
}

// After the removal, index 2 in the kit still holds the mill condition. The row added at the end
// lands there, so its castles and 1 show that newCondRow overwrites what was left.
TEST_F(QuestStartForm, RemovingARowMovesTheLaterOnesUp) {
  json line = {{"mode", "reach"},
               {"conds",
                {{{"kind", "castles"}, {"count", 2}},
                 {{"kind", "days"}, {"count", 30}},
                 {{"kind", "building"}, {"role", "mill"}, {"count", 4}}}}};
  loadLineStart(st(), doc, &line);
  click(qid({"l", "c", 0, "remove"}), "reach");
  EXPECT_EQ(conds, 2);
  json body;
  EXPECT_EQ(draw("reach", body), "");
  EXPECT_EQ(body["conds"],
            (json{{{"kind", "days"}, {"count", 30}}, {{"kind", "building"}, {"role", "mill"}, {"count", 4}}}));
  click(qid({"l", "c", "add"}), "reach");
  EXPECT_EQ(conds, 3);
  draw("reach", body);
  EXPECT_EQ(body["conds"][2], (json{{"kind", "castles"}, {"count", 1}}));
}

// Rows are checked from the top and the delay last, each fault replacing the one before. A castle
// count of 0 with a delay of 8761 therefore reports the delay.
TEST_F(QuestStartForm, ReasonsAndTheLastFailingCheck) {
  struct row {
    const char* name;
    json conds;
    const char* n0;  // typed into row 0's number box, when not null
    const char* delay;
    const char* why;
    json delayWritten;  // null: no delay_hours
  } rows[] = {
      {"typed 12 with blanks", {{{"kind", "castles"}, {"count", 1}}}, " 12 ", "", "", nullptr},
      {"a sign", {{{"kind", "castles"}, {"count", 1}}}, "+12", "", "Each condition asks for a number of 1 or more.",
       nullptr},
      {"an inner blank", {{{"kind", "power"}, {"count", 1}}}, "1 2", "", "Each condition asks for a number of 1 or more.",
       nullptr},
      {"a building without a number",
       {{{"kind", "building"}, {"role", "farm"}}},
       nullptr,
       "",
       "A building condition names the building and how many.",
       nullptr},
      {"the delay's fault comes last", {{{"kind", "castles"}, {"count", 0}}}, nullptr, "8761",
       "The delay is a number of hours from 0 to 8760.", nullptr},
      {"a row's fault after a good one", {{{"kind", "castles"}, {"count", 3}}, {{"kind", "days"}}}, nullptr, "0",
       "Each condition asks for a number of 1 or more.", nullptr},
      {"delay 8760", {{{"kind", "empire"}}}, nullptr, "8760", "", 8760},
      {"delay +5", {{{"kind", "empire"}}}, nullptr, " +5 ", "", 5},
      {"negative delay", {{{"kind", "empire"}}}, nullptr, "-1", "The delay is a number of hours from 0 to 8760.",
       nullptr},
      {"a letter in the delay", {{{"kind", "empire"}}}, nullptr, "5h", "The delay is a number of hours from 0 to 8760.",
       nullptr},
  };
  for (const row& r : rows) {
    json line = {{"mode", "reach"}, {"conds", r.conds}};
    // The load clears what the case before left in the inputs. The typed texts must be set after
    // it, or it would wipe them.
    loadLineStart(st(), doc, &line);
    if (r.n0) kit.setValue(qid({"l", "c", 0, "n"}), r.n0);
    kit.setValue(qid({"l", "delay"}), r.delay);
    json body;
    EXPECT_EQ(draw("reach", body), r.why) << r.name;
    // A missing key is turned into null, which tells "not written" apart from a written number.
    EXPECT_EQ(body.contains("delay_hours") ? body["delay_hours"] : json(), r.delayWritten) << r.name;
  }
  // The count of 9 is loaded into the row's box, but the empire branch doesn't read it.
  json empire = {{"mode", "reach"}, {"conds", {{{"kind", "empire"}, {"count", 9}}}}};
  loadLineStart(st(), doc, &empire);
  json body;
  draw("reach", body);
  EXPECT_EQ(body["conds"], (json{{{"kind", "empire"}}})) << "an empire condition is its kind alone";
}

// The stored research has no tech, so it takes the first choice as well: Masonry, 12.
TEST_F(QuestStartForm, ResearchAndBuildingsFollowTheChoices) {
  // A stored building that no choice names gives way to the first choice.
  json line = {{"mode", "reach"},
               {"conds", {{{"kind", "building"}, {"role", "tower"}, {"count", 2}}, {{"kind", "research"}}}}};
  loadLineStart(st(), doc, &line);
  json body;
  EXPECT_EQ(draw("reach", body), "");
  EXPECT_EQ(body["conds"], (json{{{"kind", "building"}, {"role", "farm"}, {"count", 2}}, {{"kind", "research"}, {"tech", 12}}}));
  // Without research choices the research cannot be chosen.
  const json bare = {{"lines", doc["lines"]}};
  // Loaded again because the draw above replaced tower with farm in the kit.
  loadLineStart(st(), bare, &line);
  // Research is the last row, so its reason is returned whatever the building row reports.
  EXPECT_EQ(draw("reach", body, "", bare), "Choose the research.");
}

// With L2 being edited, L1 and L3 get boxes. The load ticks "gone" in the kit too, but no line of
// the document draws it, which keeps it out of body.
TEST_F(QuestStartForm, AfterOffersEveryOtherLine) {
  json line = {{"id", "L2"}, {"mode", "after"}, {"after", {"L3", "gone"}}, {"delay_hours", 12}};
  loadLineStart(st(), doc, &line);
  json body;
  EXPECT_EQ(draw("after", body, "L2"), "");
  EXPECT_EQ(body, (json{{"after", {"L3"}}, {"delay_hours", 12}}));
  EXPECT_EQ(kit.checks.count(qid({"l", "after", "L2"})), 1u);  // unticked by the load, never drawn
  kit.setCheck(qid({"l", "after", "L3"}), false);
  EXPECT_EQ(draw("after", body, "L2"), "Tick at least one line it follows.");
  // The empty list is written even though the rule can't be saved.
  EXPECT_EQ(body["after"], json::array());
  // The mode can change and back while the form is open: the rows stay.
  json reach = {{"mode", "reach"}, {"conds", {{{"kind", "days"}, {"count", 9}}}}};
  loadLineStart(st(), doc, &reach);
  draw("after", body);
  draw("reach", body);
  EXPECT_EQ(body["conds"], (json{{{"kind", "days"}, {"count", 9}}}));
}

// A building's number box holds 5 characters, so the first draw cuts the loaded 1234567 to 12345.
// The kit and the record must both change, so that the number saved is the one shown.
TEST_F(QuestStartForm, LoadedNumbersHoldToTheBoxLimits) {
  json line = {{"mode", "reach"}, {"conds", {{{"kind", "building"}, {"role", "farm"}, {"count", 1234567}}}}};
  loadLineStart(st(), doc, &line);
  json body;
  draw("reach", body);
  EXPECT_EQ(kit.value(qid({"l", "c", 0, "n"})), "12345");
  EXPECT_EQ(body["conds"][0]["count"], 12345);
}

}  // namespace
}  // namespace qm::desk
