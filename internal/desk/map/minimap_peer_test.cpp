// The "minimap" order against the local test peer's world side: a real
// sign-in, a play scene's link, and the painter over the answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/map/minimap.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class minimapPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    enter("w1", "ada", testing::kAdaPassword);
  }
  // The result of one "minimap" order.
  game::Result ask(const json& fields) {
    std::optional<game::Result> got;
    scene_->command("minimap", fields, [&](const game::Result& r) { got = r; });
    EXPECT_TRUE(pump([&] { return got.has_value(); }));
    return got.value_or(game::Result{});
  }
};

TEST_F(minimapPeer, TheWorldsOverviewAndDetailReadAndPaint) {
  // ada's castle stands at (120, 85); mira (1003) plays elsewhere.
  game::Result r = ask({{"entities", {1003, 1008}}});
  ASSERT_TRUE(r.OK) << r.Error;
  auto over = std::make_shared<game::Minimap>();
  ASSERT_TRUE(game::ParseMinimap(r.Data, *over));
  EXPECT_FALSE(over->Tiles);
  EXPECT_EQ(over->SpanX, 64);
  EXPECT_EQ(over->Zones.size(), 16u);
  EXPECT_TRUE(over->Foggy);
  EXPECT_FALSE(over->Visible.empty());
  EXPECT_EQ(over->Owners.at("1003").Handle, "mira");
  EXPECT_EQ(over->Owners.at("1008").Handle, "wanderer");
  auto counts = mmCounts(*over, {0, 0, 256, 256}, 1, 0, 256);
  EXPECT_EQ(counts["self"], 1);
  EXPECT_EQ(counts["neutral"], 1) << "mira's castle";
  EXPECT_EQ(counts["empire"], 2) << "rook's by ada's outpost and learner's: both of her empire";

  r = ask({{"detail", true}, {"x", 120}, {"y", 85}, {"n", 22}, {"half_h", 22}, {"block", 1}});
  ASSERT_TRUE(r.OK) << r.Error;
  auto det = std::make_shared<game::Minimap>();
  ASSERT_TRUE(game::ParseMinimap(r.Data, *det));
  ASSERT_TRUE(det->Tiles);
  const game::MinimapTiles& t = *det->Tiles;
  EXPECT_EQ(t.X0, 98);
  EXPECT_EQ(t.Y0, 63);
  ASSERT_EQ(t.W, 45);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(t.bytes()->at((y - t.Y0) * t.W + x - t.X0)); };
  EXPECT_EQ(at(120, 85), 0x49);  // land, "self", the castle's own tile
  EXPECT_EQ(at(115, 90), 0x0A);  // trees inside the castle area
  EXPECT_EQ(at(126, 79), 0x0C);  // iron on the area's corner
  EXPECT_EQ(at(128, 92), 0x04);  // gold outside it
  EXPECT_EQ(at(98, 63), 0x01);

  tileState ts;
  mmView v;
  v.m = det;
  v.sq = {0, 0, 180, 180};
  v.scale = 4;
  v.ox = -98 * 4;
  v.oy = 180 + 63 * 4;
  v.tiles = &ts;
  Image img = canvas(180, 180);
  mmPaint(img, v, {0, 0, 1280, 720}, {120, 85, 48});
  std::error_code ec;
  if (const char* d = std::getenv("QM_TEST_OUT")) std::filesystem::create_directories(std::filesystem::path(d) / "map", ec);
  testing::saveShot(img, "map/minimap-peer");
  EXPECT_TRUE(ts.usable);
  EXPECT_EQ(img.at(89, 89), (RGBA{255, 255, 255, 255}));  // ada's castle dot
}

}  // namespace
}  // namespace qm::desk
