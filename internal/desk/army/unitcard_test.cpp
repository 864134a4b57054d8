// The unit card's rules (laboratory levels, reach, upkeep, energy) and its
// tiles and drawing.
#include "internal/desk/army/unitcard.h"

#include <gtest/gtest.h>

#include <climits>

#include "internal/desk/army/army_testing.h"
#include "internal/desk/play/energy.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// GoogleTest does not take TEST and TEST_F under one suite name, so the rules that need no scene
// stand apart from the unitCard fixture below.
TEST(unitCardRules, LevelledStatsReachAndUpkeep) {
  EXPECT_EQ(labStatOf(20, 3, 10), 24) << "20 × 1.1 × 1.1 = 24.2";
  EXPECT_EQ(labStatOf(100, 3, 10), 121);
  EXPECT_EQ(labStatOf(20, 1, 10), 20);
  // 1000 doubled 54 times already passes int64, far short of the 999 steps that level 1000 allows,
  // so the held level alone would not be enough.
  EXPECT_EQ(labStatOf(1000, INT64_MAX, 100), INT64_MAX) << "a huge level is held, not looped or wrapped";
  struct {
    double perDay;
    const char* want;
  } up[] = {{0.1, "<0.01"}, {12, "0.5"}, {1.2, "0.05"}, {240, "10"}, {1, "0.04"}, {0, "0"}};
  // A day's food is divided by 24: 0.1 gives 0.0042 and falls under the smallest amount shown, 1
  // gives 0.0417 and shows as 0.04, and a true 0 stays "0" rather than "<0.01".
  for (const auto& c : up) EXPECT_EQ(upkeepPerHour(c.perDay), c.want) << c.perDay;
  game::Entity e;
  e.EnergyRate = 0.01;
  // The rate is per second: 0.01 × 3600 = 36 an hour.
  EXPECT_EQ(energyTip(e), "Energy (+36 / hr)");
  e.EnergyRate = 0;
  EXPECT_EQ(energyTip(e), "Energy");
}

TEST(unitCardRules, EnergyNowIsHeldAtTheMaximumThenAtZero) {
  game::Entity e;
  e.Energy = 50, e.MaxEnergy = 60, e.EnergyRate = 0.01, e.EnergyAt = 1'000'000;
  // EnergyAt and the time asked for are in milliseconds: 2,000,000 ms are 2000 s, worth 20 energy
  // at 0.01 a second.
  EXPECT_EQ(energyNow(e, 1'000'000 + 2'000'000), 60) << "50 + 20 = 70, held at 60";
  EXPECT_EQ(energyNow(e, 1'000'000 + 500'000), 55);
  e.MaxEnergy = 0;
  EXPECT_EQ(energyNow(e, 3'000'000), 0);
  // A negative maximum shows the order: 70 capped at -5 and then raised to 0 gives 0, while
  // raising first and capping last would give -5.
  e.MaxEnergy = -5;
  EXPECT_EQ(energyNow(e, 3'000'000), 0);
}

class unitCard : public testing::armyTest {};

TEST_F(unitCard, ALabUnitsLevelRaisesAttackAndRangeWithTheDefaultNumbers) {
  cat->Objects[90].Stats->Attack = 20;
  cat->Book.Objects.ByID["90"].Unit->Range = 2;
  cat->index();
  game::Entity e;
  e.Type = 90, e.Class = "unit", e.LabMax = 5, e.Level = 3, e.HP = 80, e.MaxHP = 100;
  EXPECT_EQ(labNumbers(cat.get()), (std::pair<int64_t, int64_t>{10, 1}));
  // Range 2 plus 1 for each of the two levels above the first.
  EXPECT_EQ(unitReach(cat.get(), e), 4);
  const auto tiles = unitCardTiles(*s, true, e);
  auto value = [&](const char* pic) {
    for (const auto& t : tiles)
      if (t.pic == pic) return t.value;
    return std::string("-");
  };
  EXPECT_EQ(value("attack"), "24");
  EXPECT_EQ(value("range"), "4");
  // Without a catalog the reach still answers, from range 1.
  EXPECT_EQ(unitReach(nullptr, e), 3);
  // The level is held at 1000, yet 999 times half of int64's maximum would still overflow, so the
  // reach must be held too.
  e.Level = INT32_MAX;
  cat->Book.XP.Lab.RangePerLevel = INT64_MAX / 2;
  cat->Book.XP.Lab.StatPct = 1;
  EXPECT_EQ(unitReach(cat.get(), e), INT_MAX) << "held, never wrapped";
  img = canvas(320, 200);
  e.Level = 3;
  cat->Book.XP.Lab = {};
  drawUnitCardTiles(*s, img, unitCardTiles(*s, true, e), 0, 10, 310);
  shot(img, "card-lab");
}

TEST_F(unitCard, FiveTilesTakeThreeRowsAndSplitMoveAndAttack) {
  game::Entity e;
  e.Type = 76, e.Class = "unit", e.HP = 1200, e.MaxHP = 1500, e.Energy = 50, e.MaxEnergy = 100, e.Upkeep = 24;
  auto tiles = unitCardTiles(*s, true, e);
  std::vector<std::string> pics;
  for (const auto& t : tiles) pics.push_back(t.pic + (t.pic2.empty() ? "" : "+" + t.pic2));
  EXPECT_EQ(pics, (std::vector<std::string>{"hp", "energy", "upkeep", "attack", "defense", "speed", "steps+attackenergy"}));
  EXPECT_EQ(tiles[0].value, "1,200 / 1,500");
  img = canvas(320, 200);
  // Seven tiles, two to a row, take four rows of 30 px; the split tile counts once. Five take
  // three: 90 + 18 = 108.
  EXPECT_EQ(drawUnitCardTiles(*s, img, tiles, 0, 10, 310), 4 * 30 + 10 + 8);
  shot(img, "card-full");
  tiles.resize(5);
  img = canvas(320, 200);
  EXPECT_EQ(drawUnitCardTiles(*s, img, tiles, 0, 10, 310), 108);
  shot(img, "card-five");
  // Not full: health alone; nature shows none.
  EXPECT_EQ(unitCardTiles(*s, false, e).size(), 1u);
  e.Class = "nature";
  EXPECT_TRUE(unitCardTiles(*s, false, e).empty());
  EXPECT_EQ(drawUnitCardTiles(*s, img, {}, 0, 0, 310), 0);
}

}  // namespace
}  // namespace qm::desk
