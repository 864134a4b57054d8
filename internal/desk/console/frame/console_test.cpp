#include "internal/desk/console/frame/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "crypto.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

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
    std::string code = peer::totpAt(*peer::unbase32(testing::kSigridSecret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), "sigrid", testing::kSigridPassword, code, nullptr);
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
  // The next times reads of the users' list are answered 401.
  void answer401(int times) {
    auto r = ctl_->Post("/__peer/script",
                        json{{"path", "/api/admin/users"},
                             {"answer", {{"status", 401}, {"body", {{"error", "unauthorized"}}}}},
                             {"times", times}}
                            .dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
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
  EXPECT_TRUE(testing::textShown(screen, "Admin", 28, colGold, {20, 10, 120, 44}));
  EXPECT_TRUE(testing::textShown(screen, "Hide confidential: OFF", 16, colText, {140, 10, 260, 44}));
  // The fixture's three waiting bans on the Management button.
  EXPECT_TRUE(testing::textShown(screen, "Management (3)", 16, colText, {24, 56, 600, 34}));
  EXPECT_FALSE(testing::textShown(screen, "Management (4)", 16, colText, {24, 56, 600, 34}));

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
      if (i == 2 && k == 0) {
        shotAs("menu-group");
        // The list under the button, in the menu's order.
        const rect list{b.x, b.y + 36, 220, 34.0 * 7 + 6};
        EXPECT_TRUE(testing::textShown(screen, "Pending deletions", 16, colText, {list.x, list.y + 68, list.w, 34}));
        EXPECT_TRUE(testing::textShown(screen, "Bans (3)", 16, colText, {list.x, list.y + 204, list.w, 34}));
      }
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
      if (t == tabAlerts) {
        shotAs("menu-narrow");
        EXPECT_TRUE(testing::textShown(screen, "Management", 14, colDim, {24, 170, 200, 40}));
        EXPECT_TRUE(testing::textShown(screen, "Daily rewards (master)", 16, colText, {24, 600, 752, 40}));
        EXPECT_TRUE(testing::textShown(screen, "Hide confidential: OFF", 16, colText, {24, 1000, 752, 44}));
      }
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
  // "Open world" makes Worlds current directly, without its opening action,
  // and opens the alert's world; "Open Bans" goes through openTab.
  std::vector<std::string> worldsOpened;
  std::vector<int> tabsOpened;
  adminAreas.openWorld = [&](adminScene&, const std::string& w) { worldsOpened.push_back(w); };
  adminTabs[tabWorlds].open = [&](adminScene&) { tabsOpened.push_back(tabWorlds); };
  adminTabs[tabBans].open = [&](adminScene&) { tabsOpened.push_back(tabBans); };
  clickIn({static_cast<double>(W) - 190, top + 26 - 3, 130, 24});
  EXPECT_EQ(con().tab, tabWorlds);
  EXPECT_EQ(worldsOpened, std::vector<std::string>{"w1"});
  clickIn({static_cast<double>(W) - 190, top + 52 - 3, 130, 24});
  EXPECT_EQ(con().tab, tabBans);
  EXPECT_EQ(tabsOpened, std::vector<int>{tabBans});

  resize(800, 700);
  frame();
  shotAs("alerts-narrow");
  EXPECT_TRUE(testing::textShown(screen, "High priority alerts (5) - open", 15, colBad, {24, 98, 752, 34}));
  EXPECT_TRUE(testing::textShown(screen, "Management: Bans (3)", 16, colText, {24, 54, 752, 38}));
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
  answer401(2);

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

// A dialog belongs to the console that asked it: a 401 that ends the session
// under an open confirmation answers it as cancelled while the console still
// lives, and the sign-in screen neither shows it nor lets Enter confirm it
// into the console that is gone. The console's boxes go with it.
TEST_F(consoleTest, ADialogOpenWhenA401ArrivesEndsWithTheConsole) {
  signInSigrid();
  openConsole();
  answer401(1);
  kit.field("users.search", "Search", 60).value = "sigrid";  // a box the console drew

  int answers = 0;
  bool confirmed = false;
  ask("Ban the account?", "Ban", "", false, "", [&c = con(), &answers, &confirmed](bool ok, const std::string&) {
    ++answers;
    confirmed = ok;
    c.status = ok ? "banned" : "kept";  // as a page's answer writes into its console
  });
  con().call("GET", "/api/admin/users", std::nullopt, {});
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(kit.fields.count("users.search"), 0u);

  frame();  // the console ends here
  press(engine::Key::Enter);
  press(engine::Key::Enter);
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(kit.modal);
}

// Nothing one staff member typed or chose is there for the next account:
// after Back and Sign out, and after a session that ended on a 401 when
// another account signs in (the same account keeps what it filled).
TEST_F(consoleTest, NothingTypedIsLeftForTheNextAccount) {
  auto fill = [&] {
    kit.field("u.q", "Search", 60).value = "ada";  // a box the console drew
    kit.setChoice("u.f.role", "moderator");  // a filter of the list
    kit.setCheck("u.f.banned", true);
    const void* was = kit.scope;
    kit.scope = nullptr;  // a box filled for a screen not made yet
    kit.setValue("bk.budget", "abc");
    kit.scope = was;
  };
  auto leftOver = [&] {
    std::string left;
    for (const auto& [id, f] : kit.fields)
      if (id == "u.q" || id == "bk.budget") left += id + "=" + f.value + " ";
    if (!kit.choice("u.f.role").empty()) left += "u.f.role ";
    if (kit.checks.contains("u.f.banned")) left += "u.f.banned ";
    return left;
  };
  auto moss = [&] {
    std::string code = peer::totpAt(*peer::unbase32(testing::kMossSecret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), "moss", testing::kMossPassword, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.beginSession({url(), s->Token, "moss"});
  };

  signInSigrid();
  const session sigrid = g.sess;
  const auth::Account me = g.me;
  g.beginSession(sigrid, me);
  openConsole();
  fill();
  answer401(1);
  con().call("GET", "/api/admin/users", std::nullopt, {});
  ASSERT_TRUE(waitFor("loginScene"));
  g.beginSession(sigrid, me);
  EXPECT_EQ(leftOver(), "bk.budget=abc u.f.role u.f.banned ") << "the same account signing in again keeps them";
  moss();
  EXPECT_EQ(leftOver(), "");

  openConsole();
  fill();
  leaveAdmin(g);
  frame();
  g.signOut();
  EXPECT_EQ(leftOver(), "");
}

// A reply of a console that has just left runs no more, so it cannot open a
// dialog over the screen that took its place.
TEST_F(consoleTest, AReplyOfAConsoleThatLeftOpensNoDialog) {
  signInSigrid();
  openConsole();
  std::weak_ptr<char> alive = con().life;
  g.post([this] { g.setScene(newLoginScene(g)); });
  g.post([this, alive] {
    if (alive.lock()) confirm("Restart the world?", "Restart", "", [] {});
  });
  ASSERT_TRUE(g.Update().has_value());
  EXPECT_TRUE(g.sceneIs("loginScene"));
  EXPECT_TRUE(alive.expired());
  EXPECT_FALSE(kit.modal);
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
  EXPECT_GT(pixels({statusLineX(g), H - 28.0, 200, 20}, colDim), 0);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  con().act("POST", "/api/admin/users/99/ban", json{{"banned", true}, {"reason", "testing"}}, nullptr);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(con().status, "There is no such account.");
  EXPECT_TRUE(con().statusBad);
  frame();
  shotAs("status-error");
  EXPECT_GT(pixels({statusLineX(g), H - 28.0, 300, 20}, colBad), 0);
  con().act("GET", "/api/admin/users", std::nullopt, nullptr);
  EXPECT_TRUE(con().status.empty());
  EXPECT_FALSE(con().statusBad);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
}

// The status line is the page's: it stands beside the version corner, not
// over it; another tab or window empties it; and a failed act of a page
// left behind says nothing on the page shown now.
TEST_F(consoleTest, StatusLineBelongsToThePageShown) {
  signInSigrid();
  openConsole();
  const std::string refusal = "The refund limit and the number of days are whole numbers.";
  for (const auto& [w, h] : {std::pair{1600, 900}, std::pair{1280, 720}, std::pair{700, 600}}) {
    resize(w, h);
    con().say(refusal, true);
    std::vector<layoutNote> notes;
    layoutNotes = &notes;
    g.current->update(g);
    screen.fill(colBG);
    g.Draw(screen);  // with the corner the shell draws over every scene
    layoutNotes = nullptr;
    testing::saveShot(screen, "status-beside-corner-" + std::to_string(w));
    int shown = 0;
    for (const layoutNote& n : notes) shown += n.kind == layoutNote::text && n.what == refusal;
    EXPECT_EQ(shown, 1) << w;
    for (const std::string& f : layoutFaults(notes))
      EXPECT_EQ(f.find("whole numbers"), std::string::npos) << w << ": " << f;
  }
  resize(1600, 900);

  struct change {
    const char* name;
    std::function<void()> go;
  } changes[] = {
      {"another tab", [&] { con().openTab(tabAlerts); }},
      {"a window opened", [&] { con().gpop = adminPop{"premium", "Premium", {}}; }},
      {"the window closed", [&] { con().closePop(); }},
      {"the alert bar's jump to Worlds", [&] { con().tab = tabWorlds; }},
  };
  // The areas hear which page or window was left, once per change.
  std::vector<std::string> left;
  onPlaceLeft([&](adminScene&, const std::string& from) { left.push_back(from); });
  for (const change& c : changes) {
    con().say(refusal, true);
    frame();
    EXPECT_EQ(con().status, refusal) << c.name << ": kept while the page stays";
    left.clear();
    const std::string before = con().place();
    c.go();
    frame();
    frame();
    EXPECT_EQ(con().status, "") << c.name;
    EXPECT_FALSE(con().statusBad) << c.name;
    EXPECT_EQ(left, std::vector<std::string>{before}) << c.name;
  }

  // A refusal that comes back after its page was left: not on this page;
  // on the page that asked it, shown.
  con().openTab(tabUsers);
  frame();
  con().act("POST", "/api/admin/users/99/ban", json{{"banned", true}, {"reason", "testing"}}, nullptr);
  con().openTab(tabBans);
  frame();
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  frame();
  EXPECT_EQ(con().status, "");
  con().act("POST", "/api/admin/users/99/ban", json{{"banned", true}, {"reason", "testing"}}, nullptr);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(con().status, "There is no such account.");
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
  EXPECT_TRUE(testing::textShown(screen, "mail [hidden] now", 15, colText, {24, 200, 500, 80}));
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

// In the admin app the console replaces the home hub, its Back reads
// "Sign out" and signs out; on the desktop Back goes to the hub.
TEST_F(consoleTest, LeavingAndTheAdminApp) {
  signInSigrid();
  g.cfg.AdminApp = true;
  g.setScene(newHomeScene(g));
  // The application's own tick turns the hub into a console.
  ASSERT_TRUE(g.Update());
  ASSERT_TRUE(g.sceneIs("adminScene"));
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  frame();
  EXPECT_GT(inked({static_cast<double>(W) - 124, 14, 100, 34}), 0);
  clickIn({static_cast<double>(W) - 124, 14, 100, 34});
  EXPECT_TRUE(g.sess.Token.empty());
  EXPECT_FALSE(g.sceneIs("adminScene"));
  g.cfg.AdminApp = false;
}

struct testOverlay : adminOverlay {
  int windows = 0, closed = 0;
  void closeTopOverlay() override {
    ++closed;
    --windows;
  }
  void drawOverlays(adminScene&, Image&, double, double) override {}
  bool overlayOpen() const override { return windows > 0; }
};

// Escape acts on the first of: an open overlay (a focused field first, then
// its top window), the drop-down, the pop-up (a focused field first), a
// focused field; only then it leaves, and never in the admin app. While an
// overlay or a pop-up is open the page is not ticked.
TEST_F(consoleTest, EscapeOrder) {
  signInSigrid();
  openConsole();
  testOverlay ov;
  adminAreas.activeOverlay = [&](adminScene&) { return &ov; };
  int ticks = 0;
  adminTabs[tabUsers].tick = [&](adminScene&) { ++ticks; };
  auto focusField = [&] {
    kit.field("t.f", "F", 10);
    kit.focusOn("t.f");
  };

  ov.windows = 2;
  focusField();
  press(engine::Key::Escape);
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_EQ(ov.closed, 0);
  press(engine::Key::Escape);
  EXPECT_EQ(ov.closed, 1);
  frame();
  EXPECT_EQ(ticks, 0);  // the overlay holds the tick
  ov.windows = 0;
  frame();
  EXPECT_EQ(ticks, 1);

  con().menuOn = true;
  con().menuAt = 2;
  press(engine::Key::Escape);
  EXPECT_FALSE(con().menuOn);
  EXPECT_TRUE(g.sceneIs("adminScene"));

  con().gpop = adminPop{"t", "Test", nullptr};
  focusField();
  ticks = 0;
  press(engine::Key::Escape);
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(con().gpop);
  press(engine::Key::Escape);
  EXPECT_FALSE(con().gpop);
  EXPECT_EQ(ticks, 0);

  // A world pop-up closes at once, focus or not.
  std::string worldKey = "plan";
  con().tab = tabWorlds;
  adminAreas.worldPopupKey = [&](adminScene&) { return worldKey; };
  adminAreas.closeWorldPopup = [&](adminScene&) { worldKey.clear(); };
  focusField();
  press(engine::Key::Escape);
  EXPECT_TRUE(worldKey.empty());
  con().tab = tabUsers;

  focusField();
  press(engine::Key::Escape);
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(g.sceneIs("adminScene"));

  g.cfg.AdminApp = true;
  press(engine::Key::Escape);
  EXPECT_TRUE(g.sceneIs("adminScene"));
  g.cfg.AdminApp = false;
  press(engine::Key::Escape);
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

// One Escape closes only the top-most thing: a page's open drop-down list
// (not the console), a list in a pop-up (not the pop-up), a dialog over a
// pop-up (not the pop-up), a dialog over the page (not the console).
TEST_F(consoleTest, EscapeClosesTheTopMostListOrDialogOnly) {
  signInSigrid();
  openConsole();
  kit.open["page.kind"] = true;
  press(engine::Key::Escape);
  EXPECT_FALSE(kit.open.contains("page.kind"));
  ASSERT_TRUE(g.sceneIs("adminScene"));

  con().gpop = adminPop{"t", "Test", nullptr};
  kit.open["pop.kind"] = true;
  press(engine::Key::Escape);
  EXPECT_FALSE(kit.open.contains("pop.kind"));
  EXPECT_TRUE(con().gpop);
  confirm("Post this note?", "Post note", "", [] {});
  press(engine::Key::Escape);
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(con().gpop) << "the dialog over the pop-up closes alone";
  press(engine::Key::Escape);
  EXPECT_FALSE(con().gpop);

  bool answered = false, ok = true;
  ask("Why?", "Undo the ban", "good", true, "Reason", [&](bool yes, const std::string&) {
    answered = true;
    ok = yes;
  });
  press(engine::Key::Escape);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(g.sceneIs("adminScene"));
  press(engine::Key::Escape);
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

// The labels of the top menu and the rows of its buttons.
TEST_F(consoleTest, TopLabelsDotsAndRows) {
  adminScene s(g);
  s.alerts = {json{{"kind", "ban_waiting"}, {"count", 3}}};
  struct Case {
    int tab;
    int entry;
    const char* label;
    bool dot;
  };
  for (auto c : {Case{tabUsers, 2, "Management (3)", true}, Case{tabUsers, 0, "Users", false},
                 Case{tabUsers, 3, "Config", false}, Case{tabBans, 2, "Management: Bans (3)", true},
                 Case{tabNewWorld, 1, "Worlds", false}, Case{tabHistory, 2, "Management (3)", true},
                 Case{tabScaling, 4, "Machines: Scaling", false}}) {
    s.tab = c.tab;
    EXPECT_EQ(topLabel(s, c.entry), c.label) << c.tab << " " << c.entry;
    EXPECT_EQ(adminTopDot(s, c.entry), c.dot) << c.tab << " " << c.entry;
  }
  EXPECT_EQ(groupOf(tabNewWorld), 1);
  EXPECT_EQ(groupOf(tabHistory), 1);
  s.alerts.push_back(json{{"kind", "capacity"}});
  s.tab = tabAlerts;
  EXPECT_EQ(topLabel(s, 2), "Management: Alerts (2)");
  EXPECT_EQ(tabLabel(s, tabEmoji), "Emoji");
  // Bad counts read as nothing.
  s.alerts = {json{{"kind", "ban_waiting"}, {"count", "lots"}}, json("not an alert")};
  EXPECT_EQ(bansWaiting(s), 0);
  EXPECT_EQ(tabLabel(s, tabBans), "Bans");

  // Rows, against figures worked out by hand from the labels' widths at
  // size 15 (Users 40.05, Worlds 48.41, Management 93.38, Config 48.14,
  // Machines 67.45; a group adds 30): one row of the five takes 411.42 + 5
  // pads, which must fit in W - 174. Otherwise pad 14 and rows of room W -
  // 174, then W - 48; a button wider than its row's room stands alone in it.
  s.alerts.clear();
  struct Rows {
    int tab;
    double W;
    int rows;
    double pad;
  };
  for (auto c : {
           Rows{tabUsers, 1600, 1, 30}, Rows{tabUsers, 760, 1, 30},
           Rows{tabUsers, 710, 1, 24},  // fits at 24, not at 26
           Rows{tabUsers, 705, 1, 22}, Rows{tabUsers, 626, 1, 8},
           Rows{tabUsers, 625, 2, 14},  // not even at 8
           Rows{tabUsers, 600, 2, 14}, Rows{tabUsers, 300, 3, 14},
           // "Config: Daily rewards (master)" is 262.09 wide at pad 14, more
           // than the 252 of a later row at 300: it has a row of its own,
           // and Machines starts the next.
           Rows{tabDailyMaster, 300, 4, 14},
           Rows{tabDailyMaster, 500, 2, 14},  // Config and Machines share row 2
           Rows{tabAlerts, 760, 1, 24},       // "Management: Alerts" is 53 wider
       }) {
    s.tab = c.tab;
    auto r = tabRows(s, c.W);
    EXPECT_EQ(r.rows, c.rows) << c.tab << " at " << c.W;
    EXPECT_EQ(r.pad, c.pad) << c.tab << " at " << c.W;
  }
}

// 900 px is wide, 899 narrow; the pop-up window's geometry at 700 and 1600
// px; a world pop-up of a key nobody knows says so.
// A page's button that opens a window takes the frame's click: the window,
// drawn in that same frame, must not also see it (it would tick or press
// whatever of it lies under the button).
TEST_F(consoleTest, TheClickThatOpensAWindowDoesNotReachIt) {
  signInSigrid();
  setAlerts(json::array());
  openConsole();
  int opened = 0, sawClick = 0;
  rect btn{};
  adminTabs[tabBackups].draw = [&](adminScene& s, Image& dst, rect area) {
    pane p = beginPane(dst, "t.page", area);
    const bool pressed = p.button("Open the window");
    btn = p.lastBtn;
    if (pressed) {
      ++opened;
      s.gpop = adminPop{"t.win", "A window", [&](adminScene&, pane&) {
                          if (pendingClick.ok) ++sawClick;
                        }};
    }
    p.end();
  };
  con().openTab(tabBackups);
  frame();
  ASSERT_GT(btn.w, 0);
  frame(static_cast<int>(btn.x + btn.w / 2), static_cast<int>(btn.y + btn.h / 2));
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(con().gpop);
  EXPECT_EQ(sawClick, 0);
}

TEST_F(consoleTest, WidthsAndPopups) {
  signInSigrid();
  setAlerts(json::array());
  openConsole();
  for (int w : {900, 899}) {
    resize(w, 700);
    frame();
    bool narrow = w < 900;
    // The narrow page button's gold outline across the width at y 54.
    EXPECT_EQ(screen.at(w / 2, 54) == colGold, narrow) << w;
    EXPECT_EQ(con().roomW, w);
  }
  resize(W, H);
  frame();
  shotAs("later-page");
  EXPECT_GT(pixels({40, 110, 300, 24}, colDim), 0);

  testing::expectRect(popupRect(700, 800), {12, 100, 676, 670});
  testing::expectRect(popupRect(1600, 900), {160, 100, 1280, 770});
  testing::expectRect(popupRect(760, 800), {76, 100, 608, 670});

  for (int w : {1600, 700}) {
    resize(w, 800);
    con().gpop = adminPop{"demo", "A pop-up", [](adminScene&, pane& p) { p.body("The pop-up's content."); }};
    frame();
    shotAs(w == 700 ? "popup-700" : "popup");
    double left = w == 700 ? 12 : 160;
    EXPECT_EQ(screen.at(static_cast<int>(left), 300), colGold) << w;
    EXPECT_EQ(screen.at(static_cast<int>(w - left - 1), 300), colGold) << w;
    // A modal over the pop-up disables its Close.
    rect close = popupRect(w, 800);
    close = {close.x + close.w - 106, 109, 92, 32};
    confirm("Sure?", "Yes", "", [] {});
    clickIn(close);
    EXPECT_TRUE(con().gpop) << w;
    kit.modal.reset();
    clickIn(close);
    EXPECT_FALSE(con().gpop) << w;
  }

  resize(W, H);
  std::string key = "mystery";
  con().tab = tabWorlds;
  adminAreas.worldPopupKey = [&](adminScene&) { return key; };
  adminAreas.worldPopupName = [](adminScene&) { return std::string("Aldermoor"); };
  std::string drawnKey;
  adminAreas.worldPopupDraw = [&](adminScene&, const std::string& k, pane& p) {
    drawnKey = k;
    if (k != "plan") return false;
    p.body("Loading...");
    return true;
  };
  frame();
  EXPECT_EQ(drawnKey, "mystery");
  EXPECT_GT(pixels({140, 160, 400, 30}, colDim), 0);  // Nothing to show for "mystery".
  // While a pop-up is open the console neither ticks its page nor reloads alerts.
  int ticks = 0;
  adminTabs[tabWorlds].tick = [&](adminScene&) { ++ticks; };
  con().alertsAt = {};
  size_t asked = requestsTo("GET", "/api/admin/alerts").size();
  frame();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(con().pending, 0) << "no call was started";
  // Once the pop-up is gone the due reload goes out, and the page ticks.
  key.clear();
  frame();
  EXPECT_EQ(ticks, 1);
  EXPECT_GT(con().pending, 0);
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(requestsTo("GET", "/api/admin/alerts").size(), asked + 1);
}

// Menus open and close by their buttons: a group clicked twice closes its
// drop-down, another group moves it; the narrow page button flips its menu;
// the narrow menu's hide row follows the switch at once.
TEST_F(consoleTest, MenusToggleAndTheNarrowHideRow) {
  signInSigrid();
  setAlerts(json::array());
  openConsole();
  clickIn(topButton(2));
  EXPECT_TRUE(con().menuOn);
  EXPECT_EQ(con().menuAt, 2);
  clickIn(topButton(3));
  EXPECT_TRUE(con().menuOn);
  EXPECT_EQ(con().menuAt, 3);
  clickIn(topButton(3));
  EXPECT_FALSE(con().menuOn);
  clickIn(topButton(4));
  EXPECT_TRUE(con().menuOn);
  frame(600, 600);  // a click beside the list and the bar closes it
  EXPECT_FALSE(con().menuOn);
  // From New world (inside the Worlds page) the Worlds button leads back.
  con().tab = tabNewWorld;
  clickIn(topButton(1));
  EXPECT_EQ(con().tab, tabWorlds);

  resize(800, 1100);
  frame();
  clickIn({24, 54, 200, 38});
  EXPECT_TRUE(con().menuOn);
  EXPECT_EQ(con().menuAt, -1);
  clickIn({24, 54, 200, 38});
  EXPECT_FALSE(con().menuOn);
  clickIn({24, 54, 200, 38});
  const double hideRow = 100 + 36.0 * 25 + 4;
  clickIn({28, hideRow, 200, 32});
  EXPECT_TRUE(con().hide);
  EXPECT_TRUE(con().menuOn);
  int before = pixels({28, hideRow, 772 - 28, 32}, colText);
  clickIn({28, hideRow, 200, 32});
  EXPECT_FALSE(con().hide);
  EXPECT_NE(pixels({28, hideRow, 772 - 28, 32}, colText), before);  // "ON" became "OFF"
}

// The list and detail view: both side by side from 900 px, else the list
// alone or the page with a back button that clears the choice.
TEST_F(consoleTest, SplitView) {
  adminScene s(g);
  Image dst = canvas(1000, 600);
  rect area{24, 100, 952, 466};
  bool chosen = true;
  auto back = [&] { chosen = false; };
  s.roomW = 900;
  auto both = splitView(s, dst, chosen, "Accounts", back, area, 400);
  EXPECT_TRUE(both.showList && both.showPage);
  testing::expectRect(both.list, {25, 101, 400, 464});
  testing::expectRect(both.page, {24 + 408, 101, 952 - 409, 464});
  EXPECT_EQ(dst.at(24 + 404, 300), colLine);
  s.roomW = 899;
  auto one = splitView(s, dst, chosen, "Accounts", back, area, 400);
  EXPECT_FALSE(one.showList);
  testing::expectRect(one.page, {25, 138, 950, 427});
  clickAt(40, 120);
  splitView(s, dst, chosen, "Accounts", back, area, 400);
  EXPECT_FALSE(chosen);
  pendingClick = {};
  auto list = splitView(s, dst, chosen, "Accounts", back, area, 400);
  EXPECT_TRUE(list.showList);
  EXPECT_FALSE(list.showPage);
  testing::expectRect(list.list, {25, 101, 950, 464});
}

// Each kind's row text; an inactive staff member without titles is
// "staff", one who never signed in gets the sentence with the age.
TEST(alertRowText, EveryKind) {
  struct Case {
    json alert;
    const char* text;
  };
  const Case cases[] = {
      {{{"kind", "ban_waiting"}, {"world_name", "Aldermoor"}, {"detail", "3 wait"}}, "Aldermoor: 3 wait"},
      {{{"kind", "world_overdue"}, {"world_name", "Brightfen"}, {"detail", "is late"}},
       "Brightfen is late: launch it so it can open."},
      {{{"kind", "staff_action"}, {"world_name", "Aldermoor"}, {"detail", "2 reports"}},
       "Aldermoor: 2 reports. Open the world to read them."},
      {{{"kind", "capacity"}, {"machine", "eu-2"}, {"detail", "disk full"}}, "URGENT, eu-2: disk full"},
      {{{"kind", "ledger"}, {"detail", "twice"}}, "LEDGER: twice"},
      {{{"kind", "backup_late"}, {"detail", "late"}}, "BACKUPS: late"},
      {{{"kind", "staff_inactive"}, {"username", "moss"}, {"titles", json::array()}, {"days", 12}, {"never", true}},
       "Staff member moss (staff) has never logged in; the account was made 12 days ago."},
      {{{"kind", "x"}, {"username", "mira"}, {"titles", {"Super admin", "Mod"}}, {"days", 45.7}, {"since", 0}},
       "Staff member mira (Super admin, Mod) has been inactive for 45 days (last active -)."},
      // A "never" of another type reads as false (it threw, ending the console).
      {{{"kind", "x"}, {"username", "mira"}, {"days", 3}, {"never", 1767225607.256}, {"since", 0}},
       "Staff member mira (staff) has been inactive for 3 days (last active -)."},
      {{{"kind", "zone_failed"}, {"world_name", "W"}, {"attempts", "3"}, {"since", 0}},
       "EMERGENCY: W cannot take new players (3 joins refused since -): no zone is open and a new one could not be "
       "made."},
  };
  for (const auto& c : cases) EXPECT_EQ(alertRowText(c.alert), c.text) << c.alert.dump();
}

// The switch empties the wrap cache and still switches when the settings
// cannot be written.
TEST_F(consoleTest, SetHideWithoutAWritableStateFolder) {
  adminScene s(g);
  std::string file = (std::filesystem::temp_directory_path() / ("qm-hide-" + std::to_string(::getpid()))).string();
  std::ofstream(file) << "not a folder";
  g.cfg.StateDir = file + "/state";
  wrapCached("some text to wrap", 15, 100);
  ASSERT_FALSE(kit.wrap.empty());
  s.setHide(true);
  EXPECT_TRUE(s.hide);
  EXPECT_TRUE(kit.wrap.empty());
  flushPrefs();
  EXPECT_FALSE(loadPrefs(g.cfg.StateDir).HideConfidential);
  std::filesystem::remove(file);
}

// The switch is seen at once, by the frame and by whoever reads the
// settings; the file holds the last choice once the writer is done.
TEST_F(consoleTest, SetHideSwitchesAtOnceAndTheFileKeepsTheLastChoice) {
  adminScene s(g);
  for (bool on : {true, false, true}) {
    s.setHide(on);
    EXPECT_EQ(s.hide, on);
    EXPECT_EQ(loadPrefs(g.cfg.StateDir).HideConfidential, on);
  }
  flushPrefs();
  std::ifstream in(prefsPath(g.cfg.StateDir));
  const auto j = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.value("hide_confidential", false), true);
}

// A call carries the session it started with.
TEST_F(consoleTest, ACallKeepsTheTokenItStartedWith) {
  signInSigrid();
  openConsole();
  std::string own = g.sess.Token;
  bool ok = false;
  con().call("GET", "/api/admin/users", std::nullopt, [&](adminReply r) { ok = r.has_value(); });
  g.sess.Token = "not-a-token";
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_TRUE(ok);
  g.sess.Token = own;
}

// A world moderator gets the Admin row and the console; the alerts are
// for full staff, so the refused load leaves the bar empty and says nothing.
TEST_F(consoleTest, AModeratorOpensTheConsoleWithoutAlerts) {
  std::string code =
      peer::totpAt(*peer::unbase32("Y4A5UI5PEAHJ7F6H7XYJL73FNGZ4QWTR"), peer_->nowMs() / 30000);
  auto s = client_.LoginWith(ctx(), "moss", "moss keeps the peace", code, nullptr);
  ASSERT_TRUE(s) << s.error().text();
  g.sess = {url(), s->Token, "moss"};
  g.me = *client_.Me(ctx(), s->Token);
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !dynamic_cast<homeScene&>(*g.current).loading; }));
  frame();
  clickIn(dynamic_cast<homeScene&>(*g.current).button("admin"));
  ASSERT_TRUE(g.sceneIs("adminScene"));
  ASSERT_TRUE(drainUntil([&] { return con().pending == 0; }));
  EXPECT_EQ(requestsTo("GET", "/api/admin/alerts").size(), 1u);
  EXPECT_TRUE(con().alerts.empty());
  EXPECT_TRUE(con().status.empty());
  EXPECT_EQ(con().selfID, 1014);
}

// A page's order completes the same way on every page: the table holds what
// the page gives (a success text or none) and what the answer is.
TEST(postedTest, CompletesOnThePageLine) {
  struct page {
    bool busy = true;
    std::string msg = "before";
    bool bad = true;
    int thens = 0;
  };
  const auto line = [](page& p) { return postLine{&p.busy, &p.msg, &p.bad}; };
  const auto then = [](page& p, const json& r) {
    ++p.thens;
    if (r.contains("to")) p.msg = "sent to " + r["to"].get<std::string>();
  };
  struct outcome {
    const char* name;
    std::optional<std::string> done;
    adminReply reply;
    std::string msg;
    bool bad;
    int thens;
  };
  const std::vector<outcome> cases = {
      {"refused", "Saved.", std::unexpected(auth::Error(auth::APIError{409, "busy", "Another order runs.", ""})),
       "Another order runs.", true, 0},
      {"refused with a code only", std::nullopt, std::unexpected(auth::Error(auth::APIError{400, "bad_body", "", ""})),
       "bad_body", true, 0},
      {"taken with a text", "Saved.", json::object(), "Saved.", false, 1},
      {"taken, then writes", std::nullopt, json{{"to", "ann"}}, "sent to ann", false, 1},
      {"taken, the line kept", std::nullopt, json::object(), "before", false, 1},
  };
  for (const outcome& c : cases) {
    auto p = std::make_shared<page>();
    posted(p, line, c.done, then)(c.reply);
    EXPECT_FALSE(p->busy) << c.name;
    EXPECT_EQ(p->msg, c.msg) << c.name;
    EXPECT_EQ(p->bad, c.bad) << c.name;
    EXPECT_EQ(p->thens, c.thens) << c.name;
  }
  // A page without a busy flag, and one that is gone: the latter's answer is dropped.
  auto keep = std::make_shared<page>();
  posted(keep, [](page& p) { return postLine{nullptr, &p.msg, &p.bad}; }, "Done.")(json::object());
  EXPECT_TRUE(keep->busy);
  EXPECT_EQ(keep->msg, "Done.");
  // A page that shows something else now: only its flag goes off.
  for (const adminReply& r : {adminReply(json::object()), adminReply(std::unexpected(auth::Error("auth: down")))}) {
    auto moved = std::make_shared<page>();
    posted(moved, [](page& p) { return postLine{&p.busy, nullptr, &p.bad}; }, "Done.", then)(r);
    EXPECT_FALSE(moved->busy);
    EXPECT_EQ(moved->msg, "before");
    EXPECT_TRUE(moved->bad);
    EXPECT_EQ(moved->thens, 0);
  }
  int ran = 0;
  auto gone = std::make_shared<page>();
  adminDone late = posted(gone, [&ran](page& p) {
    ++ran;
    return postLine{&p.busy, &p.msg, &p.bad};
  }, "Done.");
  gone.reset();
  late(json::object());
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace qm::desk
