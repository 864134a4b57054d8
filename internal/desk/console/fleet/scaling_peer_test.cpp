// The Scaling tab against the local peer as the two-factor super
// administrator: the overview with the Max set and refused, its rows
// clicked in their order and the tools row drawn; reloads paused
// under a category window that keeps what is typed across reloads, hides
// while its category is gone and closes by Escape; the pages with their
// machine cards and the controller; an older load held back that does not
// undo a newer budget; and a world moderator who sees the peer's refusal.
#include <gtest/gtest.h>

#include "internal/desk/kit/table.h"
#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kScaling = "/api/admin/scaling";

class scalingPeerTest : public testing::fleetPeerTest {
 protected:
  void open(const char* login = "sigrid", const char* password = testing::kSigridPassword,
            const char* secret = testing::kSigridSecret) {
    fleetPeerTest::open(login, password, secret);
    ASSERT_TRUE(tab().loaded);
  }
  machinesView& ov() { return console().prov->ov; }
  void press(const std::string& paneID, const std::string& note) {
    pressIn(paneID, note);
    ASSERT_TRUE(idle());
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  double budgetOf(const std::string& key) { return tab().category(key).value("budget_usd", -1.0); }
  // Whether the last frame laid out exactly this text.
  static bool drawn(const std::string& text) {
    for (const auto& [k, v] : kit.wrap)
      if (k.s == text) return true;
    return false;
  }
  // Lets every repeated load of the tab be due now.
  void allDue() {
    tab().loads.p.at -= 30s;
    ov().loads.p.at -= 30s;
    tab().ctl.loads.p.at -= 30s;
  }
};

TEST_F(scalingPeerTest, TheOverviewAndTheOverallMax) {
  open();
  ASSERT_TRUE(tab().err.empty()) << tab().err;
  ASSERT_TRUE(ov().data);
  EXPECT_EQ(kit.value("sc.max"), "100");  // filled once from the server
  EXPECT_EQ(tab().machinesFor(console(), "world").size(), 4u);  // the fixture's "auto" machine too
  shot("console/fleet/overview");

  const std::size_t before = writes().size();
  for (const char* bad : {"abc", "-5", "$ 1O0"}) {
    kit.setValue("sc.max", bad);
    press("scaling", "sc.setmax");
    EXPECT_EQ(tab().msg, "Type the Max as a number of dollars, for example 150, or 0 for none.") << bad;
    EXPECT_TRUE(tab().bad);
  }
  EXPECT_EQ(writes().size(), before);

  kit.setValue("sc.max", "$ 150");
  press("scaling", "sc.setmax");
  EXPECT_EQ(tab().msg, "The Max is set.");
  EXPECT_FALSE(tab().bad);
  ASSERT_EQ(writes().size(), before + 1);
  EXPECT_EQ(writes().back()["path"], "/api/admin/spin/max");
  EXPECT_EQ(writes().back()["body"], json({{"max_usd", 150.0}}));
  // The record is loaded again; the box keeps what was typed.
  EXPECT_EQ(tab().data->value("max_usd", 0.0), 150);
  EXPECT_EQ(kit.value("sc.max"), "$ 150");

  // A failed reload shows its error and keeps the record; the next good one clears it.
  script({{"path", kScaling},
          {"method", "GET"},
          {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "The fleet is being moved."}}}}}});
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().err, "The fleet is being moved.");
  ASSERT_TRUE(tab().data);
  EXPECT_EQ(tab().data->value("max_usd", 0.0), 150);
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().err.empty());
}

// The overview's Fleet tools row names the open provisioning alerts in the
// bad colour, and its plain words while there are none.
TEST_F(scalingPeerTest, TheToolsRowTellsOfOpenAlerts) {
  open();
  ASSERT_TRUE(console().prov->data);
  cell c = scalingTab::toolsTriggerCell(console());
  EXPECT_EQ(c.t, "1 alert(s) open");  // the fixture's urgent machine alert
  EXPECT_EQ(c.c, colBad);
  kit.wrap.clear();
  frame();
  EXPECT_TRUE(drawn("1 alert(s) open"));
  EXPECT_FALSE(drawn("Agents, limits, hand-made"));
  shot("console/fleet/overview-alerts");

  (*console().prov->data)["alerts"] = json::array();
  c = scalingTab::toolsTriggerCell(console());
  EXPECT_EQ(c.t, "Agents, limits, hand-made");
  EXPECT_EQ(c.c, colDim);
  kit.wrap.clear();
  frame();
  EXPECT_TRUE(drawn("Agents, limits, hand-made"));
}

// The overview's rows as the screen shows them: the categories in the
// record's order, then World machines, the Controller and the Fleet tools,
// each row's button opening its own page.
TEST_F(scalingPeerTest, TheOverviewRowsOpenTheirPagesInOrder) {
  open();
  frame();
  // The row buttons: runs of button-coloured pixels down the table's last
  // column, below the page's own controls.
  std::vector<std::pair<int, int>> buttons;  // x, y of each button's middle, top to bottom
  const int w = screen.width(), h = screen.height();
  for (int y = h / 3; y < h; ++y) {
    int at = -1;
    for (int x = w * 7 / 10; x < w - 80 && at < 0; ++x)
      if (testing::near(screen.at(x, y), colButton, 2)) at = x;
    if (at < 0) continue;
    if (buttons.empty() || y > buttons.back().second + 2) buttons.push_back({at + 10, y});
    else buttons.back().second = y;  // the run goes on: its last row so far
  }
  for (auto& b : buttons) b.second -= 10;  // from the run's foot to its middle
  const std::vector<std::string> pages = {"login", "general", "storage", "world", "controller", "tools"};
  ASSERT_EQ(buttons.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    frame(buttons[i].first, buttons[i].second);
    EXPECT_EQ(tab().page, pages[i]) << i;
    ASSERT_TRUE(idle());
    tab().page.clear();
    frame();
  }
}

TEST_F(scalingPeerTest, ACategoryWindowPausesReloadsAndKeepsWhatIsTyped) {
  open();
  tab().openPage(console(), "general");
  ASSERT_TRUE(idle());
  press("sc.page.general", "sc.settings");
  ASSERT_EQ(tab().open, "general");
  EXPECT_EQ(kit.value("sc.budget"), "0");
  shot("console/fleet/category-general-open");

  // Nothing reloads while the window is open.
  const int scalingLoads = asked(kScaling), machineLoads = asked("/api/admin/machines");
  allDue();
  frame();
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(asked(kScaling), scalingLoads);
  EXPECT_EQ(asked("/api/admin/machines"), machineLoads);

  // A reload that comes anyway leaves the form alone.
  kit.setValue("sc.budget", "77");
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("sc.budget"), "77");

  // The category leaves the record: the window hides, and comes back with it.
  json without = *tab().data;
  json cats = json::array();
  for (const json& c : without["categories"])
    if (c["key"] != "general") cats.push_back(c);
  without["categories"] = cats;
  script({{"path", kScaling}, {"method", "GET"}, {"answer", {{"status", 200}, {"body", without}}}});
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_FALSE(tab().windowOpen());
  EXPECT_FALSE(adminAreas.scalingPopupOpen(console()));
  EXPECT_EQ(tab().open, "general");
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().windowOpen());
  EXPECT_EQ(kit.value("sc.budget"), "77");

  // Escape drops the focus first, then closes; the reloads come back.
  kit.focusOn("sc.budget");
  escape();
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(tab().windowOpen());
  escape();
  EXPECT_FALSE(tab().windowOpen());
  allDue();
  frame();
  ASSERT_TRUE(idle());
  EXPECT_GT(asked(kScaling), scalingLoads + 2);

  // Opening it anew fills the form from the server again.
  tab().openCategory(console(), "general");
  EXPECT_EQ(kit.value("sc.budget"), "0");
  tab().open.clear();

  // A folded section's window leads to its own settings.
  press("sc.page.general", "sc.folded.sql");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "SQL servers");
  press("gp.core.sql", "sc.settings.sql");
  EXPECT_FALSE(console().gpop);
  EXPECT_EQ(tab().open, "sql");
  EXPECT_EQ(kit.value("sc.budget"), "100");
  shot("console/fleet/category-sql");
}

TEST_F(scalingPeerTest, AnOlderLoadHeldBackDoesNotUndoANewerBudget) {
  open();
  ASSERT_EQ(budgetOf("storage"), 5);

  // A load made now, from the old budget, that arrives after the save.
  script({{"path", kScaling}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 1500}});
  const int loads = asked(kScaling), built = lateBuilt();
  tab().load(console());
  // The peer has answered it from the old state, and holds the answer back.
  ASSERT_TRUE(drainUntil([&] { return lateBuilt() > built; }));
  EXPECT_EQ(asked(kScaling), loads + 1);
  tab().saveBudget(console(), "storage", " $70 ");
  ASSERT_TRUE(drainUntil([&] { return !tab().busy; }));
  EXPECT_EQ(tab().msg, "Saved.");
  EXPECT_EQ(budgetOf("storage"), 70);
  EXPECT_EQ(writes().back()["body"], json({{"category", "storage"}, {"usd", 70.0}}));

  // One load in flight: no second one while the first is out.
  allDue();
  frame();
  EXPECT_EQ(asked(kScaling), loads + 1);
  tab().loads.p.at = poller::clock::now();  // no poll due while the old answer comes
  ASSERT_TRUE(idle());
  EXPECT_EQ(budgetOf("storage"), 70);  // the old answer came and was dropped
  EXPECT_TRUE(tab().err.empty());

  // The next load is taken as usual.
  allDue();
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(asked(kScaling), loads + 2);
  EXPECT_EQ(budgetOf("storage"), 70);
}

TEST_F(scalingPeerTest, PagesShowTheirMachinesAndTheController) {
  open();
  tab().openPage(console(), "login");
  ASSERT_TRUE(idle());
  std::vector<std::string> keys;
  for (const json& m : tab().machinesFor(console(), "login")) keys.push_back(m["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"m-login-1", "m-gen-1"}));
  kit.wrap.clear();
  frame();
  for (const char* t : {"Login server on qm-login-1 (a dedicated login machine; the whole machine counts).",
                        "Login server on qm-general-1, shared with other services: it uses 12% of the processor and "
                        "30% of the memory, and that share counts."})
    EXPECT_TRUE(drawn(t)) << t;
  EXPECT_TRUE(drawn(machinesUpdatedText(ov().at)));
  EXPECT_FALSE(drawn(noMachinesText("login")));
  shot("console/fleet/page-login");

  tab().openPage(console(), "world");
  kit.wrap.clear();
  frame();
  EXPECT_TRUE(drawn(machinesUpdatedText(ov().at)));
  // The member lines are the login page's only.
  EXPECT_FALSE(drawn("Login server on qm-login-1 (a dedicated login machine; the whole machine counts)."));
  // A world's part of its machine is named by the world.
  const std::vector<cardRow> rows = cardRows(ov().machine("m-world-1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "world Aldermoor");
  shot("console/fleet/page-world");
  // A click on a card selects its machine.
  kit.scroll("sc.page.world").y = 0;
  frame(800, 470);
  EXPECT_EQ(ov().sel, "m-world-1");

  tab().openPage(console(), "controller");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().ctl.data);
  EXPECT_EQ(tab().controllerOverviewCells().trigger, "suggested: create one");
  shot("console/fleet/controller-none-overview");

  json withOne = *tab().ctl.data;
  withOne["controller"] = {{"name", "qm-controller-1"}, {"shape", "VM.Standard.E2.1.Micro"}};
  withOne["status"] = {{"started", 1772719629000}, {"targets", {"qm-edge-1"}}, {"open", json::array()}};
  withOne["status_age_secs"] = 60;
  script({{"path", "/api/admin/controller"}, {"method", "GET"}, {"answer", {{"status", 200}, {"body", withOne}}}});
  // On the controller page the record is reloaded every 4 s.
  tab().ctl.loads.p.at -= 5s;
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().controllerOverviewCells().trigger, "watching, all reachable");
  shot("console/fleet/controller-watching");

  press("sc.page.controller", "sc.back");
  EXPECT_TRUE(tab().page.empty());

  // A list without login machines, while the monitoring service is down:
  // the count of none, the members still told, the monitor's reason above.
  json bare = *ov().data;
  bare["machines"] = json::array();
  bare["monitor_error"] = "timed out";
  script({{"path", "/api/admin/machines"}, {"method", "GET"}, {"answer", {{"status", 200}, {"body", bare}}},
          {"times", 1}});
  tab().openPage(console(), "login");
  ov().loads.p.at -= 30s;
  frame();
  ASSERT_TRUE(idle());
  kit.wrap.clear();
  frame();
  for (const std::string& t :
       {noMachinesText("login"),
        std::string("The monitoring service: timed out (the load of a machine without an agent is not known)."),
        std::string("Login server on qm-login-1 (a dedicated login machine; the whole machine counts).")})
    EXPECT_TRUE(drawn(t)) << t;
  EXPECT_FALSE(drawn(machinesUpdatedText(ov().at)));
  shot("console/fleet/page-login-none");
}

// Signed in without two-factor, a staff member with every right changes
// nothing in the fleet: the Max, a category's settings, the core pair's and
// the controller's changes are greyed before the click, the server's
// sentence once in view at 1280 x 720 on each page and window; nothing is
// asked or sent, and what was typed stays.
TEST_F(scalingPeerTest, WithoutTwoFactorEveryChangeIsGreyedWithTheReason) {
  smallWindow();
  open("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  const std::string no = "Turn on two-factor sign-in before you change anything here.";
  const std::size_t before = writes().size();
  kit.setValue("sc.max", "150");
  press("scaling", "sc.setmax");
  EXPECT_EQ(kit.value("sc.max"), "150");
  kit.scroll("scaling").y = 0;
  expectOnceInView(no);
  struct step {
    const char* page;
    const char* opener;  // a window of the page, or none
    std::vector<const char*> notes;
  };
  for (const step& st : std::vector<step>{
           {"general", "sc.settings", {"sc.savetrigger", "sc.startnow"}},
           {"general", "", {"core.setup", "core.recover"}},
           {"controller", "", {"ctl.create"}},
       }) {
    tab().openPage(console(), st.page);
    ASSERT_TRUE(idle());
    const std::string paneID = std::string("sc.page.") + st.page;
    std::string in = paneID;
    if (*st.opener) {
      press(paneID, st.opener);
      ASSERT_TRUE(tab().windowOpen()) << st.opener;
      in = "sc.pop." + tab().open;
      kit.setValue("sc.budget", "77");
    }
    int pressed = 0;
    for (const char* note : st.notes) {
      kit.noted.clear();
      frame();
      if (kit.noted[note].w <= 0) continue;  // this record does not offer it
      press(in, note);
      ++pressed;
      EXPECT_FALSE(kit.modal) << note;
      EXPECT_FALSE(console().gpop) << note;
    }
    EXPECT_GT(pressed, 0) << st.page << " " << st.opener;
    kit.scroll(in).y = 0;
    EXPECT_GT(drawnInView(no).w, 0) << st.page << " " << st.opener;
    shot(("console/fleet/without-two-factor-" + std::string(st.page) + (*st.opener ? "-window" : "")).c_str());
    if (*st.opener) {
      EXPECT_EQ(kit.value("sc.budget"), "77");
      escape();
      ASSERT_FALSE(tab().windowOpen());
    }
  }
  EXPECT_EQ(writes().size(), before);
}

TEST_F(scalingPeerTest, AWorldModeratorSeesThePeersRefusal) {
  open("moss", testing::kMossPassword, testing::kMossSecret);  // a moderator of w1
  EXPECT_EQ(tab().err, "This needs full staff rights.");
  EXPECT_FALSE(tab().data);
  EXPECT_EQ(ov().err, "This needs full staff rights.");
  shot("console/fleet/overview-error");

  const std::size_t before = writes().size();
  kit.setValue("sc.max", "150");
  tab().setMax(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "This needs full staff rights.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(writes().size(), before);
}

}  // namespace
}  // namespace qm::desk
