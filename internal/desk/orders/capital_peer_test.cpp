#include <gtest/gtest.h>

#include <string>

#include "core/game/map.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/town/install.h"
#include "internal/desk/town/scene.h"
#include "internal/desk/town/view.h"

namespace qm::desk {
namespace {

// The town hosted in the play scene from ada's Excursion Post (5313), opened
// by the button of its action column in the side panel: the world's update
// and draw go to the town, its Back brings the world back, and the phone's
// back press drops it without its back callback.
class townHosted : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installTown();
    installOrders();
    adaWorldPeer::SetUp();
    g.w = 1280, g.h = 720;
    ASSERT_TRUE(pump([&] { return scene_->cat && scene_->m->Get(kPost); }));
    kit.recording = true;
  }
  void TearDown() override {
    kit.recording = false;
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  void frame(int x = -1, int y = -1) {
    kit.noted.clear();
    mouse = {x, y};
    if (x >= 0) pendingClick = {x, y, true};
    scene_->update(g);
    screen.fill(colBG);
    scene_->draw(g, screen);
    endFrame();
  }
  // Selects the post, draws the side panel with its column, then presses
  // the column's town button.
  void openFromThePost() {
    scene_->sel = kPost;
    frame();
    ASSERT_TRUE(kit.noted.contains(kButton)) << "the post's column offers the town";
    const rect b = kit.noted.at(kButton);
    frame(int(b.x + b.w / 2), int(b.y + b.h / 2));
  }
  static constexpr int64_t kPost = 5313;  // ada's Excursion Post by her keep
  const std::string kButton = "Vodu Zivaruruv...";
  Image screen = canvas(1280, 720);
};

TEST_F(townHosted, TheExcursionPostOpensTheTownAndBackReturnsToTheWorld) {
  g.me.Roles.SuperAdmin = true;
  openFromThePost();
  ASSERT_TRUE(scene_->exc);
  EXPECT_TRUE(scene_->exc->super);
  ASSERT_TRUE(pump([&] { return scene_->exc->view && scene_->exc->view->ready; }));
  scene_->exc->view->preview = 2;
  frame();
  EXPECT_FALSE(kit.noted.contains(kButton)) << "the town covers the world";
  testing::saveShot(screen, "town/hosted");
  const rect b = backRect(false);
  frame(int(b.x + 10), int(b.y + 10));
  EXPECT_FALSE(scene_->exc) << "Back clears the field";
  openFromThePost();
  ASSERT_TRUE(scene_->exc);
  slot(playHook.worldBack, *scene_);
  EXPECT_FALSE(scene_->exc);
  EXPECT_TRUE(slot(playHook.touchGrab, *scene_, 5, 5) == false) << "no town, no earlier grab";
}

}  // namespace
}  // namespace qm::desk
