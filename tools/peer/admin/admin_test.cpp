#include "peer_testing.h"

#include <set>

namespace qm::peer {
namespace {

class AdminGuard : public PeerTest {};

// The guard's order: the token, staff rights, the area, the area's right,
// two-factor sign-in for writes. A refused request changes nothing and is
// not recorded; an accepted write is.
TEST_F(AdminGuard, TokenThenRightThenTwoFactorForWrites) {
  std::string ada = tokenOf("ada", kAdaPassword);
  std::string mira = tokenOf("mira", "staff keys open doors");  // a super administrator without two-factor
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const json ban = {{"banned", true}, {"reason", "testing the guard"}};
  struct Case {
    const std::string* who;
    const char* method;
    const char* path;
    int status;
    const char* code;  // "": a success
  };
  const std::string none;
  for (const auto& c : {
           Case{&none, "GET", "/api/admin/users", 401, "unauthorized"},
           Case{&ada, "GET", "/api/admin/users", 403, "forbidden"},
           Case{&ada, "GET", "/api/admin/nothing-here", 403, "forbidden"},
           Case{&mira, "GET", "/api/admin/users", 200, ""},
           Case{&mira, "POST", "/api/admin/users/1006/ban", 403, "two_factor_required"},
           Case{&moss, "GET", "/api/admin/users", 403, "forbidden"},
           Case{&moss, "POST", "/api/admin/users/1006/ban", 403, "forbidden"},
           Case{&moss, "GET", "/api/admin/alerts", 403, "forbidden"},
           Case{&moss, "GET", "/api/admin/worlds/w1", 200, ""},
           Case{&moss, "GET", "/api/admin/worlds/w2", 403, "forbidden"},
           Case{&sigrid, "GET", "/api/admin/nothing-here", 404, "not_found"},
           Case{&sigrid, "GET", "/api/admin/users/1001/nothing", 404, "not_found"},
           Case{&sigrid, "GET", "/api/admin/worlds/w2", 200, ""},
       }) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto r = call(c.method, c.path, std::string(c.method) == "GET" ? json() : ban, *c.who);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (*c.code) {
      EXPECT_EQ(r.body.value("error", ""), c.code);
    }
  }
  // Nothing of the refused bans took hold, and nothing was recorded.
  EXPECT_FALSE(tokenOf("bounced", "my mail bounces back").empty());
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());

  auto ok = call("POST", "/api/admin/users/1006/ban", ban, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  auto writes = call("GET", "/__peer/admin/writes").body;
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["account"], 1013);
  EXPECT_EQ(writes[0]["path"], "/api/admin/users/1006/ban");
  EXPECT_EQ(writes[0]["body"]["reason"], "testing the guard");
  // A refused write of an accepted kind (no ban state) is not recorded.
  EXPECT_EQ(call("POST", "/api/admin/users/1006/ban", {{"reason", "no"}}, sigrid).status, 400);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body.size(), 1u);
}

// A write's body is read against the fields its route knows: a field it
// does not know, or one of another kind, is refused as a bad request naming
// the field, before anything changes and without a record.
TEST_F(AdminGuard, AFieldTheRouteDoesNotKnowChangesNothing) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  struct Case {
    json body;
    const char* field;
  };
  for (const auto& c : {
           Case{{{"banned", true}, {"reason", "x"}, {"until", 5}}, "until"},
           Case{{{"banned", "yes"}}, "banned"},
           Case{{{"banned", true}, {"reason", 7}}, "reason"},
           Case{{{"banned", true}, {"reason", json::array({"a"})}}, "reason"},
       }) {
    SCOPED_TRACE(c.body.dump());
    auto r = call("POST", "/api/admin/users/1006/ban", c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  EXPECT_FALSE(tokenOf("bounced", "my mail bounces back").empty());
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  // The same write with only the fields it knows is taken.
  EXPECT_EQ(call("POST", "/api/admin/users/1006/ban", {{"banned", true}, {"reason", nullptr}}, sigrid).status, 200);
}

// The alerts list every kind of the fixture; a ledger alert is dismissed by
// its id (one escaped segment) by full staff with two-factor sign-in; a
// moderator's forged dismiss changes nothing.
TEST_F(AdminGuard, AlertsAndTheLedgerDismiss) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  auto all = call("GET", "/api/admin/alerts", nullptr, sigrid);
  ASSERT_EQ(all.status, 200) << all.raw;
  std::set<std::string> kinds;
  for (auto& a : all.body["alerts"]) kinds.insert(a["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::set<std::string>{"zone_failed", "ban_waiting", "world_overdue", "staff_action", "capacity",
                                          "ledger", "backup_failed", "staff_inactive"}));
  const auto before = all.body["alerts"].size();

  EXPECT_EQ(call("POST", "/api/admin/ledger-alerts/lg%2F7%20a/dismiss", nullptr, moss).status, 403);
  EXPECT_EQ(call("POST", "/api/admin/ledger-alerts/lg-8/dismiss", nullptr, moss).body.value("error", ""), "forbidden");
  EXPECT_EQ(call("GET", "/api/admin/alerts", nullptr, sigrid).body["alerts"].size(), before);
  // Not a ledger alert's id, or a path of another shape: nothing leaves.
  EXPECT_EQ(call("POST", "/api/admin/ledger-alerts/nope/dismiss", nullptr, sigrid).body.value("error", ""), "no_alert");
  EXPECT_EQ(call("POST", "/api/admin/ledger-alerts/lg-8", nullptr, sigrid).status, 404);

  auto ok = call("POST", "/api/admin/ledger-alerts/lg%2F7%20a/dismiss", nullptr, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  auto after = call("GET", "/api/admin/alerts", nullptr, sigrid).body["alerts"];
  EXPECT_EQ(after.size(), before - 1);
  for (auto& a : after) EXPECT_NE(a.value("ledger_id", ""), "lg/7 a");
}

}  // namespace
}  // namespace qm::peer
