/*
 * Runs the admin routes for a world's item limits against the test peer and reads the world's
 * record back after each step. Bodies for saving start from keep(), which turns the present record
 * into a request; a test then changes single fields, so a refusal can be laid to that one field.
 * The tests lean on the seeded worlds: w1 has its own numbers, w2 follows the defaults and w6 is
 * offline. The peer's own log of writes shows which requests took effect.
 */
#include "peer_testing.h"

namespace qm::peer {
namespace {

class WorldItems : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  // Cuts the world down to its item numbers and the follow switch, so that comparing two records
  // is not disturbed by other fields of the world.
  json record(const std::string& id) {
    json w = call("GET", "/api/admin/worlds/" + id, nullptr, sigrid).body["world"];
    return {{"items", w["items"]}, {"items_follow", w["items_follow"]}};
  }
  // The result is a reference into rec, so rec must outlive it; a temporary record will do only
  // within one full expression. An unknown id gives a null json, and reading a key of that const
  // null throws, which fails the test.
  static const json& entry(const json& rec, const std::string& id) {
    for (const json& e : rec["items"]["catalog"])
      if (e["id"] == id) return e;
    static const json none;
    return none;
  }
  // A body that keeps every number of the world's record as it stands.
  json keep(const std::string& world) {
    const json rec = record(world);
    // members_only starts empty, and saving the body therefore opens up items such as relocation
    // that were for members only.
    json b = {{"limits", json::object()}, {"premium_limits", json::object()}, {"days", json::object()},
              {"premium_days", json::object()}, {"members_only", json::object()},
              {"orb_radius", 0}, {"orb_hours", 0}};
    for (const json& e : rec["items"]["catalog"]) {
      const std::string id = e["id"];
      b["limits"][id] = e["limit"];
      b["premium_limits"][id] = e["premium"];
      // A record may show 0 days, as it does after sync-global, but a save refuses 0; so 0 goes
      // out as 1, while 7 stays 7.
      b["days"][id] = std::max<std::int64_t>(1, e["days"].get<std::int64_t>());
      b["premium_days"][id] = std::max<std::int64_t>(1, e["premium_days"].get<std::int64_t>());
    }
    return b;
  }
  // Token of a moderator, who may read w1's items but gets 403 on changing them.
  std::string moss;
};

// The record the world page reads: the world's own numbers over the
// defaults, the standards beside them, and the follow switch.
TEST_F(WorldItems, TheWorldRecordHoldsItsNumbersAndTheStandards) {
  const json w1 = record("w1");
  EXPECT_EQ(w1["items_follow"], false);
  EXPECT_EQ(record("w2")["items_follow"], true);
  const json& orb = entry(w1, "vision_orb");
  EXPECT_EQ(orb["limit"], 3);
  EXPECT_EQ(orb["premium"], 5);
  EXPECT_EQ(orb["days"], 7);
  EXPECT_EQ(orb["default"], 2) << "the standard is the global default";
  EXPECT_EQ(entry(w1, "relocation")["members_only"], true);
  EXPECT_EQ(entry(w1, "speedup_1m")["category"], "general_speedups");
  EXPECT_EQ(w1["items"]["orb_radius"], 15);
  EXPECT_EQ(w1["items"]["orb_radius_default"], 12);
  EXPECT_EQ(w1["items"]["period_days"], 30);
  // The route of the items alone must answer a moderator with the same object that the whole
  // world's record holds.
  auto own = call("GET", "/api/admin/worlds/w1/items", nullptr, moss);
  ASSERT_EQ(own.status, 200) << own.raw;
  EXPECT_EQ(own.body["items"], w1["items"]);
}

// Who may change what and what a real server refuses; a refusal changes nothing.
TEST_F(WorldItems, RefusalsChangeNothing) {
  // hana's level is given in w1, so her 403 further down turns on the path naming w2.
  ASSERT_EQ(call("POST", "/__peer/admin/world-role", {{"username", "hana"}, {"world", "w1"}, {"level", 2}}).status, 200);
  const std::string hana = tokenOf("hana", "hana keeps two keys", "4O6OCAGCTMPJFF5ZLYJMEVU2KB3OO6FC");
  const json good = keep("w1");
  // Copies the good body and sets one value in it. A pointer to a missing key creates the key,
  // which is how crown gets into limits.
  auto with = [&](const char* ptr, json v) {
    json b = good;
    b[json::json_pointer(ptr)] = std::move(v);
    return b;
  };
  // Only days loses the item; limits and the premium maps still name it, and that is enough for a
  // refusal.
  json missing = good;
  missing["days"].erase("vision_orb");
  struct Case {
    const char* name;
    const std::string* who;
    std::string path;
    json body;
    int status;
    const char* code;
  };
  const std::string w1 = "/api/admin/worlds/w1/items";
  // The whole list is built before the first case runs, so keep("w2") reads w2 as seeded.
  for (const auto& c : {
           // The body here is a good one, so only the role can refuse it. The numbers below lie
           // just outside the bounds that the next test saves: 100001 against 100000, -2 against
           // -1, 367 days against 366, a reach of 61 against 60 and 721 hours against 720.
           Case{"a moderator", &moss, w1, good, 403, "forbidden"},
           Case{"a moderator's follow", &moss, w1 + "/follow", {{"follow", true}}, 403, "forbidden"},
           Case{"an admin of another world", &hana, "/api/admin/worlds/w2/items/sync-global", json::object(), 403,
                "forbidden"},
           Case{"an offline world", &sigrid, "/api/admin/worlds/w6/items/sync-global", json::object(), 503,
                "world_offline"},
           Case{"a world that follows", &sigrid, "/api/admin/worlds/w2/items", keep("w2"), 409, "items_follow"},
           Case{"uses of 100001", &sigrid, w1, with("/limits/vision_orb", 100001), 400, "bad_value"},
           Case{"uses of -2", &sigrid, w1, with("/premium_limits/vision_orb", -2), 400, "bad_value"},
           Case{"uses as text", &sigrid, w1, with("/limits/vision_orb", "3"), 400, "bad_value"},
           Case{"0 days", &sigrid, w1, with("/days/vision_orb", 0), 400, "bad_value"},
           Case{"367 days", &sigrid, w1, with("/premium_days/vision_orb", 367), 400, "bad_value"},
           Case{"an item the world lacks", &sigrid, w1, with("/limits/crown", 1), 400, "bad_value"},
           Case{"an item left out", &sigrid, w1, missing, 400, "bad_value"},
           Case{"members only as text", &sigrid, w1, with("/members_only/vision_orb", "yes"), 400, "bad_value"},
           Case{"a reach of 61", &sigrid, w1, with("/orb_radius", 61), 400, "bad_value"},
           Case{"721 hours", &sigrid, w1, with("/orb_hours", 721), 400, "bad_value"},
           Case{"follow as text", &sigrid, w1 + "/follow", {{"follow", "true"}}, 400, "bad_request"},
           Case{"an unknown step", &sigrid, w1 + "/undo", json::object(), 404, "not_found"},
       }) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so a change is reported under the case that made it.
    const json before = record("w1");
    auto r = call("POST", c.path, c.body, *c.who);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.code);
    EXPECT_EQ(record("w1"), before);
  }
  // The loop compares w1 only; two of its cases aim at w2.
  EXPECT_EQ(record("w2")["items_follow"], true);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array()) << "no refusal is recorded";
}

// One world goes through save, follow, release, second save and sync. The order matters, as each
// step starts from the state the last one left, and the same body b serves all three saves.
TEST_F(WorldItems, SavedFollowedAndBroughtCurrent) {
  json b = keep("w1");
  b["limits"]["vision_orb"] = -1;
  b["premium_limits"]["vision_orb"] = 100000;
  b["days"]["vision_orb"] = 366;
  b["members_only"] = {{"move_building", true}};
  b["orb_radius"] = 60;
  b["orb_hours"] = 720;
  auto saved = call("POST", "/api/admin/worlds/w1/items", b, sigrid);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  json rec = record("w1");
  EXPECT_EQ(entry(rec, "vision_orb")["limit"], -1);
  EXPECT_EQ(entry(rec, "vision_orb")["premium"], 100000);
  EXPECT_EQ(entry(rec, "vision_orb")["days"], 366);
  EXPECT_EQ(entry(rec, "move_building")["members_only"], true);
  EXPECT_EQ(entry(rec, "relocation")["members_only"], false) << "an item left out of members_only is for everyone";
  EXPECT_EQ(rec["items"]["orb_radius"], 60);

  // Following brings the world current and keeps its own numbers from changing.
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/items/follow", {{"follow", true}}, sigrid).status, 200);
  rec = record("w1");
  EXPECT_EQ(rec["items_follow"], true);
  EXPECT_EQ(entry(rec, "vision_orb")["limit"], 2);
  EXPECT_EQ(entry(rec, "move_building")["members_only"], false);
  EXPECT_EQ(rec["items"]["orb_radius"], 60) << "the Vision Orb is the world's own";
  // The body that was accepted above is refused now, for no reason but the follow switch.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/items", b, sigrid).status, 409);
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/items/follow", {{"follow", false}}, sigrid).status, 200);
  EXPECT_EQ(record("w1")["items_follow"], false);
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/items", b, sigrid).status, 200);
  EXPECT_EQ(entry(record("w1"), "vision_orb")["limit"], -1);

  // Brought current once: the defaults' numbers, the switch left off.
  ASSERT_EQ(call("POST", "/api/admin/worlds/w1/items/sync-global", json::object(), sigrid).status, 200);
  rec = record("w1");
  EXPECT_EQ(entry(rec, "vision_orb")["limit"], 2);
  EXPECT_EQ(entry(rec, "vision_orb")["days"], 0);
  EXPECT_EQ(rec["items_follow"], false);

  json paths = json::array();
  // The loop keeps the whole reply alive because it binds to a plain member of it; a function call
  // on body here might not.
  for (const json& w : call("GET", "/__peer/admin/writes").body) paths.push_back(w["path"]);
  // Six posts were sent and five are listed: the save refused with 409 is missing.
  EXPECT_EQ(paths, json({"/api/admin/worlds/w1/items", "/api/admin/worlds/w1/items/follow",
                         "/api/admin/worlds/w1/items/follow", "/api/admin/worlds/w1/items",
                         "/api/admin/worlds/w1/items/sync-global"}));
}

}  // namespace
}  // namespace qm::peer
