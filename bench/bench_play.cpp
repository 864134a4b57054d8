// Frame cost of the play scene's busiest frame, headless at 1600 × 900: the
// flat map at its smallest zoom with an entity on every cell of the view, a
// selection, the hover outline, the restart banner, a floating pop-up with a
// long body, an order dialog and a toast, the castle menu (13 castles) and the
// saved places (9); the top bar with rates, every rail entry and badge, the
// selected castle's details open beside the map in place of the floating
// card (its facts and its action column); the quest panel with three of four
// quests, one complete with its reward line, the event banner and the final
// assault's countdown beside it (the peer's events fixture), and the events
// buttons' dot asked every frame. The map's drawing is
// installed as the client installs it (ground, fog over part of the view,
// markers, outlines, overview maps), every ground picture of the view baked
// before the timing. Figures: our own code with the renderer's rasterising
// switched off, the total with it, and our own code with the map's layers
// left at their placeholders (the map pass without its drawing). Counters:
// the ground chunks baked during the timing (none for a still view) and kept.
// Beside it: the map actions' marks, build mode, the placement and reach
// shades with the move ghost (what they add to a frame), and placeBlocks
// alone for two overlapping castle areas among 5,000 entities.
// The chat: the overlay open with 2,000 lines held (five channels of 400,
// built-in and named emoji, coordinate and mention links, the staff marks),
// with the social window over it, and one pushed "chat_batch" of 500 lines
// filed into the full channels. The Messages tab of that window over a full
// inbox page with a message open that carries a reward. The empire forum in
// that window's Empire tab: a topic page of 20 long posts, each quoting the
// one before, every card measured off-screen and drawn each frame.
// The feedback form over the play scene with 3500 characters, typed into
// every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "bench/headless.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/bunker.h"
#include "internal/desk/buildings/install.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/reach.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/profile/feedback.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/forum_look.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/veil.h"
#include "core/game/catalog.h"
#include "internal/desk/shell/game.h"

namespace {

using namespace qm;
using nlohmann::json;

void runPlay(benchmark::State& state, bool raster, bool layers) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::resetPlayHooks();
  if (layers) {
    desk::installMapDrawing();
    desk::installOrders();
  }

  desk::playScene s;
  bench::offlinePlay(s, g);
  s.iso = false;
  s.cx = 500, s.cy = 500;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  // A restart announced 20 minutes ahead: the banner over the map (silent).
  me->PayoutNowMS = 1'000'000;
  me->RestartAtMS = me->PayoutNowMS + 20 * 60 * 1000;
  me->Received = std::chrono::system_clock::now();
  me->Arrived = std::chrono::steady_clock::now();
  desk::bannerAlarm = [] {};
  s.me = me;
  desk::applyLayout(g, &s);
  const desk::rect R = desk::mapRectN(g);
  s.cell = 1;
  s.clampZoom(R);  // the smallest zoom

  // An entity on every cell of the view: trees, buildings, units and nature.
  const auto v = s.viewRect(0, R, s.cell);
  json ents = json::array();
  int64_t id = 1;
  const int32_t types[] = {1, 99, 76, 186, 104, 2, 187};
  for (int32_t y = v[1]; y <= v[3]; ++y)
    for (int32_t x = v[0]; x <= v[2]; ++x) {
      const int32_t t = types[(x * 7 + y * 3) % 7];
      const char* cls = t == 1 || t == 186 || t == 187 ? "nature" : t == 76 || t == 2 ? "unit" : "building";
      ents.push_back({{"id", id++}, {"type", t}, {"class", cls}, {"owner", t == 2 ? 1003 : 1001}, {"x", x}, {"y", y},
                      {"hp", 30}, {"max_hp", 120}});
    }
  // The selected castle (the village catalog's castle, below) beside the view's centre.
  const int64_t castleID = id++;
  ents.push_back({{"id", castleID}, {"type", 400}, {"class", "building"}, {"owner", 1001}, {"x", int32_t(s.cx) + 1},
                  {"y", int32_t(s.cy) + 1}, {"level", 2}, {"hp", 300}, {"max_hp", 300}});
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  // The player's sight: the left part of the view and a band to the right
  // (the hovered cell in it); the rest lies under fog.
  (void)s.m->Apply("vision", json{{"type", "vision"},
                                  {"rect", {v[0] - 40, v[1] - 40, v[2] + 40, v[3] + 40}},
                                  {"visible", {{v[0] - 40, v[1] - 40, s.cx + 20, v[3] + 40},
                                               {s.cx + 30, s.cy - 12, v[2] + 40, s.cy + 12}}}}
                                 .dump());
  s.sel = castleID;
  s.detailsOpen = true;  // the action column, not the floating card
  // The castle's queue full (five of five places) and ten lines of its
  // activity log, both answered a moment ago so the frame asks for neither.
  {
    desk::ordersState& os = desk::ordersOf(s);
    desk::queueState& q = os.queues[castleID];
    q.q.Slots = 5;
    q.q.MemberSlots = 7;
    q.q.Now = s.m->ServerNow();
    for (int k = 1; k <= 5; ++k) q.q.Items.push_back({"train", 76, s.m->ServerNow() + k * 90'000});
    q.answered = true;
    q.at = std::chrono::steady_clock::now() + std::chrono::hours(1);
    game::Activity a;
    a.Entity = castleID;
    a.Name = "Aldermoor Keep";
    a.Kept = 10;
    a.Days = 7;
    a.Enabled = true;
    for (int k = 0; k < 10; ++k)
      a.Lines.push_back({s.m->ServerNow() - k * 3'600'000, "A worker was trained and joined the village."});
    os.act.for_ = castleID;
    os.act.view = a;
    os.act.at = std::chrono::steady_clock::now() + std::chrono::hours(1);
  }

  auto pop = std::make_shared<desk::playPop>();
  pop->key = "info";
  pop->title = "The road north";
  pop->draw = [](desk::pane& b) {
    b.h2("The road north");
    for (int i = 0; i < 12; ++i)
      b.body("Bring three wagons of timber to the river fort before the frost. Every wagon that arrives adds to "
             "the fort's walls, and the captain pays in silver.");
  };
  s.pop = pop;

  // The village overview of a village like the test peer's, floating in
  // place of the pop-up above: a building of every listed role and two
  // others, one under construction, one at level 3, a queue of three jobs and
  // work sites; and the village bubble's pass (hidden while a pop-up is open).
  {
    auto cat = std::make_shared<game::Catalog>();
    const char* roles[] = {"castle", "house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine",
                           "hotel", "market", "barracks", "archery", "stable", "workshop", "lab",
                           "armory", "scout_tower", "bunker", "gate", "adventure_center", "obelisk", "shrine"};
    std::vector<desk::villageRow> rows;
    for (int i = 0; i < 21; ++i) {
      game::CatObject o;
      o.ID = 400 + i;
      o.Role = roles[i];
      o.Name = std::string(roles[i]) + " hall";
      cat->Objects[o.ID] = o;
      desk::villageRow r;
      r.id = 90000 + i;
      r.type = o.ID;
      r.role = roles[i];
      r.x = 495 + i % 7;
      r.y = 495 + i / 7;
      r.level = i == 1 ? 3 : 1;
      if (i == 11) r.buildAt = s.m->ServerNow() + 600'000;
      if (i == 10)
        for (int k = 1; k <= 3; ++k) r.queue.push_back({"unit", 76, s.m->ServerNow() + k * 60'000});
      r.site = i >= 3 && i <= 6;
      r.workers = 2;
      r.maxWorkers = r.site ? 4 : 0;
      rows.push_back(r);
    }
    cat->Book.Castle.Radius = 6;
    cat->index();
    s.cat = cat;
    game::Entity castle;
    castle.ID = 90000;
    castle.Name = "Aldermoor Keep";
    desk::openVillage(s, castle);
    s.vg.vl.busy = false;
    s.vg.vl.at = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no reload during the run
    s.vg.vl.data = rows;
    s.pop->tall = 700;
  }
  auto dlg = std::make_shared<desk::dialog>();
  dlg->title = "Attack the camp?";
  dlg->lines = {"Your soldiers march at dawn.", "Three of them may not come back."};
  dlg->buttons = {{"Cancel", nullptr}, {"Attack", nullptr}};
  s.dlg = dlg;
  s.say("The order was sent.");

  // The top buttons for a super administrator with the staff menu open, the
  // reports count and the empire marks ticking.
  g.me.TwoFactor = true;
  g.me.Roles.SuperAdmin = true;
  me->Empire = "Iron Pact";
  me->EmpireLogAt = 800;
  me->Unread = 3;
  s.restFn = [](const game::Ctx&, std::string_view, std::string_view, const json*, json* out) {
    *out = {{"unread", 2}};
    return std::expected<void, game::Failure>{};
  };
  desk::panelState& ps = desk::panelOf(s);
  ps.soc.reps.loaded = true;
  ps.soc.reps.open = 150;
  ps.soc.reps.loadedAt = std::chrono::steady_clock::now() + std::chrono::hours(1);
  ps.soc.bans.waiting = 4;
  ps.adminOpen = true;
  // The navigation menus open: the castle menu with 13 castles over three
  // zones, and the saved places with 9 places (8 rows and the range line).
  desk::useNavChrome();
  for (int i = 0; i < 13; ++i) me->Castles.push_back({500 + i, 500 - i, i % 3});
  s.nav.castleMenu = true;
  s.nav.placesMenu = true;
  s.nav.pl.loaded = true;
  s.nav.pl.view.limit = 10;
  s.nav.pl.view.memberMax = 25;
  for (int i = 0; i < 9; ++i)
    s.nav.pl.view.places.push_back({i + 1, 480 + i, 490, i % 2 ? "" : "Ford of the river " + std::to_string(i)});

  // The desktop chrome: a full record for the bar, every rail entry with its
  // badge, the threat frame, the rates and the card with facts and status.
  me->Handle = "ada", me->Race = 3;
  me->Gold = 12450, me->Iron = 3200, me->Food = 1200, me->Wood = 900, me->Pop = 140, me->MaxPop = 400, me->Score = 31000;
  desk::playHook.incomeLines = [](desk::playScene&, const game::Player&, const std::string& res) {
    return std::vector<std::pair<std::string, std::string>>{{"Net", res == "food" ? "-120 / hour" : "+1,240 / hour"}};
  };
  for (auto* on : {&desk::playHook.dailyOn, &desk::playHook.packsOn}) *on = [](desk::playScene&) { return true; };
  desk::playHook.packsLabel = [](desk::playScene&) { return std::string("Activity"); };
  desk::playHook.questStates = [](desk::playScene&) { return std::vector<std::string>{"open", "complete", "open"}; };
  desk::playHook.cardStatus = [](desk::playScene&) { return std::string("Training: Militia 0:12"); };
  desk::playHook.factWidth = [](const std::string&, const std::string& l, const std::string& v, double z) {
    return desk::textWidth(l + " " + v, z) + 12;
  };
  desk::playHook.drawFact = [](desk::Image& d, const std::string&, const std::string& l, const std::string& v,
                               double z, desk::RGBA c, double x, double y) {
    desk::drawText(d, l + " " + v, x + 6, y + 2, z, c);
    return desk::textWidth(l + " " + v, z) + 12;
  };
  s.nav.threatCastles[0] = true;
  // The quest panel: read a moment ago, so the frame draws without asking.
  desk::playHook.drawQuestPanel = desk::drawQuestPanel;
  desk::questsOf(s).list = json::parse(R"([
    {"id": "q1", "name": "Raise your castle", "state": "complete", "reward": {"wood": 200, "gold": 100,
     "items": [{"id": "vision_orb", "name": "Vision Orb", "n": 1}]}},
    {"id": "q2", "name": "A standing army", "state": "active",
     "crits": [{"have": 3, "need": 3, "text": "Own 3 units"}, {"have": 22, "need": 30, "text": "Own 30 buildings"}]},
    {"id": "q3", "name": "Scout the land", "state": "active", "crits": [{"have": 3, "need": 10, "text": "Own 10 units"}]},
    {"id": "q4", "name": "Stock up", "state": "complete", "blocked": "Your storage is full.", "reward": {"food": 5000}}
  ])");
  desk::questsOf(s).at = desk::playClock::now() + std::chrono::hours(1);
  // The event banner and the final assault's countdown by the quest panel,
  // read a moment ago; the events buttons ask for their dot every frame.
  desk::playHook.drawEventBanner = desk::drawEventBanner;
  desk::playHook.drawApocCountdown = desk::drawApocCountdown;
  desk::playHook.eventsDot = desk::eventsDot;
  desk::playHook.alertBottom = desk::alertBottom;
  {
    std::ifstream f(QM_PEER_FIXTURES "/events.json");
    const json fx = json::parse(f, nullptr, false);
    if (!fx.is_object()) return state.SkipWithError("no events fixture");
    json w1 = fx["worlds"]["w1"];
    // The fixture's relative times as moments near now.
    const int64_t now = s.m->ServerNow();
    std::function<json(json)> stamp = [&](json v) {
      if (v.is_array())
        for (auto& e : v) e = stamp(e);
      if (!v.is_object()) return v;
      json o = json::object();
      for (auto& [k, e] : v.items())
        if (k.ends_with("_in_ms") && e.is_number_integer()) o[k.substr(0, k.size() - 6) + "_ms"] = now + e.get<int64_t>();
        else o[k] = stamp(e);
      return o;
    };
    const json reply = {{"span", w1["span"]}, {"events", stamp(w1["events"])}, {"upcoming", stamp(w1["upcoming"])}};
    desk::applyEventsData(s, reply.dump());
    desk::eventsOf(s).at = desk::playClock::now() + std::chrono::hours(1);
    desk::eventsOf(s).seenLoaded = true;
    desk::eventsOf(s).read.emplace();
    desk::apocOf(s).data = stamp(w1["apoc"]["running"]);
    desk::apocOf(s).at = desk::playClock::now() + std::chrono::hours(1);
  }

  const desk::pt hover = s.screenOf(s.cx + 3, s.cy + 2, R);
  desk::cursorPos = [hover] { return std::pair{int(hover.x), int(hover.y)}; };
  desk::rawCursor = desk::cursorPos;
  engine::Image screen = engine::Image::create(g.w, g.h);
  engine::testing::setSkipGeometry(!raster);
  // Drawn through the frame's list, as the client's loop draws every frame,
  // its clear too (clear: the frame's own; for our own code's figure the
  // clear is outside the timing, as clearScreen does it).
  auto frame = [&](bool clear) {
    {
      bench::listedFrame lf;
      if (clear) screen.fill(desk::colBG);
      s.draw(g, screen);
      desk::drawBubbles(s, g, screen);
      desk::endFrame();
    }
    g.frame++;
  };
  // Fills the caches and the glyph atlas; with the layers, until every
  // ground picture of the view is baked.
  for (int i = 0; i < 400; i++) {
    frame(true);
    const desk::terrainArt* art = layers ? desk::lookTerrainArt(g) : nullptr;
    if (!art || !art->busy()) break;
  }
  frame(true);
  bench::settle(screen);
  const uint64_t baked = desk::viewGround(false).chunksBaked;
  const int64_t own = engine::testing::ownCopies(), kept = engine::testing::keptLayerCopies();
  const int64_t replays = engine::testing::drawRecordingReplays();
  int64_t blends = 0;
  for (auto _ : state) {
    if (!raster) bench::clearScreen(state, raster, screen);
    frame(raster);
    bench::settle(screen);  // carries out what the frame queued
    if (const desk::terrainArt* art = layers ? desk::lookTerrainArt(g) : nullptr) blends += art->baked;
  }
  // Blended ground pictures made in the timed frames (their budget is per frame).
  state.counters["blends_made"] = benchmark::Counter(double(blends), benchmark::Counter::kAvgIterations);
  // The map's ground and sprites copied back whole from the engine's kept layer.
  state.counters["kept_layers"] = benchmark::Counter(double(engine::testing::keptLayerCopies() - kept),
                                                     benchmark::Counter::kAvgIterations);
  // The map's sprites sent as the engine recorded them rather than worked out anew.
  state.counters["replays"] = benchmark::Counter(double(engine::testing::drawRecordingReplays() - replays),
                                                 benchmark::Counter::kAvgIterations);
  // Sprite copies a frame blended by the engine rather than copied by SDL one by one.
  state.counters["own_copies"] =
      benchmark::Counter(double(engine::testing::ownCopies() - own), benchmark::Counter::kAvgIterations);
  state.counters["chunks_baked"] = double(desk::viewGround(false).chunksBaked - baked);
  state.counters["chunks_kept"] = double(desk::viewGround(false).chunks.size());
  state.counters["entities"] = double(s.m->Len());
  state.counters["cell"] = s.cell;
  engine::testing::setSkipGeometry(false);
  desk::bannerAlarm = nullptr;
  desk::cursorPos = desk::scaledCursor;
  desk::rawCursor = desk::inCursorPosition;
}

// The map actions' layers among 5,000 held entities at 24 px a cell: two
// overlapping castle areas (radius 6, 4 cells apart) with a building being
// moved in the first, its placement shade and pointer box, the move's ghost
// and banner, and the reach shade of a selected own unit beside a ready
// gate (its band). Each frame works the allowed cells out anew (the shade's
// 250 ms cache cleared), so the figure is the frame that does; the
// placeBlocks figure is the same two areas' allowed cells alone.
struct actionScene {
  desk::Game g;
  desk::playScene s;
  bool ok = false;
};
bool setupActions(benchmark::State& state, actionScene& a) {
  if (!bench::deskGame(state, a.g)) return false;
  desk::resetPlayHooks();
  desk::installOrders();
  desk::playScene& s = a.s;
  bench::offlinePlay(s, a.g);
  s.cx = 502, s.cy = 500;
  s.cell = 24;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Castles = {{500, 500, 0}, {504, 502, 0}};
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  cat->Book.Castle.MinFreeAdjacent = 3;
  auto obj = [&](int64_t id, const char* kind, const char* role) {
    game::CatObject& o = cat->Objects[id];
    o.ID = id, o.Kind = kind, o.Role = role, o.Name = role;
  };
  obj(99, "building", "castle");
  obj(102, "building", "house");
  obj(112, "building", "gate");
  obj(76, "unit", "infantry");
  obj(1, "nature", "tree");
  cat->index();
  s.cat = cat;
  const int64_t now = s.m->ServerNow();
  json ents = json::array();
  ents.push_back({{"id", 1}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 500}, {"y", 500}});
  ents.push_back({{"id", 2}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 504}, {"y", 502}});
  ents.push_back({{"id", 3}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 498}, {"y", 498},
                  {"movable", true}});
  ents.push_back({{"id", 4}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 507}, {"y", 496},
                  {"energy", 40}, {"max_energy", 100}});
  ents.push_back({{"id", 5}, {"type", 112}, {"class", "building"}, {"owner", 1001}, {"x", 508}, {"y", 496},
                  {"energy", 90}, {"max_energy", 100}, {"ready_at", 0}});
  // The rest: trees, half of them inside the two areas' square, the others round it.
  for (int i = 0; i < 4995; ++i) {
    const int32_t x = 440 + (i * 7) % 130, y = 440 + (i * 13) % 120;
    ents.push_back({{"id", 100 + i}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}});
  }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", now}, {"entities", ents}}.dump());
  (void)s.m->Apply("vision", json{{"type", "vision"}, {"rect", {420, 420, 600, 580}}, {"visible", {{420, 420, 600, 580}}}}
                                 .dump());
  desk::ordersOf(s).move = {true, *s.m->Get(3)};
  desk::ordersOf(s).reach.perCell[76] = 2;
  s.sel = 4;
  desk::applyLayout(a.g, &s);
  return a.ok = true;
}

void runActionLayers(benchmark::State& state, bool raster) {
  actionScene a;
  if (!setupActions(state, a)) return;
  desk::playScene& s = a.s;
  desk::Game& g = a.g;
  const desk::rect R = desk::mapRectN(g);
  const desk::pt hover = s.screenOf(506, 505, R);
  desk::rawCursor = [hover] { return std::pair{int(hover.x), int(hover.y)}; };
  engine::Image screen = engine::Image::create(g.w, g.h);
  auto frame = [&] {
    desk::ordersOf(s).placed = {};
    desk::slot(desk::mapDraw.drawReachShade, s, g, screen, R);
    desk::slot(desk::mapDraw.drawPlaceShade, s, g, screen, R);
    desk::slot(desk::playHook.drawMoveGhost, s, g, screen);
    desk::endFrame();
  };
  bench::timeLoop(state, raster, screen, frame, 3);  // three untimed frames fill the glyph atlas
  state.counters["blocks"] = double(desk::ordersOf(s).placed.blocks.size());
  desk::rawCursor = desk::inCursorPosition;
  desk::resetPlayHooks();
}

void runPlaceBlocks(benchmark::State& state) {
  actionScene a;
  if (!setupActions(state, a)) return;
  const desk::placeTest test = desk::placementCheck(a.s);
  size_t blocks = 0;
  for (auto _ : state) {
    desk::ordersOf(a.s).placed = {};
    const std::vector<desk::placeBlock> b = desk::placeBlocks(a.s, test);
    blocks = b.size();
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["blocks"] = double(blocks);
  state.counters["entities"] = double(a.s.m->Len());
  desk::resetPlayHooks();
}

// The map's action marks at 36 px a cell: the areas of 13 own castles and of
// the Ruined castles among 5,000 held buildings (the pass walks them all),
// the range of a selected bunker, and the time plate and queue box of each of
// the 5,000 buildings (every one building, with jobs). The layers are called
// as the map pass calls them, without the ground or the sprites.
void runMarks(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installOrders();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.cx = 500, s.cy = 500;
  s.cell = 36;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  for (int i = 0; i < 13; ++i) me->Castles.push_back({490 + i * 2, 495 + i % 3, 0});
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  cat->Book.Bunker.Radius = 3;
  cat->Book.Bunker.LevelRange = {1, 1};
  game::CatObject bunker;
  bunker.ID = 111, bunker.Kind = "building", bunker.Role = "bunker";
  cat->Objects[111] = bunker;
  cat->index();
  s.cat = cat;
  const int64_t now = s.m->ServerNow();
  json ents = json::array();
  std::vector<game::Entity> shown;
  for (int i = 0; i < 5000; ++i) {
    const int32_t x = 400 + i % 100, y = 450 + i / 100;
    const int32_t type = i % 50 == 0 ? 316 : i == 2525 ? 111 : 98;
    const int64_t owner = type == 316 ? 4294967294 : 1001;
    ents.push_back({{"id", i + 1}, {"type", type}, {"class", "building"}, {"owner", owner}, {"x", x}, {"y", y},
                    {"level", 3}, {"ready_at", type == 111 ? 0 : now + 90'000 + i * 1000}, {"queue", 1 + i % 5}});
  }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  s.m->Each([&](game::Entity e) { shown.push_back(std::move(e)); });
  s.sel = 2526;
  desk::applyLayout(g, &s);
  const desk::rect R = desk::mapRectN(g);
  engine::Image screen = engine::Image::create(g.w, g.h);
  auto frame = [&] {
    desk::slot(desk::mapDraw.drawTerritory, s, g, screen, R);
    desk::slot(desk::mapDraw.drawAttackRange, s, g, screen, R);
    for (const game::Entity& e : shown) {
      const desk::pt c = s.screenOf(e.X, e.Y, R);
      desk::slot(desk::mapDraw.drawTimers, s, g, screen, e, c.x, c.y - s.cell / 2, s.cell);
    }
    desk::endFrame();
  };
  bench::timeLoop(state, raster, screen, frame, 3);  // three untimed frames fill the glyph atlas
  state.counters["buildings"] = double(shown.size());
  desk::resetPlayHooks();
}

// Build mode at 14 px a cell: the build menu with a bunker chosen and the
// tip of a hovered tile, the bunker's ghost at the pointer with the cover of
// 200 bunkers among 20,000 entities, the markers of 300 bonus cells, and
// the gold income tip. The cover is rebuilt every 12th
// frame (its 200 ms cache at 60 frames a second); counters: the worst frame
// and the mean, in ms of our own code (rasterising off) or in all.
void runBuild(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::phoneStyle = true;
  desk::resetPlayHooks();
  desk::installMapDrawing();
  desk::installOrders();
  desk::installBuildings();
  desk::installEconomy();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.cx = 500, s.cy = 500;
  s.cell = 14;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001, me->Race = 3;
  me->Castles = {{500, 500, 0}};
  me->Gold = me->Wood = me->Iron = me->Food = 100000;
  me->Working = {3, 1, 2, 4};
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 60;
  cat->Book.Bunker = {.PeriodSeconds = 5, .Damage = 20, .Radius = 3, .LevelRange = {1, 1}};
  cat->Book.Economy.Collection.WaterBonusPct = 25;
  cat->Book.Economy.Collection.WaterBonusRadius = 2;
  cat->Book.Economy.Collection.WaterBonusRoles = {"windmill"};
  int64_t id = 100;
  for (const char* role : {"castle", "house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine", "hotel",
                           "barracks", "archery", "stable", "workshop", "lab", "market", "armory", "scout_tower",
                           "bunker", "gate", "adventure_center"}) {
    game::CatObject& o = cat->Objects[++id];
    o.ID = id, o.Kind = "building", o.Role = role, o.Name = role, o.Race = 3, o.Buildable = true;
    o.Cost = game::Resources{50, 10, 10, 100};
  }
  for (auto [nid, role] : {std::pair{1, "tree"}, std::pair{194, "water"}}) {
    game::CatObject& o = cat->Objects[nid];
    o.ID = nid, o.Kind = "nature", o.Role = role;
  }
  cat->index();
  s.cat = cat;
  json ents = json::array();
  for (int i = 0; i < 20000; ++i) {
    const int32_t x = 400 + i % 200, y = 450 + i / 200;
    const bool bunker = i % 100 == 50, tree = i % 7 == 3, water = i % 53 == 11;
    const int32_t type = i == 10050 ? 101 : bunker ? 117 : tree ? 1 : water ? 194 : 102;
    const char* cls = tree || water ? "nature" : "building";
    ents.push_back({{"id", i + 1}, {"type", type}, {"class", cls}, {"owner", tree || water ? 0 : 1001}, {"x", x},
                    {"y", y}, {"level", 1 + i % 3}});
  }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  desk::buildState& b = desk::buildOf(s);
  b.buildSel = cat->Objects.at(117);
  desk::applyLayout(g, &s);
  // The pointer rests on the gold counter: its income tip walks the sites in view.
  desk::railOf(s).tipRes = "gold";
  desk::railOf(s).tipRect = {300, 0, 90, 40};
  const desk::rect R = desk::mapRectN(g);
  const desk::pt at = s.screenOf(520, 480, R);
  engine::Image screen = engine::Image::create(g.w, g.h);
  // The pointer over the first tile of the menu for the tip; the ghost at
  // the cell (520, 480) through the scripted pointer.
  desk::kit.recording = true;
  std::vector<desk::bonusCell> cells;
  for (int i = 0; i < 300; ++i) cells.push_back({480 + i % 40, 470 + i / 40, 1 + i % 3, i % 4 == 0});
  engine::testing::setSkipGeometry(!raster);
  // With the rasteriser through the frame list, its clear too (clear), as
  // the client's loop draws.
  auto frame = [&](bool clear) {
    std::optional<bench::listedFrame> lf;
    if (raster) lf.emplace();
    if (clear) screen.fill(desk::colBG);
    b.fakeCursor = std::pair{int(at.x / g.k), int(at.y / g.k)};
    g.mapSpace([&] {
      desk::drawBuildGhost(s, g, screen, R);
      desk::drawBonusCellList(s, g, screen, "sawmill", cells, R);
    });
    const desk::rect tile = desk::kit.noted.count("build:house") ? desk::kit.noted.at("build:house") : desk::rect{};
    b.fakeCursor = std::pair{int(tile.x + 4), int(tile.y + 4)};
    desk::drawBuildMenu(s, g, screen);
    if (s.nav.buildTip) {
      auto tip = std::move(s.nav.buildTip);
      s.nav.buildTip = nullptr;
      tip(screen);
    }
    desk::slot(desk::playHook.drawIncomeTip, s, g, screen);
    desk::endFrame();
  };
  for (int i = 0; i < 3; ++i) frame(false);
  bench::settle(screen);
  double worst = 0, total = 0;
  int n = 0;
  for (auto _ : state) {
    if (!raster) bench::clearScreen(state, raster, screen);
    if (n % 12 == 0) b.bunkerCoverSet.reset();
    const auto t0 = std::chrono::steady_clock::now();
    frame(raster);
    bench::settle(screen);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, ms), total += ms, ++n;
  }
  state.counters["worst_ms"] = worst;
  state.counters["mean_ms"] = n ? total / n : 0;
  state.counters["cover_cells"] = b.bunkerCoverSet ? double(b.bunkerCoverSet->size()) : 0;
  engine::testing::setSkipGeometry(false);
  desk::kit.recording = false;
  desk::phoneStyle = false;
  desk::deskFrames = false;
  desk::resetPlayHooks();
}

// A locked tutorial step over the isometric map at 1280 × 720: 24 tiles to
// click in a band (neighbouring diamonds), 12 shown tiles and the side
// panel's rectangle as holes, 4 order tiles, a unit or a tree lifted above
// the veil from every other tile, and the window with a long text, its hint
// and its buttons. Figures: the tutorial's own drawing (veil, diamonds,
// frames, lifted objects, window), our own code with rasterising off or in all.
void runTutorial(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::resetPlayHooks();
  desk::installMapDrawing();
  desk::installOrders();
  desk::installTutorial();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.iso = true;
  s.cx = 500, s.cy = 500;
  s.cell = 40;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001, me->Race = 3;
  me->Castles = {{500, 500, 0}};
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  cat->index();
  s.cat = cat;
  desk::applyLayout(g, &s);
  json ents = json::array();
  int64_t id = 1;
  std::vector<std::pair<int, int>> clicks, shows, orders;
  for (int i = 0; i < 24; ++i) clicks.push_back({494 + i % 12, 497 + i / 12});
  for (int i = 0; i < 12; ++i) shows.push_back({494 + i, 502});
  for (int i = 0; i < 4; ++i) orders.push_back({496 + 2 * i, 505});
  for (const auto* list : {&clicks, &shows, &orders})
    for (size_t i = 0; i < list->size(); i += 2) {
      const auto [x, y] = (*list)[i];
      const bool unit = i % 4 == 0;
      ents.push_back({{"id", id++}, {"type", unit ? 76 : 1}, {"class", unit ? "unit" : "nature"},
                      {"owner", unit ? 1001 : 0}, {"x", x}, {"y", y}, {"hp", 30}, {"max_hp", 60}});
    }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  desk::tutorialRun& t = desk::tutOf(s);
  t.view.State = "active";
  t.built = true;
  desk::tutStep st;
  st.key = "sawmill.assign";
  st.next = "Next";
  st.text = [](desk::playScene&) {
    return std::string("This is the sawmill information panel. It shows the number of workers in this building, "
                       "and how much this building is producing. Click the +1 or +10 button to put your "
                       "lumberjacks to work.");
  };
  auto tiles = [](const std::vector<std::pair<int, int>>& cells) {
    return [cells](desk::playScene& sc) {
      std::vector<desk::rect> r;
      for (auto [x, y] : cells) r.push_back(desk::tutCell(sc, x, y));
      return r;
    };
  };
  st.click = tiles(clicks);
  st.order = tiles(orders);
  st.show = [shown = tiles(shows)](desk::playScene& sc) {
    std::vector<desk::rect> r = shown(sc);
    r.push_back(desk::tutSideRect(sc));
    return r;
  };
  t.steps = {st};
  t.entered = true;
  desk::tutOn = true;
  bench::timeFrames(state, raster, [&](desk::Game& gm, engine::Image& screen) { desk::tutDraw(s, gm, screen); }, g,
                    {-1000, -1000});
  desk::tutOn = false;
  desk::deskFrames = false;
  desk::resetPlayHooks();
}

// The phone frame at 720 × 1280: the map (its drawing installed), the top
// bar, the card of a selected own unit with its facts and the armed mode's
// banner, the dock, the quest strip and the more sheet open (which hides
// the ticker, as on the phone).
void runPhone(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  g.w = g.nw = 720;
  g.h = g.nh = 1280;
  g.cfg.Mobile = true;
  desk::phoneStyle = true;
  desk::resetPlayHooks();
  desk::installPlay();
  desk::installMapDrawing();
  auto owned = std::make_unique<desk::playScene>();
  desk::playScene& s = *owned;
  g.current = std::move(owned);
  bench::offlinePlay(s, g);
  s.cx = 500, s.cy = 500;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001, me->Handle = "ada", me->Race = 3;
  me->Gold = 12450, me->Iron = 300, me->Food = 1200, me->Wood = 900, me->Pop = 30, me->MaxPop = 30;
  me->Castles = {{500, 500, 0}};
  s.me = me;
  s.owners[1001] = "ada";
  auto cat = std::make_shared<game::Catalog>();
  cat->index();
  s.cat = cat;
  json ents = json::array();
  int64_t id = 1;
  for (int32_t y = 490; y <= 510; ++y)
    for (int32_t x = 494; x <= 506; ++x) {
      const bool unit = (x + y) % 3 == 0;
      ents.push_back({{"id", id++}, {"type", unit ? 76 : 1}, {"class", unit ? "unit" : "nature"},
                      {"owner", unit ? 1001 : 0}, {"x", x}, {"y", y}, {"hp", 30}, {"max_hp", 60}});
    }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  s.sel = 0;
  for (const auto& e : ents)
    if (e["class"] == "unit") {
      s.sel = e["id"];
      break;
    }
  desk::phoneOf(s).pmode = "attack";
  desk::phoneOf(s).pmodeFor = s.sel;
  desk::phoneOf(s).moreOpen = true;
  desk::playHook.chatCollapsed = [](desk::playScene&) { return true; };
  desk::playHook.questPanel = [](desk::playScene&, desk::Game& gm) { return desk::rect{6, 54, gm.w - 12.0, 40}; };
  desk::playHook.questShown = [](desk::playScene&, desk::Game&, std::vector<json>& out) {
    out = {json{{"id", "q1"}, {"name", "Build a sawmill"}, {"state", "active"}}};
    return 2;
  };
  desk::playHook.questProgressWords = [](desk::playScene&, const json&) { return std::string("1 / 2"); };
  desk::applyLayout(g, &s);
  engine::Image screen = engine::Image::create(720, 1280);
  bench::timeLoop(state, raster, screen, {-1000, -1000}, [&] {
    s.draw(g, screen);
    desk::endFrame();
  });
  desk::phoneStyle = false;
  g.current.reset();
  desk::resetPlayHooks();
}

void BM_PlayPhoneFrameOwnCode(benchmark::State& state) { runPhone(state, false); }
void BM_PlayPhoneFrameWithRenderer(benchmark::State& state) { runPhone(state, true); }

// A chat line as the world pushes it.
json chatLine(uint64_t id, const std::string& channel, int n) {
  static const char* const from[] = {"mira", "ben", "ada", "tor", "ilse"};
  std::string text = "Line " + std::to_string(n) + " to {" + std::to_string(100 + n % 50) + "," +
                     std::to_string(200 + n % 40) + "} \xF0\x9F\x91\x8D";
  if (n % 3 == 0) text += " with \xEE\x80\x80" "castle_flag\xEE\x80\x81 and a longer tail of words that wraps once";
  if (n % 7 == 0) text += " @ada";
  const char* who = from[n % 5];
  return {{"id", id},
          {"channel", channel},
          {"zone", channel == "zone" ? 6 : 0},
          {"from", {{"handle", who}, {"id", 1001 + n % 5}}},
          {"text", text},
          {"at", 1765000000000 + static_cast<int64_t>(id) * 1000}};
}

const char* const chatChannels[] = {"global", "empire", "help", "system", "zone"};

// A scene with the chat open on global and five channels of 400 lines each;
// staff, so that every line carries the delete mark.
void chatScene(desk::Game& g, desk::playScene& s) {
  desk::resetPlayHooks();
  desk::installSocial();
  bench::offlinePlay(s, g);
  s.w.ID = "w1";
  s.w.Name = "Northmarch";
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Handle = "ada";
  me->Empire = "Iron Pact";
  s.me = me;
  g.me.TwoFactor = true;
  g.me.Roles.Worlds["w1"] = 3;
  desk::applyLayout(g, &s);
  desk::chatTab& c = s.nav.chat;
  c.init();
  c.started = true;
  c.zones = {6};
  uint64_t id = 1;
  json all = json::array();
  for (int n = 0; n < 400; ++n)
    for (const char* ch : chatChannels) all.push_back(chatLine(id++, ch, n));
  desk::onChat(s, "chat_batch", json{{"messages", all}}.dump());
  for (const char* key : {"global", "empire", "help", "system", "zone:6"}) c.loaded[key] = true;
  c.key = "global";
  c.bottom = true;
}

void runChat(benchmark::State& state, bool raster, bool window) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::playScene s;
  chatScene(g, s);
  size_t held = 0;
  for (const auto& [key, list] : s.nav.chat.msgs) held += list.size();
  if (window) desk::openSocial(s, 3);
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gm, engine::Image& screen) {
        desk::drawChatOverlay(s, gm, screen, desk::mapRect(gm));
        if (window) desk::drawSocial(s, gm, screen);
      },
      g, {-1000, -1000});
  state.counters["lines"] = double(held);
  desk::deskFrames = false;
  desk::resetPlayHooks();
}

void BM_ChatBatchIntoFullChannels(benchmark::State& state) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::playScene s;
  chatScene(g, s);
  const desk::chatTab full = s.nav.chat;
  json batch = json::array();
  uint64_t id = 100000;
  for (int n = 0; n < 500; ++n) batch.push_back(chatLine(id++, chatChannels[n % 5], n));
  const std::string raw = json{{"type", "chat_batch"}, {"messages", batch}}.dump();
  for (auto _ : state) {
    state.PauseTiming();
    s.nav.chat = full;
    state.ResumeTiming();
    desk::onChat(s, "chat_batch", raw);
  }
  desk::resetPlayHooks();
}

void runMailInbox(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::playScene s;
  chatScene(g, s);
  // Opened without a request: the page and the message as the world sent them.
  desk::panelOf(s).soc.open = true;
  desk::panelOf(s).soc.tab = 1;
  desk::mailTab& m = desk::mailOf(s);
  m.box = "inbox";
  m.page = 1;
  json rows = json::array();
  for (int i = 0; i < desk::mailPerPage; ++i)
    rows.push_back({{"id", 9000 + i}, {"from", i % 3 ? "mira" : "Admin"}, {"title", "Caravan report " + std::to_string(i)},
                    {"sent", 1765000000 + i * 600}, {"read", i % 2 == 0}, {"urgent", i % 5 == 0},
                    {"has_reward", i % 4 == 0}, {"starred", i % 6 == 0}});
  m.data = {{"messages", rows}, {"total", 36}, {"unread", 6}, {"page", 1}, {"pages", 3}};
  m.loaded = true;
  m.open = {{"id", 9000}, {"from", "Admin"}, {"from_id", 0}, {"to", "ada"}, {"to_id", 1001},
            {"title", "Your season reward"}, {"sent", 1765000000},
            {"body", "Well fought this season at {120,88}. The caravans of the north road thank you \xF0\x9F\x91\x8D"},
            {"reward", {{"reward", {{"food", 1200}, {"gold", 50}, {"items", {{{"name", "Oak shield"}, {"n", 2}}}}, {"qmc", 1500}}},
                        {"resources_done", true}}}};
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gm, engine::Image& screen) {
        desk::drawChatOverlay(s, gm, screen, desk::mapRect(gm));
        desk::drawSocial(s, gm, screen);
      },
      g, {-1000, -1000});
  desk::deskFrames = false;
  desk::resetPlayHooks();
}

void runForumTopic(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = desk::phoneStyle = true;
  desk::playScene s;
  chatScene(g, s);
  desk::playHook.drawEmpire = [](desk::playScene& sc, desk::Game&, engine::Image& dst, desk::rect body) {
    desk::pane p = desk::beginPane(dst, "soc.empire.forum", body);
    desk::drawForumPage(sc, p);
    p.end();
  };
  desk::panelOf(s).soc.open = true;
  desk::panelOf(s).soc.tab = 4;
  // The page as the world sent it, asked for already: no request.
  desk::forumTab& f = desk::forumOf(s);
  f.asked = true;
  f.loaded = true;
  f.topic = f.tdataOf = 103;
  f.tpage = 2;
  const char* const who[] = {"rook", "mira", "tamsin", "brann"};
  for (int i = 0; i < 4; ++i) s.owners[1201 + i] = who[i];
  std::string before = "We march on {120,88} at dawn, the north line holds and the scouts are out past the ford.";
  json posts = json::array();
  for (int i = 0; i < desk::forumPerPage; ++i) {
    std::string body = desk::quoteOf(who[(i + 3) % 4], before);
    for (int k = 0; k < 4; ++k)
      body += "Report " + std::to_string(i) + "." + std::to_string(k) +
              ": the column passed the mill at {" + std::to_string(100 + i) + ",90} and the carts follow with grain, "
              "iron and two siege towers \xF0\x9F\x91\x8D; the rear guard waits for the word.\n";
    before = body;
    posts.push_back({{"id", 70000 + i}, {"author_id", 1201 + i % 4}, {"first", false}, {"body", body},
                     {"created", 1765000000 + i * 900}, {"edited", i % 3 == 0 ? 1765000500 : 0},
                     {"can_edit", i % 4 == 0}, {"can_delete", true}, {"removed", false}});
  }
  f.tdata = {{"topic", {{"id", 103}, {"title", "Siege of the north"}, {"desc", "Plans for the northern push"},
                        {"sticky", true}, {"sticky_by", "ada"}, {"sticky_at", 1765000000}, {"locked", false}}},
             {"forum", 2}, {"can_reply", true}, {"can_lock", true}, {"page", 2}, {"pages", 3}, {"posts", posts}};
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gm, engine::Image& screen) { desk::drawSocial(s, gm, screen); },
      g, {-1000, -1000});
  state.counters["textures"] = double(desk::forumTexCacheSize());
  desk::deskFrames = desk::phoneStyle = false;
  desk::resetPlayHooks();
}

void BM_ForumTopicOwnCode(benchmark::State& state) { runForumTopic(state, false); }
void BM_ForumTopicWithRenderer(benchmark::State& state) { runForumTopic(state, true); }
// The feedback form open over the play scene with a report of 3500
// characters, one of them changed every frame as typing changes it, so each
// frame wraps the text anew; the details attached.
void runFeedback(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installPlay();
  desk::installProfile();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.w.ID = "w1";
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s.me = me;
  g.sess.Username = "ada";
  desk::applyLayout(g, &s);
  desk::feedbackForm& f = desk::feedbackOf(s);
  f.on = true;
  f.st.open = true;
  f.st.include = true;
  f.kind = "bug";
  f.text.max = desk::feedbackLimit;
  f.text.focused = true;
  std::string text;
  for (int i = 0; text.size() < 3500; ++i) text += (i % 9 == 8) ? "\n" : "the gate stays shut ";
  text.resize(3500);
  f.text.text = text;
  desk::rawCursor = [] { return std::pair{800, 450}; };
  engine::Image screen = engine::Image::create(g.w, g.h);
  auto frame = [&] {
    f.text.text[1750] = (g.frame & 1) ? 'a' : 'b';
    s.draw(g, screen);
    desk::endFrame();
    g.frame++;
  };
  bench::timeLoop(state, raster, screen, {800, 450}, frame, 3);
  desk::rawCursor = desk::inCursorPosition;
  desk::resetPlayHooks();
}

void BM_FeedbackFormTypingOwnCode(benchmark::State& state) { runFeedback(state, false); }
void BM_FeedbackFormTypingWithRenderer(benchmark::State& state) { runFeedback(state, true); }
void BM_MailInboxOwnCode(benchmark::State& state) { runMailInbox(state, false); }
void BM_MailInboxWithRenderer(benchmark::State& state) { runMailInbox(state, true); }
void BM_ChatOverlayOwnCode(benchmark::State& state) { runChat(state, false, false); }
void BM_ChatOverlayWithRenderer(benchmark::State& state) { runChat(state, true, false); }
void BM_ChatWindowOverOverlayOwnCode(benchmark::State& state) { runChat(state, false, true); }
void BM_ChatWindowOverOverlayWithRenderer(benchmark::State& state) { runChat(state, true, true); }

void BM_PlayTutorialOwnCode(benchmark::State& state) { runTutorial(state, false); }
void BM_PlayTutorialWithRenderer(benchmark::State& state) { runTutorial(state, true); }

void BM_PlayBuildModeOwnCode(benchmark::State& state) { runBuild(state, false); }
void BM_PlayBuildModeWithRenderer(benchmark::State& state) { runBuild(state, true); }

void BM_PlayMarksOwnCode(benchmark::State& state) { runMarks(state, false); }
void BM_PlayMarksWithRenderer(benchmark::State& state) { runMarks(state, true); }

void BM_PlayActionLayersOwnCode(benchmark::State& state) { runActionLayers(state, false); }
void BM_PlayActionLayersWithRenderer(benchmark::State& state) { runActionLayers(state, true); }
void BM_PlacementBlocks(benchmark::State& state) { runPlaceBlocks(state); }

void BM_PlayFrameOwnCode(benchmark::State& state) { runPlay(state, false, true); }
void BM_PlayFrameWithRenderer(benchmark::State& state) { runPlay(state, true, true); }
void BM_PlayFramePlaceholderMapOwnCode(benchmark::State& state) { runPlay(state, false, false); }

BENCHMARK(BM_PlayFrameOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayFrameWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayFramePlaceholderMapOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayMarksOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayMarksWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayBuildModeOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayBuildModeWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayActionLayersOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayActionLayersWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacementBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayTutorialOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayTutorialWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayPhoneFrameOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayPhoneFrameWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatOverlayOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatOverlayWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWindowOverOverlayOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWindowOverOverlayWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatBatchIntoFullChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MailInboxOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MailInboxWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForumTopicOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForumTopicWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedbackFormTypingOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedbackFormTypingWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
