// The fleet's triggers and hand starts: prices from the price table, a
// trigger checked whole, a start refused without a package, over the
// budget or the Max, or while one settles, else an "auto" machine; every
// refusal changes nothing, and only two-factor full staff reach them.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Drives the scaling endpoints over HTTP as sigrid and reads the results back through the same
// API. The helpers fetch fresh state on each call, so a test takes a reading, posts, then reads
// again to prove what did or did not change. The list of recorded writes is the second witness: an
// accepted post adds an entry and a refused one adds none. Starts depend on what earlier posts in
// the same test saved, so their order matters.
class AdminFleetSpin : public SigridPeerTest {
 protected:
  // Gives a null json when no category has the key, so a comparison with an earlier reading proves
  // something only if the category exists.
  json category(const std::string& key) {
    auto r = call("GET", "/api/admin/scaling", nullptr, sigrid);
    for (const json& c : r.body["categories"])
      if (c["key"] == key) return c;
    return nullptr;
  }
  json machines() { return call("GET", "/api/admin/machines", nullptr, sigrid).body["machines"]; }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
  // A complete, acceptable trigger with the members of "over" laid on top; update replaces whole
  // top-level members, so a refusal can be put down to the one member a case changes.
  json config(json over) {
    json b = {{"type", "general"},    {"enabled", true},    {"percent", 70},      {"minutes", 10},
              {"action", "deploy"},   {"shape", "VM.Standard.E4.Flex"},           {"ocpus", 2},
              {"ram_gb", 16},         {"disk_gb", 50},      {"free", false},      {"ignore_login", true},
              {"budget_usd", 100},    {"scale_in", false},  {"grow_step_gb", 50}, {"max_disk_gb", 0},
              {"resize_step", 1},     {"max_ocpus", 0},     {"in_percent", 25},   {"in_minutes", 30},
              {"keep_machines", 0}};
    b.update(over);
    return b;
  }
};

TEST_F(AdminFleetSpin, EstimatesFromThePriceTable) {
  // "usd" and "source" are compared only when "known" is true; the unpriced cases leave them as
  // fillers.
  struct c {
    json body;
    bool known;
    double usd;
    const char* source;
  };
  for (const c& x : std::vector<c>{
           {{{"shape", "VM.Standard.E4.Flex"}, {"ocpus", 2}, {"ram_gb", 16}, {"disk_gb", 50}}, true, 36.5,
            "oracle estimate"},
           {{{"shape", "VM.Standard.E5.Flex"}, {"ocpus", 1}, {"ram_gb", 8}, {"disk_gb", 100}}, true, 31.55,
            "oracle estimate"},
           {{{"shape", "VM.Standard.E4.Flex"}, {"ocpus", 2}, {"free", true}}, true, 0, "free allowance"},
           {{{"shape", "VM.Nowhere"}, {"cost_usd", 56.5}}, true, 56.5, "manual"},
           {{{"shape", "VM.Nowhere"}, {"ocpus", 2}}, false, 0, ""},
           {{{"shape", ""}}, false, 0, ""}}) {
    // A shape without a price is still a 200: the answer says so in "known" and gives its reason
    // in "why".
    auto r = post("/api/admin/spin/estimate", x.body, sigrid);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["known"], x.known) << x.body;
    if (x.known) {
      EXPECT_DOUBLE_EQ(r.body["usd"].get<double>(), x.usd) << x.body;
      EXPECT_EQ(r.body["source"], x.source) << x.body;
    } else {
      EXPECT_FALSE(r.body.value("why", "").empty()) << x.body;
    }
  }
}

TEST_F(AdminFleetSpin, ATriggerIsCheckedWholeAndNotesWhoSavedIt) {
  const json before = category("general");
  // 0 and 101 lie just outside the percent range whose ends, 1 and 100, are accepted below. "5O"
  // ends in a letter, and "12" and "yes" are strings where a number and a boolean belong.
  for (const json& bad : {json{{"percent", 0}}, json{{"percent", 101}}, json{{"percent", 50.5}},
                          json{{"max_disk_gb", "5O"}}, json{{"in_minutes", 4}}, json{{"action", "resize"}},
                          json{{"budget_usd", -1}}, json{{"cost_usd", "12"}}, json{{"type", "storage"}},
                          json{{"enabled", "yes"}}})
    EXPECT_GE(post("/api/admin/spin/config", config(bad), sigrid).status, 400) << bad;
  EXPECT_EQ(category("general"), before);
  EXPECT_TRUE(writes().empty());

  for (int pct : {1, 100}) ASSERT_EQ(post("/api/admin/spin/config", config({{"percent", pct}}), sigrid).status, 200);
  // The typed cost wins over the price table: this shape would come to 36.5, yet the estimate
  // becomes 40 and its source "manual".
  ASSERT_EQ(post("/api/admin/spin/config", config({{"percent", 100}, {"cost_usd", 40}}), sigrid).status, 200);
  const json g = category("general");
  EXPECT_EQ(g["config"]["percent"], 100);
  EXPECT_EQ(g["config"]["set_by"], "sigrid");
  EXPECT_EQ(g["budget_usd"], 100);
  EXPECT_EQ(g["estimate_usd"], 40);
  EXPECT_EQ(g["estimate_source"], "manual");
  // Two saves from the loop and the one with a cost; the ten refused bodies left no entry.
  EXPECT_EQ(writes().size(), 3u);
}

TEST_F(AdminFleetSpin, AStartIsRefusedUntilItFitsThenAnAutoMachineAppears) {
  const std::size_t had = machines().size();
  // Sends only the type, so the machine's shape and size come from the saved trigger.
  auto now = [&](const char* type) { return post("/api/admin/spin/now", {{"type", type}}, sigrid); };
  EXPECT_EQ(now("sql").body["error"], "no_package");
  EXPECT_EQ(now("general").body["error"], "over_budget");  // no budget yet
  ASSERT_EQ(post("/api/admin/spin/config", config({{"budget_usd", 50}}), sigrid).status, 200);
  EXPECT_EQ(now("general").body["error"], "over_budget");  // 18 + 36.5 > 50
  ASSERT_EQ(post("/api/admin/spin/config", config({{"budget_usd", 54.5}}), sigrid).status, 200);
  EXPECT_EQ(now("general").body["error"], "over_max");  // exactly the budget, but the Max is 100
  EXPECT_EQ(machines().size(), had);
  // Read after both budget saves, so the later count of two more covers just the raised Max and
  // the one start.
  const std::size_t accepted = writes().size();

  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 400}}, sigrid).status, 200);
  auto r = now("general");
  ASSERT_EQ(r.status, 200) << r.raw;
  const json all = machines();
  ASSERT_EQ(all.size(), had + 1);
  // Relies on a new machine being listed last.
  EXPECT_EQ(all.back()["auto"], true);
  EXPECT_EQ(all.back()["class"], "General Services Machine");
  EXPECT_EQ(all.back()["shape"], "VM.Standard.E4.Flex");
  EXPECT_EQ(all.back()["started_by"], "sigrid");
  EXPECT_DOUBLE_EQ(category("general")["category_cost_usd"].get<double>(), 54.5);

  // Another start would also break the budget, 54.5 + 36.5 = 91 against 54.5, so this answer shows
  // that settling is checked before the budget.
  EXPECT_EQ(now("general").body["error"], "settling");
  EXPECT_EQ(machines().size(), had + 1);
  EXPECT_EQ(writes().size(), accepted + 2);
}

TEST_F(AdminFleetSpin, OnlyTwoFactorFullStaffChangeTriggers) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  const std::string mira = tokenOf("mira", "staff keys open doors");
  for (const char* path : {"/api/admin/spin/estimate", "/api/admin/spin/config", "/api/admin/spin/now"}) {
    // The body is a valid trigger, so the 403 comes from the caller's rights and not from its
    // content.
    EXPECT_EQ(post(path, config(json::object()), moss).status, 403) << path;
    auto r = post(path, config(json::object()), mira);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body["error"], "two_factor_required") << path;
  }
  // Sigrid passes the guard, which leaves the unknown action itself as the cause of the 404.
  EXPECT_EQ(post("/api/admin/spin/nothing", config(json::object()), sigrid).status, 404);
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace qm::peer
