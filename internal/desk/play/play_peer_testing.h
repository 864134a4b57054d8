// A play scene linked to the local test peer's world side for the play
// scene's and the map's peer tests: enter signs in and waits for the link,
// the player record and whatever else the test needs; pump runs the UI
// thread's posts, and the scene's update unless updates is off, until a
// condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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
  game::World world_;
  playScene* scene_ = nullptr;
  bool updates = true;  // pump runs the scene's update too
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
