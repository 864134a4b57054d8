// The play scene's core without a link: projection and layout, map input
// through simulated keys and pointer, the Escape chain, selection, the
// frame's click routing with recording fakes, the art look and the flat
// map pass, with its pictures under play/ of the test output.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <cmath>
#include <ctime>
#include <fstream>
#include <thread>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/home.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using engine::Key;

// ---- projection and layout ----

TEST(playProjection, RoundTripsAndCellEdges) {
  playScene s;
  const rect R{72, 48, 1848, 1032};
  for (bool iso : {false, true})
    for (double cell : {8.0, 13.0, 48.0, 140.625})
      for (auto [cx, cy] : {std::pair{0.0, 0.0}, {120.4, 45.7}, {-3.5, 1000.25}}) {
        s.iso = iso;
        s.cell = cell;
        s.cx = cx;
        s.cy = cy;
        for (auto [x, y] : {std::pair{0, 0}, {121, 44}, {-7, 3}, {5000, 12}}) {
          const pt p = s.screenOf(x, y, R);
          EXPECT_EQ(s.cellAt(p.x, p.y, R), (std::pair{x, y})) << iso << " " << cell << " " << cx;
          const pt o = s.relCell(p.x, p.y, R);
          EXPECT_NEAR(o.x, x - cx, 1e-9);
          EXPECT_NEAR(o.y, y - cy, 1e-9);
        }
      }
  // 2D: half a cell right of a centre is the next cell; y grows upward.
  s.iso = false;
  s.cx = s.cy = 0;
  s.cell = 40;
  const pt c = s.screenOf(3, 3, R);
  EXPECT_EQ(s.cellAt(c.x + 20, c.y, R), (std::pair{4, 3}));
  EXPECT_EQ(s.cellAt(c.x + 19.9, c.y - 19.9, R), (std::pair{3, 3}));
  EXPECT_LT(s.screenOf(3, 4, R).y, c.y);
}

TEST(playProjection, MapRectanglesAndZoomLimits) {
  struct mapCase {
    const char* name;
    int w, h, nw, nh;
    double k;
    bool frames;
    rect logical, device;
  } cases[] = {
      {"1920 x 1080", 1920, 1080, 1920, 1080, 1, true, {72, 48, 1848, 1032}, {72, 48, 1848, 1032}},
      {"1601 x 901 at 1.25", 1281, 721, 1601, 901, 1.25, true, {72, 48, 1209, 673}, {90, 60, 1511, 841}},
      {"narrower than 172", 150, 120, 150, 120, 1, true, {72, 48, 100, 100}, {72, 48, 100, 100}},
      {"no frames: the side panel", 1280, 720, 1600, 900, 1.25, false, {0, 48, 970, 672}, {0, 60, 1212, 840}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    g.w = c.w, g.h = c.h, g.nw = c.nw, g.nh = c.nh, g.k = c.k;
    deskFrames = c.frames;
    applyLayout(g, nullptr);
    const rect L = mapRect(g), N = mapRectN(g);
    EXPECT_EQ(std::vector<double>({L.x, L.y, L.w, L.h}), std::vector<double>({c.logical.x, c.logical.y, c.logical.w, c.logical.h}));
    EXPECT_EQ(std::vector<double>({N.x, N.y, N.w, N.h}), std::vector<double>({c.device.x, c.device.y, c.device.w, c.device.h}));
  }
  deskFrames = false;

  const rect big{72, 48, 1848, 1032}, small{0, 0, 100, 100};
  EXPECT_EQ(minCell(false, big), 13);
  EXPECT_EQ(minCell(true, big), 24.25);
  EXPECT_EQ(minCell(false, small), 8);
  EXPECT_EQ(minCell(true, small), 8);
  playScene s;
  s.cell = 12;
  s.clampZoom(big);
  EXPECT_EQ(s.cell, 13);
  s.cell = 500;
  s.clampZoom(big);
  EXPECT_EQ(s.cell, 140.625);
  s.cell = 500;
  s.clampZoom(big, true);
  EXPECT_EQ(s.cell, 175.78125);
}

// ---- small rules ----

TEST(playRules, NumbersSeasonsTreesAndPlacement) {
  const std::pair<int64_t, const char*> nums[] = {{0, "0"},         {999, "999"},          {1000, "1,000"},
                                                  {-999, "-999"},   {-1000, "-1,000"},     {1234567, "1,234,567"},
                                                  {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (auto [n, want] : nums) EXPECT_EQ(fmtNum(n), want);

  const std::pair<int, const char*> months[] = {{3, "winter"}, {4, "summer"}, {8, "summer"},
                                                {9, "fall"},   {11, "fall"},  {12, "winter"}, {1, "winter"}};
  for (auto [m, want] : months) {
    EXPECT_EQ(seasonOfMonth(m, true), want) << m;
    EXPECT_EQ(seasonOfMonth(m, false), "summer") << m;
  }
  std::tm mar{};
  mar.tm_year = 126, mar.tm_mon = 2, mar.tm_mday = 15, mar.tm_hour = 12;
  EXPECT_EQ(seasonOf(std::chrono::system_clock::from_time_t(std::mktime(&mar)), true), "winter");
  // A chosen season wins only with the switch on.
  playScene s;
  s.seasons = true;
  s.season = "fall";
  EXPECT_EQ(s.frameSeason(std::chrono::system_clock::from_time_t(std::mktime(&mar))), "fall");
  s.seasons = false;
  EXPECT_EQ(s.frameSeason(std::chrono::system_clock::from_time_t(std::mktime(&mar))), "summer");

  // The tree of a cell: wrapping 32-bit arithmetic, the same every time.
  EXPECT_EQ((cellHash(0, 0) & 7) + 1, 1u);
  EXPECT_EQ(cellHash(-5, 70000), cellHash(-5, 70000));
  int differ = 0;
  for (int x = 0; x < 20; ++x) differ += (cellHash(x, 3) & 7) != (cellHash(x + 1, 3) & 7);
  EXPECT_GT(differ, 10);

  struct placeCase {
    const char* name;
    bool iso;
    int w;
    double sx, sy, tw, th, c;
    placed want;
  } places[] = {
      {"flat 75 px at 48", false, 75, 100, 100, 0, 0, 48, {76, 76, 0.64}},
      {"flat 264 px at 66", false, 264, 100, 100, 0, 0, 66, {62.5, 51.3, 75.0 / 264}},
      {"iso 75 px", true, 75, 100, 100, 72, 36, 48, {76, 70, 0.64}},
      {"iso 288 px", true, 288, 100, 100, 72, 36, 48, {62.5, 44.5, 75.0 / 288}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    placed got = p.iso ? placeIso(p.w, p.sx, p.sy, p.tw, p.th, p.c) : placeFlat(p.w, p.sx, p.sy, p.c);
    EXPECT_NEAR(got.x, p.want.x, 1e-9);
    EXPECT_NEAR(got.y, p.want.y, 1e-9);
    EXPECT_NEAR(got.scale, p.want.scale, 1e-12);
  }
}

TEST(playRules, GroundIsRebuiltForPackOrSeasonOnly) {
  int grounds = 0;
  std::vector<size_t> strips;
  mapDraw.useGround = [&](const std::map<std::string, Image>& s) {
    ++grounds;
    strips.push_back(s.size());
  };
  Game g;
  applyLook(g, true, "summer", true);
  applyLook(g, true, "summer", false);  // the view alone
  applyLook(g, true, "summer", false);  // nothing new
  applyLook(g, true, "winter", false);
  applyLook(g, false, "winter", false);
  EXPECT_EQ(grounds, 3);
  EXPECT_EQ(strips, (std::vector<size_t>{4, 4, 0}));
  resetPlayHooks();
}

// ---- a scene with a world ----

class playCore : public testing::playTest {
 protected:
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    resetPlayHooks();
    deskFrames = false;
    playTest::TearDown();
  }
  void snapshot(const json& ents, const json& visible = nullptr) {
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
    if (!visible.is_null()) {
      ASSERT_TRUE(s->m->Apply("vision", json{{"type", "vision"}, {"rect", {0, 0, 255, 255}}, {"visible", visible}}.dump()));
    }
  }
  // One update tick with the pointer at (x, y) in device pixels.
  void update(int x, int y) {
    mouse = {x, y};
    testing::tick([&] {
      captureClick();
      s->update(g);
      endFrame();
    });
  }
  // Escape pressed for one update and let go in the next.
  void escape() {
    engine::simulateKey(Key::Escape, true);
    update(-5, -5);
    engine::simulateKey(Key::Escape, false);
    update(-5, -5);
  }
  void frame(int x = -1000, int y = -1000) {
    mouse = {x, y};
    testing::tick([&] {
      captureClick();
      img = canvas(g.w, g.h);
      s->draw(g, img);
      endFrame();
    });
  }
  rect R() { return mapRectN(g); }
};

TEST_F(playCore, KeysWheelAndDragMoveTheMapInBothProjections) {
  for (bool iso : {false, true}) {
    SCOPED_TRACE(iso ? "isometric" : "2D");
    s->iso = iso;
    s->cx = 100, s->cy = 100, s->cell = 28;
    engine::simulateKey(Key::W, true);
    update(500, 400);
    engine::simulateKey(Key::W, false);
    EXPECT_NEAR(s->cy, 100.5, 1e-9);
    EXPECT_NEAR(s->cx, iso ? 100.5 : 100, 1e-9);
    engine::simulateKey(Key::ShiftLeft, true);
    engine::simulateKey(Key::Left, true);
    update(500, 400);
    engine::simulateKey(Key::Left, false);
    engine::simulateKey(Key::ShiftLeft, false);
    EXPECT_NEAR(s->cx, iso ? 99 : 98.5, 1e-9);

    // The wheel at the map's corner keeps the point under the cursor.
    const rect r = R();
    const int px = int(r.x + 3), py = int(r.y + r.h - 4);
    const pt before = {s->relCell(px, py, r).x + s->cx, s->relCell(px, py, r).y + s->cy};
    engine::simulateWheel(0, 2);
    update(px, py);
    EXPECT_NEAR(s->cell, 28 * 1.15 * 1.15, 1e-9);
    EXPECT_NEAR(s->relCell(px, py, r).x + s->cx, before.x, 1e-9);
    EXPECT_NEAR(s->relCell(px, py, r).y + s->cy, before.y, 1e-9);
    // At the limit the centre does not move.
    s->cell = 140.625;
    const double cx = s->cx;
    engine::simulateWheel(0, 1);
    update(px, py);
    EXPECT_EQ(s->cell, 140.625);
    EXPECT_EQ(s->cx, cx);

    // A drag: the grabbed point follows the pointer.
    const double ox = s->cx, oy = s->cy;
    const pt grab = s->relCell(400, 300, r);
    engine::simulateMouseButton(engine::MouseButton::left, true);
    update(400, 300);
    update(460, 340);
    EXPECT_TRUE(s->drag.moved);
    const pt now = s->relCell(460, 340, r);
    EXPECT_NEAR(s->cx + now.x, ox + grab.x, 1e-9);
    EXPECT_NEAR(s->cy + now.y, oy + grab.y, 1e-9);
    engine::simulateMouseButton(engine::MouseButton::left, false);
    update(460, 340);
    EXPECT_FALSE(s->drag.on);
    EXPECT_EQ(s->sel, 0);  // a drag selects nothing
  }
}

TEST_F(playCore, DragThresholdAndWhatBlocksTheMap) {
  snapshot(json::array({{{"id", 7}, {"type", 76}, {"class", "unit"}, {"owner", 4026531841}, {"x", 0}, {"y", 0}}}));
  struct dragCase {
    const char* name;
    int dx, dy;
    bool touch, click;
  } cases[] = {
      {"3 right and 1 down is a click", 3, 1, false, true},
      {"5 is a drag", 4, 1, false, false},
      {"14 on touch is a click", 10, 4, true, true},
      {"15 on touch is a drag", 10, 5, true, false},
  };
  // In touch mode the touch record is the button; nothing rewrites it here.
  auto button = [&](bool down) {
    if (touchMode) {
      touch.just = down && !touch.down;
      touch.down = down;
    } else {
      engine::simulateMouseButton(engine::MouseButton::left, down);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    touchMode = c.touch;
    touch = {};
    s->cell = 48, s->cx = 0, s->cy = 0, s->sel = 0;
    const pt p = s->screenOf(0, 0, R());
    button(true);
    update(int(p.x), int(p.y));
    touch.just = false;
    update(int(p.x) + c.dx, int(p.y) + c.dy);
    button(false);
    update(int(p.x) + c.dx, int(p.y) + c.dy);
    EXPECT_EQ(s->sel != 0, c.click);
    EXPECT_EQ(s->cx != 0, !c.click);
  }
  touchMode = false;
  touch = {};
  EXPECT_TRUE(s->asked.empty());  // an empire owner is never asked

  // With the chat typing, W pans nothing; the wheel still zooms.
  bool chatKeys = true;
  playHook.updateChat = [&](playScene&) { return chatKeys; };
  s->cell = 48, s->cy = 0;
  engine::simulateKey(Key::W, true);
  update(600, 400);
  engine::simulateKey(Key::W, false);
  EXPECT_EQ(s->cy, 0);
  engine::simulateWheel(0, 1);
  update(600, 400);
  EXPECT_NEAR(s->cell, 48 * 1.15, 1e-9);

  // Down, the map takes nothing.
  s->linkSince = playClock::now();
  engine::simulateWheel(0, 1);
  update(600, 400);
  EXPECT_NEAR(s->cell, 48 * 1.15, 1e-9);
  s->linkSince = {};

  // A press on a mark of the last frame starts no drag.
  s->mapMarks = {{590, 390, 20, 20}};
  engine::simulateMouseButton(engine::MouseButton::left, true);
  update(600, 400);
  EXPECT_FALSE(s->drag.on);
  engine::simulateMouseButton(engine::MouseButton::left, false);
  update(600, 400);
}

// The staff keys, M and Enter end the map step of their update: a wheel turn
// and a right click in the same update neither zoom nor give an order.
TEST_F(playCore, AShortcutEndsTheMapStepOfItsUpdate) {
  int orders = 0, worldMaps = 0, chats = 0;
  bool staffTakes = false;
  playHook.orderAt = [&](playScene&, int, int, rect) { ++orders; };
  playHook.openWorldMap = [&](playScene&) { ++worldMaps; };
  playHook.openChat = [&](playScene&) { ++chats; };
  playHook.adminHotkeys = [&](playScene&) { return staffTakes; };
  struct shortcutCase {
    const char* name;
    std::optional<Key> key;
    bool staff;
    int maps, chatsOpened;
    bool mapActs;
  } cases[] = {
      {"a staff key taken", Key::F, true, 0, 0, false},
      {"M opens the world map", Key::M, false, 1, 0, false},
      {"Enter opens the chat", Key::Enter, false, 0, 1, false},
      {"no shortcut: the map zooms and orders", std::nullopt, false, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orders = worldMaps = chats = 0;
    staffTakes = c.staff;
    kit.focus.clear();
    s->cell = 48;
    keyJustHook = [k = c.key](Key x) { return k && x == *k; };
    engine::simulateWheel(0, 1);
    engine::simulateMouseButton(engine::MouseButton::right, true);
    update(600, 400);
    engine::simulateMouseButton(engine::MouseButton::right, false);
    keyJustHook = engine::isKeyJustPressed;
    update(600, 400);
    EXPECT_EQ(worldMaps, c.maps);
    EXPECT_EQ(chats, c.chatsOpened);
    EXPECT_EQ(orders, c.mapActs ? 1 : 0);
    EXPECT_EQ(s->cell != 48, c.mapActs);
  }
  kit.focus.clear();
}

TEST_F(playCore, SelectionPicksUnitsBeforeReservationsAndUndoes) {
  snapshot(json::array({
               {{"id", 1}, {"type", 76}, {"class", "reservation"}, {"owner", 5}, {"x", 3}, {"y", 3}},
               {{"id", 2}, {"type", 76}, {"class", "unit"}, {"owner", 5}, {"x", 3}, {"y", 3}},
               {{"id", 3}, {"type", 76}, {"class", "reservation"}, {"owner", 6}, {"x", 4}, {"y", 3}},
           }),
           json::array({{0, 0, 10, 10}}));
  int orbs = 0;
  playHook.offerOrb = [&](playScene&, int, int) { ++orbs; };
  // The look-ups run on background tasks.
  auto askedFor = std::make_shared<std::atomic<int>>(0);
  gameHandle = [askedFor](const game::Ctx&, std::string_view, int64_t, std::string_view)
      -> std::expected<std::string, game::Failure> {
    ++*askedFor;
    return std::unexpected(game::Failure(game::ErrDecode));
  };
  s->cell = 48;
  const rect r = R();
  auto at = [&](int x, int y) { return s->screenOf(x, y, r); };
  s->selectAt(int(at(3, 3).x), int(at(3, 3).y), r);
  EXPECT_EQ(s->sel, 2);
  s->selectAt(int(at(4, 3).x), int(at(4, 3).y), r);
  EXPECT_EQ(s->sel, 3);
  s->selectAt(int(at(5, 5).x), int(at(5, 5).y), r);
  EXPECT_EQ(s->sel, 0);
  EXPECT_TRUE(s->selCell.ok);
  EXPECT_EQ(s->selectedCell(), (std::pair{5, 5}));
  s->selectAt(int(at(20, 20).x), int(at(20, 20).y), r);  // in the fog
  EXPECT_FALSE(s->selCell.ok);
  EXPECT_EQ(orbs, 1);
  // Two things of owner 5, one of 6: each asked once; a failure names them "player N".
  for (int i = 0; i < 5000 && (askedFor->load() < 2 || s->owners[5] != "player 5" || s->owners[6] != "player 6"); ++i) {
    std::this_thread::sleep_for(1ms);
    while (auto f = g.events->take()) f();
  }
  EXPECT_EQ(askedFor->load(), 2);
  EXPECT_EQ(s->owners[5], "player 5");
  EXPECT_EQ(s->owners[0], "Nature");
  gameHandle = [](const game::Ctx& c, std::string_view t, int64_t id, std::string_view w) {
    return game::PlayerHandle(c, t, id, w);
  };

  // A quick click that a small widget also takes gives the old selection back.
  s->sel = 2;
  pendingClick = {10, 10, true};
  s->selectAt(int(at(5, 5).x), int(at(5, 5).y), r);
  EXPECT_TRUE(s->selCell.ok);
  s->onUIClick({0, 0, g.w * 0.8, g.h * 0.8});  // more than half the window: no undo
  EXPECT_TRUE(s->selCell.ok);
  s->onUIClick({0, 0, 40, 20});
  EXPECT_EQ(s->sel, 2);
  EXPECT_FALSE(s->selCell.ok);
  pendingClick = {};
}

TEST_F(playCore, EscapeChainAndTheCameraPlacedOnce) {
  deskFrames = true;
  int leave = 0;
  playHook.worldEscape = [&](playScene&) { ++leave; };
  s->gearOpen = true;
  s->sel = 9;
  escape();
  EXPECT_FALSE(s->gearOpen);
  EXPECT_EQ(s->sel, 9);
  escape();
  EXPECT_EQ(s->sel, 0);
  EXPECT_EQ(leave, 0);
  escape();
  EXPECT_EQ(leave, 1);

  // A first record without a usable last view places the camera on the first castle.
  std::vector<json> views;
  s->sendFn = [&](int64_t, std::string_view op, const json& f) {
    if (op == "set_view") views.push_back(f);
  };
  auto p = std::make_shared<game::Player>();
  p->LastView = game::XY{-1, 5, 0};
  p->Castles = {game::XY{40, 212, 0}};
  s->me = p;
  update(-5, -5);
  EXPECT_TRUE(s->centered);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(40.0, 212.0));
  s->cx = 50;
  update(-5, -5);
  ASSERT_EQ(views.size(), 1u);  // reported as a move of the player's
  EXPECT_EQ(views[0]["x"], 50);
}

TEST_F(playCore, SettingsTheSceneStartsFrom) {
  prefs p;
  p.NotifyOff = true;
  p.FullVision = true;
  p.View = "strategy";
  p.Pack = "beta";
  p.BuildHidden = true;
  p.save(g.cfg.StateDir);
  auto sc = newPlayScene(g, game::World{});
  EXPECT_EQ(sc->notify->chatAlertsOff.size(), 6u);
  EXPECT_FALSE(sc->fullVision);  // not a super administrator
  EXPECT_FALSE(sc->iso);
  EXPECT_EQ(sc->pack, "beta");
  EXPECT_TRUE(sc->buildMin);
  EXPECT_EQ(sc->cell, 48);
  const prefs after = loadPrefs(g.cfg.StateDir);
  EXPECT_FALSE(after.NotifyOff);
  EXPECT_EQ(after.ChatAlertsOff, (boolMap{{"global", true}, {"empire", true}, {"zone", true},
                                          {"dm", true}, {"help", true}, {"system", true}}));
  sc->close();
}

// ---- click routing ----

struct routeSpy {
  std::map<std::string, int> saw;  // layer -> frames in which it saw the click
  void hook(sceneDrawIn& f, const std::string& n) {
    f = [this, n](playScene&, Game&, Image&, rect) { saw[n] += pendingClick.ok; };
  }
  void hook(sceneDraw& f, const std::string& n) {
    f = [this, n](playScene&, Game&, Image&) { saw[n] += pendingClick.ok; };
  }
};

TEST_F(playCore, TheFramesClickReachesOnlyTheLayerThatMayHaveIt) {
  routeSpy spy;
  spy.hook(playHook.drawSide, "side");
  spy.hook(playHook.drawChatOverlay, "chat");
  spy.hook(playHook.drawNavMenus, "nav");
  spy.hook(playHook.tutDraw, "tutorial");
  playHook.chatCovers = [](playScene&, int x, int) { return x < 300; };
  playHook.navCovers = [](playScene&, int x, int y) { return x < 300 && y < 200; };
  auto clickAt = [&](int x, int y) {
    spy.saw.clear();
    engine::simulateMouseButton(engine::MouseButton::left, true);
    frame(x, y);
    engine::simulateMouseButton(engine::MouseButton::left, false);
    testing::tick([] {});
  };

  clickAt(700, 400);
  EXPECT_EQ(spy.saw, (std::map<std::string, int>{{"side", 1}, {"chat", 1}, {"nav", 1}, {"tutorial", 1}}));
  clickAt(100, 400);  // the chat overlay alone
  EXPECT_EQ(spy.saw, (std::map<std::string, int>{{"side", 0}, {"chat", 1}, {"nav", 0}, {"tutorial", 1}}));
  clickAt(100, 100);  // the chat overlay over the castle menu: the menu
  EXPECT_EQ(spy.saw, (std::map<std::string, int>{{"side", 0}, {"chat", 0}, {"nav", 1}, {"tutorial", 1}}));

  // A dialog: the side panel sees nothing; its button presses; the click that
  // opens a dialog presses nothing of it.
  int pressed = 0;
  auto dlg = std::make_shared<dialog>();
  dlg->title = "Attack?";
  dlg->lines = {"Go."};
  dlg->buttons = {{"Cancel", nullptr}, {"Attack", [&] { ++pressed; }}};
  s->dlg = dlg;
  const dialogGeom geo = layDialog(*dlg, g.w, g.h, false);
  const rect b = geo.button(1, 2);
  clickAt(int(b.x + b.w / 2), int(b.y + b.h / 2));
  EXPECT_EQ(spy.saw["side"], 0);
  EXPECT_EQ(pressed, 1);
  s->dlg.reset();
  playHook.drawSide = [&](playScene& sc, Game&, Image&, rect) {
    if (pendingClick.ok) sc.dlg = dlg;
  };
  clickAt(int(b.x + b.w / 2), int(b.y + b.h / 2));
  EXPECT_EQ(s->dlg, dlg);
  EXPECT_EQ(pressed, 1);
  s->dlg.reset();
  spy.hook(playHook.drawSide, "side");

  // A floating pop-up leaves the chrome the clicks outside it; a modal one none.
  auto pop = std::make_shared<playPop>();
  pop->key = "info";
  pop->title = "Info";
  pop->draw = [](pane&) {};
  s->pop = pop;
  const rect pr = s->popRect(g);
  clickAt(int(pr.x + pr.w / 2), int(pr.y + pr.h / 2));
  EXPECT_EQ(spy.saw["side"], 0);
  clickAt(int(pr.x + pr.w + 20) % g.w, 700);
  EXPECT_EQ(spy.saw["side"], 1);
  pop->key = "ranking";
  clickAt(1200, 700);
  EXPECT_EQ(spy.saw["side"], 0);
  s->pop.reset();

  // The link down for more than 3 s: Exit closes the scene even over a dialog.
  int left = 0;
  auto savedLeave = leavePlay;
  leavePlay = [&](Game&) { ++left; };
  s->dlg = dlg;
  s->linkSince = playClock::now() - 4s;
  frame();
  testing::saveShot(img, "play/link-exit");
  clickAt(g.w / 2, g.h / 2 + 94);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(spy.saw["side"], 0);
  leavePlay = savedLeave;
  // The exit leads home, still signed in; not back to the sign-in.
  int homes = 0;
  const auto savedHome = openHome;
  openHome = [&](Game&) { ++homes; };
  leavePlay(g);
  EXPECT_EQ(homes, 1);
  openHome = savedHome;
  s->linkSince = {};
  s->born = playClock::now();
  s->dlg.reset();
  frame();  // never connected: no exit yet
  testing::saveShot(img, "play/link-connecting");
}

// A question of the kit's over a pop-up: no layer behind it sees a click
// (the rail, the side panel, the menus, the tutorial, the pop-up); its
// buttons answer; one Escape answers it and leaves the pop-up open.
TEST_F(playCore, AKitQuestionStandsOverEveryLayerAndTakesTheEscape) {
  routeSpy spy;
  spy.hook(playHook.drawSide, "side");
  spy.hook(playHook.drawNavButtons, "rail");
  spy.hook(playHook.drawNavMenus, "nav");
  spy.hook(playHook.tutDraw, "tutorial");
  spy.hook(playHook.drawQuestPanel, "quests");
  int bodyClicks = 0;
  auto pop = std::make_shared<playPop>();
  pop->title = "Empire";
  pop->draw = [&](pane& p) { bodyClicks += p.button("Leave the empire"); };
  // One tick of the application: the update, then the frame, the press in both.
  auto clickAt = [&](int x, int y) {
    spy.saw.clear();
    mouse = {x, y};
    engine::simulateMouseButton(engine::MouseButton::left, true);
    testing::tick([&] {
      captureClick();
      s->update(g);
      img = canvas(g.w, g.h);
      s->draw(g, img);
      endFrame();
    });
    engine::simulateMouseButton(engine::MouseButton::left, false);
    testing::tick([] {});
  };
  const std::map<std::string, int> none{{"side", 0}, {"rail", 0}, {"nav", 0}, {"tutorial", 0}, {"quests", 0}};
  for (const char* kind : {"info", "ranking"}) {  // a floating pop-up and a modal one
    SCOPED_TRACE(kind);
    pop->key = kind;
    s->pop = pop;
    int answers = 0, yes = 0;
    ask("Leave the empire Iron Pact?", "Leave", "danger", false, "", [&](bool ok, const std::string&) {
      ++answers;
      yes += ok;
    });
    frame();  // the question is drawn once and armed
    testing::saveShot(img, std::string("play/kit-question-over-") + kind);
    const rect pr = s->popRect(g);
    for (auto [x, y] : {std::pair{30, 300}, {1200, 700}, {int(pr.x + 40), int(pr.y + 70)}}) {
      clickAt(x, y);
      EXPECT_EQ(spy.saw, none) << x << "," << y;
    }
    EXPECT_EQ(bodyClicks, 0);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(kit.modal);
    escape();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(yes, 0);
    EXPECT_FALSE(kit.modal);
    EXPECT_EQ(s->pop, pop) << "the Escape that answered the question closed the window under it";
    // Its own buttons still answer it: Leave at the box's bottom right.
    ask("Leave the empire Iron Pact?", "Leave", "danger", false, "", [&](bool ok, const std::string&) {
      ++answers;
      yes += ok;
    });
    frame();
    const modalBox mb = modalLayout(g.w, g.h);
    clickAt(int(mb.box.x + mb.box.w - 24 - 75), int(mb.box.y + mb.box.h - 56 + 18));
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(spy.saw, none);
    cancelDialog();
    s->pop.reset();
  }
  // With no question the same click reaches the chrome again.
  clickAt(1200, 700);
  EXPECT_EQ(spy.saw["side"], 1);
}

// An order dialog over a pop-up window (the storage question over Daily)
// takes the Escape: it closes, the window under it stays; the next Escape
// is the window's.
TEST_F(playCore, AnOrderDialogOverAWindowTakesTheEscape) {
  auto pop = std::make_shared<playPop>();
  pop->key = "daily";
  pop->title = "Daily rewards";
  pop->draw = [](pane&) {};
  s->pop = pop;
  auto dlg = std::make_shared<dialog>();
  dlg->lines = {"Your storage cannot hold all of it."};
  dlg->buttons = {{"Not now", nullptr}, {"Claim and lose the excess", nullptr}};
  s->dlg = dlg;
  escape();
  EXPECT_EQ(s->dlg, nullptr);
  EXPECT_EQ(s->pop, pop);
  escape();
  EXPECT_EQ(s->pop, nullptr);
}

// A refusal said while a window is open (a claim refused in Quests) is
// drawn over the window, where the player looks, floating or not.
TEST_F(playCore, ARefusalToastStandsOverTheOpenWindow) {
  deskFrames = true;
  auto pop = std::make_shared<playPop>();
  pop->title = "Quests";
  pop->wide = 900;
  pop->draw = [](pane& p) { p.body("The members' muster"); };
  // The chat at the foot of the map lifts the toast above it, where the
  // window stands.
  const rect chat{80, 435, 620, 250};
  playHook.chatRect = [&](playScene&, Game&, rect) { return chat; };
  for (const char* kind : {"quests", "ranking"}) {
    SCOPED_TRACE(kind);
    pop->key = kind;
    s->pop = pop;
    s->sayBad("Only world members can do this quest.");
    frame();
    const rect M = mapRect(g), pr = s->popRect(g);
    // The toast's red bar: 8 px in from its box, at the foot of the map.
    const auto lines = toastLayout(g.assets.get(), s->toast.text, 15, M.w - 80);
    double wide = 0;
    for (const auto& l : lines) wide = std::max(wide, toastLineWidth(l, 15));
    const double bh = 20.0 * double(lines.size()) + 16;
    const int bx = int(M.x + (M.w - wide - 24) / 2 + 9), by = int(chat.y - bh - 8 + 12);
    ASSERT_TRUE(pr.has(bx, by)) << "the window does not cover the toast's place: " << pr.x << "," << pr.y << " "
                                << pr.w << "x" << pr.h << " vs " << bx << "," << by;
    testing::saveShot(img, std::string("play/refusal-over-") + kind);
    EXPECT_EQ(img.at(bx, by), colBad) << "the refusal is under the window";
  }
  s->pop.reset();
}

// While a tutorial step shades the screen, the tips (the income tip of a
// counter it asks the player to hover) are drawn over its shade; without a
// step they stay under the tutorial's layer.
TEST_F(playCore, TipsStandOverTheTutorialsShade) {
  const RGBA tip{230, 200, 90, 255};
  bool step = true;
  playHook.tutorHoldsTip = [&](playScene&) { return step; };
  playHook.tutDraw = [](playScene&, Game& gm, Image& dst) { fillRect(dst, 0, 0, gm.w, gm.h, {0, 0, 0, 170}); };
  for (sceneDraw* h : {&playHook.drawIncomeTip, &playHook.drawBuildingTip, &playHook.drawNoticeTip})
    *h = [&tip, h](playScene&, Game&, Image& dst) {
      const double x = h == &playHook.drawIncomeTip ? 300 : h == &playHook.drawBuildingTip ? 600 : 900;
      fillRect(dst, x, 60, 200, 80, tip);
    };
  frame();
  testing::saveShot(img, "play/tips-over-tutorial-shade");
  for (int x : {310, 610, 910}) EXPECT_EQ(img.at(x, 70), tip) << x;
  step = false;
  frame();
  for (int x : {310, 610, 910}) EXPECT_NE(img.at(x, 70), tip) << x;
}

// ---- the flat map ----

// Ada's corner of the world: every class, a wounded unit, a building going
// up, a reservation under a unit, resources, water and a Ruined castle.
json adaCorner() {
  return json::array({
      {{"id", 5001}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10}, {"hp", 2000}, {"max_hp", 2000}},
      {{"id", 5006}, {"type", 104}, {"class", "building"}, {"owner", 1001}, {"x", 13}, {"y", 10}, {"hp", 50}, {"max_hp", 350},
       {"ready_at", 4102444800000}},
      {{"id", 5007}, {"type", 104}, {"class", "building"}, {"owner", 1001}, {"x", 13}, {"y", 8}, {"hp", 350}, {"max_hp", 350}},
      {{"id", 7003}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 8}, {"y", 9}, {"hp", 30}, {"max_hp", 120}},
      {{"id", 7001}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 11}, {"y", 12}, {"hp", 60}, {"max_hp", 60}},
      {{"id", 8001}, {"type", 76}, {"class", "reservation"}, {"owner", 1001}, {"x", 11}, {"y", 12}},
      {{"id", 7102}, {"type", 2}, {"class", "unit"}, {"owner", 1003}, {"x", 15}, {"y", 12}, {"hp", 40}, {"max_hp", 40}},
      {{"id", 9001}, {"type", 1}, {"class", "nature"}, {"x", 7}, {"y", 12}},
      {{"id", 9004}, {"type", 186}, {"class", "nature"}, {"x", 6}, {"y", 8}},
      {{"id", 9005}, {"type", 187}, {"class", "nature"}, {"x", 16}, {"y", 8}},
      {{"id", 9008}, {"type", 194}, {"class", "nature"}, {"x", 9}, {"y", 7}},
      {{"id", 5201}, {"type", 316}, {"class", "building"}, {"owner", 4294967294}, {"x", 16}, {"y", 11}, {"hp", 3000}, {"max_hp", 3000}},
      {{"id", 6001}, {"type", 9999}, {"class", "marker"}, {"owner", 1001}, {"x", 8}, {"y", 12}},
  });
}

TEST_F(playCore, FlatMapPassDrawsEveryClassWithBarsAndDimBuildings) {
  snapshot(adaCorner(), json::array({{0, 0, 17, 14}}));
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s->me = me;
  s->sendFn = [](int64_t, std::string_view, const json&) {};
  s->iso = false;
  s->cx = 11, s->cy = 10, s->cell = 40;
  deskFrames = true;
  resourceSets seen;
  playHook.overlayOff = [](const std::string&) { return false; };
  mapDraw.drawTerrain = [&](playScene&, Game&, Image& dst, rect r, const resourceSets& res) {
    seen = res;
    placeholderTerrain(*s, g, dst, r, res);
  };
  frame();
  testing::saveShot(img, "play/map-2d");
  const rect r = R();
  EXPECT_TRUE(seen.water.contains(game::cellKey(9, 7)));
  EXPECT_TRUE(seen.iron.contains(game::cellKey(6, 8)));

  // The wounded unit: a 34-pixel bar, 8.5 pixels of it filled.
  const pt u = s->screenOf(8, 9, r);
  const int by = int(u.y - 20 + 4);
  EXPECT_EQ(img.at(int(u.x - 20 + 3 + 4), by), colGood);
  EXPECT_EQ(img.at(int(u.x - 20 + 3 + 8), by), colGood);
  EXPECT_NE(img.at(int(u.x - 20 + 3 + 10), by), colGood);
  // A full-health unit has none; the building going up is dimmer than its twin
  // (the ground has no green, so green is the sprite's alone).
  const pt full = s->screenOf(11, 12, r);
  EXPECT_NE(img.at(int(full.x - 20 + 7), int(full.y - 20 + 4)), colGood);
  auto green = [&](int cx, int cy) {
    const pt p = s->screenOf(cx, cy, r);
    long sum = 0;
    for (int y = -18; y < 18; ++y)
      for (int x = -18; x < 18; ++x) sum += img.at(int(p.x) + x, int(p.y) + y).g;
    return sum;
  };
  EXPECT_GT(green(13, 8), 0);
  const long dimGreen = green(13, 10);
  EXPECT_LT(dimGreen, green(13, 8) * 0.5);
  // Ready by the server's clock: no longer dim, whatever this computer's clock says.
  const int64_t local =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  s->m->SetSkew(4102444800000 - local + 60000);
  frame();
  EXPECT_GT(green(13, 10), dimGreen * 1.8);
  s->m->SetSkew(0);
  frame();

  // No bars below a cell of 28.
  s->cell = 27;
  frame();
  const pt u2 = s->screenOf(8, 9, r);
  EXPECT_NE(img.at(int(u2.x - 13.5 + 3 + 2), int(u2.y - 13.5 + 4)), colGood);

  // The far entities: water two cells outside is in the set, iron four outside in none.
  s->cell = 40;
  s->m->Apply("change", json{{"type", "change"}, {"kind", "add"}, {"entity", {{"id", 9100}, {"type", 194}, {"class", "nature"}, {"x", 28}, {"y", 10}}}}.dump());
  s->m->Apply("change", json{{"type", "change"}, {"kind", "add"}, {"entity", {{"id", 9101}, {"type", 186}, {"class", "nature"}, {"x", -8}, {"y", 10}}}}.dump());
  frame();
  EXPECT_TRUE(seen.water.contains(game::cellKey(28, 10)));
  EXPECT_FALSE(seen.iron.contains(game::cellKey(-8, 10)));
}

TEST_F(playCore, HoverAndSelectionOutlines) {
  snapshot(adaCorner(), json::array({{0, 0, 17, 14}}));
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s->me = me;
  s->sendFn = [](int64_t, std::string_view, const json&) {};
  s->cx = 11, s->cy = 10, s->cell = 40;
  deskFrames = true;
  const rect r = R();
  auto edge = [&](int cx, int cy) {
    const pt p = s->screenOf(cx, cy, r);
    return img.at(int(p.x - 19), int(p.y - 19));  // the outline's top left corner
  };
  struct hoverCase {
    const char* name;
    int x, y;
    RGBA want;
  } cases[] = {
      {"own unit", 11, 12, colMine},
      {"another player: 1003 mod 6", 15, 12, RGBA{74, 138, 224, 255}},
      {"nature", 7, 12, colHoverFree},
      {"empty", 12, 11, colHoverFree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pt p = s->screenOf(c.x, c.y, r);
    frame(int(p.x), int(p.y));
    EXPECT_EQ(edge(c.x, c.y), c.want);
    if (c.x == 15) testing::saveShot(img, "play/map-2d-hover");
  }
  const pt p = s->screenOf(12, 11, r);
  playHook.overlayOff = [](const std::string& n) { return n == "hover"; };
  frame(int(p.x), int(p.y));
  EXPECT_EQ(edge(12, 11), placeholderGround);
  playHook.overlayOff = nullptr;
  auto hoverNear = [&](pt at, int by) {
    int n = 0;
    for (int y = -by; y <= by; ++y)
      for (int x = -by; x <= by; ++x) n += testing::near(img.at(int(at.x) + x, int(at.y) + y), colHoverFree, 30);
    return n;
  };
  s->cell = 9.75;
  frame(int(p.x), int(p.y));
  EXPECT_EQ(hoverNear(s->screenOf(12, 11, r), 7), 0);
  s->cell = 40;

  s->selCell = {12, 11, true};
  frame();
  EXPECT_EQ(edge(12, 11), colGold);
  testing::saveShot(img, "play/map-2d-cell");
  // A selected unit's outline follows it.
  s->selCell = {};
  s->sel = 7001;
  s->m->Apply("change", json{{"type", "change"}, {"kind", "update"}, {"entity", {{"id", 7001}, {"x", 12}, {"y", 13}}}}.dump());
  frame();
  EXPECT_EQ(edge(12, 13), colGold);
}

// The map pass's lists and resource cells follow the camera: after each kind
// of move (a fraction of a cell, the arrow keys' step, a zoom, a jump, past
// the world's corner, the other projection) the entities handed to the
// isometric pass and the ground's resource sets are every entity within a
// cell of the map (three for the resources), class by class in the model's
// order, as a walk over all of them finds.
TEST_F(playCore, TheMapsListsAreEveryEntityNearTheViewAfterEachMove) {
  json ents = json::array();
  int64_t id = 1;
  const int32_t types[] = {186, 187, 194, 1, 76, 99, 194, 9999};
  const char* classes[] = {"nature", "nature", "nature", "nature", "unit", "building", "nature", "marker"};
  for (int y = -5; y < 70; y++)
    for (int x = -5; x < 90; x++)
      if (int k = ((x * 7 + y * 13) % 11 + 11) % 11; k < 8)
        ents.push_back({{"id", id++}, {"type", types[k]}, {"class", classes[k]}, {"owner", 1001}, {"x", x}, {"y", y}});
  snapshot(ents);
  std::vector<int64_t> got;
  resourceSets gotSets;
  mapDraw.drawMapIso = [&](playScene&, Game&, Image&, const std::vector<const game::Entity*>& all,
                           const resourceSets& sets, const game::Player*, int64_t, rect,
                           const std::vector<const game::Entity*>&) {
    got.clear();
    for (const game::Entity* e : all) got.push_back(e->ID);
    gotSets = sets;
  };
  mapDraw.drawTerrain = [&](playScene&, Game&, Image&, rect, const resourceSets& sets) { gotSets = sets; };
  const rect r{0, 24, 640, 336};
  Image out = canvas(640, 360);
  struct place {
    bool iso;
    double cx, cy, cell;
  };
  const double k = 14.0 / 21;
  const place path[] = {{true, 40, 30, 21},        {true, 40.25, 30.125, 21}, {true, 40 + k, 30 - k, 21},
                        {true, 40 + 2 * k, 30 - 2 * k, 21}, {true, 41, 30, 12}, {true, 70, 50, 12},
                        {true, 1, -3, 21},         {true, -200, 10, 21},      {false, 40, 30, 21},
                        {false, 40.3, 30.6, 11.25}, {false, 85, 66, 30},      {true, 40, 30, 48}};
  for (const place& at : path) {
    SCOPED_TRACE(::testing::Message() << at.iso << " " << at.cx << "," << at.cy << " at " << at.cell);
    s->iso = at.iso, s->cx = at.cx, s->cy = at.cy, s->cell = at.cell;
    got.clear();
    testing::tick([&] { s->drawMap(g, out, r); });
    auto beyond = [&](const game::Entity& e, double by) {
      const pt p = s->screenOf(e.X, e.Y, r);
      return p.x < r.x - by || p.x > r.x + r.w + by || p.y < r.y - by || p.y > r.y + r.h + by;
    };
    std::vector<int64_t> want;
    for (const char* cls : {"nature", "marker", "building", "unit"})
      s->m->Each([&](const game::Entity& e) {
        if (e.Class == cls && e.Type != 194 && !beyond(e, at.cell)) want.push_back(e.ID);
      });
    cellSet water, iron, gold;
    s->m->Each([&](const game::Entity& e) {
      if (beyond(e, 3 * at.cell)) return;
      if (e.Type == 194) water.insert(game::cellKey(e.X, e.Y));
      if (e.Type == 186) iron.insert(game::cellKey(e.X, e.Y));
      if (e.Type == 187) gold.insert(game::cellKey(e.X, e.Y));
    });
    if (at.iso) {
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(gotSets.water, water);
    EXPECT_EQ(gotSets.iron, iron);
    EXPECT_EQ(gotSets.gold, gold);
    EXPECT_EQ(water.empty(), at.cx < -100) << "resources in view but past the world";
  }
}

TEST_F(playCore, IsometricPlaceholderAndTheBetaPackInFall) {
  snapshot(adaCorner(), json::array({{0, 0, 17, 14}}));
  s->sendFn = [](int64_t, std::string_view, const json&) {};
  s->cx = 11, s->cy = 10, s->cell = 40;
  deskFrames = true;
  s->iso = true;
  const rect r = R();
  const pt p = s->screenOf(12, 11, r);
  frame(int(p.x), int(p.y));
  testing::saveShot(img, "play/map-iso-placeholder");
  // Clear of the chrome's 9-pixel shadow along the rail and the bar.
  EXPECT_EQ(img.at(int(r.x + 12), int(r.y + 12)), placeholderGround);
  int lit = 0;  // the diamond's upper left edge, halfway
  for (int y = -3; y <= 3; ++y)
    for (int x = -3; x <= 3; ++x) lit += testing::near(img.at(int(p.x - 15) + x, int(p.y - 7.5) + y), colHoverFree, 30);
  EXPECT_GT(lit, 0);

  // Fall with the Beta pack: the castle falls back to summer, the tree is fall's.
  s->iso = false;
  s->pack = "beta";
  s->seasons = true;
  s->season = "fall";
  frame();
  testing::saveShot(img, "play/map-beta-fall");
  EXPECT_TRUE(g.assets->look.beta);
  EXPECT_EQ(g.assets->look.season, "fall");
  const std::string tree = g.assets->TreePicture(7, 12);
  auto same = [&](const Image& a, const std::string& name) {
    return a && a.data() == g.assets->load(g.assets->sprites, "beta", name).data();
  };
  EXPECT_TRUE(same(g.assets->SpriteAt(1, 7, 12), "2d/fall/trees/" + tree + ".png"));
  EXPECT_TRUE(same(g.assets->SpriteAt(99, 10, 10), "2d/summer/Human/castle.png"));
}

}  // namespace
}  // namespace qm::desk
