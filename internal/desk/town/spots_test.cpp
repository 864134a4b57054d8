#include "internal/desk/town/spots.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "internal/desk/town/town_testing.h"

namespace qm::desk {
namespace {

auth::TownSpot square(std::string size, double x0, double y0, double x1, double y1) {
  return {std::move(size), (x0 + x1) / 2, (y0 + y1) / 2, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// Two free squares side by side, a locked one sharing the right one's right
// edge (its corners a tenth of a pixel off: the same quarter pixel), and a
// free one overlapping the first.
auth::ExcursionTown spotTown() {
  auth::ExcursionTown t;
  t.Spots = {square("large", 100, 100, 200, 200), square("small", 200, 100, 300, 200),
             square("small", 150, 150, 250, 250)};
  t.Locked = {square("large", 300.1, 100.1, 400, 200)};
  return t;
}

TEST(townSpots, AHitIsTheFirstFreeSpotHoldingThePoint) {
  auto t = spotTown();
  struct row {
    double x, y;
    int want;
  } rows[] = {{150, 120, 0}, {250, 120, 1}, {170, 170, 0}, {240, 240, 2}, {350, 150, -1}, {50, 50, -1}};
  for (const auto& r : rows) EXPECT_EQ(spotAt(&t, r.x, r.y), r.want) << r.x << "," << r.y;
  EXPECT_EQ(spotAt(nullptr, 150, 120), -1);
}

TEST(townSpots, SharedEdgesAreDrawnOnceAtTheirHighestRank) {
  auto t = spotTown();
  t.Spots.pop_back();
  auto id = [](double v) { return v; };
  // All zones: the locked square's left edge is the second square's right edge.
  auto runs = spotRuns(t, "", -1, id, id);
  int edges[3] = {0, 0, 0};
  for (const auto& r : runs) edges[r.rank] += int(r.pts.size()) - 1;
  EXPECT_EQ(edges[0], 3) << "the locked square keeps three of its own edges";
  EXPECT_EQ(edges[1], 7) << "eight free edges less the one the two squares share";
  for (size_t i = 1; i < runs.size(); i++) EXPECT_LE(runs[i - 1].rank, runs[i].rank);
  // The selected second square: its four edges in gold, the shared ones too.
  runs = spotRuns(t, "", 1, id, id);
  for (auto& e : edges) e = 0;
  for (const auto& r : runs) edges[r.rank] += int(r.pts.size()) - 1;
  EXPECT_EQ(edges[2], 4);
  EXPECT_EQ(edges[1], 3);
  EXPECT_EQ(edges[0], 3);
  // Buildable: no locked outline; hidden: nothing.
  runs = spotRuns(t, "buildable", -1, id, id);
  for (const auto& r : runs) EXPECT_NE(r.rank, 0);
  EXPECT_TRUE(spotRuns(t, "none", -1, id, id).empty());
  // One lone square of one rank is one closed run from its first point.
  auth::ExcursionTown one;
  one.Spots = {square("large", 0, 0, 10, 10)};
  runs = spotRuns(one, "", -1, id, id);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].pts.size(), 5u);
  EXPECT_EQ(runs[0].pts.front().x, runs[0].pts.back().x);
  EXPECT_EQ(runs[0].pts.front().y, 0);
}

class townSpotPictures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine::init().has_value()); }
};

TEST_F(townSpotPictures, OutlinesMarkersAndTheirAbsence) {
  auto t = spotTown();
  auto X = [](double v) { return v - 60; };
  auto Y = [](double v) { return v - 60; };
  auto paint = [&](bool busy, const std::string& zones, int spot) {
    engine::Image img = engine::Image::create(400, 240);
    img.fill({60, 90, 50, 255});
    drawSpots(img, &t, busy, zones, spot, 1, X, Y);
    return img;
  };
  auto lit = [](const engine::Image& img) {
    int n = 0;
    auto px = img.readPixels();
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] != 60 || px[i + 1] != 90 || px[i + 2] != 50;
    return n;
  };
  auto all = paint(false, "", 2);
  testing::saveImage(all, "spots");
  EXPECT_GT(lit(all), 1000);
  EXPECT_EQ(lit(paint(true, "", 2)), 0) << "busy";
  EXPECT_EQ(lit(paint(false, "none", 2)), 0);
  EXPECT_GT(lit(all), lit(paint(false, "buildable", 2))) << "no locked outline";
  // The selected spot's marker ring is gold; another's light.
  auto ringAt = [&](const engine::Image& img, int i) {
    return img.at(int(X(t.Spots[i].X) + 15), int(Y(t.Spots[i].Y)));
  };
  auto g = ringAt(all, 2), w = ringAt(all, 0);
  EXPECT_GT(int(g.r) - int(g.b), 50) << "gold";
  EXPECT_LT(std::abs(int(w.r) - int(w.b)), 60) << "light";
}

TEST_F(townSpotPictures, TheDrawnWell) {
  auto p = drawWell();
  ASSERT_EQ(p.w, 120);
  ASSERT_EQ(p.h, 130);
  EXPECT_EQ(p.at(0, 0)[3], 0);
  const uint8_t* water = p.at(60, 86);
  EXPECT_EQ(water[0], 22);
  EXPECT_EQ(water[2], 50);
  const uint8_t* rope = p.at(60, 50);
  EXPECT_EQ(rope[0], 190);
  const auto& a = wellArt();
  EXPECT_EQ(&a, &wellArt()) << "made once";
  EXPECT_EQ(a.minY, 4) << "the roof's tip";
  EXPECT_GE(a.maxY, 125);
  testing::savePic(p, "well-drawn");
  EXPECT_GT(artFromRGBA(ctyPic(4, 4)).minX, artFromRGBA(ctyPic(4, 4)).maxX) << "no visible pixel";
}

}  // namespace
}  // namespace qm::desk
