// Placement shading and moving a building: the allowed rectangles, the
// reasons a cell is refused, the pointer box, and the move item's flow from
// the first dialog to the order and its answer.
#include <gtest/gtest.h>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Sets up two castles three columns apart with radius 2, so their areas cover columns 8 to 12 and
// 11 to 15 of rows 8 to 12 and share columns 11 and 12. The movable building 5003 stands at 9, 9,
// inside the first area alone.
class placing : public testing::fightTest {
 protected:
  // The inventory hook hands out a pointer to this member, so a test that changes it changes what
  // the next lookup sees.
  json item = {{"id", "move_building"}, {"count", 3}, {"limit", 5}, {"left", 2}, {"on_map", true}};
  void SetUp() override {
    fightTest::SetUp();
    installShades();
    installItemModes();
    s->cat->Book.Castle.Radius = 2;
    s->cat->Objects[102].Kind = "building";
    s->cat->index();
    // The player record is copied, changed and then swapped in, which leaves other holders of the
    // old record untouched.
    auto me = std::make_shared<game::Player>(*s->me);
    me->Castles = {game::XY{10, 10, 0}, game::XY{13, 10, 0}};
    s->me = me;
    world(json::array({building(5001, 99, 10, 10), building(5002, 99, 13, 10), building(5003, 102, 9, 9, true)}));
    // These hooks are set after the install calls, so they stand whatever those put there. They
    // capture the fixture and refer to its members.
    playHook.invItem = [this](playScene&, std::string_view id) -> const json* {
      return id == item.value("id", "") ? &item : nullptr;
    };
    // Zero is what bars the item for limit and left. A value of -1 passes, which the dialog test
    // uses for an unlimited item.
    playHook.orbUsable = [](const json* it) {
      return it && it->value("on_map", false) && it->value("count", 0) > 0 && it->value("limit", 0) != 0 &&
             it->value("left", 0) != 0;
    };
    playHook.applyInventory = [this](playScene&, const game::Result& r) { return applied.push_back(r.Data), true; };
  }
  std::vector<std::string> applied;
  static json building(int64_t id, int type, int x, int y, bool movable = false) {
    return {{"id", id}, {"type", type}, {"class", "building"}, {"owner", 1001}, {"x", x}, {"y", y}, {"movable", movable}};
  }
  // The second argument is the area in sight, with inclusive bounds. This one covers the cells the
  // tests use; a narrower one later makes a cell unseen.
  void world(const json& ents) { snapshot(ents, json::array({json::array({0, 0, 63, 63})})); }
  void startMove() {
    // A failed ASSERT in this helper returns from the helper alone, so a test that depends on the
    // mode checks it again itself.
    askMove(*s, *s->m->Get(5003));
    ASSERT_TRUE(press("Move building"));
  }
};

TEST_F(placing, OverlappingAreasGiveSeamlessRectanglesEachCellAskedOnce) {
  std::map<std::pair<int, int>, int> asked;
  const placeTest test = [&](int32_t x, int32_t y) {
    ++asked[{x, y}];
    return std::pair<bool, std::string>{!(x == 10 && y == 10) && !(x == 13 && y == 10), "something is there"};
  };
  ordersOf(*s).move = {true, *s->m->Get(5003)};
  const std::vector<placeBlock> b = placeBlocks(*s, test);
  for (const auto& [cell, n] : asked) EXPECT_EQ(n, 1) << cell.first << ", " << cell.second;
  // Two separate areas would take 50 questions; the shared columns 11 and 12 save 10, which leaves
  // 40.
  EXPECT_EQ(asked.size(), 5u * 8u) << "two 5 x 5 areas sharing two columns";
  // Rows 8, 9 and 11, 12 of the first area merge; row 10 is cut by the castle.
  EXPECT_EQ(b.front(), (placeBlock{8, 8, 12, 9}));
  // This block starts at column 13, not 11, because the first castle's scan had already taken the
  // shared columns.
  const placeBlock second{13, 8, 15, 9};
  EXPECT_NE(std::find(b.begin(), b.end(), second), b.end()) << "the second area's own columns";
  // The counts are cleared so that a single new question in the second call would show.
  asked.clear();
  placeBlocks(*s, test);
  EXPECT_TRUE(asked.empty()) << "kept for 250 ms under the same key";
}

TEST_F(placing, ReasonsAndTheMoveSiteTest) {
  ordersOf(*s).move = {true, *s->m->Get(5003)};
  const placeTest test = placementCheck(*s);
  ASSERT_TRUE(test);
  // Two similar reasons have different sources. At 30, 30 placeWhy answers by itself, as no castle
  // area holds the cell. At 14, 11 the cell lies in the second castle's area, so the move test is
  // asked and refuses it for a building of the first.
  struct whyCase {
    int x, y;
    const char* why;
  } cases[] = {
      {9, 9, ""},  // its own cell: the box never shows there, the test refuses it
      {11, 11, ""},
      {-1, 9, "Off the map"},
      {10, 10, "Something is there"},
      {14, 11, "Outside the area of this castle"},
      {30, 30, "Outside castle area"},
  };
  for (const whyCase& c : cases) {
    if (c.x == 9 && c.y == 9) {
      // The drawing code hides the box on this cell, so the refusal is checked on the move test
      // directly.
      EXPECT_EQ(canMoveTo(*s, *s->me, 9, 9).second, "that is where it stands");
      continue;
    }
    EXPECT_EQ(placeWhy(*s, test, c.x, c.y), c.why) << c.x << ", " << c.y;
  }
  world(json::array({building(5001, 99, 10, 10), building(5003, 102, 9, 9, true)}));
  // Sight now ends at column 10, so 11, 11 is still in the area but unseen.
  snapshot(json::array({building(5001, 99, 10, 10), building(5003, 102, 9, 9, true)}), json::array({json::array({0, 0, 10, 63})}));
  EXPECT_EQ(placeWhy(*s, test, 11, 11), "You cannot see it");
  // No castle at all: every cell is outside.
  auto none = std::make_shared<game::Player>(*s->me);
  // The test made above still holds the old player record. Both calls below read the castles from
  // the scene, so the empty list takes effect at once.
  none->Castles.clear();
  s->me = none;
  // No earlier call in this test filled the cache, so this result comes from a real scan.
  EXPECT_TRUE(placeBlocks(*s, test).empty());
  EXPECT_EQ(placeWhy(*s, test, 11, 11), "Outside castle area");
}

TEST_F(placing, ThePointerBoxFlipsAtTheRightEdge) {
  const rect m{0, 0, 800, 600};
  // The box would span 116 to 236, well inside the 800 wide map.
  EXPECT_EQ(hintLeft(100, 120, m), 116);
  // On the right it would end at 700 + 16 + 120 = 836, past 800, so it goes to 700 - 16 - 120 =
  // 564.
  EXPECT_EQ(hintLeft(700, 120, m), 564) << "16 left of the pointer";

  // On the map: a refused cell by the right edge shows its box to the left.
  startMove();
  const rect mapN = mapRectN(g);
  // This puts the centre of column 14 some 30 pixels left of the map's right edge, too close for a
  // box on the right.
  s->cx = 14 - (mapN.w / 2 - 30) / s->cell, s->cy = 11;
  const pt p = s->screenOf(14, 11, mapN);
  auto draw = [&](int mx) {
    mouse = {mx, int(p.y)};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      drawPlaceShade(*s, g, img, mapN);
      drawMoveGhost(*s, g, img);
      endFrame();
    });
  };
  // With the pointer off the map no box is drawn, which gives the plain pixel to compare with.
  draw(-100);
  const RGBA plain = img.at(int(p.x) - 40, int(p.y) + 30);
  draw(int(p.x));
  // The flipped box ends 16 pixels left of the pointer and lies 18 to 42 below it, so a point 40
  // left and 30 below falls inside it.
  EXPECT_NE(img.at(int(p.x) - 40, int(p.y) + 30), plain) << "the box stands left of the pointer";
  testing::saveShot(img, "orders/place-hint-flip");
}

TEST_F(placing, TheMoveItemsFirstDialog) {
  // The lines show the state after one use: a count of 3 leaves 2, and 2 uses left leave 1 more.
  // The third case gives no days and expects 30.
  struct dialogCase {
    json item;
    std::vector<std::string> lines;  // after the first
  } cases[] = {
      {{{"id", "move_building"}, {"count", 3}, {"limit", 5}, {"left", 2}, {"on_map", true}, {"days", 7}},
       {"Move Building items you will have left: 2.", "After this one you can use 1 more in 7 days."}},
      {{{"id", "move_building"}, {"count", 1}, {"limit", -1}, {"left", -1}, {"on_map", true}},
       {"Move Building items you will have left: 0.", "There is no limit on how often you can use it."}},
      {{{"id", "move_building"}, {"count", 2}, {"limit", 3}, {"left", 3}, {"on_map", true}},
       {"Move Building items you will have left: 1.", "After this one you can use 2 more in 30 days."}},
  };
  for (const dialogCase& c : cases) {
    item = c.item;
    // Clearing the dialog first proves that the one checked below comes from this call.
    s->dlg.reset();
    askMove(*s, *s->m->Get(5003));
    ASSERT_NE(s->dlg, nullptr);
    EXPECT_EQ(s->dlg->title, "Use a Move Building item");
    EXPECT_EQ(s->dlg->lines[0], "Use a Move Building item to move the House at 9, 9?");
    EXPECT_EQ(std::vector<std::string>(s->dlg->lines.begin() + 1, s->dlg->lines.begin() + 3), c.lines);
  }
  dialogShot("building-move-offer");
  // One field at a time is set to zero in an otherwise usable item, so each must withhold the
  // offer by itself.
  for (const char* key : {"limit", "left", "count"}) {
    item = {{"id", "move_building"}, {"count", 3}, {"limit", 5}, {"left", 2}, {"on_map", true}};
    item[key] = 0;
    s->dlg.reset();
    EXPECT_FALSE(moveOffered(*s, *s->m->Get(5003))) << key;
    askMove(*s, *s->m->Get(5003));
    EXPECT_EQ(s->dlg, nullptr) << key;
  }
  // The loop ended with the count at zero, so it is put back before the item is offered again.
  item["count"] = 3;
  EXPECT_TRUE(moveOffered(*s, *s->m->Get(5003)));
  EXPECT_FALSE(moveOffered(*s, *s->m->Get(5001))) << "a castle is not movable";
}

TEST_F(placing, AMoveRefusedCellKeepsTheModeAndAConfirmedOneSendsTheItem) {
  startMove();
  ASSERT_TRUE(ordersOf(*s).move.on);
  const rect mapN{0, 0, 1280, 720};
  // Goes from a cell to its screen point and back through the real click path. The result is true
  // for refused cells too, as the click was still handled.
  auto click = [&](int x, int y) {
    const pt p = s->screenOf(x, y, mapN);
    return tryMovePlace(*s, int(p.x), int(p.y), mapN);
  };
  ASSERT_TRUE(click(9, 9));
  // The toast puts the reason after a colon, so it keeps the lower-case text that placeWhy would
  // capitalise.
  EXPECT_EQ(s->toast.text, "The House cannot go there: that is where it stands.");
  ASSERT_TRUE(click(14, 11));
  EXPECT_EQ(s->toast.text, "The House cannot go there: outside the area of this castle.");
  EXPECT_TRUE(ordersOf(*s).move.on);
  ASSERT_TRUE(click(11, 11));
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Move the House?");
  EXPECT_EQ(s->dlg->lines[0], "Move the House from 9, 9 to 11, 11?");
  dialogShot("building-move-confirm");
  ASSERT_TRUE(press("Move"));
  ASSERT_EQ(out.back().op, "item_use");
  // The item is named by the building's present cell, x and y, and the target goes in to_x and
  // to_y.
  EXPECT_EQ(out.back().fields, (json{{"item", "move_building"}, {"on_spot", true}, {"x", 9}, {"y", 9}, {"to_x", 11},
                                     {"to_y", 11}}));
  // A refusal keeps the mode.
  answer(out.back().id, nullptr, "occupied", {{"message", "world: that cell is taken"}});
  EXPECT_EQ(s->toast.text, "That cell is taken.");
  EXPECT_TRUE(ordersOf(*s).move.on);
  // Selecting the building first makes the cleared selection after the successful move visible.
  s->sel = 5003;
  ASSERT_TRUE(click(11, 11));
  ASSERT_TRUE(press("Move"));
  answer(out.back().id, {{"items", json::array()}});
  EXPECT_EQ(s->toast.text, "The House was moved to 11, 11.");
  EXPECT_FALSE(ordersOf(*s).move.on);
  EXPECT_EQ(s->sel, 0);
  // One entry after two answers shows that the refusal stored nothing.
  EXPECT_EQ(applied.size(), 1u) << "the new inventory is stored";
}

TEST_F(placing, TheShadeAndTheGhostInBothViews) {
  startMove();
  const rect mapN = mapRectN(g);
  for (bool iso : {false, true}) {
    s->setIso(iso);
    s->cx = 11, s->cy = 10;
    // Emptying the cache makes the second view work out its rectangles again instead of reusing
    // those of the first.
    ordersOf(*s).placed = {};
    const pt p = s->screenOf(11, 11, mapN);
    mouse = {int(p.x), int(p.y)};
    img = canvas(g.w, g.h);
    drawPlaceShade(*s, g, img, mapN);
    // Cell 12, 9 is free and inside an area, so it must keep the background. Column 20 lies beyond
    // the last allowed column, 15, so it must be shaded.
    const pt free = s->screenOf(12, 9, mapN), outside = s->screenOf(20, 10, mapN);
    EXPECT_EQ(img.at(int(free.x), int(free.y)), colBG) << iso;
    EXPECT_NE(img.at(int(outside.x), int(outside.y)), colBG) << iso;
    testing::saveShot(img, iso ? "orders/place-iso" : "orders/place-2d");
    testing::tick([&] {
      img = canvas(g.w, g.h);
      drawPlaceShade(*s, g, img, mapN);
      drawMoveGhost(*s, g, img);
      endFrame();
    });
    testing::saveShot(img, iso ? "orders/building-move-mode-iso" : "orders/building-move-mode-2d");
  }
  // Zoomed out below 6 a cell: no shade.
  s->setIso(false);
  s->cell = 5;
  img = canvas(g.w, g.h);
  drawPlaceShade(*s, g, img, mapN);
  EXPECT_EQ(img.at(1200, 100), colBG);
}

// The placement shade kept as a picture while it rests leaves the pixels its
// triangles leave within a few levels (SDL blends a triangle's pixels and a
// copy's with other rounding; over a gradient, all but a thousandth of the
// channels within 2), flat and isometric, and after the camera moves by a
// fraction of a cell (the second frame is the one copied).
TEST_F(placing, AKeptShadeLeavesThePixelsOfItsTrianglesWithinAFewLevels) {
  startMove();
  const rect mapN = mapRectN(g);
  auto shade = [&](Image& im) { drawPlaceShade(*s, g, im, mapN); };
  for (bool iso : {false, true})
    for (double cx : {11.0, 11.37}) {
      s->setIso(iso);
      s->cx = cx, s->cy = 10;
      const testing::apart d = testing::keptShadeApart(g.w, g.h, shade, [&](const Image&) {
        EXPECT_TRUE(ordersOf(*s).placeShade.pic) << iso << cx;
        if (!iso) {
          EXPECT_FALSE(ordersOf(*s).placeShade.fills.empty()) << "the flat shade's runs are filled";
        }
      });
      EXPECT_LE(d.most, 6) << "iso " << iso << ", cx " << cx;
      // Multiplying instead of dividing keeps this in whole numbers: 4,000,000 channels would
      // allow 4,000 that differ by more than two levels.
      EXPECT_LE(d.overTwo * 1000, d.channels) << "iso " << iso << ", cx " << cx;
      // Its alpha worked out by the renderer's rules is the alpha drawn and read back.
      if (cx != 11.0) {
        EXPECT_EQ(testing::keptByRulesApart(g.w, g.h, shade).differ, 0u) << "iso " << iso << ", cx " << cx;
      }
    }
  // A cell of 5 is below the smallest shaded size of 6, so drawPlaceShade takes its early exit and
  // resets the kept picture.
  s->cell = 5;  // no shade: its picture goes
  img = canvas(g.w, g.h);
  shade(img);
  EXPECT_FALSE(ordersOf(*s).placeShade.pic);
}

}  // namespace
}  // namespace qm::desk
