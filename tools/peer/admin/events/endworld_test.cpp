/*
 * Drives the staff endpoints for a world's end, its final assault and its feedback switch through
 * call(), and checks status codes, error names and the stored snapshot. The fixture builds a
 * complete request from the server's own defaults, so a test changes one member and knows what the
 * answer is about. The tokens of sigrid and hana stand for two levels of rights: hana reads w1,
 * but gets 403 when she ends it or pays its prizes. Ending a world cannot be repeated, so refused
 * requests come before the accepted one in a test.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

// A world's end as a real server takes it: only from a SuperAdmin, once,
// from end options inside their ranges, and its prizes paid once.
class EndWorld : public StaffPeerTest {
 protected:
  // Lists six boards, all switched off with null places, then replaces "rank" with one that is on
  // and pays three places. Places 2 and 3 carry the same reward on purpose: the snapshot test
  // expects them back as one record, from 2 to 3.
  static json winners() {
    json all = json::object();
    for (const char* id : {"rank", "development", "event", "power", "apoc_kills", "apoc_survival"})
      all[id] = {{"on", false}, {"top_x", 3}, {"places", nullptr}};
    all["rank"] = {{"on", true},
                   {"top_x", 3},
                   {"places",
                    {{{"rank", 1}, {"reward", {{"qmc", 500}}}},
                     {{"rank", 2}, {"reward", {{"qmc", 100}, {"items", {{"relic", 2}}}}}},
                     {{"rank", 3}, {"reward", {{"qmc", 100}, {"items", {{"relic", 2}}}}}}}}};
    return {{"boards", all}, {"excluded", json::array()}};
  }
  // Starts from the "defaults" the server sends and sets only what the tests depend on. The name
  // has to be filled in, because an end with a final event and an empty name is refused with 400.
  json event() {
    json e = call("GET", "/api/admin/worlds/w1/endworld", json(), sigrid).body["defaults"];
    e["no_final"] = false;
    e["apoc"]["name"] = "The final assault";
    e["apoc"]["backup_hours"] = 0;
    return e;
  }
  Reply end(const json& e, const std::string& token) {
    return call("POST", "/api/admin/worlds/w1/endworld", {{"action", "end"}, {"event", e}, {"winners", winners()}},
                token);
  }
};

TEST_F(EndWorld, EndedOnceWithItsSnapshotAndPaidOnce) {
  auto r = call("GET", "/api/admin/worlds/w1/endworld", json(), hana);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.body["snapshot"].empty());
  EXPECT_FALSE(r.body["items"].empty());
  // These two refusals must leave the world open; otherwise the accepted end below would answer
  // "already_ended".
  EXPECT_EQ(end(event(), hana).status, 403);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/endworld", {{"action", "pay"}}, sigrid).body["error"], "not_ended");

  r = end(event(), sigrid);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.body.contains("items"));
  // The reference points into r.body, so s may be read only until r is assigned again in the
  // payment loop below.
  const json& s = r.body["snapshot"];
  EXPECT_EQ(s["mode"], "final");
  EXPECT_EQ(s["apoc_name"], "The final assault");
  // event() leaves the number of days at the server's default, so this also fixes that default at
  // seven days, 604,800,000 ms.
  EXPECT_EQ(s["final_ms"].get<std::int64_t>() - s["at_ms"].get<std::int64_t>(), 7 * 24 * 3600 * 1000LL);
  // Places with the same reward are one prize record.
  EXPECT_EQ(s["rewards"], json::parse(R"([
    {"board": "world_score", "from": 1, "to": 1, "qmc": 500, "items": [], "account_months": 0, "awards": []},
    {"board": "world_score", "from": 2, "to": 3, "qmc": 100, "items": [{"id": "relic", "n": 2}], "account_months": 0,
     "awards": []}])"));
  EXPECT_EQ(s["players"][0]["handle"], "grace");
  EXPECT_EQ(s["power_board"][0]["handle"], "oskar");
  EXPECT_EQ(s["empires"][0]["tag"], "IRN");
  EXPECT_GT(call("GET", "/api/admin/worlds/w1/winners", json(), sigrid).body["doc"]["declare_at_ms"], 0);
  EXPECT_EQ(end(event(), sigrid).body["error"], "already_ended");

  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/endworld", {{"action", "pay"}}, hana).status, 403);
  // The second round repeats a payment already made. It still answers 200, and the count staying
  // at 2 shows that no prize went out again.
  for (int i = 0; i < 2; ++i) {
    r = call("POST", "/api/admin/worlds/w1/endworld", {{"action", "pay"}}, sigrid);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["snapshot"]["paid"], true);
    EXPECT_EQ(call("GET", "/__peer/admin/endworld?world=w1").body["payouts"], 2);
  }
}

TEST_F(EndWorld, EndOptionsOutsideTheirRangesAreRefused) {
  struct row {
    const char* what;
    const char* key;  // a member of the options, or of "apoc" after "apoc."
    json value;
  } rows[] = {
      {"declare after the final event", "declare_days", 8},
      {"negative days", "days_to_final", -1},
      {"days as a fraction", "days_to_final", 7.5},
      {"a reminder of 0", "reminder_hours", json::array({24, 0})},
      {"a reminder past the end", "reminder_hours", json::array({169})},
      {"no units", "apoc.units_per_hour", 0},
      {"an earthquake past 100 %", "apoc.quake_pct", 101},
      {"no walking speed", "apoc.move_factor", 0},
      {"a nameless final event", "apoc.name", ""},
  };
  // Every row gets a fresh event with one member changed, so a 400 can be put down to that member.
  // The default final event is 7 days or 168 hours away, which makes 169 the first reminder hour
  // out of range and 8 days too late to declare.
  for (const row& r : rows) {
    json e = event();
    std::string key = r.key;
    // The rfind at position 0 is a prefix test: "apoc.quake_pct" sets "quake_pct" inside "apoc",
    // and a key without the prefix is set on the event itself.
    if (key.rfind("apoc.", 0) == 0)
      e["apoc"][key.substr(5)] = r.value;
    else
      e[key] = r.value;
    EXPECT_EQ(end(e, sigrid).status, 400) << r.what;
  }
  // A closing world needs no final event's settings.
  json e = event();
  e["no_final"] = true;
  e["apoc"]["name"] = "";
  e["reminder_hours"] = nullptr;
  auto ok = end(e, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body["snapshot"]["mode"], "close");
  EXPECT_TRUE(ok.body["snapshot"]["players"].empty());
}

TEST_F(EndWorld, TheFeedbackSwitchChangesWhatPlayersAreTold) {
  EXPECT_EQ(call("GET", "/api/feedback/config?world=w2").body, (json{{"enabled", false}}));
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/feedback", {{"enabled", true}}, hana).status, 403);  // not its admin
  // hana has the rights for w1, so these two requests get as far as the value: a wrong type is
  // "bad_request", a missing member "bad_value".
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/feedback", {{"enabled", "yes"}}, hana).body["error"], "bad_request");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/feedback", json::object(), hana).body["error"], "bad_value");
  auto r = call("POST", "/api/admin/worlds/w2/feedback", {{"enabled", true}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (json{{"enabled", true}}));
  EXPECT_EQ(call("GET", "/api/feedback/config?world=w2").body, (json{{"enabled", true}}));
}

// The final assault planned from the Events pop-up takes only what ending
// the world with its final event takes: the same bounds, the same member named.
TEST_F(EndWorld, TheFinalAssaultIsBoundedAsTheEndOfTheWorldIs) {
  json planned = call("GET", "/api/admin/worlds/w1/apoc", json(), sigrid).body["events"][0];
  ASSERT_EQ(planned.value("id", ""), "apoc-end");
  planned.erase("cancelled");  // the server's own; the console sends the event without it
  struct Case {
    const char* key;
    json value;
    bool taken;
  } cases[] = {
      {"quake_pct", 100, true},        {"quake_pct", 500, false},         {"quake_castle_pct", 101, false},
      {"act_seconds", 60, true},       {"act_seconds", 0, false},         {"act_seconds", 864001, false},
      {"units_per_hour", 0, false},    {"units_per_hour", 9999, true},    {"boss_hours", 10000, false},
      {"tier_ramp_hours", 100000, false}, {"bonus_pct_per_hour", 10000, false}, {"backup_hours", 100000, false},
      {"move_factor", 0, false},       {"move_factor", 100, true},        {"move_factor", 100.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    // Copied from the planned event each time, so a value saved in an earlier case does not carry
    // over into this one.
    json a = planned;
    a[c.key] = c.value;
    auto r = call("POST", "/api/admin/worlds/w1/apoc", {{"action", "save"}, {"event", a}}, sigrid);
    EXPECT_EQ(r.status, c.taken ? 200 : 400) << r.raw;
    json e = event();
    e["apoc"][c.key] = c.value;
    json ended = e;
    ended["apoc"]["quake_pct"] = 1000;  // the end itself is refused past the member under test
    if (std::string(c.key) == "quake_pct") ended["apoc"]["quake_castle_pct"] = 1000;
    // The end is refused in both branches. That keeps the world open for the next case and for the
    // empty snapshot checked after the loop.
    auto end = call("POST", "/api/admin/worlds/w1/endworld",
                    {{"action", "end"}, {"event", c.taken ? ended : e}, {"winners", winners()}}, sigrid);
    EXPECT_EQ(end.status, 400) << end.raw;
    if (!c.taken) {
      EXPECT_EQ(r.body.value("field", ""), c.key);
      EXPECT_EQ(end.body.value("field", ""), c.key);
      EXPECT_EQ(end.body.value("message", ""), r.body.value("message", "")) << "the same bound";
    }
  }
  EXPECT_TRUE(call("GET", "/api/admin/worlds/w1/endworld", json(), sigrid).body["snapshot"].empty());
  // An event keeps only the members of its kind.
  json extra = planned;
  extra["colour"] = "red";
  auto r = call("POST", "/api/admin/worlds/w1/apoc", {{"action", "save"}, {"event", extra}}, sigrid);
  EXPECT_EQ(r.status, 400) << r.raw;
  EXPECT_EQ(r.body.value("field", ""), "colour");
  // Starting from planned again drops "colour", so this refusal comes from "zones" alone.
  extra = planned;
  extra["zones"] = json::array({1});  // a hill's, not the final assault's
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/apoc", {{"action", "save"}, {"event", extra}}, sigrid).status, 400);
}

}  // namespace
}  // namespace qm::peer
