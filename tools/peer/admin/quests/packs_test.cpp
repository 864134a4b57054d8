#include "peer_testing.h"

namespace qm::peer {
namespace {

class GlobalPacks : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  Reply save(const json& pack, const std::string& who) {
    return call("POST", "/api/admin/global-packs", {{"action", "save_pack"}, {"pack", pack}}, who);
  }
  static json pack() {
    return {{"name", "Week"},
            {"text", ""},
            {"cycle", "weekly"},
            {"actions", json::array({{{"id", "a1"}, {"kind", "build"}, {"count", 2}, {"reward", {{"food", 10}}}}})},
            {"crits", nullptr},
            {"reward", json::object()}};
  }
  std::string moss;
};

// What the login server refuses of a pack, each with what the pack held.
TEST_F(GlobalPacks, ASaveChecksNameActionsCountsAndRewards) {
  struct Case {
    const char* name;
    const char* path;  // a JSON pointer into the pack
    json value;
    const char* field;
  };
  json many = json::array();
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
       }) {
    SCOPED_TRACE(c.name);
    json p = pack();
    p[json::json_pointer(c.path)] = c.value;
    auto r = save(p, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  auto ok = save(pack(), sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["packs"].size(), 2u);
  EXPECT_EQ(ok.body["packs"][1]["id"], "ap2");
  EXPECT_EQ(save(pack(), moss).status, 403) << "a world's moderator changes no global pack";
}

TEST_F(GlobalPacks, ADeleteWaitsUntilNoWorldRunsThePack) {
  auto del = [&] { return call("POST", "/api/admin/global-packs", {{"action", "delete_pack"}, {"id", "ap1"}}, sigrid); };
  auto r = del();
  EXPECT_EQ(r.status, 409) << r.raw;
  EXPECT_EQ(call("GET", "/api/admin/global-packs", nullptr, sigrid).body["worlds_on"]["ap1"], json::array({"w2", "w3"}));
  // A moderator of w1 reads but does not change; a world's own settings.
  EXPECT_EQ(call("POST", "/api/admin/worlds/w1/global-packs", {{"settings", {{"ap1", {{"enabled", true}}}}}}, moss).status,
            403);
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1/global-packs", nullptr, moss).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/global-packs", {{"settings", {{"ap9", {{"enabled", false}}}}}}, sigrid).status,
            404);
  EXPECT_EQ(call("POST", "/api/admin/worlds/w2/global-packs",
                 {{"settings", {{"ap1", {{"enabled", true}, {"start_ms", 2000}, {"end_ms", 1000}}}}}}, sigrid).status,
            400);
  for (const char* w : {"w2", "w3"}) {
    auto off = call("POST", std::string("/api/admin/worlds/") + w + "/global-packs",
                    {{"settings", {{"ap1", {{"enabled", false}}}}}}, sigrid);
    ASSERT_EQ(off.status, 200) << off.raw;
    EXPECT_EQ(off.body["settings"]["ap1"], (json{{"enabled", false}}));
  }
  r = del();
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["packs"].empty());
}

}  // namespace
}  // namespace qm::peer
