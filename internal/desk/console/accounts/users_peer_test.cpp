// The Users tab against the local peer: the search, its filters and paging,
// choosing accounts while replies are slow, and a world moderator's refusal.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kAdminPassword = "sigrid signs twice";
constexpr const char* kAdminSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";
constexpr const char* kModPassword = "moss keeps the peace";
constexpr const char* kModSecret = "Y4A5UI5PEAHJ7F6H7XYJL73FNGZ4QWTR";

class usersPeerTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installConsoleFrame();
    installConsoleAccounts();
    g.w = 1600;
    g.h = 900;
    screen = canvas(1600, 900);
    kit.recording = true;
  }
  void TearDown() override {
    adminTabs = {};
    adminAreas = {};
    hideOn = false;
    signInTest::TearDown();
  }
  void as(const char* login, const char* password, const char* secret) {
    roomInStep();
    auto code = qm::peer::totpAt(*qm::peer::unbase32(secret), peer_->nowMs() / 30000);
    auto s = client_.LoginWith(ctx(), login, password, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, login};
    g.setScene(newAdminScene(g));
    ASSERT_TRUE(idle());
  }
  void fillAccounts(int n) {
    auto r = ctl_->Post("/__peer/admin/fill-accounts", json{{"count", n}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  void stall(const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  adminScene& console() { return dynamic_cast<adminScene&>(*g.current); }
  usersTab& users() { return *console().users; }
  bool idle() {
    return drainUntil([&] {
      frame();
      return console().pending == 0;
    });
  }
  // Clicks the button noted under note, scrolling the list first when the
  // button lies below the window.
  void press(const std::string& note) {
    kit.scroll("u.list").y = 0;
    kit.noted.clear();
    frame();
    rect r = kit.noted[note];
    ASSERT_GT(r.w, 0) << note;
    if (r.y + r.h > g.h - 60) {
      kit.scroll("u.list").y += r.y - g.h / 2.0;
      kit.noted.clear();
      frame();
      r = kit.noted[note];
    }
    frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& r : users().rows) out.push_back(r.value("username", ""));
    return out;
  }
};

TEST_F(usersPeerTest, SearchFiltersAndPagesToTheEnd) {
  fillAccounts(120);
  as("sigrid", kAdminPassword, kAdminSecret);
  ASSERT_TRUE(users().loaded);
  EXPECT_EQ(users().total, 120);
  EXPECT_EQ(users().rows.size(), 50u);
  EXPECT_EQ(users().search.key, "/api/admin/users?limit=50&offset=0&q=");
  EXPECT_EQ(console().worldName["w1"], "Aldermoor");
  shot("console/accounts/users");

  press("u.next");
  ASSERT_TRUE(idle());
  press("u.next");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 100);
  EXPECT_EQ(users().countLine(), "120 accounts  -  101-120 of 120");
  EXPECT_EQ(users().rows.size(), 20u);
  press("u.next");  // disabled: nothing starts
  EXPECT_EQ(console().pending, 0);
  press("u.prev");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 50);

  // A filter change searches from the first page; "Any staff" finds the staff.
  kit.setChoice("u.f.role", "staff");
  users().offset = 0;
  users().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().search.key, "/api/admin/users?limit=50&offset=0&q=&role=staff");
  EXPECT_EQ(names(), (std::vector<std::string>{"moss", "sigrid", "mira"}));
  kit.setChoice("u.f.sort", "name");
  users().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(names(), (std::vector<std::string>{"mira", "moss", "sigrid"}));
  press("u.clear");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().total, 120);

  // Enter in the search box searches the text from the first page.
  users().offset = 50;
  kit.setValue("u.q", "  grace ");
  kit.focusOn("u.q");
  enter();
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().offset, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"grace"}));
  EXPECT_EQ(users().countLine(), "1 account  -  1-1 of 1");

  kit.setValue("u.q", "nobody-is-called-this");
  press("u.search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().countLine(), "No account matches.");
  shot("console/accounts/users-empty");
}

TEST_F(usersPeerTest, NarrowShowsOneSideAtATime) {
  as("sigrid", kAdminPassword, kAdminSecret);
  g.w = 800;
  screen = canvas(800, 900);
  kit.noted.clear();
  shot("console/accounts/users-narrow");
  EXPECT_GT(kit.noted["u.search"].w, 0);
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().prof);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.search"), 0u);  // the page alone
  EXPECT_GT(kit.noted["u.notices"].w, 0);
}

TEST_F(usersPeerTest, OnlyTheNewestSearchAndTheChosenProfileApply) {
  as("sigrid", kAdminPassword, kAdminSecret);
  // The first search is slow; the second one, started after it, answers
  // first, and the first's late reply must not bring its rows back.
  stall("/api/admin/users", 600);
  users().load(console());
  kit.setValue("u.q", "hana");
  users().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(names(), (std::vector<std::string>{"hana"}));

  // A second account chosen while the first one's profile is slow.
  stall("/api/admin/users/1001", 600);
  users().open(console(), 1001);
  frame();
  users().open(console(), 1003);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().prof);
  EXPECT_EQ(users().prof->value("username", ""), "mira");
  EXPECT_EQ(users().sel, 1003);

  // Choosing another shows "Loading..." at once; choosing the same again
  // keeps the page and its status line.
  users().msg = "Done: kept";
  users().open(console(), 1003);
  EXPECT_TRUE(users().prof);
  EXPECT_EQ(users().msg, "Done: kept");
  users().open(console(), 1002);
  EXPECT_FALSE(users().prof);
  EXPECT_EQ(users().msg, "");
  frame();
  shot("console/accounts/profile-loading");
  ASSERT_TRUE(idle());
  shot("console/accounts/profile");
}

TEST_F(usersPeerTest, AWorldModeratorIsRefused) {
  as("moss", kModPassword, kModSecret);
  EXPECT_TRUE(users().loaded);
  EXPECT_TRUE(console().statusBad);
  EXPECT_EQ(console().status, "This needs full staff rights.");
  EXPECT_EQ(users().countLine(), "No account matches.");
}

}  // namespace
}  // namespace qm::desk
