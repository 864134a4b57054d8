#include "engine/vector.h"

#include <cmath>
#include <numbers>

#include "engine/test_support.h"

namespace qm::engine {
namespace {

class VectorTest : public test::Headless {};

const Color whiteInk{255, 255, 255, 255};

struct Coverage {
  int full = 0, partial = 0, empty = 0;
  double sum = 0;  // alpha summed, in pixels
};

Coverage coverage(const Image& img) {
  Coverage c;
  const auto px = img.readPixels();
  for (size_t i = 3; i < px.size(); i += 4) {
    if (px[i] == 255) c.full++;
    else if (px[i] == 0) c.empty++;
    else c.partial++;
    c.sum += px[i] / 255.0;
  }
  return c;
}

TEST_F(VectorTest, TriangleHasSoftEdgesOnlyWithAntialiasing) {
  for (bool aa : {false, true}) {
    Image img = Image::create(40, 40);
    Path p;
    p.moveTo(5, 5);
    p.lineTo(35, 8);
    p.lineTo(12, 33);
    p.close();
    fillPath(img, p, whiteInk, aa);
    test::savePicture(img, aa ? "triangle_aa" : "triangle");
    const Coverage c = coverage(img);
    // Area of the triangle: |(30,3) × (7,28)| / 2 = (840 − 21) / 2 = 409.5.
    EXPECT_NEAR(c.sum, 409.5, 409.5 * 0.05) << aa;
    if (aa) {
      EXPECT_GT(c.partial, 40);
    } else {
      EXPECT_EQ(c.partial, 0);
    }
    EXPECT_EQ(img.at(15, 15).a, 255);
    EXPECT_EQ(img.at(36, 36).a, 0);
  }
}

// A square inside a square, both drawn the same way round: the non-zero rule
// fills the inner one too, the even-odd rule leaves it a hole, with its soft
// edge on the filled side only.
TEST_F(VectorTest, EvenOddCutsAHoleWhateverTheDirection) {
  for (bool reversed : {false, true}) {
    Path p;
    p.moveTo(2, 2), p.lineTo(38, 2), p.lineTo(38, 38), p.lineTo(2, 38), p.close();
    if (reversed) p.moveTo(10, 10), p.lineTo(10, 30), p.lineTo(30, 30), p.lineTo(30, 10);
    else p.moveTo(10, 10), p.lineTo(30, 10), p.lineTo(30, 30), p.lineTo(10, 30);
    p.close();
    Image nz = Image::create(40, 40), eo = Image::create(40, 40);
    fillPath(nz, p, whiteInk, true);
    fillPathEvenOdd(eo, p, whiteInk, true);
    test::savePicture(eo, reversed ? "evenodd_reversed" : "evenodd");
    EXPECT_EQ(eo.at(20, 20).a, 0) << reversed;
    EXPECT_EQ(eo.at(5, 20).a, 255) << reversed;
    EXPECT_EQ(eo.at(9, 20).a, 255) << "the hole's fringe fades inward: " << reversed;
    EXPECT_EQ(eo.at(11, 20).a, 0) << reversed;
    // 36² − 20² = 896 pixels of ink, and the fringes' outer halves
    // (a quarter pixel along 144 + 80 pixels of edge) past them.
    EXPECT_NEAR(coverage(eo).sum, 896 + 0.25 * (144 + 80), 10) << reversed;
    if (!reversed) {
      EXPECT_EQ(nz.at(20, 20).a, 255) << "non-zero fills the inner square";
    }
  }
}

TEST_F(VectorTest, CircleAreaAndEdges) {
  for (bool aa : {false, true}) {
    Image img = Image::create(50, 50);
    fillCircle(img, 25, 25, 15.5f, Color{0, 200, 100, 255}, aa);
    test::savePicture(img, aa ? "circle_aa" : "circle");
    const Coverage c = coverage(img);
    const double area = std::numbers::pi * 15.5 * 15.5;
    EXPECT_NEAR(c.sum, area, area * 0.03) << aa;
    if (aa) {
      EXPECT_GT(c.partial, 60);
    } else {
      EXPECT_EQ(c.partial, 0);
    }
    EXPECT_EQ(img.at(25, 25), (Color{0, 200, 100, 255}));
    EXPECT_EQ(img.at(2, 2).a, 0);
  }
}

TEST_F(VectorTest, AntialiasedCircleEdgeIsPartlyCovered) {
  Image img = Image::create(30, 30);
  fillCircle(img, 15, 15, 10, whiteInk, true);
  // The pixel whose centre lies on the rim, (24.5, 15.5) at distance ≈ 9.51, is
  // about half covered; one further out is nearly empty, one further in full.
  EXPECT_GT(img.at(24, 15).a, 100);
  EXPECT_LT(img.at(24, 15).a, 255);
  EXPECT_LT(img.at(26, 15).a, 20);
  EXPECT_EQ(img.at(22, 15).a, 255);
}

// The software renderer of the headless tests puts every vertex on a whole
// pixel, so a fringe can land half a pixel off: the tests below hold the ink
// of a shape to within that, and a GPU renderer draws it exactly.

TEST_F(VectorTest, HairlineStrokeStillShows) {
  for (bool aa : {false, true}) {
    Image img = Image::create(30, 20);
    strokeLine(img, 2, 10.5f, 28, 10.5f, 0.5f, whiteInk, aa);
    test::savePicture(img, aa ? "hairline_aa" : "hairline");
    // The line fades by its width: a column holds about half a pixel of ink.
    int column = 0;
    for (int y = 0; y < 20; y++) column += img.at(15, y).a;
    EXPECT_NEAR(column, 128, 20) << aa;
    EXPECT_GT(img.at(15, 10).a, 40) << aa;
    EXPECT_EQ(img.at(15, 7).a, 0);
    EXPECT_EQ(img.at(15, 13).a, 0);
  }
}

TEST_F(VectorTest, StrokeWidthGivesTheInkOfTheWidth) {
  for (float w : {1.0f, 2.0f, 3.5f}) {
    Image img = Image::create(60, 20);
    strokeLine(img, 5, 10, 55, 10, w, whiteInk, true);
    const Coverage c = coverage(img);
    EXPECT_NEAR(c.sum, 50 * w, 50 * 0.5 + 2) << w;
  }
}

TEST_F(VectorTest, JoinsAndCapsDrawWithoutGaps) {
  Image img = Image::create(120, 80);
  const LineJoin joins[3] = {LineJoin::miter, LineJoin::round, LineJoin::bevel};
  const LineCap caps[3] = {LineCap::butt, LineCap::round, LineCap::square};
  for (int i = 0; i < 3; i++) {
    Path p;
    const float x = 10.0f + i * 38;
    p.moveTo(x, 60);
    p.lineTo(x + 12, 15);
    p.lineTo(x + 26, 60);
    StrokeOptions so;
    so.width = 6;
    so.join = joins[i];
    so.cap = caps[i];
    strokePath(img, p, so, whiteInk, true);
    // On the corner's inside, right below the apex, and on each leg's middle.
    EXPECT_EQ(img.at(int(x + 12), 19).a, 255) << i;
    EXPECT_EQ(img.at(int(x + 6), 37).a, 255) << i;
  }
  test::savePicture(img, "joins");
  // A round cap reaches past the end point by half the width; a butt one does not.
  EXPECT_GT(img.at(48 + 26, 62).a, 100);
  EXPECT_LT(img.at(10 + 26, 64).a, 10);
}

TEST_F(VectorTest, ClosedStrokeAndRectangleShorthands) {
  Image img = Image::create(40, 40);
  strokeRectV(img, 5, 5, 30, 30, 2, whiteInk, false);
  EXPECT_EQ(img.at(5, 20).a, 255);
  EXPECT_EQ(img.at(4, 20).a, 255);
  EXPECT_EQ(img.at(3, 20).a, 0);
  EXPECT_EQ(img.at(20, 20).a, 0);
  EXPECT_EQ(img.at(5, 5).a, 255);  // the miter fills the corner
  EXPECT_EQ(img.at(4, 4).a, 255);
  Image r = Image::create(20, 20);
  fillRectV(r, 2, 3, 10, 5, whiteInk, false);
  const Coverage c = coverage(r);
  EXPECT_EQ(c.partial, 0);
  EXPECT_EQ(c.full, 50);
  EXPECT_EQ(r.at(2, 3).a, 255);
  EXPECT_EQ(r.at(11, 7).a, 255);
  Image ra = Image::create(20, 20);
  fillRectV(ra, 2, 3, 10, 5, whiteInk, true);
  const Coverage ca = coverage(ra);
  EXPECT_NEAR(ca.sum, 50, 8);
  EXPECT_EQ(ra.at(6, 5).a, 255);
  EXPECT_EQ(ra.at(0, 5).a, 0);
}

TEST_F(VectorTest, SelfOverlappingAndDegeneratePathsDoNotCrash) {
  Image img = Image::create(60, 60);
  Path star;
  for (int i = 0; i < 5; i++) {
    const float a = float(i) * 4 * std::numbers::pi_v<float> / 5;
    const float x = 30 + 25 * std::sin(a), y = 30 - 25 * std::cos(a);
    if (i == 0) star.moveTo(x, y);
    else star.lineTo(x, y);
  }
  star.close();
  fillPath(img, star, whiteInk, false);
  // Non-zero: the pentagon in the middle (winding 2) is filled as well as the points.
  EXPECT_EQ(img.at(30, 31).a, 255);
  EXPECT_EQ(img.at(30, 8).a, 255);    // the top point
  EXPECT_EQ(img.at(47, 23).a, 255);   // the right point
  EXPECT_EQ(img.at(41, 44).a, 255);   // lower right point
  EXPECT_EQ(img.at(30, 52).a, 0);     // between the lower points
  fillPath(img, star, whiteInk, true);
  // Two outlines, one inside the other and wound the same way, fill as one.
  Path two;
  two.moveTo(2, 2);
  two.lineTo(20, 2);
  two.lineTo(20, 20);
  two.lineTo(2, 20);
  two.close();
  two.moveTo(8, 8);
  two.lineTo(14, 8);
  two.lineTo(14, 14);
  two.lineTo(8, 14);
  two.close();
  Image both = Image::create(24, 24);
  fillPath(both, two, Color{255, 255, 255, 128}, false);
  // Once, not twice (191): the copy of the shape's tile onto a clear image
  // may round the alpha a level down.
  EXPECT_NEAR(both.at(10, 10).a, 128, 1) << "overlap drawn once";
  Path junk;
  junk.moveTo(1, 1);
  junk.lineTo(1, 1);
  junk.lineTo(1, 1);
  junk.close();
  junk.lineTo(NAN, 3);
  junk.moveTo(5, 5);
  fillPath(img, junk, whiteInk, true);
  strokePath(img, junk, StrokeOptions{}, whiteInk, true);
  strokeLine(img, NAN, 4, 9, NAN, 2, whiteInk, true);  // no finite end at all
  Path line;  // a fill of a straight line covers nothing
  line.moveTo(0, 0);
  line.lineTo(10, 10);
  line.lineTo(20, 20);
  Image blank = Image::create(30, 30);
  fillPath(blank, line, whiteInk, true);
  EXPECT_EQ(coverage(blank).full + coverage(blank).partial, 0);
  test::savePicture(img, "star");
}

TEST_F(VectorTest, CurvesAreFlattenedWithinAQuarterPixel) {
  Path p;
  p.moveTo(0, 0);
  p.quadTo(50, 100, 100, 0);
  const auto& pts = p.subpaths().at(0).pts;
  ASSERT_GT(pts.size(), 4u);
  // Each chord's midpoint lies near the curve at the matching parameter.
  for (size_t i = 0; i + 1 < pts.size(); i++) {
    const double t = (i + 0.5) / (pts.size() - 1);
    const double cx = 2 * (1 - t) * t * 50 + t * t * 100, cy = 2 * (1 - t) * t * 100;
    const double mx = (pts[i].x + pts[i + 1].x) / 2, my = (pts[i].y + pts[i + 1].y) / 2;
    EXPECT_LT(std::hypot(mx - cx, my - cy), 0.26) << i;
  }
  Path a;
  a.arc(10, 10, 40, 0, std::numbers::pi_v<float> / 2);
  const auto& ap = a.subpaths().at(0).pts;
  EXPECT_NEAR(ap.front().x, 50, 1e-4);
  EXPECT_NEAR(ap.back().y, 50, 1e-4);  // clockwise on screen: +π/2 points down
  for (size_t i = 0; i + 1 < ap.size(); i++) {
    const double mx = (ap[i].x + ap[i + 1].x) / 2 - 10, my = (ap[i].y + ap[i + 1].y) / 2 - 10;
    EXPECT_LT(40 - std::hypot(mx, my), 0.26);
  }
}

// A mesh draws what strokePath draws: at its origin pixel for pixel for any
// stroke, moved for a shape whose corners stay exact under the move.
TEST_F(VectorTest, MeshCopiesDrawWhatTheStrokeDraws) {
  struct shape {
    const char* name;
    Path p;
    StrokeOptions so;
  };
  std::vector<shape> shapes;
  {
    Path p;  // arcs of a ring, as separate open pieces
    for (int k = 0; k < 5; k++) p.arc(20, 20, 11.3f, k * 1.2f, k * 1.2f + 0.6f);
    shapes.push_back({"arcs", p, StrokeOptions{1.5f}});
  }
  {
    Path p;
    p.moveTo(4, 30);
    p.lineTo(18, 6);
    p.quadTo(30, 2, 36, 30);
    shapes.push_back({"round", p, StrokeOptions{5, LineCap::round, LineJoin::round}});
  }
  {
    Path p;  // a closed square: corners and normals exact under whole-pixel moves
    p.moveTo(8, 8);
    p.lineTo(32, 8);
    p.lineTo(32, 32);
    p.lineTo(8, 32);
    p.close();
    shapes.push_back({"square", p, StrokeOptions{2}});
  }
  {
    Path p;
    p.moveTo(5, 35);
    p.lineTo(35, 35);
    shapes.push_back({"hairline", p, StrokeOptions{0.5f}});
  }
  const Color ink{200, 120, 40, 180};
  for (const shape& sh : shapes) {
    Mesh m;
    m.stroke(sh.p, sh.so, true);
    ASSERT_FALSE(m.empty()) << sh.name;
    Image a = Image::create(40, 40), b = Image::create(40, 40);
    strokePath(a, sh.p, sh.so, ink, true);
    m.draw(b, 0, 0, ink);
    EXPECT_EQ(a.readPixels(), b.readPixels()) << sh.name;
  }
  // Moved, partly off the target, and wholly off it, in turn in two colours.
  const shape& sq = shapes[2];
  Mesh m;
  m.stroke(sq.p, sq.so, true);
  const Color other{20, 240, 90, 255};
  struct place {
    float dx, dy;
    Color c;
  };
  for (auto [dx, dy, c] : {place{7, -3, ink}, place{-21, 12.5f, other}, place{3, 1, ink}, place{60, 0, other}}) {
    // The software renderer copies a mesh's tile to whole pixels: a
    // fractional move lands the whole shape on the nearest one.
    const float ex = std::floor(dx + 0.5f), ey = std::floor(dy + 0.5f);
    Path moved;
    moved.moveTo(8 + ex, 8 + ey);
    moved.lineTo(32 + ex, 8 + ey);
    moved.lineTo(32 + ex, 32 + ey);
    moved.lineTo(8 + ex, 32 + ey);
    moved.close();
    Image a = Image::create(40, 40), b = Image::create(40, 40);
    strokePath(a, moved, sq.so, c, true);
    m.draw(b, dx, dy, c);
    EXPECT_EQ(a.readPixels(), b.readPixels()) << dx << "," << dy;
  }
  Image img = Image::create(40, 40);
  m.draw(img, 60, 0, ink);
  EXPECT_EQ(coverage(img).empty, 40 * 40);
  // A stroke of no width is an empty mesh, and a clear colour draws nothing.
  Mesh none;
  none.stroke(sq.p, StrokeOptions{0}, true);
  EXPECT_TRUE(none.empty());
  m.draw(img, 0, 0, Color{255, 255, 255, 0});
  EXPECT_EQ(coverage(img).empty, 40 * 40);
}

}  // namespace
}  // namespace qm::engine
