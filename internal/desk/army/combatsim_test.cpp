// The combat simulator: its lists, the sides, the order's fields, refused
// lookups asked again and unreadable ones left, and the answer's dialog.
#include "internal/desk/army/combatsim.h"

#include <gtest/gtest.h>

#include "core/game/attack.h"
#include "internal/desk/army/army_testing.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Draws the pop-up without a real player: choices are written directly into the kit, and the
// commands sent are counted, inspected and answered by the test.
class combatSim : public testing::armyTest {
 protected:
  void draw(const std::string& name = "") {
    frame(-1000, -1000, false, [&] { s->drawPlayPop(g, img); });
    drain();
    if (!name.empty()) shot(img, name);
  }
  // Stores a choice as if it had been made in the dropdown with that id. The id must match the one
  // simColumn builds, including race, kind and unit; with a wrong id the column simply stays
  // unfinished.
  void choose(const std::string& id, const std::string& v) { kit.sel[id] = v; }
};

TEST_F(combatSim, ListsLeaveOutCastleUnitsAndAttacklessAttackers) {
  // Collects the ids, which are easier to compare than whole objects and also show the sort order.
  auto names = [](const std::vector<const game::CatObject*>& v) {
    std::vector<int64_t> ids;
    for (auto* o : v) ids.push_back(o->ID);
    return ids;
  };
  EXPECT_EQ(simRaces(*cat), (std::vector<int64_t>{3}));
  // Tier goes before id, which is why 77 comes after 85.
  EXPECT_EQ(names(simUnits(*cat, 3, "", false)), (std::vector<int64_t>{76, 81, 85, 77, 90, 78, 80}));
  EXPECT_EQ(names(simUnits(*cat, 3, "Science", true)), (std::vector<int64_t>{90})) << "the potionist has no attack";
  EXPECT_EQ(simUnitKinds(*cat, 3, false),
            (std::vector<std::string>{"Infantry", "Archer", "Cavalry", "Science", "Siege"}));
  EXPECT_EQ(names(simBuildings(*cat, 3)), (std::vector<int64_t>{11}));
  EXPECT_EQ(simMaxLevel(*cat), 3);
  cat->Book.XP.Lab.MaxLevel = 1'000'000'000;
  EXPECT_EQ(simMaxLevel(*cat), simLevelLimit) << "a huge level list is bounded";
  // Zero selects the fallback of 3, so the level 3 asked for on the next line is not clamped.
  cat->Book.XP.Lab.MaxLevel = 0;
  auto golem = simUnitSide(*cat, 90, 3);
  ASSERT_TRUE(golem);
  EXPECT_EQ(golem->hp, 121) << "100 × 1.1 × 1.1";
  EXPECT_TRUE(golem->lab);
  EXPECT_EQ(simInt("12"), 12);
  EXPECT_EQ(simInt("12x"), 0);
}

TEST_F(combatSim, PicksSidesLookupsAndTheOrder) {
  // Without a catalogue the pop-up can still be opened; it draws the loading text and returns
  // before any column.
  s->cat = nullptr;
  openCombatSim(*s);
  draw("sim-loading");
  s->cat = cat;
  // The attacker: a knight; the defender: the barracks at level 2.
  choose("sim.a.race", "3");
  choose("sim.3.x", "");
  choose("sim.a.3.type", "Cavalry");
  choose("sim.a.3.unit.Cavalry", "80");
  choose("sim.d.race", "3");
  choose("sim.d.3.kind", "unit");
  choose("sim.d.3.type", "Archer");
  choose("sim.d.3.unit.Archer", "78");
  draw("sim-side-by-side");
  simState& st = *armyOf(*s).sim;
  // One frame is enough for both picks, because every choice was stored beforehand and neither
  // unit needs a level.
  EXPECT_EQ(st.att.unit, 80);
  EXPECT_EQ(st.def.unit, 78);
  // A neutralizer set on the unit defender: hidden for a building, still sent.
  st.def.neutral = true;
  kit.sel["combatsim.neutral.d"] = "";
  // The unit choices remain stored under their own ids; changing the kind merely leads the column
  // down the other branch.
  choose("sim.d.3.kind", "building");
  choose("sim.d.3.building", "11");
  choose("sim.d.3.blevel.11", "2");
  draw();
  // Drawing alone sends the lookup, as soon as building and level are both known; the simulate
  // button is not involved.
  ASSERT_EQ(count("combat_sim"), 1);
  EXPECT_EQ(last("combat_sim")->fields,
            (json{{"sim", {{"def_building", true}, {"def_type", 11}, {"def_level", 2}}}}));
  draw();
  EXPECT_EQ(count("combat_sim"), 1) << "one lookup in flight";
  // A refusal shows its sentence and is asked again on the next frame.
  answer(last("combat_sim")->id, {}, "rate_limited");
  // The refusal also removes the key from the asked set, which is what makes the next draw send
  // the order again.
  EXPECT_EQ(st.msg, "Rate_limited.");
  draw();
  ASSERT_EQ(count("combat_sim"), 2);
  EXPECT_EQ(last("combat_sim")->fields["sim"]["def_level"], 2);
  // An answer without a readable defender changes nothing: that level stays
  // incomplete for the life of the scene, reopened or not.
  answer(last("combat_sim")->id, json{{"defender", "Barracks"}});
  draw();
  // Opening again reuses the existing state. That is why the key is still marked, and why the
  // reference st remains valid.
  openCombatSim(*s);
  draw();
  EXPECT_EQ(count("combat_sim"), 2);
  EXPECT_FALSE(st.bld.contains("11:2"));
  // An unreadable lookup leaves the message alone, and only simRun clears it, so the earlier
  // refusal is still shown.
  EXPECT_EQ(st.msg, "Rate_limited.");
  // Another level is another lookup.
  choose("sim.d.3.blevel.11", "3");
  // The key is now "11:3", which has not been asked before.
  draw();
  ASSERT_EQ(count("combat_sim"), 3);
  answer(last("combat_sim")->id, json{{"defender", {{"name", "Barracks"}, {"race", 3}, {"level", 3}, {"hp", 1200}, {"defense", 20}}}});
  draw("sim-building");
  auto att = simUnitSide(*cat, 80, 0);
  const simSide bld = st.bld.at("11:3");
  simSide def = bld;
  // The stored side has no id, as the answer is not asked for one; the test adds it the way
  // simSideOf does.
  def.id = 11;
  const json f = simFields(st, *att, def);
  EXPECT_EQ(f["def_neutralizer"], true) << "the value last set while the defender was a unit";
  st.def.neutral = false;
  EXPECT_EQ(simFields(st, *att, def)["def_neutralizer"], false);
  EXPECT_EQ(f["def_building"], true);
  // The knight is no lab unit, so 0 is sent although its side has level 1.
  EXPECT_EQ(f["att_level"], 0);
  EXPECT_EQ(simCardTiles(*s, def)[0].value, "1,200 / 1,200");
  g.w = 600;
  draw("sim-stacked");
  g.w = 1280;
}

TEST_F(combatSim, TheAnswerAddsTheBlowsRowOnlyForASurvivor) {
  // Must come before simRun, which uses the simulator's state without creating it. No drawing is
  // needed, since the sides are built directly from the catalogue.
  openCombatSim(*s);
  auto att = simUnitSide(*cat, 80, 0), def = simUnitSide(*cat, 78, 0);
  simRun(*s, *att, *def);
  EXPECT_TRUE(armyOf(*s).sim->busy);
  // The detail must be filled: without it combatRows gives no rows, the blows row is not added,
  // and there would be no last row to look at.
  const json fight = {{"attacker_name", "Knight"}, {"defender_name", "Bowman"}, {"defender_is_unit", true},
                      {"attacker_hp_before", 100}, {"defender_hp_before", 100}, {"ratio", 2.0}, {"damage_pct", 100}};
  answer(last("combat_sim")->id, json{{"report", {{"damage", 16}, {"target_hp", 84}, {"attacker_hp", 100}, {"fight", fight}}},
                                      {"blows", 7}});
  EXPECT_FALSE(armyOf(*s).sim->busy);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "The simulated fight");
  EXPECT_EQ(s->dlg->cols.back()->right, "At this damage it takes 7 blows to destroy the Bowman.");
  // Long enough after opening for the picture to show the rows already revealed.
  s->dlg->openedAt = std::chrono::steady_clock::now() - std::chrono::seconds(8);
  frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
  shot(img, "sim-result");
  // Killed by the blow: no blows row.
  simRun(*s, *att, *def);
  // The answer still carries a number of blows; target_killed alone keeps the row away.
  answer(last("combat_sim")->id,
         json{{"report", {{"damage", 100}, {"target_hp", 0}, {"target_killed", true}, {"fight", fight}}}, {"blows", 1}});
  EXPECT_EQ(s->dlg->cols.back()->right.find("blows"), std::string::npos);
  // Unreadable: the sentence under the button.
  simRun(*s, *att, *def);
  // The report is a number and the blows are missing, so nothing can be decoded and the message is
  // set.
  answer(last("combat_sim")->id, json{{"report", 3}});
  EXPECT_EQ(armyOf(*s).sim->msg, "The world's answer could not be read.");
}

}  // namespace
}  // namespace qm::desk
