// The balancer and the hot standby as the peer serves them: full staff
// rights and two-factor, the orders' forms and ranges refused with nothing
// changed, and the balancer's life from none to made to gone.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Sends balancer and hot-standby orders and reads the reports back to prove that a refused order
// leaves no trace. Reads are not neutral: the first report after a create says CREATING and uses
// up that state, so the number and order of lb() calls matter. The recorded writes serve as a
// second witness beside the report.
class AdminLB : public SigridPeerTest {
 protected:
  json lb() {
    auto r = call("GET", "/api/admin/lb", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  int order(const std::string& op, const json& body) { return post("/api/admin/lb/" + op, body, sigrid).status; }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

// The two accounts fail at different points: moss lacks full rights and gets a plain 403, while
// mira gets past that and is stopped for want of two-factor.
TEST_F(AdminLB, RightsAndTwoFactorGuardIt) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  const std::string mira = tokenOf("mira", "staff keys open doors");
  EXPECT_EQ(call("GET", "/api/admin/lb", nullptr, moss).status, 403);
  EXPECT_EQ(post("/api/admin/lb/create", {{"production", true}}, moss).status, 403);
  EXPECT_EQ(post("/api/admin/corepair/hot", {{"on", true}}, moss).status, 403);
  EXPECT_EQ(post("/api/admin/lb/create", {{"production", true}}, mira).body["error"], "two_factor_required");
  EXPECT_EQ(post("/api/admin/corepair/hot", {{"on", true}}, mira).body["error"], "two_factor_required");
  EXPECT_EQ(order("unknown", json::object()), 404);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(lb()["id"], "");
}

TEST_F(AdminLB, OrdersOutOfFormOrRangeChangeNothing) {
  // Without a balancer only the door and the take-out switch can be set.
  for (const char* op : {"delete", "drain", "tune", "putback"}) EXPECT_EQ(order(op, json::object()), 409) << op;
  EXPECT_EQ(order("create", json::object()), 400);
  // The text "true" is not the boolean true, so the comparison in the handler refuses it.
  EXPECT_EQ(order("create", {{"production", "true"}}), 400);
  ASSERT_EQ(order("create", {{"production", true}}), 200);
  // A balancer still being made already counts as existing.
  EXPECT_EQ(order("create", {{"production", true}}), 409);  // one balancer
  // The report is kept because this read drops the handler's counter from 1 to 0; the next lb()
  // call finds the balancer ACTIVE.
  const json made = lb();
  EXPECT_EQ(made["state"], "CREATING");
  EXPECT_EQ(made["reserved_ip"], "203.0.113.80");
  EXPECT_EQ(lb()["state"], "ACTIVE");

  const std::size_t before = writes().size();
  const json check = lb()["health_check"];
  struct c {
    const char* op;
    json body;
    const char* field;
  };
  // Each range case spoils one value and keeps the others valid, so "field" must name exactly that
  // one. With an interval of 1000 the longest wait allowed is 999, so 1000 is refused. Putting
  // back "a" fails because that machine is not out.
  for (const c& t : {
           c{"serve", {{"on", 1}}, "on"},
           c{"takeout", json::object(), "enabled"},
           c{"drain", {{"role", "c"}, {"drain", true}}, "role"},
           c{"drain", {{"role", "a"}, {"drain", "yes"}}, "drain"},
           c{"tune", {{"interval_ms", 499}, {"timeout_ms", 100}, {"retries", 1}}, "interval_ms"},
           c{"tune", {{"interval_ms", 60001}, {"timeout_ms", 100}, {"retries", 1}}, "interval_ms"},
           c{"tune", {{"interval_ms", 1000.5}, {"timeout_ms", 100}, {"retries", 1}}, "interval_ms"},
           c{"tune", {{"interval_ms", 1000}, {"timeout_ms", 1000}, {"retries", 1}}, "timeout_ms"},
           c{"tune", {{"interval_ms", 1000}, {"timeout_ms", 0}, {"retries", 1}}, "timeout_ms"},
           c{"tune", {{"interval_ms", 1000}, {"timeout_ms", 999}, {"retries", 11}}, "retries"},
           c{"tune", {{"interval_ms", 1000}, {"timeout_ms", 999}, {"retries", 0}}, "retries"},
           c{"putback", {{"role", "a"}}, "role"},
       }) {
    auto r = post(std::string("/api/admin/lb/") + t.op, t.body, sigrid);
    // The statuses differ, 404 for "putback" and 400 for values out of range, so just the class of
    // the answer is checked.
    EXPECT_GE(r.status, 400) << t.op << " " << t.body.dump();
    EXPECT_EQ(r.body["field"], t.field) << t.op << " " << t.body.dump();
  }
  EXPECT_EQ(writes().size(), before);
  const json now = lb();
  EXPECT_EQ(now["health_check"], check);
  EXPECT_EQ(now["serve_door"], false);
  // The door still asks who leads, so "a" answers 200 and is OK. "b" would be CRITICAL with its
  // 503, but being out of the balancer is tested first and gives OFFLINE.
  EXPECT_EQ(now["health"], json({{"a", "OK"}, {"b", "OFFLINE"}}));
  EXPECT_EQ(now["take_out"]["enabled"], true);
  EXPECT_EQ(now["take_out"]["out"].size(), 1u);

  // The edges of the ranges are taken.
  EXPECT_EQ(order("tune", {{"interval_ms", 500}, {"timeout_ms", 499}, {"retries", 10}}), 200);
  EXPECT_EQ(order("tune", {{"interval_ms", 60000}, {"timeout_ms", 1}, {"retries", 1}}), 200);
  // The later tune replaces the whole health check, so nothing of the 500 ms setting remains.
  EXPECT_EQ(lb()["health_check"]["interval_ms"], 60000);
  // Removed: the address is kept for the next, nothing is out any more.
  EXPECT_EQ(order("delete", json::object()), 200);
  EXPECT_EQ(lb()["id"], "");
  EXPECT_TRUE(lb()["take_out"]["out"].empty());
  ASSERT_EQ(order("create", {{"production", true}}), 200);
  // A new balancer is filled from the same seed, hence the same address; the report carries it
  // even while the state is CREATING.
  EXPECT_EQ(lb()["reserved_ip"], "203.0.113.80");
}

TEST_F(AdminLB, TheHotStandbySyncsOnTheSecondReadAfterItIsOn) {
  // Each call is a fresh read, and reads move the standby on: the first after switching it on
  // still shows 0, the second shows a sync time.
  auto hot = [&] { return call("GET", "/api/admin/corepair", nullptr, sigrid).body["hot_standby"]; };
  EXPECT_EQ(hot()["on"], false);
  EXPECT_EQ(post("/api/admin/corepair/hot", {{"on", "yes"}}, sigrid).status, 400);
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(post("/api/admin/corepair/hot", {{"on", true}}, sigrid).status, 200);
  EXPECT_EQ(hot()["last_ok_ms"], 0);
  // One report is kept so that the time, the node and the name are checked against the same read.
  const json synced = hot();
  EXPECT_GT(synced["last_ok_ms"], 0);
  EXPECT_EQ(synced["node"], "core-b");
  EXPECT_EQ(synced["changed_by"], "sigrid");
}

}  // namespace
}  // namespace qm::peer
