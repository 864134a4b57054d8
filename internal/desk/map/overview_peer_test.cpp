// The area minimap and the world map window against the local test peer's
// world as ada: real "minimap" answers, scripted faults and a held answer.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/input.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/map/areamini.h"
#include "internal/desk/map/overview_testing.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/play_peer_testing.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class overviewPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    updates = false;
    adaWorldPeer::SetUp();
    deskFrames = false;
    g.w = 1590;  // a 1280 × 720 map
    g.h = 768;
    s = scene_;
    overviewClock = [this] { return now; };
    s->iso = false;
    s->cx = 120, s->cy = 85, s->cell = 48;
  }
  void TearDown() override {
    overviewClock = [] { return playClock::now(); };
    adaWorldPeer::TearDown();
  }
  template <class Draw>
  void frame(int x, int y, std::optional<bool> press, Draw&& draw) {
    mouse = {x, y};
    if (press) engine::simulateMouseButton(engine::MouseButton::left, *press);
    testing::tick([&] {
      captureClick();
      img = canvas(g.w, g.h);
      draw();
      endFrame();
    });
  }
  void mini(int x, int y, bool click = false) {
    frame(x, y, click, [&] { drawAreaMini(*s, g, img); });
    if (click) frame(x, y, false, [&] { drawAreaMini(*s, g, img); });
  }
  void world(int x, int y, std::optional<bool> press = std::nullopt) {
    frame(x, y, press, [&] { drawWorldMap(*s, g, img); });
  }
  peer::WorldServer& ws() { return *peer_->world(); }
  // The "minimap" orders the peer has received.
  size_t minimapOrders() const {
    size_t n = 0;
    for (const std::string& m : peer_->world()->received()) n += m.find("\"op\":\"minimap\"") != std::string::npos;
    return n;
  }

  playScene* s = nullptr;
  Image img = Image();
  playClock::time_point now = playClock::time_point{} + 1h;
};

TEST_F(overviewPeer, AreaMinimapInBothFormsClicksAndFaults) {
  mini(-5, -5);
  ASSERT_TRUE(pump([&] { return !miniOf(*s).busy; }));
  ASSERT_TRUE(miniOf(*s).detail);
  EXPECT_EQ(miniOf(*s).box, (std::array<int, 4>{98, 63, 142, 107}));
  mini(-5, -5);
  testing::mapShot(img, "minimap-flat");
  // The inner square (1387, 521, 182, 182) holds 45 cells from (98, 63).
  const double sc = 182.0 / 45;
  auto at = [&](double cx, double cy) {
    return std::pair(int(1387 + (cx - 98 + 0.5) * sc), int(521 + 182 - (cy - 63 + 0.5) * sc));
  };
  EXPECT_EQ(img.at(at(120, 85).first, at(120, 85).second), (RGBA{255, 255, 255, 255}));  // ada's castle
  EXPECT_TRUE(miniOf(*s).tiles.usable);
  mini(at(110, 75).first, at(110, 75).second, true);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(110.0, 75.0));

  s->iso = true;
  s->cx = 120, s->cy = 85;
  mini(-5, -5);
  testing::mapShot(img, "minimap-iso");
  mini(1438, 642, true);  // the diamond's centre
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(120.0, 85.0));
  s->iso = false;

  // Grids the painter rejects are kept (zones and castles still show);
  // answers without a grid or unreadable ones leave the last one.
  struct Fault {
    const char* fault;
    bool kept;
  };
  for (Fault f : {Fault{"no_tiles", false}, Fault{"unreadable", false}, Fault{"bad_base64", true},
                  Fault{"short", true}, Fault{"w0", true}, Fault{"w4097", true}}) {
    SCOPED_TRACE(f.fault);
    ASSERT_TRUE(ws().faultMinimap(f.fault));
    const auto before = miniOf(*s).detail;
    now += 61s;
    mini(-5, -5);
    ASSERT_TRUE(miniOf(*s).busy);
    ASSERT_TRUE(pump([&] { return !miniOf(*s).busy; }));
    EXPECT_EQ(miniOf(*s).detail != before, f.kept);
    mini(-5, -5);
    EXPECT_EQ(miniOf(*s).tiles.usable, !f.kept);
    EXPECT_EQ(img.at(at(120, 85).first, at(120, 85).second), (RGBA{255, 255, 255, 255}));
  }

  // A held answer keeps the one request on its way. The link keeps the
  // orders' order: once an order sent after the second frame is answered,
  // whatever that frame sent has reached the peer.
  ws().holdMinimap(true);
  const size_t asked = minimapOrders();
  now += 61s;
  mini(-5, -5);
  ASSERT_TRUE(ws().waitUntil([&] { return minimapOrders() == asked + 1; }, 10s));
  now += 61s;
  mini(-5, -5);
  bool answered = false;
  s->command("places", nullptr, [&](const game::Result&) { answered = true; });
  ASSERT_TRUE(pump([&] { return answered; }));
  EXPECT_EQ(minimapOrders(), asked + 1);
  EXPECT_TRUE(miniOf(*s).busy);
  ws().holdMinimap(false);
  ASSERT_TRUE(pump([&] { return !miniOf(*s).busy; }));
  EXPECT_TRUE(miniOf(*s).tiles.decode(miniOf(*s).detail));
}

TEST_F(overviewPeer, WorldMapFitsZoomsIntoDetailDragsAndJumps) {
  // The map area: (30, 122, 1220, 506) over 256 × 256 cells.
  const rect sq{30, 122, 1220, 506};
  openWorldMap(*s);
  worldMap& wm = wmOf(*s);
  ASSERT_TRUE(pump([&] { return wm.data != nullptr; }));
  world(-5, -5);
  EXPECT_NEAR(wm.scale, 506.0 / 256, 1e-9);
  ASSERT_TRUE(wm.dBusy);  // below 2 px a cell: two cells a tile
  ASSERT_TRUE(pump([&] { return !wm.dBusy; }));
  EXPECT_EQ(wm.dBlock, 2);
  world(-5, -5);
  testing::mapShot(img, "worldmap-fit");

  // Zoomed into 2.47 px a cell around ada's castle: one cell a tile.
  wmView v = wmLayout(wm, sq);
  const int cx = int((120.5) * v.scale + v.ox), cy = int(v.oy - 85.5 * v.scale);
  engine::simulateWheel(0, 1);
  world(cx, cy);
  now += 1500ms;
  world(cx, cy);
  ASSERT_TRUE(pump([&] { return !wm.dBusy; }));
  EXPECT_EQ(wm.dBlock, 1);
  v = wmLayout(wm, sq);
  EXPECT_TRUE(wmDetailCovers(wm, sq, v));
  const int ax = int(120.5 * v.scale + v.ox), ay = int(v.oy - 85.5 * v.scale);
  world(ax, ay);
  testing::mapShot(img, "worldmap-detail");
  ASSERT_TRUE(wm.painted && wm.painted->Tiles);
  EXPECT_EQ(img.at(ax, ay), (RGBA{255, 255, 255, 255}));  // ada's castle, its tip beside it
  const RGBA tip = img.at(ax + 16, ay - 42);
  EXPECT_LT(tip.r + tip.g + tip.b, 60);
  EXPECT_TRUE(testing::anyPixel(img, {764, 79, 140, 16}, colGold));  // "Zone 6   (120, 85)"

  // A drag pans and keeps the window; a click jumps and closes.
  const double wy = wm.cy;
  world(600, 400, true);
  world(600, 420);
  world(600, 420, false);
  EXPECT_TRUE(wm.open);
  EXPECT_NEAR(wm.cy, wy + 20 / v.scale, 1e-6);
  v = wmLayout(wm, sq);
  world(600, 400, true);
  world(600, 400, false);
  EXPECT_FALSE(wm.open);
  EXPECT_NEAR(s->cx, (600 - v.ox) / v.scale, 1e-9);
  EXPECT_NEAR(s->cy, (v.oy - 400) / v.scale, 1e-9);
}

}  // namespace
}  // namespace qm::desk
