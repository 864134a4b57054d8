#include "internal/desk/kit/layoutnotes.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/kit/frame.h"

namespace qm::desk {

namespace {

// How far two boxes may run into each other, or a text past its clip, before
// it counts: anti-aliasing and rounding to device pixels leave a pixel.
constexpr double kSlack = 1.5;

rect meet(const rect& a, const rect& b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool collide(const rect& a, const rect& b) {
  rect m = meet(a, b);
  return m.w > kSlack && m.h > kSlack;
}

bool inside(const rect& in, const rect& out) {
  return in.x >= out.x - kSlack && in.y >= out.y - kSlack && in.x + in.w <= out.x + out.w + kSlack &&
         in.y + in.h <= out.y + out.h + kSlack;
}

std::string shown(const layoutNote& n) {
  std::string s = n.kind == layoutNote::text ? "\"" + n.what + "\"" : n.what;
  return fmt::format("{} at ({:.0f},{:.0f} {:.0f}x{:.0f})", s, n.box.x, n.box.y, n.box.w, n.box.h);
}

}  // namespace

rect clipOf(const Image& dst) {
  engine::IntRect b = dst.bounds();
  return {b.x0 / uk, b.y0 / uk, b.width() / uk, b.height() / uk};
}

void noteLayout(layoutNote::kindT kind, rect box, rect clip, std::string_view what) {
  if (!layoutNotes || box.w <= 0 || box.h <= 0) return;
  const bool map = inMapSpace();
  if (map && mapMarksDepth == 0) return;
  layoutNotes->push_back({kind, box, clip, std::string(what), map});
}

std::vector<std::string> layoutFaults(const std::vector<layoutNote>& notes) {
  std::vector<std::string> out;
  std::vector<rect> seen(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    const layoutNote& n = notes[i];
    seen[i] = meet(n.box, n.clip);
    if (n.kind == layoutNote::text && !n.map && seen[i].h > 0 &&
        (n.box.x < n.clip.x - kSlack || n.box.x + n.box.w > n.clip.x + n.clip.w + kSlack))
      out.push_back(fmt::format("{} is cut by its clip ({:.0f}..{:.0f})", shown(n), n.clip.x, n.clip.x + n.clip.w));
  }
  // A window in front hides what lies under it: the meeting of two notes
  // drawn before and after a cover that holds it is no fault.
  auto coveredBetween = [&](size_t i, size_t j, const rect& where) {
    for (size_t k = i + 1; k < j; ++k)
      if (notes[k].kind == layoutNote::cover && inside(where, notes[k].box)) return true;
    return false;
  };
  for (size_t i = 0; i < notes.size(); ++i) {
    if (seen[i].w <= 0 || notes[i].kind == layoutNote::cover) continue;
    for (size_t j = i + 1; j < notes.size(); ++j) {
      if (seen[j].w <= 0 || notes[j].kind == layoutNote::cover || notes[i].map != notes[j].map ||
          !collide(seen[i], seen[j]))
        continue;
      if (coveredBetween(i, j, meet(seen[i], seen[j]))) continue;
      const layoutNote &a = notes[i], &b = notes[j];
      bool fault = false;
      if (a.kind == layoutNote::text && b.kind == layoutNote::text) {
        bool shadow = a.what == b.what && std::abs(a.box.x - b.box.x) <= 2 && std::abs(a.box.y - b.box.y) <= 2;
        fault = !shadow;
      } else if (a.kind == layoutNote::text || b.kind == layoutNote::text) {
        const layoutNote& t = a.kind == layoutNote::text ? a : b;
        const layoutNote& o = a.kind == layoutNote::text ? b : a;
        // A text drawn over a picture is its caption (a tile's name bar); a
        // picture drawn over a text hides it.
        const bool caption = o.kind == layoutNote::picture && &t == &b;
        fault = !caption && !inside(t.box, o.box);
      } else if (a.kind == layoutNote::widget && b.kind == layoutNote::widget) {
        fault = !inside(a.box, b.box) && !inside(b.box, a.box);
      }
      if (fault) out.push_back(fmt::format("{} overlaps {}", shown(a), shown(b)));
    }
  }
  return out;
}

}  // namespace qm::desk
