// What an unchanging screen costs in the real frame loop: the sign-in
// screen, the home hub and a still map, each run by engine::run (Layout,
// Update and Draw 60 times a second) for three seconds of wall time with
// nothing changing. The figure is "cores", CPU seconds per second of wall
// (goal: at most 0.1); "made" is the share of ticks for which a frame was
// built (a still screen is built less often), "drawn" the share of those
// that were rasterised and presented. Each screen also runs with every frame drawn, as the loop
// did before it dropped repeated frames. The still map runs twice: all in
// sight, and with fog at the view's edge, whose drift moves every frame.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/seeded_block.h"
#include "core/game/map.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "world/gen.h"

namespace {

using namespace qm;
using nlohmann::json;

// The desk's Game as the loop's callbacks, ending after a number of ticks.
struct timedLoop : engine::Game {
  desk::Game& g;
  int ticks = 0, limit = 0;
  explicit timedLoop(desk::Game& game) : g(game) {}
  std::pair<int, int> layout(int w, int h) override { return g.Layout(w, h); }
  std::expected<void, std::string> update() override {
    if (++ticks > limit) return std::unexpected(std::string(engine::errQuit));
    return g.Update();
  }
  void draw(engine::Image& screen) override { g.Draw(screen); }
};

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The ticks measured: three seconds, or QM_IDLE_SECONDS of them (a profile
// of the loop wants more samples than three seconds give).
int measuredTicks() {
  const char* s = std::getenv("QM_IDLE_SECONDS");
  const int n = s ? std::atoi(s) : 0;
  return 60 * (n > 0 ? std::min(n, 600) : 3);
}

// One second to settle, then three measured.
void runIdle(benchmark::State& state, desk::Game& g, bool everyFrame) {
  desk::cursorPos = [] { return std::pair{5, 5}; };  // in a corner, over nothing
  engine::testing::setDrawEveryFrame(everyFrame);
  timedLoop loop(g);
  loop.limit = 60;
  if (auto r = engine::run(loop); !r) {
    state.SkipWithError(r.error().c_str());
    return;
  }
  for (auto _ : state) {
    loop.ticks = 0;
    loop.limit = measuredTicks();
    const int drawnBefore = engine::testing::drawnFrames(), framesBefore = engine::testing::loopFrames();
    const double c0 = cpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    auto r = engine::run(loop);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double cpu = cpuSeconds() - c0;
    if (!r) state.SkipWithError(r.error().c_str());
    state.counters["cores"] = cpu / wall;
    const int frames = engine::testing::loopFrames() - framesBefore;
    state.counters["drawn"] = frames > 0 ? double(engine::testing::drawnFrames() - drawnBefore) / frames : 0;
    state.counters["made"] = double(frames) / loop.limit;
  }
  engine::testing::setDrawEveryFrame(false);
  desk::cursorPos = desk::scaledCursor;
}

void signIn(benchmark::State& state, bool everyFrame) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  g.sess.LoginURL = "http://127.0.0.1:1";
  g.setScene(desk::newLoginScene(g));
  runIdle(state, g, everyFrame);
}

void homeHub(benchmark::State& state, bool everyFrame) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  g.sess = {"http://127.0.0.1:1", "token", "ada"};
  g.me.ID = 1001;
  g.me.Username = "ada";
  g.me.Email = "ada@example.test";
  g.me.Verified = true;
  g.setScene(std::make_unique<desk::homeScene>());
  runIdle(state, g, everyFrame);
}

// The map pass over the whole window, the view held still.
struct stillMapScene : desk::scene {
  desk::playScene s;
  void draw(desk::Game& g, desk::Image& dst) override {
    desk::applyLook(g, false, "summer", s.iso);
    s.drawMap(g, dst, desk::rect{0, 0, double(dst.width()), double(dst.height())});
  }
  void update(desk::Game&) override {}
  const char* typeName() const override { return "stillMapScene"; }
};

void stillMap(benchmark::State& state, bool everyFrame, bool fog) {
  // QM_BENCH_RENEWED=0: a frame whose fog drifted is redrawn wherever the
  // fog's layer lies, as before only where its bytes changed.
  const char* renewed = std::getenv("QM_BENCH_RENEWED");
  engine::testing::setRenewedParts(!(renewed && *renewed == '0'));
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installMapDrawing();
  static const peer::GenWorld world = peer::generateWorld(20261216);
  auto sc = std::make_unique<stillMapScene>();
  desk::playScene& s = sc->s;
  s.g = &g;
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", bench::seededBlockEntities(world)}}.dump());
  const json sight = fog ? json{{0, 0, 45, 40}, {60, 10, 90, 30}} : json{{-100, -100, 500, 400}};
  (void)s.m->Apply("vision", json{{"type", "vision"}, {"rect", {-100, -100, 500, 400}}, {"visible", sight}}.dump());
  s.iso = false;
  s.cx = 30, s.cy = 30;
  s.cell = 24;
  g.setScene(std::move(sc));
  runIdle(state, g, everyFrame);
}

void BM_IdleSignIn(benchmark::State& s) { signIn(s, false); }
void BM_IdleSignInEveryFrame(benchmark::State& s) { signIn(s, true); }
void BM_IdleHomeHub(benchmark::State& s) { homeHub(s, false); }
void BM_IdleHomeHubEveryFrame(benchmark::State& s) { homeHub(s, true); }
void BM_IdleStillMap(benchmark::State& s) { stillMap(s, false, false); }
void BM_IdleStillMapEveryFrame(benchmark::State& s) { stillMap(s, true, false); }
void BM_IdleStillMapFogDrift(benchmark::State& s) { stillMap(s, false, true); }

BENCHMARK(BM_IdleSignIn)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleSignInEveryFrame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHomeHub)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHomeHubEveryFrame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleStillMap)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleStillMapEveryFrame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleStillMapFogDrift)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
