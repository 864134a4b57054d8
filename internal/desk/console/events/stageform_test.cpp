// The stage form drawn headless: filling from a stored stage, adding and
// removing rows, the limits of the add buttons, and the form's pictures.
#include "internal/desk/console/events/stageform.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// One event type with two actions, of which only "kill" has a scale; the score tests count on that
// difference.
const json kFormTypes = json::parse(R"([
  {"key": "combat", "label": "Combat", "text": "Fights in the event's zones: units killed and castles taken.",
   "actions": [{"key": "kill", "label": "Units killed", "scale": "tier"},
               {"key": "conquer", "label": "Castles conquered", "scale": ""}]}
])");

// Gives each test a worlds tab without stored stages and a way to draw single frames. Tests write
// values straight into the kit, draw, and then look at the kit, the row counts or the texts noted
// while drawing.
class StageForm : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    // The types have to be in place before startStageForm, which hands them to the score section.
    stagesOf(w).data = {{"defs", json::array()}, {"types", kFormTypes}};
  }
  void TearDown() override {
    // The pointer is global and may aim at this fixture's notes, so it must not outlive the
    // fixture.
    layoutNotes = nullptr;
    kitTest::TearDown();
  }
  // Valid only after startStageForm. Fetch it again after each such call, since the record is
  // replaced.
  stageEdit& edit() { return *stagesOf(w).edit; }
  // One frame of the form on a tall pane; the texts drawn are kept in notes.
  engine::Image frame(const std::function<void(pane&)>& body, int width = 1100, int height = 4000) {
    engine::Image img = canvas(width, height);
    // Notes cover one frame only, so counts of a text are not added up over several drawings.
    notes.clear();
    layoutNotes = &notes;
    pane p = beginPane(img, "stg.form", rect{0, 0, double(width), double(height)});
    body(p);
    p.end();
    // Runs while the notes are still being kept, so texts drawn by the overlays are recorded as
    // well.
    runDropOverlays(img);
    layoutNotes = nullptr;
    kit.endFrame();
    // A click serves one frame; left in place, it would press whatever lies there in the next one.
    pendingClick = {};
    return img;
  }
  void boons(pane& p) { drawBoonSections(w, p); }
  // Where the n-th drawing (from 0) of text lay in the last frame.
  std::vector<rect> placesOf(const std::string& text) {
    // The places come back in drawing order, which is what the index given to press counts by.
    std::vector<rect> out;
    for (const layoutNote& n : notes)
      if (n.kind == layoutNote::text && n.what == text) out.push_back(n.box);
    return out;
  }
  // Draws once to find the n-th text, then clicks it in the next frame.
  void press(const std::string& text, std::size_t n, const std::function<void(pane&)>& body) {
    frame(body);
    auto at = placesOf(text);
    // A failed assertion leaves only this helper; the calling test runs on without the click.
    ASSERT_GT(at.size(), n) << text;
    const rect r = at[n];
    // Aims at the middle of the label. Nothing changes between the two frames, so the button is
    // still there in the second.
    clickAt(int(r.x + r.w / 2), int(r.y + r.h / 2));
    // The click takes effect during this frame. After a removal the section stops early, so draw
    // again before counting texts.
    frame(body);
  }
  worldsTab w;
  std::vector<layoutNote> notes;
};

TEST_F(StageForm, NewStageAndStoredWithoutActions) {
  // These leftovers of an earlier form must be gone after startStageForm.
  kit.setValue(cid("kills"), "9");
  kit.setCheck(cid("day", 3), true);
  // The null entry opens a new stage and the other a stored stage with an empty action list; both
  // must end up with the one default boon.
  for (const json& d : {json(), json{{"id", "x"}, {"name", "N"}, {"actions", json::array()}}}) {
    startStageForm(w, d.is_null() ? nullptr : &d);
    EXPECT_EQ(edit().trigs, 0);
    EXPECT_EQ(edit().acts, std::vector<int>{0});
    EXPECT_FALSE(edit().surge);
    EXPECT_EQ(kit.choice(cid("a", 0, "kind")), "faster_training");
    EXPECT_EQ(kit.value(cid("a", 0, "times")), "2");
    EXPECT_EQ(kit.choice(cid("match")), "all");
    EXPECT_EQ(kit.value(cid("kills")), "");
    EXPECT_FALSE(kit.checks[cid("day", 3)]);
    EXPECT_EQ(kit.value(cid("from")), "");
  }
  // The id comes from the second pass, the stored stage.
  EXPECT_EQ(edit().id, "x");
  frame([&](pane& p) { boons(p); });
  EXPECT_TRUE(placesOf("Remove the action").empty());  // the last boon stays
  EXPECT_EQ(placesOf("Times as fast").size(), 1u);
}

TEST_F(StageForm, FillsFromAStoredStage) {
  const json stage = json::parse(R"({
    "id": "s9", "name": "Old", "text": " One\nTwo ", "zones": [1, 3], "repeat": "yes",
    "triggers": [{"kind": "avg_score", "op": "between", "a": 123456789, "b": 2.5}, 5],
    "actions": [{"kind": "ruined_frenzy", "percent": 12.25, "count": 3.9, "cond_match": "",
                 "conds": [{"attr": "attack", "op": "equal", "a": 4}]},
                {"kind": "teleport", "conds": [{}, {}]}],
    "end": {"until_ms": 0, "duration_min": 0, "kills": 0, "conquests": 4},
    "schedule": {"days": [6, 1, 9, "2"], "from_min": 1110, "to_min": 5},
    "ruined": {"min_power": 0, "max_power": 900, "new_only": true, "pause_kobolds": 1}
  })");
  startStageForm(w, &stage);
  EXPECT_EQ(kit.value(cid("text")), "One || Two");
  EXPECT_EQ(kit.value(cid("zones")), "1, 3");
  // "yes" is a text and not a JSON true, so the box stays off.
  EXPECT_FALSE(kit.checks[cid("repeat")]);
  // The bare 5 among the triggers counts as a row, and its number reads as "0".
  EXPECT_EQ(edit().trigs, 2);
  EXPECT_EQ(kit.value(cid("t", 0, "a")), "12345678");  // held to the box's 8 characters
  EXPECT_EQ(kit.value(cid("t", 0, "b")), "2.5");
  EXPECT_EQ(kit.value(cid("t", 1, "a")), "0");
  // The two empty condition objects of the second action still count as rows.
  EXPECT_EQ(edit().acts, (std::vector<int>{1, 2}));
  EXPECT_EQ(kit.value(cid("a", 0, "pct")), "12.25");
  // The stored 3.9 loses its fraction.
  EXPECT_EQ(kit.value(cid("a", 0, "cnt")), "3");
  EXPECT_EQ(kit.choice(cid("a", 0, "cm")), "all");
  EXPECT_EQ(kit.choice(cid("a", 0, "c", 0, "op")), "equal");
  // A time of 0 means no date, and the 0 for kills leaves an empty box in the same way.
  EXPECT_EQ(kit.value(cid("until")), "");
  EXPECT_EQ(kit.value(cid("kills")), "");
  EXPECT_EQ(kit.value(cid("conq")), "4");
  // Of the stored days 6, 1, 9 and "2", the 9 is out of range and the "2" is text, so only 1 and 6
  // are ticked.
  for (int d = 0; d < 7; ++d) EXPECT_EQ(kit.checks[cid("day", d)], d == 1 || d == 6) << d;
  // 1110 minutes are 18 hours and 30 minutes; the 5 below becomes five past midnight.
  EXPECT_EQ(kit.value(cid("from")), "18:30");
  EXPECT_EQ(kit.value(cid("to")), "00:05");
  EXPECT_EQ(kit.value(cid("rmin")), "");
  EXPECT_EQ(kit.value(cid("rmax")), "900");
  EXPECT_TRUE(kit.checks[cid("rnew")]);
  // The stored 1 is a number and not a JSON true.
  EXPECT_FALSE(kit.checks[cid("rkob")]);

  // The unknown kind shows its raw value and no inputs; the "between" box
  // shows only while its comparison is "between".
  frame([&](pane& p) {
    drawStageTriggers(w, p);
    boons(p);
  });
  EXPECT_EQ(placesOf("teleport").size(), 1u);
  // Only the first trigger compares with "between"; the frenzy's condition uses "equal", so a
  // single "and" is drawn.
  EXPECT_EQ(placesOf("and").size(), 1u);
  kit.setChoice(cid("t", 0, "op"), "gte");
  frame([&](pane& p) { drawStageTriggers(w, p); });
  EXPECT_TRUE(placesOf("and").empty());
  // Hiding the second box does not erase its value.
  EXPECT_EQ(kit.value(cid("t", 0, "b")), "2.5");
}

TEST_F(StageForm, RemovingTheSecondOfThreeBoonsMovesTheThird) {
  // The new stage brings one boon, and two presses make three.
  startStageForm(w, nullptr);
  press("Add an action", 0, [&](pane& p) { boons(p); });
  press("Add an action", 0, [&](pane& p) { boons(p); });
  ASSERT_EQ(edit().acts.size(), 3u);
  // The second and third boon get different kinds and values, so that the checks after the removal
  // can tell whose values stand in row 1.
  kit.setChoice(cid("a", 1, "kind"), "faster_move");
  kit.setValue(cid("a", 1, "pct"), "30");
  kit.setChoice(cid("a", 2, "kind"), "ruined_frenzy");
  // The blanks show that moving a row trims its boxes: the check below expects "150".
  kit.setValue(cid("a", 2, "pct"), " 150 ");
  kit.setValue(cid("a", 2, "cnt"), "4");
  kit.setChoice(cid("a", 2, "cm"), "any");
  // Each of the three boons has its own "Add a condition", so index 2 is the third boon's button.
  press("Add a condition", 2, [&](pane& p) { boons(p); });
  press("Add a condition", 2, [&](pane& p) { boons(p); });
  ASSERT_EQ(edit().acts, (std::vector<int>{0, 0, 2}));
  kit.setChoice(cid("a", 2, "c", 1, "attr"), "score");
  kit.setChoice(cid("a", 2, "c", 1, "op"), "between");
  kit.setValue(cid("a", 2, "c", 1, "a"), "10");
  kit.setValue(cid("a", 2, "c", 1, "b"), "20");

  // With three boons there are three such buttons; index 1 removes the second.
  press("Remove the action", 1, [&](pane& p) { boons(p); });
  EXPECT_EQ(edit().acts, (std::vector<int>{0, 2}));
  EXPECT_EQ(kit.choice(cid("a", 1, "kind")), "ruined_frenzy");
  EXPECT_EQ(kit.value(cid("a", 1, "pct")), "150");
  EXPECT_EQ(kit.value(cid("a", 1, "cnt")), "4");
  EXPECT_EQ(kit.choice(cid("a", 1, "cm")), "any");
  EXPECT_EQ(kit.choice(cid("a", 1, "c", 1, "attr")), "score");
  EXPECT_EQ(kit.choice(cid("a", 1, "c", 1, "op")), "between");
  EXPECT_EQ(kit.value(cid("a", 1, "c", 1, "b")), "20");

  // Removing the first condition moves the second up.
  press("Remove the condition", 0, [&](pane& p) { boons(p); });
  // Only the third boon had conditions, so the first "Remove the condition" on the pane belongs to
  // it in its new place.
  EXPECT_EQ(edit().acts, (std::vector<int>{0, 1}));
  EXPECT_EQ(kit.choice(cid("a", 1, "c", 0, "attr")), "score");
  EXPECT_EQ(kit.value(cid("a", 1, "c", 0, "a")), "10");
}

TEST_F(StageForm, TriggersAddAndRemove) {
  startStageForm(w, nullptr);
  auto trigs = [&](pane& p) { drawStageTriggers(w, p); };
  // There is one "Add a trigger" on the pane however many rows there are, so the index stays 0.
  for (int n = 0; n < 3; ++n) press("Add a trigger", 0, trigs);
  ASSERT_EQ(edit().trigs, 3);
  EXPECT_EQ(kit.choice(cid("t", 2, "kind")), "space_left_pct");
  EXPECT_EQ(kit.choice(cid("t", 2, "op")), "lte");
  EXPECT_EQ(kit.value(cid("t", 2, "a")), "0");
  // Sets the last row apart from the defaults, so that its move to row 1 can be seen.
  kit.setChoice(cid("t", 2, "kind"), "avg_rank_tier");
  kit.setValue(cid("t", 2, "a"), " 7 ");
  press("Remove", 0, trigs);
  EXPECT_EQ(edit().trigs, 2);
  EXPECT_EQ(kit.choice(cid("t", 1, "kind")), "avg_rank_tier");
  EXPECT_EQ(kit.value(cid("t", 1, "a")), "7");
  EXPECT_EQ(kit.choice(cid("t", 2, "kind")), "avg_rank_tier");  // the old last row stays in the kit
}

// At 8 triggers, 8 boons and 6 conditions the add buttons do nothing.
TEST_F(StageForm, AddButtonsStopAtTheLimits) {
  // The counts are set directly instead of pressing the buttons many times; drawing stores the
  // default choices of these rows.
  startStageForm(w, nullptr);
  edit().trigs = 8;
  edit().acts.assign(8, 0);
  edit().acts[0] = 6;
  auto all = [&](pane& p) {
    drawStageTriggers(w, p);
    boons(p);
  };
  // The label is drawn even when the button is off, since press has to find it before it can
  // click.
  press("Add a trigger", 0, all);
  press("Add an action", 0, all);
  press("Add a condition", 0, all);
  EXPECT_EQ(edit().trigs, 8);
  EXPECT_EQ(edit().acts.size(), 8u);
  EXPECT_EQ(edit().acts[0], 6);
  // The second boon has no conditions yet, so this press must work; it shows that the presses
  // above failed because of the limits and not because they missed.
  press("Add a condition", 1, all);
  EXPECT_EQ(edit().acts[1], 1);
}

// ---- pictures ----

TEST_F(StageForm, PictureTriggersAndBoons) {
  startStageForm(w, nullptr);
  kit.setValue(cid("name"), "Harvest");
  edit().trigs = 2;
  kit.setChoice(cid("t", 0, "kind"), "world_age_days");
  kit.setChoice(cid("t", 0, "op"), "gte");
  kit.setValue(cid("t", 0, "a"), "30");
  kit.setChoice(cid("t", 1, "kind"), "nature_castles");
  kit.setChoice(cid("t", 1, "op"), "between");
  kit.setValue(cid("t", 1, "a"), "2");
  kit.setValue(cid("t", 1, "b"), "5");
  // The first boon gets two conditions and the second one; the rows exist by these counts alone,
  // and their values are set below.
  edit().acts = {2, 1};
  kit.setChoice(cid("a", 0, "kind"), "xp_bonus");
  kit.setValue(cid("a", 0, "mult"), "2");
  // The first condition gets 3 and keeps the drawn defaults, rank above; the second gets 5000 and
  // becomes score below.
  for (int k = 0; k < 2; ++k) kit.setValue(cid("a", 0, "c", k, "a"), k ? "5000" : "3");
  kit.setChoice(cid("a", 0, "c", 1, "attr"), "score");
  kit.setChoice(cid("a", 0, "c", 1, "op"), "below");
  kit.setChoice(cid("a", 1, "kind"), "ruined_frenzy");
  kit.setValue(cid("a", 1, "pct"), "100");
  kit.setValue(cid("a", 1, "cnt"), "2");
  kit.setValue(cid("a", 1, "c", 0, "a"), "1");
  kit.setChoice(cid("a", 1, "c", 0, "op"), "between");
  kit.setValue(cid("a", 1, "c", 0, "b"), "3");
  engine::Image img = frame([&](pane& p) {
    drawStageTriggers(w, p);
    boons(p);
  }, 1100, 1900);
  testing::saveShot(img, "console/events/form-triggers");
  // Built after the frame, because drawing stores the default choices that were not set by hand
  // above.
  auto doc = stagePayload(w, edit());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->at("triggers").size(), 2u);
  // The boon band's header colour shows at the left edge of its band.
  const auto band = placesOf("What it does (one or more boons)");
  ASSERT_EQ(band.size(), 1u);
  EXPECT_NE(img.at(20, int(band[0].y + 2)), img.at(5, int(band[0].y + 2)));
}

TEST_F(StageForm, PictureScore) {
  startStageForm(w, nullptr);
  kit.setValue(cid("ev", "pts", "kill"), "10");
  kit.setChoice(cid("ev", "scale", "kill"), "tier");
  kit.setValue(cid("ev", "pts", "conquer"), "500");
  kit.setValue(cid("ev", "cap"), "20");
  kit.setValue(cid("rw", "players", 0, "from"), "1");
  // The comma is deliberate: the document at the end must hold the number 50000.
  kit.setValue(cid("rw", "players", 0, "gold"), "50,000");
  kit.setValue(cid("rw", "players", 0, "item"), "vision_orb");
  kit.setValue(cid("rw", "players", 0, "n"), "2");
  kit.setValue(cid("rw", "empires", 0, "from"), "1");
  kit.setValue(cid("rw", "empires", 0, "to"), "3");
  kit.setValue(cid("rw", "empires", 0, "food"), "100000");
  engine::Image img = frame([&](pane& p) { drawStageTail(w, p); }, 1100, 2200);
  testing::saveShot(img, "console/events/form-score");
  EXPECT_EQ(placesOf("Scored as:").size(), 1u);  // only the action with a scale
  EXPECT_EQ(placesOf("Months of membership").size(), 5u);  // player rows only
  // Eight rows in all: the five of the players leave three for the empires.
  EXPECT_EQ(placesOf("From place").size(), 8u);
  kit.setValue(cid("name"), "Scored");
  auto doc = stagePayload(w, edit());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->at("rewards")["players"][0]["reward"]["gold"], 50000);
}

TEST_F(StageForm, ScoreWithoutTypesOrWithAnUnknownType) {
  // Drops the types that SetUp stored, so the section has only its notice to show.
  stagesOf(w).data = {{"defs", json::array()}};
  startStageForm(w, nullptr);
  frame([&](pane& p) { drawStageTail(w, p); });
  EXPECT_EQ(placesOf("The world did not send the event types (it may need an update).").size(), 1u);
  EXPECT_TRUE(placesOf("From place").empty());

  stagesOf(w).data = {{"defs", json::array()}, {"types", kFormTypes}};
  // "race" is not among the types sent: the choice of type is still drawn, but neither actions to
  // score nor reward rows.
  const json stage = {{"name", "T"}, {"type", "race"}};
  startStageForm(w, &stage);
  frame([&](pane& p) { drawStageTail(w, p); });
  EXPECT_EQ(placesOf("Event type:").size(), 1u);
  EXPECT_TRUE(placesOf("Units killed").empty());
  EXPECT_TRUE(placesOf("From place").empty());
}

TEST_F(StageForm, PictureSurge) {
  // Two stored actions for seven cards, so the picture shows attached and detached cards side by
  // side.
  const json stage = {{"id", "s1"},
                      {"name", "Surge"},
                      {"actions", {{{"kind", "ruined_strength"}, {"percent", 75}}, {{"kind", "ruined_tier_up"}, {"count", 2}}}},
                      {"ruined", {{"min_power", 500}}}};
  stagesOf(w).data["defs"] = {stage};
  startStageForm(w, &stage);
  // Must follow startStageForm, which opens the form in boon shape; this turns it into cards and
  // attaches the two that the stage names.
  surgeLoad(w, stage);
  engine::Image img = frame([&](pane& p) { drawRuinedSections(w, p); }, 1100, 2600);
  testing::saveShot(img, "console/events/form-surge");
  // The checkbox is on each of the seven cards, attached or not.
  EXPECT_EQ(placesOf("Attach this buff").size(), 7u);
  // Detached cards show their help as a dim line; attached ones an input.
  EXPECT_EQ(placesOf("Tiers the roll goes up (1 to 3, at most tier 4)").size(), 1u);
  // Four characters is the count limit for kinds other than ruined_frenzy.
  EXPECT_EQ(kit.fields[cid("a", 6, "cnt")].max, 4);
  EXPECT_FALSE(placesOf("RUINED SURGE").empty());
}

TEST_F(StageForm, PictureProblem) {
  startStageForm(w, nullptr);
  kit.setValue(cid("name"), "Settlers");
  kit.setChoice(cid("a", 0, "kind"), "more_settlers");
  // The range must start at 6 or more, so 5 to 9 is refused although its end is not below its
  // start.
  kit.setValue(cid("a", 0, "from"), "5");
  kit.setValue(cid("a", 0, "to"), "9");
  auto doc = stagePayload(w, edit());
  ASSERT_FALSE(doc);
  // The event form shows the sentence under the form.
  engine::Image img = frame([&](pane& p) {
    // Drawn without the step that settles the form's shape, which startStageForm has already left
    // as boons.
    drawBoonActions(w, p);
    p.dim(doc.error());
  }, 1100, 360);
  testing::saveShot(img, "console/events/form-problem");
  EXPECT_EQ(placesOf("Settlers from (6 or more)").size(), 1u);
  // The sentence counts actions from 1, while the ids count from 0.
  EXPECT_EQ(placesOf("Action 1: the settlers range starts at 6 or more and the end is not below the start.").size(), 1u);
}

}  // namespace
}  // namespace qm::desk
