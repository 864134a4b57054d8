// A play scene for the store's tests: orders are recorded instead of sent
// and answered by hand, the store's clock is a fake one, and a small
// inventory record holds one item of each kind the window treats apart.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/store/inventory.h"

namespace qm::desk::testing {

// Speed-ups of one minute budget (one of them world-adjusted), an orb with
// uses left, a spent move tool, a blocked castle move held none, and a gem
// without a function.
inline nlohmann::json storeFixture() {
  return nlohmann::json::parse(R"({
    "period_days": 30,
    "items": [
      {"id": "speedup_10m", "name": "Speed-up, 10 minutes", "count": 4, "category": "general_speedups",
       "category_name": "General Speed-Ups", "minutes": 10, "effective_seconds": 600, "limit_minutes": 600,
       "used_minutes": 150, "left_minutes": 450, "other_limit_minutes": 900, "usable": true, "on_map": true,
       "next_at": 0, "returns": {"list": [{"at_ms": 1738573507000, "secs": 600}, {"at_ms": 1738577107000, "secs": 90}],
       "more": 2}},
      {"id": "speedup_1h", "name": "Speed-up, 1 hour", "count": 2, "category": "general_speedups", "minutes": 60,
       "effective_seconds": 1800, "limit_minutes": 600, "used_minutes": 150, "left_minutes": 450, "usable": true,
       "on_map": true},
      {"id": "vision_orb", "name": "Vision Orb", "text": "Reveals a spot of the map for a while.", "count": 3,
       "limit": 5, "used": 1, "left": 4, "usable": true, "on_map": true, "other_limit": 8, "other_days": 14},
      {"id": "move_building", "name": "Move building", "count": 1, "limit": 2, "used": 2, "left": 0, "days": 7,
       "usable": true, "on_map": true},
      {"id": "relocation", "name": "Town Relocation", "count": 0, "limit": -1, "blocked": true, "usable": true,
       "on_map": true},
      {"id": "golden_banner", "name": "Golden banner", "count": 0, "limit": 0, "usable": false}
    ]})");
}

inline auth::Shop storeShop() {
  auth::Shop s;
  s.QMC = 12345;
  s.Items = {{"speedup_1h", "Speed-up, 1 hour", 20, false, false, true, ""},
             {"vision_orb", "Vision Orb", 150, false, false, true, ""},
             {"golden_banner", "Golden banner", 400, true, false, false, "Needs an account membership."},
             {"relocation", "Town Relocation", 500, false, false, true, ""}};
  for (int i = 0; i < 12; ++i)
    s.Purchases.push_back({1738573507000 - i * 3600000LL, "w1", "speedup_1h", "Speed-up, 1 hour", i + 1, 20,
                           20LL * (i + 1), 20000, 20000 - 20LL * (i + 1)});
  return s;
}

class storeTest : public playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    nlohmann::json fields;
  };
  std::vector<sent> orders;
  playClock::time_point now = playClock::time_point{} + std::chrono::hours(1000);

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    s->w.ID = "w1";
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      orders.push_back({id, std::string(op), f});
    };
    storeNow = [this] { return now; };
  }
  void TearDown() override {
    storeNow = [] { return playClock::now(); };
    resetPlayHooks();
    playTest::TearDown();
  }
  void advance(std::chrono::milliseconds d) { now += d; }
  // Answers an order: data on success, else a refusal with its sentence.
  void answer(const sent& o, bool ok, const std::string& data = "{}") {
    nlohmann::json r{{"type", "result"}, {"id", o.id}, {"ok", ok}};
    if (ok) r["data"] = nlohmann::json::parse(data);
    else r.update({{"error", "unavailable"}, {"message", "world: the inventory is resting"}});
    s->onResult(r.dump());
    drain();
  }
  // Runs what background tasks handed to the UI thread, waiting for them a
  // little while when asked to expect something.
  void drain(bool wait = false) {
    for (int i = 0; i < 500; ++i) {
      bool any = false;
      while (auto f = g.events->take()) {
        f();
        any = true;
      }
      if (!wait || any) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Waits until the shop read under way has handed its answer over.
  void waitShop() {
    for (int i = 0; i < 500 && invOf(*s).qmcBusy; ++i) {
      drain();
      if (invOf(*s).qmcBusy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(invOf(*s).qmcBusy) << "the shop read did not answer";
  }
  int count(std::string_view op) const {
    int n = 0;
    for (const auto& o : orders) n += o.op == op;
    return n;
  }
  void loadFixture() { invOf(*s).data = storeFixture(); }
  void loadShop() { invOf(*s).shop = std::make_shared<auth::Shop>(storeShop()); }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "store/" + name); }
};

}  // namespace qm::desk::testing
