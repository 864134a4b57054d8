// The empire events on the peer as ada of the Iron Pact in w1: states set
// by the control route, and the relic and Event Bunkers checked cell by cell.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Pairs two ways in: orders sent as ada_, and the control route reached over HTTP on the peer's
// port. Tests set an event with one and read it or build in it with the other.
class WorldEmpireEvents : public WorldOrders {
 protected:
  json order(const std::string& op, json fields = json::object()) { return ada_->order(op, std::move(fields)); }
  // An accepted order gives "", a refusal its code, and a reply with neither "?", so a comparison
  // with "" fails on that too.
  std::string err(const json& a) { return a.value("ok", false) ? "" : a.value("error", "?"); }
  int control(const json& body) {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post("/__peer/empire_event", body.dump(), "application/json");
    // No response at all gives 0, which matches neither the 200 nor the 400 expected below.
    return r ? r->status : 0;
  }
  // An empty state ends the event; for the invasion that also forgets the relics and bunkers
  // placed in w1.
  int set(const std::string& kind, const std::string& state) {
    return control({{"world", "w1"}, {"kind", kind}, {"state", state}});
  }
};

TEST_F(WorldEmpireEvents, StatesComeFromTheControlRoute) {
  EXPECT_EQ(order("invasion_state")["data"], json({{"active", false}}));
  EXPECT_EQ(order("hill_state")["data"], json({{"active", false}}));
  EXPECT_EQ(order("endworld_state")["data"], json({{"snapshot", json::object()}}));

  ASSERT_EQ(set("invasion", "running"), 200);
  json d = order("invasion_state")["data"];
  EXPECT_TRUE(d.value("active", false));
  // 0LL makes value() return 64 bits, which a clock in milliseconds needs. The difference is
  // turned into seconds, with 5 of slack for running time.
  EXPECT_NEAR(static_cast<double>(d.value("phase_ends_ms", 0LL) - peer_->nowMs()) / 1000, 1500, 5)
      << "times counted from the moment the route set it";
  // The count the state itself carries, as nothing has been placed yet: 1 + 0.
  EXPECT_EQ(d.value("bunkers", -1), 1);

  ASSERT_EQ(set("hill", "running"), 200);
  EXPECT_EQ(order("hill_state")["data"]["castles"].size(), 3u);
  ASSERT_EQ(set("endworld", "close"), 200);
  EXPECT_EQ(order("endworld_state")["data"]["snapshot"].value("mode", ""), "close");

  for (const json& bad : {json{{"world", "w1"}, {"kind", "invasion"}, {"state", "meteor"}},
                          json{{"world", "w1"}, {"kind", "parade"}, {"state", "running"}},
                          json{{"kind", "hill"}, {"state", "running"}}})
    EXPECT_EQ(control(bad), 400) << bad.dump();
  ASSERT_EQ(set("hill", ""), 200);
  EXPECT_FALSE(order("hill_state")["data"].value("active", true));
  // A script refuses the state like any other order.
  peer_->world()->refuseOp("invasion_state", "unavailable", "world: resting");
  EXPECT_EQ(err(order("invasion_state")), "unavailable");
}

TEST_F(WorldEmpireEvents, TheRelicAndTheBunkersAreChecked) {
  EXPECT_EQ(err(order("invasion_relic", {{"x", 138}, {"y", 88}})), "no_event");
  ASSERT_EQ(set("invasion", "relic"), 200);
  EXPECT_EQ(err(order("invasion_bunker", {{"x", 138}, {"y", 88}})), "not_in_event") << "no relic, no part yet";
  struct row {
    const char* what;
    json at;
    const char* code;
  };
  const std::vector<row> refused = {
      {"off the map", {{"x", -1}, {"y", 88}}, "bad_cell"},
      {"no cell", json::object(), "bad_cell"},
      {"in the outpost's area, not the headquarters'", {{"x", 72}, {"y", 26}}, "outside_area"},
      {"far away", {{"x", 20}, {"y", 200}}, "outside_area"},
  };
  // Runs before a relic stands: afterwards the two "outside_area" rows would answer "no_relic",
  // which is checked earlier.
  for (const row& r : refused) EXPECT_EQ(err(order("invasion_relic", r.at)), r.code) << r.what;

  ASSERT_EQ(err(order("invasion_relic", {{"x", 138}, {"y", 88}})), "");
  json d = order("invasion_state")["data"];
  EXPECT_TRUE(d.value("participating", false));
  EXPECT_FALSE(d.value("can_build_relic", true));
  EXPECT_EQ(d.value("relic_x", 0), 138);
  EXPECT_EQ(err(order("invasion_relic", {{"x", 137}, {"y", 84}})), "no_relic") << "one relic";

  EXPECT_EQ(err(order("invasion_bunker", {{"x", 138}, {"y", 88}})), "cell_taken") << "the relic stands there";
  EXPECT_EQ(err(order("invasion_bunker", {{"x", 140}, {"y", 89}})), "too_close");
  ASSERT_EQ(err(order("invasion_bunker", {{"x", 135}, {"y", 88}})), "") << "3 cells from the relic";
  // The larger of the two axis distances counts: max(0, 2) = 2 from the bunker, while the relic at
  // max(3, 2) = 3 would allow it.
  EXPECT_EQ(err(order("invasion_bunker", {{"x", 135}, {"y", 90}})), "too_close") << "2 from the first bunker";
  ASSERT_EQ(err(order("invasion_bunker", {{"x", 72}, {"y", 27}})), "") << "any area of the empire";
  EXPECT_EQ(order("invasion_state")["data"].value("bunkers", 0), 2);
  EXPECT_EQ(err(order("invasion_bunker", {{"x", 66}, {"y", 22}})), "bunkers_max");

  // Changing the state keeps what was placed, so the relic still makes the empire a participant
  // and the answer is "out", not "not_in_event".
  ASSERT_EQ(set("invasion", "out"), 200);
  EXPECT_EQ(err(order("invasion_bunker", {{"x", 146}, {"y", 96}})), "out");
}

}  // namespace
}  // namespace qm::peer
