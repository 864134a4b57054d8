// A play scene for the action column's tests: no link, the orders it sends
// kept in a list and answered by hand, the embedded art, a small rules
// catalog (castle radius 5, a sawmill with two upgrades, a barracks, a
// castle, a tree, a worker unit) and ada's record with her castle at (6, 6).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk::testing {

// The play scene with no link at 1280 × 720, the play hooks reset: the
// orders it sends kept in out and answered by hand.
class orderListTest : public playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    nlohmann::json fields;
  };
  std::vector<sent> out;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      out.push_back({id, std::string(op), f});
    };
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  void drain() {
    while (auto f = g.events->take()) f();
  }
};

// The same with the embedded art and the action column.
class keptOrdersTest : public orderListTest {
 protected:
  void SetUp() override {
    orderListTest::SetUp();
    installOrderColumn();
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    sceneNoticeTip = nullptr;
    sceneTapTip = nullptr;
    sceneAssets = nullptr;
    sceneTutMark = nullptr;
    phoneStyle = false;
    orderListTest::TearDown();
  }
  // Answers order id with data, or refuses it with that code.
  void answer(int64_t id, const nlohmann::json& data, const std::string& refusal = "") {
    nlohmann::json r = {{"type", "result"}, {"id", id}, {"ok", refusal.empty()}};
    if (refusal.empty()) r["data"] = data;
    else r["error"] = refusal, r["message"] = "world: " + refusal;
    s->onResult(r.dump());
    drain();
  }
};

class ordersTest : public keptOrdersTest {
 protected:
  std::shared_ptr<game::Catalog> cat;
  std::shared_ptr<game::Player> me;

  void SetUp() override {
    keptOrdersTest::SetUp();
    if (HasFatalFailure()) return;
    cat = std::make_shared<game::Catalog>();
    cat->Book.Castle.Radius = 5;
    cat->Book.Economy.BuildSeconds = 60;
    auto obj = [&](int64_t id, const char* kind, const char* role, const char* name) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = kind, o.Role = role, o.Name = name;
    };
    obj(99, "building", "castle", "Castle");
    obj(10, "building", "sawmill", "Sawmill");
    obj(11, "building", "barracks", "Barracks");
    obj(12, "building", "armory", "Armory");
    obj(1, "nature", "tree", "Tree");
    obj(50, "unit", "soldier", "Soldier");
    cat->Upgrades["sawmill"] = {game::Upgrade{{0, 0, 120, 80}, 300, 0}, game::Upgrade{{0, 0, 400, 300}, 900, 7}};
    cat->Upgrades["castle"] = {game::Upgrade{{0, 0, 500, 500}, 600, 0}, game::Upgrade{{0, 0, 900, 900}, 900, 0}};
    cat->Techs.push_back(game::Tech{.ID = 7, .Name = "Steel Saws"});
    cat->index();
    s->cat = cat;
    me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Handle = "ada";
    me->Castles = {game::XY{6, 6, 0}};
    me->Gold = 1000, me->Wood = 1000, me->Iron = 1000, me->Food = 1000;
    me->Pop = 5, me->MaxPop = 20;
    s->me = me;
    s->cx = 6, s->cy = 6, s->cell = 48;
    kit.recording = true;
    phoneStyle = true;  // the play scene's bronze look
  }
  void snapshot(const nlohmann::json& ents) {
    ASSERT_TRUE(s->m->Apply(
        "snapshot", nlohmann::json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
  }
  static nlohmann::json ent(int64_t id, int type, const char* cls, int64_t owner, int x, int y, int level = 1) {
    return {{"id", id}, {"type", type}, {"class", cls}, {"owner", owner}, {"x", x}, {"y", y}, {"level", level}};
  }
  // Whether a label was drawn (headings, notes, bars and rows note theirs).
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "orders/" + name); }
};

}  // namespace qm::desk::testing
