// A play scene without a link for the pop-up, dialog and toast tests: a
// kit test with an application object of a chosen size, its settings in a
// fresh folder, and frames driven by simulated pointer and keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/assets.h"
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

// A play scene at 1280 × 720 with the embedded art, every slot inert, whose
// orders are recorded instead of sent and answered by the test.
class orderedPlayTest : public playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    nlohmann::json fields;
  };
  std::vector<sent> orders;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    record();
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  // The scene's orders go to orders from now on (again after fresh()).
  void record() {
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      orders.push_back({id, std::string(op), f});
    };
  }
  // Answers an order with data, or refuses it with code and message; then
  // runs what was handed to the UI thread.
  void answer(const sent& o, bool ok, const nlohmann::json& data, const std::string& code = "forbidden",
              const std::string& message = "world: no") {
    nlohmann::json r{{"type", "result"}, {"id", o.id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", code}, {"message", message}});
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
};

}  // namespace qm::desk::testing
