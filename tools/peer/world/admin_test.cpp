// The staff tools inside a world on the peer's world side: every "admin_"
// op is a super administrator's with two-factor sign-in, and the tools
// change the map as the client expects (the fixture's town of nature at
// 232, 40 keeps exactly 3 of its 8 cells free).
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Reduces an answer to one word for comparison: "ok", the error code, or "?" when a refusal
// carries none.
std::string code(const json& r) { return r.value("ok", false) ? "ok" : r.value("error", std::string("?")); }

class WorldAdmin : public WorldOrders {
 protected:
  // mira, a super administrator, with two-factor sign-in.
  std::unique_ptr<orderSocket> staff() {
    // The fixture's mira has no second factor until the next line sets it, and the setting stays
    // for the rest of the test. A case that needs her without it must run before this helper.
    const std::string token = signIn("mira", "staff keys open doors");
    setAccount("mira", {{"two_factor", true}});
    auto s = std::make_unique<orderSocket>(peer_->worldPort(), token);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(s->open());
    return s;
  }
  // Reads the entity from the server's own map and not from what a client was told. The tests take
  // a null result to mean that it is gone.
  json held(std::uint64_t id) { return peer_->world()->entity(id); }
  // An entity without an owner field gives -1, which cannot be mistaken for nature's 0. The entity
  // must exist, since value() throws on null.
  std::int64_t ownerOf(std::uint64_t id) { return held(id).value("owner", std::int64_t{-1}); }
};

TEST_F(WorldAdmin, EveryStaffOpIsRefusedToAnyoneButATwoFactorSuperAdministrator) {
  // Besides the map tools, the list has a build finish, a move and an op that does not exist. All
  // must give "forbidden", which shows that the right to use "admin_" ops is checked before the op
  // is looked up.
  const std::pair<const char*, json> ops[] = {
      {"admin_finish", {{"entity", 22016}, {"text", "health"}}},
      {"admin_finish", {{"entity", 22010}, {"text", "build"}, {"n", 0}}},
      {"admin_destroy_unit", {{"entity", 22008}}},
      {"admin_remove_nature", {{"entity", 22004}}},
      {"admin_place_nature", {{"type", 1}, {"x", 220}, {"y", 20}, {"confirm", true}}},
      {"admin_takeover", {{"entity", 22000}}},
      {"admin_release", {{"entity", 5001}}},
      {"admin_move", {{"entity", 22001}, {"to_x", 220}, {"to_y", 21}}},
      {"admin_made_up", json::object()},
  };
  auto refusals = [&](orderSocket& s) {
    for (const auto& [op, fields] : ops) EXPECT_EQ(code(s.order(op, fields)), "forbidden") << op << " " << fields.dump();
  };
  {
    SCOPED_TRACE("a player");
    refusals(*ada_);
  }
  {
    SCOPED_TRACE("a super administrator without two factors");
    // Signs in directly and not through staff(), which would switch the second factor on.
    orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
    ASSERT_TRUE(mira.open());
    refusals(mira);
  }
  {
    SCOPED_TRACE("world staff of the highest role, with two factors");
    // A world role, even with a second factor, does not stand in for being a super administrator.
    setAccount("ada", {{"world_roles", {{"w1", 3}}}});
    const std::string token = signIn("ada", "correct horse battery staple");
    setAccount("ada", {{"two_factor", true}});
    orderSocket moderator(peer_->worldPort(), token);
    ASSERT_TRUE(moderator.open());
    refusals(moderator);
  }
  // Each check reads an entity that one of the refused orders would have changed: hit points, two
  // removals, an owner and a position.
  EXPECT_EQ(held(22016).value("hp", 0), 20);
  EXPECT_FALSE(held(22008).is_null());
  EXPECT_FALSE(held(22004).is_null());
  EXPECT_EQ(ownerOf(22000), 0);
  EXPECT_EQ(held(22001).value("x", 0), 231) << "nothing changed";
  // The right one is obeyed, and an op the world does not know stays unknown.
  auto mira = staff();
  EXPECT_EQ(code(mira->order("admin_finish", {{"entity", 22016}, {"text", "health"}})), "ok");
  // The same made-up op that was "forbidden" above now reaches the lookup, so the answer depends
  // on who asks.
  EXPECT_EQ(code(mira->order("admin_made_up", json::object())), "unknown_op");
}

TEST_F(WorldAdmin, HealthDestroyAndRemoveChangeTheMapAndRefuseTheWrongKind) {
  auto mira = staff();
  // Restoring sets "hp" to the entity's "max_hp", so the 400 checked next is this building's full
  // value.
  ASSERT_EQ(code(mira->order("admin_finish", {{"entity", 22010}, {"text", "health"}})), "ok");
  EXPECT_EQ(held(22010).value("hp", 0), 400);
  const std::pair<json, const char*> refused[] = {
      {{{"entity", 22001}, {"text", "health"}}, "no_hp"},  // a tree
      {{{"entity", 99999999}, {"text", "health"}}, "not_found"},
  };
  for (const auto& [fields, want] : refused) EXPECT_EQ(code(mira->order("admin_finish", fields)), want) << fields.dump();

  // Each tool is tried on the wrong class first. 22008 is used here as a unit that is no nature,
  // so this must come before it is destroyed below.
  EXPECT_EQ(code(mira->order("admin_destroy_unit", {{"entity", 22006}})), "not_unit");
  EXPECT_EQ(code(mira->order("admin_remove_nature", {{"entity", 22008}})), "not_nature");
  ASSERT_EQ(code(mira->order("admin_destroy_unit", {{"entity", 22008}})), "ok");
  EXPECT_TRUE(held(22008).is_null());
  // The entity is looked up before its class is tested, so a second destroy gives "not_found" and
  // not "not_unit".
  EXPECT_EQ(code(mira->order("admin_destroy_unit", {{"entity", 22008}})), "not_found");
  ASSERT_EQ(code(mira->order("admin_remove_nature", {{"entity", 22004}})), "ok");
  EXPECT_TRUE(held(22004).is_null());
}

TEST_F(WorldAdmin, PlacingNatureWarnsOnceForACastlesRing) {
  auto mira = staff();
  // The server tests type, then bounds, then occupancy, then the ring, and each row passes the
  // tests before the one it is meant to fail. Leaving "confirm" out counts the same as false.
  const std::pair<json, const char*> refused[] = {
      {{{"type", 102}, {"x", 220}, {"y", 20}}, "bad_type"},  // a house is no nature
      {{{"type", 1}, {"x", -1}, {"y", 20}}, "bad_target"},
      {{{"type", 1}, {"x", 256}, {"y", 20}}, "bad_target"},
      {{{"type", 1}, {"x", 231}, {"y", 39}}, "occupied"},
      // The castle keeps 3 free cells; a fourth filler leaves it 2.
      {{{"type", 194}, {"x", 232}, {"y", 41}, {"confirm", false}}, "castle_ring"},
      {{{"type", 194}, {"x", 232}, {"y", 41}}, "castle_ring"},
  };
  for (const auto& [fields, want] : refused) EXPECT_EQ(code(mira->order("admin_place_nature", fields)), want) << fields.dump();
  // The ring is checked only for castles that touch the cell. The town at 232, 40 is 20 cells away
  // by the larger of the two distances, so no confirmation is needed.
  ASSERT_EQ(code(mira->order("admin_place_nature", {{"type", 1}, {"x", 220}, {"y", 20}, {"confirm", false}})), "ok")
      << "far from every castle";
  // The cell refused above, now with "confirm" true, which skips the ring check altogether.
  const json placed = mira->order("admin_place_nature", {{"type", 194}, {"x", 232}, {"y", 41}, {"confirm", true}});
  ASSERT_EQ(code(placed), "ok");
  // The answer carries the id given to the new entity; it is used to read back what was really
  // stored.
  const json water = held(placed["data"].value("entity", std::uint64_t{0}));
  EXPECT_EQ(water.value("type", 0), 194);
  EXPECT_EQ(water.value("class", ""), "nature");
  EXPECT_EQ(water.value("x", 0), 232);
  EXPECT_EQ(water.value("y", 0), 41);
  // The water has left 2 free cells. Filling 231, 41 would leave 1, and the earlier confirmation
  // does not carry over to this order.
  EXPECT_EQ(code(mira->order("admin_place_nature", {{"type", 188}, {"x", 231}, {"y", 41}})), "castle_ring")
      << "already under the limit";
  // A unit on a ring cell keeps it free: the ring counts buildings and nature.
  json unit = held(22007);
  ASSERT_EQ(unit.value("class", ""), "unit");
  unit["x"] = 231, unit["y"] = 41;
  // Puts the unit on the cell directly in the server's map, without a move order.
  ASSERT_TRUE(peer_->world()->change("update", unit));
  EXPECT_EQ(code(mira->order("admin_place_nature", {{"type", 1}, {"x", 233}, {"y", 41}})), "castle_ring");
}

TEST_F(WorldAdmin, ATownOfNatureIsTakenOverWithItsAreaAndReleased) {
  auto mira = staff();
  // The account id of mira, which the server writes as the owner of what she takes over.
  const std::int64_t me = 1003;
  // This is a castle, but its owner is not 0. "not_nature" speaks here of who owns the town, not
  // of the entity's class.
  EXPECT_EQ(code(mira->order("admin_takeover", {{"entity", 5403}})), "not_nature") << "rook's castle";
  EXPECT_EQ(code(mira->order("admin_takeover", {{"entity", 22006}})), "not_castle") << "a house of nature";
  // She has passed the staff check, so this "forbidden" comes from the release itself, which takes
  // only a castle owned by the one who asks.
  EXPECT_EQ(code(mira->order("admin_release", {{"entity", 5403}})), "forbidden") << "not hers";
  // One order on the castle moves everything that nature owns in its area. The checks below take
  // one entity of each kind: castle, building, unit inside, unit outside and a tree.
  ASSERT_EQ(code(mira->order("admin_takeover", {{"entity", 22000}})), "ok");
  EXPECT_EQ(ownerOf(22000), me);
  EXPECT_EQ(ownerOf(22006), me) << "its house";
  EXPECT_EQ(ownerOf(22007), me) << "its troop";
  EXPECT_EQ(ownerOf(22008), 0) << "outside the town's area";
  EXPECT_EQ(held(22001).value("class", ""), "nature") << "nature stays nature";
  // Looks the town up by its cell, because the entries in the castle list hold coordinates and a
  // zone but no entity id.
  auto hasTown = [](const json& rec) {
    for (const json& c : rec.value("castles", json::array()))
      if (c.value("x", 0) == 232 && c.value("y", 0) == 40) return true;
    return false;
  };
  EXPECT_TRUE(hasTown(mira->record()));
  // Taking over needs owner 0, so repeating the order fails even for the new owner.
  EXPECT_EQ(code(mira->order("admin_takeover", {{"entity", 22000}})), "not_nature") << "hers now";

  ASSERT_EQ(code(mira->order("admin_release", {{"entity", 22000}})), "ok");
  // The release uses the same area as the takeover, with the owners swapped, so the house and the
  // troop go back along with the castle.
  for (std::uint64_t id : {22000, 22006, 22007}) EXPECT_EQ(ownerOf(id), 0) << id;
  EXPECT_FALSE(hasTown(mira->record()));
  // The release picks by owner and by area. This one has the right owner but lies outside the
  // area, so it is left alone.
  EXPECT_EQ(ownerOf(5101), me) << "her own castle elsewhere stays hers";
}

}  // namespace
}  // namespace qm::peer
