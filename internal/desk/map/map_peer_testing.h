// A play scene linked to the local test peer's world as ada: a real
// sign-in, the scene's own link, and a pump of the UI thread's events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "internal/desk/kit/testing.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"

namespace qm::desk::testing {

class adaWorldPeer : public DeskPeerOver<kitTest> {
 protected:
  void tunePeer(peer::PeerOptions& o) override { o.worldPort = 0; }
  void SetUp() override {
    DeskPeerOver::SetUp();
    world_.ID = "w1";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    ASSERT_FALSE(signIn("ada", kAdaPassword).empty());
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player(); }));
  }
  void TearDown() override {
    g.current.reset();
    g.retired.clear();
    DeskPeerOver::TearDown();
  }
  // Runs the posted events (and the scene's update when updates is set)
  // until done holds; false after 15 s.
  bool pump(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
      while (auto f = g.events->take()) f();
      if (updates && g.current.get() == scene_) scene_->update(g);
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  game::World world_;
  playScene* scene_ = nullptr;
  bool updates = true;
};

}  // namespace qm::desk::testing
