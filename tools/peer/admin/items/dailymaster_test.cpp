/*
 * Runs the daily-reward master setup through its HTTP routes: reading it beside the worlds, saving
 * it, copying it to chosen worlds and counting who is eligible for a chain. The tests share one
 * set of fixture worlds: w1 and w2 answer, w3 is online but does not answer, and w6 is offline.
 * Most expected numbers are the fixtures' own, so a change to w1's members or chains shows up
 * here. State is checked by reading it again after a write, not by the write's answer alone.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class DailyMaster : public StaffPeerTest {
 protected:
  void SetUp() override {
    StaffPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // Asks the server afresh at each call, so a test that calls it after a write sees what was kept.
  Reply master() { return call("GET", "/api/admin/daily/defaults", nullptr, sigrid); }
  // Finds a world by id. An id that is not listed gives null, so a check against true or false
  // fails instead of passing by chance.
  static json row(const json& doc, const std::string& id) {
    for (const json& w : doc["worlds"])
      if (w["id"] == id) return w;
    return json();
  }
  // The smallest chain the tests save: one day with a premium reward and an empty regular one. A
  // test spoils a single field of it, so a refusal can only come from that field.
  static json oneChain() {
    return {{"id", "welcome"},
            {"name", "Welcome"},
            {"end", "finish"},
            {"needs", json::array()},
            {"needs_any", false},
            {"days", json::array({{{"premium", {{"food", 10}}}, {"regular", json::object()}}})}};
  }
  static json setup() {
    return {{"on", false}, {"chains", json::array({oneChain()})}, {"return_chain", ""}, {"away_days", 30}};
  }
  // The token of w1's moderator, who is refused both the master and the eligibility action.
  std::string moss;
};

TEST_F(DailyMaster, TheMasterListsEveryWorldWithWhatIsKnownOfIt) {
  auto r = master();
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["setup"]["on"], false);
  EXPECT_EQ(r.body["setup"]["chains"].size(), 3u);
  EXPECT_TRUE(r.body["builtin"].is_object());
  EXPECT_EQ(r.body["default"]["away_days"], 21);
  ASSERT_FALSE(r.body["items"].empty());
  EXPECT_TRUE(r.body["items"][0].contains("value"));
  const json w2 = row(r.body, "w2");
  EXPECT_EQ(w2["online"], true);
  EXPECT_EQ(w2["known"], true);
  EXPECT_EQ(w2["on"], true);
  EXPECT_EQ(w2["same"], false);
  EXPECT_EQ(row(r.body, "w3")["online"], true);
  EXPECT_EQ(row(r.body, "w3")["known"], false) << "a world that does not answer";
  EXPECT_EQ(row(r.body, "w6")["online"], false);
  EXPECT_EQ(row(r.body, "w6")["known"], false);

  // The master is the super administrator's: a world's staff are refused.
  for (const std::string* who : {&moss, &hana}) {
    EXPECT_EQ(call("GET", "/api/admin/daily/defaults", nullptr, *who).status, 403);
    EXPECT_EQ(call("POST", "/api/admin/daily/defaults/apply", {{"worlds", {"w1"}}}, *who).status, 403);
  }
}

// The master is checked as a world's setup is (one check, tested with the
// world's route); a refusal changes nothing, and the master is never on.
TEST_F(DailyMaster, ASavedMasterIsCheckedAndNeverOn) {
  json bad = setup();
  // 25 is one past the limit of 24. The indexes here start at 0, while the message counts chains
  // and days from 1.
  bad["chains"][0]["days"][0]["premium"]["months"] = 25;
  auto r = call("POST", "/api/admin/daily/defaults", {{"setup", bad}}, sigrid);
  EXPECT_EQ(r.status, 400) << r.raw;
  EXPECT_EQ(r.body.value("message", ""), "Chain 1, day 1: months of membership are 0 to 24.");
  // Still the three chains the fixtures start with; the refused setup had one.
  EXPECT_EQ(master().body["setup"]["chains"].size(), 3u);

  json s = setup();
  s["on"] = true;
  auto ok = call("POST", "/api/admin/daily/defaults", {{"setup", s}}, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["setup"]["on"], false);
  EXPECT_EQ(master().body["setup"]["chains"], s["chains"]);
  // Saving the master alone does not bring w1 into line with it; that takes a copy.
  EXPECT_EQ(row(master().body, "w1")["same"], false);
}

TEST_F(DailyMaster, CopyingReportsEachWorldAndKeepsTheirSwitches) {
  // Two worlds that answer, one that is silent, one offline and one unknown. The request as a
  // whole still succeeds, and each failure is told in its own result.
  auto r = call("POST", "/api/admin/daily/defaults/apply", {{"worlds", {"w1", "w2", "w3", "w6", "nowhere"}}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json want = json::array({
      {{"id", "w1"}, {"ok", true}, {"error", ""}},
      {{"id", "w2"}, {"ok", true}, {"error", ""}},
      {{"id", "w3"}, {"ok", false}, {"error", "The world did not answer."}},
      {{"id", "w6"}, {"ok", false}, {"error", "The world did not answer."}},
      {{"id", "nowhere"}, {"ok", false}, {"error", "There is no such world."}},
  });
  // The whole array is compared, so the results must also come in the order the worlds were sent.
  EXPECT_EQ(r.body["results"], want);
  const json doc = master().body;
  EXPECT_EQ(row(doc, "w1")["same"], true);
  EXPECT_EQ(row(doc, "w1")["on"], false) << "a world keeps its own switch";
  // The master is off and w2 was on before the copy, so a copy that carried the switch along would
  // turn w2 off.
  EXPECT_EQ(row(doc, "w2")["on"], true);

  // A chain the master lacks is gone, and so are the players' places on it;
  // the others keep theirs.
  auto w1 = call("GET", "/api/admin/worlds/w1/daily", nullptr, sigrid);
  EXPECT_EQ(w1.body["on_chain"], json({{"welcome", 42}}));
  EXPECT_EQ(w1.body["setup"]["away_days"], 14);
  auto dry = call("POST", "/api/admin/worlds/w1/daily", {{"action", "eligible"}, {"chain", "welcome"}, {"apply", false}},
                  sigrid);
  ASSERT_EQ(dry.status, 200) << dry.raw;
  // Before a copy w1 has 42 ready and 5 waiting (see the eligibility test). After it nobody waits,
  // so 42 + 5 = 47 are ready.
  EXPECT_EQ(dry.body["eligible"]["ready"], 47);
  EXPECT_EQ(dry.body["eligible"]["waiting"], 0);

  // No list, an empty list, and a number where a world's id belongs.
  for (const json& bad : {json::object(), json{{"worlds", json::array()}}, json{{"worlds", {1}}}})
    EXPECT_EQ(call("POST", "/api/admin/daily/defaults/apply", bad, sigrid).status, 400) << bad.dump();
}

TEST_F(DailyMaster, EligibilityCountsFirstThenForgetsTheChain) {
  const json dryBody = {{"action", "eligible"}, {"chain", "welcome"}, {"apply", false}};
  auto dry = call("POST", "/api/admin/worlds/w1/daily", dryBody, hana);
  ASSERT_EQ(dry.status, 200) << dry.raw;
  // On the chain, ready and waiting make up the members: 42 + 42 + 5 = 89. The 15 to be cleared
  // are counted apart from that sum.
  EXPECT_EQ(dry.body["eligible"],
            json({{"members", 89}, {"cleared", 15}, {"ready", 42}, {"waiting", 5}, {"on_it", 42}}));
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", dryBody, hana).body["eligible"]["cleared"], 15)
      << "a dry run changes nothing";

  json real = dryBody;
  real["apply"] = true;
  auto done = call("POST", "/api/admin/worlds/w1/daily", real, hana);
  ASSERT_EQ(done.status, 200) << done.raw;
  // The real run reports the number the dry run promised; the dry run after it finds nothing left
  // to clear.
  EXPECT_EQ(done.body["eligible"]["cleared"], 15);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", dryBody, hana).body["eligible"]["cleared"], 0);

  json unsaved = dryBody;
  unsaved["chain"] = "weekly";
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", unsaved, hana).status, 404) << "not a chain of w1";
  json noApply = dryBody;
  // "apply" has no default: a caller must say whether the run is real.
  noApply.erase("apply");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", noApply, hana).status, 400);
  // The world's other actions are the world route's own.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", {{"action", "dance"}}, hana).status, 400);
  // The moderator reads the world but may not, nor another world's admin.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", dryBody, moss).status, 403);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", {{"action", "eligible"}, {"chain", "harvest"}, {"apply", false}}, hana)
                .status,
            403);
}

}  // namespace
}  // namespace qm::peer
