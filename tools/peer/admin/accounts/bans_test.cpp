// The Bans area and the sign-in policy against the world side's ban books.
#include "peer_testing.h"

#include <set>

namespace qm::peer {
namespace {

// Sets up a running peer for each test and signs in two people. The tests show sigrid passing the
// super administrator checks, while moss may run w1 only, with a role there too low to decide a
// ban. Each test gets its own peer, so decisions made in one are not seen in the next.
class AdminBans : public PeerTest {
 protected:
  void SetUp() override {
    PeerOptions o;
    o.worldPort = 0;
    startWith(o);
    sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // Gives a null value when the world's book has no such ban. Indexing that null yields null
  // again, so a missing ban shows as a failed comparison and not as an exception.
  json banOf(const json& list, const std::string& world, int id) {
    for (auto& b : list["bans"])
      if (b["world"] == world && b["id"] == id) return b;
    return json();
  }
  std::string sigrid, moss;
};

// Every world's book in one list with its world; a moderator sees the
// worlds they run; an unreachable world is named and its bans are missing.
TEST_F(AdminBans, OneListOfEveryWorldsBook) {
  auto all = call("GET", "/api/admin/bans", nullptr, sigrid);
  ASSERT_EQ(all.status, 200) << all.raw;
  // One ban waits in w1 and one in "spring cup"; decided bans are listed too but not counted.
  EXPECT_EQ(all.body["waiting"], 2);
  EXPECT_EQ(all.body["unreachable"], json::array());
  json rook = banOf(all.body, "w1", 401);
  EXPECT_EQ(rook["username"], "rook");
  EXPECT_EQ(rook["world_name"], "Aldermoor");
  EXPECT_EQ(rook["account"], 1201);
  // The list handler copies each ban, renames "handle" to "username" and drops "player", so the
  // world side's own keys must not reach the reply.
  EXPECT_FALSE(rook.contains("player"));
  EXPECT_EQ(banOf(all.body, "spring cup", 9)["state"], "waiting");

  auto mod = call("GET", "/api/admin/bans", nullptr, moss);
  ASSERT_EQ(mod.status, 200) << mod.raw;
  for (auto& b : mod.body["bans"]) EXPECT_EQ(b["world"], "w1");

  ASSERT_EQ(call("POST", "/__peer/admin/bans-unreachable", {{"worlds", {"w1"}}}).status, 200);
  auto part = call("GET", "/api/admin/bans", nullptr, sigrid);
  // The reply names a silent world by its display name and falls back to the id only when the name
  // is empty.
  EXPECT_EQ(part.body["unreachable"], json::array({"Aldermoor"}));
  // The silent world adds nothing to the count: 2 less w1's one leaves 1.
  EXPECT_EQ(part.body["waiting"], 1);
  EXPECT_TRUE(banOf(part.body, "w1", 401).is_null());
  // The reason and the rights are valid here because both are checked before the world's silence;
  // otherwise the answer would be 400 or 403, not 503.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/bans/401/undo", {{"reason", "a mistake"}}, sigrid).status, 503);
}

// Undo needs a reason and a server administrator of the world; permanent a
// super administrator. Refused decisions change nothing; the alerts follow.
TEST_F(AdminBans, DecisionsByTheWorldsRulesAndTheAlertsFollow) {
  auto waitingAlerts = [&] {
    std::map<std::string, int> out;
    // The body is held in a named value because the loop walks a reference into it; a temporary
    // would be gone before the first step.
    const json all = call("GET", "/api/admin/alerts", nullptr, sigrid).body;
    for (auto& a : all["alerts"])
      if (a["kind"] == "ban_waiting") out[a["world"]] = a["count"];
    return out;
  };
  EXPECT_EQ(waitingAlerts(), (std::map<std::string, int>{{"w1", 1}, {"spring cup", 1}}));

  struct Case {
    const std::string* who;
    const char* path;
    json body;
    int status;
    const char* code;
  };
  // The cases follow the order of the handler's checks. Rights come before the reason, so moss
  // gets 403 even with a good one, and three blanks trim to an empty reason. Bans 402 and 999 pass
  // all of those checks and are refused by the world side, while "-1" is not a decimal id and gets
  // the same "no_ban" without the world being asked.
  for (const auto& c : {
           Case{&moss, "/api/admin/worlds/w1/bans/401/undo", {{"reason", "forged"}}, 403, "forbidden"},
           Case{&moss, "/api/admin/worlds/w1/bans/401/permanent", json::object(), 403, "forbidden"},
           Case{&sigrid, "/api/admin/worlds/w1/bans/401/undo", {{"reason", "   "}}, 400, "reason_required"},
           Case{&sigrid, "/api/admin/worlds/w1/bans/402/undo", {{"reason", "again"}}, 409, "already_decided"},
           Case{&sigrid, "/api/admin/worlds/w1/bans/999/permanent", json::object(), 404, "no_ban"},
           Case{&sigrid, "/api/admin/worlds/w1/bans/-1/permanent", json::object(), 404, "no_ban"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = call("POST", c.path, c.body, *c.who);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.code);
  }
  // None of the six refusals may leave a write behind, and both bans must still wait.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  EXPECT_EQ(call("GET", "/api/admin/bans", nullptr, sigrid).body["waiting"], 2);

  // The blanks around the reason are there to show that the trimmed text is what the book keeps.
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/bans/401/undo", {{"reason", " a mistake "}}, sigrid).status, 200);
  // The escaped blank must decode to the world id "spring cup". A permanent ban needs no reason,
  // so the empty object is enough.
  ASSERT_EQ(call("POST", "/api/admin/worlds/spring%20cup/bans/9/permanent", json::object(), sigrid).status, 200);
  auto after = call("GET", "/api/admin/bans", nullptr, sigrid).body;
  EXPECT_EQ(after["waiting"], 0);
  json rook = banOf(after, "w1", 401);
  EXPECT_EQ(rook["state"], "undone");
  EXPECT_EQ(rook["decided_by_name"], "sigrid");
  EXPECT_EQ(rook["reason"], "a mistake");
  EXPECT_EQ(banOf(after, "spring cup", 9)["state"], "permanent");
  // A world with nothing waiting gets no alert at all, so the map is empty and does not hold
  // zeros.
  EXPECT_TRUE(waitingAlerts().empty());
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body.size(), 2u);
}

// The world rows carry their tags; a moderator reads the staff actions of
// their world but may not mark them seen; the super administrator does.
TEST_F(AdminBans, StaffActionsAndTheWorldRowsTags) {
  // Asks for the rows anew on each call, so the checks after a change see the current tags and not
  // an earlier copy.
  auto rowOf = [&](const std::string& id) {
    const json all = call("GET", "/api/admin/worlds", nullptr, sigrid).body;
    for (auto& w : all["worlds"])
      if (w["id"] == id) return w;
    return json();
  };
  EXPECT_EQ(rowOf("w1")["bans_waiting"], 1);
  EXPECT_EQ(rowOf("w1")["staff_alerts"], 1);
  EXPECT_EQ(rowOf("spring cup")["bans_waiting"], 1);
  EXPECT_EQ(rowOf("w2")["staff_alerts"], 0);

  auto acts = call("GET", "/api/admin/worlds/w1/staff-actions", nullptr, moss);
  ASSERT_EQ(acts.status, 200) << acts.raw;
  EXPECT_EQ(acts.body["actions"].size(), 2u);
  // Only actions with "notify" set and "acked" not set count as unseen, so two actions give 1
  // here.
  EXPECT_EQ(acts.body["unseen"], 1);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/staff-actions", nullptr, moss).status, 403);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/staff-actions/ack", json::object(), moss).status, 403);
  // The refusal comes before any action is marked, so the tag keeps its 1.
  EXPECT_EQ(rowOf("w1")["staff_alerts"], 1);
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/staff-actions/ack", json::object(), sigrid).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/staff-actions", nullptr, sigrid).body["unseen"], 0);
  EXPECT_EQ(rowOf("w1")["staff_alerts"], 0);
}

// The policy: read, saved whole or not at all, refused while unsupported.
TEST_F(AdminBans, SignInPolicySavedWholeOrRefused) {
  auto read = call("GET", "/api/admin/security", nullptr, sigrid);
  ASSERT_EQ(read.status, 200) << read.raw;
  const json& rd = read.body["remember_device"];
  EXPECT_EQ(rd["supported"], true);
  EXPECT_EQ(rd["max_days"], 90);
  ASSERT_EQ(rd["kinds"].size(), 4u);
  EXPECT_EQ(rd["days"]["player"], 7);
  EXPECT_EQ(call("GET", "/api/admin/security", nullptr, moss).status, 403);

  // Holds both ends of the accepted range, 0 and 90 days.
  const json good = {{"super_admin", 0}, {"server_admin", 1}, {"staff", 3}, {"player", 90}};
  // Each set breaks one rule: 91 is above max_days, "player" is missing, 1.5 is not whole, -1 is
  // below zero, and "bots" is an unknown kind.
  for (const json& bad : {json{{"super_admin", 0}, {"server_admin", 1}, {"staff", 3}, {"player", 91}},
                          json{{"super_admin", 0}, {"server_admin", 1}, {"staff", 3}},
                          json{{"super_admin", 0}, {"server_admin", 1.5}, {"staff", 3}, {"player", 7}},
                          json{{"super_admin", -1}, {"server_admin", 1}, {"staff", 3}, {"player", 7}},
                          json{{"super_admin", 0}, {"server_admin", 1}, {"staff", 3}, {"player", 7}, {"bots", 1}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(call("POST", "/api/admin/security/remember-device", {{"days", bad}}, sigrid).body.value("error", ""),
              "bad_days");
  }
  // The valid values inside the refused sets must not have been saved either; "player" still has
  // its first 7.
  EXPECT_EQ(call("GET", "/api/admin/security", nullptr, sigrid).body["remember_device"]["days"]["player"], 7);
  ASSERT_EQ(call("POST", "/api/admin/security/remember-device", {{"days", good}}, sigrid).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/security", nullptr, sigrid).body["remember_device"]["days"], good);

  ASSERT_EQ(call("POST", "/__peer/admin/security-supported", {{"on", false}}).status, 200);
  // Compares the whole object: once support is off, the days and the limit are left out as well.
  EXPECT_EQ(call("GET", "/api/admin/security", nullptr, sigrid).body["remember_device"],
            (json{{"supported", false}}));
  EXPECT_EQ(call("POST", "/api/admin/security/remember-device", {{"days", good}}, sigrid).status, 501);
}

}  // namespace
}  // namespace qm::peer
