#include "internal/desk/start/home.h"

#include <gtest/gtest.h>

#include "internal/desk/start/legal.h"
#include "internal/desk/start/outdated.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The precedence of the notices over account records.
TEST(homeTables, TheFirstNoticeThatAppliesWins) {
  auth::Account held;
  held.OnHold = true;
  held.EmailHold = auth::EmailHold{.On = true};
  auth::Account bounced;
  bounced.EmailHold = auth::EmailHold{.On = true};
  bounced.Deletion = auth::Deletion{.Pending = true};
  bounced.LegalNeeded = true;
  auth::Account offHold = bounced;
  offHold.EmailHold->On = false;
  auth::Account notPending;
  notPending.Deletion = auth::Deletion{.State = "cancelled"};
  notPending.LegalNeeded = true;
  struct Case {
    const char* what;
    const auth::Account& a;
    bool loaded;
    std::string_view want;
  } cases[] = {
      {"held and bounced", held, true, "hold"},
      {"bounced, deleting, legal", bounced, true, "emailhold"},
      {"a hold that is off", offHold, true, "deletion"},
      {"no pending deletion", notPending, true, "legal"},
      {"plain", auth::Account{}, true, ""},
      {"not loaded", held, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(homeNotice(c.a, c.loaded), c.want) << c.what;
}

// One note per upcoming world, by where the time stands between opening and
// being joinable; the hour boundary counts as "about an hour".
TEST(homeTables, NewWorldNotesFollowTheClock) {
  constexpr int64_t now = 1'800'000'000'000;
  homeScene s;
  auto world = [](const char* name, int64_t opens, int64_t eligible) {
    game::World w;
    w.Name = name;
    w.OpensAtMS = opens;
    w.EligibleAtMS = eligible;
    return w;
  };
  struct Case {
    game::World w;
    std::string want;  // empty: no note
  } cases[] = {
      {world("A", now + 10, now + 20), "New world: A opens " + showWeekDayClock(now + 10) + ". You can join it from " +
                                           showWeekDayClock(now + 20) + "."},
      {world("B", now + 10, now + 10), "New world: B opens " + showWeekDayClock(now + 10) + "."},
      {world("C", now - 1, now + 3'600'000),
       "You can join C in about an hour, from " + showWeekDayClock(now + 3'600'000) + "."},
      {world("D", 0, now + 3'600'001), "You can join D from " + showWeekDayClock(now + 3'600'001) + "."},
      {world("E", now - 5, now - 1), ""},
      {world("F", now, now), ""},
  };
  for (const auto& c : cases) {
    s.coming = {c.w};
    auto notes = s.newWorldNotes(now);
    if (c.want.empty()) {
      EXPECT_TRUE(notes.empty()) << c.w.Name;
    } else {
      ASSERT_EQ(notes.size(), 1u) << c.w.Name;
      EXPECT_EQ(notes[0], c.want);
    }
  }
}

// The banner shrinks by 20 only while wider than 420 and too tall for the
// room above the panel.
TEST(homeTables, TheBannerShrinksWhileItDoesNotFit) {
  EXPECT_EQ(homeBannerWidth(1280, 2000, 600, 520, false), 1040);  // room enough: 2 × hub width
  EXPECT_EQ(homeBannerWidth(800, 2000, 600, 520, false), 768);    // the window's width less 32
  EXPECT_EQ(homeBannerWidth(800, 2000, 600, 520, true), 800);     // the phone has no margin
  double tight = homeBannerWidth(1280, 720, 560, 520, false);     // nothing fits: stops at 420 or less
  EXPECT_LE(tight, 420);
  EXPECT_GT(tight, 400);
  // A narrower banner is taller, so one that does not fit at its widest
  // goes all the way down; one pixel of room more keeps it wide.
  double room = homeBannerHeight(1040);
  EXPECT_EQ(homeBannerWidth(1280, 600 + 10 + 32 + room, 600, 520, false), 1040);
  EXPECT_EQ(homeBannerWidth(1280, 600 + 10 + 32 + room - 1, 600, 520, false), 420);
  EXPECT_GT(homeBannerHeight(420), room);
}

class homeTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    kept = {startClock, openWorlds};
    openWorlds = [this](Game&) { ++played; };
  }
  void TearDown() override {
    startClock = kept.clock;
    openWorlds = kept.worlds;
    signInTest::TearDown();
  }
  void tunePeer(qm::peer::PeerOptions& o) override { o.releaseVersion = 2; }

  void setAccount(const char* user, const json& set) {
    auto r = ctl_->Post("/__peer/account", json{{"username", user}, {"set", set}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  homeScene& home() { return dynamic_cast<homeScene&>(*g.current); }
  // Signs in and opens the hub, its account loaded.
  void goHome(const char* user, const char* password) {
    signIn(user, password);
    g.setScene(newHomeScene(g));
    ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
    frame();
  }
  bool has(const char* button) { return home().button(button).w > 0; }
  // Waits for the home scene's requests to settle.
  bool idle() {
    return drainUntil([&] { return g.sceneIs("homeScene") && !home().busy && !home().loading; });
  }

  struct {
    std::function<int64_t()> clock;
    std::function<void(Game&)> worlds;
  } kept;
  int played = 0;
};

TEST_F(homeTest, AdasHubPlaysAndMiraSeesTheStaffButtons) {
  goHome("ada", testing::kAdaPassword);
  EXPECT_EQ(home().status, "");
  EXPECT_EQ(g.me.Username, "ada");
  for (const char* b : {"play", "account", "premium", "options", "signout"}) EXPECT_TRUE(has(b)) << b;
  for (const char* b : {"tests", "admin", "resend", "recheck"}) EXPECT_FALSE(has(b)) << b;
  shot("home");
  clickIn(home().button("play"));
  EXPECT_EQ(played, 1);

  g.setScene(std::make_unique<soonScene>("x"));
  goHome("mira", testing::kMiraPassword);
  EXPECT_TRUE(has("tests"));
  EXPECT_TRUE(has("admin"));
  shot("home-staff");
  // On the phone layout there is no Admin; in test play no Test Accounts.
  g.cfg.Mobile = true;
  g.testPlay = "tester";
  frame();
  EXPECT_FALSE(has("admin"));
  EXPECT_FALSE(has("tests"));
}

// The screens not built yet say so and go back to a new hub.
TEST_F(homeTest, PlaceholdersOpenAndReturn) {
  openWorlds = nullptr;
  goHome("mira", testing::kMiraPassword);
  struct Case {
    const char* button;
    const char* picture;
  } cases[] = {{"play", "soon-worlds"}, {"premium", "soon-premium"}, {"tests", "soon-tests"}, {"admin", "soon-admin"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(g.sceneIs("homeScene"));
    ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
    frame();
    clickIn(home().button(c.button));
    ASSERT_TRUE(g.sceneIs("soonScene")) << c.button;
    shot(c.picture);
    double w = 520, h = 220;
    clickIn({(W - w) / 2 + 30, (H - h) / 2 + h - 72, w - 60, 46});
    EXPECT_TRUE(g.sceneIs("homeScene")) << c.button;
  }
}

TEST_F(homeTest, LoadingAndAFailedLoad) {
  signIn("ada", testing::kAdaPassword);
  script({{"path", "/api/me"}, {"answer", {{"status", 500}, {"body", {{"error", "broken"}, {"message", "Broken."}}}}}});
  g.setScene(newHomeScene(g));
  frame();
  EXPECT_TRUE(home().loading);
  shot("home-loading");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(home().statusBad);
  EXPECT_TRUE(home().status.starts_with("Could not load your account: ")) << home().status;
  frame();
  // No account: Play, Account settings and Premium stay off.
  clickIn(home().button("play"));
  EXPECT_EQ(played, 0);
  EXPECT_TRUE(g.sceneIs("homeScene"));
  shot("home-failed");
}

// A late account answer for a session that ended meanwhile changes nothing.
TEST_F(homeTest, ALateAccountLoadDoesNotLandOnAnotherSession) {
  signIn("ada", testing::kAdaPassword);
  g.setScene(newHomeScene(g));
  g.sess.Token = "another session";
  ASSERT_TRUE(idle());
  EXPECT_EQ(g.me.ID, 0u);
}

TEST_F(homeTest, AnUnverifiedAccountResendsAndChecksAgain) {
  setAccount("ada", {{"email_verified", false}});
  goHome("ada", testing::kAdaPassword);
  for (const char* b : {"resend", "recheck"}) EXPECT_TRUE(has(b)) << b;
  EXPECT_EQ(home().drawn.size(), 7u);
  clickIn(home().button("play"));
  EXPECT_EQ(played, 0);
  shot("home-unverified");
  clickIn(home().button("resend"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(home().status, "A new email is on its way. Look in your inbox and in the spam folder.");
  auto outbox = json::parse(ctl_->Get("/__peer/outbox")->body);
  ASSERT_EQ(outbox.size(), 1u);
  ASSERT_EQ(ctl_->Get("/confirm?token=" + outbox[0]["token"].get<std::string>())->status, 200);
  frame();
  clickIn(home().button("recheck"));
  ASSERT_TRUE(idle());
  frame();
  EXPECT_FALSE(has("resend"));
  clickIn(home().button("play"));
  EXPECT_EQ(played, 1);
}

TEST_F(homeTest, TwoFactorVacationAndNotesKeepTheWorldsLocked) {
  setAccount("ada", {{"two_factor_required", true}});
  goHome("ada", testing::kAdaPassword);
  auto notes = home().notes(g);
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(notes.back().starts_with("Two-factor login is required")) << notes.back();
  clickIn(home().button("play"));
  EXPECT_EQ(played, 0);
  shot("home-2fa");
  clickIn(home().button("account"));
  EXPECT_TRUE(g.sceneIs("soonScene"));

  int64_t end = peer_->nowMs() + 3 * 86'400'000LL;
  setAccount("ada", {{"two_factor_required", false}, {"vacation", {{"state", "active"}, {"end_at", end}}}});
  goHome("ada", testing::kAdaPassword);
  notes = home().notes(g);
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(notes[0].starts_with("You are on vacation until " + showWeekDayClock(end))) << notes[0];
  clickIn(home().button("play"));
  EXPECT_EQ(played, 0);
  shot("home-vacation");

  // The pending note and the worlds to come: the planned world and the one
  // not yet joinable.
  setAccount("ada", {{"vacation", nullptr}});
  g.note = "Your password was changed.";
  goHome("ada", testing::kAdaPassword);
  ASSERT_TRUE(drainUntil([&] { return home().coming.size() == 2; }));
  frame();  // laid out with the notes
  notes = home().notes(g);
  ASSERT_EQ(notes.size(), 3u) << json(notes).dump();
  // In the list's order.
  EXPECT_TRUE(notes[0].starts_with("You can join Glimmerholt from ")) << notes[0];
  EXPECT_TRUE(notes[1].starts_with("New world: Ironmarsh Spring Cup opens ")) << notes[1];
  EXPECT_EQ(notes[2], g.note);
  clickIn(home().button("play"));
  EXPECT_EQ(played, 1);
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(drainUntil([&] { return home().coming.size() == 2; }));
  shot("home-notes");
}

// Turned off in the account's notification settings, the worlds to come show nothing.
TEST_F(homeTest, NewWorldNotesFollowTheNotificationSetting) {
  std::string token = signIn("ada", testing::kAdaPassword);
  auto v = client_.GetNotifications(ctx(), token);
  ASSERT_TRUE(v);
  auto prefs = v->Prefs;
  prefs.NewWorlds = false;
  ASSERT_TRUE(client_.SetNotifications(ctx(), token, prefs));
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(idle());
  drainFor(std::chrono::milliseconds(60));
  EXPECT_TRUE(home().coming.empty());
}

TEST_F(homeTest, TheHubScrollsWithinItsBounds) {
  g.h = 480;
  screen = canvas(W, 480);
  goHome("mira", testing::kMiraPassword);
  auto wheel = [&](double notches) {
    engine::simulateWheel(0, notches);
    testing::tick([&] {
      g.current->update(g);
      screen.fill(colBG);
      g.current->draw(g, screen);
      endFrame();
    });
    return home().scroll;
  };
  EXPECT_EQ(wheel(-1), 40);
  double bottom = wheel(-100);
  EXPECT_GT(bottom, 40);
  rect out = home().button("signout");
  EXPECT_EQ(out.y + 142, 480 - 16);  // the panel's foot (142 below Sign out's top) 16 above the bottom
  testing::saveShot(screen, "home-scroll");
  EXPECT_EQ(wheel(3), bottom - 120);
  EXPECT_EQ(wheel(100), 0);
  wheel(-2);
  g.h = 1400;
  screen = canvas(W, 1400);
  frame();
  EXPECT_EQ(home().scroll, 0);
}

TEST_F(homeTest, AHeldAccountShowsTheReviewUntilLifted) {
  goHome("ada", testing::kAdaPassword);
  setAccount("ada", {{"on_hold", true}, {"email_hold", {{"on", true}}}});
  clickIn(home().button("play"));  // any request will do; Play is a hook here
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(homeNotice(g.me, true), "hold");
  EXPECT_FALSE(has("play"));
  shot("hold-review");
  setAccount("ada", {{"on_hold", false}, {"email_hold", nullptr}});
  clickIn(home().button("recheck"));
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE(has("play"));
}

TEST_F(homeTest, BouncedMailShowsItsNotice) {
  goHome("bounced", "my mail bounces back");
  EXPECT_EQ(homeNotice(g.me, true), "emailhold");
  for (const char* b : {"resolve", "recheck", "signout"}) EXPECT_TRUE(has(b)) << b;
  shot("hold-bounce");
}

TEST_F(homeTest, APendingDeletionIsCancelledFromItsNotice) {
  setAccount("ada", {{"deletion", {{"state", "pending"}, {"pending", true}, {"text", "Your account is deleted on 2 March."}}}});
  goHome("ada", testing::kAdaPassword);
  EXPECT_EQ(homeNotice(g.me, true), "deletion");
  shot("deletion");
  clickIn(home().button("cancel"));
  ASSERT_TRUE(idle());
  // The account loaded again clears the status line.
  EXPECT_EQ(requestsTo("POST", "/api/deletion/cancel").size(), 1u);
  frame();
  EXPECT_TRUE(has("play"));
  clickIn(home().button("quit"));
  EXPECT_FALSE(g.quit);  // the hub has no Quit
}

TEST_F(homeTest, AFailedCancelKeepsTheNoticeAndItsSentence) {
  setAccount("ada", {{"deletion", {{"state", "pending"}, {"pending", true}, {"text", "Your account is deleted on 2 March."}}}});
  goHome("ada", testing::kAdaPassword);
  script({{"path", "/api/deletion/cancel"},
          {"times", 1},
          {"answer", {{"status", 409}, {"body", {{"error", "locked"}, {"message", "The account is locked for a moment."}}}}}});
  forgetRequests();
  clickIn(home().button("cancel"));
  EXPECT_EQ(home().status, lang::T("scene_deletion.cancelling"));
  clickIn(home().button("quit"));
  EXPECT_FALSE(g.quit) << "Quit waits for the cancel under way";
  ASSERT_TRUE(idle());
  // Nothing asks for the account again, so nothing wipes the sentence.
  EXPECT_TRUE(requestsTo("GET", "/api/me").empty());
  EXPECT_TRUE(home().statusBad);
  EXPECT_TRUE(home().status.starts_with("Could not cancel the deletion: ")) << home().status;
  frame();
  EXPECT_TRUE(has("cancel")) << "the notice stays";
  EXPECT_FALSE(has("play"));
  shot("deletion-cancel-failed");
  clickIn(home().button("quit"));
  EXPECT_TRUE(g.quit) << "with nothing under way Quit ends the program";
  g.quit = false;
  // Pressed again, it cancels.
  clickIn(home().button("cancel"));
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE(has("play"));
}

class homeLegalTest : public homeTest {
 protected:
  // The ticks of the shown rows, by a click on each row's first line.
  void tickShown() {
    auto& box = *home().legal;
    double x = home().button("continue").x;
    double y = home().button("continue").y - 16 - box.height(520 - 60);
    for (int i = 0; i < 5; ++i) {
      if (!box.show[i]) continue;
      frame(static_cast<int>(x + 5), static_cast<int>(y + 10));
      y += 34 + 20 * (static_cast<double>(box.rowLines(520 - 60, i).size()) - 1);
    }
  }
  void legalHome(const json& needs) {
    setAccount("ada", {{"legal_needed", true}, {"legal_needs", needs}});
    goHome("ada", testing::kAdaPassword);
    ASSERT_TRUE(home().legal);
    ASSERT_TRUE(drainUntil([&] { return home().legal->version == "2026-01"; }));
    frame();
  }
};

TEST_F(homeLegalTest, OnlyWhatIsOwedIsAskedAndAccepted) {
  legalHome({{"docs", {"privacy"}}});
  EXPECT_EQ(home().legal->show, (std::array<bool, 5>{false, false, true, false, false}));
  shot("legal-privacy");
  tickShown();
  ASSERT_TRUE(home().legal->complete());
  forgetRequests();
  clickIn(home().button("continue"));
  ASSERT_TRUE(idle());
  auto sent = requestsTo("POST", "/api/legal/accept");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], json({{"version", "2026-01"},
                                   {"tos", false},
                                   {"eula", false},
                                   {"privacy", true},
                                   {"age13", false},
                                   {"standards", false}}));
  EXPECT_FALSE(home().legal);
  EXPECT_FALSE(g.me.LegalNeeded);
  frame();
  EXPECT_TRUE(has("play"));
}

TEST_F(homeLegalTest, AllRowsTheAgeRowAndAFailedAcceptance) {
  legalHome({{"docs", {"tos", "eula", "privacy", "standards"}}, {"age13", true}});
  EXPECT_EQ(home().legal->show, (std::array<bool, 5>{true, true, true, true, true}));
  shot("legal-all");
  legalHome({{"docs", {"eula"}}, {"age13", true}});
  EXPECT_EQ(home().legal->show, (std::array<bool, 5>{false, true, false, true, false}));
  shot("legal-age");
  tickShown();
  script({{"path", "/api/legal/accept"},
          {"answer", {{"status", 500}, {"body", {{"error", "broken"}, {"message", "The store is down."}}}}}});
  clickIn(home().button("continue"));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(home().statusBad);
  EXPECT_TRUE(home().status.starts_with("Your acceptance could not be saved: ")) << home().status;
  ASSERT_TRUE(home().legal);
  EXPECT_TRUE(home().legal->complete());
  shot("legal-failed");
  clickIn(home().button("continue"));
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE(has("play"));
}

// A "legal_needed" refusal brings the player home once in 5 s, and does
// nothing on the sign-in scene or in test play.
TEST_F(homeTest, ALegalRefusalLeadsHomeOnce) {
  int64_t now = 1'800'000'000'000;
  startClock = [&] { return now; };
  signIn("ada", testing::kAdaPassword);
  openSignIn();
  legalNeeded(g);
  EXPECT_TRUE(g.sceneIs("loginScene"));
  EXPECT_EQ(g.legalAt, 0);
  g.setScene(std::make_unique<soonScene>("x"));
  g.testPlay = "tester";
  legalNeeded(g);
  EXPECT_TRUE(g.sceneIs("soonScene"));
  g.testPlay.clear();
  legalNeeded(g);
  ASSERT_TRUE(g.sceneIs("homeScene"));
  auto* first = g.current.get();
  ASSERT_TRUE(idle());
  now += 4000;
  forgetRequests();
  legalNeeded(g);
  EXPECT_EQ(g.current.get(), first);
  EXPECT_TRUE(requestsTo("GET", "/api/me").empty());
  // On home, after the quiet time: the screen shows at once and the record is asked again.
  now += 1001;
  legalNeeded(g);
  EXPECT_EQ(g.current.get(), first);
  EXPECT_TRUE(g.me.LegalNeeded);
  EXPECT_TRUE(home().loading);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(g.me.LegalNeeded);  // the peer asks nothing of ada

  // In test play the record's need is dropped.
  setAccount("ada", {{"legal_needed", true}});
  g.testPlay = "tester";
  home().reload(g);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(g.me.LegalNeeded);
  EXPECT_FALSE(g.me.LegalNeeds);
}

// From a world, the play scene is closed first, then home shows the terms.
TEST_F(homeTest, ALegalRefusalInAWorldClosesItFirst) {
  struct playStandIn : scene {
    void draw(Game&, Image&) override {}
    void update(Game&) override {}
    const char* typeName() const override { return "playScene"; }
  };
  static int closed;
  closed = 0;
  auto keptClose = closePlay;
  closePlay = [](Game&) { ++closed; };
  signIn("ada", testing::kAdaPassword);
  g.setScene(std::make_unique<playStandIn>());
  legalNeeded(g);
  closePlay = keptClose;
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

TEST_F(homeTest, TheUpdateWatchOffersANewerBuild) {
  int64_t now = 1'800'000'000'000;
  startClock = [&] { return now; };
  g.cfg.Server = url();
  goHome("ada", testing::kAdaPassword);
  ASSERT_TRUE(drainUntil([&] { return !home().checking; }));
  ASSERT_TRUE(home().newer);
  EXPECT_EQ(home().newer->Version, 2);
  EXPECT_FALSE(g.old.show);
  frame();
  EXPECT_GT(pixels(home().updateLinkRect(g), colGold), 0);
  shot("home-update");
  // A button that leaves the hub leaves the link in that frame's picture.
  rect link = home().updateLinkRect(g);
  clickIn(home().button("options"));
  EXPECT_FALSE(g.sceneIs("homeScene"));
  EXPECT_GT(pixels(link, colGold), 0) << "drawn on the way out too";
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !home().checking && !home().loading; }));
  ASSERT_TRUE(home().newer);
  // Over a notice too.
  setAccount("ada", {{"on_hold", true}});
  clickIn(home().button("play"));
  home().reload(g);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(homeNotice(g.me, true), "hold");
  EXPECT_GT(pixels(home().updateLinkRect(g), colGold), 0);
  size_t asked = requestsTo("GET", "/dl/manifest.json").size();
  clickIn(home().updateLinkRect(g));
  EXPECT_TRUE(g.sceneIs("updateScene"));
  // Leave the update scene before it goes on, once its own look is served
  // (so that it takes none of the answers scripted below).
  g.setScene(std::make_unique<soonScene>("x"));
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/dl/manifest.json").size() > asked; }));
  setAccount("ada", {{"on_hold", false}});

  // None found: the next look comes 600 s after the last one started; a
  // build that this one must install raises the outdated notice.
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"version", 1}}}});
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !home().checking && !home().loading; }));
  EXPECT_FALSE(home().newer);
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 2}}}});
  now += homeUpdateEveryMs;
  frame();
  EXPECT_FALSE(home().checking);
  now += 1;
  frame();
  EXPECT_TRUE(home().checking);
  ASSERT_TRUE(drainUntil([&] { return !home().checking; }));
  EXPECT_TRUE(home().newer);
  EXPECT_TRUE(g.old.show);
}

}  // namespace
}  // namespace qm::desk
