// Production and income rules: the hourly output of the four production
// sites, and the bonus nodes and water around a planned site.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/game/catalog.h"
#include "core/game/map.h"

namespace qm::game {

// Maps a site's role to the resource it yields and the nature type that counts as its bonus node.
// A role missing here is not a production site, and the lookups below all rest on that. The
// transparent std::less<> lets find take a string_view without building a string.
const std::map<std::string, SiteInfo, std::less<>> siteInfo = {
    {"windmill", {"food", 188}},
    {"iron_mine", {"iron", 186}},
    {"gold_mine", {"gold", 187}},
    {"sawmill", {"wood", 1}},
};

bool IsWorkSite(std::string_view role) { return siteInfo.find(role) != siteInfo.end(); }

std::string SiteResource(std::string_view role) {
  auto it = siteInfo.find(role);
  return it == siteInfo.end() ? std::string() : it->second.Resource;
}

// 0 stands for "no such site"; NodesAround returns early on it.
int32_t SiteNode(std::string_view role) {
  auto it = siteInfo.find(role);
  return it == siteInfo.end() ? 0 : it->second.Node;
}

bool Catalog::HasWaterBonus(std::string_view role) const {
  const auto& c = Book.Economy.Collection;
  return c.WaterBonusPct > 0 && c.WaterBonusRadius > 0 &&
         std::find(c.WaterBonusRoles.begin(), c.WaterBonusRoles.end(), role) != c.WaterBonusRoles.end();
}

namespace {

// Integer products of server numbers, exact in 128 bits, then as a real.
double product(int64_t a, int64_t b, int64_t c = 1) {
  __int128 p = 0;
  // Two 64-bit factors always fit 128 bits, so only the third can overflow; the product is then
  // taken in doubles, large but approximate.
  if (__builtin_mul_overflow(static_cast<__int128>(a), static_cast<__int128>(b), &p) ||
      __builtin_mul_overflow(p, static_cast<__int128>(c), &p))
    return static_cast<double>(a) * static_cast<double>(b) * static_cast<double>(c);
  return static_cast<double>(p);
}

int64_t bonusOf(const Collection& c, std::string_view resource) {
  auto it = c.BonusMultiplier.find(std::string(resource));
  return it == c.BonusMultiplier.end() ? 0 : it->second;
}

}  // namespace

// Hourly output of one site. With 10 workers, 6 per worker, divisor 2 and a 600-second interval,
// Workers is 10 × 6 / 2 × 6 = 180. Two nodes at a bonus of 3 add 10 × 2 × 3 / 2 × 6 = 180, and 10
// percent for water adds 36.
Income Catalog::SiteIncome(std::string_view role, int64_t workers, int64_t nodes, bool water) const {
  const auto& c = Book.Economy.Collection;
  std::string res = SiteResource(role);
  // Also keeps the divisions below from meeting a zero interval or divisor.
  if (res.empty() || c.IntervalSeconds <= 0 || c.Divisor <= 0 || workers <= 0) return {};
  const double h = 3600.0 / static_cast<double>(c.IntervalSeconds);
  const double div = static_cast<double>(c.Divisor);
  Income in;
  in.Workers = product(workers, c.BasePerWorker) / div * h;
  in.Nodes = product(workers, nodes, bonusOf(c, res)) / div * h;
  if (water && HasWaterBonus(role)) in.Water = (in.Workers + in.Nodes) * static_cast<double>(c.WaterBonusPct) / 100;
  return in;
}

// The same formula over many sites. Here nodeBonus already holds workers times nodes, summed:
// sites of 10 workers with 2 nodes and 5 workers with 1 node give workers 15 and nodeBonus 25. The
// water pair is the same sums for the sites that have water.
Income Catalog::WorldIncome(std::string_view role, int64_t workers, int64_t nodeBonus, int64_t waterWorkers,
                            int64_t waterNodeBonus) const {
  const auto& c = Book.Economy.Collection;
  std::string res = SiteResource(role);
  if (res.empty() || c.IntervalSeconds <= 0 || c.Divisor <= 0) return {};
  workers = std::max<int64_t>(workers, 0);
  nodeBonus = std::max<int64_t>(nodeBonus, 0);
  waterWorkers = std::max<int64_t>(waterWorkers, 0);
  waterNodeBonus = std::max<int64_t>(waterNodeBonus, 0);
  const double h = 3600.0 / static_cast<double>(c.IntervalSeconds);
  const double div = static_cast<double>(c.Divisor);
  const int64_t b = bonusOf(c, res);
  Income in;
  in.Workers = product(workers, c.BasePerWorker) / div * h;
  in.Nodes = product(nodeBonus, b) / div * h;
  if (HasWaterBonus(role))
    in.Water = (product(waterWorkers, c.BasePerWorker) + product(waterNodeBonus, b)) / div * h *
               static_cast<double>(c.WaterBonusPct) / 100;
  return in;
}

double Catalog::CollectionMinutes() const {
  return static_cast<double>(Book.Economy.Collection.IntervalSeconds) / 60;
}

NodesNear Catalog::NodesAround(const Map& m, std::string_view role, int32_t x, int32_t y) const {
  const int32_t node = SiteNode(role);
  if (node == 0) return {};
  const bool wet = HasWaterBonus(role);
  const int64_t wr = Book.Economy.Collection.WaterBonusRadius;
  // The search widens past the neighbouring cells only when water counts for this role. The radius
  // is limited before the cast so that a huge value cannot wrap.
  const int32_t radius =
      wet && wr >= 2 ? static_cast<int32_t>(std::min<int64_t>(wr, std::numeric_limits<int32_t>::max())) : 1;
  NodesNear out;
  for (const auto& [cell, type] : m.NatureNear(x, y, radius)) {
    // Widened to 64 bits first, since the difference of two 32-bit coordinates may not fit 32.
    const int64_t dx = std::llabs(int64_t{cell.first} - x), dy = std::llabs(int64_t{cell.second} - y);
    // The search may reach further for water, so nodes are held to the 3 by 3 block around the
    // site here.
    if (type == node && dx <= 1 && dy <= 1) ++out.Nodes;
    if (wet && type == WaterType) out.Water = true;
  }
  return out;
}

}  // namespace qm::game
