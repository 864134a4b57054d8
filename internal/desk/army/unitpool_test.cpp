// The unit pool: its answer, description defaults, time left, the building
// choice and what a new answer does to it.
#include "internal/desk/army/unitpool.h"

#include <gtest/gtest.h>

#include "internal/desk/army/army_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::armyT0;

class unitPool : public testing::armyTest {
 protected:
  json pool(int n) {
    json units = json::array();
    const int64_t left[] = {-5, 90000, 86399, 300000};
    for (int i = 0; i < n; ++i)
      units.push_back({{"id", 18446744073709550000ULL + uint64_t(i)},
                       {"type", 76},
                       {"name", i == 1 ? "Bowman with a name far too long for its cell in the list" : "Militia"},
                       {"hp", 50},
                       {"max_hp", 60},
                       {"level", i == 2 ? 2 : 1},
                       {"expires", armyT0 + left[i % 4] * 1000},
                       {"trainers", i == 3 ? json::array()
                                           : json{{{"id", 5002}, {"name", "Barracks"}, {"x", 123}, {"y", 85}},
                                                  {{"id", 5003}, {"name", "Second Barracks"}, {"x", 10}, {"y", 11}}}}});
    return {{"max", 0}, {"count", n}, {"keep_seconds", 0}, {"energy_pct", 0}, {"units", units}};
  }
  void open() {
    s->nav.troopMenu = true;
    armyOf(*s).troopPoolOpen = armyOf(*s).troopPoolLoaded = true;
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    frame(x, y, click, [&] { drawTroopMenu(*s, g, img); });
    drain();
  }
};

TEST_F(unitPool, DefaultsTimeLeftAndExactIds) {
  auto p = readPool(pool(4).dump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Units[0].ID, 18446744073709550000ULL);
  const auto [a, b] = poolDescription(*p);
  EXPECT_NE(a.find("up to 50 units"), std::string::npos) << a;
  EXPECT_NE(a.find("3d 00h 00m"), std::string::npos) << a;
  EXPECT_NE(b.find("with 25% of its energy"), std::string::npos) << b;
  EXPECT_EQ(poolLeft(0), "any moment now");
  EXPECT_EQ(poolLeft(90000), "1d 01h 00m");
  EXPECT_FALSE(readPool("[1]"));
  EXPECT_FALSE(readPool(R"({"units": 3})"));
}

TEST_F(unitPool, TheListAndTheBuildingChoice) {
  open();
  loadPool(*s);
  answer(last("pool_state")->id, pool(4));
  draw();
  shot(img, "pool-list");
  // The building choice of the third unit.
  armyOf(*s).troopPoolPick = 18446744073709550002ULL;
  armyOf(*s).troopPoolPickAt = 2;
  draw();
  shot(img, "pool-pick");
  // A new answer that shifts the list closes the choice rather than swapping the unit.
  json shifted = pool(4);
  shifted["units"].erase(0);
  loadPool(*s);
  answer(last("pool_state")->id, shifted);
  EXPECT_EQ(armyOf(*s).troopPoolPick, 0u);
  // Spawning returns to the list at once and asks the pool again whatever the answer.
  const poolInfo p = *readPool(pool(4).dump());
  poolSpawn(*s, p.Units[0].Trainers[0], p.Units[0]);
  EXPECT_EQ(last("pool_spawn")->fields,
            (json{{"entity", 5002}, {"target", 18446744073709550000ULL}}));
  const int asked = count("pool_state");
  answer(last("pool_spawn")->id, {}, "no_room");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(count("pool_state"), asked + 1);
}

}  // namespace
}  // namespace qm::desk
