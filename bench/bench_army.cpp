// The troops window's cost. A frame of the play scene's late navigation pass
// at 1600 × 900 with the troops window open over 20,000 entities, 5,000 of
// them the player's units in many zones (two sort keys, a type filter, some
// units exposed or warned), with the exposure count and the Army button's
// pulse as the rail draws them: our own code (rasterising off) and the total.
// And the list's work alone: filtering, sorting and grouping 5,000 rows.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/army/install.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/army/troopsort.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace {

using namespace qm;
using nlohmann::json;

std::shared_ptr<game::Catalog> benchCatalog() {
  auto cat = std::make_shared<game::Catalog>();
  const char* classes[] = {"infantry", "ranged", "cavalry", "siege", "science"};
  for (int i = 0; i < 5; ++i) {
    game::CatObject& o = cat->Objects[70 + i];
    o.ID = 70 + i, o.Kind = "unit", o.Name = "Unit " + std::to_string(i), o.Race = 3, o.Buildable = true;
    game::UnitRule r;
    r.Class = classes[i];
    cat->Book.Objects.ByID[std::to_string(70 + i)].Unit = r;
  }
  cat->Book.Training.TrainableAt["barracks"] = {70, 71, 72, 73, 74};
  cat->index();
  return cat;
}

void runTroops(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installArmy();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.cx = 500, s.cy = 500;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s.me = me;
  s.cat = benchCatalog();
  const int64_t now = s.m->ServerNow();
  json ents = json::array();
  for (int i = 0; i < 20000; ++i) {
    const bool mine = i % 4 == 0;
    json e = {{"id", i + 1},        {"type", 70 + i % 5},       {"class", mine ? "unit" : i % 3 ? "building" : "nature"},
              {"owner", mine ? 1001 : 2000 + i % 50}, {"x", (i * 37) % 1000}, {"y", (i * 91) % 1000},
              {"hp", 10 + i % 90}, {"max_hp", 100}, {"energy", i % 100}, {"max_energy", 100},
              {"xp", i % 120}, {"xp_max", 100}};
    if (mine && i % 40 == 0) e["expose_at"] = now - 1000, e["expose_warn"] = now - 5000;
    if (mine && i % 40 == 20) e["expose_at"] = now + 600000, e["expose_warn"] = now - 1000;
    ents.push_back(std::move(e));
  }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  desk::applyLayout(g, &s);
  desk::armyState& a = desk::armyOf(s);
  a.troopSort = {{0, true}, {4, false}};
  a.troopTypeF = 1;
  a.troopDeathsLoaded = a.troopPoolLoaded = true;
  s.nav.troopMenu = true;
  const desk::rect army{8, 200, 56, 56};
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gg, engine::Image& screen) {
        desk::drawTroopMenu(s, gg, screen);
        desk::drawExposurePulse(s, screen, army);
      },
      g, {-1000, -1000});
  state.counters["entities"] = double(s.m->Len());
  state.counters["own units"] = double(desk::troopRows(s, me.get()).size());
  desk::resetPlayHooks();
}

void BM_TroopsWindowOwnCode(benchmark::State& state) { runTroops(state, false); }
void BM_TroopsWindowWithRenderer(benchmark::State& state) { runTroops(state, true); }

// Filtering, sorting and grouping 5,000 rows with two keys and a filter.
void BM_TroopItems5000(benchmark::State& state) {
  std::vector<desk::troopRow> rows(5000);
  for (int i = 0; i < 5000; ++i) {
    desk::troopRow& r = rows[std::size_t(i)];
    r.id = i, r.name = "Unit " + std::to_string(i % 37), r.hp = i % 97, r.tier = 1 + i % 5, r.typ = 1 + i % 6;
    r.x = (i * 37) % 1000, r.y = (i * 91) % 1000, r.zone = desk::zoneNumberOf(r.x, r.y, 35, 35);
  }
  const std::vector<desk::troopSortKey> keys = {{0, true}, {4, false}};
  auto folded = [](int zone) { return zone % 7 == 0; };
  for (auto _ : state) benchmark::DoNotOptimize(desk::troopItemsOf(rows, keys, 0, 1, folded, false));
}

}  // namespace

BENCHMARK(BM_TroopsWindowOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TroopsWindowWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TroopItems5000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
