// Placing buildings and reading bunker timers on the world side over a real
// socket: what "build" checks (the kind, the cell, the town, the castle's
// free ring, the stock) and what it changes, and who may read or fire a
// bunker.
#include "world/orders_testing.h"

#include <fstream>

namespace qm::peer {
namespace {

class WorldBuildings : public WorldOrders {
 protected:
  json build(std::int64_t type, std::int64_t x, std::int64_t y) {
    return ada_->order("build", {{"type", type}, {"x", x}, {"y", y}});
  }
  json bunker(std::int64_t entity) { return ada_->order("bunker_info", {{"entity", entity}}); }
  // The building a successful "build" placed.
  json built(const json& answer) {
    EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    return peer_->world()->entity(answer["data"].value("entity", std::uint64_t{0}));
  }
  double secondsTo(const json& e) const {
    return static_cast<double>(e.value("ready_at", std::int64_t{0}) - peer_->nowMs()) / 1000;
  }
};

TEST_F(WorldBuildings, BuildChecksTheKindTheSiteAndTheStock) {
  // Five of the keep's eight neighbours taken: one more would leave two free
  // cells round it, and the rule book wants three.
  const int ring[5][2] = {{119, 84}, {120, 84}, {121, 84}, {119, 86}, {120, 86}};
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(peer_->world()->change(
        "add", {{"id", 9900 + i}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", ring[i][0]}, {"y", ring[i][1]}}));
  struct refusedCase {
    std::int64_t type, x, y;
    const char* code;
  };
  for (const refusedCase& r : {
           refusedCase{76, 118, 88, "not_buildable"},   // a unit
           refusedCase{catalogId("Elf House"), 118, 88, "not_buildable"},  // another race's house
           refusedCase{102, -1, 88, "bad_target"},
           refusedCase{102, 300, 88, "bad_target"},
           refusedCase{102, 41, 12, "not_seen"},        // her castle area at (40, 12) lies under fog
           refusedCase{102, 58, 62, "outside"},         // seen beside her gates, in none of her castles' areas
           refusedCase{102, 120, 85, "occupied"},       // the keep
           refusedCase{102, 116, 86, "occupied"},       // an armory
           refusedCase{191, 118, 88, "one_per_town"},   // the town's scout tower stands at (126, 86)
           refusedCase{352, 118, 88, "one_per_town"},   // and its Excursion Post at (118, 91)
           refusedCase{102, 121, 86, "ring"},
       }) {
    const json a = build(r.type, r.x, r.y);
    EXPECT_EQ(a.value("error", ""), r.code) << r.type << " at " << r.x << "," << r.y << " " << a.dump();
    EXPECT_TRUE(a.value("message", "").starts_with("world: ")) << a.dump();
  }
  // Short of a house (its free first build used): nothing is paid or placed.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"wood", 10}, {"free_builds", "free_house"}}));
  EXPECT_EQ(build(102, 118, 88).value("error", ""), "not_enough");
  EXPECT_EQ(ada_->record().value("wood", 0), 10);
  // With the stock: paid, and unfinished for the rule book's build time.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"wood", 1000}, {"food", 1000}}));
  const json house = built(build(102, 118, 88));
  EXPECT_EQ(house.value("x", 0), 118);
  EXPECT_EQ(house.value("level", 0), 1);
  EXPECT_NEAR(secondsTo(house), 60, 3);
  json rec = ada_->record();
  EXPECT_EQ(rec.value("wood", 0), 900);
  EXPECT_EQ(rec.value("food", 0), 950);
  // A quick build of its role takes its own seconds; a free first build none and costs nothing.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"quick_builds", {{"barn", 20}}}}));
  EXPECT_NEAR(secondsTo(built(build(111, 119, 88))), 20, 3);
  EXPECT_FALSE(built(build(109, 120, 88)).contains("ready_at")) << "the free first windmill stands finished";
  rec = ada_->record();
  EXPECT_EQ(rec.value("wood", 0), 900 - 250);
  EXPECT_EQ(rec.value("free_builds", ""), "free_house,free_windmill");
  EXPECT_EQ(rec["next_scout_tower_cost"], (json{{"food", 1000}, {"iron", 0}, {"gold", 0}, {"wood", 0}}))
      << "the book's base until one is built";
}

TEST_F(WorldBuildings, BunkerTimersAreTheOwnersAndStaffFiresThem) {
  const std::int64_t now = peer_->nowMs();
  ASSERT_TRUE(peer_->world()->change("add", {{"id", 9910}, {"type", 108}, {"class", "building"}, {"owner", 1001},
                                             {"x", 122}, {"y", 87}, {"level", 1}, {"ready_at", now + 600000}}));
  ASSERT_TRUE(peer_->world()->change("add", {{"id", 9911}, {"type", 108}, {"class", "building"}, {"owner", 1001},
                                             {"x", 122}, {"y", 88}, {"level", 3}}));
  EXPECT_EQ(bunker(5402).value("error", ""), "forbidden") << "rook's bunker";
  EXPECT_EQ(bunker(5002).value("error", ""), "not_found") << "the barracks";
  EXPECT_EQ(bunker(999999).value("error", ""), "not_found");
  EXPECT_EQ(bunker(9910).value("error", ""), "busy") << "still being built";
  const json one = bunker(5311), three = bunker(9911);
  ASSERT_TRUE(one.value("ok", false)) << one.dump();
  ASSERT_TRUE(three.value("ok", false)) << three.dump();
  EXPECT_EQ(one["data"].value("radius", 0), 3);
  EXPECT_EQ(three["data"].value("radius", 0), 5) << "one cell more for each level";
  EXPECT_EQ(one["data"].value("damage", 0), 20);
  EXPECT_EQ(three["data"].value("damage", 0), 37) << "+25 % then +50 %";
  EXPECT_EQ(one["data"].value("period_s", 0), 5);
  EXPECT_NEAR(static_cast<double>(one["data"].value("now_ms", std::int64_t{0}) - peer_->nowMs()), 0, 2000)
      << "on the peer's clock";
  // Only a super administrator with two-factor sign-in fires one.
  EXPECT_EQ(ada_->order("admin_finish", {{"entity", 5311}, {"text", "bunker"}}).value("error", ""), "forbidden");
  const std::string token = signIn("mira", "staff keys open doors");
  setAccount("mira", {{"two_factor", true}});
  orderSocket mira(peer_->worldPort(), token);
  ASSERT_TRUE(mira.open());
  EXPECT_TRUE(mira.order("admin_finish", {{"entity", 5311}, {"text", "bunker"}}).value("ok", false));
  EXPECT_NEAR(static_cast<double>(bunker(5311)["data"].value("next_ms", std::int64_t{0}) - peer_->nowMs()), 5000, 2000)
      << "fired just now";
  peer_->world()->bunkersOff("w1", true);
  EXPECT_EQ(bunker(5311).value("error", ""), "bunkers_off");
  EXPECT_EQ(mira.order("admin_finish", {{"entity", 5311}, {"text", "bunker"}}).value("error", ""), "bunkers_off");
}

// Every staff op asks one thing: two-factor sign-in, and a super
// administrator (or, for the ops that name one, a world role level).
TEST_F(WorldOrders, StaffFinishesNeedTwoFactorAndASuperAdministrator) {
  struct finish {
    const char* text;
    std::uint64_t entity;
    const char* allowed;  // the answer once the right is there ("" for done), or null: any but "forbidden"
  };
  const finish finishes[] = {{"bunker", 5311, ""}, {"move", 5311, "not_moving"}, {"build", 5006, nullptr}};
  auto refusals = [&](orderSocket& s) {
    std::vector<std::string> got;
    for (const finish& f : finishes)
      got.push_back(s.order("admin_finish", {{"entity", f.entity}, {"text", f.text}, {"n", 0}}).value("error", ""));
    return got;
  };
  const std::vector<std::string> forbidden(std::size(finishes), "forbidden");
  // mira is a super administrator who signs in without two factors.
  const std::string mira = signIn("mira", "staff keys open doors");
  {
    orderSocket plain(peer_->worldPort(), mira);
    ASSERT_TRUE(plain.open());
    EXPECT_EQ(refusals(plain), forbidden) << "no two-factor sign-in";
  }
  // World staff below a super administrator, with two factors.
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    setAccount("ada", {{"world_roles", {{"w1", level}}}, {"two_factor", false}});
    const std::string token = signIn("ada", "correct horse battery staple");
    setAccount("ada", {{"two_factor", true}});
    orderSocket staff(peer_->worldPort(), token);
    ASSERT_TRUE(staff.open());
    EXPECT_EQ(refusals(staff), forbidden);
  }
  setAccount("mira", {{"two_factor", true}});
  orderSocket full(peer_->worldPort(), mira);
  ASSERT_TRUE(full.open());
  const std::vector<std::string> got = refusals(full);
  for (std::size_t i = 0; i < std::size(finishes); ++i) {
    if (finishes[i].allowed) {
      EXPECT_EQ(got[i], finishes[i].allowed) << finishes[i].text;
    } else {
      EXPECT_NE(got[i], "forbidden") << finishes[i].text;
    }
  }
}

// A construction, a trip or an exposure the fixtures set running ends hours
// or days from the peer's start, as a real world's would: a time written as
// a fixed date decades ahead showed as a countdown of tens of thousands of
// days.
TEST_F(WorldBuildings, TheFixturesTimersEndWithinDaysOfTheStart) {
  const std::int64_t now = peer_->nowMs(), month = 30LL * 24 * 3600 * 1000;
  int timed = 0;
  for (const char* file : {"/world-map.json", "/world-seeded.json"}) {
    std::ifstream in(std::string(QM_PEER_FIXTURES) + file);
    const json fixture = json::parse(in, nullptr, false);
    ASSERT_TRUE(fixture.is_object()) << file;
    const std::string world = fixture.value("world", "");
    for (const json& f : fixture["entities"]) {
      const json e = peer_->world()->entity(f.value("id", std::uint64_t{0}), world);
      ASSERT_TRUE(e.is_object()) << file << " " << f.dump();
      const json move = e.value("move", json::object());
      for (const auto& [what, at] : {std::pair{"ready_at", e.value("ready_at", std::int64_t{0})},
                                     std::pair{"expose_at", e.value("expose_at", std::int64_t{0})},
                                     std::pair{"arrives_at", move.value("arrives_at", std::int64_t{0})}}) {
        if (at <= 0) continue;
        ++timed;
        EXPECT_LT(at - now, month) << file << ": " << what << " of " << e.value("id", 0);
      }
    }
  }
  EXPECT_GT(timed, 8) << "the constructions, trips and exposures of both maps";
}

}  // namespace
}  // namespace qm::peer
