#include "internal/desk/map/squares.h"

#include <array>

#include "core/game/map.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

bool modelStamp::fresh(const std::shared_ptr<game::Map>& m) {
  const uint64_t g = m->Generation();
  // Owner order, not addresses: a new model made where a dropped one lived is
  // not taken for it (this stamp keeps the old one's control block).
  if (g == gen && !map.owner_before(m) && !m.owner_before(map)) return true;
  map = m;
  gen = g;
  return false;
}

pt worldScreen(const playScene& s, rect r, double x, double y) { return s.screenOf(x, y, r); }

void strokeSquare(const playScene& s, Image& dst, RGBA c, rect r, double cx, double cy, double h, double lw) {
  const pt p[4] = {worldScreen(s, r, cx - h, cy - h), worldScreen(s, r, cx + h, cy - h),
                   worldScreen(s, r, cx + h, cy + h), worldScreen(s, r, cx - h, cy + h)};
  // The four sides as vecStrokeLine strokes them, one after the other. The
  // squares of a frame mostly share their size: the sides are cut into
  // triangles around the centre once per shape and copied to each square.
  // A mesh a side: on the software renderer each side is then a shape tile
  // of its own, where the whole outline of a wide area is too big for one
  // and would go to SDL as triangles, each filled through a scratch surface
  // the size of its bounding box (half the outline's: a frame's few areas
  // cost tens of milliseconds at the middle zooms).
  const pt o = worldScreen(s, r, cx, cy);
  const float k = float(uk);
  struct squareShape {
    std::array<float, 8> corners{};
    float width = -1;
    std::array<engine::Mesh, 4> sides;
  };
  static std::array<squareShape, 4> shapes;
  static size_t nextShape = 0;
  std::array<float, 8> at;
  for (int i = 0; i < 4; i++) {
    at[size_t(2 * i)] = float(p[i].x - o.x) * k;
    at[size_t(2 * i + 1)] = float(p[i].y - o.y) * k;
  }
  const float w = float(lw) * k;
  squareShape* sh = nullptr;
  for (squareShape& q : shapes)
    if (q.width == w && q.corners == at) sh = &q;
  if (!sh) {
    sh = &shapes[nextShape];
    nextShape = (nextShape + 1) % shapes.size();
    sh->corners = at;
    sh->width = w;
    engine::StrokeOptions so;
    so.width = w;
    for (size_t i = 0; i < 4; i++) {
      const size_t j = (i + 1) % 4;
      engine::Path path;
      path.moveTo(at[2 * i], at[2 * i + 1]);
      path.lineTo(at[2 * j], at[2 * j + 1]);
      sh->sides[i].stroke(path, so, true);
    }
  }
  for (const engine::Mesh& side : sh->sides) side.draw(dst, float(o.x) * k, float(o.y) * k, c);
}

}  // namespace qm::desk
