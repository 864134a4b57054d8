// The update poll on a test clock, the outdated notice and its Update, and
// where the shell runs the start room's watches and notices.
#include "internal/desk/start/outdated.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/start/playlock.h"
#include "internal/desk/start/update_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class OutdatedPoll : public testing::updateTest {
 protected:
  // One tick of the poll, then its answer (when one was asked).
  void tickPoll() {
    pollUpdate(g);
    ASSERT_TRUE(drainUntil([&] { return !g.poll.busy; }));
  }
  // A latest build for the fake check: version and min_version.
  void offer(int64_t version, int64_t minVersion) {
    updateLatest = [this, version, minVersion](const game::Ctx&, std::string_view base,
                                               const std::vector<std::string>& keys)
        -> std::expected<update::Manifest, update::Error> {
      ++checks;
      EXPECT_EQ(base, url());
      EXPECT_FALSE(keys.empty());
      update::Manifest m;
      m.Version = version;
      m.MinVersion = minVersion;
      return m;
    };
  }
  std::atomic<int> checks{0};
};

// 20 s after the first tick, then every 300 s from the start of the last;
// an optional build never raises the notice, a mandatory one does.
TEST_F(OutdatedPoll, PollsAtTwentySecondsThenEveryFiveMinutes) {
  offer(2, 0);
  g.setScene(std::make_unique<testing::afterUpdate>());
  tickPoll();
  EXPECT_EQ(checks, 0);
  now += 19'999;
  tickPoll();
  EXPECT_EQ(checks, 0);
  now += 1;
  tickPoll();
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(g.old.show);  // optional
  now += 299'999;
  tickPoll();
  EXPECT_EQ(checks, 1);
  offer(2, 2);
  now += 1;
  tickPoll();
  EXPECT_EQ(checks, 1 + 1);
  EXPECT_TRUE(g.old.show);
  now += 600'000;
  tickPoll();  // none while the notice is up
  EXPECT_EQ(checks, 2);

  // Nor while the update scene is open, nor with update checks off.
  g.old.show = false;
  g.setScene(std::make_unique<updateScene>());
  tickPoll();
  g.setScene(std::make_unique<testing::afterUpdate>());
  g.cfg.NoUpdate = true;
  tickPoll();
  EXPECT_EQ(checks, 2);
  g.cfg.NoUpdate = false;
  tickPoll();
  EXPECT_EQ(checks, 3);
  // A build that is not newer raises nothing, whatever its min_version says.
  g.old.show = false;
  offer(1, 5);
  now += 300'000;
  tickPoll();
  EXPECT_EQ(checks, 4);
  EXPECT_FALSE(g.old.show);
}

// Against the peer's signed files: the optional build offered stays quiet,
// a mandatory one raises the notice; the tour never shows it.
TEST_F(OutdatedPoll, TheRealCheckRaisesTheNoticeOnlyForAMandatoryBuild) {
  g.setScene(std::make_unique<testing::afterUpdate>());
  g.poll.at = now - 300'000;
  tickPoll();
  EXPECT_EQ(served("/dl/manifest.json"), 1);
  EXPECT_FALSE(g.old.show);
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 2}}}});
  now += 300'000;
  tickPoll();
  EXPECT_TRUE(g.old.show);
  g.old.show = false;
  g.cfg.ShotDir = "/tmp/shots";
  showOutdated(g);
  EXPECT_FALSE(g.old.show);
}

// A scene named as the play scene, so that Update has a world to close.
struct worldStandIn : scene {
  void draw(Game&, Image&) override {}
  void update(Game&) override {}
  const char* typeName() const override { return "playScene"; }
};

// The notice's Update closes a running world first, then the update scene
// (agreed already) goes on to the home scene, or to sign-in when signed out;
// Quit ends the program.
TEST_F(OutdatedPoll, TheNoticesUpdateLeavesTheWorldAndLandsOnHomeOrSignIn) {
  static int closed = 0;
  auto keptClose = closePlay;
  closePlay = [](Game&) { ++closed; };
  updateLatest = [](const game::Ctx&, std::string_view, const std::vector<std::string>&)
      -> std::expected<update::Manifest, update::Error> { return std::unexpected(update::Error("update: offline")); };
  const double pw = 520, ph = 230;
  const rect p{(W - pw) / 2, (H - ph) / 2, pw, ph};
  const rect upd{p.x + p.w - 154, p.y + p.h - 54, 130, 36}, quit{upd.x - 142, upd.y, 130, 36};
  struct tc {
    const char* token;
    bool inWorld;
    const char* lands;
  } cases[] = {{"t0k", true, "homeScene"}, {"", false, "loginScene"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.lands);
    closed = 0;
    g.sess.Token = t.token;
    if (t.inWorld)
      g.setScene(std::make_unique<worldStandIn>());
    else
      g.setScene(std::make_unique<testing::afterUpdate>());
    g.old.show = true;
    screen.fill(colBG);
    drawOutdated(g, screen);
    if (t.inWorld) testing::saveShot(screen, "outdated-notice");
    EXPECT_GT(pixels(upd, colMainButton), 1000);
    EXPECT_EQ(screen.at(static_cast<int>(p.x), static_cast<int>(p.y + 100)), colGold);  // the 2-pixel frame
    endFrame();
    clickAt(static_cast<int>(upd.x + 60), static_cast<int>(upd.y + 18));
    drawOutdated(g, screen);
    endFrame();
    EXPECT_FALSE(g.old.show);
    EXPECT_EQ(closed, t.inWorld ? 1 : 0);
    ASSERT_TRUE(g.sceneIs("updateScene"));
    EXPECT_TRUE(dynamic_cast<updateScene&>(*g.current).confirmed);
    ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("updateScene"); }));
    EXPECT_TRUE(g.sceneIs(t.lands));
  }
  g.old.show = true;
  clickAt(static_cast<int>(quit.x + 60), static_cast<int>(quit.y + 18));
  drawOutdated(g, screen);
  endFrame();
  EXPECT_TRUE(g.quit);
  EXPECT_TRUE(g.old.show);  // only Update clears it
  closePlay = keptClose;
}

// The shell's order: the store watch after the input tick and before the
// queue, the poll after it; the notices after the scene, the banner last.
TEST_F(OutdatedPoll, TheShellRunsTheWatchesAndNoticesInTheirOrder) {
  static std::vector<std::string> seen;
  seen.clear();
  struct recorder : scene {
    void draw(Game&, Image&) override { seen.push_back("scene draw"); }
    void update(Game&) override { seen.push_back("scene update"); }
    const char* typeName() const override { return "recorder"; }
  };
  const startHookSet keptHooks = startHooks;
  startHooks.tickPlayUpdate = [](Game&) { seen.push_back("tickPlayUpdate"); };
  startHooks.pollUpdate = [](Game&) { seen.push_back("pollUpdate"); };
  startHooks.drawOutdated = [](Game&, Image&) { seen.push_back("drawOutdated"); };
  startHooks.drawPlayLock = [](Game&, Image&) { seen.push_back("drawPlayLock"); };
  startHooks.drawPlayUpdate = [](Game&, Image&) { seen.push_back("drawPlayUpdate"); };
  g.res.checked = true;
  g.Layout(W, H);
  g.setScene(std::make_unique<recorder>());
  g.post([] { seen.push_back("queue"); });
  ASSERT_TRUE(g.Update().has_value());
  Image shown = Image::create(W, H);
  g.Draw(shown);
  startHooks = keptHooks;
  EXPECT_EQ(seen, (std::vector<std::string>{"tickPlayUpdate", "queue", "pollUpdate", "scene update", "scene draw",
                                            "drawOutdated", "drawPlayLock", "drawPlayUpdate"}));
  EXPECT_EQ(keptHooks.pollUpdate, &pollUpdate);
  EXPECT_EQ(keptHooks.drawOutdated, &drawOutdated);
  EXPECT_EQ(keptHooks.tickPlayUpdate, &tickPlayUpdate);
}

}  // namespace
}  // namespace qm::desk
