// The empire's gates, bunkers, towers and areas on the world side: who may
// use them, what each use costs once, and what the map and the members'
// sight show afterwards.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Runs every test on a world where the Iron Pact has its additional structures. The first
// assertion in SetUp holds only if they are not there yet, so each test needs a world of its own.
class EmpireStructures : public WorldOrders {
 protected:
  void SetUp() override {
    WorldOrders::SetUp();
    ASSERT_TRUE(peer_->world()->addEmpireStructures("w1", "Iron Pact"));
    EXPECT_FALSE(peer_->world()->addEmpireStructures("w1", "Iron Pact")) << "once";
    EXPECT_FALSE(peer_->world()->addEmpireStructures("w1", "Salt Road")) << "none in the fixture";
    // Kept in a member because a test that moves the clock by a day has to sign in again and
    // replace it.
    adaToken_ = signIn("ada", "correct horse battery staple");
  }
  // A POST of an empire action with a token (ada's unless given): status and body.
  std::pair<int, json> act(const std::string& action, const json& body, const std::string& token = "") {
    httplib::Client w("127.0.0.1", peer_->worldPort());
    auto r = w.Post("/w1/api/empire/" + action, {{"Authorization", "Bearer " + (token.empty() ? adaToken_ : token)}},
                    body.dump(), "application/json");
    // Status 0 stands for no answer at all, so it cannot be mistaken for a refusal.
    if (!r) return {0, json()};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  json get(const std::string& path, const std::string& token = "") {
    httplib::Client w("127.0.0.1", peer_->worldPort());
    auto r = w.Get("/w1" + path, {{"Authorization", "Bearer " + (token.empty() ? adaToken_ : token)}});
    // A failure is recorded but does not stop the test; the caller goes on with a null value.
    EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  // A building of ada's buildings reply by id.
  json building(std::uint64_t id) {
    // Fetched anew on each call, so a value read earlier does not follow later actions.
    const json all = get("/api/empire/buildings");
    for (const json& st : all["structures"])
      for (const json& b : st.value("buildings", json::array()))
        if (b.value("id", std::uint64_t{0}) == id) return b;
    return nullptr;
  }
  // Gives an empty string for a success, whose body has neither field.
  static std::string code(const json& b) { return b.value("code", b.value("error", "")); }
  // Whether ada's sight holds the cell (the minimap's visible rectangles).
  bool adaSees(int x, int y) {
    const json m = ada_->order("minimap", {{"x", 128}, {"y", 128}, {"n", 1}, {"half_h", 1}, {"block", 1}});
    // Both corners count as visible, in the same way as the towers' areas are stored.
    for (const json& r : m["data"].value("visible", json::array()))
      if (r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3]) return true;
    return false;
  }
  std::string adaToken_;
};

TEST_F(EmpireStructures, GatesMoveOwnTroopsForACharge) {
  // A request that would succeed as it stands. The table below changes only a field or two of it
  // each time, so that the expected check is the one that refuses.
  const json use = {{"unit", 7501}, {"structure", 21010}, {"x", 184}, {"y", 152}};
  struct refused {
    const char* why;
    json patch;
    std::string code;
  };
  // Each refusal changes nothing: the gate keeps its three charges.
  for (const refused& r : {
           refused{"vex's troop", {{"unit", 7510}}, "not_yours"},
           refused{"on the march", {{"unit", 7503}}, "moving"},
           refused{"no experience bar", {{"unit", 7504}}, "no_gate"},
           refused{"outside the area", {{"x", 187}}, "outside_area"},
           refused{"the outpost's own cell", {{"x", 180}, {"y", 150}}, "cell_taken"},
           refused{"an unfinished gate", {{"structure", 21014}, {"x", 176}, {"y", 182}}, "not_built"},
           refused{"switched off", {{"structure", 21013}, {"x", 208}, {"y", 152}}, "gate_disabled"},
           refused{"no charge left", {{"structure", 21012}, {"x", 208}, {"y", 182}}, "no_charges"},
           refused{"a bunker is no gate", {{"structure", 21020}}, "not_found"},
       }) {
    json body = use;
    // Overwrites the fields named in the patch and keeps the rest of the request.
    body.merge_patch(r.patch);
    auto [status, b] = act("gate_use", body);
    EXPECT_GE(status, 400) << r.why;
    EXPECT_EQ(code(b), r.code) << r.why << ": " << b.dump();
  }
  // Nine refusals later the count is untouched, which shows that the charge is taken only after
  // all checks.
  EXPECT_EQ(building(21010)["charges"], 3);

  auto [status, b] = act("gate_use", use);
  ASSERT_EQ(status, 200) << b.dump();
  // Read from the world itself and not from the reply, which says only "ok".
  const json moved = peer_->world()->entity(7501);
  EXPECT_EQ(moved["x"], 184);
  EXPECT_EQ(moved["y"], 152);
  const json gate = building(21010);
  EXPECT_EQ(gate["charges"], 2) << "one charge taken";
  EXPECT_GT(gate.value("next_charge_at", std::int64_t{0}), peer_->nowMs()) << "a new charge is coming";

  // The switch: M or the leader only; learner (no powers) is refused.
  auto learner = signIn("learner", "a new player arrives");
  EXPECT_EQ(act("gate_toggle", {{"structure", 21010}, {"on", false}}, learner).first, 403);
  // Ada leads the empire, so the power check passes and the wrong type of "on" is what gets
  // refused.
  EXPECT_EQ(act("gate_toggle", {{"structure", 21010}, {"on", "no"}}).first, 400);
  ASSERT_EQ(act("gate_toggle", {{"structure", 21010}, {"on", false}}).first, 200);
  EXPECT_EQ(building(21010)["disabled"], true);
  // The gate still holds two charges, so only the switch can be the cause. It is also tested
  // before the charges and the area.
  EXPECT_EQ(code(act("gate_use", {{"unit", 7502}, {"structure", 21010}, {"x", 185}, {"y", 152}}).second), "gate_disabled");
  ASSERT_EQ(act("gate_toggle", {{"structure", 21010}, {"on", true}}).first, 200);
  EXPECT_EQ(building(21010)["disabled"], false);
}

TEST_F(EmpireStructures, BunkersTakeTroopsNearAndGiveThemBack) {
  // 7501 stands at (140, 100), far from the bunker at (178, 150): brought beside it first.
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7501}, {"x", 176}, {"y", 151}}));
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7502}, {"x", 174}, {"y", 150}}));
  // This hero stands right beside the bunker, so its type and not the distance must keep it out.
  ASSERT_TRUE(peer_->world()->change("add", {{"id", 21150}, {"type", 327}, {"class", "unit"}, {"owner", 1001}, {"x", 177},
                                             {"y", 149}, {"hp", 500}, {"max_hp", 500}}));
  EXPECT_EQ(code(act("bunker_station", {{"unit", 7502}, {"structure", 21020}}).second), "too_far") << "3 cells away";
  EXPECT_EQ(code(act("bunker_station", {{"unit", 21150}, {"structure", 21020}}).second), "hero");
  EXPECT_EQ(code(act("bunker_station", {{"unit", 7501}, {"structure", 21010}}).second), "not_found") << "a gate";
  auto [status, b] = act("bunker_station", {{"unit", 7501}, {"structure", 21020}});
  ASSERT_EQ(status, 200) << b.dump();
  EXPECT_TRUE(peer_->world()->entity(7501).is_null()) << "off the map";
  json stored = building(21020)["stored"];
  // The fixture's bunker already holds two troops, so the new one is the third, at index 2.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2]["name"], "Militia");
  EXPECT_EQ(stored[2]["owner"], "ada");
  // The attack comes from the catalog's stats for the type, not from the map entity.
  EXPECT_EQ(stored[2]["attack"], 8);

  // learner (no M) takes out only his own Bowman; ada (the leader) any troop.
  auto learner = signIn("learner", "a new player arrives");
  // 21101 belongs to another member, and learner has no M to take it out with.
  EXPECT_EQ(act("bunker_release", {{"structure", 21020}, {"target", 21101}}, learner).first, 403);
  ASSERT_EQ(act("bunker_release", {{"structure", 21020}, {"target", 21102}}, learner).first, 200);
  const json back = peer_->world()->entity(21102);
  EXPECT_EQ(back["owner"], 1011);
  // A free cell in the first ring is expected, hence at most one column away.
  EXPECT_LE(std::abs(back.value("x", 0) - 178), 1);
  ASSERT_EQ(act("bunker_release", {{"structure", 21020}, {"target", 7501}}).first, 200);
  EXPECT_FALSE(peer_->world()->entity(7501).is_null());
  EXPECT_EQ(code(act("bunker_release", {{"structure", 21020}, {"target", 7501}}).second), "not_found") << "once";
  // Of three troops two have left; 21101 remains.
  EXPECT_EQ(building(21020)["stored"].size(), 1u);
}

TEST_F(EmpireStructures, TowersLookForThePoolAndAreasShowRelations) {
  // No income each cycle, so that the pool moves by the towers' upkeep alone.
  ASSERT_TRUE(peer_->world()->empireBuildingsPatch("w1", "Iron Pact", {{"worker_income", {0, 0, 0, 0}}, {"tax_income", {0, 0, 0, 0}}}));
  const json before = get("/api/empire/buildings");
  const std::int64_t food = before["pool"]["food"];
  auto learner = signIn("learner", "a new player arrives");
  EXPECT_EQ(act("tower_look", {{"structure", 21030}, {"x", 60}, {"y", 200}}, learner).first, 403);
  EXPECT_EQ(code(act("tower_look", {{"structure", 21033}, {"x", 60}, {"y", 200}}).second), "not_built");
  EXPECT_EQ(code(act("tower_look", {{"structure", 21032}, {"x", 60}, {"y", 200}}).second), "not_built") << "in ruins";
  // The y is valid, so the x beyond the map's edge is the reason.
  EXPECT_EQ(code(act("tower_look", {{"structure", 21030}, {"x", 300}, {"y", 200}}).second), "bad_cell");
  EXPECT_EQ(get("/api/empire/buildings")["pool"]["food"], food) << "refusals cost nothing";

  // Taken before the look, so that the later true can come only from the tower.
  EXPECT_FALSE(adaSees(60, 200));
  auto [status, b] = act("tower_look", {{"structure", 21030}, {"x", 60}, {"y", 200}});
  ASSERT_EQ(status, 200) << b.dump();
  json t = building(21030)["tower"];
  EXPECT_EQ(t["x"], 60);
  // In hours, with six minutes of tolerance for the time that passes between the action and this
  // line.
  EXPECT_NEAR(static_cast<double>(t.value("next_at", std::int64_t{0}) - peer_->nowMs()) / 3600000, 24, 0.1);
  EXPECT_EQ(get("/api/empire/buildings")["pool"]["food"], food - 24) << "the upkeep now";
  EXPECT_TRUE(adaSees(60, 200)) << "the tower shows its square to the members";
  // The far corner of the square: 60 + 36 and 200 + 36. Column 97 below is the first one outside.
  EXPECT_TRUE(adaSees(96, 236)) << "73 cells wide";
  EXPECT_FALSE(adaSees(97, 200));

  // A day later the pool pays again; when it cannot, the tower stops.
  httplib::Client c("127.0.0.1", peer_->port());
  // One second over the day makes exactly one further upkeep due for the tower started above.
  ASSERT_TRUE(c.Post("/__peer/clock", json{{"advance_ms", 24LL * 3600 * 1000 + 1000}}.dump(), "application/json"));
  adaToken_ = signIn("ada", "correct horse battery staple");  // the day ended the session
  // Food has gone down by 72 in all: 24 at the look, 24 a day later and 24 for the other tower.
  EXPECT_EQ(get("/api/empire/buildings")["pool"]["food"], food - 48 - 24) << "and the fixture's looking tower its own";
  ASSERT_EQ(act("tower_cancel", {{"structure", 21030}}).first, 200);
  EXPECT_FALSE(building(21030).contains("tower"));
  EXPECT_FALSE(adaSees(60, 200));
  EXPECT_EQ(code(act("tower_cancel", {{"structure", 21030}}).second), "not_looking");
  ASSERT_EQ(act("tower_look", {{"structure", 21030}, {"x", 60}, {"y", 200}}).first, 200);
  // Sixty days are charged one by one until the pool falls short, which is meant to happen well
  // before the end.
  ASSERT_TRUE(c.Post("/__peer/clock", json{{"advance_ms", 60LL * 24 * 3600 * 1000}}.dump(), "application/json"));
  adaToken_ = signIn("ada", "correct horse battery staple");
  const json late = get("/api/empire/buildings");
  EXPECT_FALSE(building(21030).contains("tower")) << "unpaid: it stopped";
  // A day that cannot be paid in full takes nothing, so the pool stops at zero or above.
  EXPECT_GE(late["pool"]["food"].get<std::int64_t>(), 0);
  // Only "not_built" is ruled out, because the drained pool may well refuse the look for its own
  // reason.
  EXPECT_NE(code(act("tower_look", {{"structure", 21033}, {"x", 60}, {"y", 200}}).second), "not_built")
      << "the tower under way has been finished for weeks";

  // The areas: every standing structure of every empire and the fixture's
  // other empires, each relation as ada sees it.
  const json areas = get("/api/empire/areas")["areas"];
  ASSERT_EQ(areas.size(), 6u + 200u) << "the Iron Pact's six standing structures, 200 others";
  std::map<std::string, std::string> rel;
  // Several areas share a tag and the last one wins, which does no harm as the relation depends on
  // the tag alone.
  for (const json& a : areas) rel[a["tag"]] = a["relation"];
  EXPECT_EQ(rel["Iron Pact"], "member");
  EXPECT_EQ(rel["V01"], "ally");
  EXPECT_EQ(rel["V02"], "enemy");
  EXPECT_EQ(rel["V03"], "rival") << "as the world words it";
  EXPECT_EQ(rel["V04"], "neutral");
  // The diplomacy in force comes before the fixture's word: a war declared on V04 makes it an enemy.
  ASSERT_EQ(act("relation", {{"tag", "V04"}, {"relation", "enemy"}}).first, 200);
  // Counting the areas keeps the loop from passing without having checked any: V04 must appear
  // five times.
  int v04 = 0;
  const json after = get("/api/empire/areas");
  for (const json& a : after["areas"])
    if (a["tag"] == "V04") {
      ++v04;
      EXPECT_EQ(a["relation"], "enemy");
    }
  EXPECT_EQ(v04, 5) << after.dump().substr(0, 600);
  // A player outside any empire sees everything neutral.
  const json theirs = get("/api/empire/areas", signIn("wanderer", "a persona of my own"))["areas"];
  // Without this an empty list would pass the loop below unnoticed.
  ASSERT_FALSE(theirs.empty());
  for (const json& a : theirs) EXPECT_EQ(a["relation"], "neutral") << a.dump();
}

}  // namespace
}  // namespace qm::peer
