/*
 * Checks the staff pages for item counts, defaults and shop prices by sending requests to a test
 * peer and reading the JSON replies. Reads and changes go through staff requests made with
 * `sigrid`, while purchases are made as the player ada, so a test can see a player's action arrive
 * in the staff counts. The expected numbers mix fixture data with what the test itself has just
 * done, so a change to the fixtures or to the order of the calls can shift them.
 */
#include <tuple>
#include <utility>
#include <vector>

#include "peer_testing.h"

namespace qm::peer {
namespace {

class ItemsArea : public SigridPeerTest {
 protected:
  // Gives null when no entry has the id, which lets a test check for presence with is_null(). The
  // entries must be objects, since value() throws on anything else.
  json item(const json& list, const std::string& id) {
    for (const json& it : list)
      if (it.value("id", "") == id) return it;
    return json();
  }
};

TEST_F(ItemsArea, TheOverviewCountsPurchasesAndTellsWhichWorldsReported) {
  const std::string ada = tokenOf("ada", "correct horse battery staple");
  ASSERT_EQ(post("/api/items/buy", {{"world", "w2"}, {"item", "vision_orb"}, {"n", 1}}, ada).status, 200);
  const Reply r = call("GET", "/api/admin/items/overview", nullptr, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["standard"], json({{"version", 7}, {"orb_radius", 12}, {"orb_hours", 48}, {"period_days", 30}}));
  const json orb = item(r.body["items"], "vision_orb");
  EXPECT_EQ(orb["given_buy"], 1);
  EXPECT_EQ(orb["held"], 3) << "the two of the fixture's stores and the one bought";
  EXPECT_EQ(orb["premium"], 5);
  EXPECT_EQ(orb["premium_days"], 14);
  // Units are summed, not purchase records.
  EXPECT_EQ(item(r.body["items"], "speedup_1h")["given_buy"], 24) << "the fixture's purchases";
  EXPECT_FALSE(item(r.body["items"], "second_builder").is_null()) << "a shop item the inventory lacks";
  const json w1 = item(r.body["worlds"], "w1"), w2 = item(r.body["worlds"], "w2"), w4 = item(r.body["worlds"], "w4");
  EXPECT_EQ(w1["since"], 1772668800);
  EXPECT_EQ(w2["reported"], true);
  // A missing "since" also reads as 0, so only "reported" tells whether a world has sent its
  // counts.
  EXPECT_EQ(w2["since"], 0);
  EXPECT_EQ(w4["reported"], false);
  EXPECT_TRUE(w4["items"].empty());
  // Each world shows its own limits: w1 has numbers of its own for the orb,
  // w2 keeps to the defaults.
  auto orbIn = [](const json& w) {
    for (const json& it : w["items"])
      if (it.value("name", "") == "Vision Orb") return it;
    return json();
  };
  const json own = orbIn(w1), followed = orbIn(w2);
  ASSERT_FALSE(own.is_null()) << w1.dump();
  EXPECT_EQ(own["limit"], 3);
  EXPECT_EQ(own["days"], 7);
  EXPECT_EQ(own["premium_days"], 7);
  EXPECT_EQ(followed["limit"], orb["limit"]);
  EXPECT_EQ(followed["premium_days"], orb["premium_days"]);
  // Without this difference the checks above could not tell w1's own numbers from the defaults.
  EXPECT_NE(own["premium_days"], orb["premium_days"]);
}

TEST_F(ItemsArea, RefusedDefaultsAndPricesChangeNothing) {
  const json before = call("GET", "/api/admin/items/defaults", nullptr, sigrid).body;
  ASSERT_TRUE(before["items"].is_array());
  json list = before["items"];
  // Works on a copy, so each case has a single fault. The list is captured by reference, so the
  // repair of the days below is in place by the time this is called.
  auto set = [&](const std::string& id, const char* k, json v) {
    json l = list;
    for (json& e : l)
      if (e["id"] == id) e[k] = std::move(v);
    return l;
  };
  // The stored days 0 of the fixture become what the form sends.
  for (json& e : list) {
    // A day count must be 1 to 366, so a stored 0 would get every list refused, whatever the case
    // meant to test. The order matters: days 0 and premium_days 0 become 30 and 30, while 7 and 0
    // become 7 and 7.
    if (e["days"] == 0) e["days"] = 30;
    if (e["premium_days"] == 0) e["premium_days"] = e["days"];
  }
  for (const auto& [what, items] : std::vector<std::pair<const char*, json>>{
           {"days 0", set("vision_orb", "days", 0)},
           {"367 days", set("vision_orb", "premium_days", 367)},
           {"a limit past 100,000", set("vision_orb", "limit", 100001)},
           {"a grouped item's own limit", set("speedup_1h", "limit", 3)},
           {"an unknown item", set("vision_orb", "id", "no_such")},
           {"not a list", json("all")}}) {
    const Reply r = post("/api/admin/items/defaults", {{"items", items}}, sigrid);
    EXPECT_EQ(r.status, 400) << what;
    // A value that is no list is refused with the body's shape, before the entries are looked at.
    EXPECT_EQ(r.body.value("error", ""), items.is_array() ? "bad_defaults" : "bad_request") << what;
  }
  // Must come before the accepted save below, which also stores the repaired days.
  EXPECT_EQ(call("GET", "/api/admin/items/defaults", nullptr, sigrid).body, before);
  const Reply ok = post("/api/admin/items/defaults", {{"items", set("vision_orb", "limit", 3)}}, sigrid);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(item(ok.body["items"], "vision_orb")["limit"], 3);

  for (const auto& [what, body, code] : std::vector<std::tuple<const char*, json, const char*>>{
           {"unknown item", {{"item", "no_such"}, {"price", 5}}, "unknown_item"},
           {"negative", {{"item", "vision_orb"}, {"price", -5}}, "bad_price"},
           {"too dear", {{"item", "vision_orb"}, {"price", 1000000001}}, "bad_price"},
           {"a fraction", {{"item", "vision_orb"}, {"price", 2.5}}, "bad_request"},
           {"a flag as text", {{"item", "vision_orb"}, {"price", 5}, {"need_world", "yes"}}, "bad_request"},
           {"a field the route does not know", {{"item", "vision_orb"}, {"price", 5}, {"world", "w1"}}, "bad_request"}}) {
    const Reply r = post("/api/admin/items/shop", body, sigrid);
    EXPECT_EQ(r.body.value("error", ""), code) << what;
  }
  EXPECT_EQ(call("GET", "/api/admin/items/shop?period=1y", nullptr, sigrid).body.value("error", ""), "bad_period");
  EXPECT_EQ(item(call("GET", "/api/admin/items/shop", nullptr, sigrid).body["items"], "vision_orb")["price"], 150);
}

TEST_F(ItemsArea, ThePurchasesAreCountedByPeriodAndWorld) {
  const std::string ada = tokenOf("ada", "correct horse battery staple");
  ASSERT_EQ(post("/api/items/buy", {{"world", "w2"}, {"item", "speedup_1m"}, {"n", 4}}, ada).status, 200);
  const json all = call("GET", "/api/admin/items/shop", nullptr, sigrid).body;
  // Purchases are counted here, not units: the 4 bought at once add one to the 12 already there.
  EXPECT_EQ(all["counted"], 13);
  // The worlds are gathered before the period and world filters, in order of their oldest kept
  // purchase.
  EXPECT_EQ(all["worlds"], json({"w1", "w2"}));
  const json day = call("GET", "/api/admin/items/shop?period=24h&world=w2", nullptr, sigrid).body;
  EXPECT_EQ(day["counted"], 1);
  EXPECT_EQ(day["breakdown"], json::parse(R"([{"item":"speedup_1m","name":"Speed-up, 1 minute","units":4,"qmc":4}])"));
  EXPECT_EQ(call("GET", "/api/admin/items/shop?period=24h&world=w1", nullptr, sigrid).body["counted"], 0)
      << "the fixture's purchases are older";
}

// The defaults a new world starts with are the worlds' standards too: a
// saved change shows as every world's standard, and a world that follows the
// defaults takes the new numbers at once.
TEST_F(ItemsArea, SavedDefaultsReachTheWorldsThatFollowThem) {
  json list = call("GET", "/api/admin/items/defaults", nullptr, sigrid).body["items"];
  ASSERT_TRUE(list.is_array());
  for (json& e : list) {
    if (e["days"] == 0) e["days"] = 30;
    if (e["premium_days"] == 0) e["premium_days"] = e["days"];
    if (e["id"] == "vision_orb") {
      // Both differ from the numbers w1 and w2 had, so an unchanged value cannot pass for a saved
      // one.
      e["limit"] = 4;
      e["premium"] = 9;
    }
  }
  const Reply saved = call("POST", "/api/admin/items/defaults", {{"items", list}}, sigrid);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  auto orbOf = [&](const char* world) {
    const Reply r = call("GET", std::string("/api/admin/worlds/") + world + "/items", nullptr, sigrid);
    // EXPECT, because ASSERT cannot be used in a lambda that returns a value; the fallbacks below
    // then turn a failed reply into a null item.
    EXPECT_EQ(r.status, 200) << r.raw;
    const json catalog = r.body.value("items", json::object()).value("catalog", json::array());
    return item(catalog, "vision_orb");
  };
  const json followed = orbOf("w2"), own = orbOf("w1");
  EXPECT_EQ(followed["limit"], 4) << followed.dump();
  EXPECT_EQ(followed["premium"], 9);
  EXPECT_EQ(own["limit"], 3) << "a world with numbers of its own keeps them";
  // The standards are rewritten in every world's record, whether it follows the defaults or not;
  // only a follower's own limits change with them.
  EXPECT_EQ(own["default"], 4) << own.dump();
  EXPECT_EQ(own["premium_default"], 9);
}

}  // namespace
}  // namespace qm::peer
