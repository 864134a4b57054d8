// Sending settlers: the block of the castle's card, the initial choice, the
// zone map's layout and details, the far question, the castle-area step of
// a "chosen" world, and the answers of "send_settler".
#include <climits>

#include <gtest/gtest.h>

#include "internal/desk/orders/relocate_testing.h"
#include "internal/desk/orders/settlers.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Drives the settler screens through a play scene with no server behind it: a test calls an action
// or draws a frame with a press in it, reads the request that lands last in the out list, and
// feeds back an answer under that request's id. The answer then changes the orders state (the zone
// map, the area screen, the queues) or the toast, and the test checks these. Requests and answers
// must alternate in this order, because each answer is matched to the newest request. Tests of the
// notes, the layout and the initial choice skip the traffic and call the pure functions directly.
class settlers : public testing::relocTest {
 protected:
  // The zone list of ada's castle answered with zones; the map opens unless none is eligible.
  void zonesAnswer(const json& zones, const std::string& placement = "random", const json& extra = json::object()) {
    // A fatal assertion in this helper leaves only the helper, not the test that called it, so
    // tests that need the map check it themselves.
    chooseSettlerZone(*s, e(5001));
    ASSERT_EQ(out.back().op, "settler_zones");
    json d = {{"zones", zones}, {"placement", placement}, {"size", 4}};
    // A merge patch overwrites keys of the same name and removes those given as null, so extra can
    // also replace the defaults above.
    d.merge_patch(extra);
    answer(out.back().id, d);
  }
  // Valid only while the zone map is open; the pointer is null before an answer opens it and again
  // after a castle is founded.
  settlerMap& map() { return *ordersOf(*s).smap; }
  // The map's main button pressed.
  void sendPressed() {
    // The point is worked out from the map's bottom right corner: 125 left of the right edge and
    // 30 above the bottom. It must move with the button if the drawing code places that elsewhere.
    const rect R = settlerMapRect(*s, g);
    const int bx = int(R.x + R.w - 230 + 105), by = int(R.y + R.h - 48 + 18);
    frame(bx, by, true, [&] { drawSettlerMap(*s, g, img); });
  }
};

TEST_F(settlers, TheInitialChoiceIsTheLastEligibleRecommendedElseTheFirstDefault) {
  auto zs = [](std::initializer_list<json> l) {
    game::SettlerZones z;
    EXPECT_TRUE(game::ParseSettlerZones(json{{"zones", json(l)}}.dump(), z));
    return z;
  };
  // The result is an index into the list, not a zone number. Zone 1 is a default but not eligible,
  // so it is passed over; zones 2 and 3 are both eligible defaults, and the first of them has
  // index 1.
  EXPECT_EQ(initialZone(zs({zone(1, false, false, true), zone(2, true, false, true), zone(3, true, false, true)})), 1)
      << "only a default zone is eligible: the first";
  // An eligible recommendation beats the eligible default at index 0. Zone 2 is recommended but
  // not eligible, zones 3 and 4 qualify, and the later one has index 3.
  EXPECT_EQ(initialZone(zs({zone(1, true, false, true), zone(2, false, true), zone(3, true, true), zone(4, true, true)})), 3);
  // Being eligible is not enough: zone 1 is neither recommended nor a default, so nothing is
  // chosen.
  EXPECT_EQ(initialZone(zs({zone(1, true), zone(2, false, true)})), -1) << "a recommended zone that is not eligible";
}

TEST_F(settlers, TheNotesSayWhyWhoIsThereAndHowFar) {
  game::SettlerZone z;
  z.Eligible = false;
  z.Reason = "every castle area there is taken";
  z.EnemyWarn = true;
  // 3 enemies of 5 players is 60%, above the 40% named in the warning. All four kinds of note
  // apply at once, which fixes their order: empire, refusal, enemies, distance.
  z.Enemies = 3, z.Players = 5, z.EmpireCastles = 2, z.Far = true;
  std::vector<settlerNote> n = settlerNotes("Iron Pact", z);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0].text, "Your empire [Iron Pact] has 2 of its castles in this zone.");
  EXPECT_EQ(n[1].text, "A settler of yours cannot go here: every castle area there is taken.");
  EXPECT_EQ(n[1].col, colBad);
  EXPECT_EQ(n[2].text, "Warning: 3 of the 5 players in this zone are your enemies (more than 40%).");
  EXPECT_EQ(n[3].text, "This zone is very far away from the zones where you have castles.");
  EXPECT_EQ(n[3].col, colGold);
  z = {};
  z.Eligible = true;
  // 1 of 4 is 25% and no warning is set, so the same fact becomes a dim count.
  z.Players = 4, z.Enemies = 1;
  n = settlerNotes("", z);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].text, "Enemies among its players: 1 of 4.");
  EXPECT_EQ(n[0].col, colDim);
  // Enemies is still 1 here, so it is the player count of zero alone that drops the note.
  z.Players = 0;
  EXPECT_TRUE(settlerNotes("", z).empty());
}

TEST_F(settlers, TheLayoutCountsInSixtyFourBitsAndDrawsNoTileUnderAPixel) {
  struct layoutCase {
    rect r;
    std::vector<std::pair<int, int>> at;  // (gx, gy) of each zone
    bool wide;
    // Columns from 0 to INT_MAX number 2147483648, one more than a 32-bit int holds.
    int64_t cols, rows;
    double pitch;
    bool drawn;
  };
  for (const layoutCase& c : {
           // 1232 wide: (1192 / 3, (664 - 76 - 190 - 16) / 2, 150) = 150.
           layoutCase{{24, 20, 1232, 664}, {{0, 0}, {2, 1}}, true, 3, 2, 150, true},
           // 600 wide: the rows get (500 - 120 - 250 - 16) / 2 = 57.
           layoutCase{{0, 0, 600, 500}, {{0, 0}, {1, 1}}, false, 2, 2, 57, true},
           layoutCase{{0, 0, 619, 700}, {{0, 0}}, false, 1, 1, 150, true},
           layoutCase{{0, 0, 620, 700}, {{0, 0}}, true, 1, 1, 150, true},
           // A zone at the end of the int range: 2^31 columns, no tile drawn.
           layoutCase{{0, 0, 1232, 664}, {{0, 0}, {INT_MAX, 0}}, true, int64_t(INT_MAX) + 1, 1, 1192.0 / 2147483648.0, false},
       }) {
    game::SettlerZones zs;
    for (auto [gx, gy] : c.at) {
      game::SettlerZone z;
      z.GX = gx, z.GY = gy;
      zs.Zones.push_back(z);
    }
    const settlerLayout l = layoutSettlerMap(c.r, zs);
    // The cases 619 and 620 wide pin the exact width at which the layout turns wide.
    EXPECT_EQ(l.wide, c.wide);
    EXPECT_EQ(l.cols, c.cols);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_DOUBLE_EQ(l.pitch, c.pitch) << c.r.w;
    EXPECT_EQ(l.drawn, c.drawn);
    EXPECT_EQ(l.detailH, c.wide ? 190 : 250);
  }
  // Row 0 is at the bottom: the zone at (0, 1) sits above (0, 0).
  game::SettlerZones zs;
  // Only GY of the second zone is changed, so the two tiles differ in their row alone.
  zs.Zones.resize(2);
  zs.Zones[1].GY = 1;
  const settlerLayout l = layoutSettlerMap({24, 20, 1232, 664}, zs);
  EXPECT_LT(l.tile(0, 1).y, l.tile(0, 0).y);
}

TEST_F(settlers, TheBlockSendsASettlerOutFromTheCastle) {
  // With no settler ready the whole block is left out, not shown disabled.
  column([&](panel& p) { sendSettlerActions(*s, p, 0, e(5001)); });
  EXPECT_FALSE(shown("Send a settler out"));
  column([&](panel& p) { sendSettlerActions(*s, p, 2, e(5001)); });
  EXPECT_TRUE(shown("Settlers ready (2)"));
  EXPECT_TRUE(shown("A finished settler waits here until you send it to found a new castle."));
  testing::saveShot(img, "orders/settlers-block");
  // The label given last is the button to press. Pressing it only asks for the zones; the map
  // waits for the answer.
  column([&](panel& p) { sendSettlerActions(*s, p, 2, e(5001)); }, "Send a settler out");
  EXPECT_EQ(out.back().op, "settler_zones");
  EXPECT_EQ(out.back().fields, (json{{"entity", 5001}}));

  // The toast is the server's message without its "world: " prefix, with a capital and a full
  // stop.
  answer(out.back().id, nullptr, "forbidden", {{"message", "world: that castle is not yours"}});
  EXPECT_EQ(s->toast.text, "That castle is not yours.");
  // A readable list without a single eligible zone gives a toast in place of a map on which
  // nothing could be chosen.
  zonesAnswer(json::array({zone(1, false), zone(2, false)}));
  EXPECT_EQ(ordersOf(*s).smap, nullptr);
  EXPECT_EQ(s->toast.text, "No zone can take a settler of yours right now.");
  chooseSettlerZone(*s, e(5001));
  answer(out.back().id, {{"zones", 7}});
  EXPECT_EQ(s->toast.text, "The zone list could not be read.");
}

TEST_F(settlers, TheMapShowsThePointedZoneAndSendsTheChosenOne) {
  json zs = json::array();
  // Six zones in three columns and two rows. Index 2 is the recommended one, index 4 at (1, 1) is
  // not eligible, and index 5 at (2, 1) is made far below.
  for (int n = 0; n < 6; ++n) zs.push_back(zone(n + 1, n != 4, n == 2, n == 0, n % 3, n / 3));
  zs[4]["reason"] = "every castle area there is taken";
  zs[5]["far"] = true;
  zs[1]["enemy_warn"] = true;
  zs[1]["enemies"] = 3;
  zonesAnswer(zs, "random",
              {{"empire", "Iron Pact"},
               {"marks", json::array({{{"zone", 1}, {"col", 1}, {"row", 1}, {"kind", "own"}},
                                      {{"zone", 3}, {"col", 3}, {"row", 0}, {"kind", "ally"}}})}});
  ASSERT_NE(ordersOf(*s).smap, nullptr);
  EXPECT_EQ(map().sel, 2) << "the recommended zone 3";
  EXPECT_TRUE(slot(playHook.eventsHidden, *s));
  EXPECT_TRUE(slot(playHook.gotoHidden, *s)) << "the go-to pane hides under the settler map";
  mapShot("settlers-map-wide");

  // A click on an ineligible tile chooses nothing; one on an eligible tile does.
  const settlerLayout L = layoutSettlerMap(settlerMapRect(*s, g), map().list);
  const rect ineligible = L.tile(1, 1), far = L.tile(2, 1);
  frame(int(ineligible.x + 30), int(ineligible.y + 30), true, [&] { drawSettlerMap(*s, g, img); });
  EXPECT_EQ(map().sel, 2);
  frame(int(far.x + 30), int(far.y + 30), true, [&] { drawSettlerMap(*s, g, img); });
  EXPECT_EQ(map().sel, 5);

  // Zone 6 is far: the question first, then the order with "confirm_far".
  sendPressed();
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Very far away");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Send it there", "Choose again"}));
  mapShot("settlers-far");
  ASSERT_TRUE(press("Choose again"));
  EXPECT_NE(ordersOf(*s).smap, nullptr) << "the map stays open";
  // Nothing is selected again before this press: "Choose again" keeps the selection too, and the
  // question returns.
  sendPressed();
  ASSERT_TRUE(press("Send it there"));
  ASSERT_EQ(out.back().op, "send_settler");
  // The order carries the zone's number 6, not its index 5.
  EXPECT_EQ(out.back().fields, (json{{"entity", 5001}, {"n", 6}, {"confirm_far", true}}));
  // A second "settler_far" after the confirmation is only a toast.
  answer(out.back().id, nullptr, "settler_far", {{"message", "world: that zone is very far away from your castles"}});
  // Asking once more after a confirmation could loop, so no dialog opens.
  EXPECT_EQ(s->dlg, nullptr);
  EXPECT_EQ(s->toast.text, "That zone is very far away from your castles.");

  // A near zone the server places; its unasked "settler_far" opens the question.
  map().sel = 0;
  sendPressed();
  // No "confirm_far" is sent for a zone the list does not mark as far.
  EXPECT_EQ(out.back().fields, (json{{"entity", 5001}, {"n", 1}}));
  answer(out.back().id, nullptr, "settler_far");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Very far away");
  // The question is dropped unanswered, so the next press starts afresh.
  s->dlg.reset();
  // Indexing creates the queue entry, which gives the successful answer something to remove.
  ordersOf(*s).queues[5001].answered = true;
  sendPressed();
  answer(out.back().id, {{"zone", 1}, {"x", 20}, {"y", 31}});
  EXPECT_EQ(ordersOf(*s).smap, nullptr);
  EXPECT_EQ(s->toast.text, "The settler founded a castle in zone 1 at 20, 31.");
  // Looked up with contains, since indexing would create the entry again.
  EXPECT_FALSE(ordersOf(*s).queues.contains(5001)) << "its card reads the queue again";
}

TEST_F(settlers, ANarrowMapWrapsAndStacksItsDetails) {
  g.w = 900, g.h = 720;
  json zs = json::array({zone(1, true, true), zone(2, true, false, false, 1, 0)});
  // A long name makes the narrow details wrap.
  zs[0]["name"] = "Thornwatch Marches of the Far North";
  zonesAnswer(zs);
  EXPECT_FALSE(layoutSettlerMap(settlerMapRect(*s, g), map().list).wide);
  mapShot("settlers-map-narrow");
}

TEST_F(settlers, AChosenWorldAsksTheAreaAndSendsItWithTheFarConfirmation) {
  // Zone numbers start at 0 here, so index and number agree; only zone 1 is far.
  json zs = json::array({zone(0, true, true), with(zone(1, true, false, false, 2, 1), {{"far", true}})});
  zonesAnswer(zs, "chosen");
  map().sel = 1;
  sendPressed();
  ASSERT_TRUE(press("Send it there"));
  // The far question comes before the area step, and its answer must be remembered until the order
  // goes out.
  ASSERT_EQ(out.back().op, "settler_areas") << "nothing is sent before the area";
  EXPECT_EQ(out.back().fields, (json{{"n", 1}}));
  answer(out.back().id, grid(1));
  // This shared copy keeps the screen alive after the orders state lets go of it, so it can still
  // be used below.
  std::shared_ptr<areaScreen> a = ordersOf(*s).sareas;
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->settler);
  EXPECT_EQ(a->title, "Choose where the settler founds the castle");
  a->sel = game::Area{0, 1};
  areaShot("settlers-areas");

  // Set by hand because found is called directly; a refusal must clear it or the screen would stay
  // locked.
  a->busy = true;
  a->found(game::Area{0, 1});
  EXPECT_EQ(out.back().fields,
            (json{{"entity", 5001}, {"n", 1}, {"area", {{"col", 0}, {"row", 1}}}, {"confirm_far", true}}));
  // A taken area clears the selection as well, so the same area cannot be sent again without a new
  // choice.
  answer(out.back().id, nullptr, "area_taken");
  EXPECT_FALSE(a->busy);
  EXPECT_FALSE(a->sel);
  EXPECT_EQ(a->notice, "That castle area is no longer available. The map was updated: choose another area.");
  EXPECT_EQ(a->next, areaScreen::clockPoint{});
  areaShot("settlers-taken");
  a->found(game::Area{2, 2});
  // Other refusals show the server's sentence in the screen and leave it open for another try.
  answer(out.back().id, nullptr, "castle_limit", {{"message", "world: you hold as many castles as you may"}});
  EXPECT_EQ(a->notice, "You hold as many castles as you may.");
  EXPECT_NE(ordersOf(*s).sareas, nullptr);

  ordersOf(*s).queues[5001].answered = true;
  a->found(game::Area{2, 2});
  answer(out.back().id, {{"zone", 1}, {"x", 52}, {"y", 50}});
  EXPECT_EQ(ordersOf(*s).sareas, nullptr);
  EXPECT_EQ(ordersOf(*s).smap, nullptr);
  // The toast names the area that was sent, not the cell 52, 50 of the answer; without an area
  // step it names the cell.
  EXPECT_EQ(s->toast.text, "The settler founded a castle in zone 1 at area X 2, Y 2.");
  // The entry is kept and marked stale. Had it been removed, indexing would make a new one with
  // stale false and this would fail.
  EXPECT_TRUE(ordersOf(*s).queues[5001].stale);

  // Back closes the area screen only; an unreadable grid keeps the zone map.
  zonesAnswer(zs, "chosen");
  map().sel = 0;
  // Zone 0 is near, so this press asks for the areas at once, with no question between.
  sendPressed();
  answer(out.back().id, {{"size", "four"}});
  EXPECT_EQ(s->toast.text, "The map of the zone could not be read.");
  EXPECT_NE(ordersOf(*s).smap, nullptr);
  sendPressed();
  answer(out.back().id, grid(0));
  ordersOf(*s).sareas->back();
  EXPECT_EQ(ordersOf(*s).sareas, nullptr);
  EXPECT_NE(ordersOf(*s).smap, nullptr);
}

TEST_F(settlers, InRelocationModeTheWordsSpeakOfMovingTheCastle) {
  // Built by hand, without a request, so the relocation flag can be switched on the same list.
  auto m = std::make_shared<settlerMap>();
  m->reloc = true;
  ASSERT_TRUE(game::ParseSettlerZones(
      json{{"zones", json::array({with(zone(1, false), {{"reason", "every castle area there is taken"}}), zone(4, true)})}}
          .dump(),
      m->list));
  EXPECT_EQ(mapNotes(*m, m->list.Zones[0]).front().text, "Your castle cannot move here: every castle area there is taken.");
  m->reloc = false;
  EXPECT_EQ(mapNotes(*m, m->list.Zones[0]).front().text,
            "A settler of yours cannot go here: every castle area there is taken.");
  m->reloc = true;
  ordersOf(*s).smap = m;
  // The pointer lies outside the window and is not pressed, so the frame only draws.
  frame(-100, -100, false, [&] { drawSettlerMap(*s, g, img); });
  EXPECT_TRUE(shown("Choose a zone")) << "nothing chosen yet";
  m->sel = 1;
  frame(-100, -100, false, [&] { drawSettlerMap(*s, g, img); });
  EXPECT_TRUE(shown("Move to zone 4"));
  sendPressed();
  // The list here names no placement, unlike the "chosen" answers above, and the press still asks
  // for the areas.
  EXPECT_EQ(out.back().op, "settler_areas") << "a moved castle never asks about far zones";
}

}  // namespace
}  // namespace qm::desk
