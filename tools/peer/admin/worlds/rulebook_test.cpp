#include "peer_testing.h"

namespace qm::peer {
namespace {

class RuleBook : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  json rules(const std::string& world, const std::string& query = "") {
    return call("GET", "/api/admin/worlds/" + world + "/rules" + query, nullptr, sigrid).body;
  }
  std::string moss;
};

// The parts with their counts, one part's rows, and a search across all.
TEST_F(RuleBook, PartsOnePartAndSearch) {
  json r = rules("w1", "?section=Combat");
  ASSERT_TRUE(r["sections"].is_array());
  EXPECT_EQ(r["sections"][0], (json{{"name", "Combat"}, {"rules", 81}, {"differs", 1}}));
  ASSERT_EQ(r["section"]["rules"].size(), 81u);
  EXPECT_EQ(r["section"]["rules"][0]["value"], 12);
  EXPECT_EQ(r["section"]["rules"][0]["standard"], 10);
  EXPECT_EQ(r["info"]["base_version"], 9);
  EXPECT_EQ(r["overrides"], json::array({"economy.start_gold"}));
  EXPECT_FALSE(rules("w1").contains("section"));

  json s = rules("w1", "?q=%20STRENGTH")["search"];
  EXPECT_EQ(s["q"], "STRENGTH");
  EXPECT_EQ(s["total"], 75);
  EXPECT_EQ(s["rules"].size(), 50u);
  // The offline world reports no standard.
  EXPECT_EQ(rules("w6")["info"]["base_version"], 0);
}

// A change names a rule that exists and may be edited, with a value of its kind.
TEST_F(RuleBook, ChangesAreChecked) {
  struct Case {
    const std::string* who;
    std::string world;
    json body;
    int status;
    const char* code;
  };
  for (const auto& c : {
           Case{&moss, "w1", {{"path", "combat.race_bonus_pct"}, {"value", 40}}, 403, "forbidden"},
           Case{&sigrid, "w1", {{"path", "combat.nothing"}, {"value", 40}}, 400, "unknown_rule"},
           Case{&sigrid, "w1", {{"path", "combat.siege_cut[2]"}, {"value", 0.4}}, 400, "not_editable"},
           Case{&sigrid, "w1", {{"path", "combat.race_bonus_pct"}, {"value", "40"}}, 400, "wrong_kind"},
           Case{&sigrid, "w1", {{"path", "combat.race_bonus_pct"}}, 400, "wrong_kind"},
           Case{&sigrid, "w7", {{"path", "combat.race_bonus_pct"}, {"value", 40}}, 409, "no_rules_file"},
       }) {
    SCOPED_TRACE(c.body.dump());
    auto r = call("POST", "/api/admin/worlds/" + c.world + "/rules", c.body, *c.who);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body["error"], c.code);
  }
  auto ok = call("POST", "/api/admin/worlds/w1/rules",
                 {{"path", "combat.race_bonus_pct"}, {"value", 40}, {"section", "Combat"}}, sigrid);
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["section"]["rules"][0]["value"], 40);
  EXPECT_EQ(ok.body["pending_restart"], true);
  EXPECT_EQ(rules("w1")["overrides"], json::array({"economy.start_gold", "combat.race_bonus_pct"}));
}

// An upgrade keeps the rules edited on purpose, and a second one has nothing to do.
TEST_F(RuleBook, UpgradeKeepsOverrides) {
  auto up = call("POST", "/api/admin/worlds/w1/rules/upgrade", nullptr, sigrid);
  ASSERT_EQ(up.status, 200);
  EXPECT_EQ(up.body["upgraded"], (json{{"already", false}, {"changed", 1}, {"kept", {"economy.start_gold"}}}));
  EXPECT_EQ(up.body["saved_differences"].size(), 1u);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/rules/upgrade", nullptr, sigrid).body["upgraded"]["already"], true);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/rules/upgrade", nullptr, moss).status, 403);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/rules/upgrade", nullptr, sigrid).status, 503);
  // The world row tells the list what waits for the next start.
  json w = call("GET", "/api/admin/worlds/w1", nullptr, sigrid).body["world"];
  EXPECT_EQ(w["rules_pending"], true);
  EXPECT_EQ(w["rules"]["base_version"], 9);
}

}  // namespace
}  // namespace qm::peer
