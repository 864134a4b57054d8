// A play scene for the buildings room's tests: the orders room's scene
// (no link, orders kept and answered by hand, ada's castle at (6, 6) with a
// castle radius of 5) with every kind of the build menu for her race, the
// rule book's bunker, house, barn, hotel, scout tower and water rules, and
// the buildings room's slots installed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/buildings/install.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/orders_testing.h"

namespace qm::desk::testing {

class buildingsTest : public ordersTest {
 protected:
  void SetUp() override {
    ordersTest::SetUp();
    installBuildings();
    addPanelPicIcons();
    sceneAssets = [this](playScene&) { return g.assets.get(); };
    int64_t id = 100;
    for (const char* role : {"house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine", "hotel", "barracks",
                             "archery", "stable", "workshop", "lab", "market", "armory", "scout_tower", "bunker",
                             "gate", "adventure_center"}) {
      game::CatObject& o = cat->Objects[++id];
      o.ID = id, o.Kind = "building", o.Role = role, o.Buildable = true, o.Race = 3;
      o.Name = std::string(1, char(std::toupper(role[0]))) + std::string(role + 1);
      for (char& c : o.Name)
        if (c == '_') c = ' ';
      o.Cost = game::Resources{50, 0, 0, 100};
      byRole[role] = id;
    }
    obj(186, "nature", "iron_node"), obj(187, "nature", "gold_node"), obj(188, "nature", "berries");
    obj(194, "nature", "water");
    me->Race = 3;
    game::Book& b = cat->Book;
    b.Bunker.PeriodSeconds = 5, b.Bunker.Damage = 20, b.Bunker.Radius = 2, b.Bunker.LevelRange = {1, 2};
    b.Buildings.HousePop = {10, 20, 30}, b.Buildings.BarnStorage = {5000, 10000, 20000};
    b.Buildings.HotelWorkers = {2, 4, 7}, b.Buildings.WorkSlots = {5, 7, 9};
    b.ScoutTower.Mult = {100, 150, 200};
    auto& c = b.Economy.Collection;
    c.IntervalSeconds = 600, c.BasePerWorker = 10, c.Divisor = 1;
    c.BonusMultiplier = {{"food", 2}, {"iron", 1}, {"gold", 1}, {"wood", 2}};
    c.WaterBonusPct = 25, c.WaterBonusRadius = 2, c.WaterBonusRoles = {"windmill", "house", "hotel"};
    cat->index();
  }
  void TearDown() override {
    bldNow = [] { return bldClock::now(); };
    ordersTest::TearDown();
  }
  void obj(int64_t id, const char* kind, const char* role) {
    game::CatObject& o = cat->Objects[id];
    o.ID = id, o.Kind = kind, o.Role = role, o.Name = role;
  }
  const game::CatObject& kind(const std::string& role) { return cat->Objects.at(byRole.at(role)); }
  // Shows only the cells of the rectangle [x0, y0, x1, y1].
  void fog(int x0, int y0, int x1, int y1) {
    ASSERT_TRUE(s->m->Apply("vision", nlohmann::json{{"type", "vision"}, {"rect", {0, 0, 255, 255}},
                                                     {"visible", {{x0, y0, x1, y1}}}}
                                          .dump()));
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "buildings/" + name); }
  std::map<std::string, int64_t> byRole;
};

}  // namespace qm::desk::testing
