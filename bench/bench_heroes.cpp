// The headquarters' section of the side panel on a 1600 × 900 screen while
// the map holds 20,000 entities: the action column's sections for the
// selected headquarters (its workers, pool and hourly income read from the
// buildings reply, the throttled refresh, the activity section). Two
// figures: our own code with the renderer's rasterising switched off, and
// the total with it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace {

using namespace qm;
using nlohmann::json;

void runHQPanel(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installOrderColumn();
  desk::installEmpire();
  desk::playScene s;
  bench::offlinePlay(s, g);
  // No world server here: the refresh's request fails at once, as offline.
  s.restFn = [](const game::Ctx&, std::string_view, std::string_view, const json*,
                json*) -> std::expected<void, game::Failure> {
    return std::unexpected(game::Failure(game::ErrDecode, "offline"));
  };
  auto cat = std::make_shared<game::Catalog>();
  game::CatObject& hq = cat->Objects[317];
  hq.ID = 317, hq.Kind = "building", hq.Role = "empire_hq", hq.Name = "Empire Headquarters";
  cat->index();
  s.cat = cat;
  bench::ironCrowd(s);
  desk::panelOf(s).soc.emp.bld =
      json{{"enabled", true}, {"workers", 14}, {"active_workers", 11}, {"cycle_seconds", 3600},
           {"pool", {{"food", 12000}, {"iron", 3400}, {"gold", 950}, {"wood", 7100}}},
           {"capacity", {{"food", 50000}}}, {"worker_income", {300, 120, 45, 210}}, {"tax_income", {0, 20, 120, 0}},
           {"structures", json::array({{{"id", 9001}, {"kind", "hq"}, {"state", "standing"}}})}}
          .dump();
  const game::Entity sel = *s.m->Get(9001);
  engine::Image screen = engine::Image::create(1600, 900);
  auto frame = [&] {
    desk::panel p;
    p.s = &s;
    p.me = s.me;
    p.dst = screen;
    p.clip = {1600 - 320, 60, 320, 800};
    p.x = 1600 - 306, p.w = 292, p.y = 70;
    desk::entityActions(s, p, sel);
    desk::endFrame();
  };
  bench::timeLoop(state, raster, screen, {-1000, -1000}, frame);
  state.counters["entities"] = double(s.m->Len());
  desk::resetPlayHooks();
}

void BM_EmpireHQPanel20000OwnCode(benchmark::State& state) { runHQPanel(state, false); }
void BM_EmpireHQPanel20000WithRenderer(benchmark::State& state) { runHQPanel(state, true); }

}  // namespace

BENCHMARK(BM_EmpireHQPanel20000OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpireHQPanel20000WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
