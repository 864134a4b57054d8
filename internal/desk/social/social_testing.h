// A play scene without a link for the social room's tests: the room's slots
// installed, a 1280 × 800 game in world w1, and a picture helper under
// social/ of the test output.
#pragma once

#include <string>

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/install.h"

namespace qm::desk::testing {

class socialSceneTest : public playTest {
 protected:
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installSocial();
    g.w = 1280;
    g.h = 800;
    s->w.ID = "w1";
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  // Staff with two-factor sign-in at this level in w1.
  void staff(int level) {
    g.me.TwoFactor = true;
    g.me.Roles.Worlds["w1"] = level;
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "social/" + name); }
};

}  // namespace qm::desk::testing
