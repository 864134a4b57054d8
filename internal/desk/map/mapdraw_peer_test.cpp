// ada in the peer's seeded world through a real link: the world's chunks and
// vision reach the model, and the map passes draw its ground, its entities
// and the fog beyond the world's low edges in both projections.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/desk/map/map_testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class mapDrawPeer : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  void tunePeer(peer::PeerOptions& o) override { o.worldPort = 0; }
  void SetUp() override {
    DeskPeerOver::SetUp();
    resetPlayHooks();
    installMapDrawing();
    forgetTerrainArt();
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    world_.ID = "w13";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w13";
    ASSERT_FALSE(signIn("ada", testing::kAdaPassword).empty());
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
  }
  void TearDown() override {
    g.current.reset();
    g.retired.clear();
    resetPlayHooks();
    forgetTerrainArt();
    DeskPeerOver::TearDown();
  }
  bool pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
      testing::tick([&] {
        while (auto f = g.events->take()) f();
        if (g.current.get() == scene_) scene_->update(g);
      });
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  game::World world_;
  playScene* scene_ = nullptr;
};

TEST_F(mapDrawPeer, AdasCornerOfTheSeededWorldInBothProjections) {
  ASSERT_TRUE(pump([&] { return scene_->centered && scene_->m->Fog() && scene_->m->Get(60001); }));
  ASSERT_TRUE(pump([&] { return scene_->m->Get(60040).has_value(); }));  // the dense block's units
  const rect R{0, 0, 640, 400};
  for (bool iso : {false, true}) {
    SCOPED_TRACE(iso ? "isometric" : "flat");
    scene_->iso = iso, scene_->cx = 6, scene_->cy = 6, scene_->cell = 32;
    Image img = canvas(640, 400);
    testing::tick([&] {
      applyLook(g, false, "summer", iso);
      scene_->drawMap(g, img, R);
    });
    EXPECT_EQ(testing::mapDrawTest::countOf(img, placeholderGround), 0);
    // West of x = 0 the fog lies thick; ada's castle cell is seen.
    const pt out = scene_->screenOf(-4, 6, R), home = scene_->screenOf(3, 3, R);
    const RGBA fogged = img.at(int(out.x), int(out.y)), clear = img.at(int(home.x), int(home.y));
    EXPECT_LT(fogged.g + 30, clear.g) << int(fogged.g) << " " << int(clear.g);
  }
}

}  // namespace
}  // namespace qm::desk
