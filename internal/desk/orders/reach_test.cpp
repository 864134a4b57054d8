// Movement reach shading: the cost a cell takes learnt by one probe per unit
// type, the tries a type has, and what the shade leaves clear.
#include <gtest/gtest.h>

#include <string>

#include "internal/desk/map/squares.h"
#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/reach.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/phone.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// The fixture selects unit 7001 up front, so a test only has to place an entity with that id. The
// type 76 is shared by unit() and learn(): a cost stored under another type would make reachUnit
// probe where a test expects shading.
class reachShade : public testing::fightTest {
 protected:
  void SetUp() override {
    fightTest::SetUp();
    installShades();
    s->sel = 7001;
  }
  static json unit(int64_t id, int x, int y, int energy, json extra = json::object()) {
    json u = {{"id", id}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", x}, {"y", y},
              {"energy", energy}, {"max_energy", 100}};
    // Merged last, so extra can replace a default such as max_energy as well as add a field such
    // as move.
    u.update(extra);
    return u;
  }
  static json gate(int64_t id, int x, int y, int energy, int64_t readyAt = 0, int64_t owner = 1001) {
    return {{"id", id}, {"type", 112}, {"class", "building"}, {"owner", owner}, {"x", x}, {"y", y},
            {"energy", energy}, {"max_energy", 100}, {"ready_at", readyAt}};
  }
  void world(const json& ents) { snapshot(ents, json::array({json::array({0, 0, 63, 63})})); }
  const rect mapR{0, 0, 1280, 720};
  // Whether the cell's centre was left clear by this frame's shading.
  bool clear(int x, int y) {
    const pt p = worldScreen(*s, mapR, x, y);
    return img.at(int(p.x), int(p.y)) == colBG;
  }
  void drawFrame() {
    // A new canvas for each frame keeps the shade of an earlier one from being counted by clear().
    img = canvas(g.w, g.h);
    drawReachShade(*s, g, img, mapR);
  }
  // Writes the cost straight into the state, so a test can shade on its first frame without a
  // probe and its answer.
  void learn(int64_t perCellCost) { ordersOf(*s).reach.perCell[76] = perCellCost; }
};

TEST_F(reachShade, TheCostPerCellIsLearntOnceByType) {
  world(json::array({unit(7001, 10, 10, 100), unit(7002, 12, 10, 100)}));
  struct probeCase {
    int64_t distance, cost, want;
  } cases[] = {{3, 10, 3}, {4, 2, 1}};
  for (const probeCase& c : cases) {
    // Drops the learnt cost together with the tries and the busy flag, so the second case has to
    // probe again from the start.
    ordersOf(*s).reach = {};
    out.clear();
    drawFrame();
    // This frame comes while busy is still set and must not send a second command.
    drawFrame();
    ASSERT_EQ(count("move_options"), 1u) << "one probe in flight";
    // The offset (1, 0) is tried first, and 7002 stands two cells away, so (11, 10) is free and
    // gets asked about.
    EXPECT_EQ(out[0].fields, (json{{"entity", 7001}, {"x", 11}, {"y", 10}}));
    EXPECT_TRUE(clear(19, 10)) << "nothing is shaded before the answer";
    answer(out[0].id, {{"plain", {{"Distance", c.distance}, {"EnergyCost", c.cost}}}});
    EXPECT_EQ(ordersOf(*s).reach.perCell[76], c.want);
  }
  // 7002 has the type whose cost was just learnt from 7001. The count stays at the one probe of
  // the last case, as out was cleared at its start.
  s->sel = 7002;
  drawFrame();
  EXPECT_EQ(count("move_options"), 1u) << "a unit of a known type sends nothing";
}

TEST_F(reachShade, ATypeIsGivenUpAfterThreeTriesALostLinkAmongThem) {
  world(json::array({unit(7001, 10, 10, 100)}));
  drawFrame();
  ASSERT_FALSE(out.empty());
  answer(out.back().id, nullptr, std::string(game::CodeConnectionLost));
  EXPECT_EQ(ordersOf(*s).reach.tries[76], 1) << "a dropped link counts a try as a refusal does";
  for (int i = 0; i < 2; ++i) {
    drawFrame();
    // These answers are accepted ones, yet a distance of 0 must be turned down before it is used
    // as a divisor, and it costs a try as well.
    answer(out.back().id, {{"plain", {{"Distance", 0}, {"EnergyCost", 0}}}});
  }
  const size_t sentNow = out.size();
  drawFrame();
  EXPECT_EQ(out.size(), sentNow) << "given up after three impossible answers";
  // A unit boxed in by occupied cells uses its three tries up in three frames.
  ordersOf(*s).reach = {};
  json ents = json::array({unit(7001, 10, 10, 100)});
  int64_t id = 7100;
  // Occupies the eight cells around the unit, so no offset probeReach goes through is free.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) ents.push_back(unit(id++, 10 + dx, 10 + dy, 100));
  world(ents);
  out.clear();
  // The fourth frame stops at the limit before looking for a cell, which is why tries ends at 3
  // and not 4.
  for (int i = 0; i < 4; ++i) drawFrame();
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ordersOf(*s).reach.tries[76], 3);
}

TEST_F(reachShade, TheClearSquareAndTheGateBand) {
  world(json::array({unit(7001, 10, 10, 25)}));
  learn(10);
  drawFrame();
  EXPECT_TRUE(clear(12, 10));
  // Two cells off on both axes at once: a diagonal step counts like a straight one, so the reach
  // is a square.
  EXPECT_TRUE(clear(8, 8));
  EXPECT_FALSE(clear(13, 10)) << "25 energy at 10 a cell: 2 cells";
  EXPECT_FALSE(clear(10, 7));
  testing::saveShot(img, "orders/reach-2d");

  // The gate's 100 energy at 10 a cell gives 10 cells against the unit's own 2, so the band runs
  // from the 3rd to the 10th cell around the unit.
  world(json::array({unit(7001, 10, 10, 25), gate(5001, 11, 10, 100)}));
  drawFrame();
  auto at = [&](int x, int y) {
    const pt p = worldScreen(*s, mapR, x, y);
    return img.at(int(p.x), int(p.y));
  };
  EXPECT_TRUE(clear(12, 10)) << "its own reach stays clear";
  EXPECT_NE(at(15, 10), colBG) << "the band beyond the unit's own reach is lit";
  EXPECT_EQ(at(3, 10), at(15, 10)) << "the gate carries it 10 cells";
  // Column -1 is 11 cells from the unit, the first one past the gate's reach.
  EXPECT_NE(at(-1, 10), at(15, 10)) << "past 10 cells the map is shaded";
  EXPECT_GT(at(15, 10).b, at(-1, 10).b) << "the band is blue";
  testing::saveShot(img, "orders/reach-band");

  const struct {
    const char* why;
    json gate;
  } noBand[] = {{"a gate still being built", gate(5001, 11, 10, 100, 4102444800000)},
                {"another player's gate", gate(5001, 11, 10, 100, 0, 1003)}};
  // With the gate refused, teleportRadius returns 0 and the clear square falls back to 2 cells, so
  // the cell 5 away is painted over.
  for (const auto& c : noBand) {
    world(json::array({unit(7001, 10, 10, 25), c.gate}));
    drawFrame();
    EXPECT_FALSE(clear(15, 10)) << c.why;
  }

  s->setIso(true);
  world(json::array({unit(7001, 10, 10, 25), gate(5001, 11, 10, 100)}));
  drawFrame();
  EXPECT_TRUE(clear(10, 10));
  testing::saveShot(img, "orders/reach-iso");
}

TEST_F(reachShade, NothingForOthersMovingUnitsOrSmallCells) {
  // The cost is known beforehand, so a missing shade cannot be put down to a probe still waiting.
  // At 50 energy a unit that qualified would reach 5 cells, and (19, 10), 9 cells away, would be
  // shaded.
  learn(10);
  const struct {
    const char* why;
    json ent;
  } cases[] = {
      {"an enemy unit", {{"id", 7001}, {"type", 76}, {"class", "unit"}, {"owner", 1003}, {"x", 10}, {"y", 10},
                         {"energy", 50}, {"max_energy", 100}}},
      {"a moving unit", unit(7001, 10, 10, 50, {{"move", {{"to_x", 20}, {"to_y", 20}, {"arrives_at", 4102444800000}}}})},
      {"no maximum energy", unit(7001, 10, 10, 50, {{"max_energy", 0}})},
      {"a building", gate(7001, 10, 10, 50)},
  };
  for (const auto& c : cases) {
    world(json::array({c.ent}));
    drawFrame();
    EXPECT_TRUE(clear(19, 10)) << c.why;
  }
  // This unit would qualify, which leaves the cell size as the one thing that holds the shade
  // back.
  world(json::array({unit(7001, 10, 10, 50)}));
  s->cell = 5;
  drawFrame();
  EXPECT_TRUE(clear(19, 10)) << "below 6 pixels a cell";
}

// Under touch input the shading waits for the move order's mode, armed for
// this very unit.
TEST_F(reachShade, TouchShadesOnlyInTheMoveModeOfThisUnit) {
  learn(10);
  world(json::array({unit(7001, 10, 10, 50), unit(7002, 30, 30, 50)}));
  touchMode = true;
  phoneState& ph = phoneOf(*s);
  const struct {
    const char* why;
    std::string mode;
    int64_t unit;
    bool shaded;
  } cases[] = {{"no mode armed", "", 0, false},
               {"attack armed", "attack", 7001, false},
               {"move armed for another unit", "move", 7002, false},
               {"move armed for this unit", "move", 7001, true}};
  for (const auto& c : cases) {
    ph.pmode = c.mode, ph.pmodeFor = c.unit;
    drawFrame();
    EXPECT_EQ(!clear(19, 10), c.shaded) << c.why;
  }
  // touchMode outlives the fixture, so leaving it on would make later tests wait for an armed move
  // mode.
  touchMode = false;
}

// The shade and the band kept as pictures while they rest leave the pixels
// the triangles leave within a few levels (as the placement shade), flat and
// isometric, over a gradient (the second frame is the one copied), and a
// unit that moves is shaded anew.
TEST_F(reachShade, KeptShadesLeaveThePixelsOfTheTrianglesWithinAFewLevels) {
  learn(10);
  for (bool iso : {false, true})
    for (int x : {10, 12}) {
      s->setIso(iso);
      world(json::array({unit(7001, x, 10, 25), gate(5001, x + 1, 10, 100)}));
      const testing::apart d = testing::keptShadeApart(
          g.w, g.h, [&](Image& im) { drawReachShade(*s, g, im, mapR); },
          [&](const Image& kept) {
            // Makes sure a picture really was kept; otherwise the comparison could pass without
            // testing one.
            EXPECT_TRUE(ordersOf(*s).gateBand.pic) << iso << x;
            if (x == 12) testing::saveShot(kept, iso ? "orders/reach-kept-iso" : "orders/reach-kept-2d");
          });
      EXPECT_LE(d.most, 6) << "iso " << iso << ", x " << x;
      // At most one channel in a thousand may count in overTwo: with 1,000,000 channels, 1,000 of
      // them.
      EXPECT_LE(d.overTwo * 1000, d.channels) << "iso " << iso << ", x " << x;
      if (x == 12) {
        EXPECT_EQ(testing::keptByRulesApart(g.w, g.h, [&](Image& im) { drawReachShade(*s, g, im, mapR); }).differ, 0u)
            << "iso " << iso << ": the alpha by the renderer's rules";
      }
    }
}

}  // namespace
}  // namespace qm::desk
