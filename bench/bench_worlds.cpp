// Frame cost of the world chooser: 30 world cards of every kind (open,
// joined, paused, offline, premium with stages, planned with a stage table)
// in the two columns a super administrator with a persona sees on a wide
// window, drawn headless each iteration. Two figures: our own code (layout,
// access rules, texts, wrapping through the cache) with the renderer's
// rasterising switched off, and the total with it. The same two figures
// for the castle-area screen of a 64 × 64 zone, every kind of area mixed in,
// and for a persona list of 12 worlds at 1600 × 900 (two panes) and 999 wide
// (each card with its two entries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/worlds/worlds.h"

namespace {

using namespace qm;

game::World worldNo(int i, int64_t now) {
  game::World w;
  w.ID = "w" + std::to_string(i);
  w.Name = "World number " + std::to_string(i) + " of the northern realm";
  w.URL = "https://worlds.example/" + w.ID;
  w.Players = 100 + i * 37;
  w.Speed = 1 + i % 4;
  w.StartedMS = now - int64_t(i) * 86'400'000;
  switch (i % 6) {
    case 0: w.Joined = true; break;
    case 1: w.Paused = true; w.PauseReason = i % 12 == 1 ? "Updating to a new version." : ""; break;
    case 2: w.Offline = true; break;
    case 3:
      w.Premium = game::WorldPremium{.Level = 2};
      w.Stages = game::WorldStages{.Phases = {{3, 24}, {1, 12}}, .StartMS = 0, .Standing = 0};
      w.RulesDiffer = true;
      break;
    case 4:
      w.Scheduled = true;
      w.OpensAtMS = now + 3'600'000;
      w.Stages = game::WorldStages{.Phases = {{3, 24}, {2, 24}, {1, 12}}, .StartMS = 0, .Standing = 0};
      w.EligibleAtMS = now + 3'600'000 + 24 * 3'600'000;
      break;
    default: w.TiersOff = true; w.RulesDiffer = true;
  }
  return w;
}

// The list of mira, a super administrator with a persona, of n worlds on a
// screen w × h; the scene is g's current one.
desk::worldsScene& adminWithPersona(desk::Game& g, int w, int h, int n) {
  g.w = w;
  g.h = h;
  g.sess.Username = g.me.Username = "mira";
  g.me.ID = 1;
  g.me.Verified = true;
  g.me.Roles.SuperAdmin = true;
  auto owned = std::make_unique<desk::worldsScene>();
  desk::worldsScene& s = *owned;
  const int64_t now = 1'800'000'000'000;
  s.nowMS = [now] { return now; };
  for (int i = 0; i < n; ++i) s.worlds.push_back(worldNo(i, now));
  s.persona = game::Persona{8, "wanderer"};
  s.pWorlds = s.worlds;
  s.pAcct = auth::Account{};
  s.pAcct->Username = "wanderer";
  s.pToken = "t";
  g.current = std::move(owned);
  return s;
}

void runFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  desk::worldsScene* s = &adminWithPersona(g, 1280, 720, 30);
  bench::timeFrames(state, raster, [s](desk::Game& g, engine::Image& screen) { s->draw(g, screen); }, g, {300, 300});
  g.current.reset();
}

void BM_WorldsOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_WorldsWithRenderer(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_WorldsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsWithRenderer)->Unit(benchmark::kMillisecond);

// The list of a super administrator with a persona, 12 worlds: at 1600 × 900
// the staff list and the persona's pane side by side; at 999 × 900 one list
// whose cards carry the two entries (admin and persona) each.
void runPersonaFrames(benchmark::State& state, bool raster, int width) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  desk::worldsScene* s = &adminWithPersona(g, width, 900, 12);
  for (const auto& w : s->worlds) s->pJoined[w.ID] = w.Joined;
  engine::Image screen = engine::Image::create(g.w, g.h);
  auto frame = [&] {
    s->draw(g, screen);
    desk::endFrame();
  };
  bench::timeLoop(state, raster, screen, {300, 300}, frame);
  g.current.reset();
}

void BM_WorldsPersonaPaneOwnCode(benchmark::State& state) { runPersonaFrames(state, false, 1600); }
void BM_WorldsPersonaPaneWithRenderer(benchmark::State& state) { runPersonaFrames(state, true, 1600); }
void BM_WorldsTwoEntriesOwnCode(benchmark::State& state) { runPersonaFrames(state, false, 999); }
void BM_WorldsTwoEntriesWithRenderer(benchmark::State& state) { runPersonaFrames(state, true, 999); }

BENCHMARK(BM_WorldsPersonaPaneOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsPersonaPaneWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsTwoEntriesOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsTwoEntriesWithRenderer)->Unit(benchmark::kMillisecond);

// A 64 × 64 zone of every kind of area; the pointer lies over the grid, so a
// hovered area and its text are drawn too.
void runAreaFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  g.w = 1280;
  g.h = 720;
  game::ZoneAreas m{.Zone = 3, .Name = "Thornwatch Marches", .Size = 64};
  static constexpr char kinds[] = {'.', '.', '.', 'x', 'r', 'e', 'o', '.', 'x', '.'};
  for (int i = 0; i < 64 * 64; ++i) m.Cells.push_back(kinds[(i * 7 + i / 64) % 10]);
  m.Total = 64 * 64;
  m.Free = std::count(m.Cells.begin(), m.Cells.end(), '.');
  auto s = desk::newAreaScreen("Choose your castle area", true, nullptr, [](game::Area) {}, [] {}, m);
  bench::timeFrames(state, raster, [s](desk::Game& g, engine::Image& screen) {
    s->update(g);
    s->draw(g, screen);
  }, g, {300, 300});
}

void BM_AreaScreenOwnCode(benchmark::State& state) { runAreaFrames(state, false); }
void BM_AreaScreenWithRenderer(benchmark::State& state) { runAreaFrames(state, true); }

BENCHMARK(BM_AreaScreenOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaScreenWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
