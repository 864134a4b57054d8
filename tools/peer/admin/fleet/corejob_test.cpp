// The core pair's jobs and settings as the peer serves them: the ranges of
// each order refused with nothing changed, a switch and a grow held back
// before the set-up, by a problem or during a job, and a set-up whose trail
// moves on one step per read.
#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminCoreJob : public SigridPeerTest {
 protected:
  json rec() { return call("GET", "/api/admin/corepair", nullptr, sigrid).body; }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
  int order(const std::string& what, const json& body) {
    return post("/api/admin/corepair/" + what, body, sigrid).status;
  }
  // Reads the record until its job is over (each read moves it on).
  void untilDone() {
    for (int i = 0; i < 10 && rec()["job"]["active"] == true; ++i) {
    }
  }
};

TEST_F(AdminCoreJob, OrdersOutsideTheirRangesOrAtTheWrongTimeAreRefused) {
  const json fo = {{"mode", "auto"}, {"min_outage_secs", 60}, {"cooldown_mins", 30}, {"max_per_day", 3}};
  auto with = [&](const char* k, json v) {
    json b = fo;
    b[k] = std::move(v);
    return b;
  };
  struct row {
    const char* what;
    json body;
    int status;
  };
  const std::vector<row> rows = {
      {"settings", {{"drop_secs", 4}}, 400},
      {"settings", {{"drop_secs", 3601}}, 400},
      {"settings", {{"drop_secs", "60"}}, 400},
      {"failover", with("mode", "ask"), 400},
      {"failover", with("min_outage_secs", 29), 400},
      {"failover", with("cooldown_mins", 1441), 400},
      {"failover", with("max_per_day", 0), 400},
      {"failover", with("max_per_day", 2.5), 400},
      {"grow", {{"gb", 49}, {"standby_only", true}}, 400},
      {"grow", {{"gb", 200}, {"standby_only", "yes"}}, 400},
      {"grow", {{"gb", 200}, {"standby_only", false}}, 409},  // not set up yet
      {"switch", json::object(), 409},
      {"abandon", json::object(), 409},  // no job
      {"reboot", json::object(), 404},
  };
  const json before = rec();
  for (const row& r : rows) EXPECT_EQ(order(r.what, r.body), r.status) << r.what << " " << r.body;
  EXPECT_EQ(rec(), before);
  EXPECT_TRUE(writes().empty());

  EXPECT_EQ(order("settings", {{"drop_secs", 5}}), 200);
  EXPECT_EQ(order("failover", fo), 200);
  EXPECT_EQ(rec()["failover"]["settings"], fo);
  EXPECT_EQ(writes().size(), 2u);
}

TEST_F(AdminCoreJob, TheSetUpMovesOnPerReadAndAJobHoldsBackTheOthers) {
  ASSERT_EQ(order("setup", json::object()), 200);
  EXPECT_EQ(order("setup", json::object()), 409);  // one job at a time
  json r = rec();
  EXPECT_EQ(r["job"]["kind"], "replica");
  EXPECT_EQ(r["job"]["by"], "sigrid");
  EXPECT_EQ(r["job"]["trail"].size(), 2u);  // the start and the first step
  untilDone();
  r = rec();
  EXPECT_EQ(r["job"]["trail"].back()["text"], "Done.");
  EXPECT_EQ(r["set_up"], true);
  EXPECT_EQ(r["replica"]["replicas"][0]["name"], "core-b");

  // A problem holds the switch and the grow back; a grow never shrinks.
  ASSERT_EQ(call("POST", "/__peer/admin/corepair", {{"set", {{"problems", {"core-b lags."}}}}}).status, 200);
  EXPECT_EQ(order("switch", json::object()), 409);
  EXPECT_EQ(order("grow", {{"gb", 200}, {"standby_only", true}}), 409);
  ASSERT_EQ(call("POST", "/__peer/admin/corepair", {{"set", {{"problems", json::array()}}}}).status, 200);
  EXPECT_EQ(order("grow", {{"gb", 100}, {"standby_only", true}}), 409);

  // The added disk space is checked against the SQL budget and the overall
  // Max (the fixture's fleet is over it), and booked on the SQL servers.
  auto sqlCost = [&] {
    const json all = call("GET", "/api/admin/scaling", nullptr, sigrid).body;
    for (const json& c : all["categories"])
      if (c["key"] == "sql") return c["category_cost_usd"].get<double>();
    return -1.0;
  };
  ASSERT_DOUBLE_EQ(sqlCost(), 85);
  auto over = post("/api/admin/corepair/grow", {{"gb", 120}, {"standby_only", true}}, sigrid);
  EXPECT_EQ(over.status, 409);
  EXPECT_EQ(over.body["error"], "over_max");
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 400}}, sigrid).status, 200);
  over = post("/api/admin/corepair/grow", {{"gb", 1000}, {"standby_only", true}}, sigrid);  // $22.95 over $15 of room
  EXPECT_EQ(over.status, 409);
  EXPECT_EQ(over.body["error"], "over_budget");
  EXPECT_FALSE(rec()["job"]["active"]);
  EXPECT_DOUBLE_EQ(sqlCost(), 85);
  ASSERT_EQ(order("grow", {{"gb", 120}, {"standby_only", true}}), 200);
  EXPECT_NEAR(sqlCost(), 85.51, 1e-9);  // 20 GB more
  EXPECT_EQ(order("switch", json::object()), 409);  // during the grow
  untilDone();
  r = rec();
  EXPECT_EQ(r["job"]["kind"], "grow-standby");
  EXPECT_EQ(r["nodes"][0]["disk_gb"], 100);
  EXPECT_EQ(r["nodes"][1]["disk_gb"], 120);

  ASSERT_EQ(order("switch", json::object()), 200);
  untilDone();
  EXPECT_EQ(rec()["nodes"][1]["primary"], true);
  EXPECT_EQ(rec()["nodes"][0]["primary"], false);

  // A machine lost in a failover holds the planned switch back until it is a replica again.
  ASSERT_EQ(call("POST", "/__peer/admin/corepair", {{"set", {{"failover", {{"lost", "x"}, {"lost_name", "core-a"}}}}}})
                .status,
            200);
  auto refused = post("/api/admin/corepair/switch", json::object(), sigrid);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["message"], "core-a was lost in a failover and is being replaced.");
}

}  // namespace
}  // namespace qm::peer
