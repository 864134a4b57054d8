// Windows over the map take the wheel: the world map window zooms itself
// and the village overview scrolls its body, and the map under them keeps
// its zoom, in frames of one tick and in slow frames of two, as the
// application's own update and draw run them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "engine/input.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/map_testing.h"
#include "internal/desk/map/overview_testing.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/village_overview.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class coverWheel : public testing::mapDrawTest {
 protected:
  void SetUp() override {
    mapDrawTest::SetUp();
    g.res.checked = true;  // the test monitor's size must not raise the small-screen notice
    g.Layout(1280, 720);
    auto p = std::make_unique<playScene>();
    p->g = &g;
    p->sendFn = [this](int64_t id, std::string_view op, const json&) { sent.emplace_back(id, std::string(op)); };
    auto me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Handle = "ada";
    p->me = me;
    p->centered = true;
    p->cx = 120, p->cy = 85, p->cell = 48;
    sc = p.get();
    g.setScene(std::move(p));
  }
  void TearDown() override {
    g.current.reset();
    g.retired.clear();
    mapDrawTest::TearDown();
  }
  // One frame with the pointer at (x, y) and the wheel turned by notches
  // before it: ticks updates (the first takes the events), then the drawing.
  void frame(int x, int y, double notches, int ticks) {
    mouse = {x, y};
    if (notches != 0) engine::simulateWheel(0, notches);
    struct host : engine::Game {
      desk::Game& g;
      Image& screen;
      bool drawAfter = false;
      host(desk::Game& game, Image& s) : g(game), screen(s) {}
      std::pair<int, int> layout(int, int) override { return {g.nw, g.nh}; }
      std::expected<void, std::string> update() override {
        auto r = g.Update();
        if (drawAfter) g.Draw(screen);
        return r;
      }
      void draw(Image&) override {}
    } h(g, screen);
    for (int i = 0; i < ticks; i++) {
      h.drawAfter = i == ticks - 1;
      ASSERT_TRUE(engine::stepFrame(h).has_value());
    }
  }

  static double paneScroll(const std::string& id) { return kit.scroll(id).y; }

  std::vector<std::pair<int64_t, std::string>> sent;
  playScene* sc = nullptr;
  Image screen = Image::create(1280, 720);
};

TEST_F(coverWheel, TheWorldMapZoomsItselfAndTheMapKeepsItsZoom) {
  playHook.overlayRect = [](playScene&, Game&) { return rect{0, 0, 1028, 756}; };
  const rect sq{14, 62, 1000, 600};  // the window's map area
  openWorldMap(*sc);
  ASSERT_FALSE(sent.empty());
  json ans = json::parse(testing::overviewAnswer(100, 8, 6, {}, 1, 120, 85, false));
  sc->onResult(json{{"type", "result"}, {"id", sent.back().first}, {"ok", true}, {"data", ans}}.dump());
  frame(-5, -5, 0, 1);
  worldMap& wm = wmOf(*sc);
  ASSERT_TRUE(wm.data);
  EXPECT_DOUBLE_EQ(wm.scale, 1);  // 800 × 600 cells fit at 1 px a cell
  for (int ticks : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << ticks << " ticks a frame");
    const double before = wm.scale;
    frame(int(sq.x + 300), int(sq.y + 200), 1, ticks);
    EXPECT_DOUBLE_EQ(wm.scale, before * 1.25);
    EXPECT_DOUBLE_EQ(sc->cell, 48) << "the map under the window zoomed";
  }
  // A frame drawn after no new notch zooms no further.
  const double now = wm.scale;
  frame(int(sq.x + 300), int(sq.y + 200), 0, 1);
  EXPECT_DOUBLE_EQ(wm.scale, now);
  testing::mapShot(screen, "wheel-worldmap");
}

TEST_F(coverWheel, TheVillageOverviewScrollsItsBodyAndTheMapKeepsItsZoom) {
  // A village of 40 houses: a table taller than the pop-up's pane.
  game::Entity castle;
  castle.ID = 60001, castle.Type = 99, castle.Class = "building", castle.Owner = 1001, castle.X = 120, castle.Y = 85;
  sent.clear();
  openVillage(*sc, castle);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].second, "village_overview");
  json rows = json::array();
  for (int i = 0; i < 40; i++)
    rows.push_back({{"id", 70000 + i}, {"type", 5}, {"role", "house"}, {"x", 100 + i}, {"y", 80}, {"level", 1 + i % 3}});
  sc->onResult(json{{"type", "result"}, {"id", sent[0].first}, {"ok", true}, {"data", {{"rows", rows}}}}.dump());
  frame(-5, -5, 0, 1);
  ASSERT_TRUE(sc->pop);
  const rect r = sc->popRect(g);
  const int x = int(r.x + r.w / 2), y = int(r.y + r.h / 2);
  ASSERT_TRUE(sc->popCovers(x, y));
  const double top = paneScroll("soc.pop.village");
  for (int ticks : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << ticks << " ticks a frame");
    const double before = paneScroll("soc.pop.village");
    frame(x, y, -1, ticks);  // towards the user: further down the body
    EXPECT_GT(paneScroll("soc.pop.village"), before);
    EXPECT_DOUBLE_EQ(sc->cell, 48) << "the map under the pop-up zoomed";
  }
  EXPECT_GT(paneScroll("soc.pop.village"), top);
  testing::mapShot(screen, "wheel-village");
  // Beside the pop-up the wheel zooms the map.
  frame(int(r.x) - 40, y, 1, 1);
  EXPECT_NEAR(sc->cell, 48 * 1.15, 1e-9);
}

}  // namespace
}  // namespace qm::desk
