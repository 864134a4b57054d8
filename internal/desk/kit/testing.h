// Shared set-up of the kit's tests: a clean kit, a headless engine, canvases
// whose pictures are kept under $QM_TEST_OUT, and single engine ticks that
// deliver simulated keys and typing to the kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/mask.h"

namespace qm::desk::testing {

// Runs fn inside one engine update, after the input queued so far took effect.
inline void tick(const std::function<void()>& fn) {
  // A new tick, as the application's update step begins one: what widgets
  // answered last tick was last tick's.
  kit.taken.clear();
  struct host : engine::Game {
    const std::function<void()>& f;
    explicit host(const std::function<void()>& fn) : f(fn) {}
    std::pair<int, int> layout(int, int) override { return {64, 64}; }
    std::expected<void, std::string> update() override {
      f();
      return {};
    }
    void draw(engine::Image&) override {}
  } h(fn);
  auto r = engine::stepFrame(h);
  ASSERT_TRUE(r.has_value()) << r.error();
}

// Presses key k for one tick (with the kit's update in it), then lets it go.
inline void pressKey(engine::Key k, const std::function<void()>& fn) {
  engine::simulateKey(k, true);
  tick(fn);
  engine::simulateKey(k, false);
  tick([] {});
}

inline void saveShot(const engine::Image& img, const std::string& name) {
  const char* dir = std::getenv("QM_TEST_OUT");
  if (!dir || !*dir) return;
  // A name may hold a sub-folder ("map/tiles"): it is made too.
  auto path = std::filesystem::path(dir) / (name + ".png");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)img.savePNG(path.string());
}

// Each side of a rectangle, the whole one shown on a mismatch.
inline void expectRect(const rect& got, const rect& want) {
  const std::string shown = ::testing::PrintToString(std::vector<double>{got.x, got.y, got.w, got.h});
  EXPECT_DOUBLE_EQ(got.x, want.x) << shown;
  EXPECT_DOUBLE_EQ(got.y, want.y) << shown;
  EXPECT_DOUBLE_EQ(got.w, want.w) << shown;
  EXPECT_DOUBLE_EQ(got.h, want.h) << shown;
}

// Whether a and b differ by at most tol in each colour channel.
inline bool near(engine::Color a, engine::Color b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Whether the one-pixel line drawn at the fractional x lit column floor(x)
// or the next one: which one depends on the rasteriser's pixel-centre rule.
inline bool litNear(const engine::Image& img, double x, int y, engine::Color c) {
  int k = static_cast<int>(x);
  return img.at(k, y) == c || img.at(k + 1, y) == c;
}

class kitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = engine::init();
    ASSERT_TRUE(r.has_value()) << r.error();
    engine::resetInput();
    tick([] {});
    kit = kitState();
    pendingClick = {};
    pendingClickRaw = {};
    clickHook = nullptr;
    uk = 1;
    uInset = 0;
    phoneStyle = false;
    deskFrames = false;
    touchMode = false;
    hideOn = false;
    dropID.clear();
    dropList = {};
    shieldCur.clear();
    shieldPrev.clear();
    shieldOwner = nullptr;
    keyJustHook = engine::isKeyJustPressed;
    mouse = {-1000, -1000};
    cursorPos = [this] { return mouse; };
    rawCursor = [this] { return mouse; };
    inputBoxH = 30;
    inputCellH = 52;
    paneBtnH = 30;
    paneLinkH = 24;
    paneCheckH = 26;
  }
  void TearDown() override {
    cursorPos = scaledCursor;
    rawCursor = inCursorPosition;
    keyJustHook = engine::isKeyJustPressed;
    kit = kitState();
    uk = 1;
  }

  engine::Image canvas(int w, int h) {
    engine::Image img = engine::Image::create(w, h);
    img.fill(colBG);
    return img;
  }
  void clickAt(int x, int y) { pendingClick = {x, y, true}; }

  std::pair<int, int> mouse;
};

}  // namespace qm::desk::testing
