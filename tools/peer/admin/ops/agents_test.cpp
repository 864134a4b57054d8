/*
 * Tests the machine agents and the automatic update settings over the peer's HTTP routes. Time is
 * moved with advance(), and an order makes progress only when a request settles it, so the tests
 * read the machine again after each jump. The accounts stand for the levels of rights: sigrid may
 * write, moss and hana are refused, and mira lacks two-factor sign-in. Machines, builds and worlds
 * come from the seeds, and the expected ages and names depend on them.
 */
#include "peer_testing.h"
#include <string>
#include <vector>

namespace qm::peer {
namespace {

class OpsAgents : public StaffPeerTest {
 protected:
  void SetUp() override {
    StaffPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
    mira = tokenOf("mira", "staff keys open doors");
  }
  // Fetches the list, and building that list settles every machine's order, so this read can
  // itself finish an update. The result is a copy that does not follow later changes. An unknown
  // id gives null, which the removal test relies on.
  json machine(const std::string& id) {
    auto r = call("GET", "/api/admin/agents", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    for (const json& m : r.body["machines"])
      if (m["id"] == id) return m;
    return nullptr;
  }
  // A machine that has never reported has null for its services; the loop then runs zero times and
  // the result is null.
  json service(const json& m, const std::string& name) {
    for (const json& s : m["services"])
      if (s["name"] == name) return s;
    return nullptr;
  }
  // A report ends the seeded live state: from then on seen_secs counts from the moment of the
  // report. An empty body is enough for that.
  Reply report(const std::string& token, const json& body = json::object()) {
    return call("POST", "/api/agent/report", body, token);
  }
  // The route decides by the body's keys: resume or canary_world alone is an action of its own,
  // anything else must be a full set of settings.
  Reply autoPost(const json& body, const std::string& token) { return post("/api/admin/auto-update", body, token); }
  // Holds all eight keys, since a full save refuses a body that lacks one. The empty canary stands
  // for the default world.
  json settings(std::int64_t warning, std::int64_t start, std::int64_t hours, std::int64_t soak,
                const std::string& canary = "") {
    return {{"enabled", true},        {"warning_minutes", warning}, {"window", false},         {"start_hour", start},
            {"hours", hours},         {"soak_minutes", soak},       {"canary_world", canary},  {"upgrade_rules", true}};
  }
  std::string moss, mira;
};

TEST_F(OpsAgents, TheListReportsMachinesServicesAndTheirAgents) {
  json home = machine("home-server");
  EXPECT_EQ(home["seen_secs"], 12);
  EXPECT_EQ(home["order"], nullptr);
  EXPECT_EQ(service(home, "login")["update_available"], true);
  EXPECT_EQ(service(home, "gateway")["update_available"], false);
  EXPECT_EQ(home["update"]["state"], "done");
  // The end time was fixed when the peer first made its state, a little before nowMs() is read
  // here, hence the 5 seconds of slack around one day.
  EXPECT_NEAR(home["update"]["ended"].get<double>(), double(peer_->nowMs() - 86400000), 5000);
  // -1 means no report ever, and services stays null instead of an empty array.
  EXPECT_EQ(machine("spare-box")["seen_secs"], -1);
  EXPECT_EQ(machine("spare-box")["services"], nullptr);
  // A silent agent ages on the peer's clock; a live one keeps reporting.
  advance(60000);
  // 300 seconds at seeding and the 60 just advanced make 360. That is beyond the 90 seconds up to
  // which a seeded agent counts as live.
  const std::int64_t silent = machine("oracle-edge")["seen_secs"];
  EXPECT_TRUE(silent >= 360 && silent <= 365) << silent;  // the peer's clock runs on meanwhile
  EXPECT_EQ(machine("home-server")["seen_secs"], 12);
}

// A live agent takes the order up at once and follows it through its phases
// to the new build; nothing else may be ordered meanwhile.
TEST_F(OpsAgents, AnUpdateRunsOnThePeersClockToTheNewBuild) {
  // The agent is live, so the order counts as picked up at the moment it was given.
  auto r = post("/api/admin/agents/home-server/update", {{"service", "login"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The running order is checked before the available build, so the answer is order_running and
  // not no_update.
  EXPECT_EQ(post("/api/admin/agents/home-server/update", {{"service", "login"}}, sigrid).body["error"],
            "order_running");
  EXPECT_EQ(post("/api/admin/agents/home-server/remove", nullptr, sigrid).body["error"], "order_running");
  advance(9000);
  json m = machine("home-server");
  EXPECT_NE(m["order"], nullptr);
  EXPECT_EQ(m["update"]["state"], "updating");
  // 9000 of 20000 ms is 45 percent, which falls in the phase from 40 to 59. Up to 50 leaves one
  // second for the requests themselves.
  const std::int64_t pct = m["update"]["pct"];
  EXPECT_TRUE(pct >= 45 && pct <= 50) << pct;
  EXPECT_EQ(m["update"]["phase"], "checking it");
  EXPECT_GE(m["order_age_secs"].get<std::int64_t>(), 9);
  // 9000 and 11000 make the full 20000 ms, and an update is over once that time is reached, not
  // only when it is passed.
  advance(11000);
  m = machine("home-server");
  EXPECT_EQ(m["order"], nullptr);
  EXPECT_EQ(m["update"]["state"], "done");
  EXPECT_EQ(m["update"]["note"], "now on 2026.03.2");
  EXPECT_EQ(service(m, "login")["build"], "2026.03.2");
  // Finishing clears the available build, so the flag drops and a further order finds nothing to
  // install.
  EXPECT_EQ(service(m, "login")["update_available"], false);
  // Nothing more to install.
  EXPECT_EQ(post("/api/admin/agents/home-server/update", {{"service", "login"}}, sigrid).body["error"], "no_update");
}

// Without a report the order is never picked up, so no time makes it advance and only abandon ends
// it.
TEST_F(OpsAgents, ASilentAgentLeavesTheOrderWaitingUntilItIsGivenUp) {
  ASSERT_EQ(post("/api/admin/agents/oracle-edge/update", {{"service", "world"}}, sigrid).status, 200);
  // An order is stalled when it is older than 30 minutes, so 31 is just past the mark.
  advance(31 * 60 * 1000);
  json m = machine("oracle-edge");
  EXPECT_EQ(m["update"]["pct"], 0);
  EXPECT_EQ(m["stalled"], true);
  EXPECT_GE(m["order_age_secs"].get<std::int64_t>(), 31 * 60);
  ASSERT_EQ(post("/api/admin/agents/oracle-edge/abandon", nullptr, sigrid).status, 200);
  m = machine("oracle-edge");
  EXPECT_EQ(m["order"], nullptr);
  // With the order gone, settling leaves the update alone, and the failure stays on view.
  EXPECT_EQ(m["update"]["state"], "failed");
  EXPECT_EQ(m["update"]["note"], "given up on by sigrid");
  EXPECT_EQ(post("/api/admin/agents/oracle-edge/abandon", nullptr, sigrid).body["error"], "no_order");
}

// A token works for its agent until a new one replaces it; it leaves the
// peer in the enrolment's reply only, never in its trace or writes.
TEST_F(OpsAgents, ATokenIsHandedOutOnceAndANewOneEndsTheOld) {
  auto first = post("/api/admin/agents/enroll", {{"id", "spare-box"}, {"name", "Spare box"}}, sigrid);
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string oldToken = first.body["token"];
  EXPECT_EQ(first.body["id"], "spare-box");
  ASSERT_EQ(report(oldToken, {{"host", "spare.test"}, {"services", json::array()}}).status, 200);
  EXPECT_LE(machine("spare-box")["seen_secs"].get<std::int64_t>(), 1);
  EXPECT_EQ(machine("spare-box")["host"], "spare.test");

  // The machine is known already, so the empty name changes nothing; a name is taken only when a
  // machine is new.
  const std::string newToken = post("/api/admin/agents/enroll", {{"id", "spare-box"}, {"name", ""}}, sigrid).body["token"];
  EXPECT_NE(newToken, oldToken);
  // A machine keeps a single token hash, and enrolling again overwrites it.
  EXPECT_EQ(report(oldToken).status, 401);
  EXPECT_EQ(report(newToken).status, 200);

  // Both logs are searched as raw text, so a token would be found in whatever field it stood. The
  // reports above sent both tokens to the peer as well.
  for (const char* route : {"/__peer/requests", "/__peer/admin/writes"}) {
    const std::string log = call("GET", route).raw;
    EXPECT_EQ(log.find(oldToken), std::string::npos) << route;
    EXPECT_EQ(log.find(newToken), std::string::npos) << route;
  }
}

TEST_F(OpsAgents, EnrolmentChecksTheIdAndANewMachineIsNamedByIt) {
  // The id is checked before the name, so each case answers bad_id. The last one has 34 characters
  // where 32 are allowed.
  for (const char* bad : {"", "Home", "a/b", "has space", "x123456789012345678901234567890123"})
    EXPECT_EQ(post("/api/admin/agents/enroll", {{"id", bad}, {"name", bad}}, sigrid).body["error"], "bad_id") << bad;
  ASSERT_EQ(post("/api/admin/agents/enroll", {{"id", "new_box-2"}, {"name", ""}}, sigrid).status, 200);
  json m = machine("new_box-2");
  EXPECT_EQ(m["name"], "new_box-2");
  // Enrolling hands out a token but does not count as a report.
  EXPECT_EQ(m["seen_secs"], -1);
  ASSERT_EQ(post("/api/admin/agents/new_box-2/remove", nullptr, sigrid).status, 200);
  EXPECT_EQ(machine("new_box-2"), nullptr);
  EXPECT_EQ(post("/api/admin/agents/new_box-2/remove", nullptr, sigrid).status, 404);
}

// A moderator reads but changes nothing; a write wants full rights and
// two-factor sign-in; a refusal changes nothing and is not recorded.
TEST_F(OpsAgents, RightsAndRefusalsChangeNothing) {
  EXPECT_EQ(call("GET", "/api/admin/agents", nullptr, moss).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/auto-update", nullptr, moss).status, 200);
  const json before = call("GET", "/api/admin/agents", nullptr, sigrid).body;
  EXPECT_EQ(post("/api/admin/agents/home-server/update", {{"service", "login"}}, moss).body["error"], "forbidden");
  EXPECT_EQ(post("/api/admin/agents/enroll", {{"id", "x"}, {"name", "x"}}, hana).body["error"], "forbidden");
  EXPECT_EQ(post("/api/admin/agents/home-server/remove", nullptr, mira).body["error"], "two_factor_required");
  EXPECT_EQ(autoPost({{"resume", true}}, moss).body["error"], "forbidden");
  // sigrid passes the guard, so this refusal and the next two come from the route itself: an
  // unknown service, machine and action.
  EXPECT_EQ(post("/api/admin/agents/home-server/update", {{"service", "nope"}}, sigrid).body["error"], "no_service");
  EXPECT_EQ(post("/api/admin/agents/nobody/update", {{"service", "login"}}, sigrid).status, 404);
  EXPECT_EQ(post("/api/admin/agents/home-server/reboot", nullptr, sigrid).status, 404);
  EXPECT_EQ(call("GET", "/api/admin/agents", nullptr, sigrid).body, before);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
}

TEST_F(OpsAgents, AutomaticUpdateSettingsAreRangeChecked) {
  struct Case {
    // In the order that settings() takes them. The first two cases sit on the upper and the lower
    // bounds; each later one breaks a single bound by one.
    std::int64_t warning, start, hours, soak;
    bool ok;
  } cases[] = {
      {1440, 23, 24, 60, true}, {0, 0, 1, 0, true},    {1441, 3, 4, 10, false}, {-1, 3, 4, 10, false},
      {5, 24, 4, 10, false},    {5, -1, 4, 10, false}, {5, 3, 0, 10, false},    {5, 3, 25, 10, false},
      {5, 3, 4, 61, false},
  };
  for (const Case& c : cases) {
    auto r = autoPost(settings(c.warning, c.start, c.hours, c.soak), sigrid);
    EXPECT_EQ(r.status == 200, c.ok) << c.warning << " " << c.start << " " << c.hours << " " << c.soak << r.raw;
  }
  // The canary is checked last, so the numbers must be good for this error to show.
  EXPECT_EQ(autoPost(settings(5, 3, 4, 10, "nowhere"), sigrid).body["error"], "unknown_world");
  json missing = settings(5, 3, 4, 10);
  missing.erase("window");
  EXPECT_EQ(autoPost(missing, sigrid).status, 400);
  // The last accepted settings stand.
  json now = call("GET", "/api/admin/auto-update", nullptr, sigrid).body;
  // The second case, with a warning of 0, was the last one accepted. Settings are replaced only
  // after every check has passed, so the refusals since then left no trace.
  EXPECT_EQ(now["settings"]["warning_minutes"], 0);
  EXPECT_EQ(now["canary"], "w1");  // an empty canary field: the default world
}

TEST_F(OpsAgents, TheCanaryIsSetClearedAndTheHoldLifted) {
  json v = call("GET", "/api/admin/auto-update", nullptr, sigrid).body;
  // w2 is named by the seeded settings; the default world is w1, as the test above shows.
  EXPECT_EQ(v["canary"], "w2");
  EXPECT_EQ(v["held"], false);
  // Behind: the worlds whose program records have a newer program, and the
  // reporting ones too old to report their settings (no agent record).
  std::vector<std::string> named;
  // A plus marks a world whose entry is supported, so one string checks the name and the flag
  // together.
  for (const json& b : v["behind"]) named.push_back(b["name"].get<std::string>() + (b["supported"] == true ? "+" : ""));
  EXPECT_EQ(named, (std::vector<std::string>{"Aldermoor+", "Cindervale", "Duskmere", "Eastwatch+", "Fernhollow+",
                                             "Glimmerholt", "Highcrag", "Juniper Reach", "Kestrel Moor",
                                             "Larkspur (staff trial)", "Mossmere"}));
  // A moderator of Aldermoor is told of his world alone.
  json his = call("GET", "/api/admin/auto-update", nullptr, moss).body;
  // An assertion that stops the test, because the next line reads the first element.
  ASSERT_EQ(his["behind"].size(), 1u);
  EXPECT_EQ(his["behind"][0]["name"], "Aldermoor");
  // The braces make an array of one id, not a plain string.
  EXPECT_EQ(his["worlds"], (json{"w1"}));
  EXPECT_EQ(autoPost({{"canary_world", "w3"}}, sigrid).body["canary"], "w3");
  // The dash is stored as the setting but shown as an empty canary, unlike an empty setting, which
  // shows the default world.
  EXPECT_EQ(autoPost({{"canary_world", "-"}}, sigrid).body["canary"], "");
  EXPECT_EQ(autoPost({{"canary_world", "w99"}}, sigrid).body["error"], "unknown_world");
  EXPECT_EQ(autoPost({{"resume", true}}, sigrid).body["error"], "not_held");
  ASSERT_EQ(post("/__peer/admin/auto-update/hold").status, 200);
  auto r = autoPost({{"resume", true}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["held"], false);
  // Lifting the hold leaves the settings alone, so there is still no canary.
  EXPECT_EQ(r.body["canary"], "");
}

}  // namespace
}  // namespace qm::peer
