// The Items tab against the local peer: every section from the home hub's
// Admin row; a price saved and sold at in the players' shop, a refused save
// keeping what was typed; stalled replies of an older filter or load
// dropped; the New world defaults saved and filled again, a bad box naming
// its item; and the world moderator refused the page and the price.
#include <gtest/gtest.h>

#include <httplib.h>

#include "internal/desk/console/items/items_testing.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/start/home.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class itemsTabTest : public testing::itemsPeerTest {
 protected:
  itemsTab& tab() { return *console().items; }
  void shotAs(const char* name) { shot((std::string("console/items/") + name).c_str()); }
  void press(const std::string& note) { pressIn("items.tab", note); }
  void section(const char* value) {
    press(std::string("items.sec.") + value);
    ASSERT_TRUE(idle());
    frame();
  }
  // The console from the home hub's Admin row, as the staff member opens it
  // (the sign-in's own console makes way for the hub).
  void fromHub(const char* login, const char* password, const char* secret) {
    signInConsole(login, password, secret);
    g.me = *client_.Me(ctx(), g.sess.Token);
    g.setScene(newHomeScene(g));
    ASSERT_TRUE(drainUntil([&] { return !dynamic_cast<homeScene&>(*g.current).loading; }));
    frame();
    clickIn(dynamic_cast<homeScene&>(*g.current).button("admin"));
    ASSERT_TRUE(g.sceneIs("adminScene"));
    ASSERT_TRUE(idle());
  }
  // A player's request straight to the peer.
  json player(const std::string& token, const char* method, const std::string& path, const json& body = {}) {
    httplib::Headers h{{"Authorization", "Bearer " + token}};
    auto r = std::string(method) == "GET" ? ctl_->Get(path, h) : ctl_->Post(path, h, body.dump(), "application/json");
    if (!r) return json();
    json out = json::parse(r->body, nullptr, false);
    out["__status"] = r->status;
    return out;
  }
  json shopItem(const json& shop, const std::string& id) {
    for (const json& it : shop.value("items", json::array()))
      if (it.value("id", "") == id) return it;
    return json();
  }
  json lastWrite() {
    const json w = writes();
    return w.is_array() && !w.empty() ? w.back() : json();
  }
};

TEST_F(itemsTabTest, EverySectionFromTheHubAndAPriceSoldAtInThePlayersShop) {
  // Ada buys in Aldermoor first, so that the chart has slices of its own.
  const std::string ada = signIn("ada", testing::kAdaPassword);
  for (auto [item, n] : {std::pair{"speedup_1m", 5}, std::pair{"speedup_10m", 3}, std::pair{"vision_orb", 1}})
    ASSERT_EQ(player(ada, "POST", "/api/items/buy", {{"world", "w1"}, {"item", item}, {"n", n}})["__status"], 200);

  fromHub("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  script({{"path", "/api/admin/items/overview"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 600}});
  console().openTab(tabItems);
  frame();
  EXPECT_FALSE(tab().data);
  shotAs("reading");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("items.sec.items"), 0u) << "no section buttons before the first reply";
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().data) << tab().err;
  EXPECT_TRUE(tab().err.empty());

  // Items: the cards, most used first, then by name.
  const auto rows = itemRows(*tab().data, "used");
  ASSERT_GE(rows.size(), 11u);
  EXPECT_EQ((*rows[0])["id"], "speedup_1m");
  EXPECT_EQ((*rows[0])["given_buy"], 5) << "what Ada bought";
  kit.scroll("items.tab").y = 0;
  shotAs("cards");
  kit.setChoice("items.sort", "name");
  frame();
  shotAs("cards-name-order");

  // Shop prices.
  section("prices");
  ASSERT_TRUE(tab().shop);
  EXPECT_EQ(kit.value("shopprice.vision_orb"), "150");
  kit.setValue("shopprice.vision_orb", "2500");
  kit.setCheck("shopworld.vision_orb", true);
  press("items.shop.save.vision_orb");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Set Vision Orb to 2,500 QMC, for world members only?\n\nIt applies to every world at once and is "
            "recorded under your name.");
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  frame();
  EXPECT_EQ(console().status, "Saved: Vision Orb is 2,500 QMC, for world members only.");
  EXPECT_FALSE(console().statusBad);
  EXPECT_EQ(lastWrite()["body"], json({{"item", "vision_orb"}, {"price", 2500}, {"need_account", false},
                                       {"need_world", true}}));
  EXPECT_EQ(kit.value("shopprice.vision_orb"), "2500") << "filled again from the reload";
  EXPECT_TRUE(tab().shopSet["vision_orb"]);
  const json sold = shopItem(player(ada, "GET", "/api/items/shop?world=w1"), "vision_orb");
  EXPECT_EQ(sold["price"], 2500);
  EXPECT_EQ(sold["need_world"], true);
  kit.scroll("items.tab").y = 0;
  shotAs("prices");

  // A refused save says so and keeps what was typed; nothing is reloaded.
  script({{"path", "/api/admin/items/shop"}, {"method", "POST"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "The shop is being changed."}}}}}});
  kit.setValue("shopprice.speedup_1h", " 25 ");
  press("items.shop.save.speedup_1h");
  const std::size_t reads = requestsTo("GET", "/api/admin/items/shop").size();
  confirmModal();
  frame();
  EXPECT_EQ(console().status, "The shop is being changed.");
  EXPECT_TRUE(console().statusBad);
  EXPECT_EQ(typedPrice(kit.value("shopprice.speedup_1h")), 25) << "what was typed stays";
  EXPECT_EQ(requestsTo("GET", "/api/admin/items/shop").size(), reads);
  kit.scroll("items.tab").y = 0;
  shotAs("prices-failed");

  section("defaults");
  shotAs("defaults");
  section("worlds");
  EXPECT_EQ(kit.noted.count("items.sec.worlds"), 1u);
  shotAs("worlds");

  // Purchases: every world, then one world that bought nothing lately.
  section("purchases");
  ASSERT_TRUE(tab().shop);
  EXPECT_EQ(tab().pieQ, "");
  const auto [slices, total] = pieSlices((*tab().shop)["breakdown"], "units");
  ASSERT_EQ(slices.size(), 4u);
  EXPECT_EQ(slices[0].name, "Speed-up, 1 hour") << "the fixture's purchases";
  EXPECT_EQ(total, 24 + 9);
  shotAs("purchases");
  kit.setChoice("items.pie.period", "24h");
  kit.setChoice("items.pie.world", "w3");
  frame();
  EXPECT_EQ(tab().pieQ, "period=24h&world=w3");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE((*tab().shop)["breakdown"].empty());
  shotAs("purchases-nothing");

  // Ten items bought: the eight largest and a grey "Other".
  json ten = *tab().shop;
  ten["breakdown"] = json::array();
  for (int i = 0; i < 10; ++i)
    ten["breakdown"].push_back({{"name", "Item " + std::to_string(i + 1)}, {"units", 100 - i * 9}, {"qmc", 0}});
  ten["counted"] = 1234;
  tab().shop = ten;
  frame();
  shotAs("purchases-other");
}

TEST_F(itemsTabTest, AnOlderFiltersReplyIsDroppedAndLateOverviewsAreTaken) {
  asSigrid();
  console().openTab(tabItems);
  ASSERT_TRUE(idle());
  tab().sec = "purchases";
  frame();
  ASSERT_TRUE(tab().shop);
  ASSERT_FALSE((*tab().shop)["breakdown"].empty());

  // The read for one empty world stalls; the next filter's answer comes
  // first and stays when the stalled one arrives.
  script({{"path", "/api/admin/items/shop"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 800}});
  kit.setChoice("items.pie.world", "w3");
  frame();
  EXPECT_TRUE(tab().shopBusy);
  kit.setChoice("items.pie.world", "");
  kit.setChoice("items.pie.period", "30d");
  kit.setChoice("items.pie.period", "all");
  frame();
  EXPECT_EQ(tab().pieQ, "");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(requestsTo("GET", "/api/admin/items/shop").size(), 3u);
  EXPECT_FALSE(tab().shopBusy);
  EXPECT_TRUE(tab().shopErr.empty());
  EXPECT_FALSE((*tab().shop)["breakdown"].empty()) << "the stalled answer for w3 was dropped";

  // Overview reads overlap: each reply is taken as it comes, so the stalled
  // first read, arriving last, decides what shows.
  script({{"path", "/api/admin/items/overview"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 800}});
  tab().load(console());
  tab().load(console());
  tab().data = json{{"items", json::array()}, {"marked", true}};
  ASSERT_TRUE(drainUntil([&] { return !tab().data->contains("marked"); }));  // the second read's reply
  tab().data = json{{"items", json::array()}, {"marked", true}};
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/items/overview").size(), 3u);
  EXPECT_FALSE(tab().data->contains("marked")) << "the late reply was taken too";
  EXPECT_FALSE((*tab().data)["items"].empty());
}

TEST_F(itemsTabTest, DefaultsAreSavedAndFilledAgainAndABadBoxNamesItsItem) {
  asSigrid();
  console().openTab(tabItems);
  ASSERT_TRUE(idle());
  section("defaults");
  EXPECT_TRUE(tab().defFilled);
  EXPECT_EQ(kit.value("idef.n.vision_orb"), "2");
  EXPECT_EQ(kit.value("idef.p.vision_orb"), "5");
  EXPECT_EQ(kit.value("idef.pd.vision_orb"), "14");

  // A bad box is named and nothing is sent.
  kit.setValue("idef.pd.move_building", "400");
  const std::size_t before = writes().size();
  press("items.defaults.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(tab().defMsg, "Move building: the days are a whole number from 1 to 366.");
  EXPECT_TRUE(tab().defBad);
  EXPECT_EQ(writes().size(), before);
  kit.scroll("items.tab").y = 1e6;
  frame();
  shotAs("defaults-bad");

  kit.setValue("idef.pd.move_building", "7");
  kit.setValue("idef.n.vision_orb", "3");
  kit.setValue("idef.d.vision_orb", "7");
  kit.setCheck("idef.mo.vision_orb", true);
  // A reload before the save leaves what was typed alone.
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("idef.n.vision_orb"), "3");
  press("items.defaults.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("\nVision Orb: 3 per 7 days (members 5 per 14 days), members only\n"),
            std::string::npos)
      << kit.modal->text;
  EXPECT_EQ(kit.modal->text.find("Speed-up, 1 hour:"), std::string::npos) << "no line for a grouped item";
  confirmModal();
  frame();
  EXPECT_EQ(tab().defMsg, "Saved: worlds made from now on start with these numbers.");
  EXPECT_FALSE(tab().defBad);
  const json body = lastWrite()["body"];
  ASSERT_EQ(lastWrite()["path"], "/api/admin/items/defaults");
  for (const json& e : body["items"]) {
    if (e["id"] == "vision_orb") {
      EXPECT_EQ(e, json({{"id", "vision_orb"}, {"limit", 3}, {"days", 7}, {"premium", 5}, {"premium_days", 14},
                         {"members_only", true}}));
    }
    if (e["id"] == "speedup_1h") {
      EXPECT_EQ(e, json({{"id", "speedup_1h"}, {"limit", 10}, {"premium", 10}, {"days", 30}, {"premium_days", 30},
                         {"members_only", false}}))
          << "a grouped item's limits as the overview has them";
    }
  }
  // The reload filled the form again from what was saved.
  EXPECT_TRUE(tab().defFilled);
  kit.setValue("idef.n.vision_orb", "");
  tab().defFilled = false;
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("idef.n.vision_orb"), "3");
  EXPECT_TRUE(kit.checks["idef.mo.vision_orb"]);
  for (const json& it : (*tab().data)["items"])
    if (it["id"] == "vision_orb") {
      EXPECT_EQ(it["members_only"], true);
    }
}

TEST_F(itemsTabTest, TheWorldModeratorIsRefusedThePageAndThePrice) {
  fromHub("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabItems);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(tab().err, "This needs full staff rights.");
  EXPECT_FALSE(tab().data);
  shotAs("error");

  const std::size_t before = writes().size();
  const json forged = player(g.sess.Token, "POST", "/api/admin/items/shop",
                             {{"item", "vision_orb"}, {"price", 1}, {"need_account", false}, {"need_world", false}});
  EXPECT_EQ(forged["__status"], 403);
  EXPECT_EQ(forged["error"], "forbidden");
  EXPECT_EQ(writes().size(), before);
  const std::string ada = signIn("ada", testing::kAdaPassword);
  EXPECT_EQ(shopItem(player(ada, "GET", "/api/items/shop?world=w1"), "vision_orb")["price"], 150);
}

}  // namespace
}  // namespace qm::desk
