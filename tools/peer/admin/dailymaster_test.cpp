/*
 * Drives the admin API for daily reward chains over HTTP: a master setup, its copying to worlds,
 * and the forgetting of a finished chain in one world. The tests go through the fixture's call
 * helper, mostly with sigrid's token, and judge the status and JSON of the replies. The refusal
 * tests take one small valid setup and break a single value in it. Tests that change something
 * read it back with a second request, so the order of calls within a test matters.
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
  Reply master() { return call("GET", "/api/admin/daily/defaults", nullptr, sigrid); }
  // Finds a world by id and not by position, so the tests don't depend on the order of the list.
  // An id that isn't listed gives a null json.
  static json row(const json& doc, const std::string& id) {
    for (const json& w : doc["worlds"])
      if (w["id"] == id) return w;
    return json();
  }
  // The smallest chain the checks accept: one day, with food on the premium side and nothing on
  // the regular one. Members such as "months", "qmc" and "items" are left out and added by the
  // cases that test them.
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
  // Token of a staff member without rights to the master, fetched again for each test because
  // gtest builds a new fixture every time.
  std::string moss;
};

TEST_F(DailyMaster, TheMasterListsEveryWorldWithWhatIsKnownOfIt) {
  auto r = master();
  // An ASSERT, because the checks below index into a body that a failed reply would not have.
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["setup"]["on"], false);
  EXPECT_EQ(r.body["setup"]["chains"].size(), 3u);
  EXPECT_TRUE(r.body["builtin"].is_object());
  EXPECT_EQ(r.body["default"]["away_days"], 30);
  ASSERT_FALSE(r.body["items"].empty());
  EXPECT_TRUE(r.body["items"][0].contains("value"));
  const json w2 = row(r.body, "w2");
  EXPECT_EQ(w2["online"], true);
  // "online" and "known" are separate: w2 has both, w3 is online but its setup could not be read,
  // and w6 has neither.
  EXPECT_EQ(w2["known"], true);
  EXPECT_EQ(w2["on"], true);
  // The setup of w2 differs from the master here; the copying test expects this to turn true.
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

// What a login server refuses of a setup, the master's and a world's alike.
TEST_F(DailyMaster, ASetupIsCheckedAsTheServerChecksIt) {
  // Each list is one over its limit: 13 chains against 12, 367 days against 366, 7 kinds of item
  // against 6.
  json thirteen = json::array(), longDays = json::array(), sevenKinds = json::array();
  for (int i = 0; i < 13; ++i) {
    json c = oneChain();
    // Every chain gets its own id, c0 to c12, so the refusal comes from the count and not from a
    // repeated id.
    c["id"] = "c" + std::to_string(i);
    thirteen.push_back(c);
  }
  for (int i = 0; i < 367; ++i) longDays.push_back({{"premium", json::object()}, {"regular", json::object()}});
  for (const char* id : {"speedup_1h", "second_builder", "golden_banner", "speedup_1m", "speedup_10m", "vision_orb",
                         "move_building"})
    sevenKinds.push_back({{"id", id}, {"n", 1}});
  // The value is put at the JSON pointer path, and the reply's message must equal the last member
  // word for word. Paths count from 0 and messages from 1, so /chains/0/days/0 is reported as
  // "Chain 1, day 1".
  struct Case {
    const char* name;
    const char* path;
    json value;
    const char* says;
  } cases[] = {
      {"13 chains", "/chains", thirteen, "A setup holds at most 12 chains."},
      {"an id with a capital", "/chains/0/id", "Welcome", "Chain 1: the id is lowercase letters, digits, - and _, up to 24 characters."},
      {"an id of 25", "/chains/0/id", std::string(25, 'a'), "Chain 1: the id is lowercase letters, digits, - and _, up to 24 characters."},
      {"a blank name", "/chains/0/name", "  ", "Chain 1: the chain needs a name."},
      {"no days", "/chains/0/days", json::array(), "Chain 1: a chain has 1 to 366 days."},
      {"367 days", "/chains/0/days", longDays, "Chain 1: a chain has 1 to 366 days."},
      {"25 months", "/chains/0/days/0/premium/months", 25, "Chain 1, day 1: months of membership are 0 to 24."},
      {"QMC over a million", "/chains/0/days/0/regular/qmc", 1000001, "Chain 1, day 1: QMC is 0 to 1,000,000."},
      {"seven kinds of item", "/chains/0/days/0/premium/items", sevenKinds, "Chain 1, day 1: a reward holds at most 6 kinds of item."},
      {"an unknown item", "/chains/0/days/0/premium/items", json::array({{{"id", "crown"}, {"n", 1}}}), "Chain 1, day 1: an item is not one that may be given."},
      {"a negative amount", "/chains/0/days/0/premium/food", -1, "Chain 1, day 1: the amounts are whole numbers from 0."},
      {"a chain it needs is missing", "/chains/0/needs", json::array({"gone"}), "Chain 1: it needs a chain that is not in the setup."},
      {"a returning chain that is missing", "/return_chain", "gone", "The returning chain is one of the chains, or none."},
      {"0 away days", "/away_days", 0, "Away days is a whole number from 1 to 365."},
      {"366 away days", "/away_days", 366, "Away days is a whole number from 1 to 365."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup for each case, so that one broken value never carries over into the next.
    json s = setup();
    // Writing through the pointer also creates object members that are absent, as "months" is
    // under "premium".
    s[json::json_pointer(c.path)] = c.value;
    auto r = call("POST", "/api/admin/daily/defaults", {{"setup", s}}, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("message", ""), c.says);
  }
  json twice = setup();
  twice["chains"].push_back(oneChain());
  EXPECT_EQ(call("POST", "/api/admin/daily/defaults", {{"setup", twice}}, sigrid).body.value("message", ""),
            "Chain 2: another chain has the same id.");

  // Six kinds and "on" true: taken, and the master is never on.
  json s = setup();
  // Dropping the last of the seven leaves six, the most a reward may hold, so the limit is tested
  // from both sides.
  sevenKinds.erase(sevenKinds.end() - 1);
  s["chains"][0]["days"][0]["premium"]["items"] = sevenKinds;
  s["on"] = true;
  auto ok = call("POST", "/api/admin/daily/defaults", {{"setup", s}}, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["setup"]["on"], false);
  EXPECT_EQ(ok.body["setup"]["chains"].size(), 1u);
  // Reads the master again, to show that the setup was stored and not just echoed in the reply.
  EXPECT_EQ(master().body["setup"]["chains"][0]["days"][0]["premium"]["items"].size(), 6u);
}

TEST_F(DailyMaster, CopyingReportsEachWorldAndKeepsTheirSwitches) {
  auto r = call("POST", "/api/admin/daily/defaults/apply", {{"worlds", {"w2", "w3", "w6", "nowhere"}}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Arrays compare in order, so the results must follow the worlds as they were sent. One world's
  // failure neither stops the others nor changes the 200 of the whole reply.
  const json want = json::array({
      {{"id", "w2"}, {"ok", true}, {"error", ""}},
      {{"id", "w3"}, {"ok", false}, {"error", "The world did not answer."}},
      {{"id", "w6"}, {"ok", false}, {"error", "The world did not answer."}},
      {{"id", "nowhere"}, {"ok", false}, {"error", "There is no such world."}},
  });
  EXPECT_EQ(r.body["results"], want);
  const json w2 = row(master().body, "w2");
  EXPECT_EQ(w2["same"], true);
  // The master is off and w2 stays on, so "same" has to leave the switch out of the comparison.
  EXPECT_EQ(w2["on"], true) << "a world keeps its own switch";

  // The chains the master lacks are gone, and with them the players on them.
  auto dry = call("POST", "/api/admin/worlds/w2/daily", {{"action", "eligible"}, {"chain", "welcome"}, {"apply", false}},
                  sigrid);
  ASSERT_EQ(dry.status, 200) << dry.raw;
  // All five members are ready for the copied chain, where "spring" had only two of them ready
  // before.
  EXPECT_EQ(dry.body["eligible"]["ready"], 5);

  // No list, an empty list, and a list holding a number instead of an id are refused as a whole,
  // without results per world.
  for (const json& bad : {json::object(), json{{"worlds", json::array()}}, json{{"worlds", {1}}}})
    EXPECT_EQ(call("POST", "/api/admin/daily/defaults/apply", bad, sigrid).status, 400) << bad.dump();
}

TEST_F(DailyMaster, EligibilityCountsFirstThenForgetsTheChain) {
  const json dryBody = {{"action", "eligible"}, {"chain", "spring"}, {"apply", false}};
  auto dry = call("POST", "/api/admin/worlds/w2/daily", dryBody, sigrid);
  ASSERT_EQ(dry.status, 200) << dry.raw;
  // Ready, waiting and on_it split the members: 2 + 2 + 1 = 5. The cleared ones overlap with these
  // and are not added to the sum.
  EXPECT_EQ(dry.body["eligible"],
            json({{"members", 5}, {"cleared", 2}, {"ready", 2}, {"waiting", 2}, {"on_it", 1}}));
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", dryBody, sigrid).body["eligible"]["cleared"], 2)
      << "a dry run changes nothing";

  // A copy, so that dryBody stays a dry run for the requests further down.
  json real = dryBody;
  real["apply"] = true;
  auto done = call("POST", "/api/admin/worlds/w2/daily", real, sigrid);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["eligible"]["cleared"], 2);
  // The real run reported the 2 it cleared; counting again finds 0, which proves they were
  // forgotten.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", dryBody, sigrid).body["eligible"]["cleared"], 0);

  json unsaved = dryBody;
  unsaved["chain"] = "welcome";
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", unsaved, sigrid).status, 404) << "not a chain of w2";
  json noApply = dryBody;
  // "apply" has no default: a request that doesn't say whether it is a dry run is refused.
  noApply.erase("apply");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", noApply, sigrid).status, 400);
  // Another world's Server Admin, and this world's moderator, may not.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", dryBody, hana).status, 403);
  // Moss gets a role in w2 first, so the 403 below is about the level of the role and not about
  // having none.
  ASSERT_EQ(call("POST", "/__peer/admin/world-role", {{"username", "moss"}, {"world", "w2"}, {"level", 1}}).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", dryBody, moss).status, 403);
}

}  // namespace
}  // namespace qm::peer
