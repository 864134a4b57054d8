// Right-click orders: what a pointed cell means, the attack and move
// confirmations, and the resends that carry every confirmed risk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/game/attack.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"
#include "internal/lang/lang_testing.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Checks right-click orders at two levels: the plain functions that word warnings, results and
// durations, and the full exchange of a click, the query it sends, the dialog its answer opens and
// the order its button sends. The flow tests run on one fixture whose recorded outgoing commands
// are answered by hand, so each step must be answered before the next can be checked. Refusals are
// fed in one after another to prove that a confirmation once given is carried into every later
// resend.
TEST(attackTexts, WarningsAndSentences) {
  // Energy: under a third of the maximum after the order warns.
  EXPECT_EQ(energyWarning(25, 100), "This leaves it with 25 of 100 energy: under a third.");
  // A third of 100 is 33.3, so 25 left warns and 35 left does not.
  EXPECT_EQ(energyWarning(35, 100), "");
  // A maximum of 0 means there is nothing to compare with, so even a negative remainder gives no
  // warning.
  EXPECT_EQ(energyWarning(-5, 0), "");
  EXPECT_EQ(koboldWarning(40, "", 0, 0, 0, 0, 0),
            "Killing this Kobold returns 40% of the resources it has taken to its owner. It has not taken anything yet.");
  // The 1200 and 300 come out as food and gold with thousands separated; amounts of 0 are still
  // named. The 1500 does not appear in the text.
  EXPECT_EQ(koboldWarning(50, "", 1500, 1200, 0, 300, 0),
            "Attacking this Kobold will return 50% of the resources it has taken back to its owner: 1,200 food, 0 iron, "
            "300 gold and 0 wood. The rest is lost.");

  // Several reports carry more than one fact, and the rows fix which one wins: a conquest over the
  // attacker's death, both deaths over either alone, and a kill over the loot. Loot whose amounts
  // are all 0 counts as none, so the row with 0 gold falls through to the loyalty sentence.
  struct sentenceCase {
    const char* report;
    const char* sentence;
  } cases[] = {
      {R"({"conquered":true,"attacker_died":true})", "The Militia conquered the Keep!"},
      {R"({"attacker_died":true,"target_killed":true})", "The Militia and the Keep destroyed each other."},
      {R"({"attacker_died":true})", "The Militia was destroyed by the Keep."},
      {R"({"target_killed":true,"stolen":{"gold":5}})", "The Militia destroyed the Keep."},
      {R"({"stolen":{"gold":1200,"wood":3,"iron":0,"food":7}})", "The Militia stole 1,200 gold, 3 wood, 0 iron and 7 food."},
      {R"({"stolen":{"gold":0},"loyalty_damage":4,"loyalty":60})", "The castle's loyalty fell by 4 to 60."},
      {R"({"damage":12,"target_hp":28,"attacker_hp":50})",
       "The Militia hit the Keep for 12: it has 28 hit points left (the Militia has 50)."},
  };
  for (const auto& c : cases) {
    auto r = game::ParseAttackReport(c.report);
    ASSERT_TRUE(r) << c.report;
    EXPECT_EQ(attackSentenceBase("Militia", "Keep", *r), c.sentence) << c.report;
  }

  // The seconds of a move are rounded up before they are worded.
  EXPECT_EQ(moveSentence(3, 2.2, 4, false), "On its way: 3 cells, 3s, 4 energy.");
  // 41.2 rounds up to 42, and a distance of 1 takes the singular "cell".
  EXPECT_EQ(moveSentence(1, 41.2, 3, false), "On its way: 1 cell, 42s, 3 energy.");
  // Rounding has to come before the split into minutes: 59.5 becomes 60 and then "1m 00s".
  // Splitting first would give "60s".
  EXPECT_EQ(moveSentence(1, 59.5, 3, false), "On its way: 1 cell, 1m 00s, 3 energy.");
  // With the last argument true, the distance and the time are left out and only the energy is
  // named.
  EXPECT_EQ(moveSentence(9, 12, 12, true), "Arriving instantly (12 energy).");
  // Seconds past any whole number are held at the longest time, never worded as none.
  EXPECT_EQ(moveSentence(1, 1e300, 3, false), "On its way: 1 cell, 106751991167300d 15h 30m, 3 energy.");
}

// The embedded tables, with extra ones beside them.
void loadTables(const std::vector<std::pair<std::string, std::string>>& extra) {
  // The loader returns its error text, so an empty string means that the tables were read.
  ASSERT_EQ(lang::loadEmbeddedTablesForTest(extra), "");
}

// The durations of the action panel (and the move's toast) are worded by the
// language: minutes, hours and days each through their own key.
TEST(attackTexts, DurationsAreWordedByTheLanguage) {
  // The German table holds only the three longer forms, so 45 seconds still reads "45s". The
  // others split as 125 = 2 min 5 s, 3725 = 1 h 2 min with 5 s dropped, and 90061 = 1 day 1 h 1
  // min with 1 s dropped.
  loadTables({{"de", R"({"_name": "Deutsch", "actions.dm_02ds": "%d Min. %02d s", "actions.dh_02dm": "%d Std. %02d Min.",
                        "actions.dd_02dh_02dm": "%d T. %02d Std. %02d Min."})"}});
  lang::Set("de");
  EXPECT_EQ(fmtDur(45), "45s");
  EXPECT_EQ(fmtDur(125), "2 Min. 05 s");
  EXPECT_EQ(fmtDur(3725), "1 Std. 02 Min.");
  EXPECT_EQ(fmtDur(90061), "1 T. 01 Std. 01 Min.");
  // Tables and language are global to the process. Both are put back here because the other tests
  // compare English sentences.
  loadTables({});
  lang::Set("en");
  EXPECT_EQ(fmtDur(90061), "1d 01h 01m");
}

// The order is tier, mark, kobold, energy, whatever else the check holds. A raise_to of 0 drops
// the tier number from the sentence, and an empty handle is worded as "this player". For energy,
// 40 - 5 leaves 35 of 100 and stays silent, while 30 - 5 leaves 25 and warns.
TEST(attackTexts, CheckWarningsInOrder) {
  struct checkCase {
    const char* check;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"energy_cost":5,"unit_energy":40,"max_energy":100})", {}},
      {R"({"outside_tier":true,"raise_to":0})",
       {"This player is above your attack tier. Attacking them raises your attack tier, so stronger players may attack "
        "you too."}},
      {R"({"outside_tier":true,"raise_to":7,"marked":{"mark":"do_not_attack","handle":""},
           "kobold":{"pct":30,"taken":{"Food":0}},"energy_cost":5,"unit_energy":30,"max_energy":100})",
       {"This player is above your attack tier. Attacking them raises your attack tier to 7, so stronger players may "
        "attack you too.",
        "Your empire has marked this player as do not attack.",
        "Killing this Kobold returns 30% of the resources it has taken to its owner. It has not taken anything yet.",
        "This leaves it with 25 of 100 energy: under a third."}},
  };
  for (const auto& c : cases) {
    auto chk = game::ParseAttackCheck(c.check);
    ASSERT_TRUE(chk) << c.check;
    auto [lines, warn] = attackCheckText("Keep", "Militia", *chk);
    // The two body lines are the same for every check; the cost is taken from the parsed check so
    // that the row without an energy_cost is covered too.
    EXPECT_EQ(lines, (std::vector<std::string>{"Attack the Keep with the Militia?",
                                               std::string("Cost: ") + std::to_string(chk->EnergyCost) +
                                                   " energy. Time: instant."}));
    EXPECT_EQ(warn, c.warnings) << c.check;
  }
}

TEST(attackTexts, WarningLinesAreMarkedOnlyAtTheirStart) {
  const std::string longWarn(3, 'x');
  std::string three;
  // 280 characters without a line break, long enough to be wrapped over several lines.
  for (int i = 0; i < 40; ++i) three += "danger ";
  auto [lines, warnFrom] = orderLines({"Body one.", "Body two."}, {three});
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(warnFrom, 3);
  EXPECT_EQ(lines[0], "Body one.");
  EXPECT_EQ(lines[2].substr(0, 2), "! ");
  // Wrapped lines of a warning start with two spaces, the width of "! ", so the mark stands only
  // where a warning begins.
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 2), "  ") << i;
  EXPECT_EQ(orderLines({"Only."}, {}).second, 0);
}

// A small world for the click tests, in which player 1001 is the one giving orders. Sent commands
// collect in out, and a test answers them by id to move the flow on.
class attackFlow : public testing::fightTest {
 protected:
  const json militia = {{"id", 7001}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 10}, {"y", 10},
                        {"hp", 60}, {"max_hp", 60}, {"energy", 100}, {"max_energy", 100}};
  void SetUp() override {
    fightTest::SetUp();
    // Cell (12,10) holds both an own building and an enemy unit, which tests how a target is
    // picked among several things. The area 0 to 20 is what the player sees, so a click at (30,30)
    // falls in the fog.
    snapshot(json::array(
        {militia,
         {{"id", 7002}, {"type", 85}, {"class", "unit"}, {"owner", 1001}, {"x", 9}, {"y", 9}},
         {{"id", 5001}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 12}, {"y", 10}},
         {{"id", 7101}, {"type", 2}, {"class", "unit"}, {"owner", 1003}, {"x", 12}, {"y", 10}},
         {{"id", 5101}, {"type", 99}, {"class", "building"}, {"owner", 1003}, {"x", 14}, {"y", 10}},
         {{"id", 7102}, {"type", 76}, {"class", "unit"}, {"owner", 1003}, {"x", 8}, {"y", 8}},
         {{"id", 9001}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", 11}, {"y", 12}},
         {{"id", 8001}, {"type", 76}, {"class", "reservation"}, {"owner", 1001}, {"x", 11}, {"y", 11}}}),
        json::array({{0, 0, 20, 20}}));
    // Orders are given to the selected entity, so every test starts with the militia selected.
    s->sel = 7001;
  }
  // The right click on a cell.
  void pointAt(int x, int y) {
    // The cell is turned into a screen point first, so that orderAt has to find the cell again
    // from pixels, as with a real click.
    const rect R = mapRectN(g);
    const pt p = s->screenOf(x, y, R);
    orderAt(*s, int(p.x), int(p.y), R);
    drain();
  }
};

TEST_F(attackFlow, ThePointedCellDecides) {
  // Each row gives a selection and a cell, then either the one query that must go out or the toast
  // that explains why none did. The row with an enemy's unit selected expects neither: such a
  // click is ignored without a word. The two potionist rows differ because a foreign building gets
  // its own explanation, while a tree is just a taken cell.
  struct cellCase {
    const char* name;
    int64_t sel;
    int x, y;
    const char* op;     // the order sent, or "" for none
    const char* toast;  // the problem toast, or ""
  } cases[] = {
      {"fog", 7001, 30, 30, "", "You cannot see that place."},
      {"an enemy among own things", 7001, 12, 10, "attack_check", ""},
      {"a reservation is free", 7001, 11, 11, "move_options", ""},
      {"own things only", 7001, 9, 9, "", "That place is taken."},
      {"nature", 7001, 11, 12, "", "That place is taken."},
      {"an enemy's unit selected", 7102, 12, 10, "", ""},
      {"a potionist at a building", 7002, 14, 10, "", "A potionist works on units, not on buildings."},
      {"a potionist at a tree", 7002, 11, 12, "", "That place is taken."},
  };
  for (const auto& c : cases) {
    // Commands and toast are cleared for each row; otherwise a row that expects silence would see
    // what the row before it left.
    out.clear();
    s->toast = {};
    s->sel = c.sel;
    pointAt(c.x, c.y);
    if (*c.op) {
      ASSERT_EQ(out.size(), 1u) << c.name;
      EXPECT_EQ(out[0].op, c.op) << c.name;
    } else {
      EXPECT_TRUE(out.empty()) << c.name;
    }
    EXPECT_EQ(s->toast.text, c.toast) << c.name;
  }
  // The enemy unit on the shared cell is the target, not the own house.
  out.clear();
  // The last row left the potionist selected.
  s->sel = 7001;
  pointAt(12, 10);
  EXPECT_EQ(out[0].fields, (json{{"entity", 7001}, {"target", 7101}}));
}

// Covers both ways to a confirmed attack: the check that lists the risks beforehand, and an attack
// sent without confirmations that the server refuses one risk at a time.
TEST_F(attackFlow, AConfirmedAttackKeepsItsFlagsThroughRefusals) {
  int questRefresh = 0;
  // Counts the requests to refresh the quests, which should follow a change in the world and not a
  // mere question.
  playHook.questsSoon = [&](playScene&) { ++questRefresh; };
  pointAt(14, 10);
  // This check reports all three kinds of risk used below: a higher tier, a mark and low energy,
  // since 30 - 5 leaves 25 of 100.
  answer(out.back().id, {{"energy_cost", 5}, {"unit_energy", 30}, {"max_energy", 100}, {"outside_tier", true},
                         {"raise_to", 4}, {"marked", {{"mark", "war_target"}, {"handle", "mira"}}}});
  EXPECT_EQ(questRefresh, 0) << "the check changes nothing in the world";
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Attack?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Attack", "Cancel"}));
  EXPECT_EQ(s->dlg->warnFrom, 3);
  dialogShot("attack-confirm");
  ASSERT_TRUE(press("Attack"));
  ASSERT_EQ(out.back().op, "attack");
  // One press confirms everything the dialog listed, so both flags go out at once. The energy
  // warning has no flag of its own.
  EXPECT_EQ(out.back().fields,
            (json{{"entity", 7001}, {"target", 5101}, {"confirm", true}, {"confirm_marked", true}}));

  // A plain check, then the server's own refusals: each override adds its flag.
  out.clear();
  // Calls attack directly and so skips the check and its dialog; the server's refusals are then
  // the first word of any risk.
  attack(*s, false, false, *s->m->Get(7001), *s->m->Get(5101));
  answer(out.back().id, {}, "marked_target", {{"detail", {{"mark", "do_not_attack"}, {"handle", ""}}}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Attack anyway?");
  // The empty handle is replaced by "This player".
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"Your empire has marked This player as do not attack."}));
  dialogShot("attack-marked");
  ASSERT_TRUE(press("Attack"));
  EXPECT_EQ(out.back().fields["confirm_marked"], true);
  // Agreeing to the mark must not agree to the tier as well: confirm stays false, and the next
  // refusal asks about it separately.
  EXPECT_EQ(out.back().fields["confirm"], false);
  answer(out.back().id, {}, "outside_attack_tier", {{"raise_to", 3}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines[1], "Attacking them raises your attack tier to 3,");
  dialogShot("attack-tier");
  ASSERT_TRUE(press("Attack"));
  EXPECT_EQ(out.back().fields["confirm"], true);
  // The flag from the first override must survive the second. If it were dropped, the server would
  // refuse for the mark again and the two dialogs would alternate without end.
  EXPECT_EQ(out.back().fields["confirm_marked"], true);
  answer(out.back().id, {{"damage", 9}, {"target_hp", 1991}, {"attacker_hp", 60}});
  EXPECT_EQ(s->toast.text, "The Militia hit the Keep for 9: it has 1991 hit points left (the Militia has 60).");
  EXPECT_FALSE(s->toast.bad);
  // Two refusals and one successful attack were answered since the count began, and only the
  // success adds to it.
  EXPECT_EQ(questRefresh, 1) << "the attack does";
}

// An answer that cannot be parsed must never turn into invented numbers. What is said instead
// depends on whether the order had already been carried out.
TEST_F(attackFlow, UnreadableAnswersShowNoFigures) {
  pointAt(14, 10);
  // The cost is text where a number belongs, so the whole check is rejected: no dialog opens and
  // no attack can be confirmed from it.
  answerRaw(R"({"energy_cost":"lots"})");
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(s->toast.text, "The answer could not be read.");
  EXPECT_EQ(count("attack"), 0u);

  attack(*s, true, false, *s->m->Get(7001), *s->m->Get(5101));
  // The server accepted the attack and only its report is unreadable, so the toast still tells of
  // success, without figures.
  answerRaw(R"({"damage":"x"})");
  EXPECT_EQ(s->toast.text, "The attack was made.");
  EXPECT_FALSE(s->toast.bad);

  sendMove(*s, 11, 11, false, false, false, *s->m->Get(7001));
  // An array where an object is expected: the move was accepted, so again a plain sentence without
  // distance, time or energy.
  answerRaw("[]");
  EXPECT_EQ(s->toast.text, "The unit is on its way.");

  // A refusal of the query itself is shown as a bad toast with the sentence for its code.
  moveTo(*s, 11, 11, *s->m->Get(7001));
  answer(out.back().id, {}, "forbidden");
  EXPECT_EQ(s->toast.text, "That is not yours to command.");
  EXPECT_TRUE(s->toast.bad);
}

// The buttons follow from the quote. A walk that is possible gives "Move", and a teleport entry
// adds "Teleport". With neither, as when 40 energy is needed and the unit has 10, only "Close"
// remains.
TEST_F(attackFlow, MoveConfirmationButtons) {
  struct quoteCase {
    const char* name;
    json quote;
    const char* title;
    std::vector<std::string> buttons;
    const char* picture;
  } cases[] = {
      {"walk and teleport",
       {{"plain", {{"Distance", 3}, {"Duration", 2'200'000'000LL}, {"EnergyCost", 4}}}, {"plain_ok", true},
        {"unit_energy", 100}, {"teleport", {{"seconds", 1.2}, {"energy_cost", 10}, {"energy_after", 90}}}},
       "Move?", {"Move", "Teleport", "Cancel"}, "move-confirm"},
      {"too tired, no teleporter",
       {{"plain", {{"Distance", 3}, {"Duration", 2'200'000'000LL}, {"EnergyCost", 40}}}, {"plain_ok", false},
        {"unit_energy", 10}, {"bunker_risk", json::object()}},
       "It cannot go there", {"Close"}, "move-cannot"},
  };
  // Nothing is pressed in the loop, so the dialog of the last row is still open for the checks
  // after it.
  for (const auto& c : cases) {
    out.clear();
    moveTo(*s, 11, 11, *s->m->Get(7001));
    answer(out.back().id, c.quote);
    ASSERT_TRUE(s->dlg) << c.name;
    EXPECT_EQ(s->dlg->title, c.title) << c.name;
    EXPECT_EQ(labels(), c.buttons) << c.name;
    dialogShot(c.picture);
  }
  // "It cannot go there" shows no warnings and sends nothing.
  EXPECT_EQ(s->dlg->warnFrom, 0);
  // The closing line tells the player what would help, here waiting, since the energy is what
  // falls short.
  EXPECT_EQ(s->dlg->lines.back(), "Wait for its energy to come back.");
  ASSERT_TRUE(press("Close"));
  EXPECT_EQ(count("move"), 0u);
}

// Follows one move through two refusals to its success. Each "Move anyway" sends the whole order
// again with the flags gathered so far.
TEST_F(attackFlow, ABunkerThenAnExposureRefusalEndInAMoveWithBothFlags) {
  moveTo(*s, 11, 11, *s->m->Get(7001));
  answer(out.back().id, {{"plain", {{"Distance", 1}, {"Duration", 1'000'000'000}, {"EnergyCost", 1}}}, {"plain_ok", true},
                         {"unit_energy", 100}});
  ASSERT_TRUE(press("Move"));
  // Unconfirmed risks are left out of a move altogether, unlike the attack, which sends its flags
  // as false.
  EXPECT_EQ(out.back().fields, (json{{"entity", 7001}, {"x", 11}, {"y", 11}}));
  // The refusal brings an empty message, so the dialog falls back on its own sentence about the
  // bunker.
  answer(out.back().id, {}, "bunker_risk", {{"detail", {{"message", ""}}}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Move into a bunker's reach?");
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"A bunker could shoot this unit there."}));
  dialogShot("move-bunker");
  ASSERT_TRUE(press("Move anyway"));
  EXPECT_EQ(out.back().fields, (json{{"entity", 7001}, {"x", 11}, {"y", 11}, {"confirm_bunker", true}}));
  answer(out.back().id, {}, "exposure_risk", {{"detail", {{"message", "world: the town of mira"}}}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Move into another player's town");
  dialogShot("move-exposure");
  ASSERT_TRUE(press("Move anyway"));
  EXPECT_EQ(count("move"), 3u);
  // The bunker flag has to go along with the new one; without it the third move would meet the
  // first refusal again.
  EXPECT_EQ(out.back().fields,
            (json{{"entity", 7001}, {"x", 11}, {"y", 11}, {"confirm_bunker", true}, {"confirm_exposure", true}}));
  // The toast uses the figures of this answer, not those of the quote: the energy is 3 where the
  // quote said 1, and 41.2 seconds become 42.
  answer(out.back().id, {{"distance", 1}, {"seconds", 41.2}, {"energy_cost", 3}});
  EXPECT_EQ(s->toast.text, "On its way: 1 cell, 42s, 3 energy.");
}

}  // namespace
}  // namespace qm::desk
