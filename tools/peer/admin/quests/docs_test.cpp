/*
 * Calls the admin HTTP routes for quests as different staff and checks both the status and the
 * document sent back. World calls go to w1's quest set and global ones to the shared set, so the
 * tests can show where one ends and the other begins. A change is posted as an action, and the
 * reply then carries the whole updated set, which the next assertion or the next call reads. The
 * validation tests first save a record that is accepted, then break it one way at a time. Ids such
 * as l1, l2, gl1, gl2 and gq1 must already be in the data the fixture starts with.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class QuestDocs : public StaffPeerTest {
 protected:
  // Returns a pointer into the list passed in, so it holds only as long as that reply body does:
  // assigning a new reply to r ends it. Null means no entry has the id, which the delete test uses
  // to show that a quest is gone. An entry without an id compares as an empty text instead of
  // throwing.
  static const json* byId(const json& list, const std::string& id) {
    for (const json& e : list)
      if (e.value("id", "") == id) return &e;
    return nullptr;
  }
};

// A world's Server Admin changes that world's quests and nothing global.
TEST_F(QuestDocs, AWorldsServerAdminChangesItsOwnSetOnly) {
  // The name has blanks around it on purpose: the line is looked up below as "Salt Road", so the
  // test also proves that the saved name is trimmed. No id is sent, which asks for a new line.
  const json line = {{"name", "  Salt Road "}, {"mode", "join"}, {"enabled", true}};
  auto r = call("POST", "/api/admin/worlds/w1/quests", {{"action", "save_line"}, {"line", line}}, hana);
  ASSERT_EQ(r.status, 200) << r.body;
  const json* made = nullptr;
  // The new line's id is not known beforehand, so the name finds it. The pointer leads into
  // r.body, so r must not be assigned again while made is in use.
  for (const json& l : r.body["lines"])
    if (l["name"] == "Salt Road") made = &l;
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->value("id", "").empty());
  EXPECT_EQ(r.body["players"], 412);
  EXPECT_EQ(r.body["choices"]["stages"][0]["value"], "st1");
  // The body is the one w1 just accepted, so the 403 can only come from hana's role and not from
  // the line's content.
  EXPECT_EQ(call("POST", "/api/admin/global-quests", {{"action", "save_line"}, {"line", line}}, hana).status, 403);
  // A super administrator without two-factor sign-in reads but changes nothing.
  const std::string mira = tokenOf("mira", "staff keys open doors");
  EXPECT_EQ(call("GET", "/api/admin/global-quests", nullptr, mira).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/global-quests", {{"action", "save_line"}, {"line", line}}, mira).body["error"],
            "two_factor_required");
  // The global lines it runs are shown, read-only, and cannot be saved here.
  json gl2 = *byId(r.body["lines"], "gl2");
  // The line is copied out of the reply so that its "global" mark can be taken off. Even without
  // the mark, w1's route finds no line of its own with that id and answers 404.
  EXPECT_EQ(gl2["global"], true);
  gl2.erase("global");
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/quests", {{"action", "save_line"}, {"line", gl2}}, hana).status, 404);
}

TEST_F(QuestDocs, OnlyAWorldsHandStartedLinesAreReleased) {
  // Release and withdraw need no more than the line's id; the line itself is not sent.
  auto act = [&](const char* action, const char* id) {
    return call("POST", "/api/admin/worlds/w1/quests", {{"action", action}, {"id", id}}, hana);
  };
  auto r = act("release", "l2");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ((*byId(r.body["lines"], "l2"))["released"], true);
  r = act("release", "gl2");  // the global line w1 runs
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ((*byId(r.body["lines"], "gl2"))["released"], true);
  r = act("withdraw", "gl2");
  EXPECT_EQ((*byId(r.body["lines"], "gl2"))["released"], false);
  // l1 belongs to w1 but is not started by hand, so it is found and then refused by name of error,
  // unlike gl1 below, which is not found at all.
  EXPECT_EQ(act("release", "l1").body["error"], "not_manual");
  EXPECT_EQ(act("release", "gl1").status, 404);  // a global line w1 does not run
  // Releasing is a world's action: the global route does not know it, even for sigrid, who may
  // save there, and for a line that exists.
  EXPECT_EQ(call("POST", "/api/admin/global-quests", {{"action", "release"}, {"id", "gl2"}}, sigrid).body["error"],
            "bad_action");
}

TEST_F(QuestDocs, AGlobalQuestAWorldRunsIsNotDeleted) {
  auto r = call("GET", "/api/admin/global-quests", nullptr, sigrid);
  ASSERT_EQ(r.status, 200) << r.body;
  // "used_by" is keyed by quest id and lists the worlds by name, so an admin can see who stands in
  // the way of a delete.
  EXPECT_EQ(r.body["used_by"]["gq3"], json::parse(R"([{"name": "Aldermoor"}])"));
  auto del = [&](const char* action, const char* id) {
    return call("POST", "/api/admin/global-quests", {{"action", action}, {"id", id}}, sigrid);
  };
  // Use by a world blocks both ways of losing the quest: deleting it directly and deleting the
  // line that holds it.
  EXPECT_EQ(del("delete_quest", "gq3").body["error"], "in_use");
  EXPECT_EQ(del("delete_line", "gl2").body["error"], "in_use");
  // gl1 runs nowhere: its first quest goes, and the second waits for nothing.
  r = del("delete_quest", "gq1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(byId(r.body["quests"], "gq1"));
  // Deleting gq1 also takes it out of gq2's prerequisites. With none left the field is null, not
  // an empty list.
  EXPECT_TRUE((*byId(r.body["quests"], "gq2"))["prereqs"].is_null());
}

TEST_F(QuestDocs, LinesAndQuestsAreCheckedBeforeTheyAreKept) {
  // The smallest quest that passes. It is saved unpatched first, since a 400 in the rows below
  // proves nothing unless the base itself is accepted.
  const json quest = json::parse(R"({"line": "l1", "name": "Walls", "prereqs": null,
    "crits": [{"kind": "build", "role": "wall", "count": 1}], "reward": {}})");
  auto save = [&](const json& q) {
    return call("POST", "/api/admin/worlds/w1/quests", {{"action", "save_quest"}, {"quest", q}}, hana);
  };
  ASSERT_EQ(save(quest).status, 200);
  struct row {
    const char* what;
    const char* patch;
  };
  // Each patch is a JSON merge patch: objects merge key by key, but a list replaces the old list
  // whole, so a "crits" patch has to repeat the full criterion to spoil one part of it. In "seven
  // buildings" the "role" counts too: wall and the six in "roles" make seven, one more than the
  // six accepted further down.
  const row rows[] = {
      {"waits for itself", R"({"id": "q1", "prereqs": ["q1"]})"},
      {"a prerequisite of no quest", R"({"prereqs": ["gq1"]})"},
      {"no criterion", R"({"crits": []})"},
      {"a count of 0", R"({"crits": [{"kind": "build", "role": "wall", "count": 0}]})"},
      {"zone 0", R"({"crits": [{"kind": "build", "role": "wall", "count": 1, "zones": [0]}]})"},
      {"no building", R"({"crits": [{"kind": "build", "role": "", "count": 1}]})"},
      {"research 0", R"({"crits": [{"kind": "research", "tech": 0, "count": 1}]})"},
      {"100,001 items", R"({"reward": {"items": [{"id": "speed_1h", "n": 100001}]}})"},
      {"an unknown item", R"({"reward": {"items": [{"id": "crown", "n": 1}]}})"},
      {"no reward", R"({"reward": null})"},  // a merge patch's null takes the key out
      {"a line of another set", R"({"line": "gl1"})"},
      {"a quest key it does not know", R"({"colour": "red"})"},
      {"a criterion key it does not know", R"({"crits": [{"kind": "build", "role": "wall", "count": 1, "note": 1}]})"},
      {"a building not offered", R"({"crits": [{"kind": "build", "role": "castle", "count": 1}]})"},
      {"a further building not offered", R"({"crits": [{"kind": "build", "role": "wall", "roles": ["moat"], "count": 1}]})"},
      {"seven buildings", R"({"crits": [{"kind": "build", "role": "wall", "count": 1,
         "roles": ["sawmill", "windmill", "gold_mine", "iron_mine", "barracks", "market"]}]})"},
      {"a building as troops", R"({"crits": [{"kind": "train_troops", "role": "wall", "count": 1}]})"},
      {"a research not offered", R"({"crits": [{"kind": "research", "tech": 99, "count": 1}]})"},
      {"a further research not offered", R"({"crits": [{"kind": "research", "tech": 12, "techs": [99], "count": 1}]})"},
      {"a worker kind there is not", R"({"crits": [{"kind": "train_workers", "worker": "smith", "count": 1}]})"},
      {"a building on a settler", R"({"crits": [{"kind": "train_settler", "role": "wall", "count": 1}]})"},
  };
  for (const row& r : rows) {
    // A fresh copy for each row keeps one row's fault from causing the next row's 400.
    json q = quest;
    q.merge_patch(json::parse(r.patch));
    EXPECT_EQ(save(q).status, 400) << r.what;
  }
  auto line = [&](const char* url, const json& l, const std::string& token) {
    return call("POST", url, {{"action", "save_line"}, {"line", l}}, token).status;
  };
  // A stage is looked up in the world's own choices: "st1" is refused on the global set, which has
  // no world to take it from, and taken by w1, while "st9" is refused there too.
  EXPECT_EQ(line("/api/admin/global-quests", {{"name", "Rush"}, {"mode", "event"}, {"stage", "st1"}}, sigrid), 400);
  EXPECT_EQ(line("/api/admin/worlds/w1/quests", {{"name", "Rush"}, {"mode", "event"}, {"stage", "st9"}}, hana), 400);
  EXPECT_EQ(line("/api/admin/worlds/w1/quests", {{"name", "Rush"}, {"mode", "event"}, {"stage", "st1"}}, hana), 200);
  // The same tutorial line is refused in a world's set and accepted in the global one.
  EXPECT_EQ(line("/api/admin/worlds/w1/quests", {{"name", "New"}, {"mode", "new_player"}, {"tutorial", true}}, hana),
            400);
  EXPECT_EQ(line("/api/admin/global-quests", {{"name", "New"}, {"mode", "new_player"}, {"tutorial", true}}, sigrid), 200);
  // What each kind of criterion names, from the set's choices, is taken.
  json named = quest;
  // The first criterion stands right at the limit: wall and five further buildings are six. An
  // empty worker is accepted for "assign_workers".
  named["crits"] = json::parse(R"([
    {"kind": "build", "role": "wall", "roles": ["sawmill", "windmill", "gold_mine", "iron_mine", "barracks"], "count": 1},
    {"kind": "train_troops", "role": "archer", "roles": ["rider"], "tier": 2, "count": 5},
    {"kind": "research", "tech": 12, "techs": [14], "count": 1},
    {"kind": "assign_workers", "worker": "", "count": 3},
    {"kind": "train_workers", "worker": "miner", "count": 3}])");
  auto took = save(named);
  ASSERT_EQ(took.status, 200) << took.body;
}

// A line's start rule is checked as the login server checks it: its
// conditions (1 to 6, of known kinds, naming what the set offers), the lines
// it follows and its delay; only the rule's mode carries its keys.
TEST_F(QuestDocs, StartRulesAreCheckedBeforeTheyAreKept) {
  auto save = [&](const json& l) {
    return call("POST", "/api/admin/worlds/w1/quests", {{"action", "save_line"}, {"line", l}}, hana);
  };
  // Four conditions of different shapes: "research" names a tech, "building" a role and a count,
  // and "empire" carries nothing more. The rows below each spoil this one line.
  const json reach = json::parse(R"({"name": "Veterans", "mode": "reach", "enabled": true, "cond_any": true,
    "delay_hours": 6, "conds": [{"kind": "castles", "count": 5}, {"kind": "research", "tech": 12},
                                {"kind": "building", "role": "wall", "count": 2}, {"kind": "empire"}]})");
  auto r = save(reach);
  ASSERT_EQ(r.status, 200) << r.body;
  json seven = json::array();
  // Each of the seven is the same plain condition, so it is their number that the row tests.
  for (int i = 0; i < 7; ++i) seven.push_back({{"kind", "power"}, {"count", 100}});
  // The patch is a json value here, not text as in the quest test, because one row uses the list
  // built above.
  struct row {
    const char* what;
    json patch;
  };
  const row rows[] = {
      {"no condition", {{"conds", json::array()}}},
      {"seven conditions", {{"conds", seven}}},
      {"a kind there is not", {{"conds", json::parse(R"([{"kind": "wealth", "count": 5}])")}}},
      {"a count of 0", {{"conds", json::parse(R"([{"kind": "castles", "count": 0}])")}}},
      {"a count as text", {{"conds", json::parse(R"([{"kind": "castles", "count": "5"}])")}}},
      {"a research not offered", {{"conds", json::parse(R"([{"kind": "research", "tech": 99}])")}}},
      {"a building not offered", {{"conds", json::parse(R"([{"kind": "building", "role": "moat", "count": 1}])")}}},
      {"an empire with a number", {{"conds", json::parse(R"([{"kind": "empire", "count": 1}])")}}},
      {"a condition key it does not know", {{"conds", json::parse(R"([{"kind": "days", "count": 3, "why": 1}])")}}},
      {"a delay of 8,761 hours", {{"delay_hours", 8761}}},
      {"a delay of 0", {{"delay_hours", 0}}},
      {"conditions on a line that starts with the world", {{"mode", "join"}}},
      {"a line key it does not know", {{"colour", "red"}}},
  };
  for (const row& c : rows) {
    json l = reach;
    l.merge_patch(c.patch);
    EXPECT_EQ(save(l).status, 400) << c.what;
  }
  // "after" names lines of the document: the world's own or a global one it
  // runs, never the line itself; and it belongs to mode "after" only.
  const json after = {{"name", "Later"}, {"mode", "after"}, {"enabled", true}, {"after", {"l1", "gl2"}}};
  r = save(after);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(save({{"name", "Later"}, {"mode", "after"}, {"after", json::array()}}).status, 400);
  EXPECT_EQ(save({{"name", "Later"}, {"mode", "after"}, {"after", {"l9"}}}).status, 400);
  // The id has to be sent here: without it the line would be a new one, and following l1 would not
  // be following itself.
  EXPECT_EQ(save({{"id", "l1"}, {"name", "Later"}, {"mode", "after"}, {"after", {"l1"}}}).status, 400);
  // l1 is a line that may be followed, as the first save shows, so the mode alone is at fault.
  EXPECT_EQ(save({{"name", "Later"}, {"mode", "manual"}, {"after", {"l1"}}}).status, 400);
}

// Saving a line that an admin released keeps it released: the flag follows
// the release and withdraw actions, not the form.
TEST_F(QuestDocs, ALineSavedAgainStaysReleased) {
  auto r = call("POST", "/api/admin/worlds/w1/quests", {{"action", "release"}, {"id", "l2"}}, hana);
  ASSERT_EQ(r.status, 200) << r.body;
  // A copy, because r is assigned again below. It is the line as the server sent it, as a form
  // would send it back with one field edited.
  json l2 = *byId(r.body["lines"], "l2");
  l2["name"] = "Marsh road";
  r = call("POST", "/api/admin/worlds/w1/quests", {{"action", "save_line"}, {"line", l2}}, hana);
  ASSERT_EQ(r.status, 200) << r.body;
  // The new name shows that the save took effect, so the flag below was kept through a real
  // change.
  EXPECT_EQ((*byId(r.body["lines"], "l2"))["name"], "Marsh road");
  EXPECT_EQ((*byId(r.body["lines"], "l2"))["released"], true);
}

}  // namespace
}  // namespace qm::peer
