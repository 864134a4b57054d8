// The welcome message against the local peer's world side over loopback.
#include <gtest/gtest.h>

#include "internal/desk/play/attention.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/welcome.h"
#include "world/server.h"

namespace qm::desk {
namespace {

class welcomePeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installTutorial();
  }
  void TearDown() override {
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  // Enters w1 as ada and waits for the welcome answer.
  welcomeState& come() {
    // The last visit ends first, so its link does not outlive the new one.
    g.current.reset();
    g.retired.clear();
    enter("w1", "ada", testing::kAdaPassword);
    EXPECT_TRUE(pump([&] { return panelOf(*scene_).wel.hasDoc; }));
    return panelOf(*scene_).wel;
  }
  // One frame of the welcome window with a click at (x, y).
  void clickFrame(int x, int y) {
    mouse = {x, y};
    testing::tick([&] {
      Image img = canvas(g.w, g.h);
      clickAt(x, y);
      drawWelcome(*scene_, g, img);
      endFrame();
    });
  }
};

TEST_F(welcomePeer, DoNotShowAgainHoldsUntilStaffChangeTheMessage) {
  peer_->world()->setWelcome("w1", "Welcome to the first world!\nMeet at {10,12}.");
  welcomeState* w = &come();
  EXPECT_TRUE(w->show);
  EXPECT_EQ(w->shown, "Welcome to the first world!\nMeet at {10,12}.");
  const rect r = welcomeRect(g);
  clickFrame(int(r.x + r.w - 20 - 110 - 12 - 95), int(r.y + r.h - 36));  // "Do not show again"
  EXPECT_FALSE(w->show);
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).WelcomeSeen.at("w1|ada"), w->hash);

  w = &come();
  EXPECT_FALSE(w->show);
  peer_->world()->setWelcome("w1", "Welcome to the first world!\nMeet at {10,12}.");  // the same words, changed again
  w = &come();
  EXPECT_TRUE(w->show);
}

}  // namespace
}  // namespace qm::desk
