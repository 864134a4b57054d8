// A play scene without a link for the pop-up, dialog and toast tests: a
// kit test with an application object of a chosen size, its settings in a
// fresh folder, and frames driven by simulated pointer and keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "internal/desk/kit/testing.h"
#include "internal/desk/play/scene.h"
#include "platform/testing_files.h"

namespace qm::desk::testing {

class playTest : public kitTest {
 protected:
  std::filesystem::path dir;
  Game g;
  std::optional<playScene> s;
  Image img = Image();

  void SetUp() override {
    kitTest::SetUp();
    dir = platform::testing::freshDir("qm-play-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    g.cfg.StateDir = dir.string();
    fresh();
  }
  void TearDown() override {
    engine::simulateMouseButton(engine::MouseButton::left, false);
    tick([] {});
    s.reset();
    kitTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  // A new scene of the same application (a new entry into the world).
  void fresh() {
    s.emplace();
    s->g = &g;
  }
  // One frame: the pointer at (x, y), the left button pressed or let go
  // (unchanged when empty), then draw().
  template <class Draw>
  void step(int x, int y, std::optional<bool> press, Draw&& draw) {
    mouse = {x, y};
    if (press) engine::simulateMouseButton(engine::MouseButton::left, *press);
    tick([&] {
      captureClick();
      img = canvas(g.w, g.h);
      draw();
      endFrame();
    });
  }
  // One frame on a fresh canvas: the pointer at (x, y), a click there when
  // asked, then draw().
  void frame(int x, int y, bool click, const std::function<void()>& draw) {
    mouse = {x, y};
    tick([&] {
      img = canvas(g.w, g.h);
      if (click) clickAt(x, y);
      draw();
      endFrame();
    });
  }
  template <class Draw>
  void dragBy(std::pair<int, int> from, std::pair<int, int> to, Draw&& draw) {
    step(from.first, from.second, true, draw);
    step(to.first, to.second, std::nullopt, draw);
    step(to.first, to.second, false, draw);
  }
  // A picture for the eye, under play/ of the test output.
  static void shot(const Image& im, const std::string& name) { saveShot(im, "play/" + name); }
};

}  // namespace qm::desk::testing
