// The Worlds area: who may read and change a world, the ranges of its
// limits, the switches of a world that does not report, and the access
// schedule's start.
#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminWorlds : public PeerTest {
 protected:
  // A sign-in code counts once: the token is kept for the test.
  std::string sigrid() {
    if (sigridToken.empty()) sigridToken = tokenOf("sigrid", kSigridPassword, kSigridSecret);
    return sigridToken;
  }
  std::string sigridToken;
  // grace, with two-factor sign-in, as the Server Admin of w1.
  std::string worldAdmin() {
    EXPECT_EQ(post("/__peer/admin/world-role", {{"username", "grace"}, {"world", "w1"}, {"level", 2}}).status, 200);
    return tokenOf("grace", kGracePassword, kGraceSecret);
  }
  json world(const std::string& id, const std::string& token) {
    return call("GET", "/api/admin/worlds/" + id, nullptr, token).body["world"];
  }
};

TEST_F(AdminWorlds, RecordsOfTheList) {
  auto list = call("GET", "/api/admin/worlds", nullptr, sigrid()).body["worlds"];
  std::map<std::string, json> by;
  for (auto& w : list) by[w.value("id", "")] = w;
  EXPECT_EQ(by["w1"]["online"], true);
  EXPECT_EQ(by["w1"]["closed"], false);
  EXPECT_EQ(by["w1"]["registered"], 412);
  EXPECT_EQ(by["w2"]["online"], true);
  EXPECT_FALSE(by["w2"].contains("closed"));
  EXPECT_EQ(by["w6"]["online"], false);
  EXPECT_EQ(by["spring cup"]["scheduled"], true);
  EXPECT_GT(by["spring cup"].value("opens_at_ms", std::int64_t{0}), 0);
  EXPECT_FALSE(by["w1"].contains("peer"));
  auto detail = call("GET", "/api/admin/worlds/spring%20cup", nullptr, sigrid());
  EXPECT_EQ(detail.status, 200);
  EXPECT_EQ(detail.body["world"]["name"], "Ironmarsh Spring Cup");
  auto plan = call("GET", "/api/admin/worlds/w1/plan", nullptr, sigrid());
  EXPECT_EQ(plan.body["plan"]["program"], "qmworld 4.2");
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/plan", nullptr, sigrid()).status, 404);
}

TEST_F(AdminWorlds, ChangesNeedASuperAdminOrTheWorldsServerAdmin) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  auto r = call("POST", "/api/admin/worlds/w1/state", {{"paused", true}}, moss);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body.value("error", ""), "forbidden");
  EXPECT_EQ(world("w1", moss)["paused"], false);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());

  const std::string admin = worldAdmin();
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/state", {{"paused", true}}, admin).status, 403);
  r = call("POST", "/api/admin/worlds/w1/state", {{"paused", true}}, admin);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"paused", true}, {"closed", false}}));
  EXPECT_EQ(world("w1", admin)["paused"], true);
}

TEST_F(AdminWorlds, LimitsAreCheckedAndEchoed) {
  const std::string t = sigrid();
  struct Case {
    const char* path;
    json body;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"max-players", {{"max_players", 5000}}, 200},
           {"max-players", {{"max_players", 0}}, 400},
           {"max-players", {{"max_players", 50001}}, 400},
           {"max-players", {{"max_players", 2.5}}, 400},
           {"max-players", {{"max_players", "5000"}}, 400},
           {"dormant-days", {{"dormant_days", 0}}, 200},
           {"dormant-days", {{"dormant_days", 3651}}, 400},
           {"max-castles", {{"max_castles", 1000}}, 200},
           {"max-castles", {{"max_castles", -1}}, 400},
           {"state", {{"paused", true}, {"closed", true}}, 400},
           {"state", {{"paused", "yes"}}, 400},
           {"membership-pause", {{"paused", true}}, 200},
       }) {
    auto r = call("POST", std::string("/api/admin/worlds/w1/") + c.path, c.body, t);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump() << " " << r.raw;
  }
  auto w = world("w1", t);
  EXPECT_EQ(w["cap"], 5000);
  EXPECT_EQ(w["dormant_days"], 0);
  EXPECT_EQ(w["max_castles"], 1000);
  EXPECT_EQ(w["memberships_paused"], true);
  auto r = call("POST", "/api/admin/worlds/w1/max-players", {{"max_players", 900}}, t);
  EXPECT_EQ(r.body, (json{{"max_players", 900}, {"players", 412}}));
}

TEST_F(AdminWorlds, AWorldThatDoesNotReportKeepsItsSwitches) {
  const std::string t = sigrid();
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/state", {{"paused", true}}, t).status, 409);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/state", {{"closed", true}}, t).status, 409);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/dormant-days", {{"dormant_days", 10}}, t).status, 409);
  // Memberships are the login server's own: an offline world pauses them too.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/membership-pause", {{"paused", true}}, t).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/worlds/nowhere/state", {{"paused", true}}, t).status, 404);
}

TEST_F(AdminWorlds, AScheduleKeepsItsStartOnlyWhileItsStagesStay) {
  const std::string t = sigrid();
  const json stages = json::array({{{"min_level", 4}, {"hours", 12}}});
  auto r = call("POST", "/api/admin/worlds/w1/access",
                {{"min_level", 2}, {"phases", stages}, {"start_ms", 1765000000000}}, t);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["describe"], "premium 4+ for 12 hours, then premium 2+ only");
  EXPECT_EQ(r.body["access"]["start_ms"], 1765000000000);
  EXPECT_EQ(world("w1", t)["access_words"], "premium 4+ for 12 hours, then premium 2+ only");
  // Other stages with the old start, a stage without hours: refused.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/access",
                 {{"min_level", 0}, {"phases", {{{"min_level", 4}, {"hours", 24}}}}, {"start_ms", 1765000000000}}, t)
                .status,
            400);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/access", {{"min_level", 0}, {"phases", {{{"min_level", 4}, {"hours", 0}}}}}, t)
                .status,
            400);
  r = call("POST", "/api/admin/worlds/w1/access", {{"min_level", 0}, {"phases", {{{"min_level", 7}, {"hours", 24}}}}}, t);
  ASSERT_EQ(r.status, 200);
  EXPECT_GT(r.body["access"]["start_ms"].get<std::int64_t>(), 1765000000000);
  EXPECT_EQ(world("w1", t)["access_now"]["phase"], 1);
}

}  // namespace
}  // namespace qm::peer
