#include "internal/desk/map/isopass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "core/game/map.h"
#include "engine/drawrun.h"
#include "engine/image_write.h"
#include "engine/memory.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/spritereg.h"
#include "internal/desk/map/spritestate.h"
#include "internal/desk/terrain/terrain.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {

constexpr int32_t isoTypeKobold = 345;
constexpr RGBA isoGold{212, 170, 79, 255};
constexpr RGBA isoNoPicture{160, 150, 128, 255};
constexpr RGBA isoBarBack{0, 0, 0, 192};

int isoRank(const game::Entity& e) { return e.Class == "unit" ? 2 : e.Class == "building" ? 1 : 0; }

// A tile picture 2 % larger than the tile, its point (ax, ay) on the tile centre.
void drawIsoPic(Image& dst, const Image& pic, double sx, double sy, double tw, double ax, double ay) {
  if (!pic) return;
  const double k = tw / terrain::isoW * 1.02;
  engine::DrawImageOptions op;
  op.geoM.scale(k, k);
  op.geoM.translate(sx - ax * k, sy - ay * k);
  op.filter = engine::Filter::linear;
  drawImg(dst, pic, &op);
}

// One picture of the ground pass: a cell's ground, or a water piece (null
// pic), and where; its cell, what the picture is and the rectangle the
// renderer puts it in as the resting layer keeps them.
struct groundDraw {
  const Image* pic;
  const Image* water;  // kept by the pass meanwhile
  double x, y;
  groundView::restingLayer::drawn kept;
};

uint64_t mixSig(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

engine::IntRect meet(const engine::IntRect& a, const engine::IntRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
engine::IntRect moved(const engine::IntRect& a, int dx, int dy) { return {a.x0 + dx, a.y0 + dy, a.x1 + dx, a.y1 + dy}; }

// A rectangle's x0, y0, x1 and y1 on four lanes, as the pass works them out
// and compares them (kept in registers: a rectangle stored and read back
// at once waits on its store).
typedef uint32_t rectLanes __attribute__((vector_size(16)));

// The target pixels a picture drawn by drawIsoPic covers: its corners as the
// engine works them out from the same transform, rounded as the renderer
// rounds them; k is drawIsoPic's scale, tw / terrain::isoW * 1.02.
[[gnu::always_inline]] inline rectLanes isoPicLanes(const engine::IntRect& pic, double sx, double sy, double k, double ax,
                                                    double ay) {
  // The transform drawIsoPic builds, scaled from the identity and then
  // moved: its scale is k and its offset the move (0 · k + t is t).
  const double tx = sx - ax * k, ty = sy - ay * k;
  // floor(float(v) + 0.5) without the library call, the four corners at
  // once: for the screen's range a truncation stepped down where it
  // rounded up is the floor (a lane's mask is −1 where it did). The far
  // corners are k · size + t on two lanes, and both pairs narrowed to
  // floats at once.
  typedef double d2 __attribute__((vector_size(16)));
  typedef float f2 __attribute__((vector_size(8)));
  typedef float f4 __attribute__((vector_size(16)));
  typedef int32_t i4 __attribute__((vector_size(16)));
  const d2 t{tx, ty};
  const d2 far = k * d2{double(pic.width()), double(pic.height())} + t;
  const f4 f = __builtin_shufflevector(__builtin_convertvector(t, f2), __builtin_convertvector(far, f2), 0, 1, 2, 3) + 0.5f;
  i4 i = __builtin_convertvector(f, i4);
  i += i4(__builtin_convertvector(i, f4) > f);
  return rectLanes(i);
}
engine::IntRect isoPicRect(const engine::IntRect& pic, double sx, double sy, double k, double ax, double ay) {
  return std::bit_cast<engine::IntRect>(isoPicLanes(pic, sx, sy, k, ax, ay));
}

// How the pass's draws are the layer's: not moved alike (a move by a
// fraction of a pixel rounds the cells' corners apart), every rectangle both
// hold at the same cell moved by one whole offset (dx, dy) but some picture
// changed, or that and the same pictures, nothing that only one of them
// draws reaching into what the layer keeps of the area (keep: the area and
// the old one moved). The pass compares its draws with the layer's as it
// lists them, both in the order of the pass (the ground by cell, then the
// water by cell), a merge of the two lists.
enum class layerMove { apart, redrawn, shifted };
struct layerCompare {
  const groundView::restingLayer::drawn* old = nullptr;
  size_t no = 0, i = 0;
  bool alike = false;  // every draw both hold moved by (dx, dy) so far
  bool haveOffset = false, same = true;
  int dx = 0, dy = 0;
  rectLanes offset{};  // (dx, dy, dx, dy)
  std::vector<engine::IntRect>*oldAlone = nullptr, *newAlone = nullptr;

  // The next draw of the pass, its rectangle worked out. Most draws are
  // of the cell the layer's next draw is of: that case is inline, and
  // tests the four corners' offsets together.
  [[gnu::always_inline]] void next(bool wet, uint64_t cell, uint64_t what, rectLanes r) {
    if (i < no && old[i].cell == cell && old[i].wet == wet) [[likely]] {
      const auto& a = old[i++];
      same = same & (a.what == what);
      const rectLanes d = r - std::bit_cast<rectLanes>(a.r);
      if (!haveOffset) [[unlikely]]
        dx = int(d[0]), dy = int(d[1]), offset = rectLanes{d[0], d[1], d[0], d[1]}, haveOffset = true;
      typedef uint64_t halves __attribute__((vector_size(16)));
      const halves off = halves(d ^ offset);
      alike = (off[0] | off[1]) == 0;
      return;
    }
    apart(wet, cell, what, r);
  }
  // A draw that is not of the layer's next cell: the layer's draws before
  // it are the layer's alone; then it is of the same cell, or its own.
  [[gnu::noinline]] void apart(bool wet, uint64_t cell, uint64_t what, rectLanes r) {
    while (i < no && (old[i].wet != wet ? wet : old[i].cell < cell)) oldAlone->push_back(old[i++].r);
    if (i < no && old[i].cell == cell && old[i].wet == wet)
      next(wet, cell, what, r);
    else
      newAlone->push_back(std::bit_cast<engine::IntRect>(r));
  }
  // After the pass's last draw.
  layerMove how(const engine::IntRect& area, engine::IntRect& keep) {
    if (!alike || !haveOffset) return layerMove::apart;
    while (i < no) oldAlone->push_back(old[i++].r);
    keep = meet(area, moved(area, dx, dy));
    if (!same || keep.empty()) return layerMove::redrawn;
    for (const auto& r : *oldAlone)
      if (!meet(moved(r, dx, dy), keep).empty()) return layerMove::redrawn;
    for (const auto& r : *newAlone)
      if (!meet(r, keep).empty()) return layerMove::redrawn;
    return layerMove::shifted;
  }
};

// The strips of the area a shifted layer draws anew around what it keeps of
// the old one (inside), and whether a picture at r (its rectangle in the
// target) reaches into them, a pixel's margin round it.
struct freshStrips {
  engine::IntRect inside, q[4];
  freshStrips(const engine::IntRect& area, const engine::IntRect& in)
      : inside(in),
        q{{area.x0, area.y0, area.x1, in.y0},
          {area.x0, in.y1, area.x1, area.y1},
          {area.x0, in.y0, in.x0, in.y1},
          {in.x1, in.y0, area.x1, in.y1}} {}
  // Within what is kept (its margin too) it reaches none of the strips
  // around it; most pictures are: the four tests at once, not a branch each.
  bool within(const engine::IntRect& r) const {
    return (r.x0 > inside.x0) & (r.y0 > inside.y0) & (r.x1 < inside.x1) & (r.y1 < inside.y1);
  }
  bool reached(const engine::IntRect& r) const {
    if (within(r)) return false;
    const engine::IntRect e{r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
    bool reaches = false;
    for (const engine::IntRect& s : q) reaches = reaches || (!s.empty() && !meet(e, s).empty());
    return reaches;
  }
};

// The ground pass of the view: every cell's ground, then the water cells of
// the same span in the same order. While the camera rests the pass draws the
// same pictures at the same places frame after frame, about 7,000 small
// blended diamonds at the smallest zoom: the second pass in the same place
// draws them once into a picture of the map's area (over a copy of what lay
// under them) and later passes copy that picture whole; a change under the
// resting camera (a cell's picture baked, the water's turn) draws it again.
// A camera moving by whole pixels (the arrow keys sideways, a drag) shifts
// that picture and draws only the strips it uncovers; any other move (a
// fraction of a pixel rounds each cell's corners anew) draws the cells as
// ever and keeps no layer.
void drawIsoGroundPass(playScene& s, Game& g, Image& dst, rect R, terrainArt& art, groundView& view, double tw,
                       int r, int fx, int fy) {
  // The bounds worked out once, and tested together: one branch a cell.
  const double cullX0 = R.x - tw, cullX1 = R.x + R.w + tw, cullY0 = R.y - tw / 2, cullY1 = R.y + R.h + tw / 2;
  auto culled = [&](const pt& p) { return (p.x < cullX0) | (p.x > cullX1) | (p.y < cullY0) | (p.y > cullY1); };
  thread_local std::vector<groundDraw> draws;
  thread_local std::vector<Image> wet;  // the water pieces drawn, reserved so that each stays in place
  draws.clear();
  wet.clear();
  wet.reserve(view.waters.size());
  // The map's area on whole pixels, inside the target: the layer's place.
  const engine::IntRect b = dst.bounds();
  const engine::IntRect area{std::max(b.x0, int(R.x)), std::max(b.y0, int(R.y)), std::min(b.x1, int(R.x + R.w)),
                             std::min(b.y1, int(R.y + R.h))};
  groundView::restingLayer& L = view.layer;
  const bool layerable = isoGroundLayer && uk == 1 && !spriteNotes && !layoutNotes && !area.empty() &&
                         R.x == std::floor(R.x) && R.y == std::floor(R.y) && R.w == std::floor(R.w) &&
                         R.h == std::floor(R.h);
  // The place, and the camera in it: while they stay, the camera rests.
  uint64_t place = 1469598103934665603ull;
  for (double v : {s.cell, R.x, R.y, R.w, R.h}) place = mixSig(place, std::bit_cast<uint64_t>(v));
  for (int v : {b.x0, b.y0, b.x1, b.y1}) place = mixSig(place, uint64_t(uint32_t(v)));
  // The target too: the layer holds what lay under the ground there (the
  // frame's clear colour on the game's kept canvas).
  place = mixSig(place, uint64_t(reinterpret_cast<uintptr_t>(&art)));
  place = mixSig(place, uint64_t(reinterpret_cast<uintptr_t>(dst.data().get())));
  uint64_t cam = place;
  for (double v : {s.cx, s.cy}) cam = mixSig(cam, std::bit_cast<uint64_t>(v));
  if (cam == 0) cam = 1;
  const bool resting = cam == L.last;
  // The layer reaches past the area as far as the target's own pictures do,
  // up to the farthest a picture of the pass reaches: a picture that the
  // area's edge cuts inside the target is cut inside the layer too, and one
  // that leaves the target leaves the layer, for the renderer cuts the two
  // apart (a cut source is stretched anew, one leaving is clipped).
  const engine::IntRect root = engine::rootBounds(dst);
  const int m = int(std::ceil(tw + tw / terrain::isoW * 1.02 * 160)) + 2;
  const engine::IntRect at{std::max(root.x0, area.x0 - m), std::max(root.y0, area.y0 - m),
                           std::min(root.x1, area.x1 + m), std::min(root.y1, area.y1 + m)};
  const engine::IntRect inner{area.x0 - at.x0, area.y0 - at.y0, area.x1 - at.x0, area.y1 - at.y0};
  // A moved camera whose layer could shift: each draw's rectangle is worked
  // out and compared with the layer's as the list is built, until one is
  // not moved alike (then no rectangle is needed: nothing is kept).
  const double k = tw / terrain::isoW * 1.02;
  thread_local std::vector<engine::IntRect> oldAlone, newAlone;
  oldAlone.clear(), newAlone.clear();
  layerCompare cmp;
  cmp.alike = layerable && !resting && L.pic && L.sig != 0 && L.place == place && L.pic.width() == at.width() &&
              L.pic.height() == at.height();
  cmp.old = L.draws.data(), cmp.no = cmp.alike ? L.draws.size() : 0;
  cmp.oldAlone = &oldAlone, cmp.newAlone = &newAlone;
  const bool compared = cmp.alike;
  // What the layer would keep of each draw, worked out only where the
  // pass may keep a layer: at rest, or moved so that it may shift.
  using drawn = groundView::restingLayer::drawn;
  const bool keeping = layerable && (resting || compared);
  // The pass's pictures in one run of copies, as drawIsoPic would draw
  // each: only where drawImg hands a draw on as it is (no scale of the
  // interface, no notes of pictures drawn). Where the list can only be
  // drawn whole into the target (no layer, or a move that keeps none) the
  // run is the list; where the layer may shift and the area's edges cut no
  // picture, the run of what the shift draws anew is picked as the list is
  // built, once the first draw both hold gives the offset.
  const bool asRun = uk == 1 && !spriteNotes && !layoutNotes;
  // The run's room only grows (its copies are counted in n): an append is
  // then a store, with nothing to call.
  struct runOf {
    std::vector<engine::PlacedImage> room;
    size_t n = 0;
    void add(const Image* src, double x, double y) {
      if (n == room.size()) [[unlikely]]
        grow();
      engine::PlacedImage& c = room[n++];
      c.src = src, c.x = x, c.y = y;
    }
    [[gnu::noinline]] void grow() { room.resize(std::max<size_t>(4096, 2 * room.size())); }
    std::span<const engine::PlacedImage> copies() const { return {room.data(), n}; }
  };
  thread_local runOf run;
  run.n = 0;
  const bool direct = asRun && (!layerable || (!resting && !compared));
  // (No picture is cut where the area reaches the target's edges all round.)
  const bool cuts = area.x0 > root.x0 || area.y0 > root.y0 || area.x1 < root.x1 || area.y1 < root.y1;
  const bool pickAsListed = asRun && compared && !cuts;
  std::optional<freshStrips> strips;
  size_t picked = 0;  // the draws the run of a shift has been picked from
  // (Called after each row: the draws listed since.)
  auto pickListed = [&] {
    if (!cmp.haveOffset) return;
    if (!strips) strips.emplace(area, meet(area, moved(area, cmp.dx, cmp.dy)));
    const freshStrips f = *strips;  // held in registers while the run grows
    const groundDraw* d = draws.data();
    for (const size_t n = draws.size(); picked < n; picked++) {
      const groundDraw& q = d[picked];
      if (f.within(q.kept.r) || !f.reached(q.kept.r)) continue;
      const double ax = q.pic ? 56 : 80, ay = q.pic ? 28 : 40;
      run.add(q.pic ? q.pic : q.water, (q.x - at.x0) - ax * k, (q.y - at.y0) - ay * k);
    }
  };
  uint64_t sig = 1469598103934665603ull;
  // Cell keys in the order of the loops, rows then columns.
  auto keyOf = [](int x, int y) { return uint64_t(uint32_t(y) ^ 0x80000000u) << 32 | (uint32_t(x) ^ 0x80000000u); };
  // A cell's place as s.screenOf works it out (the same operations in the
  // same order, so the same doubles), without the call.
  const double hx = R.x + R.w / 2, hy = R.y + R.h / 2, th = tw / 2, cx = s.cx, cy = s.cy;
  auto placeOf = [&](int x, int y) {
    const double u = x - cx, v = y - cy;
    return pt{hx + (u - v) * tw / 2, hy - (u + v) * th / 2};
  };
  // The cells not culled: u − v and u + v (u = x − cx, v = y − cy) within
  // these bounds, one span of each row, found with a cell to spare each way
  // (each cell in it is still tested).
  const double uvLo = 2 * (R.x - tw - hx) / tw, uvHi = 2 * (R.x + R.w + tw - hx) / tw;
  const double sumLo = 2 * (hy - (R.y + R.h + tw / 2)) / th, sumHi = 2 * (hy - (R.y - tw / 2)) / th;
  const int gx0 = fx - r - 1, gx1 = fx + r + 1;
  for (int y = fy - r - 1; y <= fy + r + 1; y++) {
    const double v = y - cy;
    const double lo = std::floor(cx + std::max(v + uvLo, sumLo - v)) - 1;
    const double hi = std::ceil(cx + std::min(v + uvHi, sumHi - v)) + 1;
    const int xa = lo > gx1 ? gx1 + 1 : std::max(gx0, int(lo)), xb = hi < gx0 ? gx0 - 1 : std::min(gx1, int(hi));
    for (int x = xa; x <= xb; x++) {
      const pt p = placeOf(x, y);
      if (culled(p)) continue;
      const Image& pic = view.ground(art, x, y, true);
      // Filled in place: a draw built aside and copied in is read back
      // before its stores land, which stalls every cell. A pass drawn
      // straight into the target keeps no layer, so it needs no signature.
      if (direct) {
        run.add(&pic, p.x - 56 * k, p.y - 28 * k);
        continue;
      }
      const engine::IntRect pr = pic.bounds();
      const uint64_t what = mixSig(view.cellSig(x, y), uint64_t(uint32_t(pr.x0)) << 32 | uint32_t(pr.y0));
      sig = mixSig(sig, what);
      groundDraw& d = draws.emplace_back();
      d.pic = &pic, d.water = nullptr, d.x = p.x, d.y = p.y;
      if (keeping) {
        drawn& q = d.kept;
        q.wet = false, q.cell = keyOf(x, y), q.what = what;
        if (cmp.alike) {
          const rectLanes r = isoPicLanes(pr, p.x, p.y, k, 56, 28);
          q.r = std::bit_cast<engine::IntRect>(r);
          cmp.next(false, q.cell, what, r);
        }
      }
    }
    // The row's draws picked while they are in the cache.
    if (pickAsListed && cmp.alike) pickListed();
  }
  const int frame = waterFrame(g.frame);
  for (const groundView::water& w : view.waters) {
    const pt p = placeOf(w.x, w.y);
    if (culled(p)) continue;
    Image pic = art.passPiece(frame, w.piece, w.variant, true);
    if (direct) {
      wet.push_back(std::move(pic));
      run.add(&wet.back(), p.x - 80 * k, p.y - 40 * k);
      continue;
    }
    const engine::IntRect pr = pic.bounds();
    uint64_t what = mixSig(game::cellKey(w.x, w.y), uint64_t(reinterpret_cast<uintptr_t>(pic.data().get())));
    what = mixSig(what, uint64_t(uint32_t(pr.x0)) << 32 | uint32_t(pr.y0));
    sig = mixSig(sig, what);
    wet.push_back(std::move(pic));
    groundDraw& d = draws.emplace_back();
    d.pic = nullptr, d.water = &wet.back(), d.x = p.x, d.y = p.y;
    if (keeping) {
      drawn& q = d.kept;
      q.wet = true, q.cell = keyOf(w.x, w.y), q.what = what;
      if (cmp.alike) {
        const rectLanes r = isoPicLanes(pr, p.x, p.y, k, 80, 40);
        q.r = std::bit_cast<engine::IntRect>(r);
        cmp.next(true, q.cell, what, r);
      }
    }
  }
  if (pickAsListed && cmp.alike) pickListed();
  auto drawOne = [&](Image& to, const groundDraw& d, double ox, double oy) {
    if (d.pic)
      drawIsoGround(to, *d.pic, d.x - ox, d.y - oy, tw);
    else
      drawIsoPic(to, *d.water, d.x - ox, d.y - oy, tw, 80, 40);
  };
  auto drawSome = [&](Image& to, double ox, double oy, auto&& pick) {
    if (!asRun) {
      for (size_t j = 0; j < draws.size(); j++)
        if (pick(j)) drawOne(to, draws[j], ox, oy);
      return;
    }
    run.n = 0;
    for (size_t j = 0; j < draws.size(); j++) {
      if (!pick(j)) continue;
      const groundDraw& d = draws[j];
      const double ax = d.pic ? 56 : 80, ay = d.pic ? 28 : 40;
      run.add(d.pic ? d.pic : d.water, (d.x - ox) - ax * k, (d.y - oy) - ay * k);
    }
    engine::drawImages(to, run.copies(), k);
  };
  auto drawAll = [&](Image& to, double ox, double oy) {
    drawSome(to, ox, oy, [](size_t) { return true; });
  };
  // The list drawn whole into the target: the run already made of it.
  auto drawAllHere = [&] {
    if (direct)
      engine::drawImages(dst, run.copies(), k);
    else
      drawAll(dst, 0, 0);
  };
  if (!layerable) {
    L = {};
    drawAllHere();
    return;
  }
  sig = mixSig(sig, cam);
  L.last = cam;
  // (Drawn straight into the target: on the move, with no layer that could shift.)
  if (!direct && L.sig == sig && L.pic) {
    L.spare = Image();  // at rest again: only a move needs it
    engine::copyOpaque(dst, L.pic.subImage(inner), area.x0, area.y0);
    return;
  }
  // Where each picture lands, worked out only for a layer to keep (a move
  // compared with the layer has them all).
  auto placeDraws = [&] {
    if (compared && cmp.alike) return;
    for (size_t j = 0; j < draws.size(); j++) {
      const groundDraw& d = draws[j];
      draws[j].kept.r = d.pic ? isoPicRect(d.pic->bounds(), d.x, d.y, k, 56, 28)
                          : isoPicRect(d.water->bounds(), d.x, d.y, k, 80, 40);
    }
  };
  auto record = [&] {
    L.draws.resize(draws.size());
    for (size_t j = 0; j < draws.size(); j++) L.draws[j] = draws[j].kept;
    L.sig = sig, L.place = place;
  };
  // The layer shifted by (dx, dy) into the spare picture, which becomes the
  // layer: false when no picture could be made for it. What the old layer
  // keeps is copied; the rest of the area gets what lies under it and every
  // picture reaching into it, drawn as into a new layer, before that copy
  // covers what they spill over. Pictures that an edge of the area cuts
  // inside the target the renderer does not draw alike at another place:
  // the rows and columns they reach are drawn again too.
  auto shiftLayer = [&](int dx, int dy, const engine::IntRect& keep) {
    if (!L.spare || L.spare.width() != at.width() || L.spare.height() != at.height()) {
      engine::PictureKindScope ground(engine::PictureKind::ground);
      L.spare = Image::create(at.width(), at.height());
    }
    if (!L.spare) return false;
    // Both the new layer's and the old one's cut pictures.
    auto uncut = [&](engine::IntRect in, const engine::IntRect& r) {
      const engine::IntRect e{r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
      if (area.y0 > root.y0 && e.y0 < area.y0 && e.y1 > area.y0) in.y0 = std::max(in.y0, e.y1);
      if (area.y1 < root.y1 && e.y0 < area.y1 && e.y1 > area.y1) in.y1 = std::min(in.y1, e.y0);
      if (area.x0 > root.x0 && e.x0 < area.x0 && e.x1 > area.x0) in.x0 = std::max(in.x0, e.x1);
      if (area.x1 < root.x1 && e.x0 < area.x1 && e.x1 > area.x1) in.x1 = std::min(in.x1, e.x0);
      return in;
    };
    engine::IntRect was = area;
    if (cuts)
      for (const auto& d : L.draws) was = uncut(was, d.r);
    engine::IntRect inside = meet(keep, moved(was, dx, dy));
    if (cuts)
      for (const groundDraw& d : draws) inside = uncut(inside, d.kept.r);
    if (inside.empty()) return false;
    const freshStrips around(area, inside);
    Image next = L.spare.subImage(inner);
    for (const engine::IntRect& q : around.q)
      if (!q.empty()) engine::copyOpaque(next, dst.subImage(q), q.x0 - at.x0, q.y0 - at.y0);
    // Picked as listed where no edge cuts a picture: what is kept is then
    // the area and the old one moved, as the strips were made from.
    if (pickAsListed && strips && picked == draws.size())
      engine::drawImages(next, run.copies(), k);
    else
      drawSome(next, at.x0, at.y0, [&](size_t j) { return around.reached(draws[j].kept.r); });
    engine::copyOpaque(next, L.pic.subImage(moved(inside, -dx - at.x0, -dy - at.y0)), inside.x0 - at.x0,
                       inside.y0 - at.y0);
    std::swap(L.pic, L.spare);
    record();
    view.layersShifted++;
    engine::copyOpaque(dst, L.pic.subImage(inner), area.x0, area.y0);
    return true;
  };
  if (!resting) {
    engine::IntRect keep;
    const layerMove how = compared ? cmp.how(area, keep) : layerMove::apart;
    if (how == layerMove::apart) {
      // On the move: no layer to keep up; its memory goes until the camera rests.
      L.pic = Image(), L.spare = Image(), L.sig = 0, L.draws.clear();
      drawAllHere();
      return;
    }
    if (how == layerMove::shifted && shiftLayer(cmp.dx, cmp.dy, keep)) return;
    // Moved alike but a picture changed (the water's turn, a cell baked):
    // the layer is drawn again below, and the next such move shifts it.
  }
  if (!L.pic || L.pic.width() != at.width() || L.pic.height() != at.height()) {
    engine::PictureKindScope ground(engine::PictureKind::ground);
    L.pic = Image::create(at.width(), at.height());
  }
  if (!L.pic) {
    drawAll(dst, 0, 0);
    return;
  }
  // What lies under the ground, then the ground over it as the target would
  // get it: the layer's area copied back gives the same pixels.
  Image in = L.pic.subImage(inner);
  engine::copyOpaque(in, dst.subImage(area), inner.x0, inner.y0);
  drawAll(in, at.x0, at.y0);
  placeDraws();
  record();
  view.layersBaked++;
  engine::copyOpaque(dst, in, area.x0, area.y0);
}

}  // namespace

void isoOrder(std::vector<const game::Entity*>& ents) {
  // Each entity's keys worked out once rather than in every comparison (the
  // rank and nature are string tests), packed into one number that orders
  // as they do: the sum descending, then the rank, then nature first. The
  // class and id only break ties.
  struct keyed {
    uint64_t first;
    int64_t id;
    const game::Entity* e;
  };
  // Units, buildings and nature are each one class: only the rest of rank 0
  // (first's low three bits 1) compare their classes.
  auto before = [](const keyed& a, const keyed& b) {
    if (a.first != b.first) return a.first < b.first;
    // Within a class by id.
    if ((a.first & 7) == 1 && a.e->Class != b.e->Class) return a.e->Class < b.e->Class;
    return a.id < b.id;
  };
  thread_local std::vector<keyed> keys, out;
  thread_local std::vector<uint32_t> count;
  keys.clear();
  keys.reserve(ents.size());
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const game::Entity* e : ents) {
    // X + Y lies within ±2^32: offset to a non-negative 34-bit number, whose
    // complement below 2^34 orders the larger sum first.
    const uint64_t sum = uint64_t(int64_t(e->X) + e->Y + (int64_t(1) << 33));
    const uint64_t rank = uint64_t(isoRank(*e)), notNature = e->Class == "nature" ? 0 : 1;
    const uint64_t first = ((uint64_t(1) << 34) - 1 - sum) << 3 | rank << 1 | notNature;
    lo = std::min(lo, first), hi = std::max(hi, first);
    keys.push_back({first, e->ID, e});
  }
  const size_t n = keys.size();
  if (n < 2) return;
  // The view's entities lie on a few hundred diagonals: counted into a slot
  // per value of the first key (in their order, so the same as a stable
  // sort by it), then each run of one value sorted by class and id. Spread
  // wider (a list made by hand), a plain stable sort.
  if (hi - lo >= 8 * n + 64) {
    std::stable_sort(keys.begin(), keys.end(), before);
  } else {
    count.assign(size_t(hi - lo) + 2, 0);
    for (const keyed& k : keys) count[size_t(k.first - lo) + 1]++;
    for (size_t i = 1; i < count.size(); i++) count[i] += count[i - 1];
    out.resize(n);
    for (const keyed& k : keys) out[count[size_t(k.first - lo)]++] = k;
    keys.swap(out);
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && keys[j].first == keys[i].first) j++;
      if (j - i > 32) {
        std::stable_sort(keys.begin() + ptrdiff_t(i), keys.begin() + ptrdiff_t(j), before);
      } else {
        // A short run: inserted one by one, an equal one after those before it.
        for (size_t a = i + 1; a < j; a++) {
          const keyed v = keys[a];
          size_t b = a;
          for (; b > i && before(v, keys[b - 1]); b--) keys[b] = keys[b - 1];
          keys[b] = v;
        }
      }
      i = j;
    }
  }
  for (size_t i = 0; i < n; i++) ents[i] = keys[i].e;
}

void drawIsoGround(Image& dst, const Image& pic, double sx, double sy, double tw) {
  drawIsoPic(dst, pic, sx, sy, tw, 56, 28);
}

void drawIsoWater(Image& dst, terrainArt& art, int frame, const tileSets& sets, int x, int y, double sx, double sy,
                  double tw, double) {
  const Image pic = art.isoPiece(frame, terrain::canonIndex(waterMask(sets, x, y)), int(waterHash(x, y) % 3));
  drawIsoPic(dst, pic, sx, sy, tw, 80, 40);
}

void drawEntityIso(playScene& s, Game& g, Image& dst, const game::Player*, int64_t serverNow, rect R,
                   const game::Entity& e) {
  const pt c = s.screenOf(e.X, e.Y, R);
  const double tw = isoScale * s.cell, th = tw / 2;
  const Image pic = g.assets ? SpriteVar(*g.assets, serverNow, e) : Image();
  double top;
  if (pic) {
    const placed at = placeIso(pic.width(), c.x, c.y, tw, th, s.cell);
    const double f = e.Type == isoTypeKobold ? 0.55 : 1;
    top = c.y - (c.y - at.y) * f;
    engine::DrawImageOptions op;
    op.geoM.scale(f * at.scale, f * at.scale);
    op.geoM.translate(c.x - (c.x - at.x) * f, top);
    op.filter = engine::Filter::linear;
    if (serverNow < e.ReadyAt) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
    drawImg(dst, pic, &op);
  } else {
    slot(mapDraw.strokeDiamond, dst, c.x, c.y, 0.8 * tw, 0.8 * th, 1.0, isoNoPicture);
    top = c.y + th / 2 - s.cell;
  }
  slot(mapDraw.drawTimers, s, g, dst, e, c.x, top, s.cell);
  if (mapDraw.drawCastleLabel) {
    const rect mark = mapDraw.drawCastleLabel(s, g, dst, e, c.x, top, s.cell);
    if (mark.w > 0 && mark.h > 0) s.mapMarksCur.push_back(mark);
  }
  if (e.MaxHP > 0 && e.Class != "nature" && e.HP < e.MaxHP && s.cell >= 28) {
    const double frac = double(e.HP) / e.MaxHP, w = 2 * tw / 3;
    fillRect(dst, c.x - tw / 3, top + 2, w, 4, isoBarBack);
    fillRect(dst, c.x - tw / 3, top + 2, std::max(0.0, frac) * w, 4, slot(mapDraw.hpColour, frac));
  }
}

void drawMapIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>& ents,
                const tileSets& sets, const game::Player* me, int64_t, rect R,
                const std::vector<const game::Entity*>& reservations) {
  const double tw = isoScale * s.cell, th = tw / 2;
  const int r = int(std::ceil(0.5 * R.w / tw + 0.5 * R.h / th));
  const int fx = int(std::floor(s.cx)), fy = int(std::floor(s.cy));

  terrainArt* art = lookTerrainArt(g);
  if (!art || s.cell < 10) {
    fillRect(dst, R.x, R.y, R.w, R.h, colGrassA);
  } else {
    art->startPass();
    groundView& view = viewGround(true);
    view.update(sets, fx - r - 2, fy - r - 2, fx + r + 2, fy + r + 2, true);
    drawIsoGroundPass(s, g, dst, R, *art, view, tw, r, fx, fy);
  }

  for (auto* layer : {&mapDraw.drawTerritory, &mapDraw.drawRelationOutlines, &mapDraw.drawRuinedGuards,
                      &mapDraw.drawAttackRange, &mapDraw.drawReachShade, &mapDraw.drawPlaceShade})
    slot(*layer, s, g, dst, R);

  if (auto c = s.selectedCell(); c && !slot(playHook.overlayOff, std::string("selection"))) {
    const pt p = s.screenOf(c->first, c->second, R);
    const RGBA col = playHook.overlayColour ? playHook.overlayColour("selection", isoGold) : isoGold;
    slot(mapDraw.strokeDiamond, dst, p.x, p.y, tw, th, 2.0, col);
  }
  s.drawHover(g, dst, me, R);

  const double rx = 0.36 * tw, ry = 0.36 * th;
  for (const game::Entity* e : reservations) slot(mapDraw.drawMarkerRing, s, dst, *e, R, rx, ry);
  slot(mapDraw.drawBuildGlow, s, g, dst, R);

  std::vector<const game::Entity*> order = ents;
  isoOrder(order);
  if (mapDraw.drawUnitRing)
    for (const game::Entity* e : order)
      if (e->Class == "unit" && e->Move) mapDraw.drawUnitRing(s, dst, *e, R, rx, ry);
  // Server times (a building's work done) against the server's clock.
  const int64_t serverNow = s.m ? s.m->ServerNow() : 0;
  for (const game::Entity* e : order) drawEntityIso(s, g, dst, me, serverNow, R, *e);

  slot(mapDraw.drawBuildGhost, s, g, dst, R);
  slot(mapDraw.drawFog, s, g, dst, R);
  for (const game::Entity* e : reservations) slot(mapDraw.drawMarkerTop, s, dst, *e, R, rx, ry);
}

}  // namespace qm::desk
