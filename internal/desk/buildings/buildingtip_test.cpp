// The building tip under the cursor (owner rules, the construction line,
// fog and zoom) and the glow round the player's buildings of the kind
// being placed.
#include <gtest/gtest.h>

#include <tuple>

#include "internal/desk/buildings/buildingtip.h"
#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/play/overlays.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Clears the fog from cells 0 to 30 and gives player 1001 a name with picture markers in it, so
// that the owner line has something to strip.
class buildingTipTest : public testing::buildingsTest {
 protected:
  void SetUp() override {
    buildingsTest::SetUp();
    fog(0, 0, 30, 30);
    s->owners[1001] = "ada\xee\x80\x80res:gold\xee\x80\x81";
  }
  // The logical pointer over the cell (x, y).
  std::pair<int, int> over(int x, int y) {
    // Undoes the scaling in buildingAtMouse: screenOf gives scaled pixels, and the frame helper
    // wants the logical pointer.
    const pt p = s->screenOf(x, y, mapRectN(g));
    const double k = std::max(1.0, g.k);
    return {int(p.x / k), int(p.y / k)};
  }
};

// Calls buildingTipLines directly, without pointer or drawing, so each row checks only the choice
// of text.
TEST_F(buildingTipTest, TheOwnerLineFollowsTheLaterRules) {
  EXPECT_EQ(itoa2(12500, 7), "12,500, 7");
  const int64_t now = s->m->ServerNow();
  game::Entity e;
  // A type the embedded object list lacks is a plain "Building"; the Ruined's own types are named by the list.
  e.Type = 9999, e.Class = "building", e.Owner = 1001, e.X = 8, e.Y = 9;
  const std::string ruinedKind = "Building: " + g.assets->Object(305).first.Name;
  struct row {
    const char* name;
    int64_t owner;
    int32_t type;
    std::string entityName;
    int64_t readyAt;
    std::vector<std::string> want;
  } rows[] = {
      {"a player, pictures stripped", 1001, e.Type, "", 0, {"Player: adares:gold", "Building: Building", "Coordinates: 8, 9"}},
      {"the Ruined by owner", 4294967294, e.Type, "", 0, {"The Ruined", "Building: Building", "Coordinates: 8, 9"}},
      {"the Ruined by type", 1001, 305, "", 0, {"The Ruined", ruinedKind, "Coordinates: 8, 9"}},
      {"an empire by its tag", 4026531900, e.Type, "[NORTH] Hall", 0, {"Empire: NORTH", "Building: Building", "Coordinates: 8, 9"}},
      {"an empire without one", 4026531900, e.Type, "Hall", 0, {"Empire: an empire", "Building: Building", "Coordinates: 8, 9"}},
      {"under construction", 1001, e.Type, "", now + 60000,
       {"Player: adares:gold", "Building: Building", "Coordinates: 8, 9", "Under construction"}},
  };
  for (const row& r : rows) {
    // Each row starts from a fresh copy of e, so the cell (8, 9) and the class stay fixed and
    // nothing leaks from one row into the next.
    game::Entity x = e;
    x.Owner = r.owner, x.Type = r.type, x.Name = r.entityName, x.ReadyAt = r.readyAt;
    EXPECT_EQ(buildingTipLines(*s, now, x), r.want) << r.name;
  }
}

// Puts one building of each owner sort on the map, then takes away one condition at a time
// (building, zoom, sight, free hands) and expects the tip to go.
TEST_F(buildingTipTest, TheTipShowsOverAVisibleBuildingOnly) {
  json hall = ent(5007, 9999, "building", 4026531900, 10, 6);
  hall["name"] = "[NORTH] Hall";
  json site = ent(5008, int(byRole.at("barn")), "building", 1001, 7, 4);
  site["ready_at"] = s->m->ServerNow() + 600000;
  // The barn at (35, 6) lies beyond the cleared cells, which end at 30; it serves the fog case
  // below.
  snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6), ent(5003, int(byRole.at("sawmill")), "building", 1001, 8, 6),
                        ent(5004, int(byRole.at("barn")), "building", 1001, 35, 6),
                        ent(5006, 305, "building", 4294967294, 9, 7), hall, site}));
  for (auto [cx, cy, name] : {std::tuple{9, 7, "btip-ruined"}, {10, 6, "btip-empire"}, {7, 4, "btip-building"}}) {
    auto [px, py] = over(cx, cy);
    frame(px, py, false, [&] { drawBuildingTip(*s, g, img); });
    EXPECT_TRUE(buildingAtMouse(*s, g)) << name;
    shot(img, name);
  }
  auto [x, y] = over(8, 6);
  frame(x, y, false, [&] { drawBuildingTip(*s, g, img); });
  ASSERT_TRUE(buildingAtMouse(*s, g));
  EXPECT_EQ(buildingAtMouse(*s, g)->ID, 5003);
  shot(img, "btip-player");
  std::tie(x, y) = over(7, 7);
  frame(x, y, false, [&] { EXPECT_FALSE(buildingAtMouse(*s, g)) << "an empty cell"; });
  // 7 is the first whole size under the limit of 8. The pointer is worked out again after each
  // change of zoom or centre, because both move the cell on screen.
  s->cell = 7;
  std::tie(x, y) = over(8, 6);
  frame(x, y, false, [&] { EXPECT_FALSE(buildingAtMouse(*s, g)) << "zoomed out below 8 px"; });
  s->cell = 48;
  const auto cx0 = s->cx;
  // Centring on column 35 brings the hidden barn on screen, so a missing tip is due to the fog and
  // not to a pointer outside the map.
  s->cx = 35;
  std::tie(x, y) = over(35, 6);
  frame(x, y, false, [&] { EXPECT_FALSE(buildingAtMouse(*s, g)) << "under the fog"; });
  s->cx = cx0;
  // The first building must answer again, which shows that the refusals above came from the
  // changed conditions and not from a broken scene.
  std::tie(x, y) = over(8, 6);
  frame(x, y, false, [&] { EXPECT_TRUE(buildingAtMouse(*s, g)) << "back in sight"; });
  playHook.empirePlacing = [](playScene&) { return true; };
  frame(x, y, false, [&] { EXPECT_FALSE(buildingAtMouse(*s, g)) << "while an empire building is placed"; });
  // playHook is shared by the whole program, so the hook is cleared before the next test.
  playHook.empirePlacing = nullptr;
}

TEST_F(buildingTipTest, OwnBuildingsOfTheChosenKindGlow) {
  const int saw = int(byRole.at("sawmill"));
  // Two sawmills belong to player 1001 and one to player 77; the building of type 99 is the
  // player's own but of another kind.
  snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6), ent(5003, saw, "building", 1001, 8, 6),
                        ent(5005, saw, "building", 1001, 4, 7), ent(5006, saw, "building", 77, 9, 8)}));
  buildOf(*s).buildSel = cat->Objects.at(saw);
  EXPECT_EQ(ownOfKind(*s, *me, cat->Objects.at(saw)).size(), 2u) << "never another player's";
  auto greenAt = [&](int cx, int cy) {
    const pt p = s->screenOf(cx, cy, mapRectN(g));
    // Samples one pixel inside the cell's left edge at mid height. Green has to beat red by more
    // than 50, so a slightly green ground does not pass.
    const RGBA c = img.at(int(p.x - s->cell / 2 + 1), int(p.y));
    return c.g > c.r + 50;
  };
  // The pointer is parked off screen, so that hovering cannot affect the picture.
  frame(-100, -100, false, [&] { drawBuildGlow(*s, g, img, mapRectN(g)); });
  EXPECT_TRUE(greenAt(8, 6));
  EXPECT_TRUE(greenAt(4, 7));
  EXPECT_FALSE(greenAt(9, 8));
  shot(img, "glow-2d");
  s->iso = true;
  frame(-100, -100, false, [&] { drawBuildGlow(*s, g, img, mapRectN(g)); });
  shot(img, "glow-iso");
  s->iso = false;
  // Off in the overlay settings: nothing.
  playHook.overlayOff = [](const std::string& id) { return id == "build_glow"; };
  frame(-100, -100, false, [&] { drawBuildGlow(*s, g, img, mapRectN(g)); });
  EXPECT_FALSE(greenAt(8, 6));
  // Nor while an empire building is being placed.
  playHook.overlayOff = nullptr;
  // overlayOff is cleared first, so only this hook can be what stops the glow.
  playHook.empirePlacing = [](playScene&) { return true; };
  frame(-100, -100, false, [&] { drawBuildGlow(*s, g, img, mapRectN(g)); });
  EXPECT_FALSE(greenAt(8, 6));
  playHook.empirePlacing = nullptr;
}

}  // namespace
}  // namespace qm::desk
