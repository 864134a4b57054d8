// The world side of settlers, castle relocation and the staff move over a
// real socket: what each order checks (ownership, a ready settler, the
// item's count and uses, free areas, far zones, busy towns, staff rights)
// and what it changes (the castle on the map, the zone's grid, the count).
#include "world/orders_testing.h"

#include "crypto.h"

namespace qm::peer {
namespace {

class WorldSettlers : public WorldOrders {
 protected:
  // A second castle of ada's at (180, 40) with a house and a militia whose
  // journey ends in its area; nothing keeps this town busy.
  void addTown() {
    WorldServer& w = *peer_->world();
    ASSERT_TRUE(w.change("add", {{"id", 9100}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 180},
                                 {"y", 40}, {"level", 1}}));
    ASSERT_TRUE(w.change("add", {{"id", 9101}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 182},
                                 {"y", 41}, {"level", 1}}));
    ASSERT_TRUE(w.change("add", {{"id", 9102}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 170}, {"y", 40},
                                 {"move", {{"to_x", 181}, {"to_y", 42}, {"arrives_at", peer_->nowMs() + 600000}}}}));
    // A tree where the house lands when the castle moves to zone 0's area (0, 0).
    ASSERT_TRUE(w.change("add", {{"id", 9103}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", 22}, {"y", 21}}));
  }
  static std::string code(const json& r) { return r.value("ok", false) ? "ok" : r.value("error", std::string("?")); }
};

TEST_F(WorldSettlers, RelocateCheckTellsABusyTownAndTheOrdersTheMoveCancels) {
  const json busy = ada_->order("relocate_check", {{"entity", 5001}});
  ASSERT_TRUE(busy.value("ok", false)) << busy.dump();
  EXPECT_FALSE(busy["data"].value("ok", true));
  EXPECT_EQ(busy["data"].value("reason", ""), "research is running in the castle");
  addTown();
  const json free = ada_->order("relocate_check", {{"entity", 9100}});
  EXPECT_TRUE(free["data"].value("ok", false)) << free.dump();
  EXPECT_EQ(free["data"].value("orders", 0), 1);
  EXPECT_EQ(code(ada_->order("relocate_check", {{"entity", 5101}})), "forbidden");  // mira's castle
  EXPECT_EQ(code(ada_->order("relocate_check", {{"entity", 5002}})), "not_castle");
  EXPECT_EQ(code(ada_->order("relocate_check", {{"entity", 999999}})), "not_found");
}

TEST_F(WorldSettlers, ARelocationPackMovesTheTownButNotItsTroops) {
  addTown();
  WorldServer& w = *peer_->world();
  const json use = {{"item", "relocation"}, {"on_spot", true}, {"entity", 9100}, {"n", 0}, {"x", 0}, {"y", 0}};
  EXPECT_EQ(code(ada_->order("item_use", use)), "no_item");
  w.grantItem(1001, "relocation", 2);
  EXPECT_EQ(code(ada_->order("item_use", use)), "limit") << "the world allows none in this period";
  ASSERT_TRUE(w.patchItem("relocation", {{"limit", 3}, {"left", 3}}));
  json taken = use;
  taken["x"] = 1, taken["y"] = 1;
  EXPECT_EQ(code(ada_->order("item_use", taken)), "area_taken");
  json busy = use;
  busy["entity"] = 5001;
  EXPECT_EQ(code(ada_->order("item_use", busy)), "busy");

  const json r = ada_->order("item_use", use);
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  const json castle = w.entity(9100), house = w.entity(9101);
  const std::int64_t dx = castle.value("x", 0) - 180, dy = castle.value("y", 0) - 40;
  // Zone 0 is no zone of the map: its area (0, 0) lies at (20, 20), and nothing stands round it.
  EXPECT_EQ(dx, -160) << castle.dump();
  EXPECT_EQ(dy, -20) << castle.dump();
  EXPECT_EQ(house.value("x", 0), 182 + dx);
  EXPECT_EQ(house.value("y", 0), 41 + dy);
  EXPECT_EQ(w.entity(9102).value("x", 0), 170) << "troops on the map stay";
  EXPECT_TRUE(w.entity(9103).is_null()) << "the tree on the house's new cell is cleared";
  for (const json& it : r["data"]["items"])
    if (it.value("id", "") == "relocation") {
      EXPECT_EQ(it.value("count", 0), 1);
    }
  const json grid = ada_->order("settler_areas", {{"n", 0}});
  EXPECT_EQ(grid["data"].value("cells", std::string()).substr(0, 1), "o") << grid.dump();
  // The area is the castle's now: the next move frees it.
  json back = use;
  back["x"] = 1, back["y"] = 0;
  ASSERT_TRUE(ada_->order("item_use", back).value("ok", false));
  EXPECT_EQ(ada_->order("settler_areas", {{"n", 0}})["data"].value("cells", std::string()).substr(0, 2), ".o");
}

TEST_F(WorldSettlers, ZonesComeFromTheJoinZonesWithTheirDistanceAndCastles) {
  const json r = ada_->order("settler_zones", {{"entity", 5001}});
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  const json& d = r["data"];
  EXPECT_EQ(d.value("placement", ""), "chosen");
  EXPECT_EQ(d.value("empire", ""), "Iron Pact");
  ASSERT_EQ(d["zones"].size(), 2u);
  const json &z0 = d["zones"][0], &z1 = d["zones"][1];
  EXPECT_EQ(z0.value("mine", 0), 1);
  EXPECT_FALSE(z0.value("far", true)) << "ada has a castle there";
  EXPECT_TRUE(z1.value("far", false)) << "two zones from zone 0";
  EXPECT_TRUE(z0.value("eligible", false));
  EXPECT_TRUE(z0.value("default", false));
  EXPECT_EQ(z0.value("villages", 0), 1);
  EXPECT_EQ(z0.value("empire_castles", 0), 1);
  EXPECT_EQ(z1.value("gx", 0), 2);
  bool own = false, ally = false;
  for (const json& m : d["marks"]) {
    own = own || (m.value("kind", "") == "own" && m.value("zone", -1) == 0 && m.value("col", -1) == 1);
    ally = ally || (m.value("kind", "") == "ally" && m.value("col", -1) == 3);
  }
  EXPECT_TRUE(own && ally) << d["marks"].dump();
}

TEST_F(WorldSettlers, ASettlerNeedsToBeReadyAndAFarZoneConfirmed) {
  WorldServer& w = *peer_->world();
  const json near = {{"entity", 5001}, {"n", 0}, {"area", {{"col", 0}, {"row", 0}}}};
  EXPECT_EQ(code(ada_->order("send_settler", near)), "no_settler");
  ASSERT_TRUE(w.change("update", {{"id", 5001}, {"ready_settlers", 2}}));
  EXPECT_EQ(code(ada_->order("send_settler", {{"entity", 5001}, {"n", 0}})), "bad_area") << "this world asks the area";
  json takenArea = near;
  takenArea["area"] = {{"col", 1}, {"row", 1}};
  EXPECT_EQ(code(ada_->order("send_settler", takenArea)), "area_taken");
  const json far = {{"entity", 5001}, {"n", 1}, {"area", {{"col", 0}, {"row", 1}}}};
  EXPECT_EQ(code(ada_->order("send_settler", far)), "settler_far");
  json sure = far;
  sure["confirm_far"] = true;
  const std::size_t castles = ada_->record()["castles"].size();
  const json r = ada_->order("send_settler", sure);
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  EXPECT_EQ(r["data"].value("zone", -1), 1);
  const json founded = w.entitiesIn("w1", r["data"].value("x", 0), r["data"].value("y", 0), r["data"].value("x", 0),
                                    r["data"].value("y", 0));
  ASSERT_EQ(founded.size(), 1u);
  EXPECT_EQ(founded[0].value("owner", 0), 1001);
  EXPECT_EQ(w.entity(5001).value("ready_settlers", 0), 1);
  EXPECT_EQ(ada_->record()["castles"].size(), castles + 1);

  // Where the world places castles itself, a settler names the zone only.
  ASSERT_TRUE(w.placement("w1", "random"));
  EXPECT_EQ(code(ada_->order("send_settler", near)), "bad_area");
  ASSERT_TRUE(ada_->order("send_settler", {{"entity", 5001}, {"n", 0}}).value("ok", false));
  EXPECT_EQ(code(ada_->order("send_settler", {{"entity", 5001}, {"n", 0}})), "no_settler");
}

TEST_F(WorldSettlers, OnlyATwoFactorSuperAdministratorMovesThings) {
  const json move = {{"entity", 5411}, {"to_x", 130}, {"to_y", 130}};
  EXPECT_EQ(code(ada_->order("admin_move", move)), "forbidden");
  // mira is a super administrator without two-factor sign-in.
  orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira.open());
  EXPECT_EQ(code(mira.order("admin_move", move)), "forbidden");
  const auto secret = unbase32(kOrdersGraceSecret);
  ASSERT_TRUE(secret);
  roomInStep();
  const std::int64_t step = peer_->nowMs() / 30000;
  // A world role, even the highest, is not enough.
  setAccount("grace", {{"world_roles", {{"w1", 3}}}});
  {
    orderSocket moderator(peer_->worldPort(), signIn("grace", "two factors are better", totpAt(*secret, step)));
    ASSERT_TRUE(moderator.open());
    EXPECT_EQ(code(moderator.order("admin_move", move)), "forbidden");
  }
  setAccount("grace", {{"super_admin", true}});
  orderSocket grace(peer_->worldPort(), signIn("grace", "two factors are better", totpAt(*secret, step + 1)));
  ASSERT_TRUE(grace.open());
  EXPECT_EQ(code(grace.order("admin_move", {{"entity", 5411}, {"to_x", 123}, {"to_y", 85}})), "occupied");
  EXPECT_EQ(code(grace.order("admin_move", {{"entity", 5411}, {"to_x", -1}, {"to_y", 5}})), "bad_target");
  ASSERT_EQ(code(grace.order("admin_move", move)), "ok");
  EXPECT_EQ(peer_->world()->entity(5411).value("x", 0), 130);

  // What a staff move takes: nature and ordinary buildings, also one whose
  // name only opens a bracket; never a castle, a unit, an empire's building
  // or a building under an empire's tag.
  WorldServer& w = *peer_->world();
  struct Case {
    json entity;
    const char* want;
  };
  std::int64_t x = 140;
  for (const auto& c : {
           Case{{{"id", 5001}}, "not_movable"},  // ada's castle
           Case{{{"id", 7001}}, "not_movable"},  // ada's militia
           Case{{{"id", 9201}, {"type", 102}, {"class", "building"}, {"owner", 0xF0000001LL}, {"name", "Hall"}}, "not_movable"},
           Case{{{"id", 9202}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"name", "[IP] Mill"}}, "not_movable"},
           Case{{{"id", 9203}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"name", "[unclosed"}}, "ok"},
           Case{{{"id", 9204}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"name", "[]"}}, "ok"},
           Case{{{"id", 9205}, {"type", 1}, {"class", "nature"}, {"owner", 0}}, "ok"},
       }) {
    SCOPED_TRACE(c.entity.dump());
    const std::uint64_t id = c.entity["id"].get<std::uint64_t>();
    if (c.entity.size() > 1) {
      json add = c.entity;
      add["x"] = x, add["y"] = 150;
      ASSERT_TRUE(w.change("add", add));
    }
    const json before = w.entity(id);
    EXPECT_EQ(code(grace.order("admin_move", {{"entity", id}, {"to_x", x}, {"to_y", 160}})), c.want);
    if (std::string(c.want) == "ok")
      EXPECT_EQ(w.entity(id).value("y", 0), 160);
    else
      EXPECT_EQ(w.entity(id), before);
    ++x;
  }
}

}  // namespace
}  // namespace qm::peer
