#include "internal/desk/town/walkers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <queue>

#include "engine/vector.h"

namespace qm::desk {

const engine::Color walkCloth[8] = {{168, 58, 50, 255},  {58, 92, 154, 255},  {78, 122, 58, 255},
                                    {192, 150, 58, 255}, {122, 82, 52, 255},  {110, 70, 134, 255},
                                    {58, 132, 128, 255}, {138, 134, 126, 255}};
const engine::Color walkSkin[4] = {{240, 200, 160, 255}, {216, 164, 120, 255}, {168, 116, 76, 255}, {116, 76, 48, 255}};

namespace {
void link(std::vector<std::vector<int>>& adj, int a, int b) {
  adj[a].push_back(b);
  adj[b].push_back(a);
}
}  // namespace

int ctyWalkers::nearest(int from, int to, double x, double y) const {
  int best = -1;
  double bd = std::numeric_limits<double>::max();
  for (int i = std::max(from, 0); i < to && i < int(nodes.size()); i++) {
    const double d = groundDist(nodes[i].x - x, nodes[i].y - y);
    if (d < bd) bd = d, best = i;
  }
  return best;
}

std::vector<ctyPt> ctyWalkers::route(int from, int to, ctyPt fromDoor, ctyPt toDoor) const {
  const int n = int(nodes.size());
  if (from < 0 || to < 0 || from >= n || to >= n) return {fromDoor, toDoor};
  // Dijkstra; the heap orders by (distance, index), so it settles nodes in
  // the order a full scan for the lowest distance, lowest index first, does.
  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  std::vector<int> prev(n, -1);
  std::vector<char> done(n, 0);
  using item = std::pair<double, int>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> q;
  dist[from] = 0;
  q.push({0, from});
  bool found = false;
  while (!q.empty()) {
    auto [d, u] = q.top();
    q.pop();
    if (done[u] || d > dist[u]) continue;
    done[u] = 1;
    if (u == to) {
      found = true;
      break;
    }
    for (int v : adj[u]) {
      if (done[v]) continue;
      const double nd = d + groundDist(nodes[u], nodes[v]);
      if (nd < dist[v]) dist[v] = nd, prev[v] = u, q.push({nd, v});
    }
  }
  if (!found) return {fromDoor, toDoor};
  std::vector<ctyPt> chain;
  for (int v = to; v != -1; v = prev[v]) chain.push_back(nodes[v]);
  std::vector<ctyPt> out{fromDoor};
  out.insert(out.end(), chain.rbegin(), chain.rend());
  out.push_back(toDoor);
  return out;
}

ctyWalker ctyWalkers::newWalker() {
  ctyWalker w;
  const int P = int(places.size());
  const int i = rng.upTo(P - 1);
  int j = rng.upTo(P - 2);
  if (j >= i) j++;
  w.path = route(places[i].node, places[j].node, places[i].door, places[j].door);
  w.speed = 34 * (0.85 + 0.3 * rng.uniform());
  w.lane = 5 + 5 * rng.uniform();
  w.cloth = rng.upTo(7);
  w.skin = rng.upTo(3);
  w.phase = 6 * rng.uniform();
  w.cum.assign(w.path.size(), 0);
  for (size_t k = 1; k < w.path.size(); k++) w.cum[k] = w.cum[k - 1] + groundDist(w.path[k], w.path[k - 1]);
  return w;
}

void ctyWalkers::step(double now) {
  if (last < 0) last = now;
  const double dt = std::clamp(now - last, 0.0, 0.1);
  last = now;
  for (auto& w : list) {
    w.s += w.speed * dt;
    w.phase += w.speed * dt / 4.5;
    if (w.s >= w.length()) w = newWalker();
    while (w.seg + 1 < w.cum.size() && w.cum[w.seg] < w.s) w.seg++;
  }
}

ctyWalkers newCtyWalkers(const ctyLayout& l, const auth::ExcursionTown* town, uint64_t seed) {
  ctyWalkers ws;
  ws.l = &l;
  ws.rng = terrain::randGen(seed);
  if (!town || l.roads.empty()) return ws;
  const double pi = std::numbers::pi;
  for (int i = 0; i < 36; i++)
    ws.nodes.push_back({l.fire.x + 165 * std::cos(2 * pi * i / 36), l.fire.y + ctySquash * 165 * std::sin(2 * pi * i / 36)});
  ws.adj.assign(36, {});
  for (int i = 1; i < 36; i++) link(ws.adj, i, i - 1);
  link(ws.adj, 35, 0);
  std::vector<int> first;
  ws.roadNodes0 = 36;
  for (const auto& r : l.roads) {
    first.push_back(int(ws.nodes.size()));
    for (size_t k = 0; k < r.p.size(); k++) {
      ws.nodes.push_back(r.p[k]);
      ws.adj.emplace_back();
      if (k) link(ws.adj, int(ws.nodes.size()) - 2, int(ws.nodes.size()) - 1);
    }
  }
  ws.roadNodes1 = int(ws.nodes.size());
  for (size_t ri = 0; ri < l.roads.size(); ri++) {
    const ctyPt h = l.roads[ri].p.front();
    if (groundDist(h, l.fire) <= 240) {
      link(ws.adj, first[ri], ws.nearest(0, 36, h.x, h.y));
      continue;
    }
    int best = -1;
    double bd = std::numeric_limits<double>::max();
    for (size_t rj = 0; rj < l.roads.size(); rj++) {
      if (rj == ri) continue;
      for (size_t k = 0; k < l.roads[rj].p.size(); k++) {
        const double d = groundDist(l.roads[rj].p[k], h);
        if (d < bd) bd = d, best = first[rj] + int(k);
      }
    }
    if (best >= 0) link(ws.adj, best, first[ri]);
  }
  const ctyPt gate{l.fire.x - 175, l.fire.y + 100};
  ws.nodes.push_back(gate);
  ws.adj.emplace_back();
  const int gateNode = int(ws.nodes.size()) - 1;
  link(ws.adj, gateNode, ws.nearest(0, 36, gate.x, gate.y));
  ws.places.push_back({gate, gateNode});
  for (const auto& b : town->Buildings) {
    const double N = b.Size == "small" ? 60 : 200;
    int node = -1;
    for (size_t ri = 0; ri < l.roads.size(); ri++) {
      const auto& r = l.roads[ri];
      if (groundDist(r.p.back().x - b.X, r.p.back().y - b.Y) < N && groundDist(r.p.front().x - b.X, r.p.front().y - b.Y) > N)
        node = first[ri] + int(r.p.size()) - 1;
    }
    if (node < 0) node = ws.nearest(ws.roadNodes0, ws.roadNodes1, b.X, b.Y);
    const auto f = ctyFoot(b);
    ws.places.push_back({{f.x, f.y}, node});
  }
  ws.want = ws.places.size() < 2 ? 0 : int(std::lround(town->Pop / 3.0));
  ws.want = std::clamp(ws.want, 0, ctyMaxWalkers);
  while (int(ws.list.size()) < ws.want) {
    auto w = ws.newWalker();
    w.s = ws.rng.uniform() * w.length();
    ws.list.push_back(std::move(w));
  }
  return ws;
}

std::pair<ctyPt, ctyPt> ctyWalker::at() const {
  if (path.empty()) return {};
  if (path.size() == 1) return {path[0], {1, 0}};
  // The first point from the second on that s does not pass, or the last:
  // every point before a passed one is passed too, so the search may start
  // after the one seg follows when s is past that.
  size_t i = seg > 1 && seg < cum.size() && cum[seg - 1] < s ? seg : 1;
  while (i < cum.size() - 1 && cum[i] < s) i++;
  const double segLen = cum[i] - cum[i - 1];
  const double f = segLen > 0 ? std::clamp((s - cum[i - 1]) / segLen, 0.0, 1.0) : 0;
  const double dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y;
  double gx = dx, gy = dy / ctySquash;
  const double L = std::sqrt(gx * gx + gy * gy);
  if (L > 0) gx /= L, gy /= L;
  const ctyPt p{path[i - 1].x + f * dx + lane * -gy, path[i - 1].y + f * dy + lane * ctySquash * gx};
  return {p, {gx, ctySquash * gy}};
}

std::vector<ctyStand> ctyLinkStands(std::vector<ctyStand> st) {
  std::stable_sort(st.begin(), st.end(), [](const ctyStand& a, const ctyStand& b) { return a.y < b.y; });
  for (size_t i = 0; i < st.size(); i++) {
    st[i].front.clear();
    for (size_t j = i + 1; j < st.size(); j++)
      if (st[j].y > st[i].y && st[i].x1 > st[j].x0 && st[i].x0 < st[j].x1 && st[i].y1 > st[j].y0 &&
          st[i].y0 < st[j].y1)
        st[i].front.push_back(int(j));
  }
  return st;
}

std::vector<int> ctyDepthOrder(const std::vector<ctyStand>& st, const std::vector<ctyPt>& feet) {
  std::vector<char> marked(st.size(), 0);
  std::vector<int> stack;
  // The stands are sorted by depth: only those deeper than the foot and not
  // so deep that their top lies below the person's box can touch it. Which
  // are marked does not depend on the order they are found in.
  double tallest = 0;
  for (const auto& s : st) tallest = std::max(tallest, s.y - s.y0);
  const bool sorted = std::is_sorted(st.begin(), st.end(), [](const ctyStand& a, const ctyStand& b) { return a.y < b.y; });
  for (const auto& f : feet) {
    size_t i = 0, end = st.size();
    if (sorted) {
      auto lo = std::upper_bound(st.begin(), st.end(), f.y, [](double y, const ctyStand& s) { return y < s.y; });
      auto hi = std::upper_bound(lo, st.end(), f.y + 2 + tallest, [](double y, const ctyStand& s) { return y < s.y; });
      i = size_t(lo - st.begin()), end = size_t(hi - st.begin());
    }
    for (; i < end; i++) {
      const auto& s = st[i];
      if (!marked[i] && s.y > f.y && f.x + 5 > s.x0 && s.x1 > f.x - 5 && f.y + 2 > s.y0 && s.y1 > f.y - 19) {
        marked[i] = 1;
        stack.push_back(int(i));
      }
    }
  }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    for (int j : st[i].front)
      if (!marked[j]) marked[j] = 1, stack.push_back(j);
  }
  struct item {
    double depth;
    int index;
    bool stand;
  };
  std::vector<item> items;
  for (size_t n = 0; n < feet.size(); n++) items.push_back({feet[n].y, int(n), false});
  for (size_t j = 0; j < st.size(); j++)
    if (marked[j]) items.push_back({st[j].y, -1 - int(j), true});
  std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return !a.stand && b.stand;
  });
  std::vector<int> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(it.index);
  return out;
}

ctyDepthSorter::ctyDepthSorter(const std::vector<ctyStand>& stands) {
  st_.reserve(stands.size());
  front_.reserve(stands.size());
  bool finite = true;
  double bx0 = std::numeric_limits<double>::max(), by0 = bx0, bx1 = -bx0, by1 = -bx0;
  for (const auto& s : stands) {
    st_.push_back({s.y, s.x0, s.y0, s.x1, s.y1});
    front_.push_back(s.front);
    tallest_ = std::max(tallest_, s.y - s.y0);
    finite = finite && std::isfinite(s.y) && std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) &&
             std::isfinite(s.y1);
  }
  sorted_ = std::is_sorted(st_.begin(), st_.end(), [](const box& a, const box& b) { return a.y < b.y; });
  marked_.assign(st_.size(), 0);
  if (!finite || st_.empty()) return;
  // A foot at (x, y) touches a stand only within its box widened by the
  // person's (5 to the sides, 2 above the foot and 19 below the head) and
  // above its base: each stand is filed in the cells that ground meets, with
  // a pixel to spare for rounding. A foot outside every cell touches none.
  auto reach = [](const box& b) {
    return std::array<double, 4>{b.x0 - 6, b.y0 - 3, b.x1 + 6, std::min(b.y, b.y1 + 19) + 1};
  };
  for (const auto& b : st_) {
    const auto r = reach(b);
    bx0 = std::min(bx0, r[0]), by0 = std::min(by0, r[1]), bx1 = std::max(bx1, r[2]), by1 = std::max(by1, r[3]);
  }
  if (!(bx1 > bx0 && by1 > by0) || !std::isfinite(bx1 - bx0) || !std::isfinite(by1 - by0)) return;
  cell_ = 32;
  while ((bx1 - bx0) / cell_ * ((by1 - by0) / cell_) > 65536) cell_ *= 2;
  gx0_ = bx0, gy0_ = by0;
  gw_ = int((bx1 - bx0) / cell_) + 1, gh_ = int((by1 - by0) / cell_) + 1;
  std::vector<std::array<int, 4>> spans;
  spans.reserve(st_.size());
  cellAt_.assign(size_t(gw_) * size_t(gh_) + 1, 0);
  for (const auto& b : st_) {
    const auto r = reach(b);
    const std::array<int, 4> c{std::clamp(int((r[0] - gx0_) / cell_), 0, gw_ - 1),
                               std::clamp(int((r[1] - gy0_) / cell_), 0, gh_ - 1),
                               std::clamp(int((r[2] - gx0_) / cell_), 0, gw_ - 1),
                               std::clamp(int((r[3] - gy0_) / cell_), 0, gh_ - 1)};
    spans.push_back(c);
    for (int cy = c[1]; cy <= c[3]; cy++)
      for (int cx = c[0]; cx <= c[2]; cx++) cellAt_[size_t(cy) * size_t(gw_) + size_t(cx) + 1]++;
  }
  for (size_t c = 1; c < cellAt_.size(); c++) cellAt_[c] += cellAt_[c - 1];
  cellList_.assign(cellAt_.back(), 0);
  std::vector<uint32_t> fill(cellAt_.begin(), cellAt_.end() - 1);
  for (size_t i = 0; i < spans.size(); i++)
    for (int cy = spans[i][1]; cy <= spans[i][3]; cy++)
      for (int cx = spans[i][0]; cx <= spans[i][2]; cx++)
        cellList_[fill[size_t(cy) * size_t(gw_) + size_t(cx)]++] = int(i);
}

void ctyDepthSorter::mark(const ctyPt& f, int i) {
  const box& s = st_[size_t(i)];
  // As ctyDepthOrder asks it, its window over sorted stands included.
  if (marked_[size_t(i)] || (sorted_ && !(s.y <= f.y + 2 + tallest_))) return;
  if (s.y > f.y && f.x + 5 > s.x0 && s.x1 > f.x - 5 && f.y + 2 > s.y0 && s.y1 > f.y - 19) {
    marked_[size_t(i)] = 1;
    stack_.push_back(i);
  }
}

const std::vector<int>& ctyDepthSorter::order(const std::vector<ctyPt>& feet, const std::vector<uint32_t>& ids) {
  std::fill(marked_.begin(), marked_.end(), 0);
  stack_.clear();
  for (const auto& f : feet) {
    if (gw_ == 0) {
      for (size_t i = 0; i < st_.size(); i++) mark(f, int(i));
      continue;
    }
    const double cx = std::floor((f.x - gx0_) / cell_), cy = std::floor((f.y - gy0_) / cell_);
    if (!(cx >= 0 && cx < gw_ && cy >= 0 && cy < gh_)) continue;
    const size_t c = size_t(cy) * size_t(gw_) + size_t(cx);
    for (uint32_t k = cellAt_[c]; k < cellAt_[c + 1]; k++) mark(f, cellList_[k]);
  }
  while (!stack_.empty()) {
    const int i = stack_.back();
    stack_.pop_back();
    for (int j : front_[size_t(i)])
      if (!marked_[size_t(j)]) marked_[size_t(j)] = 1, stack_.push_back(j);
  }
  stands_.clear();
  for (size_t j = 0; j < st_.size(); j++)
    if (marked_[j]) stands_.push_back(int(j));
  if (!sorted_)
    std::stable_sort(stands_.begin(), stands_.end(), [&](int a, int b) { return st_[size_t(a)].y < st_[size_t(b)].y; });

  // The people as they stood by depth last time, those new at the end, put
  // in order of depth then index: the order a stable sort by depth gives.
  const size_t n = feet.size();
  bool byId = ids.size() == n;
  for (size_t k = 1; k < n && byId; k++) byId = ids[k - 1] < ids[k];
  seq_.clear();
  if (byId) {
    footOf_.assign(n == 0 ? 0 : size_t(ids.back()) + 1, -1);
    for (size_t k = 0; k < n; k++) footOf_[ids[k]] = int32_t(k);
    for (uint32_t id : last_)
      if (id < footOf_.size() && footOf_[id] >= 0) {
        seq_.push_back(footOf_[id]);
        footOf_[id] = -1;
      }
  }
  const size_t carried = seq_.size();
  for (size_t k = 0; k < n; k++)
    if (!byId || footOf_[ids[k]] >= 0) seq_.push_back(int(k));
  // By depth, then index; a depth that is not a number last (an order
  // however bad the input).
  auto before = [&](int a, int b) {
    const double ya = feet[size_t(a)].y, yb = feet[size_t(b)].y;
    if (std::isnan(ya) || std::isnan(yb)) return std::isnan(ya) == std::isnan(yb) ? a < b : std::isnan(yb);
    return ya < yb || (ya == yb && a < b);
  };
  if (carried * 2 < n) {
    std::sort(seq_.begin(), seq_.end(), before);
  } else {
    for (size_t k = 1; k < seq_.size(); k++) {
      const int v = seq_[k];
      size_t m = k;
      for (; m > 0 && before(v, seq_[m - 1]); m--) seq_[m] = seq_[m - 1];
      seq_[m] = v;
    }
  }
  last_.clear();
  if (byId)
    for (int k : seq_) last_.push_back(ids[size_t(k)]);

  // Merged with the stands drawn again, a person first on a tie.
  out_.clear();
  size_t a = 0, b = 0;
  while (a < seq_.size() || b < stands_.size()) {
    if (b == stands_.size() || (a < seq_.size() && !(feet[size_t(seq_[a])].y > st_[size_t(stands_[b])].y)))
      out_.push_back(seq_[a++]);
    else
      out_.push_back(-1 - stands_[b++]);
  }
  return out_;
}

namespace {
// The four rectangles of a person, cut into triangles once per zoom and then
// only moved: a crowd of hundreds would otherwise cut the same shapes anew
// every frame. Each is a butt-capped stroke as wide as the rectangle is high.
// The legs and the arm follow the stride's sine; they are cut for 129 steps
// of it (a step moves a foot by at most 0.03 px at the top zoom), made on
// first use.
constexpr int strideSteps = 128;
struct walkerMeshes {
  double z = -1;
  engine::Mesh shadow, body, belt, hair, head;
  std::vector<engine::Mesh> legs, arm;  // by stride step; legs: both in one path
};
int strideStep(double s) { return int(std::lround((std::clamp(s, -1.0, 1.0) + 1) / 2 * strideSteps)); }
void bar(engine::Mesh& m, float x0, float x1, float y, float h, engine::LineCap cap = engine::LineCap::butt) {
  engine::Path p;
  p.moveTo(x0, y);
  p.lineTo(x1, y);
  engine::StrokeOptions so;
  so.width = h;
  so.cap = cap;
  m = engine::Mesh();
  m.stroke(p, so, true);
}
walkerMeshes& meshesAt(double z) {
  static walkerMeshes m;  // UI thread only
  if (m.z != z) {
    const float fz = float(z);
    m.z = z;
    bar(m.shadow, -3.5f * fz, 3.5f * fz, 0, 2 * fz);           // (x − 3.5z, y − z), 7z × 2z
    bar(m.body, -3 * fz, 3 * fz, -7 * fz + 3.75f * fz, 7.5f * fz);  // (x − 3z, y0 − 7z), 6z × 7.5z
    bar(m.belt, -3.2f * fz, 3.2f * fz, -fz + 0.6f * fz, 1.2f * fz);  // (x − 3.2z, y0 − z), 6.4z × 1.2z
    bar(m.hair, -2.5f * fz, 2.5f * fz, -12.4f * fz + 0.8f * fz, 1.6f * fz);  // (x − 2.5z, y0 − 12.4z), 5z × 1.6z
    // The head, a disc of radius 2.5z at (x, y0 − 9.6z): a dot with round caps.
    bar(m.head, -0.01f, 0.01f, -9.6f * fz, 5 * fz, engine::LineCap::round);
    m.legs.assign(strideSteps + 1, engine::Mesh());
    m.arm.assign(strideSteps + 1, engine::Mesh());
  }
  return m;
}
// Both legs for a stride sine, from the hip (x, y0) down to the foot line.
const engine::Mesh& legsAt(walkerMeshes& m, int k) {
  if (m.legs[k].empty()) {
    const float z = float(m.z), s = float(2.0 * k / strideSteps - 1), c = std::sqrt(std::max(0.0f, 1 - s * s));
    const float drop = 6 * z + 0.8f * c * z, g = 2.2f * s * z;
    engine::Path p;
    p.moveTo(-z, 0);
    p.lineTo(-z + g, drop);
    p.moveTo(z, 0);
    p.lineTo(z - g, drop);
    engine::StrokeOptions so;
    so.width = 1.6f * z;
    m.legs[k].stroke(p, so, true);
  }
  return m.legs[k];
}
// The arm for a stride sine, from its shoulder (ax, y0 − 6z).
const engine::Mesh& armAt(walkerMeshes& m, int k) {
  if (m.arm[k].empty()) {
    const float z = float(m.z), s = float(2.0 * k / strideSteps - 1);
    engine::Path p;
    p.moveTo(0, 0);
    p.lineTo(-1.8f * s * z, 4 * z);
    engine::StrokeOptions so;
    so.width = 1.4f * z;
    m.arm[k].stroke(p, so, true);
  }
  return m.arm[k];
}
}  // namespace

void drawWalker(engine::Image& dst, bool left, engine::Color clothes, double x, double y, double z, double phase,
                double a, engine::Color skin) {
  if (a <= 0) return;
  a = std::min(a, 1.0);
  auto fade = [a](engine::Color c) { return engine::Color{c.r, c.g, c.b, uint8_t(c.a * a)}; };
  const engine::Color dark = fade({46, 36, 28, 255});
  const float fx = float(x), fy = float(y), fz = float(z);
  const float s = float(std::sin(phase)), c = float(std::cos(phase));
  walkerMeshes& m = meshesAt(z);
  const int k = strideStep(s);
  m.shadow.draw(dst, fx, fy, fade({0, 0, 0, 80}));
  const float y0 = fy - 6 * fz - 0.8f * std::fabs(c) * fz;
  legsAt(m, k).draw(dst, fx, y0, dark);
  m.body.draw(dst, fx, y0, fade(clothes));
  m.belt.draw(dst, fx, y0, dark);
  const float ax = left ? fx - 2.6f * fz : fx + 2.6f * fz;
  armAt(m, k).draw(dst, ax, y0 - 6 * fz, fade(clothes));
  m.head.draw(dst, fx, y0, fade(skin));
  m.hair.draw(dst, fx, y0, dark);
}

}  // namespace qm::desk
