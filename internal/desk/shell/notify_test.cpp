/*
 * Checks which events reach the player, how handles are matched, how a push registration ends and
 * how the banner behaves over time and on screen. The hooks, the registrar and the banner are
 * globals of the process, so the fixtures put in recorders or a settable clock and undo them in
 * TearDown. Tests that need the login server run against a test peer and drain the UI queue until
 * the background thread has reported. Banner tests pass times in directly or set now, so they
 * never wait out the eight seconds.
 */
#include "internal/desk/shell/notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/lang/lang.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

auth::NotifyChannels inGame(bool on) {
  auth::NotifyChannels c;
  c.InGame = on;
  return c;
}

// A notifyState whose toast, chime, flash and focus are recorded.
struct Notify : ::testing::Test {
  notifyState s;
  std::vector<std::string> toasts;
  // Atomic because the chime hook runs on a thread of its own while the test reads the count.
  std::atomic<int> chimes{0};
  int flashes = 0;
  bool focused = false;
  std::function<void()> oldSound, oldFlash;
  std::function<bool()> oldFocus;

  void SetUp() override {
    oldSound = notifySound;
    oldFlash = notifyFlash;
    oldFocus = windowFocused;
    s.say = [this](const std::string& t) { toasts.push_back(t); };
    // This hook and the two below capture the fixture, so they must not stay installed after the
    // test.
    notifySound = [this] { ++chimes; };
    notifyFlash = [this] { ++flashes; };
    windowFocused = [this] { return focused; };
  }
  void TearDown() override {
    // A delivered notice makes one toast and one chime, so the toasts tell how many chimes to
    // expect. Without this wait a late chime thread could count into a fixture already destroyed.
    waitChimes(static_cast<int>(toasts.size()));
    notifySound = oldSound;
    notifyFlash = oldFlash;
    windowFocused = oldFocus;
  }
  // The chime runs in a task of its own.
  bool waitChimes(int n) {
    // Polls for about two seconds at least before giving up. The final comparison is for equality,
    // so a surplus chime seen by then fails as well.
    for (int i = 0; i < 2000 && chimes < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return chimes == n;
  }
};

TEST_F(Notify, KindsFollowTheWorldsChoiceThenTheAccountsThenOn) {
  s.world = "w1";
  EXPECT_TRUE(inGameOn(s, "mail")) << "before the settings have loaded every kind notifies";
  auth::NotifyPrefs p;
  // The tables overlap on purpose: w1 names mail but not attack, so attack there takes the
  // account's false; w2 names attack but not mail, so mail there takes the account's true. Hunger
  // is in neither table and stays on.
  p.Types = {{"mail", inGame(true)}, {"attack", inGame(false)}};
  p.Worlds = {{"w1", {{"mail", inGame(false)}}}, {"w2", {{"attack", inGame(true)}}}};
  s.notifyPrefs = p;
  struct { const char* world; const char* kind; bool on; } cases[] = {
      {"w1", "mail", false}, {"w2", "mail", true},   {"w1", "attack", false},
      {"w2", "attack", true}, {"w1", "hunger", true}, {"w1", "", true},
  };
  for (auto c : cases) {
    s.world = c.world;
    EXPECT_EQ(inGameOn(s, c.kind), c.on) << c.world << " " << c.kind;
  }
}

TEST_F(Notify, AToastAndAChimeAlwaysAndAFlashOnlyWithoutTheFocus) {
  focused = true;
  notifyPlayer(s, "mail", "one");
  // Waiting here, before the second notice, ties the first chime to the first call.
  EXPECT_TRUE(waitChimes(1));
  EXPECT_EQ(flashes, 0);
  focused = false;
  notifyPlayer(s, "chat", "two");
  EXPECT_TRUE(waitChimes(2));
  EXPECT_EQ(flashes, 1);
  EXPECT_EQ(toasts, (std::vector<std::string>{"one", "two"}));

  auth::NotifyPrefs off;
  off.Types = {{"mail", inGame(false)}};
  s.notifyPrefs = off;
  // The toast and flash counts stay at 2 and 1: a kind that is off stops before the first of the
  // three signals.
  notifyPlayer(s, "mail", "silenced");
  EXPECT_EQ(toasts.size(), 2u);
  EXPECT_EQ(flashes, 1);
}

TEST_F(Notify, NewMailIsNewsOnlyAfterTheFirstCountAndAtMostEveryTwoSeconds) {
  // The step from 6 to 2 gives no notice but lowers the mark, which is why the 3 at 30000 counts
  // as new mail although 6 had been seen before.
  struct { int64_t count, at; size_t toasts; } steps[] = {
      {3, 0, 0},      // already unread on entering the world
      {4, 1000, 1},   // a new one
      {5, 2500, 1},   // within 2 s of the last notice: absorbed
      {5, 9000, 1},   // no rise
      {6, 9100, 2},   // more than 2 s after the last notice
      {2, 20000, 2},  // read: no notice
      {3, 30000, 3},
  };
  for (auto st : steps) {
    notifyUnread(s, st.count, st.at);
    EXPECT_EQ(toasts.size(), st.toasts) << "at " << st.at;
  }
  EXPECT_EQ(toasts.back(), "You have a new message.");
}

TEST_F(Notify, MutingAChannelSilencesEveryZoneOrConversationAndIsSaved) {
  auto dir = platform::testing::freshDir("qm-notify-", "mute");
  // Help is muted and then unmuted, so the file must end up without it, not with a false entry.
  setChatAlert(s, dir.string(), "zone", false);
  setChatAlert(s, dir.string(), "dm", false);
  setChatAlert(s, dir.string(), "help", false);
  setChatAlert(s, dir.string(), "help", true);
  EXPECT_EQ(loadPrefs(dir.string()).ChatAlertsOff, (boolMap{{"dm", true}, {"zone", true}}));
  for (const char* muted : {"zone:12", "zone:", "dm:bob", "zone"}) notifyChat(s, muted, "chat", muted);
  EXPECT_TRUE(toasts.empty());
  // "empire:zone" has zone after the colon, not in front, so the zone mute must not catch it. The
  // empty kind keeps the account's settings out of the test.
  for (const char* open : {"global", "help", "empire:zone", "system"}) notifyChat(s, open, "", open);
  EXPECT_EQ(toasts.size(), 4u);
  std::filesystem::remove_all(dir);
}

TEST(Mentions, WholeHandlesInAnyCaseWithAnOptionalAt) {
  struct { const char* text; const char* handle; bool hit; } cases[] = {
      {"hi @bob!", "Bob", true},      {"BOB: look", "Bob", true},  {"bob", " bob ", true},
      {"where is bobby", "Bob", false}, {"_bob says", "Bob", false}, {"bob_ here", "Bob", false},
      {"hi bo", "bo", false},         {"@bo hi", "bo", false},     {"a.b+c? yes", "a.b+c?", true},
      {"axbxc", "a.b", false},        {"Ärger mit ÜLF", "ülf", true}, {"ülfa", "ülf", false},
      {"", "bob", false},
  };
  // The table covers trimming (" bob "), the underscore as part of a word, quoting ("a.b" must not
  // match "axbxc"), case folding beyond ASCII ("ÜLF" for "ülf") and a handle that ends in
  // punctuation.
  for (auto c : cases) EXPECT_EQ(mentions(c.text, c.handle), c.hit) << c.text << " / " << c.handle;
}

TEST(PushStatus, TextsForEveryOutcome) {
  EXPECT_EQ(pushStatus(pushOutcome::noRegistrar, nullptr), (std::pair<std::string, bool>{"", false}));
  EXPECT_FALSE(pushStatus(pushOutcome::registered, nullptr).second);
  EXPECT_NE(pushStatus(pushOutcome::registered, nullptr).first.find("ready for pushes"), std::string::npos);
  EXPECT_TRUE(pushStatus(pushOutcome::refused, nullptr).second);
  // The error carries a server message, so that sentence is expected as the line rather than the
  // error's own text.
  auth::Error e(auth::APIError{400, "bad_token", "The device's push token is missing.", "token"});
  EXPECT_EQ(pushStatus(pushOutcome::failed, &e), (std::pair<std::string, bool>{"The device's push token is missing.", true}));
}

class NotifyPeer : public testing::DeskPeer {
 protected:
  void TearDown() override {
    // The registrar is a global, and a test that runs later expects the desktop's empty one.
    pushRegistrar = nullptr;
    testing::DeskPeer::TearDown();
  }
};

TEST_F(NotifyPeer, TheAccountsSettingsLoadAndSilenceAKindInOneWorld) {
  std::string token = signIn("ada", testing::kAdaPassword);
  auth::NotifyPrefs p;
  p.Types = {{"mail", inGame(true)}};
  p.Worlds = {{"w1", {{"mail", inGame(false)}}}};
  // Saved through the server, so the load below has to bring both tables back over the wire.
  ASSERT_TRUE(client_.SetNotifications(ctx(), token, p));
  auto s = std::make_shared<notifyState>();
  s->world = "w1";
  loadNotifyPrefs(s, url(), token);
  ASSERT_TRUE(drainUntil([&] {
    // The load's thread writes notifyPrefs under this mutex, so the polling has to take it too.
    std::lock_guard lock(s->mu);
    return s->notifyPrefs.has_value();
  }));
  EXPECT_FALSE(inGameOn(*s, "mail"));
  s->world = "w2";
  EXPECT_TRUE(inGameOn(*s, "mail"));

  auto failed = std::make_shared<notifyState>();
  loadNotifyPrefs(failed, url(), "not-a-token");
  // A failed load changes nothing in the state that could be waited for, so the test gives it a
  // fixed 300 ms.
  drainFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(inGameOn(*failed, "mail")) << "a failed load leaves every kind on";
}

TEST_F(NotifyPeer, PushRegistrationOutcomes) {
  std::string token = signIn("ada", testing::kAdaPassword);
  std::vector<std::pair<pushOutcome, std::string>> got;
  auto done = [&](pushOutcome o, const auth::Error* e) { got.emplace_back(o, e ? e->text() : ""); };

  // done runs inside this call, which is why the count is checked without draining; the later
  // cases report through the queue.
  registerPush(g, true, done);  // the desktop: no registrar, at once
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, pushOutcome::noRegistrar);

  pushRegistrar = [](bool) { return std::string(); };
  registerPush(g, true, done);
  ASSERT_TRUE(drainUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1].first, pushOutcome::refused);

  // Gives a token only when ask is true, so a registered outcome also shows that the flag was
  // passed on.
  pushRegistrar = [](bool ask) { return ask ? std::string("device-token-1") : std::string(); };
  registerPush(g, true, done);
  ASSERT_TRUE(drainUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got[2].first, pushOutcome::registered);
  auto posts = requestsTo("POST", "/api/account/push/register");
  // One request after two runs with a registrar: the refused one, with its empty device token,
  // sent nothing.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["body"]["platform"], "android");  // the peer keeps the token out of its trace

  // The registrar still delivers a device token, so the failure has to come from the request made
  // with this session token.
  g.sess.Token = "tok-zzz-123";
  registerPush(g, true, done);
  ASSERT_TRUE(drainUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(got[3].first, pushOutcome::failed);
  EXPECT_EQ(got[3].second.find("tok-zzz-123"), std::string::npos) << "the error never holds the token";
}

class PushBanner : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    // The banner outlives a single test, so its queue and current message are set to a known start
    // under its lock.
    std::lock_guard lock(pushBanner().mu);
    pushBanner().queue = {{"Attack", "Your town is under attack."}, {"", "Second"}};
    pushBanner().cur.reset();
    now = 1000;
    oldNow = pushBanNow;
    pushBanNow = [this] { return now; };
  }
  void TearDown() override {
    // Comes before the lock below because it takes the same mutex, which is not recursive; the
    // other order would lock it twice on one thread.
    pushBannerClose();
    std::lock_guard lock(pushBanner().mu);
    pushBanner().queue.clear();
    pushBanNow = oldNow;
    kitTest::TearDown();
  }
  int64_t now = 0;
  std::function<int64_t()> oldNow;
  Game g;
};

TEST_F(PushBanner, AMessageShowsForEightSecondsThenTheNext) {
  // This first step starts the clock at 1000. The message has been up 7999 ms at 8999 and 8000 ms
  // at 9000, where "Second" takes over; at 17000 that one ends too and the queue is empty.
  ASSERT_TRUE(pushBannerStep(1000));
  EXPECT_EQ(pushBannerStep(8999)->title, "Attack");
  EXPECT_EQ(pushBannerStep(9000)->body, "Second");
  EXPECT_FALSE(pushBannerStep(17000));
}

TEST_F(PushBanner, ATapInsideClosesItAndIsNotForTheSceneBelow) {
  g.w = 400;
  auto [lines, r] = pushBannerRect(g, "Attack", "Your town is under attack.");
  // The numbers follow from the width: 400 - 16 = 384 wide, and one line gives 18 + 38 = 56 high.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(r.x, 8);
  EXPECT_EQ(r.y, 8);
  EXPECT_EQ(r.w, 384);
  EXPECT_EQ(r.h, 56);
  // x is 8 + 384 = 392, the first column past the banner; the click below on the top left corner
  // counts as inside.
  pendingClick = {static_cast<int>(r.x + r.w), 20, true};  // the right edge is outside
  EXPECT_FALSE(pushBannerClick(g));
  pendingClick = {static_cast<int>(r.x), static_cast<int>(r.y), true};
  EXPECT_TRUE(pushBannerClick(g));
  EXPECT_EQ(pushBannerStep(now)->body, "Second") << "closed: the next one shows";

  // A long body is cut at three lines.
  auto [many, tall] = pushBannerRect(g, "", std::string(40, 'w') + " " + std::string(40, 'w') + " " +
                                                std::string(40, 'w') + " " + std::string(40, 'w'));
  EXPECT_EQ(many.size(), 3u);
  EXPECT_EQ(tall.h, 3 * 18 + 38);
}

TEST_F(PushBanner, DrawsAGoldFramedDarkPlateAndShieldsIt) {
  g.w = 320;
  engine::Image img = canvas(320, 120);
  drawPushBanner(g, img);
  testing::saveShot(img, "push_banner");
  // Fill: (20,18,14) at alpha 240 over the background; frame in gold.
  engine::Color fill = img.at(200, 50);
  // The tolerance leaves room for the background: alpha 240 of 255 lets about 6 percent of it
  // through.
  EXPECT_NEAR(fill.r, 20, 3);
  EXPECT_NEAR(fill.g, 18, 3);
  // Either of two neighbouring columns may be gold, so the check does not hang on the exact pixel
  // where the 2 wide frame starts.
  EXPECT_TRUE(img.at(8, 30) == colGold || img.at(9, 30) == colGold);
  EXPECT_TRUE(img.at(200, 8) == colGold || img.at(200, 9) == colGold);
  EXPECT_EQ(img.at(4, 4), colBG) << "nothing outside the banner";
  ASSERT_EQ(shieldCur.size(), 1u);
  // 320 - 16 = 304, the full width of the banner.
  EXPECT_EQ(shieldCur[0].w, 304);
}

// A settings save that fails (here: the state folder cannot be made) shows
// the banner once; the same failure again adds nothing until a save works.
TEST_F(PushBanner, AFailedSettingsSaveShowsTheBannerOncePerFailure) {
  namespace fs = std::filesystem;
  const fs::path base = platform::testing::freshDir("qm-notsaved-", "banner");
  fs::create_directories(base);
  // A plain file stands where the path needs a folder, so creating "state" below it fails.
  std::ofstream(base / "blocked") << "x";
  const std::string good = (base / "state").string(), bad = (base / "blocked" / "state").string();
  auto queued = [] {
    std::lock_guard lock(pushBanner().mu);
    return pushBanner().queue.size();
  };
  {
    std::lock_guard lock(pushBanner().mu);
    // Drops the two messages from SetUp so that the counts below start at zero.
    pushBanner().queue.clear();
  }
  tellSettingsNotSaved();
  prefs p;
  p.save(good);
  EXPECT_EQ(queued(), 0u) << "a save that works says nothing";
  p.save(bad);
  // The same failure a second time in a row; the count below stays at 1.
  p.save(bad);
  EXPECT_EQ(queued(), 1u);
  p.save(good);
  p.save(bad);
  EXPECT_EQ(queued(), 2u) << "after a save that worked, the failure is told again";
  // Taken out again so that a failing save in a later test does not queue a banner.
  prefsNotSaved = nullptr;

  auto m = pushBannerStep(now);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, lang::T("settings.not_saved"));
  EXPECT_NE(m->body.find("saved before are kept"), std::string::npos) << m->body;
  g.w = 480;
  engine::Image img = canvas(480, 110);
  drawPushBanner(g, img);
  testing::saveShot(img, "settings_not_saved_banner");
  EXPECT_TRUE(img.at(8, 30) == colGold || img.at(9, 30) == colGold);
  int bright = 0;  // the body's text over the dark plate
  // The scan starts at row 40, where the body's first line is drawn: 8 for the banner's top plus
  // 32.
  for (int y = 40; y < 90; ++y)
    for (int x = 20; x < 460; ++x) bright += img.at(x, y).r > 120;
  EXPECT_GT(bright, 200) << "the body is written";
  fs::remove_all(base);
}

}  // namespace
}  // namespace qm::desk
