// The Worlds area: who may read and change a world, the ranges of its
// limits, the switches of a world that does not report, and the access
// schedule's start.
#include <string>

#include "peer_testing.h"

namespace qm::peer {
namespace {

// The fixture of the tests below: the sign-ins they share and a read of one world's record. The
// helpers go through the peer's routes, so a test holds no more than tokens and answers.
class AdminWorlds : public PeerTest {
 protected:
  // A sign-in code counts once: the token is kept for the test.
  std::string sigrid() {
    // The first call signs in and later calls in the same test get the kept token. GoogleTest
    // builds a new fixture for each test, so the token does not pass from one test to the next.
    if (sigridToken.empty()) sigridToken = tokenOf("sigrid", kSigridPassword, kSigridSecret);
    return sigridToken;
  }
  std::string sigridToken;
  // grace, with two-factor sign-in, as the Server Admin of w1.
  std::string worldAdmin() {
    // The role is given before the sign-in. EXPECT is used because an ASSERT macro returns without
    // a value and would not compile in a function that returns a string.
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
  // Keyed by id, so the checks below do not depend on the order in which the peer lists its
  // worlds.
  for (auto& w : list) by[w.value("id", "")] = w;
  EXPECT_EQ(by["w1"]["online"], true);
  EXPECT_EQ(by["w1"]["closed"], false);
  EXPECT_EQ(by["w1"]["registered"], 412);
  EXPECT_EQ(by["w2"]["online"], true);
  // w2 is online yet has no "closed" at all: it does not report its switches. contains is asked
  // because by["w2"]["closed"] would add the missing key as null.
  EXPECT_FALSE(by["w2"].contains("closed"));
  EXPECT_EQ(by["w6"]["online"], false);
  EXPECT_EQ(by["spring cup"]["scheduled"], true);
  EXPECT_GT(by["spring cup"].value("opens_at_ms", std::int64_t{0}), 0);
  EXPECT_FALSE(by["w1"].contains("peer"));
  // The id holds a blank, which a path carries as %20, so the peer has to decode it to find the
  // world.
  auto detail = call("GET", "/api/admin/worlds/spring%20cup", nullptr, sigrid());
  EXPECT_EQ(detail.status, 200);
  EXPECT_EQ(detail.body["world"]["name"], "Ironmarsh Spring Cup");
  auto plan = call("GET", "/api/admin/worlds/w1/plan", nullptr, sigrid());
  EXPECT_EQ(plan.body["plan"]["program"], "qmworld 4.2");
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/plan", nullptr, sigrid()).status, 404);
}

TEST_F(AdminWorlds, TheAddressPointsAtTheWorldSideBesideIt) {
  PeerOptions o;
  // Port 0 asks the system for a free port, so the number is known once the peer has started and
  // is read back with worldPort(). startWith also comes before the first sigrid(), so that the
  // kept token is from the peer being asked.
  o.worldPort = 0;
  startWith(o);
  ASSERT_GT(peer_->worldPort(), 0);
  const std::string at = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
  EXPECT_EQ(world("w1", sigrid())["url"], at);
  json list = call("GET", "/api/admin/worlds", nullptr, sigrid()).body;
  for (auto& w : list["worlds"])
    if (w["id"] == "w1") EXPECT_EQ(w["url"], at);
}

TEST_F(AdminWorlds, ChangesNeedASuperAdminOrTheWorldsServerAdmin) {
  // moss can read w1, as the check of "paused" further down shows, but may not change it.
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  auto r = call("POST", "/api/admin/worlds/w1/state", {{"paused", true}}, moss);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body.value("error", ""), "forbidden");
  EXPECT_EQ(world("w1", moss)["paused"], false);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());

  const std::string admin = worldAdmin();
  // Level 2 was given for w1 alone. sigrid gets 409 for this same call in the test of worlds that
  // do not report, so 403 here shows that the right is checked before the state of the world.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/state", {{"paused", true}}, admin).status, 403);
  r = call("POST", "/api/admin/worlds/w1/state", {{"paused", true}}, admin);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The answer names both switches although one was sent. The extra parentheses keep the commas
  // inside the braces from splitting the macro's arguments.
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
  // The cases run in order against one world and leave their effects behind. 5000 is taken first
  // and four refused values of max_players follow, so the cap of 5000 read after the loop also
  // proves that a refusal changes nothing.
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
  // 412 is also w1's "registered" in the list; the new limit is echoed beside it.
  auto r = call("POST", "/api/admin/worlds/w1/max-players", {{"max_players", 900}}, t);
  EXPECT_EQ(r.body, (json{{"max_players", 900}, {"players", 412}}));
}

TEST_F(AdminWorlds, AWorldThatDoesNotReportKeepsItsSwitches) {
  const std::string t = sigrid();
  // w2 is online but does not report, w6 is offline: both answer 409 to a switch, and w6 to a
  // limit as well.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/state", {{"paused", true}}, t).status, 409);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/state", {{"closed", true}}, t).status, 409);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/dormant-days", {{"dormant_days", 10}}, t).status, 409);
  // Memberships are the login server's own: an offline world pauses them too.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w6/membership-pause", {{"paused", true}}, t).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/worlds/nowhere/state", {{"paused", true}}, t).status, 404);
}

TEST_F(AdminWorlds, AScheduleKeepsItsStartOnlyWhileItsStagesStay) {
  const std::string t = sigrid();
  // One stage: for the first 12 hours level 4 is needed, and after that the request's own
  // min_level, 2, holds.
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
  // No start_ms is sent this time, so the peer sets one. It must be later than 1765000000000,
  // which shows that the old start was not carried over to the changed stages.
  r = call("POST", "/api/admin/worlds/w1/access", {{"min_level", 0}, {"phases", {{{"min_level", 7}, {"hours", 24}}}}}, t);
  ASSERT_EQ(r.status, 200);
  EXPECT_GT(r.body["access"]["start_ms"].get<std::int64_t>(), 1765000000000);
  EXPECT_EQ(world("w1", t)["access_now"]["phase"], 1);
}

// Every write of a world's console reads its body against the fields the
// route knows: a field it does not know, or one of another kind, is a bad
// request naming that field, and nothing changes anywhere.
TEST_F(AdminWorlds, AFieldARouteDoesNotKnowChangesNothing) {
  // The list as the writes would change it (a world's last report moves on by itself).
  const auto list = [&] {
    json l = call("GET", "/api/admin/worlds", nullptr, sigrid()).body["worlds"];
    for (json& w : l) w.erase("last_seen");
    return l;
  };
  const json before = list();
  const json rules = call("GET", "/api/admin/worlds/w1/rules", nullptr, sigrid()).body;
  struct Case {
    std::string path;
    json body;
    const char* field;
  };
  const std::string w1 = "/api/admin/worlds/w1";
  // Each case has one field at fault, unknown or of the wrong kind. "account" is refused as the
  // text "1006" in the role case, while remove-player sends it as a number and is refused for
  // "ban".
  for (const auto& c : {
           Case{w1 + "/state", {{"paused", true}, {"why", "x"}}, "why"},
           Case{w1 + "/state", {{"closed", "yes"}}, "closed"},
           Case{w1 + "/membership-pause", {{"paused", 1}}, "paused"},
           Case{w1 + "/max-players", {{"max_players", "500"}}, "max_players"},
           Case{w1 + "/dormant-days", {{"dormant_days", 1.5}}, "dormant_days"},
           Case{w1 + "/max-castles", {{"max_castles", 3}, {"max_players", 3}}, "max_players"},
           Case{w1 + "/access", {{"min_level", 0}, {"phases", json::array()}, {"until", 1}}, "until"},
           Case{w1 + "/hunger", {{"enabled", true}, {"upkeep", 1}}, "upkeep"},
           Case{w1 + "/queue-slots", {{"premium_training", "4"}}, "premium_training"},
           Case{w1 + "/train-factors", {{"tiered", 2}, {"workers", 1}}, "workers"},
           Case{w1 + "/tiered-protection", {{"tiers_off", true}, {"now", true}}, "now"},
           Case{w1 + "/role", {{"account", "1006"}, {"role", "server_admin"}}, "account"},
           Case{w1 + "/remove-player", {{"account", 1006}, {"mode", "nature"}, {"reason", "spam bot"}, {"ban", true}},
                "ban"},
           Case{w1 + "/reset/verify", {{"code", 123456}}, "code"},
           Case{w1 + "/retire", {{"ticket", "t"}, {"confirm", "w1"}, {"reason", "old"}, {"force", true}}, "force"},
           Case{w1 + "/rules", {{"path", "speed"}, {"value", 2}, {"why", "faster"}}, "why"},
           Case{w1 + "/rules/upgrade", {{"all", true}}, "all"},
           Case{w1 + "/winners/setup", {{"setup", json::array()}}, "setup"},
           Case{w1 + "/massmail", {{"action", "preview"}, {"mail", "hello"}}, "mail"},
           Case{"/api/admin/scheduled", {{"world_id", "later"}, {"name", 7}}, "name"},
           Case{"/api/admin/worlds", {{"spec", {{"world_id", "w99"}, {"name", "New"}}}, {"copy_of", "w1"}}, "copy_of"},
       }) {
    // The trace adds path and body to a failure inside the loop, which goes on to the next case
    // because the checks are EXPECT.
    SCOPED_TRACE(c.path + " " + c.body.dump());
    auto r = call("POST", c.path, c.body, sigrid());
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // Compared once after all cases, so a failure here tells that something changed but not which
  // case did it.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  EXPECT_EQ(list(), before);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/rules", nullptr, sigrid()).body, rules);
  // The same kind of write with only the fields it knows is taken.
  EXPECT_EQ(call("POST", w1 + "/max-castles", {{"max_castles", 3}}, sigrid()).status, 200);
}

}  // namespace
}  // namespace qm::peer
