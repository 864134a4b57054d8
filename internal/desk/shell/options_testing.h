// Shared set-up of the option blocks' tests: a clean kit on a tall canvas, a
// private state directory for settings.json, an application object, and
// frames that draw a block into one pane and end like the frame loop does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/desk/shell/game.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/settings.h"
#include "platform/testing_files.h"

namespace qm::desk::testing {

class optionsTest : public kitTest {
 protected:
  static constexpr int W = 700, H = 1000;

  void SetUp() override {
    kitTest::SetUp();
    dir = platform::testing::freshDir("qm-options-",
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    g.cfg.StateDir = (dir / "state").string();
    screen = canvas(W, H);
    dropScreen = {W, H};
    dropScrollN.clear();
    dropOverlays.clear();
    dropSeen = false;
    sliderDrag.clear();
  }
  void TearDown() override {
    dropScreen = {};
    dropOverlays.clear();
    sliderDrag.clear();
    sliderCursor = nullptr;
    sliderDown = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    kitTest::TearDown();
  }

  // One frame of draw in a pane over the whole canvas; with a click at (x, y)
  // when x ≥ 0. Afterwards widgets holds the clickable rectangles the frame
  // drew, in drawing order.
  void frame(const std::function<void(pane&)>& draw, int x = -1, int y = -1) {
    if (x >= 0) clickAt(x, y);
    shieldCur.clear();
    screen.fill(colBG);
    pane p = beginPane(screen, "opts", {0, 0, W, H});
    draw(p);
    p.end();
    widgets = shieldCur;
    runDropOverlays(screen);
    kit.endFrame();
    endFrame();
  }
  // Opens the drop-down whose head is r and picks its row i.
  void pick(const std::function<void(pane&)>& draw, rect r, int i) {
    frame(draw, int(r.x) + 10, int(r.y + r.h / 2));
    frame(draw, int(r.x) + 10, int(r.y + r.h + 28 * i + 14));
  }
  void clickRect(const std::function<void(pane&)>& draw, rect r) {
    frame(draw, int(r.x + 5), int(r.y + r.h / 2));
  }
  prefs stored() const { return loadPrefs(g.cfg.StateDir); }

  std::filesystem::path dir;
  Game g;
  Image screen = Image();
  std::vector<rect> widgets;
};

}  // namespace qm::desk::testing
