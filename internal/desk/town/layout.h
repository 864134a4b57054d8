// The town's geometry and its painted pictures, made from the login server's
// town record: roads with their footpaths, yards, trees, the plateau's edge,
// the camera bounds, and the land, ground, fog, glow and flame pictures.
// Everything but ctyDark is a pure function of the record, so the same record
// gives the same town on every run and machine (the room is compiled without
// floating-point contraction, and seeded draws use terrain's randGen).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "engine/image.h"

namespace qm::desk {

// The town canvas: x to the right, y downwards; the ground is seen at a
// slant, so a ground circle of radius r is an ellipse r wide and 0.62·r high.
inline constexpr int ctyW = 3000, ctyH = 1950;
inline constexpr double ctySquash = 0.62;

struct ctyPt {
  double x = 0, y = 0;
};

// Ground distance: hypot(dx, dy / 0.62), written as a square root so that no
// library's hypot can change a layout.
double groundDist(double dx, double dy);
inline double groundDist(ctyPt a, ctyPt b) { return groundDist(a.x - b.x, a.y - b.y); }

// A picture of this room's painters: RGBA, premultiplied, row after row.
// Writing outside it does nothing.
struct ctyPic {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ctyPic() = default;
  ctyPic(int w, int h) : w(w), h(h), px(size_t(w) * size_t(h) * 4, 0) {}
  bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  uint8_t* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  // Sets an opaque colour, each channel clamped to 0..255 and truncated.
  void set(int x, int y, double r, double g, double b);
  // Stores trunc(C·a + P·(1 − a)) per channel and alpha 255.
  void blend(int x, int y, double r, double g, double b, double a);
  // The engine image of this picture (straight alpha).
  engine::Image image() const;
};

// A picture with the bounds of its visible content (inclusive); its anchor is
// the content's bottom centre.
struct ctyArt {
  engine::Image img;
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  explicit operator bool() const { return bool(img) && minX <= maxX; }
  // The transform that puts the content's bottom centre on (x, y), scaled by k.
  engine::GeoM placed(double x, double y, double k) const;
  // Draws img scaled by k with linear filtering, its anchor on (x, y).
  void put(engine::Image& dst, double x, double y, double k) const;
};

struct ctyRoad {
  std::vector<ctyPt> p;
  double w0 = 0, w1 = 0;
  bool path = false;
  // The point at parameter t (clamped to 0..1); (0, 0) without points.
  ctyPt at(double t) const;
  double halfAt(double t) const;         // half-width at parameter t
  double halfAtPoint(size_t j) const;    // half-width at point j
  std::vector<double> stamps(double every) const;
  int steps(double every) const;
};

struct ctyYard {
  ctyPt c;
  double r = 0;
};

struct ctyTree {
  double x = 0, y = 0;
  int kind = 1;     // 1..8
  double k = 1;     // scale 0.55..1
};

struct wayStamp {
  ctyPt c;
  double w = 0, rim = 0, mix = 0, edge = 0, k = 0;
};

struct ctyBounds {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct ctyFootR {
  double x = 0, y = 0, r = 0;
};

struct ctyLayout {
  ctyPt fire{1500, 1415}, town{1500, 1808};
  std::vector<ctyRoad> roads;  // the record's, then one footpath per building that needs one
  std::vector<ctyPt> torches;
  std::vector<std::vector<ctyPt>> grounds;
  std::vector<ctyYard> yards;
  std::vector<std::vector<ctyPt>> bare;
  std::vector<std::vector<ctyPt>> lots;
  bool noLots = false;  // set by the caller before decorate
  std::vector<ctyTree> trees;
  std::vector<double> lip;  // per column, the y of the plateau's edge
  ctyBounds bounds;

  // The land: grass, the plateau's edge and cliff, tufts. Depends on lip only.
  ctyPic land() const;
  // A copy of land with bare earth, plot outlines, roads, plaza and fire.
  ctyPic decorate(const ctyPic& land) const;
  // Half-resolution fog (one pixel for 2 × 2 canvas pixels).
  ctyPic fogMask() const;
  double fogAt(double x, double y, double wobble) const;
  double roadDist(double x, double y) const;
  bool onGround(double x, double y, double margin) const;
  ctyPt clampCamera(double cx, double cy, double hw, double hh) const;
};

// Caps on what a town record may hold, far above any real town; a record
// beyond them is cut (boundTown) before anything is laid out, so a hostile
// record cannot stall the layout, the painters or the walkers' searches.
inline constexpr size_t ctyMaxRoads = 256, ctyMaxRoadPoints = 1024, ctyMaxAllPoints = 6000;
inline constexpr double ctyMaxRoadLength = 60000, ctyMaxHalfWidth = 80;
inline constexpr size_t ctyMaxBuildings = 256, ctyMaxShapePoints = 64, ctyMaxSpots = 512, ctyMaxTorches = 256;

// The record with every coordinate clamped to the canvas and every list cut
// at its cap; cut (when given) names what was cut, empty when nothing was.
auth::ExcursionTown boundTown(const auth::ExcursionTown& t, std::string* cut = nullptr);

ctyLayout newCityLayout(const auth::ExcursionTown* town);

// The land of l (its land()), painted once for all the views alive at the same
// time: the picture follows only the lip, the same for every record, and costs
// 23 MB and a noticeable part of opening a town. Kept only while someone holds
// it; thread-safe (the views paint on a worker).
std::shared_ptr<const ctyPic> sharedLand(const ctyLayout& l);
ctyFootR ctyFoot(const auth::TownBuilding& b);

// The building's yard patch and its footpath to the nearest road, if any.
struct yardResult {
  std::vector<ctyPt> patch;
  bool hasPath = false;
  ctyRoad path;
};
yardResult yard(const std::vector<ctyRoad>& roads, const auth::TownBuilding& b);

ctyPic ctyGlow(int size);
ctyPic ctyFlame(int h, int w, double phase);
// Darkness for a local time of day in minutes (0 day, 1 night).
double ctyDarkMinutes(double m);
// Darkness now, by the local time zone.
double ctyDark(std::chrono::system_clock::time_point t);

double ctyNoise(int seed, double x, double y);
double ctyFbm(int seed, double x, double y);
double ctySmooth(double a, double b, double x);
double smooth01(double x);

void dottedLine(ctyPic& pic, const std::vector<ctyPt>& outline, double r, double g, double b, double step,
                double radius, double opacity);
void clearGround(ctyPic& pic, const std::vector<ctyPt>& outline);
// Blends (r, g, b) in a soft-edged ellipse.
void softEllipse(ctyPic& pic, double r, double g, double b, double cx, double cy, double rx, double ry,
                 double softness, double strength);

}  // namespace qm::desk
