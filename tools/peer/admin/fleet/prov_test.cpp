// The fleet's machines as staff change them: the machine list's removal
// (only machines a threshold started), prices and the read-only diagnosis;
// the provisioning list with the provider's machines, additions, changes
// and removals. Full staff rights, two-factor for changes, refusals that
// change nothing, changes noted with who made them.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Each helper makes a fresh GET or reads the peer's record, so a test sees what the peer kept
// after a change and not only what the change answered.
class AdminFleetProv : public SigridPeerTest {
 protected:
  json machines() { return call("GET", "/api/admin/machines", nullptr, sigrid).body; }
  json machine(const std::string& key) {
    // The list is held in a named value because the loop refers into it; looping over a part of a
    // temporary would leave the reference dangling.
    const json all = machines();
    for (const json& m : all["machines"])
      if (m["key"] == key) return m;
    // Becomes a JSON null, which is why the tests ask is_null() to learn that a machine is gone.
    return nullptr;
  }
  json prov() { return call("GET", "/api/admin/provisioning", nullptr, sigrid).body; }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

TEST_F(AdminFleetProv, OnlyFullRightsReachAndChangesNeedTwoFactor) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);  // a moderator of w1
  const std::string mira = tokenOf("mira", "staff keys open doors");    // a super administrator without two-factor
  EXPECT_EQ(call("GET", "/api/admin/provisioning", nullptr, moss).status, 403);
  EXPECT_EQ(call("GET", "/api/admin/provisioning", nullptr, mira).status, 200);
  // The first two bodies name m-world-4, which is in the list, so a change that slipped past the
  // guard would show in the checks after the loop.
  const std::pair<const char*, json> changes[] = {
      {"/api/admin/machines/remove", {{"key", "m-world-4"}}},
      {"/api/admin/machines/price", {{"key", "m-world-4"}, {"usd", 1}}},
      {"/api/admin/machines/repair", {{"agent", "oracle-edge"}, {"action", "diagnose"}}},
      {"/api/admin/provisioning/machine", {{"name", "x"}}},
      {"/api/admin/provisioning/machine/remove", {{"id", "pm-home"}}},
  };
  for (const auto& [path, body] : changes) {
    EXPECT_EQ(post(path, body, moss).status, 403) << path;
    auto r = post(path, body, mira);
    EXPECT_EQ(r.status, 403) << path;
    // Both callers get 403, so only the error word shows that mira was stopped for the missing
    // second factor and not for her rights.
    EXPECT_EQ(r.body["error"], "two_factor_required") << path;
  }
  EXPECT_FALSE(machine("m-world-4").is_null());
  EXPECT_EQ(prov()["machines"].size(), 2u);
  EXPECT_TRUE(writes().empty());
}

TEST_F(AdminFleetProv, OnlyAThresholdsMachineIsRemovedAndPricesAreChecked) {
  // m-login-1 is in the list but is not marked "auto", hence 409; a key that is not in the list
  // gives 404.
  auto r = post("/api/admin/machines/remove", {{"key", "m-login-1"}}, sigrid);
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(post("/api/admin/machines/remove", {{"key", "nothing"}}, sigrid).status, 404);
  // A price has to be a JSON number of 0 or more: "24.50" as text is refused although it reads
  // like one.
  for (const json& bad : {json(-3), json("24.50"), json(nullptr)})
    EXPECT_EQ(post("/api/admin/machines/price", {{"key", "m-world-4"}, {"usd", bad}}, sigrid).status, 400) << bad;
  EXPECT_TRUE(writes().empty());

  r = post("/api/admin/machines/price", {{"key", "m-world-4"}, {"usd", 24.75}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  json m = machine("m-world-4");  // the answer is the list, and the list keeps it
  EXPECT_EQ(m["cost_usd"], 24.75);
  EXPECT_EQ(m["cost_source"], "manual");
  EXPECT_EQ(m["price_set_by"], "sigrid");
  // With "clear" no "usd" is needed: the handler copies the machine's oracle_usd back into
  // cost_usd and names the estimate as the source.
  ASSERT_EQ(post("/api/admin/machines/price", {{"key", "m-world-4"}, {"clear", true}}, sigrid).status, 200);
  EXPECT_EQ(machine("m-world-4")["cost_source"], "oracle estimate");
  ASSERT_EQ(post("/api/admin/machines/price", {{"key", "m-gen-1"}, {"clear", true}}, sigrid).status, 200);
  EXPECT_EQ(machine("m-gen-1")["cost_known"], false);  // no Oracle price to go back to

  r = post("/api/admin/machines/remove", {{"key", "m-world-4"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  for (const json& left : r.body["machines"]) EXPECT_NE(left["key"], "m-world-4");
  EXPECT_TRUE(machine("m-world-4").is_null());
  // The four are the price, the two clears and the removal; the five refused calls before them
  // left nothing.
  EXPECT_EQ(writes().size(), 4u);
}

TEST_F(AdminFleetProv, ADiagnosisReadsThroughAKnownAgentOnly) {
  auto r = post("/api/admin/machines/repair", {{"agent", "oracle-edge"}, {"action", "diagnose"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The "v" and number are the machine list's wording, built from agent_ver; an agent of the core
  // pair would say just "answers".
  EXPECT_EQ(r.body["results"]["agent"], "v6 answers");
  EXPECT_EQ(post("/api/admin/machines/repair", {{"agent", "nobody"}, {"action", "diagnose"}}, sigrid).status, 404);
  EXPECT_EQ(post("/api/admin/machines/repair", {{"agent", "oracle-edge"}, {"action", "wipe"}}, sigrid).status, 400);
  // An empty agent must match nothing, or it would pick a machine that has no agent_id, since a
  // missing one reads as empty too.
  EXPECT_EQ(post("/api/admin/machines/repair", {{"agent", ""}, {"action", "diagnose"}}, sigrid).status, 404);
  // A machine that does not report (qm-world-eu2), or is gone at the
  // provider (qm-world-us1), has no agent that answers.
  for (const char* silent : {"ag-5", "ag-6"}) {
    r = post("/api/admin/machines/repair", {{"agent", silent}, {"action", "diagnose"}}, sigrid);
    EXPECT_EQ(r.status, 504) << silent;
    EXPECT_EQ(r.body["error"], "agent_silent") << r.raw;
  }
  // One that reports answers with its own figures.
  r = post("/api/admin/machines/repair", {{"agent", "ag-4"}, {"action", "diagnose"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The seed's uptime in seconds, unconverted: 518400 is six days of 86400.
  EXPECT_EQ(r.body["results"]["uptime"], "up 518400 s");
}

TEST_F(AdminFleetProv, AFoundMachineIsAddedChangedAndTakenOut) {
  json d = prov();
  ASSERT_EQ(d["discovered"].size(), 1u);
  EXPECT_EQ(d["discovered"][0]["name"], "QM-WORLD-EU3");
  // read_at appears only once a refresh has been asked for, so this check has to come before the
  // next line's call.
  EXPECT_FALSE(d.contains("read_at"));
  EXPECT_TRUE(call("GET", "/api/admin/provisioning?refresh=1", nullptr, sigrid).body.contains("read_at"));

  // The cloud_id is what ties this body to the discovered machine: adding it takes the entry with
  // that id off the "discovered" list.
  const json eu3 = {{"name", "QM-WORLD-EU3"}, {"role", "world machine (eu3)"}, {"services", {"world", "gateway"}},
                    {"shape", "VM.Standard.A1.Flex"}, {"ocpus", 4}, {"ram_gb", 24}, {"disk_gb", 0},
                    {"cloud_id", "ocid1.instance.eu3"}, {"provider", "oracle"}, {"free", false}};
  // A refused machine changes nothing.
  for (const auto& [k, v] : {std::pair<const char*, json>{"ocpus", 2.5}, {"name", ""}, {"services", "world"},
                             {"override_usd", -1}, {"provider", "aws"}}) {
    // Each round spoils one field of a fresh copy, so the 400 can only come from that field.
    json bad = eu3;
    bad[k] = v;
    EXPECT_EQ(post("/api/admin/provisioning/machine", bad, sigrid).status, 400) << k;
  }
  json with = eu3;
  // An id that is not in the list is an error and never an addition; only a body without an id
  // adds a machine.
  with["id"] = "pm-nothing";
  EXPECT_EQ(post("/api/admin/provisioning/machine", with, sigrid).status, 404);
  EXPECT_EQ(prov()["machines"].size(), 2u);
  EXPECT_TRUE(writes().empty());

  auto r = post("/api/admin/provisioning/machine", eu3, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["discovered"].empty());
  ASSERT_EQ(r.body["machines"].size(), 3u);
  // New entries go to the end, so after the two seeded ones the added machine is at index 2.
  const json added = r.body["machines"][2]["machine"];
  EXPECT_EQ(added["changed_by"], "sigrid");
  const std::string id = added["id"];

  with = eu3;
  with["id"] = id;
  // An override takes the place of the estimate: cost_usd becomes 24.5 and "estimated" turns
  // false.
  with["override_usd"] = 24.5;
  r = post("/api/admin/provisioning/machine", with, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["machines"].size(), 3u);  // changed, not added again
  EXPECT_EQ(r.body["machines"][2]["cost_usd"], 24.5);
  EXPECT_EQ(r.body["machines"][2]["estimated"], false);

  r = post("/api/admin/provisioning/machine/remove", {{"id", id}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["machines"].size(), 2u);
  EXPECT_EQ(post("/api/admin/provisioning/machine/remove", {{"id", id}}, sigrid).status, 404);
  // The addition, the change and the first removal; the repeated removal was refused and does not
  // count.
  EXPECT_EQ(writes().size(), 3u);
}

}  // namespace
}  // namespace qm::peer
