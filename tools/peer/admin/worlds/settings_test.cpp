/*
 * Posts changes to one world's admin paths on the test peer, then reads the world back to see what
 * was kept. Most calls are made as sigrid, who may change every world used here; moss, signed in
 * by the fixture, stands for somebody who may read w1 but not change it. Refusals are checked by
 * status and error code. The tests lean on the handlers' order of checks: role first, then the
 * body's shape, then the state of the world, then the values.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class WorldSettings : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // Returns the whole reply, so callers can reach both "world" and "staff". The "last_seen" field
  // would differ between two reads and break the comparison with an earlier copy. A reply without
  // a "world" object makes erase throw, which ends the test there.
  json world(const std::string& id) {
    json d = call("GET", "/api/admin/worlds/" + id, nullptr, sigrid).body;
    d["world"].erase("last_seen");  // the moment of the reply
    return d;
  }
  std::string moss;
};

// A body the handler accepts, with all 14 keys. In mode "count" the lowest tier must be 1 or more
// and the highest not below it, which 3 and 5 meet. The two type fields need a valid choice even
// where their mode does not use them, because the handler checks every key whatever the mode.
const json kHunger = {{"enabled", true},          {"energy_uses_food", false}, {"upkeep_food", 1},
                      {"upkeep_hp", 1000},        {"food_per_energy", 0},      {"period_seconds", 86400},
                      {"exempt_mode", "count"},   {"exempt_count", 2},         {"exempt_tier_min", 3},
                      {"exempt_tier_max", 5},     {"exempt_type", "race_unique"}, {"exempt_protect", true},
                      {"energy_exempt_mode", "off"}, {"energy_exempt_type", "cavalry"}};

// Who may change what: a moderator reads only, a world that does not report
// its switches takes no change, and a refused change leaves the world as it was.
TEST_F(WorldSettings, ChangesNeedAnAdminAndAReportingWorld) {
  // hana: a Server Admin of w1 with two-factor sign-in, nothing in w2.
  ASSERT_EQ(call("POST", "/__peer/admin/world-role", {{"username", "hana"}, {"world", "w1"}, {"level", 2}}).status, 200);
  const std::string hana = tokenOf("hana", "hana keeps two keys", "4O6OCAGCTMPJFF5ZLYJMEVU2KB3OO6FC");
  // These numbers are all in range, so the refusal can only come from hana's missing title in w2.
  json w2Queues = {{"premium_training", 5}, {"premium_research", 1}, {"admin_training", 1}, {"admin_research", 1}};
  const json before = world("w1")["world"];
  // A period of 0 is under the least of 3600 seconds. The fields read before it are valid, so this
  // also shows that the hunger record is written only after every check has passed.
  json noPeriod = kHunger;
  noPeriod["period_seconds"] = 0;
  struct Case {
    const std::string* who;
    std::string path;
    json body;
    int status;
    const char* code;
  };
  // The rows follow the order of the checks. An empty body from moss still gives 403, because the
  // role is tested before the body is read. "tiers_off" as text gives bad_request from the body
  // reader, while a number of the right kind but out of range gives bad_value from the handler.
  for (const auto& c : {
           Case{&moss, "/api/admin/worlds/w1/hunger", kHunger, 403, "forbidden"},
           Case{&moss, "/api/admin/worlds/w1/queue-slots", json::object(), 403, "forbidden"},
           Case{&hana, "/api/admin/worlds/w2/queue-slots", w2Queues, 403, "forbidden"},
           Case{&sigrid, "/api/admin/worlds/w2/hunger", kHunger, 409, "world_not_reporting"},
           Case{&sigrid, "/api/admin/worlds/w6/train-factors", {{"tiered", 2}, {"siege", 1}, {"king_thief", 1}}, 503,
                "world_offline"},
           Case{&sigrid, "/api/admin/worlds/w1/hunger", noPeriod, 400, "bad_value"},
           Case{&sigrid, "/api/admin/worlds/w1/queue-slots",
                {{"premium_training", 51}, {"premium_research", 1}, {"admin_training", 1}, {"admin_research", 1}}, 400,
                "bad_value"},
           Case{&sigrid, "/api/admin/worlds/w1/train-factors", {{"tiered", 0}, {"siege", 1}, {"king_thief", 1}}, 400,
                "bad_value"},
           Case{&sigrid, "/api/admin/worlds/w1/tiered-protection", {{"tiers_off", "yes"}}, 400, "bad_request"},
           Case{&sigrid, "/api/admin/worlds/nowhere/hunger", kHunger, 404, "unknown_world"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = call("POST", c.path, c.body, *c.who);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.code);
  }
  EXPECT_EQ(world("w1")["world"], before);
}

// The reply to a change and a later read of the world must show the same record.
TEST_F(WorldSettings, ChangesAreEchoedAndKept) {
  auto h = call("POST", "/api/admin/worlds/w1/hunger", kHunger, sigrid);
  ASSERT_EQ(h.status, 200) << h.raw;
  EXPECT_EQ(h.body["hunger"]["exempt"]["tier_max"], 5);
  // 50 and 1 are the two ends of the allowed range, so both limits are accepted here.
  const json q = {{"premium_training", 7}, {"premium_research", 2}, {"admin_training", 50}, {"admin_research", 1}};
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/queue-slots", q, sigrid).status, 200);
  auto t = call("POST", "/api/admin/worlds/w1/tiered-protection", {{"tiers_off", true}}, sigrid);
  EXPECT_EQ(t.body, (json{{"tiers_off", true}}));
  const json w = world("w1")["world"];
  EXPECT_EQ(w["hunger"], h.body["hunger"]);
  EXPECT_EQ(w["queue_slots"], q);
  EXPECT_EQ(w["tiers_off"], true);
}

// A title needs two-factor sign-in; an account nobody watches any more
// needs the confirmation; the staff list follows.
TEST_F(WorldSettings, StaffTitles) {
  // Leaves "confirm_inactive" out unless asked for, so the handler's default of false is exercised
  // too.
  auto role = [&](std::uint64_t id, const char* title, bool confirm) {
    json b = {{"account", id}, {"role", title}};
    if (confirm) b["confirm_inactive"] = true;
    return call("POST", "/api/admin/worlds/w1/role", b, sigrid);
  };
  EXPECT_EQ(role(1001, "server_moderator", false).body.value("error", ""), "target_two_factor");
  auto first = role(1010, "server_moderator", false);
  EXPECT_EQ(first.status, 409);
  EXPECT_EQ(first.body.value("error", ""), "target_inactive");
  EXPECT_EQ(role(1010, "server_moderator", true).status, 200);
  // The title is checked before anything is written, so the bad one leaves hana a moderator, as
  // the staff list shows below.
  EXPECT_EQ(role(1010, "captain", true).body.value("error", ""), "bad_value");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/role", {{"account", 1010}, {"role", "none"}}, moss).status, 403);
  // Gives an empty string when the name is not in the staff list, which is how a removed title
  // shows.
  auto roleOf = [&](const char* name) {
    const json staff = world("w1")["staff"];
    for (auto& e : staff)
      if (e["username"] == name) return e.value("role", "");
    return std::string();
  };
  EXPECT_EQ(roleOf("hana"), "server_moderator");
  // Taking a title away returns before the two-factor and inactivity checks, so it needs no
  // confirmation.
  ASSERT_EQ(role(1010, "none", false).status, 200);
  EXPECT_EQ(roleOf("hana"), "");
  // The users search tells staff pickers who has two-factor sign-in.
  auto users = call("GET", "/api/admin/users?q=hana", nullptr, sigrid);
  ASSERT_EQ(users.body["users"].size(), 1u);
  EXPECT_EQ(users.body["users"][0]["two_factor"], true);
}

// A world's inactive players are its own members who have not acted for
// its limit: the counts add up, a longer limit counts fewer, another world
// has other sleepers, and the pages cut the same list.
TEST_F(WorldSettings, InactivePagesAndCounts) {
  // One row per page is enough, since the counts cover all members whatever the limit and offset.
  const auto counts = [&](const std::string& w) {
    auto r = call("GET", "/api/admin/worlds/" + w + "/inactive?limit=1&offset=0", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  };
  const json w1 = counts("w1");
  EXPECT_EQ(w1["members"], 412);
  EXPECT_EQ(w1["days"], 30);
  EXPECT_EQ(w1["active"].get<int>() + w1["inactive"].get<int>(), 412);
  // Not an equality: a member idle between 30 and 31 days is already inactive but not yet warned,
  // so none of the three counts holds it unless it is exempt.
  EXPECT_LE(w1["exempt"].get<int>() + w1["warned"].get<int>() + w1["due"].get<int>(), w1["inactive"].get<int>());
  const int n = w1["inactive"];
  ASSERT_GT(n, 50);
  // The offset of the last page that has rows. Taking 1 off first matters when n is a multiple of
  // 50: 100 gives 50 and a full page, where 100 / 50 * 50 would give an empty one; 101 gives 100
  // and one row.
  const int lastPage = (n - 1) / 50 * 50;
  auto last = call("GET", "/api/admin/worlds/w1/inactive?limit=50&offset=" + std::to_string(lastPage), nullptr, moss);
  EXPECT_EQ(last.body["total"], n);
  EXPECT_EQ(last.body["rows"].size(), std::size_t(n - lastPage));
  json all = json::array();
  for (int at = 0; at < n; at += 50) {
    const json page = call("GET", "/api/admin/worlds/w1/inactive?limit=50&offset=" + std::to_string(at), nullptr, moss).body;
    for (const json& row : page["rows"]) all.push_back(row);
  }
  ASSERT_EQ(all.size(), std::size_t(n));
  // The clock is read after the pages came, so time that has passed since then cannot break the
  // bound.
  for (const json& row : all) EXPECT_LE(row["last_active"].get<std::int64_t>(), peer_->nowMs() - 30LL * 24 * 3600 * 1000) << row.dump();

  // Idle times are spread over 60 days, so raising the limit from 30 to 40 drops the members
  // between the two.
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/dormant-days", {{"dormant_days", 40}}, sigrid).status, 200);
  EXPECT_LT(counts("w1")["inactive"].get<int>(), n);
  ASSERT_EQ(call("POST", "/api/admin/worlds/w5/dormant-days", {{"dormant_days", 30}}, sigrid).status, 200);
  const json w5 = counts("w5");
  EXPECT_EQ(w5["members"], 310);
  EXPECT_NE(w5["inactive"], n);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w3/inactive?limit=1", nullptr, sigrid).body["enabled"], false);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/inactive?limit=0", nullptr, moss).status, 400);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w6/inactive?limit=1", nullptr, sigrid).status, 503);
}

TEST_F(WorldSettings, RemovingAPlayer) {
  ASSERT_EQ(call("POST", "/__peer/admin/account-worlds",
                 {{"username", "ada"}, {"played", {"w1", "w2"}}, {"stats", {{"w1", {{"castles", 3}}}}}})
                .status,
            200);
  const json body = {{"account", 1001}, {"mode", "nature"}, {"reason", "tester"}};
  json shortReason = body;
  // Four characters as sent, but 2 once trimmed, and the handler wants at least 3. This check
  // comes before the membership is touched, so the player is still in w1 for the next calls.
  shortReason["reason"] = " ab ";
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/remove-player", shortReason, sigrid).body.value("error", ""),
            "reason_needed");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/remove-player", body, moss).status, 403);
  auto r = call("POST", "/api/admin/worlds/w1/remove-player", body, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["towns"], 3);
  // The first removal took w1 out of the account's played worlds, so the same body now finds no
  // player.
  auto again = call("POST", "/api/admin/worlds/w1/remove-player", body, sigrid);
  EXPECT_EQ(again.body.value("error", ""), "not_member");
  auto worlds = call("GET", "/api/admin/users/1001/worlds", nullptr, sigrid).body["worlds"];
  for (auto& w : worlds) EXPECT_EQ(w["member"], w["world"] == "w2") << w["world"];
}

}  // namespace
}  // namespace qm::peer
