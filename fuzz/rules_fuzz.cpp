// libFuzzer target: arbitrary text as a world's rules and as a castle-area
// grid. The text is decoded as the catalog reply and the rule book (a pair
// [catalog, rules], or one value read as both); a catalog that decodes
// answers every rule query with counts, levels and ids taken from the input,
// near the 64-bit limits too. The same text is read as a grid and every
// letter lookup around and outside it is made. Any crash, sanitizer report,
// endless loop or broken invariant is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/areas.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/netretry/saturate.h"

namespace {

namespace game = qm::game;

void check(bool ok) {
  if (!ok) std::abort();
}

// Numbers for the queries: small ones, the input's own bytes, and the edges.
int64_t pick(const uint8_t* data, std::size_t size, std::size_t i) {
  constexpr int64_t edges[] = {0, 1, 2, 3, -1, 1'000'000'000, std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
  if (size == 0) return edges[i % 8];
  uint8_t b = data[(i * 7) % size];
  if (b < 128) return b % 8;
  return edges[b % 8];
}

void rules(const game::Catalog& c, const uint8_t* data, std::size_t size) {
  const game::Map m([] { return int64_t{0}; });
  game::Player p;
  p.Gold = pick(data, size, 1);
  p.FreeBuilds = "house";
  for (std::size_t i = 0; i < 6; ++i) {
    const int64_t n = pick(data, size, i), k = pick(data, size, i + 3);
    auto cost = c.ScoutTowerCost(n);
    check(cost.Food <= game::PriceCap && cost.Gold <= game::PriceCap);
    (void)c.ScoutTowerUpgradeCost(n, k);
    (void)c.KingPrice(cost, k);
    (void)c.BunkerReach(k);
    (void)c.BuildingGives("barn", k);
    (void)game::StepsUp(n, c.Book.Gate.LevelHPPct, k);
    (void)game::Missing(&p, cost);
    (void)c.trainSecondsBase("knight", k);
    (void)c.TrainSeconds("king", k);
    (void)c.QueueLimitAt("barracks", k);
    (void)c.WorkerCostFor(static_cast<int>(n % 6), k);
    (void)c.WorkerSeconds(k);
    (void)c.WorkSlots(k);
    (void)c.MaxTierAt(k);
    (void)c.LevelForTier(k);
    (void)c.TierTech(k);
    (void)c.SiteIncome("windmill", n, k, true);
    (void)c.WorldIncome("windmill", n, k, n, k);
    (void)c.NodesAround(m, "windmill", static_cast<int32_t>(n), static_cast<int32_t>(k));
    (void)c.AttackEnergy(k, n);
    (void)c.UpgradeOf("house", k);
  }
  for (const auto& [id, o] : c.Objects) {
    (void)c.UnitLabel(id);
    check(c.AttackRange(id) >= 1);
    (void)c.UnitTier(id);
    (void)c.CastleUnitTech(id);
    (void)c.TrainableAt(o.Role, o.Race);
    (void)c.Buildable(o.Race);
    (void)c.TechPremium(id);
    (void)c.FreeBuild(o.Role, &p);
  }
}

void grid(std::string_view raw) {
  auto z = game::ParseZoneAreas(raw);
  if (!z) return;
  const int64_t s = z->Size;
  const int64_t probes[] = {0, 1, -1, qm::netretry::subSat(s, int64_t{1}), s, qm::netretry::addSat(s, int64_t{1}),
                            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (int64_t col : probes)
    for (int64_t row : probes) {
      char got = z->At({col, row});
      if (col < 0 || row < 0 || col >= s || row >= s) check(got == game::AreaTaken);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  grid(raw);
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (j.is_discarded()) return 0;
  // [catalog, rules] gives each its own text; any other value is read as both.
  const bool pair = j.is_array() && j.size() == 2;
  auto c = pair ? game::DecodeCatalog(j[0], j[1]) : game::DecodeCatalog(j, j);
  if (c) {
    c->Localize([](int64_t, const std::string& en) { return en + "!"; },
                [](int64_t, const std::string& en) { return en; });
    rules(*c, data, size);
  }
  return 0;
}
