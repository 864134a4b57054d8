// Castle relocation: when the castle panel offers it, the server's check and
// the first dialog, the zone preselection, the castle-area screen in its
// moving mode with its confirmation, the order with its refusals, and the
// camera following the moved castle.
#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/relocate_testing.h"
#include "internal/desk/orders/settlers.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Calls the relocation functions directly: each request is found at the back of out and answered
// by hand through answer(), so a test decides what happens between a request and its answer. The
// ASSERTs in the void helpers end only the helper; the test that called it runs on.
class relocation : public testing::relocTest {
 protected:
  // The castle's panel drawn once: whether it offers "Relocate".
  bool offered() {
    // e(5001) reads the castle from the map at each call, so a snapshot put in since the last call
    // counts.
    column([&](panel& p) { relocateButton(*s, p, e(5001)); });
    return shown("Relocate");
  }
  // The check answered with data; the first dialog, if any, opens.
  void check(const json& data) {
    askRelocate(*s, e(5001));
    ASSERT_EQ(out.back().op, "relocate_check");
    EXPECT_EQ(out.back().fields, (json{{"entity", 5001}}));
    answer(out.back().id, data);
  }
  // The zone list answered; then the area screen of zone n opened from it.
  void openAreas(int n) {
    // The list holds a single eligible zone, so Zones[0] is zone n whatever n is. The settlerMap
    // is copied before it is handed on, so it stays valid whatever becomes of smap meanwhile.
    relocateZones(*s, e(5001));
    answer(out.back().id, {{"zones", json::array({zone(n, true, true)})}, {"placement", "chosen"}, {"size", 4}});
    ASSERT_NE(ordersOf(*s).smap, nullptr);
    const settlerMap m = *ordersOf(*s).smap;
    confirmSettlerZone(*s, m, m.list.Zones[0]);
    ASSERT_EQ(out.back().op, "settler_areas");
    EXPECT_EQ(out.back().fields, (json{{"n", n}}));
    answer(out.back().id, grid(n));
    ASSERT_NE(ordersOf(*s).sareas, nullptr);
  }
};

TEST_F(relocation, TheButtonIsOfferedOnlyForAQuietOwnTownWithAPack) {
  struct offerCase {
    const char* name;
    std::function<void()> setup;
    bool shown;
  };
  // As a ready_at this counts as still running, unlike the 1 of the case whose timer has ended.
  const int64_t later = 4102444800000;
  // The area's edge comes from the Castle.Radius of 3 set in SetUp: the house at (12, 11) is 2
  // columns from the castle at (10, 10) and makes it busy, while at (14, 11) it is 4 columns away
  // and its queue does not matter.
  const std::vector<offerCase> cases = {
      {"a quiet own castle with a pack", [] {}, true},
      {"research in the castle",
       [&] { snapshot(json::array({with(castle(), {{"researching", {11}}}), ent(5002, 102, 12, 11)})); }, false},
      {"a building of its area still at work",
       [&] { snapshot(json::array({castle(), with(ent(5002, 102, 12, 11), {{"ready_at", later}})})); }, false},
      {"a queue in its area", [&] { snapshot(json::array({castle(), with(ent(5002, 102, 12, 11), {{"queue", 1}})})); },
       false},
      {"queued research in its area",
       [&] { snapshot(json::array({castle(), with(ent(5002, 102, 12, 11), {{"research_queue", {8}}})})); }, false},
      {"a queue outside its area",
       [&] { snapshot(json::array({castle(), with(ent(5002, 102, 14, 11), {{"queue", 1}})})); }, true},
      {"a timer that ended", [&] { snapshot(json::array({castle(), with(ent(5002, 102, 12, 11), {{"ready_at", 1}})})); },
       true},
      {"another player's castle",
       [&] { snapshot(json::array({with(castle(), {{"owner", 2002}})})); }, false},
      {"a super administrator", [&] { g.me.Roles.SuperAdmin = true; }, false},
      {"no pack left", [&] { item["count"] = 0; }, false},
      {"no use left in the period", [&] { item["left"] = 0; }, false},
  };
  // Each case starts from the same map, item and role, because the setups change different ones.
  // Without the reset a SuperAdmin left at true would hide the button in the pack cases too, and
  // they would pass for the wrong reason.
  for (const offerCase& c : cases) {
    snapshot(json::array({castle(), ent(5002, 102, 12, 11)}));
    item["count"] = 2, item["left"] = 3;
    g.me.Roles.SuperAdmin = false;
    c.setup();
    EXPECT_EQ(offered(), c.shown) << c.name;
  }
  // The last case left item["left"] at 0, which hides the button; it has to be back before the
  // click.
  g.me.Roles.SuperAdmin = false;
  item["count"] = 2, item["left"] = 3;
  ASSERT_TRUE(offered());
  column([&](panel& p) { relocateButton(*s, p, e(5001)); }, "Relocate");
  EXPECT_EQ(out.back().op, "relocate_check");
}

TEST_F(relocation, TheCheckOpensTheFirstDialogWithTheTroopsWhoseOrdersEnd) {
  struct checkCase {
    json data;
    std::string troopLine;  // empty: none
  };
  // No order adds no sentence, one order takes the singular wording, and more take the plural with
  // the number in it.
  for (const checkCase& c : {
           checkCase{{{"ok", true}, {"orders", 0}}, ""},
           checkCase{{{"ok", true}, {"orders", 1}},
                     "1 troop has orders in this castle's area or on its way to it. Moving the castle cancels that order."},
           checkCase{{{"ok", true}, {"orders", 3}},
                     "3 troops have orders in this castle's area or on their way to it. Moving the castle cancels all "
                     "of those orders."},
       }) {
    // Closed first, so that a dialog found afterwards was opened by this check and not by the case
    // before.
    s->dlg.reset();
    check(c.data);
    ASSERT_NE(s->dlg, nullptr);
    EXPECT_EQ(s->dlg->title, "Use a Relocation Pack?");
    const std::string start =
        "Use a Relocation Pack to move this castle and all of its contents, except your troops on the map, to a new "
        "area?";
    // Both numbers already count the pack about to be used: 2 held gives 1 left, and 3 uses left
    // in the period give 2 more. The 30 days are the item's own "days".
    EXPECT_EQ(body(), start + (c.troopLine.empty() ? "" : " " + c.troopLine) +
                          " Relocation Packs you will have left: 1. After this one you can use 2 more in the next 30 "
                          "days. You choose the new area next. If you stop before you confirm it, nothing is used.");
  }
  EXPECT_EQ(labels(), (std::vector<std::string>{"Choose the new area", "Cancel"}));
  dialogShot("relocate-dialog");
  // Going on from the dialog only asks for the zones. The pack is spent by the later "item_use",
  // which is why stopping before it costs nothing.
  ASSERT_TRUE(press("Choose the new area"));
  EXPECT_EQ(out.back().op, "settler_zones");
  EXPECT_EQ(out.back().fields, (json{{"entity", 5001}}));

  s->dlg.reset();
  // A limit of -1 means no limit, so the sentence about the period changes. The answer also
  // carries no "orders", and the dialog opens all the same.
  item["limit"] = -1;
  check({{"ok", true}});
  EXPECT_TRUE(body().find("There is no limit on how many you can use.") != std::string::npos) << body();
}

TEST_F(relocation, ACheckThatSaysNoOrCannotBeReadEndsInAToast) {
  struct toastCase {
    json data;
    std::string refusal;
    std::string toast;
  };
  // A refusal with a reason is worked into a sentence. An "ok" of the wrong type and data that is
  // no object both count as unreadable, so neither is taken for a yes or a no.
  for (const toastCase& c : {
           toastCase{{{"ok", false}, {"reason", "its town is busy"}}, "", "This castle cannot be moved now: its town is busy."},
           toastCase{{{"ok", "yes"}}, "", "The answer could not be read."},
           toastCase{"not an object", "", "The answer could not be read."},
       }) {
    check(c.data);
    EXPECT_EQ(s->dlg, nullptr);
    EXPECT_TRUE(s->toast.bad);
    EXPECT_EQ(s->toast.text, c.toast);
  }
  askRelocate(*s, e(5001));
  // An error's message is made into a sentence for the toast: the "world: " prefix goes, the first
  // letter is raised and a full stop is added.
  answer(out.back().id, nullptr, "forbidden", {{"message", "world: that castle is not yours"}});
  EXPECT_EQ(s->toast.text, "That castle is not yours.");
  // The pack used up elsewhere while the check was on its way.
  item["count"] = 0;
  check({{"ok", true}});
  EXPECT_EQ(s->dlg, nullptr);
}

TEST_F(relocation, TheZoneMapPreselectsTheLastRecommendedThenTheFirstDefaultZone) {
  struct zoneCase {
    json zones;
    int sel;
  };
  // The flags of zone() are eligible, recommended, default, and sel is an index into the list, not
  // a zone number. In the first case zones 2 and 5 are recommended and eligible, zone 3 is not
  // eligible, so the last one, zone 5 at index 3, wins over the default zone 1. In the second the
  // default zone 0 is not eligible, which leaves zone 1 at index 1. In the third the only eligible
  // zone has neither flag: the map opens with nothing chosen.
  for (const zoneCase& c : {
           zoneCase{json::array({zone(1, true, false, true), zone(2, true, true), zone(3, false, true), zone(5, true, true)}), 3},
           zoneCase{json::array({zone(0, false, false, true), zone(1, true, false, true), zone(4, true, false, true)}), 1},
           zoneCase{json::array({zone(1, true), zone(2, false, true)}), -1},
       }) {
    ordersOf(*s).smap.reset();
    relocateZones(*s, e(5001));
    answer(out.back().id, {{"zones", c.zones}});
    ASSERT_NE(ordersOf(*s).smap, nullptr);
    EXPECT_TRUE(ordersOf(*s).smap->reloc);
    EXPECT_EQ(ordersOf(*s).smap->sel, c.sel) << c.zones.dump();
  }
  // With no eligible zone at all the map does not open, unlike the -1 case above, where one can
  // still be picked by hand.
  ordersOf(*s).smap.reset();
  relocateZones(*s, e(5001));
  answer(out.back().id, {{"zones", json::array({zone(1, false), zone(2, false)})}});
  EXPECT_EQ(ordersOf(*s).smap, nullptr);
  EXPECT_EQ(s->toast.text, "No zone can take your castle right now.");
  relocateZones(*s, e(5001));
  answer(out.back().id, {{"zones", "none"}});
  EXPECT_EQ(s->toast.text, "The zone list could not be read.");

  // The picture: zones 1 to 6 in two rows, the chosen one in gold, one ineligible.
  json zs = json::array();
  // Three zones to a row: n % 3 is the column and n / 3 the row, so the ineligible zone 4 lies at
  // column 1, row 1. Zone 2 is recommended and is preselected over the default zone 0.
  for (int n = 0; n < 6; ++n) zs.push_back(zone(n, n != 4, n == 2, n == 0, n % 3, n / 3));
  zs[4]["reason"] = "every castle area there is taken";
  relocateZones(*s, e(5001));
  answer(out.back().id, {{"zones", zs}, {"size", 4},
                         {"marks", json::array({{{"zone", 1}, {"col", 1}, {"row", 1}, {"kind", "own"}}})}});
  mapShot("relocate-zones");
}

TEST_F(relocation, TheAreaScreenMovesTheCastleAndATakenAreaReadsTheGridAgain) {
  openAreas(0);
  std::shared_ptr<areaScreen> a = ordersOf(*s).sareas;
  EXPECT_TRUE(a->moving);
  EXPECT_FALSE(a->settler);
  EXPECT_EQ(a->title, "Choose where the castle moves");
  EXPECT_NE(ordersOf(*s).smap, nullptr) << "the zone map stays beneath";
  EXPECT_TRUE(slot(playHook.bigWindowOpen, *s));

  ASSERT_TRUE(a->cLines);
  // The lines are built when asked for, from the item as it is then: 2 packs less this one, 3 uses
  // less this one. That is why the change of limit below shows in the next call on the same
  // screen.
  EXPECT_EQ(a->cLines({2, 3}), (std::vector<std::string>{
                                   "Use a Relocation Pack to move this castle, with everything in it, to castle area X 2, "
                                   "Y 3 in Aldermoor Vale?",
                                   "Relocation Packs you will have left: 1.",
                                   "After this one you can use 2 more in the next 30 days.",
                                   "The castle is moved at once. The place cannot be changed afterwards."}));
  item["limit"] = -1;
  EXPECT_EQ(a->cLines({2, 3}).size(), 3u) << "no limit line without a limit";
  item["limit"] = 3;
  a->sel = game::Area{2, 3};
  areaShot("relocate-confirm");

  // The area was taken meanwhile.
  a->busy = true;
  a->found(game::Area{2, 3});
  ASSERT_EQ(out.back().op, "item_use");
  // "n" is the zone, and "x" and "y" are the area's column and row in that zone's grid, not map
  // cells.
  EXPECT_EQ(out.back().fields,
            (json{{"item", "relocation"}, {"on_spot", true}, {"entity", 5001}, {"n", 0}, {"x", 2}, {"y", 3}}));
  answer(out.back().id, nullptr, "area_taken");
  EXPECT_FALSE(a->busy);
  EXPECT_FALSE(a->sel);
  EXPECT_TRUE(a->noticeBad);
  EXPECT_EQ(a->notice, "That castle area is no longer available. The map was updated: choose another area.");
  // A default clockPoint is long past, so the next update() finds the reading due and sends
  // "settler_areas" without waiting.
  EXPECT_EQ(a->next, areaScreen::clockPoint{}) << "the grid is read again at once";
  areaShot("relocate-taken");
  a->update(g);
  EXPECT_EQ(out.back().op, "settler_areas");
  answer(out.back().id, grid(0));

  // Any other refusal: its sentence, and the inventory read again.
  a->busy = true;
  a->found(game::Area{3, 3});
  answer(out.back().id, nullptr, "limit", {{"message", "world: no uses of this item are left in this period"}});
  EXPECT_EQ(a->notice, "No uses of this item are left in this period.");
  // The count runs over both refusals: the taken area left the inventory alone, and only this one
  // asked for it to be read again.
  EXPECT_EQ(inventoryMarks, 1);

  // Success: both windows close and the camera follows the castle.
  ordersOf(*s).queues[5001].answered = true;
  a->found(game::Area{3, 3});
  answer(out.back().id, {{"items", json::array()}});
  EXPECT_EQ(ordersOf(*s).sareas, nullptr);
  EXPECT_EQ(ordersOf(*s).smap, nullptr);
  EXPECT_EQ(s->toast.text, "The castle was moved to castle area X 3, Y 3 in zone 0.");
  EXPECT_FALSE(ordersOf(*s).queues.contains(5001)) << "its queue is read anew";
  EXPECT_EQ(freshMarks, 1) << "the inventory stored is the answer's, fetched now";
  EXPECT_EQ(ordersOf(*s).follow.id, 5001);
  EXPECT_FALSE(slot(playHook.bigWindowOpen, *s));
}

TEST_F(relocation, TheCameraJumpsOnceToTheMovedCastleOrStays) {
  s->cx = 10, s->cy = 10;
  // The from cell is where the castle still stands. The first call therefore sees no move and must
  // keep the follow; only a different cell makes the camera jump and sets the id to 0.
  ordersOf(*s).follow = {5001, 10, 10, std::chrono::steady_clock::now() + std::chrono::seconds(8)};
  followMovedCastle(*s);
  EXPECT_EQ(ordersOf(*s).follow.id, 5001) << "not moved yet: keep waiting";
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"},
                                         {"entity", with(castle(), {{"x", 40}, {"y", 70}})}}.dump()));
  followMovedCastle(*s);
  EXPECT_EQ(s->cx, 40);
  EXPECT_EQ(s->cy, 70);
  EXPECT_EQ(ordersOf(*s).follow.id, 0);

  // The camera is set away from both castle cells so that any jump would show. The castle does
  // move, from (40, 70) to (90, 90), but the deadline passed 1 ms ago: an expired follow is
  // dropped even when the new place is known.
  s->cx = 5, s->cy = 5;
  ordersOf(*s).follow = {5001, 40, 70, std::chrono::steady_clock::now() - std::chrono::milliseconds(1)};
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"},
                                         {"entity", with(castle(), {{"x", 90}, {"y", 90}})}}.dump()));
  followMovedCastle(*s);
  EXPECT_EQ(s->cx, 5) << "after 8 s the camera stays";
  EXPECT_EQ(ordersOf(*s).follow.id, 0);
}

}  // namespace
}  // namespace qm::desk
