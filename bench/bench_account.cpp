// Frame cost of two account screens on a 1280 × 720 window, drawn headless
// each iteration as the loop draws them: the Options scene on its
// Notifications page (the hints block, thirteen kinds of notice, a world
// chosen in the grid's column) and the vacation scene's start picker. Two
// figures each: our own code with the renderer's rasterising switched off,
// and the total with it.
#include <benchmark/benchmark.h>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/account/options.h"
#include "internal/desk/account/vacation.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"

namespace {

using namespace qm;

constexpr int64_t dayMs = 86'400'000;

// Draws s as the loop does: its update, its draw and the end of the frame.
template <class S>
void runFrames(benchmark::State& state, bool raster, desk::Game& g, S& s) {
  engine::Image screen = engine::Image::create(g.w, g.h);
  bench::timeLoop(
      state, raster, screen, {640, 400},
      [&] {
        s.draw(g, screen);
        desk::endFrame();
        g.frame++;
      },
      1);
}

void runOptions(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  g.w = 1280;
  g.h = 720;
  g.cfg.StateDir = "/tmp/qm-bench-account";
  desk::optionsScene s;
  auth::NotifyView v;
  v.EmailOK = true;
  v.Types = desk::notifyKinds();
  v.Gaps = {15, 60, 1440};
  v.Addresses = {{"main", "Account address", "ada@example.test", true},
                 {"notices", "Notices address", "notices+ada@example.test", false}};
  v.Prefs.Email = true;
  v.Prefs.GapMinutes = 60;
  v.Prefs.Types["attack"] = {true, true, true};
  s.notify.view = v;
  s.notify.prefs = v.Prefs;
  game::World w;
  w.ID = "w1";
  w.Name = "Aldermoor";
  w.Joined = true;
  s.notify.worlds = {w};
  s.notify.pick = "w1";
  s.notify.prefs.Worlds["w1"]["mail"] = {true, false, false};
  if (s.notify.view->Types.size() != 13) state.SkipWithError("not the thirteen kinds");
  runFrames(state, raster, g, s);
}

void runVacation(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  constexpr int64_t now = 1'800'000'000'000;
  desk::Game g;
  g.w = 1280;
  g.h = 720;
  desk::vacationScene s;
  auth::Vacation v;
  v.State = "none";
  v.NowMS = now;
  v.MinStartMS = now + 3 * dayMs + 3'600'000;
  v.CanRequest = true;
  v.MinDays = 1;
  v.MaxDays = 10;
  v.CoolPerDay = 30;
  v.CoolMaxDays = 180;
  v.History = {{now - 200 * dayMs, now - 195 * dayMs, "time"}};
  s.agreed = true;
  s.setVacation(g, v);
  runFrames(state, raster, g, s);
}

void BM_OptionsNotificationsOwnCode(benchmark::State& state) { runOptions(state, false); }
void BM_OptionsNotificationsWithRenderer(benchmark::State& state) { runOptions(state, true); }
void BM_VacationPickerOwnCode(benchmark::State& state) { runVacation(state, false); }
void BM_VacationPickerWithRenderer(benchmark::State& state) { runVacation(state, true); }

BENCHMARK(BM_OptionsNotificationsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionsNotificationsWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VacationPickerOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VacationPickerWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
