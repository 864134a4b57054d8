// Frame cost of the home hub on a 1280 × 900 window with the tester banner
// and all five kinds of note (unverified, vacation, a world to come, the
// pending note, two-factor), drawn headless each iteration as the loop draws
// it. Two figures: our own code with the renderer's rasterising switched
// off, and the total with it.
#include <benchmark/benchmark.h>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/update.h"

namespace {

using namespace qm;

void runHub(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  constexpr int64_t now = 1'800'000'000'000;
  desk::startClock = [] { return now; };
  desk::Game g;
  g.w = 1280;
  g.h = 900;
  g.sess = {"http://127.0.0.1:1", "token", "ada"};
  g.me.ID = 1001;
  g.me.Username = "ada";
  g.me.Email = "ada@example.test";
  g.me.TwoFactorRequired = true;
  g.me.Vacation = auth::Vacation{.State = "active", .EndAt = now + 3 * 86'400'000LL};
  g.note = "Your password was changed. Sign in with your new password next time.";
  desk::homeScene s;
  game::World w;
  w.Name = "Ironmarsh Spring Cup";
  w.OpensAtMS = now + 3'725'000;
  w.EligibleAtMS = now + 90'125'000;
  s.coming = {w};
  engine::Image screen = engine::Image::create(g.w, g.h);
  auto frame = [&] {
    s.draw(g, screen);
    desk::endFrame();
    g.frame++;
  };
  if (s.notes(g).size() != 5) state.SkipWithError("the hub does not show five notes");
  bench::timeLoop(state, raster, screen, {640, 600}, frame, 1);  // the pointer over a button
}

void BM_HomeHubOwnCode(benchmark::State& state) { runHub(state, false); }
void BM_HomeHubWithRenderer(benchmark::State& state) { runHub(state, true); }

BENCHMARK(BM_HomeHubOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeHubWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
