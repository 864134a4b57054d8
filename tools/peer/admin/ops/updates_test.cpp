/*
 * Sends requests to a test peer and checks what the operations routes answer and what they leave
 * behind. The tests move the peer's clock by hand and then read a record again, since an order
 * advances only when somebody looks at it. Refusals are checked twice: by their error and by the
 * number of recorded writes, which must not grow. Much rests on the fixture's worlds: w1 can be
 * updated, w2 has a waiting order, w3 refuses orders, the agent of w5 does not pick its order up,
 * and w7 has no program record.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Adds the token of moss, a Server Moderator, to the base class, whose sigrid gives the orders
// that are meant to succeed.
class OpsUpdates : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
    advance(30000);  // the sign-ins spent this step's codes
  }
  // The read itself settles the world's order, so a test calls it after each move of the clock. It
  // uses EXPECT because googletest's ASSERT macros need a function that returns void.
  json record(const std::string& world) {
    auto r = call("GET", "/api/admin/worlds/" + world + "/update", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Does not check the status, so refusals can go through it as well. The second argument may hold
  // a longer path such as "update/cancel".
  Reply order(const std::string& world, const char* what, const json& body, const std::string& token) {
    return post("/api/admin/worlds/" + world + "/" + what, body, token);
  }
  // Moves on by a whole 30-second step first, so the code differs from one that an earlier sign-in
  // used up. Orders under way age by the same 30 seconds.
  std::string freshCode() {
    advance(30000);
    return totpAt(*unbase32(kSigridSecret), peer_->nowMs() / 30000);
  }
  // Compared before and after refused requests: an equal count shows that none of them was
  // recorded as a write.
  std::size_t writes() { return call("GET", "/__peer/admin/writes").body.size(); }
  std::string moss;
};

// A planned update runs on the peer's clock: the warning, the agent picking
// it up, the steps, the new program; a planned one can be cancelled once.
TEST_F(OpsUpdates, AnUpdateMovesOnTheClockAndAPlannedOneCancels) {
  // The starting point in the fixture: an older program and a finished update with two trail
  // lines.
  json w1 = record("w1");
  EXPECT_EQ(w1["managed"], true);
  EXPECT_EQ(w1["update_available"], true);
  EXPECT_EQ(w1["update"]["state"], "done");
  ASSERT_EQ(w1["update"]["trail"].size(), 2u);

  auto r = order("w1", "update", {{"minutes", 1}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["update"]["state"], "warning");
  EXPECT_EQ(r.body["update"]["start_at"].get<std::int64_t>() - r.body["update"]["began"].get<std::int64_t>(), 60000);
  EXPECT_EQ(r.body["supported"], false);  // one order at a time
  // 0 minutes is a valid value, so the refusal comes from the order already planned and not from
  // the body.
  EXPECT_EQ(order("w1", "update", {{"minutes", 0}}, sigrid).body["error"], "busy");

  // Exactly the start time, which already counts as started. The agent comes 5 seconds later, so
  // the order waits and has no progress yet.
  advance(60000);
  w1 = record("w1");
  EXPECT_EQ(w1["update"]["state"], "updating");
  EXPECT_EQ(w1["order_waiting"], true);
  EXPECT_FALSE(w1.contains("progress"));
  // 5 seconds until the pickup and half of the 60 seconds an update takes: 50 percent, which is
  // the third of four phases.
  advance(5000 + 30000);
  w1 = record("w1");
  EXPECT_EQ(w1["order_waiting"], false);
  EXPECT_EQ(w1["update"]["pct"], 50);
  EXPECT_EQ(w1["progress"]["name"], "update");
  EXPECT_EQ(w1["progress"]["label"], "Installing the new program");
  // The second half brings the share to exactly 1, which counts as done.
  advance(30000);
  w1 = record("w1");
  EXPECT_EQ(w1["update"]["state"], "done");
  EXPECT_EQ(w1["running"], "1.42.0");
  EXPECT_EQ(w1["update_available"], false);

  // w1 now runs the newest program and the order is still accepted, because order() does not
  // compare the versions.
  ASSERT_EQ(order("w1", "update", {{"minutes", 5}}, sigrid).status, 200);
  auto c = order("w1", "update/cancel", nullptr, sigrid);
  ASSERT_EQ(c.status, 200) << c.raw;
  EXPECT_EQ(c.body["update"]["state"], "cancelled");
  const std::size_t before = writes();
  // The state is "cancelled" by now, and only a "warning" can be cancelled.
  EXPECT_EQ(order("w1", "update/cancel", nullptr, sigrid).body["error"], "not_planned");
  EXPECT_EQ(writes(), before);
}

TEST_F(OpsUpdates, RefusedOrdersChangeNothing) {
  struct bad {
    const char* world;
    const char* what;
    json body;
    int status;
    const char* error;
  };
  // The error shows which check caught the request. The text "2" is of the wrong kind and fails
  // while the body is read, as "bad_request"; 1441 is of the right kind and fails the range, as
  // "bad_value". The orders for w3 and w7 have a valid body and fail on the state of the world.
  const bad cases[] = {
      {"w1", "update", {{"minutes", 1441}}, 400, "bad_value"},
      {"w1", "restart", {{"minutes", -1}}, 400, "bad_value"},
      {"w1", "update", {{"minutes", "2"}}, 400, "bad_request"},
      {"w3", "update", {{"minutes", 2}}, 409, "not_supported"},
      {"w3", "restart", {{"minutes", 2}}, 409, "cannot_restart"},
      {"w7", "update", {{"minutes", 2}}, 409, "not_managed"},
      {"w1", "update", {{"minutes", 2}, {"skip_backup", true}, {"reason", "urgent fix"}}, 403, "bad_ticket"},
      {"w1", "update", {{"minutes", 2}, {"skip_backup", "yes"}}, 400, "bad_request"},
      {"w1", "update/abandon", nullptr, 409, "nothing_waiting"},
  };
  const std::size_t before = writes();
  for (const bad& b : cases) {
    auto r = order(b.world, b.what, b.body, sigrid);
    EXPECT_EQ(r.status, b.status) << b.world << " " << b.what << " " << b.body.dump();
    EXPECT_EQ(r.body["error"], b.error) << b.world << " " << b.what << " " << b.body.dump();
  }
  EXPECT_EQ(writes(), before);
  // Still the finished update from the fixture, so none of the refused orders for w1 left anything
  // behind.
  EXPECT_EQ(record("w1")["update"]["state"], "done");
  EXPECT_EQ(record("w3")["restart_reason"], "The world is saving its season: try again in an hour.");
}

// Without a backup: the world's two-factor check for "update_no_backup"
// hands out a ticket that one order spends; a refused order keeps it.
TEST_F(OpsUpdates, NoBackupOrdersSpendTheirTicket) {
  // The ticket comes from the check of w1 and names the action, which ties it to this world and to
  // orders without a backup.
  auto v = post("/api/admin/worlds/w1/reset/verify", {{"code", freshCode()}, {"action", "update_no_backup"}}, sigrid);
  ASSERT_EQ(v.status, 200) << v.raw;
  const std::string ticket = v.body["ticket"];
  // Has no reason yet; each of the three orders below adds its own to a copy.
  const json base = {{"minutes", 0}, {"skip_backup", true}, {"ticket", ticket}};
  json shortWhy = base;
  // Long enough with its spaces, but four characters once trimmed, one short of the least that is
  // accepted.
  shortWhy["reason"] = " abcd ";
  EXPECT_EQ(order("w1", "restart", shortWhy, sigrid).body["error"], "reason_needed");
  json otherWorld = base;
  otherWorld["reason"] = "hotfix now";
  // w2 also has a waiting order, yet the answer is about the ticket, because that check comes
  // first.
  EXPECT_EQ(order("w2", "restart", otherWorld, sigrid).body["error"], "bad_ticket");
  json good = base;
  // Five characters are the shortest reason that passes. That this order succeeds also shows that
  // the two refusals before it did not spend the ticket.
  good["reason"] = "abcde";
  auto r = order("w1", "restart", good, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["update"]["kind"], "restart");
  // The order's own line stays first, although with 0 minutes the same request already adds the
  // line about the end of the warning.
  EXPECT_EQ(r.body["update"]["trail"][0]["text"],
            "Restart ordered by sigrid with 0 minute(s) of warning, without a backup: abcde.");
  // The restart is "updating" by now, so it has to be abandoned; cancelling would be refused.
  order("w1", "update/abandon", nullptr, sigrid);
  EXPECT_EQ(order("w1", "restart", good, sigrid).body["error"], "bad_ticket");

  // The world's write is the recorded one; its ticket stays out of the record.
  json w = call("GET", "/__peer/admin/writes").body;
  // Without this the test would also pass if the restart had not been recorded at all.
  bool seen = false;
  for (const json& e : w)
    if (e["path"] == "/api/admin/worlds/w1/restart") {
      seen = true;
      EXPECT_EQ(e["body"]["skip_backup"], true);
      EXPECT_NE(e["body"]["ticket"], ticket);
    }
  EXPECT_TRUE(seen);
}

// A Server Moderator reads the records of their world and orders nothing.
TEST_F(OpsUpdates, AModeratorOnlyReads) {
  // The route is open to any staff member, but the list holds only the worlds they may run, for
  // moss just w1.
  auto list = call("GET", "/api/admin/worlds/update", nullptr, moss);
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["worlds"].size(), 1u);
  EXPECT_EQ(list.body["worlds"][0]["world"], "w1");
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/update", nullptr, moss).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/update", nullptr, moss).status, 403);
  const std::size_t before = writes();
  // Cancelling and abandoning take no body, yet the answer is "forbidden" and not "bad_request":
  // the right to order is checked before the body.
  for (const char* what : {"update", "restart", "update/cancel", "update/abandon"})
    EXPECT_EQ(order("w1", what, {{"minutes", 2}}, moss).body["error"], "forbidden") << what;
  EXPECT_EQ(post("/api/admin/worlds/update-all", {{"minutes", 2}}, moss).body["error"], "forbidden");
  EXPECT_EQ(post("/api/admin/worlds/w1/reset/verify", {{"code", "000000"}, {"action", "update_no_backup"}}, moss)
                .body["error"],
            "forbidden");
  EXPECT_EQ(writes(), before);
}

// An order no agent picks up: given up it fails; a waiting order alone is
// taken back.
TEST_F(OpsUpdates, GivingUpAndTakingBack) {
  ASSERT_EQ(order("w5", "update", {{"minutes", 0}}, sigrid).status, 200);
  // Well past the 65 seconds that a pickup and an update take together, so only an agent that does
  // not come explains the state below.
  advance(120000);
  json w5 = record("w5");
  EXPECT_EQ(w5["update"]["state"], "updating");
  EXPECT_EQ(w5["order_waiting"], true);
  auto g = order("w5", "update/abandon", nullptr, sigrid);
  ASSERT_EQ(g.status, 200) << g.raw;
  EXPECT_EQ(g.body["update"]["state"], "failed");
  EXPECT_EQ(g.body["update"]["note"], "Given up by sigrid: the order was taken back.");
  EXPECT_EQ(g.body["order_waiting"], false);

  // Here the order waits beside an update that is already "done". Taking it back clears the
  // waiting mark, leaves the update as it was and lets the world take orders again.
  EXPECT_EQ(record("w2")["order_waiting"], true);
  auto t = order("w2", "update/abandon", nullptr, sigrid);
  ASSERT_EQ(t.status, 200) << t.raw;
  EXPECT_EQ(t.body["order_waiting"], false);
  EXPECT_EQ(t.body["update"]["state"], "done");
  EXPECT_EQ(t.body["supported"], true);
}

// The run over all worlds takes those that report in and can take it, one
// after another, and stops at the first that does not come up.
TEST_F(OpsUpdates, UpdateAllTakesTheWorldsInTurn) {
  // Starts no run; otherwise the next request would be refused as busy.
  EXPECT_EQ(post("/api/admin/worlds/update-all", {{"minutes", 1441}}, sigrid).body["error"], "bad_value");
  auto r = post("/api/admin/worlds/update-all", {{"minutes", 1}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // w2 is left out as well because an order waits there, and w3 because it cannot take an update.
  ASSERT_EQ(r.body["worlds"].size(), 2u);  // w6 is offline
  EXPECT_EQ(r.body["worlds"][0]["world"], "w1");
  EXPECT_EQ(r.body["worlds"][1]["world"], "w5");
  EXPECT_EQ(post("/api/admin/worlds/update-all", {{"minutes", 1}}, sigrid).body["error"], "busy");
  json all = call("GET", "/api/admin/worlds/update", nullptr, sigrid).body["all"];
  EXPECT_EQ(all["running"], true);
  EXPECT_EQ(all["total"], 2);
  // The warning, the pickup and the update of w1 add up to 125000 ms. The read that follows closes
  // w1 and gives w5 its order in the same call.
  advance(60000 + 5000 + 60000);
  all = call("GET", "/api/admin/worlds/update", nullptr, sigrid).body["all"];
  EXPECT_EQ(all["done"], 1);
  // w5 gets no warning of its own, so it is "updating" at once and then waits for its agent.
  EXPECT_EQ(record("w5")["update"]["state"], "updating");
  // The world becomes "failed", and a run goes on only after "done".
  ASSERT_EQ(order("w5", "update/abandon", nullptr, sigrid).status, 200);
  all = call("GET", "/api/admin/worlds/update", nullptr, sigrid).body["all"];
  EXPECT_EQ(all["running"], false);
  EXPECT_EQ(all["note"], "Stopped: Eastwatch did not come up; the worlds after it were left as they were.");
}

TEST_F(OpsUpdates, TheAgentLogAndTheWorldHistory) {
  auto log = call("GET", "/api/admin/worlds/w1/agent-log", nullptr, sigrid);
  ASSERT_EQ(log.status, 200) << log.raw;
  // Both answers come from the same stored time, so they must agree exactly.
  EXPECT_EQ(log.body["at"], record("w1")["agent_log_at"]);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/agent-log", nullptr, sigrid).body["error"], "no_log");

  auto h = call("GET", "/api/admin/world-history", nullptr, moss);
  ASSERT_EQ(h.status, 200) << h.raw;
  std::vector<std::string> ids;
  // The highest value lets the first world pass. After it the times may only fall or stay equal,
  // so the newest world comes first and one without a time, counted as 0, comes last.
  std::int64_t last = INT64_MAX;
  for (const json& w : h.body["worlds"]) {
    ids.push_back(w["id"]);
    const std::int64_t at = w.value("created_ms", std::int64_t(0));
    EXPECT_LE(at, last) << w["id"];
    last = at;
  }
  // The history goes further than the program records: w0 is not among the worlds moss gets from
  // "worlds/update".
  EXPECT_NE(std::find(ids.begin(), ids.end(), "w0"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "w1"), ids.end());
  EXPECT_EQ(post("/api/admin/world-history", json::object(), sigrid).status, 404);
}

// Every write of the operations areas reads its body against the fields it
// knows: a field it does not know, or one of another kind, is 400
// "bad_request" and changes nothing; the writes that take no body refuse one.
TEST_F(OpsUpdates, AWriteWithAFieldItDoesNotKnowChangesNothing) {
  // Made before the writes are counted, because several rows below need the id of a real build.
  auto made = post("/api/admin/builds",
                   {{"world_id", "nw9"}, {"name", "New nine"}, {"max_players", 500}, {"initial_players", 100}, {"speed", 1}},
                   sigrid);
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string build = "/api/admin/builds/" + made.body["id"].get<std::string>();
  auto bk = call("GET", "/api/admin/backups", nullptr, sigrid);
  // Stops the test here, since the next line reads the first store.
  ASSERT_FALSE(bk.body["stores"].empty()) << bk.raw;
  const std::string store = "/api/admin/backups/stores/" + bk.body["stores"][0]["id"].get<std::string>();
  // The path is a std::string because some rows join it from the ids of the build and the store.
  struct Case {
    std::string path;
    json body;
    const char* field;
  };
  // Every row has one member that its route does not know or that is of another kind, and field
  // names it. The 2.5 minutes fail as a kind, not as a range, because the field takes whole
  // numbers.
  const Case cases[] = {
      {"/api/admin/worlds/w1/update", {{"minutes", 2}, {"force", true}}, "force"},
      {"/api/admin/worlds/w1/restart", {{"minutes", 2.5}}, "minutes"},
      {"/api/admin/worlds/w1/update/cancel", {{"why", "x"}}, "why"},
      {"/api/admin/worlds/w1/update/abandon", {{"why", "x"}}, "why"},
      {"/api/admin/worlds/update-all", {{"minutes", 2}, {"only", json::array({"w1"})}}, "only"},
      {"/api/admin/agents/home-server/update", {{"service", "world"}, {"build", "b2"}}, "build"},
      {"/api/admin/agents/home-server/abandon", {{"reason", "x"}}, "reason"},
      {"/api/admin/agents/home-server/remove", {{"now", true}}, "now"},
      {"/api/admin/agents/enroll", {{"id", "box-1"}, {"name", 5}}, "name"},
      {"/api/admin/auto-update", {{"resume", "yes"}}, "resume"},
      {"/api/admin/auto-update", {{"canary_world", "w1"}, {"note", "x"}}, "note"},
      {"/api/admin/backups/run", {{"now", true}}, "now"},
      {"/api/admin/backups/key", {{"public_key", 7}}, "public_key"},
      {"/api/admin/backups/policy", {{"enabled", "on"}}, "enabled"},
      {"/api/admin/backups/stores", {{"name", "S"}, {"budget_gb", "110"}}, "budget_gb"},
      {store + "/budget", {{"budget_gb", 200}, {"tier", "Standard"}}, "tier"},
      {store + "/retire", {{"why", "x"}}, "why"},
      {"/api/admin/downloads", {{"region", "eu-1"}, {"namespace", "n"}, {"bucket", "b"}, {"public", true}}, "public"},
      {"/api/admin/builds", {{"world_id", "nw8"}, {"speed", "1"}}, "speed"},
      {build + "/offers", {{"shape", "x"}}, "shape"},
      {build + "/custom", {{"vcpu", "4"}}, "vcpu"},
      {build + "/launch", {{"offer_id", "o1"}, {"accept_small", 1}}, "accept_small"},
      {build + "/cancel", {{"now", true}}, "now"},
  };
  const std::size_t before = writes();
  for (const Case& c : cases) {
    // Adds the path and the body to a failure message, which would otherwise not tell which row it
    // came from.
    SCOPED_TRACE(c.path + " " + c.body.dump());
    auto r = post(c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  EXPECT_EQ(writes(), before);
  auto machines = call("GET", "/api/admin/agents", nullptr, sigrid).body["machines"];
  // The rows include a removal of this machine and a cancelling of the build; finding both as they
  // were shows that the refusals came before any effect.
  EXPECT_TRUE(std::any_of(machines.begin(), machines.end(), [](const json& m) { return m["id"] == "home-server"; }));
  EXPECT_EQ(call("GET", build, nullptr, sigrid).body["stage"], "sized");
  EXPECT_EQ(record("w1")["update"]["state"], "done");

  // The agents' abandon and remove take the JSON value null, as the console sends it.
  httplib::Headers h{{"Authorization", "Bearer " + sigrid}};
  // Posted directly so that the body is exactly the text null. It succeeds where the same route
  // refused a body with a field, and it comes last because it removes the machine that the checks
  // above need.
  auto gone = replyOf(cli_->Post("/api/admin/agents/home-server/remove", h, "null", "application/json"));
  EXPECT_EQ(gone.status, 200) << gone.raw;
}

}  // namespace
}  // namespace qm::peer
