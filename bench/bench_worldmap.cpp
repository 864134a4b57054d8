// Frame cost of the world map window over the largest tile grid one 8 MiB
// message carries: 2,508 × 2,508 tiles (6.29 million bytes, 8.39 MB of
// base64) at one cell a tile, zoomed to 2 px a cell with the detail in use,
// 2,000 castles and the pointer on one of them (tip and zone text). The grid
// is decoded before timing (decode apart, timed on its own); two frame
// figures: our own code with the renderer's rasterising switched off, and the
// total with it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/frames.h"
#include "bench/headless.h"
#include "core/game/player.h"
#include "core/game/replies.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "testsign.h"

namespace {

using namespace qm;

constexpr int kSide = 2508;  // 2508² · 4/3 base64 characters fit in 8 MiB with the rest of the answer
constexpr int kSpan = 64;
constexpr int kZones = (kSide + kSpan - 1) / kSpan;

// The overview and the detail of a world of kZones² zones.
std::pair<std::shared_ptr<game::Minimap>, std::shared_ptr<game::Minimap>> wmBenchWorld() {
  auto over = std::make_shared<game::Minimap>();
  over->SpanX = over->SpanY = kSpan;
  over->Fog = over->Foggy = true;
  for (int gy = 0; gy < kZones; ++gy)
    for (int gx = 0; gx < kZones; ++gx) over->Zones.push_back({gy * kZones + gx + 1, gx, gy});
  static const char* rels[] = {"self", "ally", "enemy", "neutral", "member", "admin", "ruined"};
  over->Castles.push_back({kSide / 2 + 10, kSide / 2 + 5, 1000, "self"});
  for (int i = 1; i < 2000; ++i) {
    const int64_t owner = 1000 + i % 300;
    over->Castles.push_back({(i * 97) % kSide, (i * 61) % kSide, owner, rels[i % 7]});
    over->Owners[std::to_string(owner)] = {"player" + std::to_string(owner), rels[i % 7], i % 3 ? "" : "NOR"};
  }
  auto det = std::make_shared<game::Minimap>(*over);
  std::string raw(size_t(kSide) * kSide, '\0');
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int ground = 1 + (x / 7 + y / 5) % 4;
      const int kind = ((x / 12) * 7 + (y / 12) * 3) % 8;
      raw[size_t(y) * kSide + x] = char(ground | kind << 3 | ((x + y) % 13 == 0 ? 0x40 : 0));
    }
  det->Tiles = game::MinimapTiles{1, 0, 0, kSide, kSide, testsign::Base64(raw)};
  for (int i = 0; i < 40; ++i) det->Visible.push_back({i * 60, i * 60, i * 60 + 30, i * 60 + 30});
  return {over, det};
}

struct wmBench {
  desk::Game g;
  desk::playScene s;
  desk::rect sq;
  wmBench() {
    g.w = g.nw = 1280;
    g.h = g.nh = 720;
    desk::deskFrames = false;
    desk::resetPlayHooks();
    s.g = &g;
    s.me = std::make_shared<game::Player>();
    s.cx = s.cy = kSide / 2;
    auto [over, det] = wmBenchWorld();
    desk::worldMap& wm = desk::wmOf(s);
    wm.open = true;
    wm.data = over;
    wm.at = desk::playClock::now() + std::chrono::hours(1);  // no overview asked
    const auto [r, q] = desk::worldMapRects(s, g);
    sq = q;
    wm.scale = 2;
    wm.cx = wm.cy = kSide / 2;
    const desk::wmView v = desk::wmLayout(wm, sq);
    const int hw = int(sq.w / 2 / v.scale), hh = int(sq.h / 2 / v.scale);
    wm.detail = det;
    wm.dBox = {int(wm.cx) - hw - 64, int(wm.cy) - hh - 64, int(wm.cx) + hw + 64, int(wm.cy) + hh + 64};
    wm.dBlock = 1;
    wm.dAt = desk::playClock::now() + std::chrono::hours(1);  // no detail asked
  }
};

void BM_WorldMapDecode(benchmark::State& state) {
  if (!bench::headlessEngine(state)) return;
  auto det = wmBenchWorld().second;
  for (auto _ : state) {
    desk::tileState t;
    benchmark::DoNotOptimize(t.decode(det));
  }
  state.counters["tiles"] = double(kSide) * kSide;
  state.counters["base64_MiB"] = double(det->Tiles->Data.size()) / (1 << 20);
}

void runWorldMap(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  wmBench b;
  const desk::wmView v = desk::wmLayout(desk::wmOf(b.s), b.sq);
  const auto& c = desk::wmOf(b.s).data->Castles[0];  // under the pointer
  const std::pair<int, int> at{int((c.X + 0.5) * v.scale + v.ox), int(v.oy - (c.Y + 0.5) * v.scale)};
  bench::timeFrames(
      state, raster, [&](desk::Game& g, engine::Image& dst) { desk::drawWorldMap(b.s, g, dst); }, b.g, at);
  if (!desk::wmOf(b.s).painted || !desk::wmOf(b.s).painted->Tiles) state.SkipWithError("the detail was not used");
}

void BM_WorldMapOwnCode(benchmark::State& state) { runWorldMap(state, false); }
void BM_WorldMapWithRenderer(benchmark::State& state) { runWorldMap(state, true); }

}  // namespace

BENCHMARK(BM_WorldMapDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldMapOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldMapWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
