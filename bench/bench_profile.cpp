// Frame cost of the profile room's busiest screens at 1600 × 900: the staff's
// Reports tab with 100 reports that carry what was said before them, the
// Rankings tab with 100 players whose names are all styled (colour, crown
// and star), and 300 castle labels at the map's smallest labelled cell size
// (28) with the report marks of others' castles. Two figures each: our own
// code with the renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/castlename.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace {

using namespace qm;
using nlohmann::json;

// As bench::timeFrames, on the 1600 × 900 screen of the desk game.
void timeBig(benchmark::State& state, bool raster, const std::function<void(engine::Image&)>& draw) {
  // Made once and reused by each pass, so allocating 1600 × 900 pixels is not part of the frame
  // cost. The position (-100, -100) lies off the screen, so no row or label sits under it.
  engine::Image screen = engine::Image::create(1600, 900);
  bench::timeLoop(state, raster, screen, {-100, -100}, [&] {
    draw(screen);
    desk::endFrame();
  });
}

// Shared set-up for the two social window benchmarks. A constructor cannot return a failure, so ok
// stays false when deskGame fails, and callers must test it before they touch the scene.
struct socialScene {
  desk::Game g;
  desk::playScene s;
  bool ok = false;
  socialScene(benchmark::State& state, int tab) {
    if (!bench::deskGame(state, g)) return;
    // The reset comes before the two installs, so they start from clean hooks and nothing from an
    // earlier benchmark stays behind.
    desk::resetPlayHooks();
    desk::installSocial();
    desk::installProfile();
    bench::offlinePlay(s, g);
    s.w.ID = "w1";
    g.me.TwoFactor = true;
    // The role is stored under the id just given to s.w. If the two differ, a lookup by the
    // current world finds no role.
    g.me.Roles.Worlds["w1"] = 2;
    desk::panelOf(s).soc.open = true;
    desk::setSocialTab(s, tab);
    desk::socialOf(s).maximized = true;
    ok = true;
  }
};

void runReports(benchmark::State& state, bool raster) {
  socialScene a(state, 5);
  if (!a.ok) return;
  json list = json::array();
  // Odd reports are chat, with an empty title and can_delete true; even ones are mail titled
  // "Trade". The count cycles through 1 to 4. Each context has five lines: four from others and
  // the reported one, marked self. A braced list of pairs that each start with a string becomes a
  // JSON object, which is why the single-key fields need double braces.
  for (int i = 0; i < 100; ++i) {
    json ctx = json::array();
    for (int c = 0; c < 4; ++c) ctx.push_back({{"from", "player" + std::to_string(c)}, {"text", "a line said before it, number " + std::to_string(c)}});
    ctx.push_back({{"from", "mira"}, {"text", "the reported line"}, {"self", true}});
    list.push_back({{"id", 1000 + i}, {"kind", i % 2 ? "chat" : "mail"}, {"created", 1'765'000'000'000 + i * 60'000},
                    {"reporter", {{"name", "ada"}}}, {"count", 1 + i % 4}, {"target", {{"name", "mira"}, {"player", 1003}}},
                    {"item", {{"title", i % 2 ? "" : "Trade"}, {"text", "The reported text of report " + std::to_string(i)}, {"ref", std::to_string(5000 + i)}}},
                    {"context", ctx}, {"handled", json::object()}, {"can_delete", i % 2 == 1}});
  }
  desk::reportsTab& r = desk::panelOf(a.s).soc.reps;
  r.status = "open";
  // The tab takes the answer as JSON text, hence dump(). The open figure is written by hand and
  // has to match the length of the list, 100.
  r.data = json{{"open", 100}, {"resolved", 3}, {"dismissed", 1}, {"reports", list}}.dump();
  r.loaded = true;
  r.busy = true;  // no reload while the frames run
  timeBig(state, raster, [&](engine::Image& screen) { desk::drawSocial(a.s, a.g, screen); });
}

// Fills the ranking rows and the name style cache in one loop, so that each player drawn has a
// style ready.
void runRanking(benchmark::State& state, bool raster) {
  socialScene a(state, 3);
  if (!a.ok) return;
  json rows = json::array();
  desk::nameStyleState& ns = desk::profOf(a.s).ns;
  for (int i = 1; i <= 100; ++i) {
    // Rows are already in rank order: the score falls by 97 a row, from 99903 at rank 1 to 90300
    // at rank 100. The tier cycles through 1 to 5, starting at 2.
    rows.push_back({{"rank", i}, {"handle", "player number " + std::to_string(i)}, {"player", 2000 + i},
                    {"score", 100000 - i * 97}, {"event", i * 3}, {"power", 5000.5 - i}, {"tier", 1 + i % 5}});
    // Keyed by the same number as the row's player field, 2001 to 2100; a mismatch would leave
    // names unstyled. Red reaches 220 at most and blue falls to 155 at least, so both fit a byte.
    // The casts are needed because braces refuse to narrow an int.
    ns.got[2000 + i] = {desk::RGBA{static_cast<uint8_t>(120 + i), 200, static_cast<uint8_t>(255 - i), 255}, true, true};
    // An hour ahead, so no style looks old while the frames run.
    ns.at[2000 + i] = desk::nameClock::now() + std::chrono::hours(1);
  }
  desk::rankOf(a.s).players = {{"ranking", rows}};
  timeBig(state, raster, [&](engine::Image& screen) { desk::drawSocial(a.s, a.g, screen); });
}

// Needs no social window, hooks or offlinePlay: it sets by hand just the scene's game pointer and
// player, then calls the label function directly.
void runLabels(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::playScene s;
  s.g = &g;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s.me = me;
  std::vector<game::Entity> castles;
  for (int i = 0; i < 300; ++i) {
    game::Entity e;
    e.ID = 7000 + i;
    e.Class = "building";
    // Every third castle belongs to player 1001, the one set as s.me. That gives 100 own castles
    // and 200 of others, each of those with a different owner.
    e.Owner = i % 3 == 0 ? 1001 : 1100 + i;
    e.Name = "Castle " + std::to_string(i);
    castles.push_back(e);
  }
  timeBig(state, raster, [&](engine::Image& screen) {
    // The list outlives the frame, so it is emptied before each pass; otherwise marks from earlier
    // frames could pile up and make later frames cost more.
    s.mapMarksCur.clear();
    // Lays the labels out in 20 columns and 15 rows. i / 20 is a whole-number division, so the
    // last castle, 299, lands at x 40 + 19 * 78 = 1522 and y 30 + 14 * 56 = 814, still inside the
    // 1600 × 900 screen.
    for (int i = 0; i < 300; ++i)
      desk::drawCastleLabel(s, g, screen, castles[static_cast<size_t>(i)], 40 + (i % 20) * 78.0, 30 + (i / 20) * 56.0, 28);
  });
}

void BM_ReportsOwnCode(benchmark::State& s) { runReports(s, false); }
void BM_ReportsTotal(benchmark::State& s) { runReports(s, true); }
void BM_RankingStyledOwnCode(benchmark::State& s) { runRanking(s, false); }
void BM_RankingStyledTotal(benchmark::State& s) { runRanking(s, true); }
void BM_CastleLabelsOwnCode(benchmark::State& s) { runLabels(s, false); }
void BM_CastleLabelsTotal(benchmark::State& s) { runLabels(s, true); }
BENCHMARK(BM_ReportsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankingStyledOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankingStyledTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastleLabelsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastleLabelsTotal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
