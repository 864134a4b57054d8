#include "internal/desk/kit/badges.h"

#include <cmath>

#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/item_icon.h"

namespace qm::desk {

namespace {

void fillPoly(Image& dst, const std::vector<std::pair<double, double>>& pts, RGBA c) {
  engine::Path p;
  float k = static_cast<float>(uk);
  for (size_t i = 0; i < pts.size(); ++i) {
    float px = static_cast<float>(pts[i].first) * k, py = static_cast<float>(pts[i].second) * k;
    if (i == 0) {
      p.moveTo(px, py);
    } else {
      p.lineTo(px, py);
    }
  }
  p.close();
  engine::fillPath(dst, p, c, true);
}

}  // namespace

double drawBadges(Image& dst, RGBA nameCol, bool crown, bool star, double x, double y, double size) {
  double used = 0;
  double s = size;  // the badge stands in the text's line box
  if (star) {
    double cx = x + 7.5, cy = y + s * 0.55, ro = s * 0.5, ri = ro * 0.42;
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 10; ++i) {
      double a = -M_PI / 2 + i * M_PI / 5;
      double rr = i % 2 == 0 ? ro : ri;
      pts.emplace_back(cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    fillPoly(dst, pts, nameCol);
    x += 17;
    used += 17;
  }
  if (crown) {
    drawCrownIcon(dst, colGold, {x, y, 17, s + 4});
    used += 17;
  }
  return used;
}

}  // namespace qm::desk
