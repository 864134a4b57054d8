#include "internal/desk/console/frame/console.h"

#include <gtest/gtest.h>

#include "crypto.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";

class consoleTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installConsoleFrame();
  }
  void TearDown() override {
    adminTabs = {};
    adminAreas = {};
    hideOn = false;
    signInTest::TearDown();
  }
  adminScene& con() { return dynamic_cast<adminScene&>(*g.current); }

  // Signs in as the two-factor super administrator, with the account record.
  void signInSigrid() {
    std::string code = peer::totpAt(*peer::unbase32(kSigridSecret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), "sigrid", "sigrid signs twice", code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, "sigrid"};
    auto me = client_.Me(ctx(), s->Token);
    ASSERT_TRUE(me) << me.error().text();
    g.me = *me;
  }
  void setAlerts(const json& list) {
    auto r = ctl_->Post("/__peer/admin/alerts", json{{"alerts", list}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // A console made current, its first calls answered.
  void openConsole() {
    g.setScene(newAdminScene(g));
    ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
    frame();
  }
  void press(engine::Key k) {
    keyJustHook = [k](engine::Key q) { return q == k; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  // Where the wide top bar puts entry i (one row at the test's width).
  rect topButton(int i) {
    auto rows = tabRows(con(), g.w);
    double x = 24;
    for (int k = 0; k < i; ++k) x += topButtonWidth(con(), k, rows.pad) + 6;
    return {x, 56, topButtonWidth(con(), i, rows.pad), 34};
  }
  void resize(int w, int h) {
    g.w = w;
    g.h = h;
    screen = canvas(w, h);
  }
  void shotAs(const std::string& name) { shot(("console/frame/" + name).c_str()); }
};

json fiveAlerts() {
  return json::array({
      {{"kind", "zone_failed"}, {"world", "w1"}, {"world_name", "Aldermoor"}, {"attempts", 14}, {"since", 1767225600000}},
      {{"kind", "ban_waiting"}, {"world", "w1"}, {"world_name", "Aldermoor"}, {"detail", "3 wait"}, {"count", 3}},
      {{"kind", "ledger"}, {"ledger_id", "lg/7 a"}, {"account", 0}, {"detail", "a refund without an account"}},
      {{"kind", "capacity"}, {"machine", "eu-2"}, {"detail", "disk 94% full"}},
      {{"kind", "backup_failed"}, {"detail", "the nightly backup failed"}},
  });
}

// From the home hub's Admin row: every tab through the drop-downs of the
// wide bar and through the narrow page menu, Refresh asking for the alerts
// again, and Back to the hub.
TEST_F(consoleTest, EveryTabByBothMenusRefreshAndBack) {
  signInSigrid();
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !dynamic_cast<homeScene&>(*g.current).loading; }));
  frame();
  clickIn(dynamic_cast<homeScene&>(*g.current).button("admin"));
  ASSERT_TRUE(g.sceneIs("adminScene"));
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(con().selfID, 1013);
  frame();
  shotAs("frame");

  std::vector<int> opened;
  for (int t = 0; t < adminTabCount; ++t) adminTabs[t].open = [&opened, t](adminScene&) { opened.push_back(t); };
  // A page button is disabled while its page is current: start elsewhere.
  con().tab = tabWorlds;
  for (int i = 0; i < static_cast<int>(adminTop.size()); ++i) {
    if (adminTop[i].page >= 0) {
      clickIn(topButton(i));
      EXPECT_EQ(con().tab, adminTop[i].page);
      continue;
    }
    for (size_t k = 0; k < adminTop[i].menu.size(); ++k) {
      rect b = topButton(i);
      clickIn(b);
      ASSERT_TRUE(con().menuOn) << adminTop[i].label;
      if (i == 2 && k == 0) shotAs("menu-group");
      clickIn({b.x + 3, b.y + 36 + 3 + 34.0 * static_cast<double>(k), 60, 30});
      EXPECT_EQ(con().tab, adminTop[i].menu[k]);
      EXPECT_FALSE(con().menuOn);
    }
  }
  std::vector<int> all;
  for (const auto& it : adminTop) {
    if (it.page >= 0) all.push_back(it.page);
    all.insert(all.end(), it.menu.begin(), it.menu.end());
  }
  EXPECT_EQ(opened, all);

  // The narrow page menu: 25 rows, one of them per tab.
  resize(800, 1100);
  frame();
  shotAs("frame-narrow");
  opened.clear();
  con().tab = tabWorlds;
  int row = 0;
  for (const auto& it : adminTop) {
    std::vector<int> tabs = it.page >= 0 ? std::vector<int>{it.page} : it.menu;
    if (it.page < 0) ++row;  // the heading
    for (int t : tabs) {
      clickIn({24, 54, 200, 38});
      ASSERT_TRUE(con().menuOn);
      if (t == tabAlerts) shotAs("menu-narrow");
      clickIn({28, 100 + 36.0 * row, 100, 32});
      EXPECT_EQ(con().tab, t);
      EXPECT_FALSE(con().menuOn);
      ++row;
    }
  }
  EXPECT_EQ(row, 25);
  EXPECT_EQ(opened, all);

  resize(W, H);
  frame();
  size_t asked = requestsTo("GET", "/api/admin/alerts").size();
  opened.clear();
  clickIn({static_cast<double>(W) - 124, 56, 100, 34});  // Refresh
  EXPECT_EQ(opened, std::vector<int>{con().tab});
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(requestsTo("GET", "/api/admin/alerts").size(), asked + 1);

  clickIn({static_cast<double>(W) - 124, 14, 100, 34});  // Back
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

// Five open alerts: the heading counts five, three rows, a bar 106 px high,
// and the page 114 px below the bar's top; narrow, one line that opens the
// Alerts tab unless it is current.
TEST_F(consoleTest, FiveAlertsGiveThreeRowsAndA106PixelBar) {
  signInSigrid();
  setAlerts(fiveAlerts());
  openConsole();
  ASSERT_EQ(con().alerts.size(), 5u);
  EXPECT_EQ(alertBarHeight(con(), W), 106);
  frame();
  shotAs("alerts-wide");
  const int top = 98;
  EXPECT_EQ(screen.at(24, top + 105), colBad);  // the bar's lower edge
  EXPECT_EQ(screen.at(30, top + 110), colBG);   // the gap
  EXPECT_EQ(screen.at(24, top + 114), colLine);  // the page's outline
  EXPECT_EQ(screen.at(30, top + 120), colPanel);
  // The ledger alert without an account: its "Open player" is disabled.
  con().tab = tabUsers;
  clickIn({static_cast<double>(W) - 190, top + 26 + 52.0 - 3, 130, 24});
  EXPECT_EQ(con().tab, tabUsers);
  EXPECT_EQ(tabLabel(con(), tabBans), "Bans (3)");
  EXPECT_EQ(tabLabel(con(), tabAlerts), "Alerts (5)");

  resize(800, 700);
  frame();
  shotAs("alerts-narrow");
  EXPECT_EQ(alertBarHeight(con(), 800), 34);
  clickIn({300, 100, 100, 34});
  EXPECT_EQ(con().tab, tabAlerts);
  std::vector<int> opened;
  adminTabs[tabAlerts].open = [&](adminScene&) { opened.push_back(tabAlerts); };
  clickIn({300, 100, 100, 34});
  EXPECT_TRUE(opened.empty());

  // A reply without "alerts" empties the bar.
  setAlerts(json::array());
  con().loadAlerts();
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_TRUE(con().alerts.empty());
}

// Dismiss sends the ledger alert's id as one escaped segment and loads the
// alerts again; the dismissed one is gone.
TEST_F(consoleTest, DismissEscapesTheIdAndReloads) {
  signInSigrid();
  setAlerts(json::array({fiveAlerts()[2]}));
  openConsole();
  ASSERT_EQ(con().alerts.size(), 1u);
  clickIn({static_cast<double>(W) - 330, 98 + 26 - 3, 130, 24});
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0 && con().alerts.empty(); }));
  EXPECT_EQ(requestsTo("POST", "/api/admin/ledger-alerts/lg/7 a/dismiss").size() +
                requestsTo("POST", "/api/admin/ledger-alerts/lg%2F7%20a/dismiss").size(),
            1u);
}

// An answer 401 while the console is current ends the session on the
// sign-in screen, without the completion; one that reaches a console which
// is not current goes to its completion and changes nothing.
TEST_F(consoleTest, AnAnswer401EndsOnSignIn) {
  signInSigrid();
  openConsole();
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/users"}, {"answer", {{"status", 401}, {"body", {{"error", "unauthorized"}}}}},
                           {"times", 2}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");

  auto aside = newAdminScene(g);  // a console that is not the current scene
  ASSERT_TRUE(drainUntil([&] { return aside->pending == 0 && con().pending == 0; }));
  bool reached = false;
  aside->call("GET", "/api/admin/users", std::nullopt, [&](adminReply rr) { reached = !rr; });
  ASSERT_TRUE(drainUntil([&] { return reached; }));
  EXPECT_FALSE(g.sess.Token.empty());

  bool called = false;
  con().call("GET", "/api/admin/users", std::nullopt, [&](adminReply) { called = true; });
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_FALSE(called);
  EXPECT_TRUE(g.sess.Token.empty());
  EXPECT_TRUE(g.sess.Username.empty());
  EXPECT_EQ(g.me.ID, 0u);
  EXPECT_EQ(g.sess.LoginURL, url());
  EXPECT_EQ(login().status, "Your session ended. Please sign in again.");
  EXPECT_TRUE(login().statusBad);
}

// The status line: "Working..." while calls are under way and no status
// is set; an act's failure in red, emptied when the next act starts.
TEST_F(consoleTest, StatusLineWorkingAndErrors) {
  signInSigrid();
  openConsole();
  con().call("GET", "/api/admin/users", std::nullopt, nullptr);
  con().call("GET", "/api/admin/users", std::nullopt, nullptr);
  EXPECT_EQ(con().pending, 2);
  frame();
  shotAs("status-working");
  EXPECT_GT(pixels({24, H - 28.0, 200, 20}, colDim), 0);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  con().act("POST", "/api/admin/users/99/ban", json{{"banned", true}, {"reason", "testing"}}, nullptr);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(con().status, "There is no such account.");
  EXPECT_TRUE(con().statusBad);
  frame();
  shotAs("status-error");
  EXPECT_GT(pixels({24, H - 28.0, 300, 20}, colBad), 0);
  con().act("GET", "/api/admin/users", std::nullopt, nullptr);
  EXPECT_TRUE(con().status.empty());
  EXPECT_FALSE(con().statusBad);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
}

// The switch on: the page's texts read "[hidden]" and measure so; a text
// field shows its real value; after the draw, and on the hub, nothing is
// masked. The switch is kept in the settings.
TEST_F(consoleTest, HideSwitchMasksPagesButNotFieldsOrHome) {
  signInSigrid();
  openConsole();
  std::string seen;
  adminTabs[tabUsers].draw = [&](adminScene&, Image& dst, rect r) {
    seen = mask("mail ada@example.test now");
    drawText(dst, "mail ada@example.test now", r.x + 16, r.y + 16, 15, colText);
    kit.setValue("t.mail", "ada@example.test");
    kit.field("t.mail", "Mail", 60).draw(dst, {r.x + 16, r.y + 80, 300, 30}, false);
  };
  frame();
  EXPECT_EQ(seen, "mail ada@example.test now");
  int plainInk = inked({40, 98 + 80, 300, 30});

  clickIn({150, 16, 40, 30});  // the switch
  EXPECT_TRUE(con().hide);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).HideConfidential);
  frame();
  shotAs("hide-on");
  EXPECT_EQ(seen, "mail [hidden] now");
  EXPECT_FALSE(hideOn);
  EXPECT_EQ(inked({40, 98 + 80, 300, 30}), plainInk);  // the field as before

  // A new console starts from the kept switch; the hub after it is not masked.
  openConsole();
  EXPECT_TRUE(con().hide);
  clickIn({static_cast<double>(W) - 124, 14, 100, 34});
  ASSERT_TRUE(g.sceneIs("homeScene"));
  frame();
  EXPECT_FALSE(hideOn);
  EXPECT_EQ(mask("ada@example.test"), "ada@example.test");
}

}  // namespace
}  // namespace qm::desk
