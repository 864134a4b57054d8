// A play scene for the army room's tests: no link (orders are kept in a list
// and answered by hand), the embedded art, a fixed clock for the world model,
// the exposure watch and the pulse, a small rules catalog (one unit of each
// troop type for race 3, a laboratory unit, a potionist, a king) and ada's
// record.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/army/install.h"
#include "internal/desk/army/state.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk::testing {

// The world's clock in these tests (server ms).
inline constexpr int64_t armyT0 = 1'700'000'000'000;

// Gives a test a scene with a known catalog, map and player on top of the base fixture's kept
// orders. SetUp points the army hooks at fixed clocks, and time for armyNow moves only when a test
// changes the clock member. A test can fill the map through snapshot with records from unitAt, act
// on the scene, then look up what was sent with last and count. TearDown puts the hooks back
// before the base fixture is taken down.
class armyTest : public keptOrdersTest {
 protected:
  std::shared_ptr<game::Catalog> cat;
  std::shared_ptr<game::Player> me;
  // armyNow reads this member at every call, so a test lets time pass by adding to it. It starts
  // 1000 hours after the clock's zero, which leaves a default time_point far in the past.
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);

  void SetUp() override {
    keptOrdersTest::SetUp();
    // A fatal assertion in the base set-up leaves only that function, so without this check the
    // code below would go on with a half-built scene.
    if (HasFatalFailure()) return;
    installArmy();
    armyNow = [this] { return clock; };
    armyWallMs = [] { return int64_t(0); };
    cat = std::make_shared<game::Catalog>();
    // Enters a unit in both places under one number: Objects by the integer and the rule book by
    // its text, so 76 is also "76". Range starts at 1 and special stays empty unless given.
    auto unit = [&](int64_t id, const char* role, const char* name, int64_t atk, int64_t def, const char* cls,
                    const char* special = "") {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = "unit", o.Role = role, o.Name = name, o.Race = 3, o.Buildable = true;
      o.Stats = game::ObjStats{100, 100, atk, def};
      o.Movement = game::ObjMovement{4, 1};
      game::UnitRule r;
      r.Class = cls, r.Special = special, r.Range = 1;
      cat->Book.Objects.ByID[std::to_string(id)].Unit = r;
    };
    unit(76, "militia", "Militia", 8, 6, "infantry");
    unit(77, "pikeman", "Pikeman", 11, 10, "infantry");
    unit(78, "bowman", "Bowman", 9, 3, "ranged");
    unit(80, "knight", "Knight", 16, 12, "cavalry");
    unit(81, "ram", "Ram", 40, 20, "siege", "ram");
    unit(83, "king", "King", 20, 20, "", "king");
    unit(85, "potionist", "Potionist", 0, 2, "science");
    unit(90, "golem", "Golem", 20, 10, "science");
    // These two must follow the unit calls above, which create the rules being changed here and
    // set their range to 1.
    cat->Book.Objects.ByID["78"].Unit->Range = 3;
    cat->Book.Objects.ByID["85"].Unit->Range = 3;
    cat->Book.Training.TrainableAt["barracks"] = {76, 77, 78, 80};
    cat->Book.Training.TrainableAt["siege"] = {81};
    cat->Book.Training.TrainableAt["castle"] = {83};
    cat->Book.Training.TrainableAt["lab"] = {85, 90};
    game::CatObject& b = cat->Objects[11];
    b.ID = 11, b.Kind = "building", b.Role = "barracks", b.Name = "Barracks", b.Race = 3, b.Buildable = true;
    // Runs once the last object and training list is in, so that it sees them all.
    cat->index();
    s->cat = cat;
    s->m = std::make_shared<game::Map>([] { return armyT0; });
    me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Handle = "ada";
    s->me = me;
    s->cx = 100, s->cy = 100;
    kit.recording = true;
    phoneStyle = true;
  }
  void TearDown() override {
    // The hook set in SetUp captured this fixture, so it has to be replaced before the fixture is
    // gone.
    armyNow = [] { return std::chrono::steady_clock::now(); };
    armyWallMs = nullptr;
    keptOrdersTest::TearDown();
  }
  // The server time sent equals the map's own fixed clock, so the two do not drift apart. A
  // refused snapshot ends this helper and marks the test failed, but the calling test runs on
  // unless it checks.
  void snapshot(const nlohmann::json& ents) {
    ASSERT_TRUE(s->m->Apply(
        "snapshot", nlohmann::json{{"type", "snapshot"}, {"server_time", armyT0}, {"entities", ents}}.dump()));
  }
  // The last order of that op, or none.
  const sent* last(std::string_view op) const {
    for (auto it = out.rbegin(); it != out.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  int count(std::string_view op) const {
    int n = 0;
    for (const auto& o : out) n += o.op == op;
    return n;
  }
  // The default owner is ada's id, so the unit is her own; pass another owner for a stranger. Hit
  // points (60 of 100) and energy (50 of 100) are both below full.
  static nlohmann::json unitAt(int64_t id, int type, int x, int y, int64_t owner = 1001) {
    return {{"id", id}, {"type", type}, {"class", "unit"}, {"owner", owner}, {"x", x}, {"y", y}, {"level", 1},
            {"hp", 60}, {"max_hp", 100}, {"energy", 50}, {"max_energy", 100}};
  }
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "army/" + name); }
};

}  // namespace qm::desk::testing
