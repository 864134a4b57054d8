// One frame's rule queries on the local peer's fixture catalog, as the
// panels ask them: the unit card words of 5,000 map units, the prices of 500
// buildings, and the bonus nodes around the hovered cell on a world model of
// 20,000 entities. Each iteration is one frame of that group.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"

namespace {

namespace game = qm::game;

// Parsing runs with exceptions off, so a missing or malformed file gives a discarded value instead
// of a throw.
nlohmann::json readFixture(const char* name) {
  std::ifstream f(std::string(QM_PEER_FIXTURES) + "/" + name);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(f), {}), nullptr, false);
}

// Decodes the catalog on the first call and keeps it for the process. The benchmarks call this
// ahead of their timed loops, so loading stays out of the figures.
const game::Catalog& fixture() {
  static const game::Catalog c = [] {
    auto got = game::DecodeCatalog(readFixture("catalog.json"), readFixture("rules.json"));
    if (!got) {
      std::fprintf(stderr, "bench_rules: the fixture catalog does not load: %s\n", got.error().c_str());
      std::abort();
    }
    return std::move(*got);
  }();
  return c;
}

// BM_UnitCards indexes modulo this list's size, so the catalog must hold at least one unit.
std::vector<int64_t> unitIDs(const game::Catalog& c) {
  std::vector<int64_t> ids;
  for (const auto& [id, o] : c.Objects)
    if (o.Kind == "unit") ids.push_back(id);
  return ids;
}

void BM_UnitCards(benchmark::State& state) {
  const auto& c = fixture();
  const auto ids = unitIDs(c);
  for (auto _ : state) {
    for (int i = 0; i < 5000; ++i) {
      int64_t id = ids[static_cast<std::size_t>(i) % ids.size()];
      benchmark::DoNotOptimize(c.UnitLabel(id));
      benchmark::DoNotOptimize(c.AttackRange(id));
      benchmark::DoNotOptimize(c.AttackEnergy(id, 40 + i % 60));
      benchmark::DoNotOptimize(c.IsKing(id));
    }
  }
}
BENCHMARK(BM_UnitCards)->Unit(benchmark::kMicrosecond);

void BM_BuildingPrices(benchmark::State& state) {
  const auto& c = fixture();
  game::Player p;
  p.Food = 5000;
  p.Iron = 100;
  p.Gold = 2500;
  p.Wood = 800;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      // The arguments cycle through 1 to 8 and 1 to 3, giving 24 different pairs before they
      // repeat.
      auto up = c.ScoutTowerUpgradeCost(1 + i % 8, 1 + i % 3);
      auto king = c.KingPrice({.Food = 500, .Gold = 1000}, i % 6);
      benchmark::DoNotOptimize(game::CanAfford(&p, up));
      benchmark::DoNotOptimize(game::Missing(&p, king));
    }
  }
}
BENCHMARK(BM_BuildingPrices)->Unit(benchmark::kMicrosecond);

void BM_NodesAround(benchmark::State& state) {
  const auto& c = fixture();
  // The callback returns a constant 0, so nothing the map takes from it varies between runs.
  game::Map m([] { return int64_t{0}; });
  std::string snap = R"({"type":"snapshot","entities":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i) snap += ',';
    // Two entities in three are nature. For example, i = 4 gives id 5, type 194, at (148, 364).
    // Positions repeat every 400 entities, so the 20,000 share 400 cells, 50 on each.
    const bool nature = i % 3 != 0;
    snap += fmt::format(R"({{"id":{},"type":{},"class":"{}","x":{},"y":{},"owner":{}}})", i + 1,
                        nature ? (i % 4 == 0 ? 194 : 188) : 7, nature ? "nature" : "unit", (i * 37) % 400,
                        (i * 91) % 400, nature ? 0 : 1001);
  }
  snap += "]}";
  // A refused snapshot ends the run, rather than letting the loop time a map without these
  // entities.
  if (!m.Apply("snapshot", snap)) std::abort();
  int k = 0;
  for (auto _ : state) {
    ++k;
    // The cell shifts diagonally each iteration, (101, 199) then (102, 198), and returns to (100,
    // 200) every 50th.
    benchmark::DoNotOptimize(c.NodesAround(m, "windmill", 100 + k % 50, 200 - k % 50));
  }
}
BENCHMARK(BM_NodesAround)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
