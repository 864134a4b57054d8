// The market window against the local test peer: ada lists, views and
// cancels an order from her stores, takes another player's order and ends the
// trade early, keeps her blacklist; staff of level 2 save the rates, staff
// of level 1 see no Rates tab and are refused.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "crypto.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Runs the real window against the peer: the helpers draw it, click by label and pump until
// replies arrive. The texts compared are the English ones.
class marketPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    // The reset comes before the install, so that the economy's hooks are the ones in place when
    // the test body runs.
    resetPlayHooks();
    installEconomy();
    auto a = LoadAssets();
    ASSERT_TRUE(a);
    g.assets = *a;
    g.w = 1600, g.h = 900;
    // mkButton notes its rectangle only while the kit records, and press() finds buttons by those
    // notes.
    kit.recording = true;
  }
  void TearDown() override {
    resPicHook = nullptr;
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  void enterAda() {
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat && scene_->m->Get(5304).has_value(); });
  }
  // The mouse rests far off the canvas by default, so a plain draw hovers and clicks nothing.
  Image draw(int x = -1000, int y = -1000, bool click = false) {
    Image img = canvas(g.w, g.h);
    mouse = {x, y};
    testing::tick([&] {
      if (click) clickAt(x, y);
      drawMarket(*scene_, g, img);
      endFrame();
    });
    return img;
  }
  // Draws once to learn where the button is, then again with a click at its centre. A failed
  // ASSERT here leaves only this helper, and the test goes on after it.
  void press(const std::string& label) {
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    draw(int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  }
  // A browse has its own busy flag, so both must clear before the data is settled.
  bool idle() {
    return pump([&] { return !marketOf(*scene_).busy && !marketOf(*scene_).browse.busy; });
  }
  void open(int64_t id) {
    openMarket(*scene_, id);
    ASSERT_TRUE(pump([&] { return marketOf(*scene_).loaded && !marketOf(*scene_).busy; }));
  }
  // Refers to the live record, so each call after a reload reads the new data.
  const json& info() { return marketOf(*scene_).info; }
};

TEST_F(marketPeer, AdaListsASellOrderFromStockViewsItAndCancelsIt) {
  enterAda();
  open(5304);
  EXPECT_EQ(info().value("level", 0), 2);
  // Taken before listing, as the mark for both checks: 500 less once listed, the full amount again
  // after the cancel.
  const int64_t wood = scene_->player()->Wood;
  kit.setValue("mk.qty", "500");
  for (const char* r : {"food", "iron", "gold"}) kit.setCheck(std::string("mk.p.") + r, true);
  draw();
  // At worths of 100 for wood and 120 for iron, 500 * 100 / 120 is 416.7, rounded up to 417. The
  // price for 100 wood follows the same way: 83.3 becomes 84 iron.
  EXPECT_EQ(mkAmountIn(info()["worth"], "wood", "iron", 500), 417) << "(417) Iron beside (500) Food and (167) Gold";
  press("List the order");
  ASSERT_TRUE(idle());
  EXPECT_EQ(marketOf(*scene_).msg, "The order is listed.");
  ASSERT_FALSE(info()["order"].empty());
  EXPECT_EQ(orderLine(info()["order"]), "Selling 500 of 500 wood");
  EXPECT_EQ(resAmounts(info()["order"]["options"]), "100 food or 84 iron or 34 gold");
  // The stores are waited for separately, since the order's reply being in does not mean the
  // player's stock has already changed.
  ASSERT_TRUE(pump([&] { return scene_->player()->Wood == wood - 500; })) << "listed from her stores";
  testing::saveShot(draw(), "economy/peer-order-view");
  press("Cancel the order");
  ASSERT_TRUE(idle());
  EXPECT_EQ(marketOf(*scene_).msg, "The order was cancelled.");
  EXPECT_TRUE(info()["order"].empty());
  ASSERT_TRUE(pump([&] { return scene_->player()->Wood == wood; }));
}

TEST_F(marketPeer, ATakeClosesTheListAndEndingItBringsTheBackOutNote) {
  enterAda();
  open(5304);
  marketOf(*scene_).tab = 2;
  press("Buy wood");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(marketOf(*scene_).browse.done);
  ASSERT_EQ(marketOf(*scene_).rows.size(), 4u);
  EXPECT_EQ(mkName(marketOf(*scene_).rows[0]["owner_name"]), "rook");
  marketOf(*scene_).pick = 0;
  kit.setValue("mk.tqty", "200");
  draw();
  // 200 is a multiple of the step 100 and within the 800 left, so there is no reason to refuse.
  EXPECT_EQ(takeReason(false, false, "200", 100, 800), "");
  testing::saveShot(draw(), "economy/peer-take-form");
  press("Take it");
  // Checked before idle() pumps any reply, which shows that the press itself closes the list.
  EXPECT_FALSE(marketOf(*scene_).browse.done) << "the list closes at once";
  ASSERT_TRUE(idle());
  EXPECT_EQ(marketOf(*scene_).msg, "The trade has begun: it is on hold until the time is up.");
  EXPECT_TRUE(info().value("busy", false));
  // The market may list trades of others too; only the one marked as the player's own has the id
  // needed to end it.
  json mine;
  for (const json& t : info()["trades"])
    if (t.value("mine", false)) mine = t;
  ASSERT_FALSE(mine.is_null());

  marketOf(*scene_).tab = 1;
  draw();
  marketOrder(*scene_, "market_end", {{"trade", mine["id"]}}, lang::T("market.the_trade_was_ended"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(marketOf(*scene_).msg, "The trade was ended: both holds went back.");
  EXPECT_EQ(info().value("cancels", 0), 1) << "the back-out note: You backed out of 1 trade...";
  EXPECT_GT(info().value("cool_ms", 0), 0);
  testing::saveShot(draw(), "economy/peer-trades-ended");

  marketOf(*scene_).tab = 4;
  // Setting the tab number directly does not read the log, so the test asks for it.
  marketLogLoad(*scene_);
  ASSERT_TRUE(pump([&] { return marketOf(*scene_).log.is_object(); }));
  const json& log = marketOf(*scene_).log["log"];
  ASSERT_GE(log.size(), 2u);
  // The newest event stands last, so the end of the trade is the final entry and its start the one
  // before.
  const auto started = marketLogRow(log[log.size() - 2], scene_->m->ServerNow());
  const auto ended = marketLogRow(log.back(), scene_->m->ServerNow());
  EXPECT_EQ(started[1], "Trade started");
  EXPECT_EQ(started[2], "rook");
  EXPECT_EQ(started[3], "68 gold") << "she pays 200 at 34 per 100";
  EXPECT_EQ(ended[1], "Ended early by ada");
  testing::saveShot(draw(), "economy/peer-log");
}

TEST_F(marketPeer, TheBlacklistTakesANameByEnterAndGivesItUpByRemove) {
  enterAda();
  open(5304);
  marketOf(*scene_).tab = 3;
  // The blanks around the name check that it is trimmed before it is sent.
  kit.setValue("mk.black", " rook ");
  // Stands in for Enter in that field. It is cleared after one draw so that later frames do not
  // count as submitting again.
  kit.enterID = "mk.black";
  draw();
  kit.enterID.clear();
  ASSERT_TRUE(idle());
  EXPECT_EQ(info()["black"], (json::array({{{"name", "vex"}}, {{"name", "rook"}}})));
  EXPECT_EQ(kit.value("mk.black"), "");
  // Remove on the first row (vex).
  const rect R = marketRect(*scene_, g);
  // Aims 16 pixels into the second column of the 0.8 to 0.2 split, where the Remove buttons are.
  // The loop walks down from the top in steps of 6, so the first button it meets belongs to the
  // first row.
  const int x = int(R.x + 8 + 14 + (R.w - 16 - 36) * 0.8 + 16);
  bool sent = false;
  for (int y = int(R.y + 100); y < int(R.y + R.h - 40) && !sent; y += 6) {
    draw(x, y, true);
    // marketOrder sets busy in the same frame as the click, so the scan stops at the first hit.
    sent = marketOf(*scene_).busy;
  }
  ASSERT_TRUE(sent);
  ASSERT_TRUE(idle());
  EXPECT_EQ(marketOf(*scene_).msg, "Taken off the blacklist.");
  EXPECT_EQ(info()["black"], (json::array({{{"name", "rook"}}})));
}

class marketStaffPeer : public marketPeer {
 protected:
  // Sets the role level first, then signs in with a second factor and builds a new scene. It can
  // be called again within one test to change the level.
  void enterGrace(int level) {
    auto r = ctl_->Post("/__peer/account", json{{"username", "grace"}, {"set", {{"world_roles", {{"w1", level}}}}}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
    if (step_ == 0) roomInStep();
    // Each sign-in uses the code of the next 30-second step: if the present step is 1000, the
    // first call uses 999 and the second 1000, so the two codes belong to different steps.
    const std::string code =
        peer::totpAt(*peer::unbase32("3YVMDFXAEWK4G44426SSC2DK7VKQASHF"), peer_->nowMs() / 30000 - 1 + step_++);
    auto s = client_.LoginWith(ctx(), "grace", "two factors are better", code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, "grace"};
    auto me = client_.Me(ctx(), s->Token);
    ASSERT_TRUE(me);
    g.me = *me;
    g.current.reset();
    world_.ID = "w1";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auto p = newPlayScene(g, world_);
    // The plain pointer is taken before ownership moves to the game.
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player(); }));
  }
  int step_ = 0;
};

TEST_F(marketStaffPeer, LevelTwoSavesTheRatesWithABlankFieldLeftOutLevelOneIsRefused) {
  enterGrace(1);
  open(5491);
  EXPECT_TRUE(info().value("suspicious", false)) << "grace is a suspicious trader";
  EXPECT_EQ(marketTabs(*scene_).size(), 5u);
  // Counts the commands on their way; an unchanged count after the load proves that nothing was
  // sent.
  const size_t before = scene_->opOf.size();
  marketAdminLoad(*scene_);
  EXPECT_EQ(scene_->opOf.size(), before) << "the read checks the rule itself";
  std::optional<game::Result> got;
  // Goes round the window's own check, to show that the server refuses level 1 by itself.
  scene_->command("market_worth", {{"market", {{"worth", {{"wood", 150}}}}}}, [&](const game::Result& r) { got = r; });
  ASSERT_TRUE(pump([&] { return got.has_value(); }));
  EXPECT_EQ(got->Error, "forbidden");
  testing::saveShot(draw(), "economy/peer-market-warning");

  enterGrace(2);
  open(5491);
  ASSERT_EQ(marketTabs(*scene_).size(), 6u);
  marketOf(*scene_).tab = 5;
  marketAdminLoad(*scene_);
  ASSERT_TRUE(pump([&] { return marketOf(*scene_).admin.is_object(); }));
  EXPECT_EQ(kit.value("mk.w.iron"), "120");
  kit.setValue("mk.w.gold", "330");
  kit.setValue("mk.w.wood", "");
  press("Save the rates");
  ASSERT_TRUE(pump([&] { return !marketOf(*scene_).busy && marketOf(*scene_).msg == "The rates are saved."; }));
  // The read after a save does not hold busy, so it needs its own wait. It fills the fields before
  // it replaces admin, so once 330 is seen here the fields are fresh too.
  ASSERT_TRUE(pump([&] { return marketOf(*scene_).admin["worth"].value("gold", 0) == 330; }));
  EXPECT_EQ(marketOf(*scene_).admin["worth"].value("wood", 0), 100) << "the blank field was left out";
  EXPECT_EQ(kit.value("mk.w.wood"), "100") << "the fresh read fills the fields again";
  testing::saveShot(draw(), "economy/peer-rates");
}

}  // namespace
}  // namespace qm::desk
