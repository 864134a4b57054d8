#include "internal/desk/town/view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_testing.h"
#include "engine/input.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/town/town_testing.h"

namespace qm::desk {
namespace {

class townView : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    testing::keepLand();
    dir = std::filesystem::temp_directory_path() / ("qm-town-view-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g.cfg.StateDir = dir.string();
    g.w = 1280, g.h = 720;
    screen = canvas(g.w, g.h);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    engine::simulateMouseButton(engine::MouseButton::left, false);
    kitTest::TearDown();
  }
  std::shared_ptr<capitalView> open(const auth::ExcursionTown* t) {
    auto v = newCapitalView(g, t, [](const capitalView*) { return true; });
    EXPECT_TRUE(testing::drainEventsUntil(g, [&] { return v->ready; }, std::chrono::seconds(60)));
    return v;
  }
  // One tick and one frame of the view.
  void frame(capitalView* v, int clickX = -1, int clickY = -1) {
    if (clickX >= 0) pendingClick = {clickX, clickY, true};
    capitalUpdate(g, v, false, [&] { closed++; });
    capitalDraw(g, screen, v, false, [&] { closed++; });
    endFrame();
  }
  void hold(bool down) {
    engine::simulateMouseButton(engine::MouseButton::left, down);
    testing::tick([] {});
  }
  // The mean brightness of a block of the screen.
  double light(int x, int y) {
    double s = 0;
    for (int j = 0; j < 10; j++)
      for (int i = 0; i < 10; i++) {
        auto c = screen.at(x + i, y + j);
        s += c.r + c.g + c.b;
      }
    return s / 300;
  }

  std::filesystem::path dir;
  Game g;
  Image screen;
  int closed = 0;
};

TEST_F(townView, BeforeTheLayoutArrivesOnlyBackAndEscapeWork) {
  auto v = newCapitalView(g, &testing::adaTown(), [](const capitalView*) { return true; });
  ASSERT_FALSE(v->ready);
  frame(v.get(), 600, 400);
  EXPECT_FALSE(v->drag.on) << "a press on the town does nothing yet";
  testing::saveShot(screen, "town/preparing");
  EXPECT_TRUE(testing::near(screen.at(5, 700), {11, 13, 18, 255}, 0));
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame(v.get());
  EXPECT_EQ(closed, 1);
  keyJustHook = engine::isKeyJustPressed;
  frame(v.get(), 20, 20);  // the Back button
  EXPECT_EQ(closed, 2);
  // The result of a view nobody shows any more is dropped.
  auto gone = newCapitalView(g, &testing::adaTown(), [](const capitalView*) { return false; });
  ASSERT_TRUE(testing::drainEventsUntil(g, [&] { return v->ready; }, std::chrono::seconds(60)));
  ASSERT_TRUE(testing::drainEventsUntil(g, [&] { return g.events->posted() >= 2; }, std::chrono::seconds(60)));
  EXPECT_FALSE(gone->ready);
}

TEST_F(townView, DayDuskAndNight) {
  auto v = open(&testing::adaTown());
  EXPECT_DOUBLE_EQ(v->z, 1);
  EXPECT_DOUBLE_EQ(v->cx, 1500);
  EXPECT_FALSE(v->hits.empty());
  EXPECT_EQ(v->hits[0].key, "town");
  double far[4];
  for (int p : {1, 2, 3}) {
    v->preview = p;
    frame(v.get());
    testing::saveShot(screen, std::string("town/") + (p == 1 ? "day" : p == 2 ? "dusk" : "night"));
    far[p] = light(1100, 120);
  }
  EXPECT_GT(far[1], far[2]);
  EXPECT_GT(far[2], far[3]);
  // Zones as the settings give them: all, then the two others.
  v->zones = "buildable";
  v->preview = 1;
  frame(v.get());
  testing::saveShot(screen, "town/zones-buildable");
  v->zones = "none";
  frame(v.get());
  testing::saveShot(screen, "town/zones-hidden");
  v->zones = "";
  frame(v.get());
  testing::saveShot(screen, "town/zones-all");
  // A resize makes the light map anew at the screen's size.
  g.w = 1000, g.h = 600;
  screen = canvas(1000, 600);
  frame(v.get());
  EXPECT_EQ(v->lm.width(), 1000);
}

TEST_F(townView, TCyclesTheTimeOfDayForSuperAdminsOnly) {
  auto v = newCapitalView(g, nullptr, [](const capitalView*) { return true; });
  keyJustHook = [](engine::Key k) { return k == engine::Key::T; };
  capitalUpdate(g, v.get(), false, nullptr);
  EXPECT_EQ(v->preview, 0);
  for (int want : {1, 2, 3, 0}) {
    capitalUpdate(g, v.get(), true, nullptr);
    EXPECT_EQ(v->preview, want);
  }
  g.me.Roles.SuperAdmin = true;
  capitalUpdate(g, v.get(), false, nullptr);
  EXPECT_EQ(v->preview, 1);
  EXPECT_DOUBLE_EQ(v->darkNow(), 0);
  v->preview = 2;
  EXPECT_DOUBLE_EQ(v->darkNow(), 0.5);
  keyJustHook = engine::isKeyJustPressed;
  ASSERT_TRUE(testing::drainEventsUntil(g, [&] { return v->ready; }, std::chrono::seconds(60)));
  EXPECT_TRUE(v->hits.size() == 1 && v->hits[0].key == "town") << "no record: the town centre only";
}

TEST_F(townView, APressThatStaysWithinThreePixelsTaps) {
  auto v = open(&testing::adaTown());
  v->preview = 1;
  frame(v.get());
  const double cx = v->cx, cy = v->cy;
  // Press at (700, 400), move 2 + 1 pixels, release: a tap at the press.
  mouse = {700, 400};
  hold(true);
  frame(v.get(), 700, 400);
  ASSERT_TRUE(v->drag.on);
  mouse = {702, 401};
  frame(v.get());
  hold(false);
  frame(v.get());
  ASSERT_TRUE(v->tap);
  EXPECT_NEAR(v->tap->x, (700 - 640) / v->z + cx, 1e-9);
  EXPECT_NEAR(v->tap->y, (400 - 360) / v->z + cy, 1e-9);
  EXPECT_NEAR(v->cx, cx - 2, 1e-9) << "the camera followed while held";
  // Four pixels: a drag, no tap.
  v->tap.reset();
  mouse = {700, 400};
  hold(true);
  frame(v.get(), 700, 400);
  mouse = {640, 399};
  frame(v.get());
  hold(false);
  frame(v.get());
  EXPECT_FALSE(v->tap);
  EXPECT_GT(v->cx, cx);
  // A press in a no-drag rectangle neither drags nor taps.
  v->noDrag = {{600, 300, 200, 200}};
  mouse = {700, 400};
  hold(true);
  frame(v.get(), 700, 400);
  EXPECT_FALSE(v->drag.on);
  hold(false);
  frame(v.get());
  EXPECT_FALSE(v->tap);
}

TEST_F(townView, WheelZoomStaysBetweenTheFloorAndTheTop) {
  auto v = open(&testing::adaTown());
  v->preview = 3;
  for (int i = 0; i < 40; i++) {
    engine::simulateWheel(0, 1);
    testing::tick([&] { capitalUpdate(g, v.get(), false, nullptr); });
  }
  EXPECT_DOUBLE_EQ(v->z, 1.6);
  frame(v.get());
  testing::saveShot(screen, "town/zoom-max");
  for (int i = 0; i < 60; i++) {
    engine::simulateWheel(0, -1);
    testing::tick([&] { capitalUpdate(g, v.get(), false, nullptr); });
  }
  EXPECT_DOUBLE_EQ(v->z, zoomFloor(g));
  EXPECT_DOUBLE_EQ(v->z, 1280.0 / 3000);
  frame(v.get());
  testing::saveShot(screen, "town/zoom-floor");
  // The canvas covers the screen: no fog band outside it at the floor.
  EXPECT_FALSE(testing::near(screen.at(2, 2), {68, 84, 127, 255}, 0) && testing::near(screen.at(2, 700), {58, 70, 92, 255}, 0));
}

TEST_F(townView, OnThePhoneTheWheelDoesNotZoomAndTheStartIsThreeQuarters) {
  g.cfg.Mobile = true;
  uk = 2;
  g.w = 400, g.h = 800;
  screen = canvas(800, 1600);
  auto v = open(&testing::adaTown());
  EXPECT_DOUBLE_EQ(v->z, 1.5);
  engine::simulateWheel(0, 3);
  testing::tick([&] { capitalUpdate(g, v.get(), false, nullptr); });
  EXPECT_DOUBLE_EQ(v->z, 1.5);
  v->preview = 1;
  frame(v.get());
  testing::saveShot(screen, "town/phone-view");
}

TEST_F(townView, MissingArtIsRetriedEightTimesFourSecondsApartAndWellsAreHalved) {
  auth::ExcursionTown t = testing::adaTown();
  // One kind without a picture (the tavern is one already), one a path out of the folder.
  t.Buildings[0].Kind = "../sprites/12";
  auto clockAt = capitalView::clock::now();
  auto v = open(&t);
  v->now = [&] { return clockAt; };
  v->retryAt = clockAt + std::chrono::seconds(4);
  EXPECT_TRUE(v->missing);
  for (const auto& h : v->hits) EXPECT_NE(h.key, "b/" + std::to_string(t.Buildings[0].ID));
  for (int i = 0; i < 40; i++) {
    clockAt += std::chrono::seconds(1);
    capitalUpdate(g, v.get(), false, nullptr);
  }
  EXPECT_EQ(v->retries, 8);
  v->preview = 1;
  frame(v.get());
  testing::saveShot(screen, "town/missing-art");
  // The well (a small building) at half the scale of a small house of its foot.
  const ctyHit *well = nullptr, *house = nullptr;
  for (size_t i = 0; i < t.Buildings.size(); i++)
    for (const auto& h : v->hits)
      if (h.key == "b/" + std::to_string(t.Buildings[i].ID)) {
        if (t.Buildings[i].Kind == "well") well = &h;
        if (t.Buildings[i].Kind == "house" && t.Buildings[i].Size == "small") house = &h;
      }
  ASSERT_TRUE(well && house);
  auto art = kindArt("well");
  ASSERT_TRUE(art);
  const double w = art->maxX - art->minX;
  const auto& wb = t.Buildings[5];
  ASSERT_EQ(wb.Kind, "well");
  EXPECT_NEAR(well->maxX - well->minX, w * 1.62 * ctyFoot(wb).r / (w + 1) / 2, 1e-9);
  EXPECT_FALSE(kindArt("Farm"));
  EXPECT_FALSE(kindArt(""));
}

TEST_F(townView, PeopleBehindAHouseAreHiddenByIt) {
  auto v = open(&testing::adaTown());
  ASSERT_EQ(v->walkers.want, 400);
  v->preview = 1;
  v->z = 1.6;
  // Look at the storage house, with a walker just behind it.
  const auto& b = testing::adaTown().Buildings[4];
  v->cx = b.X, v->cy = b.Y - 60;
  ctyWalker w;
  w.path = {{b.X - 30, b.Y - 40}, {b.X + 30, b.Y - 40}};
  w.cum = {0, 60};
  w.s = 30;
  w.speed = 0.001;
  w.lane = 0;
  v->walkers.list.assign(1, w);
  frame(v.get());
  frame(v.get());
  testing::saveShot(screen, "town/walkers-depth");
  // The walker's head would be at the screen point of its foot less 16 zoomed pixels: the house covers it.
  const double sx = (b.X - v->cx) * v->z + 640, sy = (b.Y - 40 - v->cy) * v->z + 360;
  EXPECT_FALSE(testing::near(screen.at(int(sx), int(sy - 16 * v->z)), walkSkin[w.skin], 10));
}

// The busiest frame (night, the zoom floor, every zone, every torch, 400
// walkers) and one with the walkers moved on, each from the same moment and
// drawn through the frame list as the client's loop draws: with the kept
// layers and the engine's own blending (the lights added to the light map,
// the map multiplied over the screen, the world's kept stretch, the fog
// stretched as it is blended), then the same by the renderer alone, then
// plainly. The first two are the same bytes, the light map and the screen;
// the plain one differs but for the fog tinted before it is stretched rather
// than after (up to 3 levels); the spots recorded at the first frame's second
// pass and sent again at the next. The people put in depth order anew over
// every stand, rather than by the kept sorter, give the same bytes.
TEST_F(townView, TheBusiestFrameLooksAsItDidDrawnPlainly) {
  auto v = open(&testing::adaTown());
  ASSERT_EQ(v->walkers.list.size(), 400u);
  v->preview = 3;
  v->zones = "";
  v->z = zoomFloor(g);
  auto at = v->started + std::chrono::seconds(5);
  v->now = [&at] { return at; };
  auto listed = [&] {
    engine::testing::beginListedFrame();
    frame(v.get());
    engine::testing::endListedFrame();
  };
  auto worst = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t& off) {
    int most = 0;
    off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      most = std::max(most, d);
      off += d > 0;
    }
    return a.size() == b.size() ? most : 256;
  };
  for (int step : {0, 1}) {
    at += std::chrono::milliseconds(700 * step);
    const auto replays = engine::testing::drawRecordingReplays();
    const auto stretches = engine::testing::ownStretches();
    listed();
    listed();
    // The spots are sent as recorded once the camera has rested a frame.
    if (step == 1) {
      EXPECT_GE(engine::testing::drawRecordingReplays() - replays, 2);
    }
    EXPECT_GE(engine::testing::ownStretches() - stretches, 16) << "the lights, the glows and the fog by the engine";
    const auto kept = screen.readPixels();
    const auto keptLight = v->lm.readPixels();
    if (step == 0) testing::saveShot(screen, "town/busiest-kept");
    testing::setPlainTownPeople(true);
    listed();
    testing::setPlainTownPeople(false);
    EXPECT_TRUE(kept == screen.readPixels()) << "the people ordered anew, frame " << step;
    engine::testing::setOwnCopies(false);
    listed();
    const auto byRenderer = screen.readPixels();
    EXPECT_TRUE(keptLight == v->lm.readPixels()) << "the renderer's light map, frame " << step;
    testing::setPlainTownDraw(true);
    listed();
    testing::setPlainTownDraw(false);
    engine::testing::setOwnCopies(true);
    const auto plain = screen.readPixels();
    // The light map, filled again only where the last frame's lights were, is exact.
    EXPECT_TRUE(keptLight == v->lm.readPixels()) << "frame " << step;
    size_t off = 0;
    EXPECT_EQ(worst(kept, byRenderer, off), 0) << "the renderer's screen, frame " << step << ": " << off << " bytes";
    EXPECT_LE(worst(kept, plain, off), 3) << "frame " << step;
    EXPECT_GT(off, 0u) << "the fog is drawn the new way";
    RecordProperty("differing_bytes_" + std::to_string(step), int(off));
    EXPECT_LT(off, kept.size() / 4) << "frame " << step;
  }
}

}  // namespace
}  // namespace qm::desk
