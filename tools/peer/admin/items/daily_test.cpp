/*
 * Drives the daily sign-in routes of a world and of the master copy over HTTP calls, and checks
 * what they refuse, keep and forget. The tests start from one valid setup, which a table of cases
 * spoils in one place at a time before it is posted. After the refusals a GET confirms that the
 * seeded chain "welcome" still comes first, so a wrongly stored setup would show. The last test
 * follows the roles: a moderator reads but cannot save, and a reset empties the world's chains and
 * places.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class WorldDaily : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // Sends just the two fields that the save action reads and hands the reply back unchecked, so
  // refusals and successes can both go through it.
  Reply save(const json& setup, const std::string& who, const char* world = "w1") {
    return call("POST", std::string("/api/admin/worlds/") + world + "/daily", {{"action", "save"}, {"setup", setup}},
                who);
  }
  // An empty "regular" row is valid: a reward with no keys passes the check.
  static json day() { return {{"premium", {{"gold", 5}}}, {"regular", json::object()}}; }
  // Must stay valid as a whole, since each refusal case relies on its own change being the sole
  // reason for the 400. Chain "b" needs "a" and the returning chain is "a", so renaming the first
  // chain breaks those links too. "b" leaves out "needs_any", which is optional.
  static json setup() {
    return {{"on", true},
            {"chains", json::array({{{"id", "a"}, {"name", "A"}, {"end", "finish"}, {"needs", json::array()},
                                     {"needs_any", false}, {"days", json::array({day()})}},
                                    {{"id", "b"}, {"name", "B"}, {"end", "restart"}, {"needs", json::array({"a"})},
                                     {"days", json::array({day()})}}})},
            {"return_chain", "a"},
            {"away_days", 30}};
  }
  std::string moss;
};

// What the login server refuses of a world's setup; nothing is stored then.
TEST_F(WorldDaily, ASaveChecksIdsCountsAndRewards) {
  struct Case {
    const char* name;
    const char* path;  // a JSON pointer into the setup
    json value;
  };
  json twelve = json::array(), days = json::array(), items = json::array();
  // Makes 13 chains, c0 to c12, one over the limit of 12. The length is checked before any chain
  // is looked at, so their contents play no part in the refusal.
  for (int i = 0; i < 13; ++i)
    twelve.push_back({{"id", "c" + std::to_string(i)}, {"name", "C"}, {"days", json::array({day()})}});
  for (int i = 0; i < 367; ++i) days.push_back(day());
  // Seven kinds against a limit of 6; the list's size is checked before its ids are looked up.
  for (const char* id : {"speedup_1h", "second_builder", "golden_banner", "speedup_1m", "speedup_10m", "vision_orb",
                         "move_building"})
    items.push_back({{"id", id}, {"n", 1}});
  for (const auto& c : {
           Case{"an upper-case id", "/chains/0/id", "A"},
           Case{"an id of 25", "/chains/0/id", "abcdefghijklmnopqrstuvwxy"},
           Case{"two chains of one id", "/chains/1/id", "a"},
           Case{"a blank name", "/chains/0/name", "  "},
           Case{"13 chains", "/chains", twelve},
           Case{"no day", "/chains/0/days", json::array()},
           Case{"367 days", "/chains/0/days", days},
           Case{"25 months", "/chains/0/days/0/regular/months", 25},
           Case{"QMC over a million", "/chains/0/days/0/premium/qmc", 1000001},
           Case{"seven kinds of item", "/chains/0/days/0/premium/items", items},
           Case{"an item of 0", "/chains/0/days/0/premium/items", json::array({{{"id", "vision_orb"}, {"n", 0}}})},
           Case{"an item no shop has", "/chains/0/days/0/premium/items", json::array({{{"id", "crown"}, {"n", 1}}})},
           Case{"a negative amount", "/chains/0/days/0/regular/food", -1},
           Case{"a need of no chain", "/chains/1/needs", json::array({"zzz"})},
           Case{"a returning chain of none", "/return_chain", "zzz"},
           Case{"0 away days", "/away_days", 0},
           Case{"366 away days", "/away_days", 366},
           Case{"on as text", "/on", "true"},
           Case{"a setup key it does not know", "/theme", "gold"},
           Case{"a chain key it does not know", "/chains/0/colour", "red"},
           Case{"a day key it does not know", "/chains/0/days/0/bonus", json::object()},
       }) {
    SCOPED_TRACE(c.name);
    json s = setup();
    // A pointer to a key that is absent, such as "/theme" or ".../regular/months", adds it, so the
    // same line covers both changed and unknown keys.
    s[json::json_pointer(c.path)] = c.value;
    auto r = save(s, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("field", ""), "setup");
  }
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/daily", nullptr, sigrid).body["setup"]["chains"][0]["id"], "welcome")
      << "nothing refused was stored";

  // The highest values still accepted: one more of each (1000001, 25, 366) is refused in the table
  // above.
  json bounds = setup();
  bounds["chains"][0]["days"][0]["premium"] = {{"qmc", 1000000}, {"months", 24}};
  bounds["away_days"] = 365;
  auto ok = save(bounds, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["setup"]["on"], true);
  EXPECT_EQ(ok.body["custom"], true);
  // Saving keeps only the counts of chains whose id is in the new setup; "welcome" is not among
  // "a" and "b", so its count goes.
  EXPECT_EQ(ok.body["on_chain"], json::object()) << "the players of the chains that went were taken off them";
}

// The bodies of the daily routes, a world's and the master's: a field the
// route does not know, or of another kind, is a "bad_request" before
// anything changes.
TEST_F(WorldDaily, AFieldTheRouteDoesNotKnowChangesNothing) {
  struct Case {
    const char* name;
    // Here the route to post to, not a pointer into a setup.
    const char* path;
    json body;
    const char* field;
  };
  // The "eligible" bodies are taken by the master's wrapper, the other world bodies fall through
  // to the world's own handler. The master's routes check for a super administrator before reading
  // the body, so the caller must be one to get 400 and not 403.
  for (const auto& c : {
           Case{"a save beside another field", "/api/admin/worlds/w1/daily",
                {{"action", "save"}, {"setup", setup()}, {"force", true}}, "force"},
           Case{"a setup as text", "/api/admin/worlds/w1/daily", {{"action", "save"}, {"setup", "all"}}, "setup"},
           Case{"a reset with a chain", "/api/admin/worlds/w1/daily", {{"action", "reset"}, {"chain", "welcome"}}, "chain"},
           Case{"an eligibility beside another field", "/api/admin/worlds/w1/daily",
                {{"action", "eligible"}, {"chain", "welcome"}, {"apply", true}, {"all", true}}, "all"},
           Case{"an eligibility's chain as a number", "/api/admin/worlds/w1/daily",
                {{"action", "eligible"}, {"chain", 1}, {"apply", true}}, "chain"},
           Case{"the master beside another field", "/api/admin/daily/defaults", {{"setup", setup()}, {"on", true}}, "on"},
           Case{"the master's setup as a list", "/api/admin/daily/defaults", {{"setup", json::array()}}, "setup"},
           Case{"a copy beside another field", "/api/admin/daily/defaults/apply",
                {{"worlds", {"w1"}}, {"keep", false}}, "keep"},
           Case{"a copy's worlds as text", "/api/admin/daily/defaults/apply", {{"worlds", "w1"}}, "worlds"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = call("POST", c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/daily", nullptr, sigrid).body["setup"]["chains"][0]["id"], "welcome");
}

TEST_F(WorldDaily, ModeratorReadsAndResetForgetsThePlayers) {
  auto r = call("GET", "/api/admin/worlds/w1/daily", nullptr, moss);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["on_chain"]["welcome"], 42);
  // The setup is valid and the role is checked before the body, so the 403 can only come from the
  // role.
  EXPECT_EQ(save(setup(), moss).status, 403) << "a moderator changes nothing";
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/daily", {{"action", "reset"}}, moss).status, 403)
      << "nor another world's";
  auto reset = call("POST", "/api/admin/worlds/w1/daily", {{"action", "reset"}}, sigrid);
  ASSERT_EQ(reset.status, 200) << reset.raw;
  // Null, not an empty list, is how a setup without chains is written in the built-in off setup.
  EXPECT_EQ(reset.body["setup"]["chains"], nullptr);
  EXPECT_EQ(reset.body["setup"]["on"], false);
  EXPECT_EQ(reset.body["custom"], false);
  EXPECT_EQ(reset.body["on_chain"], json::object());
  // "dance" is text, so the body's shape passes and the refusal comes from the handler's last
  // line, after "save" and "reset" have not matched.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/daily", {{"action", "dance"}}, sigrid).status, 400);
}

}  // namespace
}  // namespace qm::peer
