// A play scene without a link for the empire room's tests: the social and
// empire rooms installed, the social window open on the Empire tab of a
// 1280 × 800 game, replies set by hand, and the window drawn by frames.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/errors.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk::testing {

class empireSceneTest : public socialSceneTest {
 protected:
  void SetUp() override {
    socialSceneTest::SetUp();
    installEmpire();
    kit.recording = true;
    // Tall enough for a page with an open editor, the window over the whole map.
    g.h = 1000;
    socialOf(*s).maximized = true;
    panelOf(*s).soc.open = true;
    panelOf(*s).soc.tab = 4;
  }
  // The reply of "/api/empire" as if it had arrived.
  void reply(const nlohmann::json& d) {
    empireOf(*s).data = d;
    panelOf(*s).soc.emp.data = d.dump();
    panelOf(*s).soc.emp.loaded = true;
  }
  // One frame of the social window, the pointer at (x, y), clicking there when asked.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    frame(x, y, click, [&] { drawSocial(*s, g, img); });
  }
  // A frame that clicks the middle of what the last frame noted under label.
  void press(const std::string& label) {
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    draw(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
    draw();
  }
  static void shot(const Image& im, const std::string& name) { saveShot(im, "empire/" + name); }

  // The world's requests answered here: each is recorded ("POST /api/empire/message"
  // with its body) and answered by answer (none: an empty object).
  struct request {
    std::string what;
    nlohmann::json body;
  };
  std::mutex mu;
  std::vector<request> sent;
  std::function<std::expected<nlohmann::json, game::Failure>(const request&)> answer;
  void fakeRest() {
    s->restFn = [this](const game::Ctx&, std::string_view method, std::string_view path, const nlohmann::json* body,
                       nlohmann::json* out) -> std::expected<void, game::Failure> {
      request r{std::string(method) + " " + std::string(path), body ? *body : nlohmann::json()};
      std::function<std::expected<nlohmann::json, game::Failure>(const request&)> a;
      {
        std::lock_guard lk(mu);
        sent.push_back(r);
        a = answer;
      }
      auto got = a ? a(r) : std::expected<nlohmann::json, game::Failure>(nlohmann::json::object());
      if (!got) return std::unexpected(got.error());
      *out = *got;
      return {};
    };
  }
  // Runs the UI thread's posts until done holds (or 5 s pass).
  bool settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      while (auto f = g.events->take()) f();
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<std::string> sentWhat() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const request& r : sent) out.push_back(r.what);
    return out;
  }
};

// The Iron Pact as its leader sees it; members with I, D and K, with R, with none.
inline nlohmann::json ironPact(const std::string& powers = "IDKFPX", bool leader = true) {
  return nlohmann::json::parse(R"({"empire": {"tag": "IRON", "name": "Iron Pact", "leader": "ada", "members": 4,
    "score": 1250, "power": 5400, "message": "Welcome home.", "profile": "A pact of iron and grain.",
    "roster": [{"player": 1001, "handle": "ada", "leader": true, "powers": "IDKFPX", "score": 310},
               {"player": 1201, "handle": "rook", "leader": false, "powers": "IDK", "score": 40},
               {"player": 1202, "handle": "vex", "leader": false, "powers": "R", "score": 900},
               {"player": 9007199254740993, "handle": "learner", "leader": false, "powers": "", "score": 0}],
    "invites": [{"player": 1002, "handle": "grace", "sender": "ada", "at": 1765000000}],
    "log": [], "changes": []}})")
      .patch(nlohmann::json::array({{{"op", "add"}, {"path", "/empire/my_powers"}, {"value", powers}},
                                    {{"op", "add"}, {"path", "/empire/is_leader"}, {"value", leader}}}));
}

// A player in no empire with two invitations.
inline nlohmann::json twoInvitations() {
  return nlohmann::json::parse(R"({"empire": {}, "invitations": [
    {"empire": 7, "tag": "IRON", "name": "Iron Pact", "members": 4, "sender": "ada"},
    {"empire": 12, "tag": "SALT", "name": "Salt Road", "members": 1, "sender": "mira"}]})");
}

// A buildings reply: the headquarters, a promotable outpost, one in ruins
// and one being rebuilt, the last with an id past 2^53.
inline nlohmann::json ironBuildings() {
  return nlohmann::json::parse(R"({"enabled": true, "economy": true, "members": 4, "min_members": 3, "xp": 1250,
    "pool": {"food": 1200, "iron": 0, "gold": 35, "wood": 7}, "capacity": {"food": 5000, "iron": 5000, "gold": 5000, "wood": 5000},
    "rebuild_seconds": 3600, "promote_ready_at": 0, "can_found_hq": false, "hq_why": "Your empire has its headquarters.",
    "can_found_outpost": true, "outpost_why": "", "outpost_cost": {"food": 500, "iron": 500, "gold": 200, "wood": 500},
    "can_build": true, "structures": [
      {"id": 9001, "kind": "hq", "state": "standing", "zone": 6, "x": 140, "y": 90, "hp": 5000, "max_hp": 5000},
      {"id": 9003, "kind": "outpost", "state": "standing", "zone": 2, "x": 72, "y": 24, "hp": 1200, "max_hp": 2000},
      {"id": 9004, "kind": "outpost", "state": "ruins", "zone": 3, "x": 165, "y": 36, "hp": 0, "max_hp": 2000,
       "rebuild_cost": {"food": 1000, "iron": 1000, "gold": 400, "wood": 1000}},
      {"id": 9007199254740995, "kind": "outpost", "state": "rebuilding", "zone": 9, "x": 62, "y": 178,
       "rebuild_at": 0}]})");
}

}  // namespace qm::desk::testing
