// The troop list's order: square-shell zones, filters, the sort cycle,
// grouping and folding, and the columns.
#include "internal/desk/army/troopsort.h"

#include <gtest/gtest.h>

#include <climits>

#include "internal/desk/army/army_testing.h"

namespace qm::desk {
namespace {

TEST(zoneNumbers, SquareShellsAroundTheFirstZone) {
  struct {
    int64_t x, y, sx, sy;
    int want;
  } cases[] = {
      {0, 0, 35, 35, 1},   {35, 0, 35, 35, 2},  {35, 35, 35, 35, 3}, {0, 35, 35, 35, 4},   {70, 0, 35, 35, 5},
      {70, 35, 35, 35, 6}, {70, 70, 35, 35, 7}, {35, 70, 35, 35, 8}, {0, 70, 35, 35, 9},   {-3, 40, 35, 35, 4},
      {34, 34, 35, 35, 1}, {10, 10, 5, 20, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(zoneNumberOf(c.x, c.y, c.sx, c.sy), c.want) << c.x << ", " << c.y;
  // Far cells are held in the last shell that numbers within int.
  EXPECT_GT(zoneNumberOf(INT32_MAX, INT32_MAX, 1, 1), 0);
  EXPECT_EQ(zoneNumberOf(INT64_MAX, 0, 1, 1), zoneNumberOf(INT64_MAX / 2, 0, 1, 1));
}

TEST(troopSort, EachHeadCyclesOffDescendingAscendingOff) {
  std::vector<troopSortKey> keys;
  cycleTroopSort(keys, 0);
  EXPECT_EQ(keys, (std::vector<troopSortKey>{{0, true}}));
  cycleTroopSort(keys, 4);
  cycleTroopSort(keys, 0);
  EXPECT_EQ(keys, (std::vector<troopSortKey>{{0, false}, {4, true}})) << "in place, the new key last";
  cycleTroopSort(keys, 0);
  EXPECT_EQ(keys, (std::vector<troopSortKey>{{4, true}}));
}

troopRow row(int64_t id, std::string name, int zone, int hp, int tier, int typ, int x = 0, int y = 0) {
  troopRow r;
  r.id = id, r.name = std::move(name), r.zone = zone, r.hp = hp, r.tier = tier, r.typ = typ, r.x = x, r.y = y;
  return r;
}

std::vector<int64_t> ids(const std::vector<troopItem>& items) {
  std::vector<int64_t> out;
  for (const auto& it : items) out.push_back(it.head ? -it.zone : it.row.id);
  return out;
}

TEST(troopItems, ZonesThenKeysThenNameThenCellThenId) {
  const std::vector<troopRow> rows = {
      row(1, "bowman", 2, 50, 3, 2), row(2, "Archer", 1, 10, 1, 2, 5, 5), row(3, "archer", 1, 10, 1, 2, 5, 4),
      row(4, "archer", 1, 10, 1, 2, 5, 4), row(5, "Zed", 1, 90, 2, 1),
  };
  auto none = [](int) { return false; };
  // Without keys: zone, the name ignoring case, x, y, then the id.
  EXPECT_EQ(ids(troopItemsOf(rows, {}, 0, 0, none, false)), (std::vector<int64_t>{-1, 3, 4, 2, 5, -2, 1}));
  // HP descending puts Zed first within zone 1; the zone still leads.
  EXPECT_EQ(ids(troopItemsOf(rows, {{0, true}}, 0, 0, none, false)), (std::vector<int64_t>{-1, 5, 3, 4, 2, -2, 1}));
  // A folded zone keeps its header and its count of the units that pass.
  auto items = troopItemsOf(rows, {}, 0, 0, [](int z) { return z == 1; }, false);
  EXPECT_EQ(ids(items), (std::vector<int64_t>{-1, -2, 1}));
  EXPECT_EQ(items[0].count, 4);
  EXPECT_TRUE(items[0].folded);
  // The narrow layout: a header and two lines per unit, alternating.
  items = troopItemsOf({row(1, "a", 1, 1, 1, 1), row(2, "b", 1, 1, 1, 1), row(3, "c", 1, 1, 1, 1)}, {}, 0, 0, none, true);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_TRUE(items[2].sub);
  EXPECT_TRUE(items[3].alt && items[4].alt && !items[5].alt);
}

TEST(troopFilters, TierSiegeSpecialAndType) {
  const troopRow infantry0 = row(1, "x", 1, 1, 0, 1), siege4 = row(2, "x", 1, 1, 4, 4), king = row(3, "x", 1, 1, 1, 6),
                 archer2 = row(4, "x", 1, 1, 2, 2);
  struct {
    int tierF, typeF;
    const troopRow& r;
    bool want;
  } cases[] = {
      {0, 0, infantry0, true},  {1, 0, infantry0, false}, {6, 0, siege4, true}, {6, 0, archer2, false},
      {7, 0, king, true},       {2, 0, archer2, true},    {0, 2, archer2, true}, {0, 2, king, false},
      {2, 1, archer2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(troopPasses(c.tierF, c.typeF, c.r), c.want) << c.tierF << "/" << c.typeF;
}

TEST(troopColumns, TheTypeColumnShowsFrom660) {
  EXPECT_FALSE(troopCols({0, 0, 659, 400}).showT);
  const troopColumns c = troopCols({0, 0, 660, 400});
  EXPECT_TRUE(c.showT);
  EXPECT_EQ(c.x[2] - c.x[1], 82);
  EXPECT_EQ(c.x[3] - c.x[2], 44);
}

}  // namespace
}  // namespace qm::desk
