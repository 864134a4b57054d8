// Shared set-up of the sign-in and resume tests: the local peer, a clean
// kit on a 1280 × 720 canvas, frames that run the current scene as the loop
// does, and authenticator codes for the fixture account grace.
#pragma once

#include <filesystem>
#include <string>

#include "core/auth/saved.h"
#include "core/auth/statedir.h"
#include "crypto.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"

namespace qm::desk::testing {

inline constexpr const char* kGracePassword = "two factors are better";
inline constexpr const char* kGraceSecret = "3YVMDFXAEWK4G44426SSC2DK7VKQASHF";

class signInTest : public DeskPeerOver<kitTest> {
 protected:
  static constexpr int W = 1280, H = 720;

  void SetUp() override {
    DeskPeerOver::SetUp();
    g.sess.LoginURL = url();
    g.w = W;
    g.h = H;
    screen = canvas(W, H);
  }
  void TearDown() override {
    g.retired.clear();
    g.current.reset();
    DeskPeerOver::TearDown();
  }

  // One update and one draw of the current scene, ended as the loop ends a
  // frame; with a click at (x, y) when x ≥ 0.
  void frame(int x = -1, int y = -1) { sceneFrame(g, screen, x, y); }
  void clickIn(rect r) { frame(static_cast<int>(r.x + 4), static_cast<int>(r.y + r.h / 2)); }
  // A frame in which Enter goes down.
  void enter() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Enter; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  void shot(const char* name) {
    frame();
    saveShot(screen, name);
  }

  loginScene& login() { return dynamic_cast<loginScene&>(*g.current); }
  void openSignIn() { g.setScene(newLoginScene(g)); }
  void fill(const char* user, const char* pass) {
    kit.setValue(loginUserID, user);
    kit.setValue(loginPassID, pass);
  }
  // Runs the posted answers until the scene is of that type (or the time is up).
  bool waitFor(const char* type) {
    return drainUntil([&] { return g.sceneIs(type); });
  }
  // Runs the posted answers until the sign-in scene is not busy any more.
  bool settled() {
    return drainUntil([&] { return !g.sceneIs("loginScene") || !login().busy; });
  }

  std::string stateDir() const { return auth::StateDir(g.cfg.StateDir); }
  bool savedHere() const { return std::filesystem::exists(std::filesystem::path(stateDir()) / auth::savedFileName); }

  std::string graceCode() {
    auto secret = qm::peer::unbase32(kGraceSecret);
    return qm::peer::totpAt(*secret, peer_->nowMs() / 30000);
  }
  // How many pixels of colour c lie in r.
  int pixels(rect r, RGBA c) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) n += screen.at(x, y) == c;
    return n;
  }

  // How many pixels in r are not the background: ink of any colour.
  int inked(rect r) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) n += screen.at(x, y) != colBG;
    return n;
  }

  Image screen = Image();
};

}  // namespace qm::desk::testing
