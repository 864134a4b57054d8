// The backups as staff steer them: a new store and a round followed on the
// peer's clock, a store id with "/" as one segment, the policy, key and
// bucket checked whole, and a moderator who only reads.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Drives the admin routes over the peer's API, mostly as sigrid, and moves the peer's clock by
// hand, so stores and rounds progress without waiting. The helpers read the state afresh on each
// call, so a test sees what the last write or clock step really left behind. Refusals are checked
// together with the unchanged state after them. The expected numbers rest on the seeds, such as
// five things to back up and a policy start of 20 GB.
class AdminBackups : public SigridPeerTest {
 protected:
  json state() {
    auto r = call("GET", "/api/admin/backups", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Gives a JSON null when no store has the name, which the tests use to show that a store was not
  // made or is gone.
  json storeNamed(const std::string& name) {
    const json st = state();
    for (const json& s : st["stores"])
      if (s["name"] == name) return s;
    return nullptr;
  }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

// The start of 111 is one above the budget of 110, and "110" shows that a number sent as text is
// refused and not converted.
TEST_F(AdminBackups, ANewStoreIsMadeStepByStepOnThePeersClock) {
  const json body = {{"name", "Second store"}, {"budget_gb", 110}, {"start_gb", 0}, {"lock_days", 7}, {"tier", "Standard"}};
  // Refusals first: each changes nothing.
  for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
           {"name", ""}, {"budget_gb", 0}, {"start_gb", 111}, {"lock_days", -1}, {"tier", "Archive"}, {"budget_gb", "110"}}) {
    json b = body;
    b[key] = value;
    EXPECT_EQ(post("/api/admin/backups/stores", b, sigrid).status, 400) << key;
  }
  EXPECT_TRUE(storeNamed("Second store").is_null());

  auto r = post("/api/admin/backups/stores", body, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  json s = storeNamed("Second store");
  EXPECT_EQ(s["stage"], "creating");
  // The first step is due at the moment of creation, so it is there before the clock moves.
  EXPECT_EQ(s["steps"].size(), 1u);
  EXPECT_EQ(s["alloc_gb"], 20);  // an empty start takes the policy's
  // The budget of 110 GB less the 10 GB without charge, times 0.0255.
  EXPECT_EQ(s["at_budget_usd"], 2.55);
  // A store that is still being made cannot be retired.
  EXPECT_EQ(post("/api/admin/backups/stores/" + s["id"].get<std::string>() + "/retire", json::object(), sigrid).status,
            409);
  // Steps fall due at 0, 2000 and 4000 ms, and the due time itself counts, so three are there.
  advance(4000);
  s = storeNamed("Second store");
  EXPECT_EQ(s["stage"], "creating");
  EXPECT_EQ(s["steps"].size(), 3u);
  EXPECT_EQ(s["steps"][2]["text"], "The lock of 7 days was set.");
  advance(4000);
  s = storeNamed("Second store");
  EXPECT_EQ(s["stage"], "ready");
  EXPECT_EQ(s["steps"].back()["text"], "The store is ready.");
  EXPECT_EQ(s["by"], "sigrid");
}

TEST_F(AdminBackups, AStoreIdWithASlashIsOneSegment) {
  // "eu/old" escaped is one store; unescaped it names nothing.
  auto r = call("GET", "/api/admin/backups/stores/eu%2Fold/files", nullptr, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["total"], 2);
  // Unescaped, the path has five segments, which no store route takes.
  EXPECT_EQ(call("GET", "/api/admin/backups/stores/eu/old/files", nullptr, sigrid).status, 404);
  EXPECT_EQ(post("/api/admin/backups/stores/eu%2Fold/budget", {{"budget_gb", 80}}, sigrid).status, 200);
  EXPECT_EQ(storeNamed("Old Frankfurt store")["budget_gb"], 80);
  // Below the allocation, or a retired store retired again: refused.
  EXPECT_EQ(post("/api/admin/backups/stores/eu%2Fold/budget", {{"budget_gb", 10}}, sigrid).status, 409);
  EXPECT_EQ(post("/api/admin/backups/stores/eu%2Fold/retire", json::object(), sigrid).status, 409);
  // The main store is ready and so cannot be dismissed; the trial store below is a failed one and
  // can.
  EXPECT_EQ(post("/api/admin/backups/stores/main/dismiss", json::object(), sigrid).status, 409);
  EXPECT_EQ(post("/api/admin/backups/stores/trial/dismiss", json::object(), sigrid).status, 200);
  EXPECT_TRUE(storeNamed("Trial store").is_null());
}

TEST_F(AdminBackups, ARoundBacksUpEachThingAndEnds) {
  ASSERT_EQ(post("/api/admin/backups/run", json::object(), sigrid).status, 200);
  EXPECT_TRUE(state()["status"]["running"]);
  EXPECT_EQ(post("/api/admin/backups/run", json::object(), sigrid).status, 409);  // one at a time
  // Two slots of 1500 ms have ended, and as the newest attempt comes first, runs[0] is the second
  // thing.
  advance(3000);
  json st = state();
  EXPECT_TRUE(st["status"]["running"]);
  EXPECT_EQ(st["runs"][0]["subject"], "records");
  // Now 8000 ms have passed, more than the 5 * 1500 = 7500 the round takes.
  advance(5000);
  st = state();
  EXPECT_FALSE(st["status"]["running"]);
  // Index 4 is the last of the five things, so its cleared marks show that the round went through
  // to the end.
  EXPECT_EQ(st["things"][4]["stale"], false);
  EXPECT_EQ(st["things"][4]["error"], "");
  EXPECT_EQ(storeNamed("Main store")["steps"].back()["text"], "The round ended: 5 made.");
  // Each of the five things adds one file to the three the store began with.
  EXPECT_EQ(call("GET", "/api/admin/backups/stores/main/files", nullptr, sigrid).body["total"], 8);
}

TEST_F(AdminBackups, PolicyKeyAndBucketAreCheckedWhole) {
  // Starts from the served policy, which has all the keys, so each bad body below differs from a
  // good one in a single key.
  json policy = state()["policy"];
  policy["every_hours"] = 12;
  for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
           {"every_hours", 0}, {"keep_daily", "14"}, {"on_full", "burn"}, {"db", 1}, {"compartment", "mine"}, {"extra", 1}}) {
    json b = policy;
    b[key] = value;
    EXPECT_EQ(post("/api/admin/backups/policy", b, sigrid).status, 400) << key;
  }
  // The refused bodies carried an interval of 12, or a bad one, so the seeded 6 shows that nothing
  // of them was kept.
  EXPECT_EQ(state()["policy"]["every_hours"], 6);
  ASSERT_EQ(post("/api/admin/backups/policy", policy, sigrid).status, 200);
  EXPECT_EQ(state()["policy"]["every_hours"], 12);

  EXPECT_EQ(post("/api/admin/backups/key", {{"public_key", "ssh-rsa AAAA"}}, sigrid).status, 400);
  auto k = post("/api/admin/backups/key", {{"public_key", "qmpub1-bmV3IGtleSBmb3IgdGhlIHRlc3Q"}}, sigrid);
  ASSERT_EQ(k.status, 200) << k.raw;
  EXPECT_EQ(state()["key"]["fingerprint"], k.body["fingerprint"]);
  // The peer's log of writes must not repeat the key, even though the request was accepted.
  EXPECT_EQ(writes().back()["body"]["public_key"], "(redacted)");

  EXPECT_TRUE(call("GET", "/api/admin/downloads", nullptr, sigrid).body["ok"]);
  EXPECT_EQ(post("/api/admin/downloads", {{"region", "us ashburn"}, {"namespace", "n"}, {"bucket", "b"}}, sigrid).status,
            400);
  // A well-formed bucket is stored even when it has no manifest; the reading afterwards reports
  // that as not ok.
  ASSERT_EQ(post("/api/admin/downloads", {{"region", "eu-frankfurt-1"}, {"namespace", "qmgame"}, {"bucket", "other"}},
                 sigrid)
                .status,
            200);
  json dl = call("GET", "/api/admin/downloads", nullptr, sigrid).body;
  EXPECT_FALSE(dl["ok"]);
  EXPECT_EQ(dl["manifest_url"], "https://objectstorage.eu-frankfurt-1.oraclecloud.com/n/qmgame/b/other/o/manifest.json");
}

TEST_F(AdminBackups, AModeratorReadsAndChangesNothing) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  EXPECT_EQ(call("GET", "/api/admin/backups", nullptr, moss).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/downloads", nullptr, moss).status, 200);
  // Compared at the end to show that the refused calls leave no entry in the log of writes.
  const std::size_t before = writes().size();
  auto r = post("/api/admin/backups/run", json::object(), moss);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["error"], "forbidden");
  // The empty bodies would not pass as a policy, a key or a bucket, so 403 instead of 400 shows
  // that rights are checked before the body.
  for (const char* path : {"/api/admin/backups/policy", "/api/admin/backups/key", "/api/admin/backups/stores/main/retire",
                           "/api/admin/downloads"})
    EXPECT_EQ(post(path, json::object(), moss).status, 403) << path;
  EXPECT_FALSE(state()["status"]["running"]);
  // An empty body is all that retiring needs, so the stage is checked as well as the status.
  EXPECT_EQ(storeNamed("Main store")["stage"], "ready");
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ(call("GET", "/api/admin/backups", nullptr, "").status, 401);
}

}  // namespace
}  // namespace qm::peer
