/*
 * Tests the world map window over a map area of fixed size, so that scales, cells and button
 * places can be worked out by hand. The fixture opens the window, reads the orders it sends from
 * sent, answers them and steps frames with a simulated pointer, wheel and keys. Tests of pacing
 * move the clock with later and count the orders. The last test compares whole frames, painted
 * from the kept picture and painted straight.
 */
#include "internal/desk/map/worldmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "engine/input.h"
#include "internal/desk/map/overview_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// A window whose map area is 1000 × 600 at (14, 62).
class worldMapScene : public testing::overviewTest {
 protected:
  // Must agree with the window set in SetUp: worldMapRects takes 14 px from each side, 62 from the
  // top and 94 from the bottom of 1028 × 756.
  const rect sq{14, 62, 1000, 600};
  void SetUp() override {
    overviewTest::SetUp();
    playHook.overlayRect = [](playScene&, Game&) { return rect{0, 0, 1028, 756}; };
  }
  // Fetched anew each time, because tests reset s->wm and a reference kept from before would
  // dangle.
  worldMap& wm() { return wmOf(*s); }
  void draw() { drawWorldMap(*s, g, img); }
  void frameAt(int x, int y, std::optional<bool> press = std::nullopt) { step(x, y, press, [&] { draw(); }); }
  // The press and the release need a frame each, since the window takes its input while it is
  // drawn.
  void clickAt(int x, int y) {
    frameAt(x, y, true);
    frameAt(x, y, false);
  }
  // Opens the window and answers the overview with zones of 100 cells.
  void openWith(int cols, int rows) {
    openWorldMap(*s);
    answerLast(true, testing::overviewAnswer(100, cols, rows, {}, 1, 120, 85, false));
    ASSERT_TRUE(wm().data);
    // The first frame with data turns the scale from 0 into the fit. The pointer lies outside the
    // window, so nothing is hovered.
    frameAt(-5, -5);
  }
  // The cell under (x, y) in this frame's layout.
  std::pair<double, double> cellUnder(double x, double y) {
    // wmLayout also stores the clamped centre, so calling this settles a zoom or move made just
    // before.
    const wmView v = wmLayout(wm(), sq);
    return {(x - v.ox) / v.scale, (v.oy - y) / v.scale};
  }
  // The second tick lets the release through, so that the next press counts as a new one.
  void pressKey(engine::Key k) {
    engine::simulateKey(k, true);
    testing::tick([&] { updateWorldMap(*s); });
    engine::simulateKey(k, false);
    testing::tick([] {});
  }
};

TEST_F(worldMapScene, FitCapAndTheZoomButtons) {
  openWith(4, 3);
  EXPECT_DOUBLE_EQ(wm().scale, 2);  // min(1000/400, 600/300)
  struct Press {
    const char* what;
    int x;
    double scale;
  };
  // Each row starts from the scale the row before left. The buttons step by 1.5 and 2/3, so 2 goes
  // to 3 and back to 2, which is the fit.
  for (const Press& p : {Press{"- at fit does nothing", 796, 2}, Press{"Fit at fit does nothing", 900, 2},
                         Press{"+ caps at 3", 848, 3}, Press{"+ at the cap", 848, 3}, Press{"- by 2/3", 796, 2},
                         Press{"+ again", 848, 3}, Press{"Fit", 900, 2}}) {
    // With the right edge at 1028, - spans x 774 to 818, + 826 to 870 and Fit 878 to 924, all from
    // y 10 to 42.
    clickAt(p.x, 26);
    EXPECT_DOUBLE_EQ(wm().scale, p.scale) << p.what;
  }
  EXPECT_TRUE(wm().open);

  // A world smaller than the window is pinned to its middle, at most 3 px a cell.
  auto small = std::make_shared<game::Minimap>();
  small->SpanX = small->SpanY = 100;
  // Two zones side by side make 200 × 100 cells, which would fit at 5 px a cell.
  small->Zones = {{1, 0, 0}, {2, 1, 0}};
  wm().data = small;
  // Set off the middle so that the pinning shows: at 3 px the area holds about 333 × 200 cells,
  // more than the world on both axes.
  wm().cx = 7, wm().cy = 90;
  const wmView v = wmLayout(wm(), sq);
  EXPECT_DOUBLE_EQ(v.scale, 3);
  EXPECT_EQ(std::pair(wm().cx, wm().cy), std::pair(100.0, 50.0));
}

TEST_F(worldMapScene, WheelZoomKeepsTheCellUnderTheCursor) {
  openWith(8, 6);  // 800 × 600 cells: fit 1
  wmZoomAt(wm(), sq, 1.25, sq.x + 500, sq.y + 300);
  // The wheel moves the centre to about (365.8, 317.9), within the 320 to 480 and 192 to 408
  // allowed at the new scale. Nearer the world's edge the clamp would shift the cell and the test
  // would fail.
  const auto before = cellUnder(300, 250);
  engine::simulateWheel(0, 1);
  frameAt(300, 250);
  EXPECT_DOUBLE_EQ(wm().scale, 1.5625);
  const auto after = cellUnder(300, 250);
  EXPECT_NEAR(after.first, before.first, 1e-9);
  EXPECT_NEAR(after.second, before.second, 1e-9);
}

TEST_F(worldMapScene, FourPixelsIsAClickFiveADrag) {
  openWith(4, 3);
  wmZoomAt(wm(), sq, 1.5, sq.x + 500, sq.y + 300);  // 3 px a cell
  frameAt(-5, -5);
  const double cx0 = wm().cx;
  dragBy({500, 300}, {495, 300}, [&] { draw(); });
  EXPECT_TRUE(wm().open);
  // The world follows the pointer left, so the centre moves right, from 200 to about 201.7. That
  // is inside the allowed 166.7 to 233.3, so no clamp interferes.
  EXPECT_NEAR(wm().cx, cx0 + 5.0 / 3, 1e-9);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(0.0, 0.0));

  // Taken at the press point before the drag, because the click goes to that cell and not to the
  // one under the release at 504.
  const auto target = cellUnder(500, 300);
  dragBy({500, 300}, {504, 300}, [&] { draw(); });
  EXPECT_FALSE(wm().open);
  EXPECT_NEAR(s->cx, target.first, 1e-9);
  EXPECT_NEAR(s->cy, target.second, 1e-9);
}

TEST_F(worldMapScene, DetailBlockByScaleAndItsPace) {
  openWith(8, 6);
  struct Case {
    double scale;
    int block;  // 0: none asked
  };
  // The case at 3 px a cell comes last because its order and state serve the checks that follow.
  for (Case c : {Case{1.5, 2}, Case{2.0, 1}, Case{0.9, 0}, Case{3, 1}}) {
    // Fresh state clears the busy flag and the last request time, which would otherwise hold back
    // the next case.
    s->wm.reset();
    wm().cx = 400, wm().cy = 300;
    sent.clear();
    // The view is made by hand; the request uses only its scale, so the fit and origin given here
    // do not matter.
    wmRefreshDetail(*s, sq, {c.scale, 1, 0, 0});
    ASSERT_EQ(sent.size(), c.block ? 1u : 0u) << c.scale;
    if (c.block) {
      EXPECT_EQ(sent[0].second["block"], c.block) << c.scale;
    }
  }
  // At 3 px a cell: 166 × 100 cells each side of the centre, and 64 more.
  const json& f = sent[0].second;
  EXPECT_EQ(f, (json{{"detail", true}, {"x", 400}, {"y", 300}, {"n", 230}, {"half_h", 164}, {"block", 1}}));
  answerLast(true, testing::overviewAnswer(100, 8, 6, {170, 136, 630, 464}, 1, 400, 300));
  const wmView v{3, 1, 0, 0};
  EXPECT_TRUE(wmDetailCovers(wm(), sq, v));
  struct Step {
    double after;
    double scale;
    bool asks;
    const char* why;
  };
  // The waits add up to 1.4, 1.6, 15.1 and 16.6 s after the order answered above. The one at 15.1
  // s is refused, which keeps the old detail with its block of 1, so at 16.6 s the scale of 1.5
  // calls for another block.
  for (const Step& st : {Step{1.4, 1.5, false, "within 1.5 s"}, Step{0.2, 3, false, "covered, same block"},
                         Step{13.5, 3, true, "15 s old"}, Step{1.5, 1.5, true, "the block changed"}}) {
    later(st.after);
    const size_t n = sent.size();
    wmRefreshDetail(*s, sq, {st.scale, 1, 0, 0});
    ASSERT_EQ(sent.size(), n + (st.asks ? 1 : 0)) << st.why;
    if (st.asks) answerLast(false, "", "nope");
  }
}

TEST_F(worldMapScene, RefusedOverviewsWaitAndBusyEndsOnlyByACompletion) {
  openWorldMap(*s);
  ASSERT_EQ(sent.size(), 1u);
  // An empty map names no owners, but the overview is asked for all the same.
  EXPECT_EQ(sent[0].second, (json{{"entities", json::array()}}));
  struct Step {
    double after;
    bool asks;
    const char* answer;  // the code of a refusal; empty: the overview; null: none
    const char* why;
  };
  answerLast(false, "", "busy");
  // The times run on from the first order: asks fall at 1.5, 11.5, 21.5 and 31.5 s. At 23 s the
  // refusal's 1.5 s are over, yet nothing is sent, because an overview is held and the 10 s count
  // from the last request. The last order stays unanswered for the check below.
  for (const Step& st : {Step{0.02, false, nullptr, "not on the next frame"},
                         Step{1.48, true, "rate_limited", "1.5 s after a refusal"},
                         Step{9.9, false, nullptr, "rate limited"}, Step{0.1, true, "", "10 s after rate_limited"},
                         Step{9.9, false, nullptr, "an overview is 10 s good"}, Step{0.1, true, "busy", "10 s old"},
                         Step{1.5, false, nullptr, "once one arrived, 10 s"}, Step{8.5, true, nullptr, "10 s"}}) {
    later(st.after);
    const size_t n = sent.size();
    refreshWorldMap(*s);
    ASSERT_EQ(sent.size(), n + (st.asks ? 1 : 0)) << st.why;
    if (st.asks && st.answer) {
      if (*st.answer)
        answerLast(false, "", st.answer);
      else
        answerLast(true, testing::overviewAnswer(100, 4, 3, {}, 1, 120, 85, false));
    }
  }
  // Busy: nothing more until that order completes; a failed send completes it.
  later(60);
  refreshWorldMap(*s);
  EXPECT_EQ(sent.size(), 5u);
  answer(sent.back().first, false, "", std::string(game::CodeNotSent));
  later(1.5);
  // That order is 61.5 s old by now, so every wait has run out and only busy had held the next one
  // back.
  refreshWorldMap(*s);
  EXPECT_EQ(sent.size(), 6u);
}

TEST_F(worldMapScene, TheOverviewNamesPositiveOwnersByEntityIdUpTo300) {
  json ents = json::array();
  for (int id = 1; id <= 340; ++id)  // owners 0 and below, then 397 down to 230, each twice
    ents.push_back({{"id", id}, {"type", 2}, {"class", "unit"}, {"owner", id <= 4 ? 1 - id : 400 - (id + 1) / 2},
                    {"x", id % 50}, {"y", id / 50}});
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
  openWorldMap(*s);
  ASSERT_EQ(sent.size(), 1u);
  const json& owners = sent[0].second["entities"];
  // Ids 1 to 4 have owners 0 to -3 and are left out. Ids 5 and 6 give 400 - 3 = 397, and 339 and
  // 340 give 400 - 170 = 230, so 168 owners remain. They fall while the ids rise, which tells
  // order by entity id from order by owner.
  ASSERT_EQ(owners.size(), 168u);
  EXPECT_EQ(owners.front(), 397);
  EXPECT_EQ(owners.back(), 230);
  // The first order was never answered; without the reset its busy flag would stop the second.
  s->wm.reset();
  sent.clear();
  for (int id = 341; id <= 700; ++id) ents.push_back({{"id", id}, {"type", 2}, {"class", "unit"}, {"owner", 5000 + id}, {"x", 1}, {"y", 1}});
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
  openWorldMap(*s);
  ASSERT_EQ(sent[0].second["entities"].size(), 300u);
  // The first 168 places are taken as before, leaving 132 for the new owners: ids 341 to 472, so
  // the last is 5472.
  EXPECT_EQ(sent[0].second["entities"].back(), 5000 + 340 + 300 - 168);
}

TEST_F(worldMapScene, KeysCloseAndPan) {
  openWorldMap(*s);
  s->cx = 5, s->cy = 6;
  pressKey(engine::Key::Right);  // before the first layout: nothing
  EXPECT_EQ(wm().cx, 0);
  answerLast(true, testing::overviewAnswer(100, 8, 6, {}, 1, 120, 85, false));
  frameAt(-5, -5);
  // At 3 px a cell the view is smaller than the world, so the centre is free to move; at fit it
  // would be pinned.
  wmZoomAt(wm(), sq, 3, sq.x + 500, sq.y + 300);
  const double cx0 = wm().cx, cy0 = wm().cy;
  pressKey(engine::Key::D);
  pressKey(engine::Key::Up);
  EXPECT_NEAR(wm().cx, cx0 + 4, 1e-9);  // 12 px at 3 px a cell
  EXPECT_NEAR(wm().cy, cy0 + 4, 1e-9);
  EXPECT_TRUE(updateWorldMap(*s));
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(wm().open);
  EXPECT_FALSE(updateWorldMap(*s));
  // Closing by key leaves the camera where it was, unlike a click in the map.
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(5.0, 6.0));
  openWorldMap(*s);
  EXPECT_EQ(wm().scale, 0);  // back to fit
  pressKey(engine::Key::M);
  EXPECT_FALSE(wm().open);
}

TEST_F(worldMapScene, WaitingNoZonesKeyTipAndZoneText) {
  openWorldMap(*s);
  frameAt(-5, -5);
  testing::mapShot(img, "worldmap-asking");
  auto none = testing::overviewAnswer(100, 0, 0, {}, 1, 120, 85, false);
  answerLast(true, none);
  frameAt(-5, -5);
  testing::mapShot(img, "worldmap-no-zones");
  EXPECT_EQ(img.at(500, 400), (RGBA{14, 13, 11, 255}));  // no map painted

  s->wm.reset();
  openWith(4, 3);
  auto dot = [&](int x, int y) {
    const wmView v = wmLayout(wm(), sq);
    // The middle of the cell. At fit 2 the origin is (114, 662), so cell (129, 89) lies at x 129.5
    // * 2 + 114 = 373 and y 662 - 89.5 * 2 = 483.
    return std::pair(int((x + 0.5) * v.scale + v.ox), int(v.oy - (y + 0.5) * v.scale));
  };
  const auto [ax, ay] = dot(129, 89);  // mira's castle, an ally's
  frameAt(ax, ay);
  EXPECT_EQ(img.at(ax, ay), (RGBA{61, 224, 74, 255}));
  EXPECT_TRUE(testing::anyPixel(img, {double(ax + 14), double(ay - 44), 60, 2}, (RGBA{61, 224, 74, 255})));  // the tip's edge
  testing::mapShot(img, "worldmap-tip");

  // The key's "Enemies" row (the fourth of the first column) dims the others on hover.
  const int keyX = 10, keyY = 662 + 6 + 3 * 18 + 9;
  // The row's middle is y 731: the map area ends at 662, then come 6 px, three rows of 18 and half
  // a row. One row up, at 713, is "Allies".
  frameAt(keyX + 30, keyY);
  testing::mapShot(img, "worldmap-hover-enemies");
  EXPECT_NE(img.at(ax, ay), (RGBA{61, 224, 74, 255}));
  clickAt(keyX + 30, keyY - 18);  // "Allies"
  EXPECT_TRUE(mmOf(*s).hide["ally"]);
  // The pointer is back on the castle, so the colour is gone because the kind is hidden and not
  // because another is hovered.
  frameAt(ax, ay);
  testing::mapShot(img, "worldmap-ally-hidden");
  EXPECT_NE(img.at(ax, ay), (RGBA{61, 224, 74, 255}));
}

// The map area kept as a picture while it rests paints the colours it paints
// straight (the screen's alpha, which nobody sees, is left out): at rest with
// a zone under the pointer, with a kind hovered in the key, with a kind hidden
// and after a move by a fraction of a cell, each after two frames (the second
// is the one copied from the picture).
TEST_F(worldMapScene, AKeptAreaPaintsTheColoursPaintedStraight) {
  openWith(8, 6);
  wmZoomAt(wm(), sq, 2, sq.x + 500, sq.y + 300);
  frameAt(-5, -5);
  ASSERT_FALSE(sent.empty());
  // This order went out in openWith's frame, at 1 px a cell, and is still unanswered, so the
  // zoomed frame sent none. Its half width of 500 + 64 = 564 cells easily covers the 250 needed at
  // scale 2.
  const json f = sent.back().second;
  ASSERT_TRUE(f.value("detail", false));
  const int x = f["x"], y = f["y"], n = f["n"], hh = f["half_h"];
  answerLast(true, testing::overviewAnswer(100, 8, 6, {x - n, y - hh, x + n, y + hh}, 1, x, y));
  const wmView v = wmLayout(wm(), sq);
  const int ax = int((x + 9.5) * v.scale + v.ox), ay = int(v.oy - (y + 4.5) * v.scale);
  const int keyX = 10, keyY = 662 + 6 + 3 * 18 + 9;  // "Enemies"
  struct Case {
    const char* what;
    int px, py;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"at rest, a zone under the pointer", ax, ay, [] {}},
      {"a kind hovered", keyX + 30, keyY, [] {}},
      {"a kind hidden", ax, ay, [&] { mmOf(*s).hide["ally"] = true; }},
      {"moved by a fraction", 300, 200, [&] { wm().cx += 7.25, wm().cy -= 3.5; }},
  };
  for (const Case& c : cases) {
    // Changes pile up: the allies stay hidden in the last case. There the move of 7.25 cells is
    // 14.5 px, so the origin falls between two pixels.
    c.change();
    frameAt(c.px, c.py);
    frameAt(c.px, c.py);
    // Shows that the second frame did use a picture, and the next check that it had tiles;
    // otherwise two straight paintings might be compared.
    ASSERT_TRUE(wm().area) << c.what;
    ASSERT_TRUE(wm().painted && wm().painted->Tiles) << c.what;
    const std::vector<uint8_t> kept = img.readPixels();
    testing::mapShot(img, std::string("worldmap-kept-") + c.what);
    setWorldMapAreaKept(false);
    frameAt(c.px, c.py);
    setWorldMapAreaKept(true);
    // Painting straight also drops the picture, so the next case has to build its own.
    EXPECT_FALSE(wm().area) << c.what;
    const std::vector<uint8_t> straight = img.readPixels();
    ASSERT_EQ(kept.size(), straight.size());
    size_t differ = 0;
    for (size_t i = 0; i < kept.size(); ++i) differ += i % 4 != 3 && kept[i] != straight[i];
    EXPECT_EQ(differ, 0u) << c.what;
  }
  closeWorldMap(*s);
  // Closing only clears the flag; the picture goes at the next draw call, which finds the window
  // closed.
  draw();
  EXPECT_FALSE(wm().area);  // let go with the window
}

}  // namespace
}  // namespace qm::desk
