// The keeper ritual: the gate it uses, the troop a sacrifice takes, the
// warnings, the section with its choices and dialog, and the gate's lock.
#include <gtest/gtest.h>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/keeper.h"
#include "internal/desk/orders/keeperrules.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Goes through dumped text so that the parser is exercised too. The result is dereferenced
// unchecked, so j must be a JSON object; an array would leave the optional empty.
ritualInfo ritual(const json& j) { return *parseRitual(j.dump()); }

TEST(keeperRules, TheGateTheRitualUses) {
  // Both gates are free and no status is given, so no ritual runs and only the picked id can
  // settle the choice. The cases below vary one of these conditions at a time.
  const json two = {{"nearby_gates", {{{"id", 5}, {"x", 1}, {"y", 2}, {"available", true}},
                                      {{"id", 6}, {"x", 3}, {"y", 4}, {"available", true}}}}};
  struct gateCase {
    const char* name;
    json info;
    int64_t picked;
    int64_t id;
  } cases[] = {
      {"one free gate is taken without asking",
       {{"nearby_gates", {{{"id", 5}, {"available", true}}, {{"id", 6}, {"available", false}}}}}, 6, 5},
      {"two free gates wait for a pick", two, 0, 0},
      {"a pick among them", two, 6, 6},
      {"a pick that is not free", two, 9, 0},
      {"no free gate", {{"nearby_gates", {{{"id", 5}, {"available", false}}}}}, 5, 0},
      {"a running ritual keeps its gate", {{"status", "summoning"}, {"gate", 6}, {"nearby_gates", two["nearby_gates"]}}, 5, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(keeperGateChosen(ritual(c.info), c.picked).id, c.id) << c.name;
  // The cell has to come along with the id, because the search for a troop works from the gate's
  // coordinates and not from its id.
  const chosenGate g = keeperGateChosen(ritual(two), 6);
  EXPECT_EQ(std::pair(g.x, g.y), std::pair(3, 4));
  EXPECT_FALSE(parseRitual("[1]"));
}

// 5400 seconds is not a multiple of 3600, so it takes the short duration form, while 3600 and 7200
// take the counted form with its singular and plural.
TEST(keeperRules, SpansAndWarnings) {
  EXPECT_EQ(keeperSpan(0), "a while");
  EXPECT_EQ(keeperSpan(3600), "1 hour");
  EXPECT_EQ(keeperSpan(7200), "2 hours");
  EXPECT_EQ(keeperSpan(5400), "1h 30m");
  EXPECT_EQ(keeperBeginsWarning(3600, 7200),
            "This begins a series of events: the next sacrifice can be made after 1 hour and must be made within 2 "
            "hours of it, or the ritual fails.");
  // One missing span is enough to drop both numbers from the text: a wait of 0 and a deadline of 0
  // end in the same general sentence.
  EXPECT_EQ(keeperBeginsWarning(0, 7200), keeperBeginsWarning(60, 0));

  // One state is changed step by step. The numbered warning needs a loaded state of this very
  // keeper with charges in it; a state for id 7 asked about unit 8, or no state, gives the general
  // warning, since a loss cannot be ruled out.
  keeperState st;
  st.id = 7, st.loaded = true, st.info = ritual({{"charges", 0}});
  EXPECT_EQ(keeperMoveWarningFor(&st, true, 7), "") << "nothing to lose";
  st.info = ritual({{"charges", 2}, {"status", "summoning"}});
  EXPECT_EQ(keeperMoveWarningFor(&st, true, 7),
            "Moving the Ancient Keeper aborts the ritual: all its charges and the 2 troops sacrificed so far are lost.");
  const std::string every = "Moving the Ancient Keeper aborts the ritual: every charge and every troop sacrificed so far is lost.";
  EXPECT_EQ(keeperMoveWarningFor(&st, true, 8), every) << "another keeper's state";
  EXPECT_EQ(keeperMoveWarningFor(nullptr, true, 7), every);
  EXPECT_EQ(keeperMoveWarningFor(&st, false, 7), "");
}

// Draws the panels over a small fixed map and plays the server by hand: a draw may put a request
// into out, answer() replies to it, and the next draw shows the result. That is why the tests draw
// again after each answer or click.
class keeperFlow : public testing::fightTest {
 protected:
  static json unit(int64_t id, int type, int x, int y) {
    return {{"id", id}, {"type", type}, {"class", "unit"}, {"owner", 1001}, {"x", x}, {"y", y}};
  }
  // Gate 5010 at 10, 10 has militia (76) on its cell, one beside it on the move, and two standing
  // beside it, 7009 and 7003. The higher id is listed first, so taking the first match would fail.
  // The keeper 7000 at 11, 11 touches both gates, the bowman 7008 only the one at 12, 12.
  void SetUp() override {
    fightTest::SetUp();
    json moving = unit(7005, 76, 9, 10);
    moving["move"] = {{"to_x", 1}, {"to_y", 1}, {"arrives_at", 4102444800000}};
    snapshot(json::array({unit(7000, 87, 11, 11),
                          {{"id", 5010}, {"type", 112}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10}},
                          {{"id", 5011}, {"type", 112}, {"class", "building"}, {"owner", 1001}, {"x", 12}, {"y", 12}},
                          unit(7004, 76, 10, 10), moving, unit(7009, 76, 9, 11), unit(7003, 76, 11, 9),
                          unit(7008, 78, 12, 11)}));
  }
  // Overrides replace whole top-level values and are not merged: passing nearby_gates drops both
  // default gates, and a key the defaults lack, such as gate, is added.
  json info(const json& extra = json::object()) {
    json j = {{"charges", 0}, {"max_charges", 6}, {"status", "idle"}, {"cooldown_s", 3600}, {"fail_s", 7200},
              {"nearby_gates", {{{"id", 5010}, {"x", 10}, {"y", 10}, {"available", true}},
                                {{"id", 5011}, {"x", 12}, {"y", 12}, {"available", true}}}},
              {"requirements", {{{"label", "First"}, {"unit_name", "Militia"}, {"unit", 76}, {"done", false}},
                                {{"label", "Second"}, {"unit_name", "Bowman"}, {"unit", 78}, {"done", false}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return j;
  }
  // Looks the entity up anew for each draw, so a change applied to the map shows in the next one.
  // The id must be on the map, as the lookup is dereferenced. With an empty click the panel is
  // only drawn.
  void panelOf(int64_t keeper, const std::string& click = "") {
    const game::Entity k = *s->m->Get(keeper);
    column([&](panel& p) { keeperPanel(*s, p, k); }, click);
  }
};

TEST_F(keeperFlow, TheTroopASacrificeTakes) {
  // On the gate's cell, on its way, or the keeper itself: never; of the
  // others next to the gate the smallest id.
  auto v = keeperVictim(*s->m, 1001, 76, 10, 10, 7000);
  // 7004 stands on the gate and 7005 is moving, which leaves 7003 and 7009; the smaller id wins.
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ID, 7003);
  // The keeper is idle, owned by the player and next to the gate, so nothing but the comparison
  // with its own id keeps it out.
  EXPECT_FALSE(keeperVictim(*s->m, 1001, 87, 10, 10, 7000)) << "the keeper is no troop of its own";
  EXPECT_FALSE(keeperVictim(*s->m, 1001, 76, 20, 20, 7000));
  EXPECT_EQ(keeperVictim(*s->m, 1001, 78, 12, 12, 7000)->ID, 7008);
  EXPECT_EQ(keeperBeside(*s->m, *s->cat, *s->m->Get(5010))->ID, 7000);
}

// Walks the whole path: read the ritual, settle the gate, confirm in the dialog, send the request,
// take the answer. Each step relies on the state the one before left in the scene.
TEST_F(keeperFlow, GateChoiceThenTheFirstSacrifice) {
  panelOf(7000);
  ASSERT_EQ(count("keeper_info"), 1u);
  EXPECT_TRUE(shown("Reading the ritual..."));
  answer(out.back().id, info());
  panelOf(7000);
  EXPECT_TRUE(shown("Use the gate at 10, 10"));
  EXPECT_TRUE(shown("Use the gate at 12, 12"));
  EXPECT_FALSE(shown("Sacrifice Militia")) << "no gate settled, no troop looked for";
  testing::saveShot(img, "orders/keeper-gates");
  // The click only stores the pick during this draw; the second draw is the one that shows the
  // gate as settled and offers troops for it.
  panelOf(7000, "Use the gate at 10, 10");
  panelOf(7000);
  EXPECT_TRUE(shown("Gate for the ritual: 10, 10."));
  ASSERT_TRUE(shown("Sacrifice Militia"));
  // The bowman at 12, 11 is two columns away from the gate at 10, 10, and only a distance of one
  // cell counts as next to it.
  EXPECT_FALSE(shown("Sacrifice Bowman")) << "no bowman next to that gate";
  panelOf(7000, "Sacrifice Militia");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Sacrifice");
  std::string all;
  for (auto& l : s->dlg->lines) all += l + " ";
  EXPECT_NE(all.find("Sacrifice the Militia at 11, 9?"), std::string::npos) << all;
  EXPECT_NE(all.find("after 1 hour and must be made within 2 hours"), std::string::npos) << all;
  panelOf(7000);
  testing::saveShot(img, "orders/keeper-sacrifice");
  ASSERT_TRUE(press("Sacrifice"));
  EXPECT_EQ(out.back().op, "keeper_sacrifice");
  // The request names the exact troop the dialog showed, 7003 at 11, 9, together with the gate
  // picked earlier.
  EXPECT_EQ(out.back().fields, (json{{"entity", 7000}, {"target", 7003}, {"gate", 5010}}));
  answer(out.back().id, {{"charges", 6}, {"complete", true}});
  EXPECT_EQ(s->toast.text, "The sixth sacrifice is made: the Ancient Monster has been summoned in the Keeper's place.");
  EXPECT_EQ(out.back().op, "keeper_info") << "the ritual is read again after a sacrifice";
}

TEST_F(keeperFlow, WaitingOffersNoSacrificeAndLocksTheGate) {
  // Times are built from the server's clock, as the panel counts against it. The extra 500 ms
  // leave room for the time the test itself takes: 600 s must still read as 10m 00s and 4200 s as
  // 1h 10m.
  const int64_t now = s->m->ServerNow();
  panelOf(7000);
  answer(out.back().id, info({{"status", "summoning"}, {"charges", 1}, {"gate", 5010}, {"next_sacrifice_at", now + 600'500},
                              {"fail_at", now + 4'200'500}}));
  panelOf(7000);
  EXPECT_TRUE(shown("The next sacrifice can be made in 10m 00s."));
  EXPECT_TRUE(shown("The ritual fails in 1h 10m."));
  // Militia 7003 still stands ready beside the bound gate, so it is the waiting time alone that
  // removes the offer.
  EXPECT_FALSE(shown("Sacrifice Militia"));
  testing::saveShot(img, "orders/keeper-waiting");

  // The gate's note finds the keeper beside it, reads the ritual and locks the gate.
  const game::Entity gate = *s->m->Get(5010);
  // Note and row are drawn in one column, the note first: it is the note that finds the ritual,
  // and the row below it that has to show the lock.
  auto gateColumn = [&] {
    column([&](panel& p) {
      gateRitualNote(*s, p, gate);
      moveDemolishRow(*s, p, *s->cat->Object(112), gate);
    });
  };
  gateColumn();
  ASSERT_EQ(out.back().op, "keeper_info");
  answer(out.back().id, info({{"status", "summoning"}, {"charges", 1}, {"gate", 5010}}));
  gateColumn();
  EXPECT_EQ(ordersOf(*s).ritualGate, 5010);
  EXPECT_TRUE(shown("A ritual is in progress"));
  testing::saveShot(img, "orders/demolish-locked");
  // Counted before and after one more draw, because a section drawn every frame would otherwise
  // flood the server with reads.
  const size_t asked = count("keeper_info");
  gateColumn();
  EXPECT_EQ(count("keeper_info"), asked) << "read again only after 15 s";
}

TEST_F(keeperFlow, ARefusalWaitsAndALateAnswerIsDropped) {
  panelOf(7000);
  answer(out.back().id, {}, "not_a_keeper");
  // Several draws in a row stand for the frames that follow a refusal; the count must stay at the
  // single read sent by the first draw.
  for (int i = 0; i < 3; ++i) panelOf(7000);
  EXPECT_EQ(count("keeper_info"), 1u) << "a refused read is not asked again at once";
  EXPECT_TRUE(shown("The server refused (not_a_keeper)."));
  testing::saveShot(img, "orders/keeper-refused");

  // An answer for the keeper shown before changes nothing but the busy mark
  // once another is shown.
  auto& st = ordersOf(*s).keeper;
  // An empty state makes the next draw send a fresh read, whose id is kept so that it can be
  // answered late.
  st = keeperState{};
  panelOf(7000);
  const int64_t first = out.back().id;
  // Puts the section into the state of another keeper with a read under way, before the answer for
  // 7000 arrives. Its data must not be stored under 7999, yet busy has to be cleared or the
  // section would stay blocked.
  st = keeperState{};
  st.id = 7999;
  st.busy = true;
  answer(first, info());
  EXPECT_FALSE(st.loaded);
  EXPECT_FALSE(st.busy);
  EXPECT_EQ(st.id, 7999);
}

// The sacrifice stays visible with the reason beside it, but a click on it must not open the
// dialog.
TEST_F(keeperFlow, AMovingKeeperTakesNoSacrifice) {
  json k = unit(7000, 87, 11, 11);
  k["move"] = {{"to_x", 30}, {"to_y", 30}, {"arrives_at", 4102444800000}};
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"}, {"entity", k}}.dump()));
  panelOf(7000);
  // With a single free gate in the list no pick is needed, so the sacrifice row appears on the
  // next draw.
  answer(out.back().id, info({{"nearby_gates", {{{"id", 5010}, {"x", 10}, {"y", 10}, {"available", true}}}}}));
  panelOf(7000);
  ASSERT_TRUE(shown("Sacrifice Militia"));
  EXPECT_TRUE(shown("The Keeper is moving. A Keeper on its way cannot take a sacrifice."));
  panelOf(7000, "Sacrifice Militia");
  EXPECT_FALSE(s->dlg) << "the button is disabled";
}

}  // namespace
}  // namespace qm::desk
