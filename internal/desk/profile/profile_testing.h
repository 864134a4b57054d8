// A play scene without a link for the profile room's tests: the social and
// profile rooms' slots installed, a 1280 × 800 game in world w1, orders and
// world requests recorded and answered by hand, and pictures under profile/
// of the test output.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/desk/kit/assets.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace qm::desk::testing {

class profileSceneTest : public playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    nlohmann::json fields;
  };
  struct asked {
    std::string method, path;
    nlohmann::json body;
  };
  std::vector<sent> orders;
  std::vector<asked> requests;
  // What the recorded world requests answer (by path; absent: {}).
  std::map<std::string, nlohmann::json> replies;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installSocial();
    installProfile();
    g.w = 1280;
    g.h = 800;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    s->w.ID = "w1";
    s->sendFn = [this](int64_t id, std::string_view op, const nlohmann::json& f) {
      orders.push_back({id, std::string(op), f});
    };
    s->restFn = [this](const game::Ctx&, std::string_view method, std::string_view path, const nlohmann::json* body,
                       nlohmann::json* out) -> std::expected<void, game::Failure> {
      std::lock_guard lk(reqMu);
      requests.push_back({std::string(method), std::string(path), body ? *body : nlohmann::json()});
      auto it = replies.find(std::string(path));
      *out = it == replies.end() ? nlohmann::json::object() : it->second;
      return {};
    };
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  // Answers an order: data on success, else a refusal with code and sentence.
  void answer(const sent& o, const nlohmann::json& data) {
    s->onResult(nlohmann::json{{"type", "result"}, {"id", o.id}, {"ok", true}, {"data", data}}.dump());
    drain();
  }
  void refuse(const sent& o, const std::string& code, const std::string& message) {
    s->onResult(
        nlohmann::json{{"type", "result"}, {"id", o.id}, {"ok", false}, {"error", code}, {"message", message}}.dump());
    drain();
  }
  // Runs what the tasks handed to the UI thread, waiting a little for n requests.
  void drain(size_t wantRequests = 0) {
    for (int i = 0; i < 500; ++i) {
      while (auto f = g.events->take()) f();
      {
        std::lock_guard lk(reqMu);
        if (requests.size() >= wantRequests) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 20; ++i) {
      while (auto f = g.events->take()) f();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const sent* last(std::string_view op) const {
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  int count(std::string_view op) const {
    int n = 0;
    for (const auto& o : orders) n += o.op == op;
    return n;
  }
  // The social window open on a tab, drawn over a plain map colour.
  void drawWindow(int x = -1000, int y = -1000, bool click = false) {
    frame(x, y, click, [&] {
      fillRect(img, 0, 0, g.w, g.h, RGBA{40, 70, 40, 255});
      drawSocial(*s, g, img);
    });
  }
  void staff(int level) {
    g.me.TwoFactor = true;
    g.me.Roles.Worlds["w1"] = level;
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "profile/" + name); }
  std::mutex reqMu;
};

}  // namespace qm::desk::testing
