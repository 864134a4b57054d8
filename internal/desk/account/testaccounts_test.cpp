/*
 * Runs the test accounts scene from opening to deletion on top of the signInTest fixture, checking
 * the session, the list, the status text and the requests sent. The fixture's helpers simulate
 * input, draw frames and drain background work until the scene's loading and busy flags fall.
 * Scenes are opened through global hooks, which are set up before a test and cleared after it. Two
 * tests work with a signed-in session; the one on canMake sets the fields of a scene by hand.
 */
#include "internal/desk/account/testaccounts.h"

#include <gtest/gtest.h>

#include "internal/desk/account/account.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr const char* kTessPassword = "tests of my own";

class testAccountsTest : public testing::signInTest {
 protected:
  void SetUp() override {
    // The base goes first, and the two openers are assigned after installAccountHooks so that
    // nothing it installs can replace them.
    signInTest::SetUp();
    installAccountHooks();
    openWorldChooser = [](Game& g) { g.setScene(std::make_unique<worldsStand>()); };
    openHomeScene = [](Game& g) { g.setScene(newHomeScene(g)); };
  }
  // The hooks and shownTime are globals that outlive the fixture, so they are reset here before
  // the base is taken down.
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    openTestAccounts = nullptr;
    openWorldChooser = nullptr;
    openHomeScene = nullptr;
    shownTime = {};
    signInTest::TearDown();
  }
  // The world chooser's stand-in: the test only sees that it opened.
  struct worldsStand : scene {
    void update(Game&) override {}
    void draw(Game&, Image&) override {}
    const char* typeName() const override { return "worldsScene"; }
  };
  // A reference cast: it throws std::bad_cast when another scene is current, so check sceneIs
  // first where the scene may have changed.
  testAccountsScene& ta() { return dynamic_cast<testAccountsScene&>(*g.current); }
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  // A failed ASSERT here ends this helper alone; the calling test goes on.
  void open() {
    openTestAccounts(g);
    ASSERT_TRUE(drainUntil([&] { return !ta().loading; }));
    frame();
  }
  // The button is down for one tick with a frame in it and up for an empty one, so the next press
  // starts from a released button.
  void press() {
    engine::simulateMouseButton(engine::MouseButton::left, true);
    testing::tick([&] { frame(); });
    engine::simulateMouseButton(engine::MouseButton::left, false);
    testing::tick([] {});
  }
  // The hook answers for Escape during one frame and is then put back, or later frames would see
  // Escape again.
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  void settle() {
    // The scene is checked before ta() is called, because the cast would throw once another scene
    // has taken over.
    ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("testAccountsScene") || (!ta().loading && !ta().busy); }));
    frame();
  }
};

// "Make it" needs a name after trimming, room under the limit (0 or less
// counts as 1) and no request under way.
TEST_F(testAccountsTest, MakeItNeedsANameRoomAndQuiet) {
  testAccountsScene s;
  kit.field(testNameBox, "", 24);
  struct Case {
    const char* name;
    int max, entries;
    bool busy, loading, want;
  } cases[] = {
      {"t1", 10, 0, false, false, true},  {"   ", 10, 0, false, false, false}, {"t1", 10, 10, false, false, false},
      {"t1", 0, 0, false, false, true},   {"t1", 0, 1, false, false, false},   {"t1", -3, 0, false, false, true},
      {"t1", 10, 0, true, false, false},  {"t1", 10, 0, false, true, false},
  };
  for (const Case& c : cases) {
    kit.setValue(testNameBox, c.name);
    s.max = c.max;
    // Blank entries will do, since the case is about their number: 10 under a max of 10 is full, 1
    // under a max of 0 is too.
    s.list.assign(std::size_t(c.entries), auth::TestAccount{});
    s.busy = c.busy;
    s.loading = c.loading;
    EXPECT_EQ(s.canMake(), c.want) << "'" << c.name << "' max " << c.max << " entries " << c.entries;
  }
}

// tess has the test permission: she makes one (the name trimmed), plays as
// it (her own session kept aside, the world chooser open), comes back home
// and deletes it after the question.
TEST_F(testAccountsTest, MadePlayedAndDeleted) {
  signIn("tess", kTessPassword);
  const std::string own = g.sess.Token;
  g.me.ID = 1012;
  g.me.Username = "tess";
  // Not open(), which waits for the answer: the limit of 10 has to be seen before one arrives.
  openTestAccounts(g);
  frame();
  EXPECT_EQ(ta().max, 10) << "before the first answer";
  ASSERT_TRUE(drainUntil([&] { return !ta().loading; }));
  EXPECT_TRUE(ta().list.empty()) << ta().status;
  EXPECT_EQ(ta().max, 10);
  EXPECT_EQ(kit.focus, testNameBox) << "the name box has the focus on opening";

  // The name box's click rule: a press outside drops the focus, inside takes it.
  const rect box = ta().layout(g).box;
  mouse = {int(box.x + box.w + 2), int(box.y + 4)};
  press();
  EXPECT_NE(kit.focus, testNameBox);
  mouse = {int(box.x + 2), int(box.y + 4)};
  press();
  EXPECT_EQ(kit.focus, testNameBox);
  mouse = {-1000, -1000};

  kit.setValue(testNameBox, "  tess_t1 ");
  frame();
  clickIn(ta().layout(g).make);
  // Checked before settle(), as the answer replaces this text with the one about the account made.
  EXPECT_EQ(ta().status, "Making tess_t1...");
  settle();
  ASSERT_EQ(ta().list.size(), 1u) << ta().status;
  EXPECT_EQ(ta().list[0].Username, "tess_t1");
  EXPECT_EQ(ta().status, "The test account tess_t1 was made.");
  EXPECT_EQ(kit.value(testNameBox), "");
  EXPECT_EQ(requestsTo("POST", "/api/test-accounts")[0]["body"]["username"], "tess_t1");
  shot("account/tests-list");

  clickIn(ta().playButton(g, 0));
  EXPECT_TRUE(ta().busy);
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("worldsScene"); }));
  EXPECT_EQ(g.testPlay, "tess_t1");
  EXPECT_TRUE(g.testFromMenu);
  EXPECT_EQ(g.sess.Username, "tess_t1");
  EXPECT_NE(g.sess.Token, own);
  EXPECT_EQ(g.me.Username, "tess_t1");
  EXPECT_FALSE(g.me.LegalNeeded);
  // An ASSERT, because the next line dereferences superKept.
  ASSERT_TRUE(g.superKept);
  EXPECT_EQ(g.superKept->sess.Token, own);

  // Kept before backToAdmin puts the own session back; it is used below to show that the test
  // session still works.
  const std::string test = g.sess.Token;
  backToAdmin(g);
  EXPECT_TRUE(g.sceneIs("homeScene"));
  EXPECT_EQ(g.sess.Token, own);
  EXPECT_TRUE(g.testPlay.empty());
  // Going back sends nothing: the test account's session is left as it is.
  EXPECT_TRUE(requestsTo("POST", "/api/logout").empty());
  EXPECT_TRUE(client_.Me(ctx(), test));
  drainFor(std::chrono::milliseconds(100));

  open();
  ASSERT_EQ(ta().list.size(), 1u);
  clickIn(ta().deleteButton(g, 0));
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(form().title, "Delete the test account?");
  EXPECT_EQ(form().lines, std::vector<std::string>{"tess_t1"});
  EXPECT_TRUE(form().danger);
  enter();
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("testAccountsScene"); }));
  // The status is there as soon as the scene is back; the list is checked after settle(), when
  // nothing is loading.
  EXPECT_EQ(ta().status, "The test account tess_t1 was deleted.");
  settle();
  EXPECT_TRUE(ta().list.empty());

  clickIn(ta().back(g));
  EXPECT_TRUE(g.sceneIs("homeScene")) << "home, not the account settings";
  drainFor(std::chrono::milliseconds(100));
}

// A switch that works but whose record cannot be read changes nothing; an
// account without the permission sees the refusal.
TEST_F(testAccountsTest, FailuresLeaveTheSessionAlone) {
  signIn("tess", kTessPassword);
  const std::string own = g.sess.Token;
  open();
  kit.setValue(testNameBox, "tess_t2");
  ta().makeOne(g);
  settle();
  ASSERT_EQ(ta().list.size(), 1u);
  // One GET of the record fails, and times 1 leaves later requests to the same path alone.
  script({{"path", "/api/me"}, {"method", "GET"}, {"times", 1}, {"answer", "unavailable"}});
  ta().playAs(g, ta().list[0]);
  settle();
  ASSERT_TRUE(g.sceneIs("testAccountsScene"));
  EXPECT_TRUE(ta().bad);
  // The prefix is compared, since the error's own text follows it.
  EXPECT_TRUE(ta().status.starts_with("Could not sign in as the test account: ")) << ta().status;
  EXPECT_EQ(g.sess.Token, own);
  EXPECT_TRUE(g.testPlay.empty());
  EXPECT_FALSE(g.superKept);

  signIn("ada", testing::kAdaPassword);
  // A refusal also ends the loading, so open() gets through and the error shows in the status.
  open();
  EXPECT_TRUE(ta().bad);
  EXPECT_EQ(ta().status, "Could not load your test accounts: Test accounts need the test permission.");
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));
  drainFor(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace qm::desk
