// The phone's store watch against the peer's version file, with fake store
// hooks and the test clock: the banner, the lock and its two buttons, the
// retry after a failure.
#include "internal/desk/start/playlock.h"

#include <string>

#include <gtest/gtest.h>

#include "internal/desk/kit/rich.h"
#include "internal/desk/start/update_testing.h"

namespace qm::desk {
namespace {

class StoreWatch : public testing::updateTest {
 protected:
  void SetUp() override {
    testing::updateTest::SetUp();
    keptGame = gameLatestURL;
    keptStaff = playLatestURL;
    gameLatestURL = url() + "/store/version.json";
    playLatestURL = url() + "/store/vedudir-version.json";
    g.cfg.Mobile = true;
    playTestForce = true;
    g.setScene(std::make_unique<testing::afterUpdate>());
  }
  void TearDown() override {
    playTestForce = false;
    setStore(nullptr, nullptr);
    gameLatestURL = keptGame;
    playLatestURL = keptStaff;
    testing::updateTest::TearDown();
  }
  static void setStore(std::function<std::string()> check, std::function<std::string()> start) {
    std::lock_guard lk(playUpdMu);
    playUpdCheck = std::move(check);
    playUpdStart = std::move(start);
  }
  // One tick of the watch, then its answer (when it asked).
  void tick() {
    tickPlayUpdate(g);
    ASSERT_TRUE(drainUntil([&] { return !g.pu.busy && !g.pl.busy; }));
  }
  // A version file answered once instead of the peer's own.
  void answerOnce(const nlohmann::json& body) {
    script({{"path", "/store/version.json"}, {"answer", {{"status", 200}, {"body", body}}}});
  }
  rect lockPanel() const { return {(W - 520) / 2.0, (H - 250) / 2.0, 520, 250}; }
  rect checkAgain() const { return {lockPanel().x + 24, lockPanel().y + 196, 230, 36}; }
  rect updateButton() const { return {lockPanel().x + 266, lockPanel().y + 196, 230, 36}; }
  void drawLock(rect click = {}) {
    if (click.w > 0) clickAt(static_cast<int>(click.x + click.w / 2), static_cast<int>(click.y + 18));
    screen.fill(colBG);
    drawPlayLock(g, screen);
    endFrame();
  }
  std::string keptGame, keptStaff;
};

// A newer build on the store shows the banner (the corner moves up), a
// click in it opens the listing; nothing locks while the store cannot be asked.
TEST_F(StoreWatch, ANewerBuildShowsTheBannerAndOnlyAnAvailableStoreLocks) {
  answerOnce({{"version", 3}, {"required_from", 2}, {"name", "0.03.0"}});
  tick();
  EXPECT_EQ(served("/store/version.json"), 1);
  EXPECT_EQ(g.pu.latest, 3);
  EXPECT_EQ(g.pu.name, "0.03.0");
  EXPECT_TRUE(playUpdateWaiting(g));
  EXPECT_FALSE(g.pl.on);  // required, but the store's status is "unknown"
  EXPECT_EQ(playStatus(), "unknown");

  std::string opened;
  auto keptOpen = openURL;
  openURL = [&](const std::string& a) { opened = a; };
  screen.fill(colBG);
  drawPlayUpdate(g, screen);
  testing::saveShot(screen, "play-banner");
  endFrame();
  EXPECT_GT(pixels({0, H - 40.0, W, 40}, colGold), W * 30);
  EXPECT_EQ(pixels({0, H - 41.0, W, 1}, colGold), 0);
  clickAt(W - 5, H - 5);
  drawPlayUpdate(g, screen);
  endFrame();
  EXPECT_EQ(opened, gameListingURL);
  openURL = keptOpen;

  // Within 30 minutes nothing is fetched again; then the peer's own file.
  now += 29 * 60 * 1000;
  tick();
  EXPECT_EQ(served("/store/version.json"), 1);
  now += 60 * 1000;
  tick();
  EXPECT_EQ(served("/store/version.json"), 2);
  EXPECT_EQ(g.pu.latest, 3);

  // Another store word never locks either.
  setStore([] { return "downloading"; }, nullptr);
  answerOnce({{"version", 3}, {"required_from", 2}});
  now += 30 * 60 * 1000;
  tick();
  EXPECT_FALSE(g.pl.on);
  EXPECT_EQ(g.pu.name, "");
}

// Below "required_from" with the store offering the update: the lock.
// "Check again" keeps it with the waiting text; another word unlocks and
// fetches at once; no fetch runs while locked.
TEST_F(StoreWatch, TheLockStaysUntilTheStoreNoLongerOffersTheUpdate) {
  std::string status = "available";
  setStore([&] { return status; }, nullptr);
  answerOnce({{"version", 3}, {"required_from", 2}, {"name", "0.03.0"}});
  tick();
  ASSERT_TRUE(g.pl.on);
  EXPECT_EQ(g.pl.msg, "");
  now += 60 * 60 * 1000;
  tick();
  EXPECT_EQ(served("/store/version.json"), 1);  // none while locked

  drawLock(checkAgain());
  EXPECT_TRUE(g.pl.busy);
  EXPECT_EQ(g.pl.msg, "Checking...");
  drawLock();
  testing::saveShot(screen, "play-lock-checking");
  EXPECT_GT(pixels(lockPanel(), colGold), 200);
  ASSERT_TRUE(drainUntil([&] { return !g.pl.busy; }));
  EXPECT_TRUE(g.pl.on);
  EXPECT_EQ(g.pl.msg, "The update is still waiting. Press Update to install it.");
  drawLock();
  testing::saveShot(screen, "play-lock-waiting");

  // Update without a start hook says the store cannot be reached; with one,
  // its line shows.
  drawLock(updateButton());
  EXPECT_EQ(g.pl.msg, "Google Play cannot be reached from here. Open the Play Store and update Quellmarch.");
  int starts = 0;
  setStore([&] { return status; }, [&] {
    ++starts;
    return std::string("Opening Google Play...");
  });
  drawLock(updateButton());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(g.pl.msg, "Opening Google Play...");

  status = "none";
  drawLock(checkAgain());
  ASSERT_TRUE(drainUntil([&] { return !g.pl.busy; }));
  EXPECT_FALSE(g.pl.on);
  EXPECT_EQ(g.pl.msg, "");
  tick();
  EXPECT_EQ(served("/store/version.json"), 2);  // fetched again at once
}

// A failed fetch changes nothing visible and is tried again 10 minutes later.
TEST_F(StoreWatch, AFailedFetchIsTriedAgainTenMinutesLater) {
  setStore([] { return std::string("available"); }, nullptr);
  struct tc {
    const char* name;
    nlohmann::json answer;
  } cases[] = {
      {"server error", {{"status", 500}, {"body", {{"version", 9}}}}},
      {"not JSON", "not_json"},
      {"over 4 KiB", "oversized"},
      {"version 0", {{"status", 200}, {"body", {{"version", 0}, {"required_from", 9}}}}},
      {"a name that is no text", {{"status", 200}, {"body", {{"version", 9}, {"name", 5}}}}},
  };
  int fetched = 0;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    nlohmann::json s = {{"path", "/store/version.json"}, {"answer", t.answer}};
    if (t.answer == "oversized") s["size"] = 4097;
    script(s);
    g.pu.checkedAt = 0;
    tick();
    EXPECT_EQ(served("/store/version.json"), ++fetched);
    EXPECT_EQ(g.pu.latest, 0);
    EXPECT_FALSE(g.pl.on);
    now += 10 * 60 * 1000 - 1;
    tick();
    EXPECT_EQ(served("/store/version.json"), fetched);
    now += 1;
    tick();
    EXPECT_EQ(served("/store/version.json"), ++fetched);  // the peer's own file now
    EXPECT_EQ(g.pu.latest, 3);
    g.pu.latest = 0;
  }
}

// Off the phone or without the switch nothing is fetched; the staff app
// reads its own file.
TEST_F(StoreWatch, OnlyThePhoneWithTheSwitchWatchesAndTheStaffAppReadsItsOwnFile) {
  playTestForce = false;
  tick();
  g.cfg.Mobile = false;
  playTestForce = true;
  tick();
  EXPECT_EQ(served("/store/version.json"), 0);
  EXPECT_FALSE(playBannerShown(g));
  g.cfg.Mobile = true;
  g.cfg.AdminApp = true;
  tick();
  EXPECT_EQ(served("/store/vedudir-version.json"), 1);
  EXPECT_EQ(served("/store/version.json"), 0);
  EXPECT_TRUE(playBannerShown(g));
}

}  // namespace
}  // namespace qm::desk
