// The town's walking people: a road graph over the layout's roads, a ring
// round the plaza and a gate; people between two places (the gate and the
// buildings) who walk their shortest route and are replaced on arrival; and
// the depth order that draws a building or tree again over a person behind it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/image.h"
#include "internal/desk/terrain/randgen.h"
#include "internal/desk/town/layout.h"

namespace qm::desk {

struct ctyPlace {
  ctyPt door;
  int node = -1;
};

struct ctyWalker {
  std::vector<ctyPt> path;
  std::vector<double> cum;  // ground length up to each point
  double s = 0, speed = 0, lane = 0;
  int cloth = 0, skin = 0;
  double phase = 0;
  // Where on the path step() last left the person: the index of the point
  // ending its segment. Only where at() starts looking; a stale one is
  // passed over.
  size_t seg = 1;
  double length() const { return cum.empty() ? 0 : cum.back(); }
  // Position and heading (screen-squashed) at s.
  std::pair<ctyPt, ctyPt> at() const;
};

// More people than this are never kept walking, whatever the population.
inline constexpr int ctyMaxWalkers = 600;

struct ctyWalkers {
  const ctyLayout* l = nullptr;  // the layout it was made for (compared, never read through)
  std::vector<ctyPt> nodes;
  std::vector<std::vector<int>> adj;
  std::vector<ctyPlace> places;  // the gate, then one per building
  int want = 0;
  std::vector<ctyWalker> list;
  terrain::randGen rng{0};
  double last = -1;
  int roadNodes0 = 0, roadNodes1 = 0;  // the road nodes' index range [0, 1)

  // The node in [from, to) nearest to (x, y), the first on ties; −1 for none.
  int nearest(int from, int to, double x, double y) const;
  // Doors and the shortest node chain between them; the doors alone when no
  // road joins the two nodes.
  std::vector<ctyPt> route(int from, int to, ctyPt fromDoor, ctyPt toDoor) const;
  ctyWalker newWalker();
  // now: seconds since the view opened.
  void step(double now);
};

ctyWalkers newCtyWalkers(const ctyLayout& l, const auth::ExcursionTown* town, uint64_t seed);

// One picture of the static ground that can hide people.
struct ctyStand {
  ctyArt a;
  double x = 0, y = 0, k = 1;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<int> front;  // stands that overlap it and stand in front
};

std::vector<ctyStand> ctyLinkStands(std::vector<ctyStand> stands);
// Indices in drawing order: n ≥ 0 is person n, n < 0 stand −1 − n.
std::vector<int> ctyDepthOrder(const std::vector<ctyStand>& stands, const std::vector<ctyPt>& feet);

// ctyDepthOrder frame after frame over the same stands, for hundreds of
// people. The stands are filed once by the ground a foot must stand on to
// touch them, so a foot looks only at the few of its own cell; the people's
// order by depth is kept from the last frame, where each stood a step away,
// and only put right.
class ctyDepthSorter {
 public:
  ctyDepthSorter() = default;
  explicit ctyDepthSorter(const std::vector<ctyStand>& stands);
  // The same as ctyDepthOrder(stands, feet) for the stands it was made with;
  // ids[n] names the person standing at feet[n], rising with n (a walker's
  // index), so that the order is kept by person. Valid until the next call.
  const std::vector<int>& order(const std::vector<ctyPt>& feet, const std::vector<uint32_t>& ids);

 private:
  struct box {
    double y, x0, y0, x1, y1;
  };
  std::vector<box> st_;
  std::vector<std::vector<int>> front_;
  double tallest_ = 0;
  bool sorted_ = true;
  // The cells: cellAt_[c] to cellAt_[c + 1] in cellList_ are the stands a
  // foot in cell c may touch. None (gw_ == 0): every stand is looked at.
  double gx0_ = 0, gy0_ = 0, cell_ = 1;
  int gw_ = 0, gh_ = 0;
  std::vector<uint32_t> cellAt_;
  std::vector<int> cellList_;
  // The people by depth as the last call left them, by id.
  std::vector<uint32_t> last_;
  std::vector<char> marked_;
  std::vector<int> stack_, seq_, stands_, out_;
  std::vector<int32_t> footOf_;
  void mark(const ctyPt& f, int i);
};

// One person from vector shapes at screen point (x, y), zoom z; a is the fade.
void drawWalker(engine::Image& dst, bool left, engine::Color clothes, double x, double y, double z, double phase,
                double a, engine::Color skin);
extern const engine::Color walkCloth[8];
extern const engine::Color walkSkin[4];

}  // namespace qm::desk
