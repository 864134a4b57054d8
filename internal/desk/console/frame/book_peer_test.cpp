// The alert book and the log viewer against the local peer, as the
// two-factor super administrator and as a world moderator.
#include <gtest/gtest.h>

#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/frame/logs.h"
#include "internal/desk/console/frame/zone_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class bookPeerTest : public testing::consolePeerTest {
 protected:
  void as(const char* login, const char* password, const char* secret) { signInConsole(login, password, secret); }
  alertBookTab& book() { return *console().alertbk; }
  // Clicks the button noted under label, scrolling the page's pane first
  // when the button lies below the window.
  void press(const std::string& label) { pressIn("alerts", label); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (auto& r : book().rows) out.push_back(r.value("id", ""));
    return out;
  }
};

TEST_F(bookPeerTest, FilteredPagedAStormOpenedResolvedAndReopened) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  console().openTab(tabAlerts);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(book().loaded) << book().err;
  EXPECT_EQ(ids(), (std::vector<std::string>{"al-120", "al-119", "al-118", "al-117", "al-116", "al-130", "al-129", "al-128", "al-127", "al-126", "al-125", "al-124"}));
  EXPECT_EQ(book().open, 12);
  EXPECT_EQ(book().resolve, 122);
  book().sel = "al-117";
  frame();
  shot("console/frame/alertbook");
  {
    // The count line and a row's cells as drawn.
    const rect page{24, 300, 1552, 560};
    EXPECT_TRUE(testing::textShown(screen, "12 open, 122 resolved in all.", 13, colDim, page));
    EXPECT_TRUE(testing::textShown(screen, "Trade over the limit x3", 13, colText, page));
    EXPECT_TRUE(testing::textShown(screen, "ada / Aldermoor", 13, colText, page));
  }
  // The selected alert's detail below the list, the page scrolled to it.
  kit.scroll("alerts").y = 1e6;
  frame();
  shot("console/frame/alertbook-detail");
  {
    const rect detail{24, 400, 1552, 460};
    EXPECT_TRUE(testing::textShown(screen, "Earlier alert", 13, colDim, detail));
    EXPECT_TRUE(testing::textShown(screen, "al-101", 14, colText, detail));
    EXPECT_TRUE(testing::textShown(screen, "No comments yet.", 13, colDim, detail));
    EXPECT_FALSE(testing::textShown(screen, "Happened", 13, colDim, detail)) << "al-117 happened once";
  }

  // Both states: a first page of 100, then the older ones appended.
  kit.setChoice("al.status", "");
  ASSERT_TRUE(idle());
  ASSERT_EQ(book().rows.size(), 100u);
  press("Show older");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().rows.size(), 134u);
  EXPECT_EQ(book().next, "");
  // The 30 s rule brings the first page back.
  book().at -= std::chrono::seconds(31);
  adminTabs[tabAlerts].tick(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().rows.size(), 100u);

  kit.setValue("al.q", "  brightfen ");
  press("Search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().query, "brightfen");
  EXPECT_EQ(ids(), (std::vector<std::string>{"al-117", "al-129", "al-101"}));
  press("Clear search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("al.q"), "");
  kit.setChoice("al.status", "open");
  ASSERT_TRUE(idle());

  // The storm's folded alerts, and back with the filter as it was.
  book().sel = "al-118";
  frame();
  press("Show the folded alerts");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().rollup, "al-118");
  ASSERT_EQ(book().rows.size(), 44u);
  EXPECT_EQ(book().rows[0]["id"], "fs-1");
  shot("console/frame/alertbook-storm");
  {
    const rect head{24, 280, 1552, 80};
    EXPECT_TRUE(testing::textShown(screen, "Folded alerts of al-118", 16, colText, head));
    EXPECT_TRUE(testing::textShown(screen, "Back to the alerts", 14, colText, head));
    EXPECT_FALSE(testing::textShown(screen, "Show:", 13, colDim, head)) << "no filters in the folded view";
  }
  press("Back to the alerts");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().rollup, "");
  EXPECT_EQ(kit.choice("al.status"), "open");
  EXPECT_EQ(book().rows.size(), 12u);

  // Resolved with a note: it leaves the open list, the line stays.
  book().sel = "al-120";
  frame();
  kit.setValue("al.note", "  handled by hand ");
  press("Mark resolved");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().msg, "al-120 is resolved.");
  EXPECT_FALSE(book().bad);
  EXPECT_EQ(ids(), (std::vector<std::string>{"al-119", "al-118", "al-117", "al-116", "al-130", "al-129", "al-128", "al-127", "al-126", "al-125", "al-124"}));
  EXPECT_EQ(kit.value("al.note"), "");
  auto writes = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["path"], "/api/admin/alert-book/al-120/resolve");
  EXPECT_EQ(writes[0]["body"], json({{"note", "handled by hand"}}));

  kit.setChoice("al.status", "resolved");
  ASSERT_TRUE(idle());
  frame();
  kit.setValue("al.comment", "   ");
  frame();
  press("Add comment");  // only blanks: the button is disabled
  ASSERT_TRUE(idle());
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body).size(), 1u);
  press("Reopen");
  ASSERT_TRUE(idle());
  EXPECT_EQ(book().msg, "al-120 is open again.");
  writes = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1]["body"], json({{"note", ""}}));
}

// A filter chosen while the last read is under way is read at once; the
// older read's reply, coming later, does not land in the new list.
TEST_F(bookPeerTest, ANewFilterReadsAtOnceAndTheOlderReplyIsDropped) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(idle());
  console().openTab(tabAlerts);
  frame();
  ASSERT_EQ(book().filter, book().key("open", ""));
  ASSERT_GT(console().pending, 0);
  kit.setChoice("al.status", "resolved");
  frame();
  EXPECT_EQ(book().filter, book().key("resolved", ""));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(book().err.empty()) << book().err;
  ASSERT_EQ(book().rows.size(), 100u);
  for (const auto& a : book().rows) EXPECT_EQ(a.value("status", ""), "resolved") << a.value("id", "");
}

// An alert's id goes into the action's path as one escaped segment: a
// slash cannot reach another alert or path, and a dots-only id sends nothing.
TEST_F(bookPeerTest, AnAlertIdIsOnePathSegment) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(idle());
  alertBookTab& b = book();
  b.act(console(), "al-116/../al-120", "resolve", {{"note", ""}}, "done");
  ASSERT_TRUE(idle());
  EXPECT_EQ(b.msg, "There is no such alert.");
  EXPECT_TRUE(b.bad);
  b.act(console(), "..", "resolve", {{"note", ""}}, "done");
  EXPECT_TRUE(b.bad);
  EXPECT_NE(b.msg, "done");
  EXPECT_EQ(console().pending, 0);
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body), json::array());
}

// mira is staff without two-factor sign-in: the console knows it from her
// account, says so before anything is sent, and what she typed stays.
TEST_F(bookPeerTest, WithoutTwoFactorTheRefusalComesFirstAndTheTextStays) {
  roomInStep();
  auto in = client_.LoginWith(ctx(), "mira", "staff keys open doors", "", nullptr);
  ASSERT_TRUE(in) << in.error().text();
  g.sess = {url(), in->Token, "mira"};
  g.setScene(newAdminScene(g));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(console().twoFactor);
  console().openTab(tabAlerts);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(book().loaded) << book().err;
  book().sel = "al-120";
  frame();
  const std::string refusal = "Turn on two-factor sign-in before you change anything here.";
  struct tc {
    const char* box;
    const char* typed;
    const char* button;
  } cases[] = {{"al.comment", "Looking at it.", "Add comment"}, {"al.note", "moved on", "Mark resolved"}};
  for (const tc& c : cases) {
    book().msg.clear();
    kit.setValue(c.box, c.typed);
    press(c.button);
    ASSERT_TRUE(idle());
    EXPECT_EQ(book().msg, refusal) << c.button;
    EXPECT_TRUE(book().bad) << c.button;
    EXPECT_EQ(kit.value(c.box), c.typed) << c.button;
  }
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body), json::array());
  EXPECT_EQ(requestsTo("POST", "/api/admin/alert-book/al-120/comment").size(), 0u);
}

TEST_F(bookPeerTest, AModeratorIsRefusedTheAlertBook) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabAlerts);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(book().loaded);
  EXPECT_EQ(book().err, "This needs full staff rights.");
  EXPECT_TRUE(book().rows.empty());
}

class logPeerTest : public bookPeerTest {
 protected:
  testing::localZone zone_;
  // The panel alone in a pane of its own, under the console's calls.
  void panelFrame(logPanel& l, int x = -1, int y = -1) {
    if (x >= 0) pendingClick = {x, y, true};
    screen.fill(colBG);
    pane p = beginPane(screen, "logs", {20, 20, 1200, 820});
    l.draw(console(), p);
    p.end();
    endFrame();
  }
  bool settledPanel(logPanel& l) {
    return drainUntil([&] {
      panelFrame(l);
      return console().pending == 0;
    });
  }
  void pressIn(logPanel& l, const std::string& label) {
    kit.noted.clear();
    panelFrame(l);
    rect r = kit.noted[label];
    ASSERT_GT(r.w, 0) << label;
    if (r.y + r.h > 820) {
      kit.scroll("logs").y += r.y - 400;
      kit.noted.clear();
      panelFrame(l);
      r = kit.noted[label];
    }
    panelFrame(l, int(r.x + r.w / 2), int(r.y + r.h / 2));
    kit.scroll("logs").y = 0;
  }
};

TEST_F(logPeerTest, DayBoundsAndLoadMore) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(idle());
  logPanel l{.id = "u.log", .params = {{"account", {"1001"}}}, .worlds = {"w1", "w2"}};
  ASSERT_TRUE(settledPanel(l));
  ASSERT_EQ(l.entries.size(), 50u) << l.msg;
  EXPECT_TRUE(l.more);
  pressIn(l, "u.log.more");
  ASSERT_TRUE(settledPanel(l));
  EXPECT_EQ(l.entries.size(), 64u);
  EXPECT_FALSE(l.more);
  hideOn = true;
  panelFrame(l);
  hideOn = false;
  testing::saveShot(screen, "console/frame/logs");
  // The confidential values hidden, the others as they came.
  const rect table{20, 120, 1200, 120};
  EXPECT_TRUE(testing::textShown(screen, "ip: [hidden] [c] device: [hidden]", 13, colText, table));
  EXPECT_TRUE(testing::textShown(screen, "result: changed", 13, colText, table));
  EXPECT_FALSE(testing::textShown(screen, "203.0.113.7", 13, colText, table));
  panelFrame(l);
  EXPECT_TRUE(testing::textShown(screen, "ip: 203.0.113.7 [c] device: desktop", 13, colText, table));

  // Day bounds from local days, one hour east of UTC; a later start finds nothing.
  kit.setValue("u.log.from", "2020-01-01");
  kit.setValue("u.log.to", "2099-12-31");
  pressIn(l, "u.log.filter");
  ASSERT_TRUE(settledPanel(l));
  EXPECT_EQ(l.entries.size(), 50u);
  kit.setValue("u.log.from", "2099-12-31");
  pressIn(l, "u.log.filter");
  ASSERT_TRUE(settledPanel(l));
  EXPECT_TRUE(l.entries.empty());
  EXPECT_EQ(l.msg, "No entries match this filter.");

  // Reset restores the order and reads again, with no filter left.
  kit.setChoice("u.log.order", "oldest");
  pressIn(l, "u.log.reset");
  ASSERT_TRUE(settledPanel(l));
  EXPECT_EQ(kit.choice("u.log.order"), "newest");
  EXPECT_EQ(kit.value("u.log.from"), "");
  EXPECT_EQ(l.entries.size(), 50u);
  EXPECT_EQ(l.entries[0]["kind"], "account.login");
}

// A host drops its panel (another account opened) while a read is under
// way: the reply that comes later goes nowhere.
TEST_F(logPeerTest, AReplyForADroppedPanelGoesNowhere) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  ASSERT_TRUE(idle());
  const size_t before = requestsTo("GET", "/api/admin/logs").size();
  std::unique_ptr<logPanel> l(new logPanel{.id = "u.log", .params = {{"account", {"1001"}}}});
  logPanel kept{.id = "w.log", .params = {{"account", {"1001"}}}};
  l->load(console(), true);
  kept.load(console(), true);
  EXPECT_EQ(console().pending, 2);
  l.reset();
  ASSERT_TRUE(idle());
  // Both reads were answered; the kept panel took its own reply.
  EXPECT_EQ(requestsTo("GET", "/api/admin/logs").size(), before + 2);
  EXPECT_TRUE(kept.loaded);
  EXPECT_EQ(kept.entries.size(), 50u) << kept.msg;
}

}  // namespace
}  // namespace qm::desk
