// A play scene for the economy's tests: the action column's scene (ada's
// record, the embedded art, orders kept in a list) with the economy
// installed, a world model on a fixed clock, and a rule book that pays
// 10 an hour a worker, 5 a gold node, 3 a tree and 4 a bush beside a site,
// and 20 % more by water for windmills and sawmills.
#pragma once

#include <cstdint>
#include <memory>

#include "core/game/map.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/orders_testing.h"

namespace qm::desk::testing {

// The store's test of a usable item, as the store gives it (the store lies above the economy).
inline bool storeUsable(const nlohmann::json* it) {
  return it && inv::yes(*it, "on_map") && inv::num(*it, "count") > 0 && inv::num(*it, "limit") != 0 &&
         inv::num(*it, "left") != 0;
}

class econTest : public ordersTest {
 protected:
  static constexpr int64_t nowMs = 1'765'000'000'000;

  void SetUp() override {
    ordersTest::SetUp();
    installEconomy();
    s->m = std::make_shared<game::Map>([] { return nowMs; });
    auto& c = cat->Book.Economy.Collection;
    c.IntervalSeconds = 3600, c.BasePerWorker = 10, c.Divisor = 1;
    c.BonusMultiplier = {{"gold", 5}, {"wood", 3}, {"food", 4}, {"iron", 4}};
    c.WaterBonusPct = 20, c.WaterBonusRadius = 2, c.WaterBonusRoles = {"windmill", "sawmill"};
    cat->Book.Buildings.HotelWorkers = {2, 4, 6};
    auto obj = [&](int64_t id, const char* kind, const char* role, const char* name) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = kind, o.Role = role, o.Name = name;
    };
    obj(20, "building", "gold_mine", "Gold Mine");
    obj(21, "building", "windmill", "Windmill");
    obj(22, "building", "hotel", "Hotel");
    obj(23, "building", "iron_mine", "Iron Mine");
    obj(187, "nature", "gold_node", "Gold node");
    obj(188, "nature", "berry_bush", "Berry bush");
    cat->index();
    me->MaxStorage = 5000;
  }
  void TearDown() override {
    resPicHook = nullptr;
    ordersTest::TearDown();
  }
  // A site of ada's with workers, nodes beside it and the water flag.
  static nlohmann::json site(int64_t id, int type, int workers, int bonus, bool water, int64_t readyAt = 0) {
    nlohmann::json e = ent(id, type, "building", 1001, 10 + int(id % 20), 10);
    e["workers"] = workers, e["bonus"] = bonus, e["water"] = water, e["ready_at"] = readyAt;
    return e;
  }
  static nlohmann::json unit(int64_t id, double upkeep) {
    nlohmann::json e = ent(id, 50, "unit", 1001, 30 + int(id % 20), 30);
    e["upkeep"] = upkeep;
    return e;
  }
  // Presses the open dialog's button of that label (closing the dialog first, as a press does).
  void press(const std::string& label) {
    ASSERT_TRUE(s->dlg);
    auto d = s->dlg;
    s->dlg.reset();
    for (auto& b : d->buttons)
      if (b.label == label) {
        if (b.fn) b.fn();
        return;
      }
    FAIL() << "no button " << label;
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "economy/" + name); }
};

}  // namespace qm::desk::testing
