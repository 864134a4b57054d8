// The combat report: the two-column rows from a report, the short form, the
// loot texts, the coloured names and the dialog as it reveals its rows.
#include "internal/desk/army/combatlog.h"

#include <gtest/gtest.h>

#include "core/game/attack.h"
#include "internal/desk/army/army_testing.h"
#include "internal/desk/play/dialog.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Holds one fight whose numbers agree with each other, so the expected texts can be checked by
// hand: attack 16 + 10% = 17.6, kept as 18; 18 + 20% = 21.6, kept as 22; 22 against defense 3
// gives the ratio 7.33. Each call builds a fresh object, so a test may overwrite single keys
// without touching the others. Changing one number here means changing those that follow from it.
json fight() {
  return {{"attacker_name", "Knight"}, {"defender_name", "Bowman"}, {"attacker_race", 3}, {"defender_race", 1},
          {"attacker_class", "cavalry"}, {"defender_class", "ranged"}, {"attacker_hp_before", 120},
          {"defender_hp_before", 45}, {"defender_is_unit", true}, {"energy_cost", 5}, {"base_attack", 16},
          {"base_defense", 3}, {"race_pct", 10}, {"race_bonus_attack", true}, {"race_bonus_defense", false},
          {"attack_after_race", 18}, {"defense_after_race", 3}, {"type_pct", 20}, {"type_bonus_attack", true},
          {"type_bonus_defense", false}, {"final_attack", 22}, {"final_defense", 3}, {"ratio", 7.33},
          {"damage_pct", 100}, {"hero_attack_from", 0}, {"hero_attack_pct", 0}, {"attacker_neutralized", false},
          {"defender_neutralized", false}, {"siege_cut_pct", 0}, {"damage_before_siege", 22}};
}

// Wraps a fight in a report. Only the outer fields follow the damage argument; the numbers inside
// the fight stay as given, so a test that wants a matching siege or hero row sets those keys
// itself. A null fight becomes an empty text, the case in which combatRows gives no rows.
game::AttackReport report(const json& f, int64_t damage, bool killed) {
  game::AttackReport r;
  // The 45 and 120 repeat the hit points before the blow in fight(). A survivor hit for 10 is left
  // with 35; nothing holds the result at 0, so damage above 45 needs killed set.
  r.Damage = damage, r.TargetHP = killed ? 0 : 45 - damage, r.AttackerHP = 120, r.TargetKilled = killed;
  r.Fight = f.is_null() ? "" : f.dump();
  return r;
}

// Passed to combatRows as its race name lookup. Each id but 3 reads as Elves, which covers the
// defender's race 1.
std::string race(int64_t id) { return id == 3 ? "Humans" : "Elves"; }

// Drops the colour marks and keeps the two texts, so a whole row compares with one pair. Marks
// have to be checked on the rows themselves.
std::vector<std::pair<std::string, std::string>> texts(const std::vector<std::shared_ptr<fightRow>>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : rows) out.emplace_back(r->left, r->right);
  return out;
}

TEST(combatRows, AKillWithFullRowsAndTheMarks) {
  game::AttackReport r = report(fight(), 22, true);
  // The bounty adds the closing row: nine rows here against eight for the survivor in the next
  // test.
  r.Bounty = game::Resources{1200, 0, 30, 0};
  const auto rows = combatRows(r, race);
  const auto t = texts(rows);
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0], (std::pair<std::string, std::string>{"Attacker: Knight (Humans, cavalry troops)",
                                                       "Defender: Bowman (Elves, ranged troops)"}));
  EXPECT_EQ(t[1].first, "The attack costs 5 energy.");
  EXPECT_EQ(t[4].first, "Race bonus: the Humans beat the Elves. Attack 16 + 10% = 18.");
  EXPECT_EQ(t[4].second, "No race bonus for the defender.");
  EXPECT_EQ(t[5].first, "Troop bonus: cavalry troops beat ranged troops. Attack 18 + 20% = 22.");
  EXPECT_EQ(t[7], (std::pair<std::string, std::string>{"Ratio 7.33: 100% of the attack is dealt: 22 damage",
                                                       "The Bowman is destroyed."}));
  // lm holds the marks of the left text and rm those of the right one, so the defender's colour is
  // looked up in rm.
  EXPECT_EQ(rows[0]->lm.at(0)->text, "Knight");
  EXPECT_EQ(rows[0]->rm.at(0)->col, colBad);
  // Compares just the 18 characters of the caption; the amounts after it are covered by the
  // bountyText test.
  EXPECT_EQ(t.back().first.substr(0, 18), "Resources gained: ");
}

TEST(combatRows, EdgeCasesOfTheRows) {
  // No damage on a survivor; the attacker untouched: no attacker row.
  auto t = texts(combatRows(report(fight(), 0, false), race));
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t.back().second, "The Bowman takes no damage.");
  // Only the defender neutralized.
  json f = fight();
  // race_bonus_attack is still true in this fight, yet the left side of the race row must be
  // empty: a neutralized defender suffers no race disadvantage, so the attacker's bonus is not
  // printed.
  f["defender_neutralized"] = true;
  t = texts(combatRows(report(f, 10, false), race));
  EXPECT_EQ(t[4], (std::pair<std::string, std::string>{"", "A neutralizer hero is near: no race disadvantage"}));
  // A siege cut: the ratio row carries the damage before it and no right side.
  f = fight();
  // The three numbers belong together: 20 before the cut, 50% off, 10 as the report's damage. The
  // outcome for the defender, 45 - 10 = 35, moves from the ratio row to the siege row after it.
  f["siege_cut_pct"] = 50, f["damage_before_siege"] = 20;
  t = texts(combatRows(report(f, 10, false), race));
  EXPECT_EQ(t[7], (std::pair<std::string, std::string>{"Ratio 7.33: 100% of the attack is dealt: 20 damage", ""}));
  EXPECT_EQ(t[8].first, "A siege unit is made for buildings: against a unit its damage is cut by 50% (20 to 10).");
  EXPECT_EQ(t[8].second, "The Bowman goes from 45 to 35 hit points.");
  // A building defender and an attack hero.
  f = fight();
  // With a hero the base attack shown is the number before the hero, 12, and the hero row leads on
  // to base_attack: 12 + 33% = 15.96, shown as 16. The ratio 0.5 is printed with two decimals.
  f["defender_is_unit"] = false, f["ratio"] = 0.5, f["hero_attack_from"] = 12, f["hero_attack_pct"] = 33;
  t = texts(combatRows(report(f, 10, false), race));
  EXPECT_EQ(t[0].second, "Defender: Bowman (a building)");
  EXPECT_EQ(t[3].first, "Base attack: 12");
  EXPECT_EQ(t[4].first, "An attack hero is near: +33% attack (12 to 16)");
  EXPECT_EQ(t[7].second, "A building takes the fixed ratio 0.50");
  // Recoil that kills the attacker.
  game::AttackReport r = report(fight(), 10, false);
  // The recoil of 130 exceeds the attacker's 120 hit points, so its death and zero hit points are
  // set along with it; the row is read from these fields and not from the fight's detail.
  r.Recoil = 130, r.AttackerDied = true, r.AttackerHP = 0;
  t = texts(combatRows(r, race));
  EXPECT_EQ(t.back(), (std::pair<std::string, std::string>{
                          "The Knight takes 130 recoil damage and is destroyed.",
                          "Successful defense: the Bowman turns the blow back and the recoil is applied."}));
  // No detail: no rows.
  EXPECT_TRUE(combatRows(report(nullptr, 10, false), race).empty());
}

TEST(combatLoot, BountyAndGainedTexts) {
  // Builds the icon token as bountyText writes it: the resource name between the characters U+E000
  // and U+E001. The hex escape before "res:" ends there because r is no hex digit; a name starting
  // with a to f would be swallowed by it.
  auto tok = [](const char* n) { return "\xEE\x80\x80res:" + std::string(n) + "\xEE\x80\x81"; };
  // Amounts of zero are listed too, and thousands are grouped with a comma.
  EXPECT_EQ(bountyText({1200, 0, 0, 0}),
            "1,200 " + tok("food") + ", 0 " + tok("iron") + ", 0 " + tok("gold") + ", 0 " + tok("wood"));
  game::AttackReport r;
  // A bounty that is present but all zero, with BountyLost set, means that everything was lost.
  r.TargetKilled = true, r.BountyLost = true, r.Bounty = game::Resources{};
  EXPECT_EQ(gainedText(r), "No resources gained: your storage is full.");
  // The lambda adds the detail to a copy, so r itself stays without one for the checks that
  // follow.
  auto t = texts(combatRows([&] { auto k = r; k.Fight = fight().dump(); return k; }(), race));
  EXPECT_EQ(t.back().first, "No resources gained: your storage is full.");
  // Some of the bounty arrived while BountyLost is still set: the text names the gain first and
  // the loss after it.
  r.Bounty = game::Resources{5, 0, 0, 0};
  EXPECT_EQ(gainedText(r), "You gained " + bountyText(*r.Bounty) + ". Some resources were lost: your storage is full.");
  // Bounty and BountyLost are still filled in; the surviving target alone empties the text.
  r.TargetKilled = false;
  EXPECT_EQ(gainedText(r), "");
  EXPECT_EQ(troopClass(""), "no class");
  EXPECT_EQ(troopClass("none"), "no class");
  EXPECT_EQ(troopClass("other"), "special");
}

TEST(drawMarked, RunsByEarliestMarkTiesToTheEarlierMark) {
  auto a = std::make_shared<nameMark>(nameMark{"Bob", colGood});
  auto b = std::make_shared<nameMark>(nameMark{"Bob", colBad});
  auto c = std::make_shared<nameMark>(nameMark{"Ann", colBad});
  // Both Bob marks match at the same place, and b is listed before a, so its colour wins. The five
  // runs are Bob, " hits ", Ann, " and ", Bob, which puts the names at 0, 2 and 4.
  const auto runs = markedRuns("Bob hits Ann and Bob", {b, c, a}, colText);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0], (std::pair<std::string, RGBA>{"Bob", colBad}));
  EXPECT_EQ(runs[2], (std::pair<std::string, RGBA>{"Ann", colBad}));
  EXPECT_EQ(runs[4], (std::pair<std::string, RGBA>{"Bob", colBad}));
  EXPECT_EQ(markedRuns("Bo", {a}, colText).size(), 1u) << "a name cut by the wrap is not coloured";
  // An empty text can be found at every position, so such a mark has to be skipped for the plain
  // text to stay in one run.
  EXPECT_EQ(markedRuns("x", {std::make_shared<nameMark>(nameMark{"", colBad})}, colText).size(), 1u);
}

class fightDialog : public testing::armyTest {
 protected:
  void draw(int64_t msAfter) {
    // Moves the opening time into the past in place of waiting, so a frame shows the dialog as it
    // would look that many milliseconds after it opened.
    s->dlg->openedAt = std::chrono::steady_clock::now() - std::chrono::milliseconds(msAfter);
    frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
  }
};

TEST_F(fightDialog, RowsAppearOneByOneAtFullHeightFromTheFirstFrame) {
  game::AttackReport r = report(fight(), 22, true);
  r.Bounty = game::Resources{1200, 0, 30, 0};
  showCombat(*s, "Knight", "Bowman", r);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "The fight");
  EXPECT_EQ(layDialog(*s->dlg, g.w, g.h, false).w, 820);
  // Measured before a row is revealed and compared again after 6.5 seconds: the layout must
  // reserve room for all rows at once, or the dialog would grow while it is read.
  const double h0 = layDialog(*s->dlg, g.w, g.h, false).h;
  draw(0);
  shot(img, "fight-first-row");
  draw(6500);
  EXPECT_EQ(layDialog(*s->dlg, g.w, g.h, false).h, h0);
  shot(img, "fight-full");
  json f = fight();
  f["defender_is_unit"] = false, f["defender_name"] = "Barracks", f["ratio"] = 0.5;
  showCombat(*s, "Knight", "Barracks", report(f, 10, false));
  draw(6500);
  shot(img, "fight-building");
  // Without a detail: the short form with its marks.
  showCombat(*s, "Knight", "Bowman", report(nullptr, 10, false));
  // The marks are kept per line, with the same index as the lines; the third line names both
  // fighters and so carries two marks.
  ASSERT_EQ(s->dlg->lines.size(), 3u);
  EXPECT_EQ(s->dlg->lines[0], "Attacker: Knight");
  EXPECT_EQ(s->dlg->lines[1], "Defender: Bowman");
  EXPECT_EQ(s->dlg->marks[2].size(), 2u);
  draw(2000);
  shot(img, "fight-short");
}

}  // namespace
}  // namespace qm::desk
