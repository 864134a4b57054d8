// Terrain cell actions and water kinds: which section a tree, a lake tile or
// an empty cell of an own area shows, the orders they send, and how a water
// cell is told a lake or a river from the tiles held.
#include <gtest/gtest.h>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terrain.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

json nature(int64_t id, int type, int x, int y) {
  return {{"id", id}, {"type", type}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}};
}

// ---- water kinds ----

struct waterCase {
  const char* name;
  // The first cell is the one whose water is asked about.
  std::vector<std::pair<int, int>> cells;
  std::array<int32_t, 4> view;
  // An empty kind stands for water that may go on beyond the view.
  const char* kind;
  int size;
};

class waterKinds : public testing::fightTest {};

TEST_F(waterKinds, LakesRiversAndWaterThatMayGoOn) {
  // Lists the cells row by row with x running fastest, so index 4 of a 3 × 3 block at 40, 40 is
  // its middle, 41, 41.
  auto block = [](int x0, int y0, int w, int h) {
    std::vector<std::pair<int, int>> c;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) c.emplace_back(x, y);
    return c;
  };
  auto full3 = block(40, 40, 3, 3);
  auto holed3 = full3;
  holed3.erase(holed3.begin() + 4);  // the middle: still one body through the diagonals
  std::vector<std::pair<int, int>> diagonal;
  // Ten tiles from 40, 40 to 49, 49, one more than the largest lake. The case's view ends at 45,
  // which shows that the count decides before the view is looked at.
  for (int i = 0; i < 10; ++i) diagonal.emplace_back(40 + i, 40 + i);
  const std::array<int32_t, 4> wide{0, 0, 255, 255};
  // The two 2 × 2 cases differ by one column: starting at x 40, the block needs column 39, which a
  // view from 40 lacks; starting at 41, it needs only column 40.
  const waterCase cases[] = {
      {"a single tile", {{40, 40}}, wide, "lake", 1},
      {"2 x 3", block(40, 40, 2, 3), wide, "river", 0},
      {"3 x 3 less one", holed3, wide, "river", 0},
      {"full 3 x 3", full3, wide, "lake", 3},
      {"ten on a diagonal past the held cells", diagonal, {40, 40, 45, 45}, "river", 0},
      {"2 x 2 on the held edge", block(40, 40, 2, 2), {40, 0, 255, 255}, "", 0},
      {"2 x 2 one cell in", block(41, 40, 2, 2), {40, 0, 255, 255}, "lake", 2},
      {"4 x 4", block(40, 40, 4, 4), wide, "river", 0},
  };
  for (const waterCase& c : cases) {
    json ents = json::array();
    int64_t id = 9000;
    for (auto [x, y] : c.cells) ents.push_back(nature(id++, 194, x, y));
    ents.push_back(nature(id++, 1, c.cells[0].first - 2, c.cells[0].second));  // a tree is no water
    snapshot(ents);
    const waterKind k = waterKindOf(*s->m, c.cells[0].first, c.cells[0].second, true, c.view);
    EXPECT_EQ(k.kind, c.kind) << c.name;
    EXPECT_EQ(k.size, c.size) << c.name;
  }
  // Asked on the map of the last case, whose water starts at 40, 40.
  EXPECT_EQ(waterKindOf(*s->m, 0, 0, true, wide).kind, "") << "no water there";
}

TEST_F(waterKinds, TheCardsTitleAndDescription) {
  snapshot(json::array({nature(9001, 194, 40, 40)}));
  const game::Entity e = *s->m->Get(9001);
  // Without a known view the edge test is skipped, and the second half of this test would still
  // find a lake.
  s->haveView = true;
  s->lastView = {0, 0, 255, 255};
  EXPECT_EQ(waterText(*s, "Water", "Water.", e),
            (std::pair<std::string, std::string>{
                "Lake (1 x 1)", "A lake. Nothing can be built on water and no troop can cross it."}));
  // Only the west edge moves. The tile at x 40 now lies on it, so the given title and description
  // come back untouched.
  s->lastView = {40, 0, 255, 255};
  EXPECT_EQ(waterText(*s, "Water", "Water.", e), (std::pair<std::string, std::string>{"Water", "Water."}))
      << "the water may go on west of the held cells";
}

// ---- the sections ----

class terrainFlow : public testing::fightTest {
 protected:
  // Two castles of radius 5: the first area covers 5 to 15 on both axes, the second x 25 to 35 and
  // y 5 to 15. The tree at 12, 12 and the water at 8, 8 are in the first; the water at 40, 40 is
  // in neither.
  void SetUp() override {
    fightTest::SetUp();
    s->cat->Book.Castle.Radius = 5;
    s->cat->Book.Terrain = {.ClearTreeTech = 21, .DigWaterTech = 22, .DigConnectedTech = 23, .DugWaterMax = 2,
                            .BackfillTech = 24};
    // Only techs 21 and 23 get names. Tech 24 stays out of the catalog, so the backfill hint has
    // to fall back to "tech 24".
    s->cat->Techs.push_back(game::Tech{.ID = 21, .Name = "Forestry"});
    s->cat->Techs.push_back(game::Tech{.ID = 23, .Name = "Canals"});
    s->cat->index();
    auto me = std::make_shared<game::Player>(*s->me);
    me->Castles = {game::XY{10, 10, 0}, game::XY{30, 10, 0}};
    s->me = me;
    snapshot(json::array({{{"id", 5001}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10}},
                          nature(9001, 1, 12, 12), nature(9002, 194, 8, 8), nature(9003, 194, 40, 40)}));
  }
  // Draws the sections of cell (x, y) or entity id; answers a "terrain_info" asked with info.
  void draw(int64_t id, int x, int y, const json& info, const std::string& click = "") {
    // The first pass sends the ask and carries the click. A button can only be pressed here if the
    // area's rules are already held, so tests draw once with info and then again with a click.
    column([&](panel& p) {
      if (id) natureActions(*s, p, *s->m->Get(id));
      else terrainCellActions(*s, p, x, y);
    }, click);
    // A null info leaves a new ask unanswered, for tests that count asks or answer them by hand.
    if (!out.empty() && out.back().op == "terrain_info" && !info.is_null()) {
      answer(out.back().id, info);
      // Drawn a second time because the first pass had no rules yet and showed nothing.
      column([&](panel& p) {
        if (id) natureActions(*s, p, *s->m->Get(id));
        else terrainCellActions(*s, p, x, y);
      });
    }
  }
};

TEST_F(terrainFlow, WhatEachCellShows) {
  struct sectionCase {
    const char* name;
    int64_t id;
    // Used only when id is 0; otherwise the entity gives the cell.
    int x, y;
    json info;
    std::vector<std::string> has, lacks;
    const char* picture;
  } cases[] = {
      {"a tree to clear", 9001, 0, 0, {{"can_clear", true}}, {"Tree", "Clear this tree"}, {}, "terrain-tree"},
      {"a tree without the research", 9001, 0, 0, {{"can_clear", false}},
       {"Tree", "Research Forestry at an armory to clear trees in this castle's area."}, {"Clear this tree"},
       "terrain-research"},
      {"a dug tile that may be backfilled", 9002, 0, 0, {{"dug", {{{"x", 8}, {"y", 8}}}}, {"can_backfill", true}, {"can_dig", true}},
       {"Lake tile", "Backfill this tile"}, {"Fill this tile", "Lake tile you dug"}, nullptr},
      {"a dug tile", 9002, 0, 0, {{"dug", {{{"x", 8}, {"y", 8}}}}, {"can_dig", true}},
       {"Lake tile you dug", "Fill this tile"}, {"Backfill this tile"}, "terrain-dug"},
      {"a natural lake tile before the research", 9002, 0, 0, json::object(),
       {"Lake tile", "Research tech 24 at an armory to fill in lake tiles."}, {}, "terrain-backfill"},
      {"an empty cell at the dig limit", 0, 13, 9,
       {{"can_dig", true}, {"dug_max", 2}, {"dug", {{{"x", 8}, {"y", 8}}, {{"x", 9}, {"y", 8}}}},
        {"can_clear", true}, {"cleared", {{{"x", 13}, {"y", 9}}}}, {"can_backfill", true}, {"backfilled", {{{"x", 13}, {"y", 9}}}}},
       {"Terrain", "Lake tiles you dug here: 2 of 2.", "Dig a lake tile", "Put the water back", "Plant a tree back"}, {},
       "terrain-cell"},
      {"an empty cell with nothing to do", 0, 13, 9, {{"can_dig", false}, {"can_clear", true}}, {}, {"Terrain"}, nullptr},
  };
  for (const sectionCase& c : cases) {
    // Without this the rules of the case before would still be fresh, and the new info would never
    // be asked for.
    ordersOf(*s).terrain.clear();
    // Emptied so that out[0] is this case's own first order.
    out.clear();
    draw(c.id, c.x, c.y, c.info);
    ASSERT_FALSE(out.empty()) << c.name;
    EXPECT_EQ(out[0].op, "terrain_info") << c.name;
    for (const std::string& h : c.has) EXPECT_TRUE(shown(h)) << c.name << ": " << h;
    for (const std::string& l : c.lacks) EXPECT_FALSE(shown(l)) << c.name << ": " << l;
    if (c.picture) testing::saveShot(img, std::string("orders/") + c.picture);
  }
  // The dig button at the limit is drawn but does nothing.
  ordersOf(*s).terrain.clear();
  // One tile dug of one allowed: 1 < 1 is false, so the button is disabled.
  draw(0, 13, 9, {{"can_dig", true}, {"dug_max", 1}, {"dug", {{{"x", 8}, {"y", 8}}}}});
  ASSERT_TRUE(shown("Dig a lake tile"));
  // The rules from the draw above are still fresh, so this pass sends no ask and only tries the
  // button.
  draw(0, 13, 9, nullptr, "Dig a lake tile");
  EXPECT_EQ(s->dlg, nullptr);
}

TEST_F(terrainFlow, ReadsAtMostEveryFiveSecondsPerArea) {
  draw(9001, 0, 0, {{"can_clear", true}});
  ASSERT_EQ(count("terrain_info"), 1u);
  // The ask carries the drawn tree's cell, not the castle's; the answer is filed under the castle.
  EXPECT_EQ(out[0].fields, (json{{"x", 12}, {"y", 12}}));
  // The cell 13, 9 and the water at 8, 8 fall in the same 5 to 15 square as the tree, so they
  // share its state.
  draw(0, 13, 9, nullptr);
  draw(9002, 0, 0, nullptr);
  EXPECT_EQ(count("terrain_info"), 1u) << "one area, one read";
  // x 33 lies between 25 and 35, in the second castle's area, which has its own state and its own
  // timer.
  column([&](panel& p) { terrainCellActions(*s, p, 33, 10); });
  EXPECT_EQ(count("terrain_info"), 2u) << "the second castle's area has its own";
  column([&](panel& p) { terrainCellActions(*s, p, 50, 50); });
  EXPECT_EQ(count("terrain_info"), 2u) << "outside every area nothing is asked";
  // A refusal keeps the old data and waits 5 s again.
  ordersOf(*s).terrain.begin()->second.at = {};
  // The time was set to zero above, so this draw asks again without a wait of 5 s.
  draw(9001, 0, 0, nullptr);
  answer(out.back().id, nullptr, "busy");
  // The rules kept are those of the first answer; the refusal only ended the wait for a reply.
  EXPECT_TRUE(ordersOf(*s).terrain.begin()->second.info.has_value());
  EXPECT_FALSE(ordersOf(*s).terrain.begin()->second.busy);
}

TEST_F(terrainFlow, AnOrderConfirmsThenReadsTheAreaAgain) {
  draw(9001, 0, 0, {{"can_clear", true}});
  // Needs the draw before it: the button exists only once the rules have been answered.
  draw(9001, 0, 0, nullptr, "Clear this tree");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Clear this tree?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Clear tree", "Cancel"}));
  dialogShot("terrain-confirm");
  ASSERT_TRUE(press("Clear tree"));
  ASSERT_EQ(out.back().op, "terrain");
  // The cell sent is the tree's, and "text" names the kind of change.
  EXPECT_EQ(out.back().fields, (json{{"text", "clear_tree"}, {"x", 12}, {"y", 12}}));
  answer(out.back().id, json::object());
  EXPECT_EQ(s->toast.text, "The tree is cleared.");
  const size_t asks = count("terrain_info");
  // Far less than 5 s have passed, so only the ageing done by the successful order can cause this
  // ask.
  draw(9001, 0, 0, nullptr);
  EXPECT_EQ(count("terrain_info"), asks + 1) << "the area is read again at once";
  // A refusal shows the server's sentence and does not read early.
  answer(out.back().id, {{"can_clear", true}});
  // The ask was answered just above, so no read is in flight and the rules are fresh; a further
  // ask would have to come from the order.
  draw(9001, 0, 0, nullptr, "Clear this tree");
  ASSERT_TRUE(press("Clear tree"));
  answer(out.back().id, nullptr, "forbidden", {{"message", "world: that tree is not in your area"}});
  EXPECT_TRUE(s->toast.bad);
  draw(9001, 0, 0, nullptr);
  // The count is unchanged since the first order's read: a refused order does not age the area.
  EXPECT_EQ(count("terrain_info"), asks + 1);
}

TEST_F(terrainFlow, DiggingWithoutTheConnectTechSaysSo) {
  // The answer leaves out "can_dig_next_to", which therefore stays false and brings the warning.
  // With no tiles dug, 0 < 3 enables the button.
  draw(0, 13, 9, {{"can_dig", true}, {"dug_max", 3}});
  draw(0, 13, 9, nullptr, "Dig a lake tile");
  ASSERT_NE(s->dlg, nullptr);
  // The warning is added last, and "Canals" is the catalog's name for tech 23.
  EXPECT_EQ(s->dlg->lines.back(), "(Without Canals a tile may not touch other water.)");
  // The warning does not block the order; whether the tile touches other water is not tested here
  // before sending.
  ASSERT_TRUE(press("Dig"));
  EXPECT_EQ(out.back().fields, (json{{"text", "dig_water"}, {"x", 13}, {"y", 9}}));
}

}  // namespace
}  // namespace qm::desk
