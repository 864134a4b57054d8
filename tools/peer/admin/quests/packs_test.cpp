/*
 * Drives the administrative interface's global-pack routes over HTTP, with a few quest routes
 * beside them, and checks what they refuse, what they store and who may call them. The tests share
 * one fixture: a pack the route takes, a helper that posts it, and the tokens of sigrid, who may
 * change everything here, and moss, who may not. Refusals are provoked by spoiling one thing at a
 * time in an otherwise good request. Later checks on the number of packs, the next id or the
 * record of writes then show that the refused requests left nothing behind. The seeded pack "ap1"
 * is the starting state the counts and ids rest on.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class GlobalPacks : public SigridPeerTest {
 protected:
  // The base set-up goes first, since sigrid's token comes from there; this class only adds moss.
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // The pack goes out without an id, so each accepted save adds a new pack instead of changing
  // "ap1".
  Reply save(const json& pack, const std::string& who) {
    return call("POST", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", pack}}, who);
  }
  // Returns a fresh copy on each call, so a test can spoil its own without touching the next. It
  // has to stay acceptable to the route: the refusal cases prove something only while their one
  // change is the sole reason for a 400.
  static json pack() {
    return {{"name", "Week"},
            {"text", ""},
            {"cycle", "weekly"},
            {"actions", json::array({{{"id", "a1"}, {"kind", "build"}, {"count", 2}, {"reward", {{"food", 10}}}}})},
            {"crits", nullptr},
            {"reward", json::object()}};
  }
  // Session token of a moderator of w1 who is no super administrator: may read that world's global
  // packs but gets 403 on writes.
  std::string moss;
};

// What the login server refuses of a pack, each with what the pack held.
TEST_F(GlobalPacks, ASaveChecksNameActionsCountsAndRewards) {
  // One spoiled place in the pack and the field the refusal must name. That field is the pack's
  // top-level key, however deep the fault lies: a bad "/actions/0/reward/food" is reported as
  // "actions", not as "reward".
  struct Case {
    const char* name;
    const char* path;  // a JSON pointer into the pack
    json value;
    const char* field;
  };
  json many = json::array();
  // The ids run from a1 to a21 without a repeat, so the refusal can't come from a duplicate id,
  // only from the length of the list.
  for (int i = 1; i <= 21; ++i) many.push_back({{"id", "a" + std::to_string(i)}, {"kind", "login"}, {"count", 1}, {"reward", json::object()}});
  for (const auto& c : {
           Case{"a blank name", "/name", "  ", "name"},
           Case{"no cycle", "/cycle", "yearly", "cycle"},
           Case{"no actions", "/actions", nullptr, "actions"},
           Case{"21 actions", "/actions", many, "actions"},
           Case{"a count of 0", "/actions/0/count", 0, "actions"},
           Case{"a count as text", "/actions/0/count", "2", "actions"},
           Case{"a kind not offered", "/actions/0/kind", "dance", "actions"},
           Case{"zone 0", "/actions/0/zones", json::array({0}), "actions"},
           Case{"a negative reward", "/actions/0/reward/food", -5, "actions"},
           Case{"an unknown item", "/reward/items", json::array({{{"id", "crown"}, {"n", 1}}}), "reward"},
           Case{"too many of an item", "/reward/items", json::array({{{"id", "vision_orb"}, {"n", 100001}}}), "reward"},
           Case{"between upside down", "/crits", json::array({{{"kind", "power"}, {"op", "between"}, {"a", 5}, {"b", 1}}}), "crits"},
           Case{"an empire above", "/crits", json::array({{{"kind", "empire"}, {"op", "above"}, {"a", 0}, {"b", 0}}}), "crits"},
           Case{"a criterion key it does not know", "/crits",
                json::array({{{"kind", "power"}, {"op", "above"}, {"a", 1}, {"b", 0}, {"c", 2}}}), "crits"},
           Case{"a building not offered", "/actions/0/role", "castle", "actions"},
           Case{"troops as a building", "/actions/0/role", "archer", "actions"},
           Case{"a building on a login action", "/actions/0",
                {{"id", "a1"}, {"kind", "login"}, {"count", 1}, {"role", "farm"}, {"reward", json::object()}}, "actions"},
           Case{"a worker kind there is not", "/actions/0",
                {{"id", "a1"}, {"kind", "train_workers"}, {"count", 1}, {"worker", "miner"}, {"reward", json::object()}},
                "actions"},
           Case{"an item not offered", "/actions/0",
                {{"id", "a1"}, {"kind", "use_item"}, {"count", 1}, {"item", "crown"}, {"reward", json::object()}},
                "actions"},
           Case{"a research not offered", "/actions/0",
                {{"id", "a1"}, {"kind", "research"}, {"count", 1}, {"tech", 999}, {"reward", json::object()}}, "actions"},
           Case{"tier 6", "/actions/0",
                {{"id", "a1"}, {"kind", "train_troops"}, {"count", 1}, {"tier", 6}, {"reward", json::object()}}, "actions"},
           Case{"level 4", "/actions/0",
                {{"id", "a1"}, {"kind", "upgrade"}, {"count", 1}, {"level", 4}, {"reward", json::object()}}, "actions"},
           Case{"an action key it does not know", "/actions/0/colour", "red", "actions"},
       }) {
    SCOPED_TRACE(c.name);
    json p = pack();
    // Writing through a JSON pointer creates a member that is not there yet, so the same line
    // replaces "/name" and adds "/actions/0/zones" or "/reward/items" to the good pack.
    p[json::json_pointer(c.path)] = c.value;
    auto r = save(p, sigrid);
    // EXPECT and not ASSERT, so one wrong answer doesn't hide the cases after it; the trace above
    // names the case that failed.
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // What each kind names, from the document's choices, is taken.
  json named = pack();
  // The counterpart to the refusals: role, level, tier, worker, item and tech each appear here
  // with a kind that takes them, so a check that refused these keys outright would fail the test.
  named["actions"] = json::array(
      {{{"id", "a1"}, {"kind", "upgrade"}, {"role", "wall"}, {"level", 3}, {"count", 1}, {"reward", json::object()}},
       {{"id", "a2"}, {"kind", "train_troops"}, {"role", "archer"}, {"tier", 2}, {"tier_exact", true}, {"count", 5},
        {"reward", json::object()}},
       {{"id", "a3"}, {"kind", "train_workers"}, {"worker", "lumberjack"}, {"count", 5}, {"reward", json::object()}},
       {{"id", "a4"}, {"kind", "use_item"}, {"item", "vision_orb"}, {"count", 1}, {"reward", json::object()}},
       {{"id", "a5"}, {"kind", "research"}, {"tech", 102}, {"count", 1}, {"reward", json::object()}}});
  auto took = save(named, sigrid);
  ASSERT_EQ(took.status, 200) << took.raw;
  // Index 1 is the new pack, behind the seeded one. Comparing the whole list shows that the
  // actions come back as sent, with no key dropped and no default filled in.
  EXPECT_EQ(took.body["packs"][1]["actions"], named["actions"]);
  auto ok = save(pack(), sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  // Three packs are the seeded one and the two saves that succeeded. Had any refused case been
  // stored, the count would be higher; had one used up a number, the id below would not be "ap3".
  EXPECT_EQ(ok.body["packs"].size(), 3u);
  EXPECT_EQ(ok.body["packs"][2]["id"], "ap3");
  EXPECT_EQ(save(pack(), moss).status, 403) << "a world's moderator changes no global pack";
}

// A body or pack with a field the route does not know, of another kind or
// missing is a "bad_request", answered before anything changes: never an
// abort of the peer, never a pack stored as sent.
TEST_F(GlobalPacks, AFieldTheRouteDoesNotKnowOrLacksChangesNothing) {
  // Four copies of the good pack, each broken in one way: a key missing, another key missing, a
  // key too many, and a value of the wrong type.
  json noName = pack(), noActions = pack(), extra = pack(), textName = pack();
  noName.erase("name");
  noActions.erase("actions");
  extra["colour"] = "red";
  textName["name"] = 7;
  // Unlike the test above, each case carries its own path and whole body, because the faults also
  // sit outside the pack and in other routes.
  struct Case {
    const char* name;
    const char* path;
    json body;
    const char* field;
  };
  for (const auto& c : {
           Case{"a pack without a name", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", noName}}, "name"},
           Case{"a pack without actions", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", noActions}},
                "actions"},
           Case{"a pack key it does not know", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", extra}},
                "colour"},
           Case{"a name as a number", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", textName}}, "name"},
           Case{"no pack at all", "/api/admin/global-packs", {{"action", "save_pack"}}, "pack"},
           Case{"a body field it does not know", "/api/admin/global-packs",
                {{"action", "delete_pack"}, {"id", "ap1"}, {"force", true}}, "force"},
           Case{"an id as a number", "/api/admin/global-packs", {{"action", "delete_pack"}, {"id", 1}}, "id"},
           Case{"a world's settings beside another field", "/api/admin/worlds/w2/global-packs",
                {{"settings", {{"ap1", {{"enabled", false}}}}}, {"all", true}}, "all"},
           Case{"a setting key it does not know", "/api/admin/worlds/w2/global-packs",
                {{"settings", {{"ap1", {{"enabled", false}, {"until", 5}}}}}}, "settings"},
           Case{"a quest body field it does not know", "/api/admin/global-quests",
                {{"action", "delete_quest"}, {"id", "gq1"}, {"why", "old"}}, "why"},
           Case{"a line as a list", "/api/admin/worlds/w1/quests", {{"action", "save_line"}, {"line", json::array()}},
                "line"},
           Case{"a global choice beside another field", "/api/admin/worlds/w1/global-quests",
                {{"lines", json::array()}, {"off", json::array()}, {"extra", 1}}, "extra"},
           Case{"a global choice's lines as text", "/api/admin/worlds/w1/global-quests",
                {{"lines", "gl1"}, {"off", json::array()}}, "lines"},
       }) {
    SCOPED_TRACE(c.name);
    // Sent as sigrid, so that no refusal can come from missing rights and the 400 is about the
    // body alone.
    auto r = call("POST", c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    // An unknown key of the body or of the pack is named itself, as "force" or "colour". One
    // inside a world's settings is reported as "settings", the body field that holds it.
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // The peer records a write only when it answered with a 2xx status, so an empty list proves that
  // none of the cases was accepted.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  const json doc = call("GET", "/api/admin/global-packs", nullptr, sigrid).body;
  // This must stop the test on failure: the next line reads index 0 of a constant array, which is
  // undefined when the array is empty.
  ASSERT_EQ(doc["packs"].size(), 1u);
  EXPECT_FALSE(doc["packs"][0].contains("colour"));
  EXPECT_EQ(call("GET", "/api/admin/global-quests", nullptr, sigrid).status, 200) << "the peer still answers";
}

// The seeded "ap1" runs in w2 and w3, so the first delete is a conflict. The refused settings in
// between must leave that state alone; once both worlds have switched the pack off, the same
// request succeeds.
TEST_F(GlobalPacks, ADeleteWaitsUntilNoWorldRunsThePack) {
  auto del = [&] { return call("POST", "/api/admin/global-packs", {{"action", "delete_pack"}, {"id", "ap1"}}, sigrid); };
  auto r = del();
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(call("GET", "/api/admin/global-packs", nullptr, sigrid).body["worlds_on"]["ap1"], json::array({"w2", "w3"}));
  // A moderator of w1 reads but does not change; a world's own settings.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/global-packs", {{"settings", {{"ap1", {{"enabled", true}}}}}}, moss).status,
            403);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/global-packs", nullptr, moss).status, 200);
  // A setting for a pack that does not exist is a 404, not a malformed body.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/global-packs", {{"settings", {{"ap9", {{"enabled", false}}}}}}, sigrid).status,
            404);
  // The start of 2000 lies after the end of 1000, so the dates are refused although each is a
  // valid number by itself.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/global-packs",
                 {{"settings", {{"ap1", {{"enabled", true}, {"start_ms", 2000}, {"end_ms", 1000}}}}}}, sigrid).status,
            400);
  for (const char* w : {"w2", "w3"}) {
    auto off = call("POST", std::string("/api/admin/worlds/") + w + "/global-packs",
                    {{"settings", {{"ap1", {{"enabled", false}}}}}}, sigrid);
    ASSERT_EQ(off.status, 200) << off.raw;
    // The stored setting is just the flag, with no dates added. The parentheses keep the macro
    // from splitting the braces at their comma.
    EXPECT_EQ(off.body["settings"]["ap1"], (json{{"enabled", false}}));
  }
  r = del();
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["packs"].empty());
}

}  // namespace
}  // namespace qm::peer
