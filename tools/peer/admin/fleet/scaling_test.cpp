// The fleet's money as staff steer it: full staff rights for every route,
// reads too, two-factor sign-in for changes, refusals that change nothing,
// changes noted with who made them; and a "late" answer that leaves after a
// newer one.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "peer_testing.h"
#include "platform/testing_wait.h"

namespace qm::peer {
namespace {

// The helpers read the state back over HTTP, so each expectation is about what a client would see.
// writes() gives the changes the peer has recorded, and the tests compare it with an empty list to
// show that a refusal left nothing behind.
class AdminFleet : public SigridPeerTest {
 protected:
  json scaling() {
    auto r = call("GET", "/api/admin/scaling", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Looks a category up by its key in a fresh record and gives null when there is none. The record
  // is held in a local because the loop refers into it; iterating over a member of the temporary
  // would leave the loop with a dead reference.
  json category(const std::string& key) {
    const json all = scaling();
    for (const json& c : all["categories"])
      if (c["key"] == key) return c;
    return nullptr;
  }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

// Each row breaks the form of the body, by a value of another kind or by a field the route does
// not take. Checking for "bad_request" and not just 400 matters: it shows the refusal came from
// the check of the body's form, ahead of a route's own answers such as "bad_max" or "bad_budget".
TEST_F(AdminFleet, AFieldAWriteDoesNotKnowOrOfAnotherKindChangesNothing) {
  struct c {
    const char* path;
    json body;
  };
  // Some rows are incomplete on purpose. The "spin/config" row with a colour has no percent, so it
  // would end as "bad_percent" if the unknown field were let through.
  const std::vector<c> cases = {
      {"spin/max", {{"max_usd", "150"}}},
      {"spin/max", {{"max_usd", 150}, {"note", "x"}}},
      {"scaling/budget", {{"category", "storage"}, {"usd", "5"}}},
      {"scaling/budget", {{"category", "storage"}, {"usd", 5}, {"by", "me"}}},
      {"spin/estimate", {{"shape", 1}}},
      {"spin/config", {{"type", "general"}, {"percent", "70"}}},
      {"spin/config", {{"type", "general"}, {"colour", "red"}}},
      {"spin/now", {{"type", "login"}, {"now", true}}},
      {"machines/remove", {{"key", 1}}},
      {"machines/price", {{"key", "m-world-4"}, {"usd", "5"}}},
      {"machines/repair", {{"agent", "ag-core-a"}, {"action", "diagnose"}, {"restart", "yes"}}},
      {"machines/repair", {{"agent", "oracle-edge"}, {"action", "diagnose"}, {"force", true}}},
      {"provisioning/machine", {{"name", "x"}, {"ocpus", "2"}}},
      {"provisioning/machine", {{"name", "x"}, {"colour", "red"}}},
      {"provisioning/machine/remove", {{"id", "pm-home"}, {"now", true}}},
      {"controller/create", {{"size", 1}}},
      {"standby/create", {{"zone", "AD-3"}}},
      {"controller/tunnel/setup", {{"port", 51820}}},
      {"controller/tunnel/peer", {{"name", 1}, {"public_key", "k"}}},
      {"corepair/setup", {{"now", true}}},
      {"corepair/grow", {{"gb", "120"}, {"standby_only", true}}},
      {"corepair/settings", {{"drop_secs", "60"}}},
      {"corepair/failover", {{"mode", "alert"}, {"min_outage_secs", 60}, {"why", "x"}}},
      {"corepair/hubs", {{"now", true}}},
      {"corepair/hot", {{"on", "yes"}}},
      {"corepair/lease", {{"mode", "on"}, {"lease_ms", "5000"}}},
      {"corepair/recover", {{"edge_agent", 5}}},
      {"lb/create", {{"production", "yes"}}},
      {"lb/drain", {{"role", "a"}, {"drain", "no"}}},
      {"lb/tune", {{"interval_ms", 1000}, {"timeout_ms", 500}, {"retries", 3}, {"port", 80}}},
      {"hardware-keys", {{"action", "add"}, {"key", 5}}},
      {"hardware-keys/policy", {{"require_deploys", "yes"}}},
      {"hardware-keys/challenge", {{"action", "key_add"}, {"key", "k"}, {"extra", 1}}},
      {"hardware-keys/harden", {{"agent", "ag-core-a"}, {"action", "apply"}, {"minutes", "5"}}},
      {"machine-logs/package", {{"since", ""}, {"until", ""}, {"who", "me"}}},
  };
  for (const c& x : cases) {
    auto r = post(std::string("/api/admin/") + x.path, x.body, sigrid);
    EXPECT_EQ(r.status, 400) << x.path << " " << x.body.dump() << " " << r.raw;
    EXPECT_EQ(r.body["error"], "bad_request") << x.path << " " << x.body.dump();
  }
  EXPECT_EQ(writes(), json::array());
  EXPECT_EQ(scaling()["max_usd"], 100);
  EXPECT_TRUE(call("GET", "/api/admin/controller", nullptr, sigrid).body["controller"].empty());
  // Compared with true rather than false because a pair without a job has an empty object here,
  // where "active" reads as null.
  EXPECT_NE(call("GET", "/api/admin/corepair", nullptr, sigrid).body["job"]["active"], true);
}

// The two accounts keep the two guards apart. moss signs in with a secret but has too few rights,
// so reads and changes are both refused; mira has the rights but no second factor, so her reads
// pass and only the change is stopped.
TEST_F(AdminFleet, OnlyFullStaffRightsReachTheFleetAndChangesNeedTwoFactor) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);  // a moderator of w1
  const std::string mira = tokenOf("mira", "staff keys open doors");    // a super administrator without two-factor
  for (const char* path : {"/api/admin/scaling", "/api/admin/machines", "/api/admin/controller", "/api/admin/standby"}) {
    auto r = call("GET", path, nullptr, moss);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body["message"], "This needs full staff rights.") << path;
    EXPECT_EQ(call("GET", path, nullptr, mira).status, 200) << path;
  }
  EXPECT_EQ(post("/api/admin/spin/max", {{"max_usd", 150}}, moss).status, 403);
  auto r = post("/api/admin/spin/max", {{"max_usd", 150}}, mira);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["error"], "two_factor_required");
  EXPECT_EQ(scaling()["max_usd"], 100);
  EXPECT_TRUE(writes().empty());
}

// The refusals run first, so the empty list of writes covers all of them, and the count at the end
// can only come from the three accepted changes.
TEST_F(AdminFleet, TheMaxAndABudgetAreCheckedWholeAndNoteWhoSetThem) {
  // The values are stopped at different stages: -1 is a number and fails the range check, while
  // "150" already fails on its kind. Only the status is common to them, so only that is compared.
  for (const json& bad : {json(-1), json("150"), json(nullptr)})
    EXPECT_EQ(post("/api/admin/spin/max", {{"max_usd", bad}}, sigrid).status, 400) << bad;
  for (const json& bad : {json{{"category", "storage"}, {"usd", -5}}, json{{"category", "storage"}, {"usd", "70"}}})
    EXPECT_EQ(post("/api/admin/scaling/budget", bad, sigrid).status, 400) << bad;
  EXPECT_EQ(post("/api/admin/scaling/budget", {{"category", "nothing"}, {"usd", 5}}, sigrid).status, 404);
  EXPECT_TRUE(writes().empty());
  // The starting budget of 5 is still there after the refused -5 and "70".
  EXPECT_EQ(category("storage")["budget_usd"], 5);

  // Zero passes the check for dollars and is saved like another sum, but the money checks treat a
  // Max of 0 as none set and then refuse whatever costs money. It counts as one of the three
  // writes below.
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 0}}, sigrid).status, 200);  // 0: none
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 150}}, sigrid).status, 200);
  auto r = post("/api/admin/scaling/budget", {{"category", "storage"}, {"usd", 7.5}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The answer is the whole record, with the change in it.
  EXPECT_EQ(r.body["max_usd"], 150);
  json st;
  for (const json& c : r.body["categories"])
    if (c["key"] == "storage") st = c;
  EXPECT_EQ(st["budget_usd"], 7.5);
  EXPECT_EQ(st["budget_set_by"], "sigrid");
  // The room is the budget less the category's cost, worked out anew for each record: 7.5 - 1.17 =
  // 6.33, where the old budget gave 5 - 1.17 = 3.83.
  EXPECT_DOUBLE_EQ(st["category_room_usd"].get<double>(), 7.5 - 1.17);
  EXPECT_EQ(scaling()["max_set_by"], "sigrid");
  EXPECT_EQ(writes().size(), 3u);
}

TEST_F(AdminFleet, ALateAnswerCarriesTheStateOfWhenItWasMade) {
  // The answer is made from the state at the time of the request and then held back for 800 ms,
  // which leaves room to change the Max in between.
  script({{"path", "/api/admin/scaling"}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 800}});
  // Taken before the request starts, so the time measured below covers the whole delay.
  const auto started = std::chrono::steady_clock::now();
  // A client of its own: the test's client serves the change meanwhile.
  auto old = std::async(std::launch::async, [&] {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/admin/scaling", httplib::Headers{{"Authorization", "Bearer " + sigrid}});
    // A failed connection gives null and a body that cannot be parsed gives a discarded value, as
    // parsing is told not to throw.
    return r ? json::parse(r->body, nullptr, false) : json();
  });
  // The change goes in once the late answer has been made from the state before it.
  ASSERT_TRUE(platform::testing::waitUntil([&] { return call("GET", "/__peer/late").body.value("built", 0) >= 1; }));
  // If this fails the test returns early, but the destructor of a future from std::async waits for
  // the request, so what the lambda refers to outlives it.
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 150}}, sigrid).status, 200);
  // Blocks until the held answer has arrived, after the change is already in.
  const json body = old.get();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
  EXPECT_EQ(body["max_usd"], 100);  // made before the change, delivered after it
  EXPECT_EQ(scaling()["max_usd"], 150);
}

// The object-storage category and the Backups tab speak of the same stores:
// what is stored, what it costs now, and the stores themselves agree.
TEST_F(AdminFleet, ObjectStorageAgreesWithTheBackupStores) {
  const json st = category("storage");
  auto r = call("GET", "/api/admin/backups", nullptr, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& totals = r.body["totals"];
  // The backups count bytes and the category counts units of 1024^3 bytes, so 2147483648 bytes
  // compare as 2.0. The tolerance allows for a rounded figure.
  EXPECT_NEAR(st["used_gb"].get<double>(), totals["used_bytes"].get<double>() / (1024.0 * 1024 * 1024), 0.05);
  EXPECT_NEAR(st["used_usd"].get<double>(), totals["month_usd"].get<double>(), 0.005);
  std::vector<std::string> held;
  double alloc = 0;
  // Only stores that are ready or retired are expected in the category; one in another stage is
  // left out of both the names and the sum.
  for (const json& s : r.body["stores"])
    if (s["stage"] == "ready" || s["stage"] == "retired") held.push_back(s["name"]), alloc += s["alloc_gb"].get<double>();
  std::vector<std::string> named;
  double allocUsd = 0;
  for (const json& s : st["stores"]) named.push_back(s["name"]), allocUsd += s["alloc_usd"].get<double>();
  // The vectors are compared in order, so both routes must list the stores in the same sequence.
  EXPECT_EQ(named, held);
  EXPECT_DOUBLE_EQ(st["alloc_gb"].get<double>(), alloc);
  // The category's cost follows the space allocated, not the space used: it is the sum of the
  // stores' alloc_usd, while used_usd was compared with the month's total above.
  EXPECT_NEAR(st["category_cost_usd"].get<double>(), allocUsd, 0.005);
}

}  // namespace
}  // namespace qm::peer
