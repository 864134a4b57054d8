// A play scene without a link for the overview maps' tests: its "minimap"
// orders are kept for the test to answer, a test clock drives the asking
// rules, and the main map rectangle is 1280 × 720.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/orders.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/map/areamini.h"
#include "internal/desk/play/play_testing.h"
#include "testsign.h"

namespace qm::desk::testing {

using qm::testsign::Base64;

class overviewTest : public playTest {
 protected:
  std::vector<std::pair<int64_t, nlohmann::json>> sent;  // the "minimap" orders
  playClock::time_point now = playClock::time_point{} + std::chrono::hours(1);

  void SetUp() override {
    playTest::SetUp();
    deskFrames = false;
    g.w = 1590;  // the map: 1590 − 310 by 768 − 48
    g.h = 768;
    overviewClock = [this] { return now; };
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      if (op == "minimap") sent.emplace_back(id, f);
    };
    s->me = std::make_shared<game::Player>();
  }
  void TearDown() override {
    overviewClock = [] { return playClock::now(); };
    resetPlayHooks();
    playTest::TearDown();
  }
  // Completes order id and runs the completion on the UI thread.
  void answer(int64_t id, bool ok, const std::string& data, const std::string& code = "") {
    game::Result r;
    r.ID = id;
    r.OK = ok;
    r.Data = data;
    r.Error = code;
    s->pending->resolve(r);
    while (auto f = g.events->take()) f();
  }
  void later(double secs) {
    now += std::chrono::duration_cast<playClock::duration>(std::chrono::duration<double>(secs));
  }
  // The answer to the last order sent.
  void answerLast(bool ok, const std::string& data, const std::string& code = "") {
    ASSERT_FALSE(sent.empty());
    answer(sent.back().first, ok, data, code);
  }
};

// A picture for the eye, under map/ of the test output.
inline void mapShot(const Image& im, const std::string& name) {
  if (const char* d = std::getenv("QM_TEST_OUT"); d && *d) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(d) / "map", ec);
  }
  saveShot(im, "map/" + name);
}

// Whether some pixel of r (whole pixels) has colour c.
inline bool anyPixel(const Image& img, rect r, RGBA c) {
  for (int y = int(r.y); y < int(r.y + r.h); ++y)
    for (int x = int(r.x); x < int(r.x + r.w); ++x)
      if (img.at(x, y) == c) return true;
  return false;
}

// A "minimap" answer over zones of span cells (cols × rows), with a tile
// grid of the box (x0, y0, x1, y1) at block when w > 0: land, every third
// tile ally-held; ada's castle at (cx, cy).
inline std::string overviewAnswer(int span, int cols, int rows, std::array<int, 4> box, int block, int cx, int cy,
                                  bool tiles = true) {
  nlohmann::json zs = nlohmann::json::array();
  for (int gy = 0; gy < rows; ++gy)
    for (int gx = 0; gx < cols; ++gx) zs.push_back({{"number", gy * cols + gx + 1}, {"gx", gx}, {"gy", gy}});
  nlohmann::json d = {{"zones", zs},
                      {"span_x", span},
                      {"span_y", span},
                      {"fog", true},
                      {"foggy", true},
                      {"castles", {{{"x", cx}, {"y", cy}, {"owner", 1001}, {"rel", "self"}},
                                   {{"x", cx + 9}, {"y", cy + 4}, {"owner", 1003}, {"rel", "ally"}},
                                   {{"x", cx - 8}, {"y", cy - 6}, {"owner", 1004}, {"rel", "enemy"}}}},
                      {"owners", {{"1003", {{"handle", "mira"}, {"rel", "ally"}, {"empire", "NOR"}}}}},
                      {"visible", {{cx - 6, cy - 6, cx + 6, cy + 6}}}};
  if (tiles) {
    const int w = (box[2] - box[0]) / block + 1, h = (box[3] - box[1]) / block + 1;
    std::string raw(static_cast<size_t>(w) * h, '\x01');
    for (size_t i = 0; i < raw.size(); i += 3) raw[i] = 0x11;
    d["tiles"] = {{"block", block}, {"x0", box[0]}, {"y0", box[1]}, {"w", w}, {"h", h}, {"data", Base64(raw)}};
  }
  return d.dump();
}

}  // namespace qm::desk::testing
