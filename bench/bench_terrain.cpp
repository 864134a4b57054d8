// The ground of the peer's seeded world, one 32 × 32 chunk at a time: the
// kind grid (with a 2-cell margin), the cells' variants, the water pieces and
// the blended tile of every distinct mixed neighbourhood, in the flat and the
// isometric projection. Cold: every blend is made; warm: the blends of the
// chunk are cached already. Goal: a cold chunk under 4 ms, a warm one under
// 0.5 ms.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "internal/desk/terrain/terrain.h"
#include "world/gen.h"

namespace {

using namespace qm;

const peer::GenWorld& world() {
  static const peer::GenWorld w = peer::generateWorld(20261216);
  return w;
}

constexpr int kChunk = 32, kMargin = 2;

struct chunkGround {
  std::unordered_map<uint32_t, engine::Pixels> blends;  // by variant and neighbourhood
  int pieces = 0;
};

// One chunk's ground; blends already in the cache are not made again.
void groundOfChunk(int cx, int cy, bool iso, chunkGround& out) {
  const auto& w = world();
  auto is = [&w](int t) { return [&w, t](int x, int y) { return w.at(x, y) == t; }; };
  auto water = is(peer::genWater), iron = is(peer::genIron), gold = is(peer::genGold);
  constexpr int side = kChunk + 2 * kMargin;
  int x0 = cx * kChunk - kMargin, y0 = cy * kChunk - kMargin;
  terrain::Kind grid[side][side];
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) grid[j][i] = terrain::KindOf(x0 + i, y0 + j, water, iron, gold);
  for (int j = kMargin; j < kMargin + kChunk; j++)
    for (int i = kMargin; i < kMargin + kChunk; i++) {
      int x = x0 + i, y = y0 + j;
      if (w.at(x, y) == peer::genWater) {
        out.pieces += terrain::canonIndex(terrain::MaskOf([&](int dx, int dy) { return water(x + dx, y - dy); }));
        continue;
      }
      // Picture offsets: dy grows south, world y north.
      auto kindAt = [&](int dx, int dy) { return grid[j - dy][i + dx]; };
      terrain::hood h = terrain::hoodOf(kindAt);
      int v = terrain::TileVariant(x, y);
      uint32_t key = static_cast<uint32_t>(v);
      bool mixed = false;
      for (const auto& row : h)
        for (terrain::Kind k : row) {
          key = key << 2 | static_cast<uint32_t>(k);
          mixed |= k != h[1][1];
        }
      if (!mixed || out.blends.contains(key)) continue;
      out.blends.emplace(key, iso ? terrain::BlendTileIso(v, kindAt) : terrain::BlendTile(v, kindAt));
    }
}

void chunks(benchmark::State& state, bool iso, bool warm) {
  const int nx = (world().width + kChunk - 1) / kChunk, ny = (world().height + kChunk - 1) / kChunk;
  // The painted tiles exist before the first chunk, as they do after the first frame.
  for (terrain::Kind k = 0; k < 4; k++)
    for (int v = 0; v < 4; v++) benchmark::DoNotOptimize(iso ? terrain::DrawnGroundTileIso(k, v) : terrain::DrawnGroundTile(k, v));
  std::vector<chunkGround> cache(static_cast<size_t>(nx * ny));
  if (warm)
    for (int c = 0; c < nx * ny; c++) groundOfChunk(c % nx, c / nx, iso, cache[c]);
  int c = 0;
  size_t blends = 0;
  for (auto _ : state) {
    chunkGround fresh;
    chunkGround& g = warm ? cache[c] : fresh;
    groundOfChunk(c % nx, c / nx, iso, g);
    blends += g.blends.size();
    benchmark::DoNotOptimize(g.pieces);
    c = (c + 1) % (nx * ny);
  }
  state.counters["blends/chunk"] = benchmark::Counter(static_cast<double>(blends) / static_cast<double>(state.iterations()));
}

void BM_ChunkFlatCold(benchmark::State& s) { chunks(s, false, false); }
void BM_ChunkFlatWarm(benchmark::State& s) { chunks(s, false, true); }
void BM_ChunkIsoCold(benchmark::State& s) { chunks(s, true, false); }
void BM_ChunkIsoWarm(benchmark::State& s) { chunks(s, true, true); }

BENCHMARK(BM_ChunkFlatCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkFlatWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkIsoCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkIsoWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
