// The Vodu Zivaruruv: the layout task for ada's fixture town (layout, land,
// ground, fog and glow, as the view's background task makes them; goal: under
// 2 s of wall time), and the busiest town frame at 1600 × 900: night, the
// zoom floor, 400 walkers, every torch lit, every zone shown. Figures: our own
// code with the renderer's rasterising switched off (goal: at most 2 ms a
// frame), and the total with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/town/view.h"

namespace qm::auth {
void from_json(const nlohmann::json& j, Excursion& v);
}

namespace {

using namespace qm;

const auth::ExcursionTown& adaTown() {
  static const auth::ExcursionTown t = [] {
    std::ifstream f(std::string(QM_PEER_FIXTURES) + "/excursion.json");
    auth::Excursion x;
    auth::from_json(nlohmann::json::parse(f)["1001"], x);
    return x.Town.value_or(auth::ExcursionTown{});
  }();
  return t;
}

void layoutTask(benchmark::State& state) {
  for (auto _ : state) {
    auto l = desk::newCityLayout(&adaTown());
    auto land = l.land();
    auto ground = l.decorate(land);
    auto fog = l.fogMask();
    auto glow = desk::ctyGlow(256);
    benchmark::DoNotOptimize(ground.px.data());
    benchmark::DoNotOptimize(fog.px.data());
    benchmark::DoNotOptimize(glow.px.data());
  }
}
BENCHMARK(layoutTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void busiestFrame(benchmark::State& state, bool raster, bool people = true) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  g.w = g.nw = 1600;
  g.h = g.nh = 900;
  desk::uk = 1;
  g.cfg.StateDir = "/tmp/qm-bench-town";
  auto v = desk::newCapitalView(g, &adaTown(), [](const desk::capitalView*) { return true; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!v->ready && std::chrono::steady_clock::now() < end) {
    while (auto f = g.events->take()) f();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!v->ready) {
    state.SkipWithError("the town was not laid out");
    return;
  }
  v->preview = 3;
  v->zones = "";
  v->z = desk::zoomFloor(g);
  if (!people) v->walkers.list.clear();
  engine::Image screen = engine::Image::create(1600, 900);
  auto frame = [&] {
    bench::listedFrame lf;  // as the client's loop draws every frame
    desk::capitalDraw(g, screen, v.get(), false, nullptr);
    desk::endFrame();
  };
  frame();
  frame();
  bench::settle(screen);
  engine::testing::setSkipGeometry(!raster);
  const int64_t copies0 = engine::testing::ownCopies(), stretches0 = engine::testing::ownStretches();
  const int64_t kept0 = engine::testing::keptLayerCopies();
  for (auto _ : state) {
    frame();
    bench::settle(screen);
  }
  engine::testing::setSkipGeometry(false);
  state.counters["ownCopies"] = double(engine::testing::ownCopies() - copies0) / double(state.iterations());
  state.counters["ownStretches"] = double(engine::testing::ownStretches() - stretches0) / double(state.iterations());
  state.counters["keptLayers"] = double(engine::testing::keptLayerCopies() - kept0) / double(state.iterations());
  state.counters["walkers"] = double(v->walkers.list.size());
  state.counters["torches"] = double(v->layout->torches.size());
}
BENCHMARK_CAPTURE(busiestFrame, own, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(busiestFrame, total, true)->Unit(benchmark::kMillisecond);
// The same without the people, to tell their share.
BENCHMARK_CAPTURE(busiestFrame, ownWithoutPeople, false, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
