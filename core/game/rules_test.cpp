/*
 * Checks the game rules by decoding small JSON rule sets into a Catalog and comparing its answers
 * with numbers worked out by hand. Tables of rows hold the inputs beside a want column, and a loop
 * runs each row with its inputs in the failure message. The tests share constant JSON texts and
 * two decoding helpers but no changing state, so they can run in any order. Levels of 0, negative
 * counts, unknown roles, null players and the 64-bit limits come up again and again, because the
 * rules must answer those with a fixed value and not overflow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"

namespace qm::game {
namespace {

using json = nlohmann::json;
// The two ends of the 64-bit range, fed in to show that sums and products saturate: signed
// overflow in C++ is undefined, so a wrapped result could not even be relied on to fail.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A decoding error is recorded as a non-fatal failure and an empty Catalog comes back, so the test
// runs on and may report further mismatches; look at the first one. The error text is streamed
// only when the expectation fails, which is why c.error() is not reached on a good result.
Catalog decode(const std::string& catalog, const std::string& book) {
  auto c = DecodeCatalog(json::parse(catalog), json::parse(book));
  EXPECT_TRUE(c.has_value()) << c.error();
  return c ? std::move(*c) : Catalog{};
}
// For rules that need no objects, techs or upgrades: the catalog half is an empty JSON object, so
// lookups by object id find nothing in such a Catalog.
Catalog book(const std::string& b) { return decode("{}", b); }

// ---- buildings, research and costs ----------------------------------------

TEST(CeilTo, RoundsUpToTheStepExactly) {
  // Each row is num / den rounded up to a multiple of step, so 1001 with step 100 gives 1100. The
  // 128-bit fields let a row hold products that no longer fit 64 bits. In the last row the
  // quotient is 1 plus 2^-120, and the answer 2 shows that the tiny excess still counts; a double
  // would have lost it.
  struct Row {
    __int128 num, den;
    int64_t step, want;
  } rows[] = {
      {1000, 1, 100, 1000},
      {1001, 1, 100, 1100},
      {7, 2, 0, 4},    // a step of 0 counts as 1
      {7, 2, -5, 4},   // so does a negative one
      {3375, 1, 10, 3380},
      {-7, 2, 1, -3},  // truncation toward zero, as the rule is written
      {0, 5, 10, 0},
      {5, 0, 10, PriceCap},  // never a division by zero
      {PriceCap, 1, 1, PriceCap},
      {PriceCap + 1, 1, 1, PriceCap},
      {PriceCap - 1, 1, 1, PriceCap - 1},
      {PriceCap - 1, 1, 2, PriceCap},
      {static_cast<__int128>(kMax) * 3, 3, 1, PriceCap},
      {kMin, 1, 1, kMin},  // fits 64 bits and is below the cap
      {static_cast<__int128>(kMin) * 2, 1, 1, PriceCap},
      {static_cast<__int128>(1) << 126, static_cast<__int128>(1) << 125, kMax, PriceCap},
      {static_cast<__int128>(1) << 126, static_cast<__int128>(1) << 66, 1, PriceCap},
      {(static_cast<__int128>(1) << 120) + 1, static_cast<__int128>(1) << 120, 1, 2},
  };
  // The casts are there because the 128-bit type has no stream operator. For rows wider than 64
  // bits the printed numbers are cut down, so find such a row by its step and expected value.
  for (const auto& r : rows)
    EXPECT_EQ(ceilTo(r.num, r.den, r.step), r.want) << static_cast<int64_t>(r.num) << "/" << static_cast<int64_t>(r.den)
                                                    << " step " << r.step;
}

// A tower's price is the base grown by step_pct for each tower already standing, then rounded up
// to round_to. With 50 percent on 1000 food, three towers give 1000 × 1.5³ = 3375, which becomes
// 3380.
TEST(ScoutTower, PricesCompoundExactlyAndRoundOnce) {
  Catalog c = book(R"({"scout_tower": {"base": {"food": 1000, "gold": 333}, "step_pct": 50, "upgrade_pct": 10,
                                       "round_to": 10}})");
  // Indexed by the number of towers already built, so entry 0 is the price of the first one.
  int64_t want[] = {1000, 1500, 2250, 3380};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(c.ScoutTowerCost(n).Food, want[n]) << n;
  // A negative count is priced like a count of 0.
  EXPECT_EQ(c.ScoutTowerCost(-3).Food, 1000);
  // 333 gold goes up to the next multiple of 10, while wood, which the base does not name, stays
  // at 0 and is not lifted to a full step.
  EXPECT_EQ(c.ScoutTowerCost(0).Gold, 340) << "even the first tower is rounded";
  EXPECT_EQ(c.ScoutTowerCost(0).Wood, 0);
  EXPECT_EQ(c.ScoutTowerCost(200).Food, PriceCap);
  EXPECT_EQ(c.ScoutTowerCost(1'000'000'000).Food, PriceCap) << "a huge count settles at the cap";

  // The upgrade chain is rounded after every level: 105 → 115.5 → 120, then
  // 132 → 135; one rounding of 105 × 1.21 would give 130.
  Catalog u = book(R"({"scout_tower": {"base": {"wood": 105}, "upgrade_pct": 10, "round_to": 5}})");
  // Level 1 is the start of the chain and costs the base price; growth begins with level 2.
  EXPECT_EQ(u.ScoutTowerUpgradeCost(1, 1).Wood, 105);
  EXPECT_EQ(u.ScoutTowerUpgradeCost(1, 2).Wood, 120);
  EXPECT_EQ(u.ScoutTowerUpgradeCost(1, 3).Wood, 135);
  EXPECT_EQ(u.ScoutTowerUpgradeCost(0, 3).Wood, 135) << "ordinal 0 is the first tower";
  EXPECT_EQ(u.ScoutTowerUpgradeCost(1, 2'000'000'000).Wood, PriceCap);
}

// The settled answer of a huge count is what the full computation gives:
// checked against the plain loop where the loop is still short.
TEST(ScoutTower, HugeCountsAnswerWhatTheFullComputationWould) {
  // These counts are far too large to loop over, so they test how the answer is settled early.
  // Percentages are added to 100: -50 halves, -100 leaves nothing, -150 is a ratio of -0.5 and
  // -200 a ratio of -1. Where the ratio is negative, the parity of n decides the sign, hence the
  // pairs of neighbouring counts. In the even -200 row 1000 rounds up to 143 steps of 7, which is
  // 1001.
  struct Row {
    int64_t base, pct, round, n, want;
  } rows[] = {
      {1000, -50, 10, 1'000'000'000, 10},   // shrinks below one step: one step
      {-1000, -50, 10, 1'000'000'000, 0},   // a negative value rounds to 0
      {1000, -100, 10, 5, 0},               // nothing left after one tower
      {1000, -150, 1, 1'000'000'001, 0},    // the sign flips: odd count negative
      {1000, -150, 1, 1'000'000'000, 1},    // even count positive
      {1000, -200, 7, 999'999'999, -987},   // ratio -1: -1000 × 100^n, rounded toward zero
      {1000, -200, 7, 1'000'000'000, 1001},
      {1000, 0, 7, 1'000'000'000, 1001},
      {1000, -300, 1, 1'000'000'001, PriceCap},  // grows in size whatever the sign
      {0, 50, 10, 1'000'000'000, 0},
      {kMax, kMax, 1, 3, PriceCap},
      {1000, kMin, 1, 3, PriceCap},
  };
  for (const auto& r : rows) {
    // The rules are built as a json value and dumped to text, so the extreme numbers of a row pass
    // through the same parsing and decoding as hand-written rules.
    Catalog c = book(json{{"scout_tower", {{"base", {{"food", r.base}}}, {"step_pct", r.pct}, {"round_to", r.round}}}}.dump());
    EXPECT_EQ(c.ScoutTowerCost(r.n).Food, r.want) << r.base << " " << r.pct << "% n=" << r.n;
  }
  // Counts past what 128 bits hold, against exact values worked out apart.
  struct Exact {
    // The base is 987654321 and the step 3 throughout. Even the smallest count, 25, has 100^25 =
    // 10^50 as its denominator, while a signed 128-bit number ends near 1.7 × 10^38. A shrinking
    // positive price ends at one step: -99 percent for 25 towers leaves almost nothing and still
    // costs 3.
    int64_t pct, n, want;
  } exact[] = {
      {-150, 25, -24}, {-150, 60, 3}, {-99, 25, 3}, {-60, 140, 3}, {-1, 25, 768218628}, {-1, 60, 540401625},
      {-1, 140, 241842273}, {-1, 2000, 3}, {1, 25, 1266599502}, {1, 140, 3977381943},
      {1, 2000, 433862918573419467}, {7, 60, 57231038850}, {7, 140, 12833166946914}, {7, 2000, PriceCap},
      {60, 25, 125200059283368}, {60, 60, PriceCap}, {250, 25, PriceCap},
  };
  for (const auto& r : exact) {
    Catalog c = book(json{{"scout_tower", {{"base", {{"food", 987654321}}}, {"step_pct", r.pct}, {"round_to", 3}}}}.dump());
    EXPECT_EQ(c.ScoutTowerCost(r.n).Food, r.want) << r.pct << "% n=" << r.n;
  }
  // The upgrade chain, rounded at every level, settles into a fixed point or
  // a cycle; a huge level answers from where it settled.
  struct Chain {
    // At -1 percent 105 falls to 100 and then 99, where 98.01 rounds back up to 99, so the level
    // no longer matters. At -300 percent the ratio is -2 and the rounding lifts each negative
    // value by one: 105, -209, 418, -835, 1670, -3339, 6678 for levels 1 to 7, then -13355.
    int64_t pct, round, target, want;
  } chains[] = {
      {-1, 1, 5000, 99},
      {-1, 1, 3'000'000'000, 99},
      {-50, 3, 41, 3},
      {3, 7, 1500, PriceCap},
      {-300, 1, 7, 6678},
      {-300, 1, 8, -13355},
      {-300, 1, 1'000'000'000, -2305843009213693951},  // the cycle cap, -2^61 + 1
      {-300, 1, 1'000'000'001, PriceCap},
  };
  // In the last two rows the chain swings between two values: from the cap, one level gives minus
  // twice the cap plus one, and the next is positive and capped again. Even levels are therefore
  // negative and odd ones sit at the cap, so an early answer must keep the parity of the level.
  for (const auto& r : chains) {
    Catalog c = book(json{{"scout_tower", {{"base", {{"food", 105}}}, {"upgrade_pct", r.pct}, {"round_to", r.round}}}}.dump());
    EXPECT_EQ(c.ScoutTowerUpgradeCost(1, r.target).Food, r.want) << r.pct << "% level " << r.target;
  }
}

// The second argument is the number of kings already owned: two kings make 1000 × 1.1² = 1210,
// rounded up to 1250 by the step of 50.
TEST(KingPrice, GrowsPerKingAndRoundsOnce) {
  Catalog c = book(R"({"combat": {"king": {"cost_growth_pct": 10, "cost_round_to": 50}}})");
  Resources base{.Gold = 1000, .Wood = 333};
  EXPECT_EQ(c.KingPrice(base, 2).Gold, 1250);  // 1210 rounded up
  EXPECT_EQ(c.KingPrice(base, 0).Wood, 333) << "no king yet: the base price, unrounded";
  EXPECT_EQ(c.KingPrice(base, -4).Wood, 333);
  EXPECT_EQ(c.KingPrice(base, 1'000'000'000).Gold, PriceCap) << "a row of 10^9 kings answers at once";
  // A negative growth counts as 0, and without growth the base price comes back as it is: 333 wood
  // stays 333 for three kings, although the step of 50 is set.
  Catalog none = book(R"({"combat": {"king": {"cost_growth_pct": -5, "cost_round_to": 50}}})");
  EXPECT_EQ(none.KingGrowthPct(), 0);
  EXPECT_EQ(none.KingPrice(base, 3).Wood, 333);
}

// Covers values looked up by building level. Levels outside 1 to 3 answer like the nearest one
// inside, so a bunker at level 9 reaches as far as at level 3 and one at level 0 as far as at
// level 1.
TEST(BuildingRules, ReachAndLevelValues) {
  Catalog c = book(R"({"bunker": {"radius": 0, "level_range": [1, 1], "period_seconds": 3},
                       "buildings": {"house_pop": [5, 8, 12], "barn_storage": [1000, 2000, 4611686018427387904],
                                     "hotel_workers": [1, 2, 3]}})");
  int64_t reach[][2] = {{1, 1}, {2, 2}, {3, 3}, {9, 3}, {0, 1}};
  for (auto [level, want] : reach) EXPECT_EQ(c.BunkerReach(level), want) << level;
  // With a period of 3 seconds the bunkers shoot; with no bunker rules at all they do not.
  EXPECT_TRUE(c.BunkersShoot());
  EXPECT_FALSE(book("{}").BunkersShoot());

  // The yield is written as population, storage, workers. A house at level 0 gives the level 1
  // value and a barn at level 7 the third entry. A level 1 hotel gives 5 population like a level 1
  // house, besides its own worker, and a role without a yield gives zeros.
  struct Row {
    const char* role;
    int64_t level;
    BuildingYield want;
  } rows[] = {
      {"house", 0, {5, 0, 0}},  {"house", 2, {8, 0, 0}},
      {"barn", 7, {0, 4611686018427387904, 0}},
      {"hotel", 1, {5, 0, 1}},  {"windmill", 2, {0, 0, 0}},
  };
  for (const auto& r : rows) {
    auto g = c.BuildingGives(r.role, r.level);
    EXPECT_EQ(g.Population, r.want.Population) << r.role << r.level;
    EXPECT_EQ(g.Storage, r.want.Storage) << r.role << r.level;
    EXPECT_EQ(g.Workers, r.want.Workers) << r.role << r.level;
  }

  EXPECT_EQ(StepsUp(100, {50}, 3), 150) << "the missing second entry stops the growth";
  // Each entry is a percentage on top of the value reached so far: 100 becomes 150 at level 2 and
  // 150 × 1.1 = 165 at level 3. Level 1 applies no entry.
  EXPECT_EQ(StepsUp(100, {50, 10}, 3), 165);
  EXPECT_EQ(StepsUp(100, {50}, 1), 100);
  EXPECT_EQ(StepsUp(kMax, {100}, 2), kMax) << "saturates";
  EXPECT_EQ(StepsUp(kMax, {kMax}, 2), kMax);
}

// The objects are listed out of order on purpose. Of the seven, 22 belongs to another race, 23 is
// not buildable and 24 is a unit, so four remain for race 3. House comes before barracks despite
// its higher id, which shows that the role order goes before the id.
TEST(BuildingRules, MenuOrderFreeBuildsUpgradesAndTechs) {
  Catalog c = decode(R"({
    "objects": [
      {"id": 40, "kind": "building", "role": "shrine", "race": 3, "buildable": true},
      {"id": 30, "kind": "building", "role": "totem", "race": 3, "buildable": true},
      {"id": 20, "kind": "building", "role": "barracks", "race": 3, "buildable": true},
      {"id": 21, "kind": "building", "role": "house", "race": 3, "buildable": true},
      {"id": 22, "kind": "building", "role": "house", "race": 1, "buildable": true},
      {"id": 23, "kind": "building", "role": "barn", "race": 3, "buildable": false},
      {"id": 24, "kind": "unit", "role": "house", "race": 3, "buildable": true}
    ],
    "techs": [{"id": 1, "category": "war"}, {"id": 2, "category": "gold"}, {"id": 3}, {"id": 1, "category": "gold"}],
    "upgrades": {"house": [{"seconds": 10}, {"seconds": 20}]}
  })", R"({"buildings": {"free_first_build": {"house": "house1"}},
           "tech_categories": [{"key": "gold", "premium": true}, {"key": "war"}, {"key": "gold", "premium": false}]})");
  std::vector<int64_t> ids;
  for (const CatObject* o : c.Buildable(3)) ids.push_back(o->ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{21, 20, 30, 40})) << "unlisted roles last, by id";

  // A first build is free while its key from the rules, here house1, is absent from the player's
  // FreeBuilds text. A null player gets nothing free, and neither does a role without such a key.
  Player p;
  EXPECT_TRUE(c.FreeBuild("house", &p));
  p.FreeBuilds = "barn1,house1";
  EXPECT_FALSE(c.FreeBuild("house", &p)) << "the used key anywhere in the text";
  EXPECT_FALSE(c.FreeBuild("house", nullptr));
  EXPECT_FALSE(c.FreeBuild("barn", &p));

  // The argument is the current level, so level 1 finds the first upgrade. Two entries mean three
  // levels, and asking at level 3 finds nothing, as do level 0 and a role without upgrades.
  EXPECT_EQ(c.UpgradeOf("house", 1)->Seconds, 10);
  EXPECT_EQ(c.UpgradeOf("house", 2)->Seconds, 20);
  EXPECT_FALSE(c.UpgradeOf("house", 3)) << "already at the top";
  EXPECT_FALSE(c.UpgradeOf("house", 0));
  EXPECT_FALSE(c.UpgradeOf("barn", 1));

  EXPECT_EQ(c.TechByID(1)->Category, "war") << "the first with the id";
  // Premium is a property of the tech's category: war does not set it and so is not premium. A
  // tech without a category and an id without a tech both answer false.
  EXPECT_FALSE(c.TechPremium(1));
  EXPECT_TRUE(c.TechPremium(2)) << "the first category with the key";
  EXPECT_FALSE(c.TechPremium(3));
  EXPECT_FALSE(c.TechPremium(99));
}

// Iron is needed and held at exactly 100, which is enough, so it does not appear in the missing
// list; only shortfalls are named. The food entry is 1210 - 10 = 1200, written with a thousands
// separator.
TEST(Payment, AffordAndMissingInTheOrderGoldWoodIronFood) {
  Player p;
  p.Food = 10;
  p.Gold = 5;
  p.Iron = 100;
  p.Wood = 100;
  Resources cost{.Food = 1210, .Iron = 100, .Gold = 6};
  EXPECT_FALSE(CanAfford(&p, cost));
  EXPECT_TRUE(CanAfford(&p, {.Iron = 100}));
  // Without a player even an empty cost cannot be paid, so a caller with no player data never sees
  // a purchase as affordable.
  EXPECT_FALSE(CanAfford(nullptr, {}));
  EXPECT_EQ(Missing(&p, cost), (std::vector<std::string>{"1 gold", "1,200 food"}));
  EXPECT_EQ(Missing(nullptr, cost), std::vector<std::string>{"everything"});
  // The shortfall kMax - kMin does not fit 64 bits, so it stops at kMax and does not wrap to a
  // negative amount.
  p.Gold = kMin;
  EXPECT_EQ(Missing(&p, {.Gold = kMax})[0], "9,223,372,036,854,775,807 gold") << "saturates";
}

// ---- production and income ------------------------------------------------

constexpr const char* kCollection = R"({"economy": {"collection": {
  "interval_seconds": 600, "base_per_worker": 10, "divisor": 1, "bonus_multiplier": {"food": 2},
  "water_bonus_pct": 25, "water_bonus_radius": 2, "water_bonus_roles": ["windmill"]}}})";

// Amounts are per hour: 600 seconds make six collections, so one worker brings 10 × 6 = 60. Two
// nodes add 1 × 2 × 2 × 6 = 24, where the second 2 is the food multiplier, which does not touch
// the worker part. Water adds 25 percent of both, (60 + 24) × 0.25 = 21, for 105 in total.
TEST(Income, SitesAndTheWholeWorld) {
  Catalog c = book(kCollection);
  Income one = c.SiteIncome("windmill", 1, 0, false);
  EXPECT_DOUBLE_EQ(one.Workers, 60);
  Income nodes = c.SiteIncome("windmill", 1, 2, false);
  EXPECT_DOUBLE_EQ(nodes.Nodes, 24);
  Income wet = c.SiteIncome("windmill", 1, 2, true);
  EXPECT_DOUBLE_EQ(wet.Water, 21);
  EXPECT_DOUBLE_EQ(wet.Total(), 105);
  EXPECT_DOUBLE_EQ(c.SiteIncome("windmill", 0, 5, true).Total(), 0) << "no worker, no income";
  EXPECT_DOUBLE_EQ(c.SiteIncome("sawmill", 1, 0, true).Water, 0) << "not a water role";
  EXPECT_DOUBLE_EQ(c.SiteIncome("barracks", 3, 0, false).Total(), 0);
  // The expected product starts with 2.0 so that it is worked out in doubles; kMax * kMax as
  // integers would overflow inside the test itself.
  EXPECT_DOUBLE_EQ(c.SiteIncome("windmill", kMax, kMax, false).Nodes, 2.0 * kMax * kMax * 6) << "no overflow";

  // Unlike a single site, the world sum takes nodes without workers: 2 nodes still bring 24, and
  // water adds a quarter of that, 6. Negative counts bring nothing. Adding the 60 of the first
  // site gives the 90 below.
  Income w = c.WorldIncome("windmill", 0, 2, 0, 2);
  EXPECT_DOUBLE_EQ(w.Workers, 0);
  EXPECT_DOUBLE_EQ(w.Nodes, 24) << "no worker needed";
  EXPECT_DOUBLE_EQ(w.Water, 6);
  EXPECT_DOUBLE_EQ(c.WorldIncome("windmill", -5, -1, -1, -1).Total(), 0);
  EXPECT_DOUBLE_EQ(w.Add(one).Total(), 90);

  // The role and the percentage are not enough for a water bonus; the second rule set lacks the
  // radius and has none.
  EXPECT_TRUE(c.HasWaterBonus("windmill"));
  EXPECT_FALSE(book(R"({"economy": {"collection": {"water_bonus_pct": 25, "water_bonus_roles": ["windmill"]}}})")
                   .HasWaterBonus("windmill"));
  EXPECT_DOUBLE_EQ(book(R"({"economy": {"collection": {"interval_seconds": 90}}})").CollectionMinutes(), 1.5);
  EXPECT_DOUBLE_EQ(book("{}").SiteIncome("windmill", 1, 0, false).Total(), 0) << "no divisor, no income";
}

// An unknown site answers with an empty resource and node type 0, not with an error, so callers
// can ask about any role. The types 188 and 186 are the ones the map test below places around its
// site.
TEST(Income, SiteTable) {
  EXPECT_TRUE(IsWorkSite("gold_mine"));
  EXPECT_FALSE(IsWorkSite("barn"));
  EXPECT_EQ(SiteResource("sawmill"), "wood");
  EXPECT_EQ(SiteResource("barn"), "");
  EXPECT_EQ(SiteNode("windmill"), 188);
  EXPECT_EQ(SiteNode("iron_mine"), 186);
  EXPECT_EQ(SiteNode("barn"), 0);
}

// Wraps a list of entities in the snapshot message the map applies. Callers build the list with
// json::array, because a bare brace list may be read as an object when its items look like key and
// value pairs.
std::string entities(const json& list) {
  return json{{"type", "snapshot"}, {"entities", list}}.dump();
}

// Puts nodes at distances of one and two cells around one planned site, so that the node reach of
// one cell and the wider water reach can be told apart.
TEST(Income, NodesAroundAPlannedSite) {
  Map m([] { return int64_t{0}; });
  // Around (10, 10): berries beside it, berries two cells away, water two
  // cells away, a berry bush on the centre cell and one under a unit.
  ASSERT_TRUE(m.Apply("snapshot", entities(json::array({
      {{"id", 1}, {"type", 188}, {"class", "nature"}, {"x", 11}, {"y", 10}},
      {{"id", 2}, {"type", 188}, {"class", "nature"}, {"x", 9}, {"y", 9}},
      {{"id", 3}, {"type", 188}, {"class", "nature"}, {"x", 12}, {"y", 10}},
      {{"id", 4}, {"type", 194}, {"class", "nature"}, {"x", 10}, {"y", 12}},
      {{"id", 5}, {"type", 188}, {"class", "nature"}, {"x", 10}, {"y", 10}},
      {{"id", 6}, {"type", 188}, {"class", "unit"}, {"x", 10}, {"y", 11}},
      {{"id", 7}, {"type", 186}, {"class", "nature"}, {"x", 11}, {"y", 11}},
  }))).has_value());
  // The three cells are (11, 10), (9, 9) and (11, 11): diagonal neighbours count as one cell away,
  // and the entity of class unit at (10, 11) is left out although its type matches.
  auto near = m.NatureNear(10, 10, 1);
  EXPECT_EQ(near.size(), 3u);
  EXPECT_FALSE(near.contains({10, 10})) << "never the centre cell";

  Catalog c = book(kCollection);
  // A node counts when its type is the one the site works, so the mill sees the two of type 188
  // beside it and the iron mine below only the 186 at (11, 11). The cell of type 194 two rows down
  // gives the water.
  NodesNear mill = c.NodesAround(m, "windmill", 10, 10);
  EXPECT_EQ(mill.Nodes, 2) << "a node two cells away is never a node";
  EXPECT_TRUE(mill.Water) << "water two cells away is within reach";
  NodesNear mine = c.NodesAround(m, "iron_mine", 10, 10);
  EXPECT_EQ(mine.Nodes, 1);
  EXPECT_FALSE(mine.Water) << "not a water role";
  EXPECT_EQ(c.NodesAround(m, "barn", 10, 10).Nodes, 0);
  // Without the water bonus the search radius stays one cell.
  NodesNear dry = book(R"({"economy": {"collection": {"water_bonus_radius": 2}}})").NodesAround(m, "windmill", 10, 10);
  // A water radius of 2 without a percentage is no bonus: the two adjacent nodes still count, but
  // the water stays unseen.
  EXPECT_EQ(dry.Nodes, 2);
  EXPECT_FALSE(dry.Water);
}

// ---- training and workers -------------------------------------------------

constexpr const char* kUnits = R"({"objects": [
  {"id": 100, "kind": "unit", "role": "militia", "race": 1, "buildable": true},
  {"id": 101, "kind": "unit", "role": "militia", "race": 3, "buildable": true},
  {"id": 102, "kind": "unit", "role": "knight", "race": 3, "buildable": true},
  {"id": 103, "kind": "unit", "role": "sage", "race": 3, "buildable": false},
  {"id": 104, "kind": "unit", "role": "potionist", "race": 3, "buildable": true},
  {"id": 105, "kind": "unit", "role": "king", "race": 3, "buildable": true},
  {"id": 106, "kind": "unit", "role": "thief", "race": 3, "buildable": true},
  {"id": 107, "kind": "unit", "role": "king", "race": 1, "buildable": true},
  {"id": 110, "kind": "unit", "role": "bowman", "race": 3, "buildable": true},
  {"id": 300, "kind": "unit", "role": "raider", "race": 6},
  {"id": 327, "kind": "unit", "role": "hero", "race": 0}
]})";

// From the barracks list 100 is of another race, 999 has no object and 103 is not buildable, which
// leaves three. The castle needs no list: it takes the king and the thief of the race, so 107, a
// king of race 1, is missing.
TEST(Training, ListsAndTiers) {
  Catalog c = decode(kUnits, R"({"training": {"trainable_at": {
      "barracks": [100, 101, 999, 102, 103, 104],
      "archery": [110, 102]}}})");
  std::vector<int64_t> ids;
  for (auto* o : c.TrainableAt("barracks", 3)) ids.push_back(o->ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{101, 102, 104})) << "race, kind and buildable kept, list order";
  ids.clear();
  for (auto* o : c.TrainableAt("castle", 3)) ids.push_back(o->ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{105, 106}));
  EXPECT_TRUE(c.TrainableAt("stable", 3).empty());
  EXPECT_TRUE(c.Trains("castle"));
  EXPECT_TRUE(c.Trains("archery"));
  EXPECT_FALSE(c.Trains("stable"));

  // The tier is the place in the list counted within the unit's own race, and ids without an
  // object take no place. That is why 101, 102 and 103 get 1, 2 and 3 although 100 and 999 stand
  // between or before them.
  struct Row {
    int64_t id, tier;
  } rows[] = {
      {100, 1},  // the first of its race
      {101, 1},
      {102, 2},  // third in the list, after one of another race and one of its own;
                 // listed at the archery too, where it would be 2 as well: one fixed answer
      {103, 3},  // not buildable, still counted and tiered
      {104, 1},  // the potionist whatever the lists say
      {110, 1},
      {105, 0},  // in no list
      {999, 0},  // no object
  };
  for (const auto& r : rows) EXPECT_EQ(c.UnitTier(r.id), r.tier) << r.id;
}

// A unit listed at two buildings keeps the tier of the same list every time,
// so its card cannot flicker between two answers.
TEST(Training, TierOfAUnitAtTwoBuildingsIsFixed) {
  // The two lists disagree on purpose: 102 is first at the archery and would be third at the
  // barracks. Decoding again and again would expose an answer that depends on the iteration order
  // of an unordered container.
  Catalog c = decode(kUnits, R"({"training": {"trainable_at": {"barracks": [101, 110, 102], "archery": [102]}}})");
  const int64_t first = c.UnitTier(102);
  EXPECT_EQ(first, 1) << "the lists are walked by role: the archery's list decides";
  for (int i = 0; i < 5; ++i) {
    Catalog again = decode(kUnits, R"({"training": {"trainable_at": {"barracks": [101, 110, 102], "archery": [102]}}})");
    EXPECT_EQ(again.UnitTier(102), first);
  }
}

// The table holds the highest tier for each building level, starting at level 1; levels outside it
// use its nearest end. LevelForTier reads it backwards: tier 2 first appears at level 3, and 0
// means that no level reaches the tier. The tech list starts at tier 2, since tier 1 needs none.
TEST(Training, TiersLevelsAndTechs) {
  Catalog c = book(R"({"training": {"max_tier_by_level": [1, 1, 2, 3], "require_military_science": true,
                                    "tier_techs": [70, 71]}})");
  int64_t maxAt[][2] = {{0, 1}, {1, 1}, {3, 2}, {4, 3}, {99, 3}};
  for (auto [level, want] : maxAt) EXPECT_EQ(c.MaxTierAt(level), want) << level;
  int64_t levelFor[][2] = {{1, 1}, {2, 3}, {3, 4}, {4, 0}};
  for (auto [tier, want] : levelFor) EXPECT_EQ(c.LevelForTier(tier), want) << tier;
  int64_t tech[][2] = {{1, 0}, {2, 70}, {3, 71}, {4, 0}};
  for (auto [tier, want] : tech) EXPECT_EQ(c.TierTech(tier), want) << tier;
  EXPECT_EQ(book(R"({"training": {"tier_techs": [70]}})").TierTech(2), 0) << "only with military science";
  EXPECT_EQ(book("{}").MaxTierAt(3), 0);
}

// Here the growth is the whole ratio, unlike the tower percentages: 150 means × 1.5, so 60 becomes
// 90 and then 135. A role in tier_seconds ignores its entry in seconds_by_kind, so the 999 never
// shows; the ram uses its 300 at any tier and the unlisted scout the default 45.
TEST(Training, SecondsRoundTwiceAndFactorsMultiply) {
  const char* rules = R"({"training": {"tier_seconds": {"knight": 60}, "tier_growth_pct": 150, "round_seconds": 5,
                                       "seconds_by_kind": {"ram": 300, "knight": 999}, "seconds_default": 45}})";
  Catalog c = decode(R"({"train_factors": {"tiered": 2, "siege": 3, "king_thief": 0}})", rules);
  EXPECT_EQ(c.trainSecondsBase("knight", 1), 60);
  EXPECT_EQ(c.trainSecondsBase("knight", 2), 90);
  EXPECT_EQ(c.trainSecondsBase("knight", 3), 135);
  EXPECT_EQ(c.trainSecondsBase("ram", 3), 300);
  EXPECT_EQ(c.trainSecondsBase("scout", 1), 45);
  EXPECT_EQ(c.TrainSeconds("knight", 3), 270) << "tiered factor 2";
  EXPECT_EQ(c.TrainFactor("siege"), 3);
  EXPECT_EQ(c.TrainFactor("king"), 1) << "a factor of 0 counts as 1";
  EXPECT_EQ(c.TrainFactor("transport"), 1);
  EXPECT_EQ(c.TrainFactor(""), 1);
  EXPECT_EQ(c.trainSecondsBase("knight", 5'000'000'000), kMax) << "a huge tier saturates, at once";

  // The step of 5 is applied before the divisor: 135 is already a multiple of 5, then 135 / 2 =
  // 67.5 is rounded again. The result need not be a multiple of 5.
  Catalog slow = book(R"({"training": {"tier_seconds": {"knight": 60}, "tier_growth_pct": 150, "round_seconds": 5,
                                      "speed_divisor": 2}})");
  EXPECT_EQ(slow.trainSecondsBase("knight", 3), 68) << "67.5 rounds half away from zero";
  EXPECT_EQ(slow.TrainSeconds("knight", 3), 68) << "no train_factors: unchanged";
  // A growth of 10 leaves a tenth per tier, so tier 4 comes to 0.001 seconds, rounds to 0 and is
  // raised to 1.
  Catalog fast = book(R"({"training": {"tier_seconds": {"knight": 1}, "tier_growth_pct": 10, "speed_divisor": 9}})");
  EXPECT_EQ(fast.trainSecondsBase("knight", 4), 1) << "never below one second";
  Catalog flat = book(R"({"training": {"tier_seconds": {"knight": 60}, "tier_growth_pct": 0,
                                      "seconds_by_kind": {"knight": 80}}})");
  EXPECT_EQ(flat.trainSecondsBase("knight", 3), 80) << "no growth: the plain seconds";
}

// The castle keeps its own limit at any level. Other buildings gain queue_per_level for each level
// above the first: 5 + 2 × 3 = 11 at level 3.
TEST(Training, Queues) {
  Catalog c = book(R"({"training": {"max_queue": 5, "max_castle_queue": 2, "queue_per_level": 3}})");
  EXPECT_EQ(c.QueueLimit("castle"), 2);
  EXPECT_EQ(c.QueueLimit("barracks"), 5);
  EXPECT_EQ(c.QueueLimitAt("castle", 9), 2);
  EXPECT_EQ(c.QueueLimitAt("barracks", 1), 5);
  EXPECT_EQ(c.QueueLimitAt("barracks", 3), 11);
  EXPECT_EQ(c.QueueLimitAt("barracks", kMax), kMax);
}

// Two workers are free of growth, then each further one multiplies by 1.5: 100, 150, 225. The gold
// part follows the same factor, 3 × 2.25 = 6.75, and is rounded on its own.
TEST(Workers, PricesTimesAndCounts) {
  Catalog c = book(R"({"economy": {"workers": {"cost": {"farmer": {"food": 100, "gold": 3}, "lumberjack": {"wood": 1}},
      "free_count": 2, "cost_growth": 1.5, "starting_workers": 4, "base_seconds": 30, "flat_count": 2,
      "step_seconds": 10, "cap_count": 5, "cap_seconds": 99}},
      "buildings": {"work_slots": [2, 4, 6]}})");
  EXPECT_EQ(c.WorkerCostFor(1, 2).Food, 100);
  EXPECT_EQ(c.WorkerCostFor(1, 3).Food, 150);
  EXPECT_EQ(c.WorkerCostFor(1, 4).Food, 225);
  EXPECT_EQ(c.WorkerCostFor(1, 4).Gold, 7) << "6.75 rounded";
  EXPECT_EQ(c.WorkerCostFor(1, 200).Food, 1'000'000'000'000'000) << "capped at 10^15";
  EXPECT_EQ(c.WorkerCostFor(1, kMax).Food, 1'000'000'000'000'000);
  // A worker kind without a price entry costs nothing, as does a kind outside 1 to 4, so a zero
  // price alone does not prove that the kind exists.
  EXPECT_TRUE(IsZero(c.WorkerCost(2)));
  EXPECT_TRUE(IsZero(c.WorkerCost(0)));
  EXPECT_EQ(c.WorkerCost(4).Wood, 1);
  Catalog flat = book(R"({"economy": {"workers": {"cost": {"farmer": {"food": 100}}, "cost_growth": 1}}})");
  EXPECT_EQ(flat.WorkerCostFor(1, 50).Food, 100) << "a growth of exactly 1 never raises the price";

  // Times depend on the workers beyond the starting 4: at 7 that is 3, one past the flat 2, so 30
  // + 10 = 40. At 10 it is 6, past the cap of 5, and the fixed 99 applies. The kMin row would
  // overflow if the subtraction did not saturate.
  int64_t secs[][2] = {{4, 30}, {6, 30}, {7, 40}, {9, 60}, {10, 99}, {kMin, 30}};
  for (auto [have, want] : secs) EXPECT_EQ(c.WorkerSeconds(have), want) << have;

  int64_t slots[][2] = {{0, 2}, {2, 4}, {3, 6}, {9, 6}};
  for (auto [level, want] : slots) EXPECT_EQ(c.WorkSlots(level), want) << level;

  // The idle and working lists are in another order than the worker kinds, so each slot holds a
  // different number: kind 2 must read the third slot and kind 3 the second. With 5 working and 7
  // in hotels, the gold miners stop at 0 and do not go negative.
  Player p;
  p.Idle = {1, 2, 3, 4};
  p.Working = {10, 20, 5, 40};
  p.HotelWorkers = 7;
  EXPECT_EQ(WorkersOfKind(&p, 2).Idle, 3);
  EXPECT_EQ(WorkersOfKind(&p, 2).Working, 0) << "hotel workers are not at the mines";
  EXPECT_EQ(WorkersOfKind(&p, 3).Working, 20);
  EXPECT_EQ(WorkersOfKind(&p, 1).Idle, 1);
  EXPECT_EQ(WorkersOfKind(&p, 5).Idle, 0);
  EXPECT_EQ(WorkersOfKind(nullptr, 1).Idle, 0);
  EXPECT_EQ(WorkerName(2), "Gold miner");
  EXPECT_EQ(WorkerName(0), "");
  EXPECT_EQ(WorkerKindAt("sawmill"), 4);
  EXPECT_EQ(WorkerKindAt("barn"), 0);
}

// ---- unit kinds, kings and attack energy ----------------------------------

TEST(Units, KindsLabelsRangesAndKings) {
  // Kinds and ranges come from the by_id rules, not from the catalog objects: 111, 302 and 303
  // have no object and are still labelled.
  Catalog c = decode(kUnits, R"({
    "training": {"trainable_at": {"barracks": [100, 101, 102]}, "king_tech": 55, "thief_tech": 56},
    "objects": {"by_id": {
      "101": {"unit": {"class": "infantry", "range": 0}},
      "102": {"unit": {"class": "cavalry", "range": 1}},
      "104": {"unit": {"class": "science", "range": 4}},
      "105": {"unit": {"special": "king"}},
      "106": {"unit": {"special": "thief"}},
      "110": {"unit": {"class": "ranged", "special": "catapult", "range": 6}},
      "111": {"unit": {"class": "siege"}},
      "300": {"unit": {"class": "ranged"}},
      "302": {"unit": {}},
      "303": {"unit": {"class": "cavalry"}},
      "0100": {"unit": {"class": "ranged"}},
      "112": {"unit": null}
    }}})");
  // The label adds the tier to the kind only for tiered units. A range of 0 or no range counts as
  // 1. The rows from 300 on get their tier from the id, 300 as T1 and 303 as T4, and a unit
  // without a class is Infantry. A null unit entry reads like no entry, with an empty kind.
  struct Row {
    int64_t id;
    const char* kind;
    const char* label;
    int64_t range;
  } rows[] = {
      {101, "Infantry", "Infantry (T1)", 1},
      {102, "Cavalry", "Cavalry (T2)", 1},
      {104, "Science", "Science (T1)", 4},  // the potionist
      {105, "Castle unit", "Castle unit", 1},
      {106, "Castle unit", "Castle unit", 1},
      {110, "Siege", "Siege", 6},  // the special before the class, and no tier
      {111, "Siege", "Siege", 1},
      {300, "Archer", "Archer (T1)", 1},
      {302, "Infantry", "Infantry (T3)", 1},  // the Ruined: tier from the id
      {303, "Cavalry", "Cavalry (T4)", 1},
      {100, "", "", 1},  // "0100" is not the decimal form of 100
      {112, "", "", 1},
      {999, "", "", 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(c.UnitKind(r.id), r.kind) << r.id;
    EXPECT_EQ(c.UnitLabel(r.id), r.label) << r.id;
    EXPECT_EQ(c.AttackRange(r.id), r.range) << r.id;
  }
  EXPECT_TRUE(c.IsKing(105));
  EXPECT_FALSE(c.IsKing(106));
  EXPECT_FALSE(c.IsKing(999));
  // The tech is found through the object's role: 107 has no by_id entry and still needs the king's
  // tech. Units that are neither king nor thief, and unknown ids, need none.
  EXPECT_EQ(c.CastleUnitTech(105), 55);
  EXPECT_EQ(c.CastleUnitTech(107), 55);
  EXPECT_EQ(c.CastleUnitTech(106), 56);
  EXPECT_EQ(c.CastleUnitTech(101), 0);
  EXPECT_EQ(c.CastleUnitTech(999), 0);
}

// The default cost is a percentage of the energy, 7 percent of 50 being 3.5, rounded to 4. It
// applies to units without a value of their own, such as unit 1 here.
TEST(Units, AttackEnergy) {
  const char* units = R"({"objects": {"by_id": {"7": {"unit": {"attack_energy": 9}}, "327": {"unit": {"attack_energy": 4}}}},
                          "empires": {"heroes": {"attack_energy": 0}}, "combat": {"attack_energy_pct": %d}})";
  // The JSON text is itself the printf format, so the %d must stay its only percent sign, and the
  // filled text must fit the 512 bytes or it would be cut off and fail to parse.
  auto with = [&](int pct) {
    char buf[512];
    std::snprintf(buf, sizeof buf, units, pct);
    return book(buf);
  };
  Catalog c = with(7);
  EXPECT_EQ(c.AttackEnergy(1, 50), 4) << "3.5 rounded up";
  EXPECT_EQ(with(0).AttackEnergy(1, 50), 1) << "never below 1";
  EXPECT_EQ(with(-5).AttackEnergy(1, 50), 1);
  EXPECT_EQ(c.AttackEnergy(1, 0), 0) << "no energy";
  EXPECT_EQ(c.AttackEnergy(7, 50), 9) << "the unit's own rule";
  // The entry of 4 for id 327 does not win over the empire rules, and their 0 is taken as it
  // stands: the lower bound of 1 belongs to the percentage rule.
  EXPECT_EQ(c.AttackEnergy(HeroID, 50), 0) << "the hero's comes from the empire rules, whatever it is";
  // 100 percent of kMax must come back exactly, so the product with the percentage may not
  // overflow on the way.
  EXPECT_EQ(with(100).AttackEnergy(1, kMax), kMax);
}

}  // namespace
}  // namespace qm::game
