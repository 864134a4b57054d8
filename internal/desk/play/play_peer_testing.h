// A play scene linked to the local test peer's world side for the play
// scene's and the map's peer tests: enter signs in and waits for the link,
// the player record and whatever else the test needs; pump runs the UI
// thread's posts, and the scene's update unless updates is off, until a
// condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/game/request.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"

namespace qm::desk::testing {

class playPeerTest : public DeskPeerOver<kitTest> {
 protected:
  void tunePeer(peer::PeerOptions& o) override { o.worldPort = 0; }
  void enter(const std::string& world, const char* user, const char* password,
             const std::function<bool()>& ready = {}) {
    world_.ID = world;
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/" + world;
    ASSERT_FALSE(signIn(user, password).empty());
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player() && (!ready || ready()); }));
  }
  void TearDown() override {
    g.current.reset();
    g.retired.clear();
    DeskPeerOver::TearDown();
  }
  bool pump(const std::function<bool()>& done) {
    if (!updates) return drainUntil(done);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      while (auto f = g.events->take()) f();
      if (updates && g.current.get() == scene_) scene_->update(g);
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // From now on the scene's world requests go out as before, and each one
  // whose answer has come is counted by its path with the UI queue's post
  // count at that moment: the next closure its task posts is its completion.
  void countRests() {
    playScene* sc = scene_;
    sc->restFn = [this, sc](const game::Ctx& ctx, std::string_view method, std::string_view path,
                            const nlohmann::json* body, nlohmann::json* out) {
      auto r = game::Do(ctx, method, game::joinURL(sc->w.URL, path), sc->token, body, out);
      std::lock_guard lk(restMu_);
      rests_.push_back({std::string(path), g.events->posted()});
      return r;
    };
  }
  // How many counted requests with a path that starts with prefix have come back.
  int restsBack(std::string_view prefix) {
    std::lock_guard lk(restMu_);
    int n = 0;
    for (const auto& r : rests_) n += r.path.starts_with(prefix);
    return n;
  }
  // Runs the UI thread's posts until n counted requests under prefix have come
  // back and the completion of each has run: a late answer has then been
  // handled, not merely sent. False on time-out.
  bool restsHandled(std::string_view prefix, int n) {
    auto handled = [&] {
      std::lock_guard lk(restMu_);
      int seen = 0;
      size_t last = 0;
      for (const auto& r : rests_)
        if (r.path.starts_with(prefix)) ++seen, last = r.posted;
      return seen >= n && g.events->posted() > last;
    };
    if (!pump(handled)) return false;
    drainFor(std::chrono::milliseconds(0));  // what was posted up to the last check
    return true;
  }
  // Runs the UI thread's posts until every answer the world sent on the
  // socket before now has been handled: the socket keeps its order, so once
  // an order sent now is answered, all that came before it were handled.
  bool socketSettled() {
    auto back = std::make_shared<bool>(false);
    scene_->command("quests", nlohmann::json::object(), [back](const game::Result&) { *back = true; });
    return pump([&] { return *back; });
  }
  game::World world_;
  playScene* scene_ = nullptr;
  bool updates = true;  // pump runs the scene's update too

 private:
  struct restBack {
    std::string path;
    size_t posted;
  };
  std::mutex restMu_;
  std::vector<restBack> rests_;
};

// The same, entered as ada in w1 before each test.
class adaWorldPeer : public playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    enter("w1", "ada", kAdaPassword);
  }
};

}  // namespace qm::desk::testing
