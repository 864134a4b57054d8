/*
 * Drives the stages route of a world's admin API through call() and checks the status, the error
 * code, the named field and what a later read returns. Stage bodies start from one that passes,
 * and most refused cases spoil one part of it, so a refusal points at that part. Saves without an
 * id add to the world's list, so several tests count the list at the end to prove that refused
 * requests stored nothing. Those counts rest on world w1 starting with three stages.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

constexpr const char* kPath = "/api/admin/worlds/w1/stages";

class Stages : public SigridPeerTest {
 protected:
  // A stage that passes every check, with one action of kind and its values.
  static json stage(json action) {
    // The JSON library turns a brace list into an object when all its elements are pairs starting
    // with a string, and into an array otherwise. The action is itself an object, so the inner
    // braces make "actions" an array of one. There is no "id" member, so a save of this body adds
    // a stage instead of replacing one.
    return {{"name", "Spring"}, {"enabled", true},      {"match", "all"}, {"repeat", false},
            {"zones", nullptr}, {"triggers", nullptr}, {"actions", {std::move(action)}}};
  }
};

// The kinds' ranges at their bounds: a value on the bound is taken (or not,
// for "above"), one step past it refused naming the field.
TEST_F(Stages, ASavedStageIsCheckedAtTheRangesBounds) {
  // Neighbouring rows sit on both sides of a limit. For more_settlers, 6 to 6 passes, so the two
  // ends may be equal, while 5 is too low, 7 to 6 runs backwards and 6.5 is not whole. For
  // faster_move the limit itself is out: 0.1 passes and 0 does not. The rows with conditions show
  // that "between" needs both a and b, and that conds need a cond_match.
  struct Case {
    json action;
    int status;
  } cases[] = {
      {{{"kind", "more_settlers"}, {"from", 6}, {"to", 6}}, 200},
      {{{"kind", "more_settlers"}, {"from", 5}, {"to", 9}}, 400},
      {{{"kind", "more_settlers"}, {"from", 7}, {"to", 6}}, 400},
      {{{"kind", "more_settlers"}, {"from", 6.5}, {"to", 9}}, 400},
      {{{"kind", "faster_move"}, {"percent", 0.1}}, 200},
      {{{"kind", "faster_move"}, {"percent", 0}}, 400},
      {{{"kind", "faster_training"}, {"times", 1}}, 400},
      {{{"kind", "faster_training"}, {"times", 1.5}}, 200},
      {{{"kind", "xp_bonus"}, {"mult", 2}, {"scope", "kills"}}, 200},
      {{{"kind", "xp_bonus"}, {"mult", 2}, {"scope", "some"}}, 400},
      {{{"kind", "faster_energy"}, {"percent", 1000}}, 200},
      {{{"kind", "faster_energy"}, {"percent", 0.5}}, 400},
      {{{"kind", "ruined_frenzy"}, {"percent", 100}, {"count", 5}}, 200},
      {{{"kind", "ruined_frenzy"}, {"percent", 100}, {"count", 6}}, 400},
      {{{"kind", "ruined_frenzy"}, {"percent", 100}, {"count", 2.5}}, 400},
      {{{"kind", "ruined_spawn_chance"}, {"percent", 100}}, 200},
      {{{"kind", "ruined_spawn_chance"}, {"percent", 101}}, 400},
      {{{"kind", "ruined_move_speed"}, {"times", 100}}, 200},
      {{{"kind", "ruined_turn_speed"}, {"times", 1}}, 400},
      {{{"kind", "ruined_ring_cap"}, {"count", 50}}, 200},
      {{{"kind", "ruined_ring_cap"}, {"count", 51}}, 400},
      {{{"kind", "ruined_tier_up"}, {"count", 3}}, 200},
      {{{"kind", "ruined_tier_up"}, {"count", 3.5}}, 400},
      {{{"kind", "no_tiers"}}, 200},
      {{{"kind", "free_gold"}}, 400},
      {{{"kind", "no_tiers"}, {"cond_match", "all"}, {"conds", {{{"attr", "rank"}, {"op", "between"}, {"a", 2}, {"b", 2}}}}},
       200},
      {{{"kind", "no_tiers"}, {"cond_match", "all"}, {"conds", {{{"attr", "rank"}, {"op", "between"}, {"a", 2}}}}}, 400},
      {{{"kind", "no_tiers"}, {"conds", {{{"attr", "rank"}, {"op", "above"}, {"a", 2}}}}}, 400},  // no cond_match
  };
  for (const Case& c : cases) {
    auto r = call("POST", kPath, {{"action", "save"}, {"stage", stage(c.action)}}, sigrid);
    EXPECT_EQ(r.status, c.status) << c.action.dump() << " " << r.raw;
    // This table asks just for some field name, because the exact paths are compared in the
    // scoring test. value() falls back to the empty string when the member is absent, so a reply
    // without "field" fails here instead of throwing.
    if (c.status == 400) {
      EXPECT_EQ(r.body.value("error", ""), "bad_stage");
      EXPECT_FALSE(r.body.value("field", "").empty()) << r.raw;
    }
  }
}

TEST_F(Stages, TheStagesOtherPartsAreCheckedToo) {
  const json ok = stage({{"kind", "faster_training"}, {"times", 2}});
  // The value replaces the member of that name in a good stage, or adds it where the plain stage
  // has none, as with "end", "schedule" and "begin_ms". A schedule from 1320 to 120 is taken
  // although it ends on a lower number than it starts, since it runs over midnight (22:00 to
  // 02:00); 1441 is refused, being past the 1440 minutes of a day.
  struct Case {
    const char* key;
    json value;
    int status;
  } cases[] = {
      {"name", "  ", 400},
      {"match", "most", 400},
      {"zones", json::array({1, 4}), 200},
      {"zones", json::array({0}), 400},
      {"zones", "1,4", 400},
      {"triggers", {{{"kind", "nature_castles"}, {"op", "between"}, {"a", 2}, {"b", 5}}}, 200},
      {"triggers", {{{"kind", "nature_castles"}, {"op", "near"}, {"a", 2}}}, 400},
      {"triggers", {{{"kind", "weather"}, {"op", "gte"}, {"a", 2}}}, 400},
      {"end", {{"kills", 0}, {"duration_min", 90}}, 200},
      {"end", {{"kills", -1}}, 400},
      {"end", {{"kills", 1.5}}, 400},
      {"schedule", {{"days", nullptr}, {"from_min", 1320}, {"to_min", 120}}, 200},
      {"schedule", {{"days", {7}}}, 400},
      {"schedule", {{"from_min", 1441}}, 400},
      {"begin_ms", -5, 400},
      {"actions", json::array(), 400},
  };
  for (const Case& c : cases) {
    // A fresh copy for every row keeps one row's bad value out of the next.
    json s = ok;
    s[c.key] = c.value;
    auto r = call("POST", kPath, {{"action", "save"}, {"stage", s}}, sigrid);
    EXPECT_EQ(r.status, c.status) << c.key << " " << c.value.dump() << " " << r.raw;
  }
  // The good stage already holds one action, so eight more make nine. Each of them is valid alone,
  // which leaves their number as the reason for the refusal.
  json nine = ok;
  for (int i = 0; i < 8; ++i) nine["actions"].push_back({{"kind", "no_tiers"}});
  EXPECT_EQ(call("POST", kPath, {{"action", "save"}, {"stage", nine}}, sigrid).status, 400);
}

TEST_F(Stages, ANewStageGetsAnIdAndAStoredOneIsReplaced) {
  auto before = call("GET", kPath, nullptr, sigrid);
  ASSERT_EQ(before.status, 200) << before.raw;
  EXPECT_EQ(before.body["defs"].size(), 3u);
  EXPECT_TRUE(before.body["types"].is_array());
  EXPECT_GT(before.body["age_days"].get<double>(), 0);
  auto made = call("POST", kPath, {{"action", "save"}, {"stage", stage({{"kind", "no_tiers"}})}}, sigrid);
  ASSERT_EQ(made.status, 200) << made.raw;
  ASSERT_EQ(made.body["defs"].size(), 4u);
  // The three stages there before hold places 0 to 2 and a new one goes to the end, so place 3 is
  // the one just made.
  json s = made.body["defs"][3];
  const std::string id = s["id"];
  EXPECT_FALSE(id.empty());
  for (const json& d : before.body["defs"]) EXPECT_NE(d["id"], id);
  // The stage sent back is the server's own copy with its id, which makes this save a replacement:
  // the list stays at four and the stage keeps its place. It also shows that save accepts a stage
  // in the form the route returns it.
  s["name"] = "Summer";
  auto changed = call("POST", kPath, {{"action", "save"}, {"stage", s}}, sigrid);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(changed.body["defs"].size(), 4u);
  EXPECT_EQ(changed.body["defs"][3]["name"], "Summer");
  // An id that no stored stage has is answered with 404; save does not create a stage under an id
  // the client picked.
  s["id"] = "st99";
  EXPECT_EQ(call("POST", kPath, {{"action", "save"}, {"stage", s}}, sigrid).status, 404);
  // Another world's stages are its own.
  EXPECT_EQ(call("GET", "/api/admin/worlds/w2/stages", nullptr, sigrid).body["defs"].size(), 1u);
}

// Follows one stage through its states: a start is refused with 409 while st3 is switched off,
// passes once it is enabled, and a stop ends the run. The steps build on each other and cannot be
// reordered.
TEST_F(Stages, RunsBeginAndEndByZone) {
  auto start = call("POST", kPath, {{"action", "start"}, {"id", "st3"}, {"zone", 0}}, sigrid);
  EXPECT_EQ(start.status, 409) << start.raw;  // switched off
  ASSERT_EQ(call("POST", kPath, {{"action", "enable"}, {"id", "st3"}}, sigrid).status, 200);
  auto on = call("POST", kPath, {{"action", "start"}, {"id", "st3"}, {"zone", 0}}, sigrid);
  ASSERT_EQ(on.status, 200) << on.raw;
  // The start asked for zone 0, yet the run is listed under zone 4, which is why the stop below
  // names 4. Each match adds 1, so the check catches a doubled run as well as a missing one.
  int active = 0;
  for (const json& r : on.body["runs"]) active += r["stage"] == "st3" && r["active"] == true && r["zone"] == 4;
  EXPECT_EQ(active, 1);
  auto off = call("POST", kPath, {{"action", "stop"}, {"id", "st3"}, {"zone", 4}}, sigrid);
  for (const json& r : off.body["runs"]) {
    if (r["stage"] == "st3") {
      EXPECT_EQ(r["active"], false);
    }
  }
  // The zone has to be a number, and the text "4" is refused even though the same zone was
  // accepted as a number above. An unknown action is a 400 too, while an unknown id is a 404.
  EXPECT_EQ(call("POST", kPath, {{"action", "stop"}, {"id", "st3"}, {"zone", "4"}}, sigrid).status, 400);
  EXPECT_EQ(call("POST", kPath, {{"action", "pause"}, {"id", "st3"}}, sigrid).status, 400);
  EXPECT_EQ(call("POST", kPath, {{"action", "delete"}, {"id", "nope"}}, sigrid).status, 404);
}

// Reading needs a role in the world; a change its Server Admin (or full
// rights), whatever the client shows.
TEST_F(Stages, WhoMayReadAndWhoMayChange) {
  ASSERT_EQ(call("POST", "/__peer/admin/world-role", {{"username", "hana"}, {"world", "w1"}, {"level", 2}}).status, 200);
  const std::string hana = tokenOf("hana", "hana keeps two keys", "4O6OCAGCTMPJFF5ZLYJMEVU2KB3OO6FC");
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  // Shared by all POST rows. It has no id, so every save let through would add a stage, and the
  // final count of four (three and hana's one) shows that the refused ones left nothing behind.
  const json save = {{"action", "save"}, {"stage", stage({{"kind", "no_tiers"}})}};
  // Moss may read w1 but not change it. Hana's role covers w1 alone, so in w2 even reading is
  // refused. Sigrid gets a 404 rather than a 403 for a world that does not exist. The rows point
  // at the token strings, which must outlive the table.
  struct Case {
    const std::string* who;
    const char* method;
    std::string path;
    int status;
  } cases[] = {
      {&moss, "GET", kPath, 200},
      {&moss, "POST", kPath, 403},
      {&hana, "POST", kPath, 200},
      {&hana, "GET", "/api/admin/worlds/w2/stages", 403},
      {&hana, "POST", "/api/admin/worlds/w2/stages", 403},
      {&sigrid, "POST", "/api/admin/worlds/nowhere/stages", 404},
  };
  for (const Case& c : cases) {
    auto r = call(c.method, c.path, std::string(c.method) == "POST" ? save : json(nullptr), *c.who);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.raw;
  }
  // Only hana's save was kept.
  EXPECT_EQ(call("GET", kPath, nullptr, sigrid).body["defs"].size(), 4u);
}

// The scoring members as the world keeps them: a type it lists, points for
// that type's actions, reward tiers of places, and rewards only with points.
TEST_F(Stages, TheScoringAndTheRewardsAreChecked) {
  const json points = {{"rules", {{"kill", {{"points", 2}, {"scale", "tier"}, {"no_global", true}}}}}, {"victim_cap", 3}};
  const json tier = {{"from", 1}, {"to", 3}, {"reward", {{"gold", 500}, {"months", 1}, {"items", {{{"id", "relic"}, {"n", 2}}}}}}};
  // The field is the full path the reply must name: dots between members and an index in brackets
  // for a list, as in "rewards.players[0].reward.iron".
  struct Case {
    const char* what;
    json extra;  // members laid over a plain stage
    const char* field;  // empty: taken
  } cases[] = {
      {"a full contest", {{"type", "combat"}, {"points", points}, {"rewards", {{"players", {tier}}, {"empires", {{{"from", 1}, {"to", 1}, {"reward", {{"wood", 9}}}}}}}}}, ""},
      {"another listed type", {{"type", "building"}, {"points", {{"rules", {{"build", {{"points", 1}}}}}}}}, ""},
      {"a type the world does not list", {{"type", "fishing"}}, "type"},
      {"a type that is no text", {{"type", 3}}, "type"},
      {"points for an action of another type", {{"type", "building"}, {"points", points}}, "points.rules.kill"},
      {"a scale the action does not have", {{"points", {{"rules", {{"conquest", {{"points", 5}, {"scale", "tier"}}}}}}}}, "points.rules.conquest.scale"},
      {"rewards without points", {{"rewards", {{"players", {tier}}}}}, "rewards"},
      {"places the wrong way round", {{"points", points}, {"rewards", {{"players", {{{"from", 4}, {"to", 2}, {"reward", {{"gold", 1}}}}}}}}}, "rewards.players[0]"},
      {"a place of 0", {{"points", points}, {"rewards", {{"players", {{{"from", 0}, {"to", 2}, {"reward", {{"gold", 1}}}}}}}}}, "rewards.players[0]"},
      {"a reward of nothing", {{"points", points}, {"rewards", {{"players", {{{"from", 1}, {"to", 1}, {"reward", json::object()}}}}}}}, "rewards.players[0].reward"},
      {"months for an empire", {{"points", points}, {"rewards", {{"empires", {{{"from", 1}, {"to", 1}, {"reward", {{"months", 1}}}}}}}}}, "rewards.empires[0].reward.months"},
      {"a resource of 0", {{"points", points}, {"rewards", {{"players", {{{"from", 1}, {"to", 1}, {"reward", {{"iron", 0}}}}}}}}}, "rewards.players[0].reward.iron"},
      {"four items", {{"points", points}, {"rewards", {{"players", {{{"from", 1}, {"to", 1}, {"reward", {{"items", {{{"id", "a"}, {"n", 1}}, {{"id", "b"}, {"n", 1}}, {{"id", "c"}, {"n", 1}}, {{"id", "d"}, {"n", 1}}}}}}}}}}}}, "rewards.players[0].reward.items"},
      {"an item of none", {{"points", points}, {"rewards", {{"players", {{{"from", 1}, {"to", 1}, {"reward", {{"items", {{{"id", "relic"}, {"n", 0}}}}}}}}}}}}, "rewards.players[0].reward.items"},
      {"rewards for allies", {{"points", points}, {"rewards", {{"allies", json::array()}}}}, "rewards.allies"},
      {"a member no stage has", {{"colour", "red"}}, "colour"},
      {"a headline that is no text", {{"headline", 5}}, "headline"},
      {"a Power range upside down", {{"ruined", {{"min_power", 200}, {"max_power", 100}}}}, "ruined.max_power"},
      {"a Ruined switch that is no flag", {{"ruined", {{"new_only", "yes"}}}}, "ruined.new_only"},
  };
  // Starts at the three stages already there and grows with each accepted row. Two rows have an
  // empty field, so it ends at 5.
  std::size_t kept = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json s = stage({{"kind", "no_tiers"}});
    // update() replaces whole top-level members and does not merge inside them, so a row has to
    // spell out all of "points" or "rewards".
    s.update(c.extra);
    auto r = call("POST", kPath, {{"action", "save"}, {"stage", s}}, sigrid);
    if (*c.field == 0) {
      EXPECT_EQ(r.status, 200) << r.raw;
      ++kept;
    } else {
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_EQ(r.body.value("error", ""), "bad_stage");
      EXPECT_EQ(r.body.value("field", ""), c.field) << r.raw;
    }
  }
  auto all = call("GET", kPath, nullptr, sigrid).body["defs"];
  ASSERT_EQ(all.size(), kept);
  // Place 3 is the first stage accepted in this test, the full contest, so that row must stay
  // ahead of the other accepted one. The comparison is deep and covers the gold, the months and
  // the items.
  EXPECT_EQ(all[3]["rewards"]["players"][0], tier);  // kept as it was sent
}

// Every write of a world's events reads its body against the fields the
// route knows: one it does not know, or of another kind, is a bad request
// that changes nothing.
TEST_F(Stages, EveryEventsWriteRefusesAFieldItDoesNotKnow) {
  const json plain = stage({{"kind", "no_tiers"}});
  // These refusals are "bad_request", about the shape of the body, unlike the "bad_stage" given
  // for a stage's contents. A null event is refused like any other wrong kind, and 1 does not pass
  // for true.
  struct Case {
    const char* route;
    json body;
    const char* field;
  } cases[] = {
      {"stages", {{"action", "save"}, {"stage", plain}, {"notify", true}}, "notify"},
      {"stages", {{"action", "save"}, {"stage", "Spring"}}, "stage"},
      {"stages", {{"action", "start"}, {"id", "st1"}, {"zone", "2"}}, "zone"},
      {"stages", {{"action", "enable"}, {"id", 1}}, "id"},
      {"invasion", {{"action", "cancel"}, {"id", "relic-1"}, {"why", "rain"}}, "why"},
      {"hill", {{"action", 1}}, "action"},
      {"apoc", {{"action", "save"}, {"event", json::array()}}, "event"},
      {"endworld", {{"action", "pay"}, {"force", true}}, "force"},
      {"endworld", {{"action", "end"}, {"event", nullptr}}, "event"},
      {"feedback", {{"enabled", true}, {"world", "w2"}}, "world"},
      {"feedback", {{"enabled", 1}}, "enabled"},
  };
  // Read before the refused writes so that the same read afterwards can be compared with it whole.
  const json feedback = call("GET", "/api/feedback/config?world=w1").body;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = call("POST", std::string("/api/admin/worlds/w1/") + c.route, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // Three proofs that nothing changed: no write was noted, the stages are still three, and the
  // feedback settings read the same. The first row carries a valid stage, so ignoring "notify"
  // instead of refusing it would make the count four.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  EXPECT_EQ(call("GET", kPath, nullptr, sigrid).body["defs"].size(), 3u);
  EXPECT_EQ(call("GET", "/api/feedback/config?world=w1").body, feedback);
}

}  // namespace
}  // namespace qm::peer
