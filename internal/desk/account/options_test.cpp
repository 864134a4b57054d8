#include "internal/desk/account/options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/desk/account/account.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(gapText, WholeDaysThenHoursThenMinutes) {
  struct Case {
    int minutes;
    const char* want;
  } cases[] = {{1440, "1 day"}, {2880, "2 days"}, {120, "2 hours"}, {60, "1 hour"},
               {90, "90 minutes"}, {15, "15 minutes"}, {1, "1 minute"}, {0, "0 days"}};
  for (const Case& c : cases) EXPECT_EQ(gapText(c.minutes), c.want) << c.minutes;
}

TEST(emailWhyText, KnownReasonsAndTheRest) {
  EXPECT_EQ(emailWhyText("hold"), lang::T("notify.why.hold"));
  EXPECT_EQ(emailWhyText("unverified"), lang::T("notify.why.unverified"));
  EXPECT_EQ(emailWhyText("moon"), lang::T("notify.why.other"));
  EXPECT_EQ(emailWhyText(""), lang::T("notify.why.other"));
  EXPECT_NE(lang::T("notify.why.hold"), "notify.why.hold");
}

// 3 February 2025, 15:04:05 UTC.
constexpr int64_t kMoment = 1738595045000;

TEST(exampleText, TheChoicesClockAndZone) {
  const timeChoice before = shownTime;
  struct Case {
    timeChoice c;
    const char* want;
  } cases[] = {
      {{"server", "", "24"}, "15:04:05 UTC"},
      {{"server", "Europe/Berlin", "12"}, "3:04:05 PM UTC"},  // server time ignores a zone
      {{"local", "Europe/Berlin", "24"}, "16:04:05 CET"},
      {{"local", "America/New_York", "12"}, "10:04:05 AM EST"},
      {{"local", "Asia/Kolkata", "24"}, "20:34:05 IST"},
  };
  for (const Case& c : cases) EXPECT_EQ(exampleText(c.c, kMoment), c.want) << c.c.Mode << " " << c.c.Zone;
  EXPECT_EQ(shownTime, before) << "the choice in force is lent, never changed";
}

// A world keeps only what differs from all worlds; an all-worlds change
// shows in every world without an entry of its own.
TEST(notifyPage, SetCellKeepsWorldsToDifferences) {
  notifyPage n;
  n.setCell("w1", "attack", "push");
  ASSERT_EQ(n.prefs.Worlds.count("w1"), 1u);
  EXPECT_TRUE(n.cellOf("w1", "attack").Push);
  EXPECT_TRUE(n.cellOf("w1", "attack").InGame) << "the default in-game stays";
  n.setCell("w1", "attack", "push");
  EXPECT_TRUE(n.prefs.Worlds.empty()) << "back to the all-worlds choice: no entry left";

  n.setCell("", "mail", "email");
  EXPECT_TRUE(n.prefs.Types["mail"].Email);
  EXPECT_TRUE(n.cellOf("w1", "mail").Email);
  EXPECT_TRUE(n.cellOf("w2", "mail").Email);
  n.setCell("w2", "mail", "game");
  EXPECT_FALSE(n.cellOf("w2", "mail").InGame);
  n.setCell("", "mail", "game");  // all worlds now equal w2's own entry: w2 keeps it as it is
  EXPECT_FALSE(n.cellOf("w1", "mail").InGame);
  EXPECT_EQ(n.prefs.Worlds.size(), 1u);
  n.setCell("w2", "mail", "push");
  n.setCell("w2", "mail", "push");
  EXPECT_TRUE(n.prefs.Worlds.empty()) << "equal again after the flip back";

  EXPECT_EQ(n.rev, 7);
  EXPECT_TRUE(n.dirty);
}

TEST(notifyPage, TheFirstChangeStampsTheTime) {
  auto t = std::chrono::steady_clock::time_point{} + 100s;
  notifyPage n;
  n.now = [&] { return t; };
  n.markChange();
  t += 1s;
  n.markChange();
  EXPECT_EQ(n.changedAt, std::chrono::steady_clock::time_point{} + 100s);
  EXPECT_EQ(n.rev, 2);
}

class optionsTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
  }
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    shownTime = {};
    lang::Set("en");
    signInTest::TearDown();
  }
  optionsScene& opts() { return dynamic_cast<optionsScene&>(*g.current); }
  // Opens the Options scene for login and waits for both of its loads.
  void open(const char* login, const char* password) {
    signIn(login, password);
    g.setScene(newOptionsScene(g));
    ASSERT_TRUE(drainUntil([&] { return !opts().loading && !opts().notify.loading; }));
    frame();
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  int saves() { return int(requestsTo("POST", "/api/account/notifications").size()); }
};

TEST_F(optionsTest, NotificationsComeFirstWithTheServersKinds) {
  open("ada", testing::kAdaPassword);
  optionsScene& o = opts();
  EXPECT_EQ(o.pageShown(), "notifications");
  ASSERT_TRUE(o.notify.view);
  EXPECT_EQ(o.notify.view->Types.size(), 14u);
  EXPECT_EQ(o.notify.view->Types.back(), "harbour");
  EXPECT_EQ(o.notify.prefs.MailTo, "main");
  EXPECT_EQ(lang::T("notify.type.mail.desc"), "") << "the one kind without a description";
  EXPECT_EQ(lang::T("notify.type.harbour.name"), "notify.type.harbour.name");
  EXPECT_TRUE(o.saveButton(g).w > 0);
  shot("account/options-notifications");

  // The joined worlds come from the world list, which this login-only peer
  // does not serve: the page offers "All worlds" alone, then a world given here.
  EXPECT_TRUE(o.notify.worlds.empty());
  game::World w1;
  w1.ID = "w1";
  w1.Name = "Aldermoor";
  w1.Joined = true;
  o.notify.worlds = {w1};
  o.notify.pick = "w1";
  o.notify.setCell(o.notify.pick, "attack", "push");
  kit.scroll("options").y = 900;
  shot("account/options-notifications-world");
  EXPECT_EQ(o.notify.prefs.Worlds.size(), 1u);
}

// Three quick edits go out once, 1.2 s after the first; an edit during that
// save goes out in a second one; after a refused save nothing is sent again
// until the next edit.
TEST_F(optionsTest, AutosaveSendsABurstOnceAndEditsDuringASaveAgain) {
  open("ada", testing::kAdaPassword);
  optionsScene& o = opts();
  auto t = std::chrono::steady_clock::now();
  o.notify.now = [&] { return t; };
  forgetRequests();

  o.notify.setCell("", "attack", "push");
  t += 300ms;
  frame();
  o.notify.setCell("", "mail", "email");
  t += 300ms;
  frame();
  o.notify.setCell("", "work", "game");
  t += 500ms;
  frame();
  EXPECT_EQ(saves(), 0) << "1.1 s after the first edit";
  EXPECT_FALSE(o.notify.busy);
  t += 100ms;
  script({{"path", "/api/account/notifications"}, {"method", "POST"}, {"times", 1}, {"answer", "stall"},
          {"delay_ms", 300}});
  frame();
  EXPECT_TRUE(o.notify.busy);
  o.notify.setCell("", "hunger", "push");  // while the save is under way
  frame();
  ASSERT_TRUE(drainUntil([&] { return !o.notify.busy; }));
  ASSERT_EQ(saves(), 1);
  auto first = requestsTo("POST", "/api/account/notifications")[0]["body"];
  EXPECT_TRUE(first["types"]["attack"]["push"]);
  EXPECT_FALSE(first["types"].contains("hunger")) << "the snapshot was taken when the save began";
  EXPECT_TRUE(o.notify.dirty);
  EXPECT_TRUE(o.notify.cellOf("", "hunger").Push) << "the edit made meanwhile stays on the page";
  EXPECT_EQ(o.notify.status, lang::T("notify.saved"));

  frame();
  EXPECT_FALSE(o.notify.busy) << "the second save waits 1.2 s from the answer";
  t += 1200ms;
  frame();
  ASSERT_TRUE(drainUntil([&] { return !o.notify.busy; }));
  ASSERT_EQ(saves(), 2);
  auto second = requestsTo("POST", "/api/account/notifications")[1]["body"];
  EXPECT_TRUE(second["types"]["hunger"]["push"]);
  EXPECT_FALSE(o.notify.dirty);

  // A refused save keeps the edits and waits for the next one.
  script({{"path", "/api/account/notifications"}, {"method", "POST"}, {"times", 1},
          {"answer", {{"status", 400}, {"body", {{"error", "bad_type"}, {"message", "Not today."}}}}}});
  o.notify.setCell("", "events", "push");
  t += 1300ms;
  frame();
  ASSERT_TRUE(drainUntil([&] { return !o.notify.busy; }));
  EXPECT_TRUE(o.notify.bad);
  EXPECT_TRUE(o.notify.dirty);
  EXPECT_NE(o.notify.status.find("Not today."), std::string::npos) << o.notify.status;
  t += 5s;
  frame();
  frame();
  drainFor(50ms);
  EXPECT_EQ(saves(), 3) << "no save again by itself";
  shot("account/options-notifications-failed");
  o.notify.setCell("", "events", "email");
  t += 1300ms;
  frame();
  ASSERT_TRUE(drainUntil([&] { return !o.notify.busy; }));
  EXPECT_EQ(saves(), 4);
  EXPECT_FALSE(o.notify.bad);
}

// An account whose mail bounced: the switch cannot be turned on, but while
// it is on it can be turned off; the reason shows.
TEST_F(optionsTest, ABouncedAddressPausesEmail) {
  open("bounced", "my mail bounces back");
  optionsScene& o = opts();
  ASSERT_TRUE(o.notify.view);
  EXPECT_FALSE(o.notify.view->EmailOK);
  EXPECT_EQ(o.notify.view->EmailWhy, "hold");
  o.notify.prefs.Email = false;
  shot("account/options-notifications-hold");

  // A click on the label: off and disabled it stays off; on, it turns off.
  Image dst = canvas(600, 200);
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    pane p = beginPane(dst, "tick", {0, 0, 600, 200});
    clickAt(14 + 60, 12 + 10);
    const bool enabled = o.notify.view->EmailOK || on;
    EXPECT_FALSE(tickLabel(p, "Send me notifications by email", on, enabled));
    p.end();
    pendingClick = {};
  }
}

TEST_F(optionsTest, TimePageLoadsSavesAndSetsTheShownTime) {
  script({{"path", "/api/account/prefs"}, {"method", "GET"}, {"times", 2},
          {"answer", {{"status", 200}, {"body", {{"time_mode", "local"}, {"time_zone", ""}, {"clock", "12"}}}}}});
  open("ada", testing::kAdaPassword);
  optionsScene& o = opts();
  EXPECT_EQ(o.choice.Mode, "server") << "local without a zone is server time";
  EXPECT_EQ(o.choice.Clock, "12");
  EXPECT_EQ(shownTime, o.choice);
  o.page = "time";
  frame();
  EXPECT_EQ(o.foot(), 118);

  // The player's pick: local time, which chooses this computer's zone.
  kit.sel["options.time.mode"] = "local";
  o.choice.Mode = "local";
  o.choice.Zone = "device";
  kit.sel["opt.zone"] = "device";
  frame();
  EXPECT_EQ(o.choice.Zone, "device");
  const timeChoice before = shownTime;
  EXPECT_EQ(before.Mode, "server") << "editing changes nothing in force";
  shot("account/options-time-local");
  clickIn(o.saveButton(g));
  EXPECT_TRUE(o.busy);
  ASSERT_TRUE(drainUntil([&] { return !o.busy; }));
  auto sent = requestsTo("POST", "/api/account/prefs");
  ASSERT_EQ(sent.size(), 1u);
  json body = sent[0]["body"];
  EXPECT_EQ(body["time_mode"], "local");
  EXPECT_EQ(body["time_zone"], "device");
  EXPECT_EQ(shownTime.Mode, "local");
  EXPECT_EQ(shownTime.Zone, "device");
  EXPECT_EQ(o.status, lang::T("options.saved"));

  // Back to server time: the zone goes and is sent empty.
  o.choice.Mode = "server";
  o.choice.Zone.clear();
  o.save(g);
  ASSERT_TRUE(drainUntil([&] { return !o.busy; }));
  body = requestsTo("POST", "/api/account/prefs").back()["body"];
  EXPECT_EQ(body["time_zone"], "");
  EXPECT_EQ(shownTime.Mode, "server");

  // A refused save leaves what is in force.
  script({{"path", "/api/account/prefs"}, {"method", "POST"}, {"times", 1}, {"answer", "unavailable"}});
  o.choice.Clock = "24";
  o.save(g);
  ASSERT_TRUE(drainUntil([&] { return !o.busy; }));
  EXPECT_TRUE(o.statusBad);
  EXPECT_EQ(shownTime.Clock, "12");
  EXPECT_EQ(o.choice.Clock, "24") << "the edit stays on the page";
}

// A refused load: the bad message on the time page, the choice the scene
// began with, and Save still usable. A load that answers after another
// sign-in is not applied.
TEST_F(optionsTest, AFailedOrLateLoadChangesNothing) {
  script({{"path", "/api/account/prefs"}, {"method", "GET"}, {"times", 1},
          {"answer", {{"status", 403}, {"body", {{"error", "forbidden"}, {"message", "Not for you."}}}}}});
  shownTime = {"local", "Europe/Berlin", "24"};
  open("ada", testing::kAdaPassword);
  optionsScene& o = opts();
  EXPECT_TRUE(o.statusBad);
  EXPECT_EQ(o.choice.Zone, "Europe/Berlin");
  EXPECT_EQ(shownTime.Zone, "Europe/Berlin");
  o.page = "time";
  frame();
  EXPECT_TRUE(o.saveButton(g).w > 0);
  shot("account/options-failed");
  EXPECT_EQ(o.message(), std::make_pair(o.status, true));

  script({{"path", "/api/account/prefs"}, {"method", "GET"}, {"times", 1}, {"answer", "stall"}, {"delay_ms", 200}});
  o.load(g);
  signIn("mira", testing::kMiraPassword);  // another session meanwhile
  ASSERT_TRUE(drainUntil([&] { return !o.loading; }));
  EXPECT_EQ(shownTime.Zone, "Europe/Berlin") << "not the new session's to set";
}

TEST_F(optionsTest, GraphicsAudioAndLanguagePages) {
  open("ada", testing::kAdaPassword);
  optionsScene& o = opts();
  for (const char* page : {"graphics", "audio", "language"}) {
    SCOPED_TRACE(page);
    o.page = page;
    frame();
    EXPECT_EQ(o.foot(), 90);
    EXPECT_EQ(o.saveButton(g).w, 0);
    shot((std::string("account/options-") + page).c_str());
  }
  // Only English is built in: the drop-down offers it alone, and a code
  // without a table keeps English in the settings.
  EXPECT_EQ(lang::Languages().size(), 1u);
  chooseLanguage(g, "xx");
  EXPECT_EQ(lang::Current(), "en");
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).Language, "en");

  // Back and Escape both go home.
  clickIn(o.back(g));
  EXPECT_TRUE(g.sceneIs("homeScene"));
  g.setScene(newOptionsScene(g));
  frame();
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));
  drainFor(100ms);
}

// The play scene's per-world page: only that world's column, its own Save.
TEST_F(optionsTest, TheWorldPageEditsOneWorld) {
  signIn("ada", testing::kAdaPassword);
  auto o = std::make_unique<optionsScene>();
  o->notify.only = "w1";
  o->notify.onlyName = "Aldermoor";
  o->loadNotify(g);
  ASSERT_TRUE(drainUntil([&] { return !o->notify.loading; }));
  ASSERT_TRUE(o->notify.view);
  EXPECT_TRUE(o->notify.worlds.empty()) << "the world page asks for no world list";
  o->notify.setCell("w1", "attack", "push");
  Image dst = canvas(620, 900);
  pane p = beginPane(dst, "world-notify", {0, 0, 620, 900});
  o->drawNotifyWorld(g, p);
  p.end();
  testing::saveShot(dst, "account/options-world");
  EXPECT_EQ(o->notify.prefs.Worlds.count("w1"), 1u);
  o->saveNotify(g);
  ASSERT_TRUE(drainUntil([&] { return !o->notify.busy; }));
  auto body = requestsTo("POST", "/api/account/notifications").back()["body"];
  EXPECT_TRUE(body["worlds"]["w1"]["attack"]["push"]);
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// The play scene's options window: its notification page is this room's,
// limited to the world played, loaded once per opening, and its marks of
// loading and loaded follow the page.
TEST_F(optionsTest, ThePlaySceneWindowShowsItsWorldsPage) {
  signIn("ada", testing::kAdaPassword);
  playScene ps;
  ps.g = &g;
  ps.w.ID = "w1";
  ps.w.Name = "Aldermoor";
  openGearOptionsOn(ps, "notifications");
  const auto& go = panelOf(ps).gearOpts;
  ASSERT_TRUE(go);
  EXPECT_TRUE(go->notify.loading);
  Image dst = canvas(620, 700);
  auto drawPage = [&] {
    pane p = beginPane(dst, "world-notify-hook", {0, 0, 620, 700});
    playHook.drawNotifyWorld(ps, g, p);
    p.end();
  };
  ASSERT_TRUE(drainUntil([&] {
    drawPage();
    return go->notify.view;
  }));
  EXPECT_FALSE(go->notify.loading);
  EXPECT_EQ(requestsTo("GET", "/api/account/notifications").size(), 1u);
  EXPECT_TRUE(requestsTo("GET", "/api/worlds").empty()) << "a world's page needs no world list";
  ASSERT_TRUE(playHook.drawAudio);
  pane p = beginPane(dst, "world-audio-hook", {0, 0, 620, 700});
  playHook.drawAudio(ps, g, p);
  p.end();
  panelOf(ps).gearOpts.reset();
}

}  // namespace
}  // namespace qm::desk
