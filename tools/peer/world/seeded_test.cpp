// The seeded world: generated from its fixture's seed, the same on every run,
// with the hand-placed entities on top.
#include "peer.h"
#include "world/server.h"
#include "world/gen.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm::peer {
namespace {

TEST(SeededWorld, SameSeedSameCellsAndTheFixtureOnTop) {
  GenWorld a = generateWorld(20261216), b = generateWorld(20261216), c = generateWorld(7);
  ASSERT_EQ(a.width, 400);
  ASSERT_EQ(a.height, 300);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_NE(a.cells, c.cells);
  int count[4] = {};
  for (auto t : a.cells) count[t == genWater ? 0 : t == genTree ? 1 : t == genIron ? 2 : t == genGold ? 3 : 0] += t != 0;
  EXPECT_GT(count[0], 2000);  // water
  EXPECT_GT(count[1], 500);   // trees
  EXPECT_GE(count[2], 24);
  EXPECT_GE(count[3], 24);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(a.at(x, y), 0) << "the home corner is clear";

  Peer peer(PeerOptions{.fixtures = QM_PEER_FIXTURES, .quiet = true, .worldPort = 0});
  ASSERT_NE(peer.start(0), 0) << peer.error();
  WorldServer* w = peer.world();
  EXPECT_TRUE(w->joined("w13", 1001));
  EXPECT_EQ(w->entity(60001, "w13").value("type", 0), 99);  // ada's castle near the origin
  // Generated cells carry ids by cell; a hand-placed entity keeps its cell.
  for (int y = 40; y < 300; y += 7)
    for (int x = 40; x < 400; x += 5) {
      auto e = w->entity(50'000'000 + static_cast<std::uint64_t>(y) * 400 + x, "w13");
      if (a.at(x, y) == 0) {
        ASSERT_TRUE(e.is_null()) << x << "," << y;
      } else {
        ASSERT_EQ(e.value("type", 0), a.at(x, y)) << x << "," << y;
        ASSERT_EQ(e.value("x", -1), x);
      }
    }
  EXPECT_TRUE(w->entity(50'000'000 + 30 * 400 + 30, "w13").is_null());
  peer.stop();
}

}  // namespace
}  // namespace qm::peer
