#include <gtest/gtest.h>

#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/town/install.h"
#include "internal/desk/town/scene.h"

namespace qm::desk {
namespace {

// The town hosted in the play scene from ada's Excursion Post: the world's
// update and draw go to it, its Back brings the world back, and the phone's
// back press drops it without its back callback.
class townHosted : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installTown();
    adaWorldPeer::SetUp();
  }
  void TearDown() override {
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  void frame(int x = -1, int y = -1) {
    if (x >= 0) pendingClick = {x, y, true};
    scene_->update(g);
    screen.fill(colBG);
    scene_->draw(g, screen);
    endFrame();
  }
  Image screen = canvas(1280, 720);
};

TEST_F(townHosted, TheExcursionPostOpensTheTownAndBackReturnsToTheWorld) {
  g.w = 1280, g.h = 720;
  g.me.Roles.SuperAdmin = true;
  openCapital(*scene_);
  ASSERT_TRUE(scene_->exc);
  EXPECT_TRUE(scene_->exc->super);
  ASSERT_TRUE(pump([&] { return scene_->exc->view && scene_->exc->view->ready; }));
  scene_->exc->view->preview = 2;
  frame();
  testing::saveShot(screen, "town/hosted");
  const rect b = backRect(false);
  frame(int(b.x + 10), int(b.y + 10));
  EXPECT_FALSE(scene_->exc) << "Back clears the field";
  openCapital(*scene_);
  ASSERT_TRUE(scene_->exc);
  slot(playHook.worldBack, *scene_);
  EXPECT_FALSE(scene_->exc);
  EXPECT_TRUE(slot(playHook.touchGrab, *scene_, 5, 5) == false) << "no town, no earlier grab";
}

}  // namespace
}  // namespace qm::desk
