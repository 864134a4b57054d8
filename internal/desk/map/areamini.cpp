/*
 * Draws the small map in the lower right of the play view and keeps its data current. drawAreaMini
 * first lets miniRefresh request a new box of cells when the held one no longer suits; the reply
 * stores the detail and its box together. Until a detail arrives a waiting text stands in its
 * place. Then the map is painted flat, or drawMiniIso paints a square and turns it into a diamond.
 * A click is mapped back through the same geometry to a cell, which goes into s.cx and s.cy.
 */
#include "internal/desk/map/areamini.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr RGBA miniBack{20, 19, 15, 255};
constexpr RGBA miniGold{214, 173, 79, 112};
constexpr RGBA miniCrm{246, 220, 138, 192};

// Both ways of sending are read under s.mu; either one is enough.
bool miniLinked(playScene& s) {
  std::lock_guard lk(s.mu);
  return s.conn || s.sendFn;
}

// Rectangles that don't overlap give a width or height of 0, never a negative one, so callers test
// for that.
rect miniClip(rect a, rect b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// A point (X, Y) of the off-screen square, centred on 0, on the diamond.
pt miniOnDiamond(const miniIsoGeo& geo, double X, double Y) {
  return {geo.cx + geo.a * (X + Y), geo.cy + geo.b * (Y - X)};
}

void miniDiamondOutline(Image& dst, rect r) {
  const double dx = r.x + r.w / 2, dy = r.y + r.h / 2;
  // The first corner is repeated at the end to close the outline.
  const pt c[5] = {{dx, r.y}, {r.x + r.w, dy}, {dx, r.y + r.h}, {r.x, dy}, {dx, r.y}};
  for (auto [w, col] : {std::pair{5.0, RGBA{11, 9, 6, 224}}, std::pair{2.0, RGBA{184, 154, 82, 255}}})
    for (int i = 0; i < 4; ++i)
      vecStrokeLine(dst, float(c[i].x), float(c[i].y), float(c[i + 1].x), float(c[i + 1].y), float(w), col, true);
}

}  // namespace

// Creates the state on first use. It is held by a shared_ptr so that miniRefresh can hand a weak
// one to its reply.
areaMini& miniOf(playScene& s) {
  if (!s.mini) s.mini = std::make_shared<areaMini>();
  return *s.mini;
}

minimapState& mmOf(playScene& s) {
  if (!s.mm) s.mm = std::make_shared<minimapState>();
  return *s.mm;
}

rect areaMiniRectFor(double w, double h, bool iso, bool detailsOpen, bool panelLeft, bool bigWindow, rect chat) {
  // With the side panel on the left the details stand there too, and the
  // corner on the right stays free.
  const double right = detailsOpen && !panelLeft ? w - sidePanelW - 12 : w - 12;
  // The room between the chat and the right margin; a big window lifts this limit.
  const double room = bigWindow ? std::numeric_limits<double>::infinity() : right - (chat.x + chat.w) - 10;
  // With right at 988 and the chat ending at 700, room is 278: a flat map keeps its 200, an iso
  // one shrinks from 280 to 278. The minimum of 160 wins over room, so beside a wide chat the map
  // may overlap it.
  const double side = std::max(160.0, std::min(iso ? 280.0 : 200.0, room));
  const double high = iso ? side / 2 : side;
  rect r{right - side, h - panelFooterH - 12 - high, side, high};
  // In a window smaller than the map, the upper bound is 0 and the map starts at the edge.
  r.x = std::clamp(r.x, 0.0, std::max(0.0, w - r.w));
  r.y = std::clamp(r.y, 0.0, std::max(0.0, h - r.h));
  return r;
}

rect areaMiniRect(playScene& s, Game& g) {
  const rect chat = playHook.chatRect ? playHook.chatRect(s, g, mapRect(g)) : rect{};
  return areaMiniRectFor(g.w, g.h, s.iso, s.detailsOpen, s.panelLeft, slot(playHook.bigWindowOpen, s), chat);
}

bool inMiniShape(rect r, bool iso, double x, double y) {
  if (!(r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h)) return false;
  if (!iso) return true;
  // Inside the diamond, the two distances from the centre, as shares of half the width and half
  // the height, add up to at most 1. At 280 × 140, a point 70 right and 35 down gives 0.5 + 0.5
  // and still counts.
  return std::abs(x - (r.x + r.w / 2)) / (r.w / 2) + std::abs(y - (r.y + r.h / 2)) / (r.h / 2) <= 1;
}

bool areaMiniCovers(playScene& s, Game& g, int x, int y) {
  return s.player() && inMiniShape(areaMiniRect(s, g), s.iso, x, y);
}

int miniSideFor(rect mapN, double cell, bool iso) {
  // Counts the cells the main view spans. In iso, a diamond twice as wide as high must be w + 2h
  // wide to enclose a w × h view.
  const double v = iso ? (mapN.w + 2 * mapN.h) / std::max(cell * isoScale, 1.0)
                       : std::max(mapN.w, mapN.h) / std::max(cell, 1.0);
  // Takes 1.56 times that span, rounded up to a multiple of 4. A flat view 1200 wide with cells of
  // 32 gives 37.5, then 58.5, then 60. Both clamp limits are even as well, so miniWant can halve
  // the side exactly.
  const int side = 4 * static_cast<int>(std::ceil(v * 1.56 / 4));
  return std::clamp(side, 34, 240);
}

int miniSide(playScene& s, Game& g) { return miniSideFor(mapRectN(g), s.cell, s.iso); }

// Both ends are inclusive: a side of 60 around cell 130 runs from 100 to 160 and holds 61 cells,
// hence the + 1 wherever cells are counted.
std::array<int, 4> miniWant(playScene& s, Game& g) {
  const int a = miniSide(s, g) / 2;
  const int icx = static_cast<int>(s.cx), icy = static_cast<int>(s.cy);
  return {icx - a, icy - a, icx + a, icy + a};
}

// Grows with the side, so that side divided by block stays at 80 or less: 64 / 1, 128 / 2, 240 /
// 3.
int miniBlock(int s) { return s <= 64 ? 1 : s > 128 ? 3 : 2; }

void miniRefresh(playScene& s, Game& g) {
  areaMini& mi = miniOf(s);
  // At most one request is under way at a time.
  if (mi.busy || !miniLinked(s)) return;
  const auto now = overviewClock();
  // Requests start at least 3 seconds apart, even when the view moves quickly or a reply failed. A
  // default time means none was sent yet.
  if (mi.at != playClock::time_point{} && now - mi.at < std::chrono::seconds(3)) return;
  const std::array<int, 4> want = miniWant(s, g);
  const int sw = want[2] - want[0], sh = want[3] - want[1];
  if (mi.detail) {
    const int icx = static_cast<int>(s.cx), icy = static_cast<int>(s.cy);
    const auto& b = mi.box;
    // The held box will do while the view is within a quarter side of its middle, the side is
    // unchanged and the last request is under 60 seconds old. With a side of 60, a move of 15
    // cells is fine and 16 asks anew.
    if (std::abs(icx - (b[0] + b[2]) / 2) <= sw / 4 && std::abs(icy - (b[1] + b[3]) / 2) <= sh / 4 &&
        sw == b[2] - b[0] && now - mi.at < std::chrono::seconds(60))
      return;
  }
  mi.busy = true;
  mi.at = now;
  const nlohmann::json f = {{"detail", true},        {"x", want[0] + sw / 2}, {"y", want[1] + sh / 2},
                            {"n", sw / 2},           {"half_h", sh / 2},      {"block", miniBlock(sw)}};
  // The reply may come after the scene has dropped its state; a weak pointer lets it notice that
  // and doesn't keep the state alive.
  std::weak_ptr<areaMini> held = s.mini;
  s.command("minimap", f, [held, want](const game::Result& r) {
    auto mi = held.lock();
    if (!mi) return;
    // Cleared before the checks that can fail, or one bad reply would block later requests for
    // good. The old detail stays on show.
    mi->busy = false;
    if (!r.OK) return;
    auto m = std::make_shared<game::Minimap>();
    if (!game::ParseMinimap(r.Data, *m) || !m->Tiles) return;
    mi->detail = std::move(m);
    // Uses the box that was requested, not the view's present one, because drawing places the
    // detail's cells by it.
    mi->box = want;
  });
}

void drawAreaMini(playScene& s, Game& g, Image& dst) {
  if (!s.player()) return;
  miniRefresh(s, g);
  if (s.iso) {
    drawMiniIso(s, g, dst);
    return;
  }
  areaMini& mi = miniOf(s);
  const rect r = areaMiniRect(s, g);
  drawIronPanel(dst, r);
  const rect i{r.x + 9, r.y + 9, r.w - 18, r.h - 18};
  fillRect(dst, i.x, i.y, i.w, i.h, miniBack);
  if (!mi.detail) {
    drawText(dst, lang::T("deskchrome.reading_the_area"), i.x + 10, i.y + 10, 12, colDim);
    strokeRect(dst, i.x, i.y, i.w, i.h, 1, colGold);
    return;
  }
  const auto& b = mi.box;
  const int nx = b[2] - b[0] + 1, ny = b[3] - b[1] + 1;
  // The smaller ratio makes the whole box fit; the spare room is split evenly by ox and oy.
  const double scale = std::min(i.w / nx, i.h / ny);
  const double ox = i.x - b[0] * scale + (i.w - nx * scale) / 2;
  // Cell y grows upwards while screen y grows downwards, so oy starts from the bottom edge and
  // rows are subtracted from it.
  const double oy = i.y + i.h + b[1] * scale - (i.h - ny * scale) / 2;
  mmView v;
  v.m = mi.detail;
  v.sq = i;
  v.scale = scale;
  v.ox = ox;
  v.oy = oy;
  v.hide = &mmOf(s).hide;
  v.tiles = &mi.tiles;
  v.noLabels = v.noBorder = true;
  mmPaint(dst, v, mapRectN(g), {s.cx, s.cy, s.cell});

  const game::Minimap& m = *mi.detail;
  for (const auto& z : m.Zones) {
    const rect zr = miniClip({z.GX * m.SpanX * scale + ox, oy - (z.GY + 1) * m.SpanY * scale, m.SpanX * scale,
                              m.SpanY * scale},
                             i);
    // A zone wholly outside the box is clipped to nothing.
    if (zr.w <= 0 || zr.h <= 0) continue;
    strokeRect(dst, zr.x, zr.y, zr.w, zr.h, 1, miniGold);
    if (zr.w > 16 && zr.h > 14) {
      const asMapContent onTheMap;  // a window over the map covers it like the rest of the map
      drawText(dst, std::to_string(z.Number), zr.x + 3, zr.y + 2, 11, miniCrm);
    }
  }
  strokeRect(dst, i.x, i.y, i.w, i.h, 1, colGold);
  if (clicked(i)) {
    // Undoes the ox and oy mapping; floor gives the cell that holds the point, also for negative
    // coordinates.
    s.cx = std::floor((pendingClick.x - ox) / scale);
    s.cy = std::floor((oy - pendingClick.y) / scale);
  }
}

miniIsoGeo miniIsoGeometry(playScene& s, Game& g) {
  miniIsoGeo geo;
  geo.r = areaMiniRect(s, g);
  geo.cx = geo.r.x + geo.r.w / 2;
  geo.cy = geo.r.y + geo.r.h / 2;
  // The square is 200 wide, so X + Y runs from -200 to 200 and r.w / 400 stretches that over the
  // full width.
  geo.a = geo.r.w / 400;
  geo.b = geo.r.h / 400;
  geo.box = miniOf(s).box;
  geo.scale = 200.0 / (geo.box[2] - geo.box[0] + 1);
  return geo;
}

// The inverse of miniOnDiamond, followed by the step from square to cells. For a box from 100 to
// 160 the centre gives 100 / (200 / 61) + 100 = 130.5, so cell 130.
std::pair<int, int> miniIsoCell(const miniIsoGeo& geo, double x, double y) {
  const double X = (x - geo.cx) / geo.a, Y = (y - geo.cy) / geo.b;
  return {static_cast<int>(std::floor(((X - Y) / 2 + 100) / geo.scale + geo.box[0])),
          static_cast<int>(std::floor((200 - ((X + Y) / 2 + 100)) / geo.scale + geo.box[1]))};
}

void drawMiniIso(playScene& s, Game& g, Image& dst) {
  areaMini& mi = miniOf(s);
  const rect r = areaMiniRect(s, g);
  const double dx = r.x + r.w / 2, dy = r.y + r.h / 2;
  if (!mi.detail) {
    fillDiamond(dst, r, miniBack);
    const std::string t = lang::T("deskchrome.reading_the_area");
    drawText(dst, t, dx - textWidth(t, 12) / 2, dy - 6, 12, colDim);
    miniDiamondOutline(dst, r);
    return;
  }
  const int side = static_cast<int>(std::ceil(200 * uk));
  // The image is kept between calls and made anew when its side changes; the fill below clears
  // what the last call painted.
  if (!mi.off || mi.off.width() != side) mi.off = Image::create(side, side);
  mi.off.fill(miniBack);

  const miniIsoGeo geo = miniIsoGeometry(s, g);
  const auto& b = geo.box;
  const double ox = -geo.scale * b[0], oy = 200 + b[1] * geo.scale;
  mmView v;
  v.m = mi.detail;
  v.sq = {0, 0, 200, 200};
  v.scale = geo.scale;
  v.ox = ox;
  v.oy = oy;
  v.hide = &mmOf(s).hide;
  v.tiles = &mi.tiles;
  v.noLabels = v.noBorder = v.noCamera = true;
  mmPaint(mi.off, v, mapRectN(g), {s.cx, s.cy, s.cell});
  const game::Minimap& m = *mi.detail;
  for (const auto& z : m.Zones) {
    const rect zr = miniClip({z.GX * m.SpanX * geo.scale + ox, oy - (z.GY + 1) * m.SpanY * geo.scale,
                              m.SpanX * geo.scale, m.SpanY * geo.scale},
                             {0, 0, 200, 200});
    if (zr.w > 0 && zr.h > 0) strokeRect(mi.off, zr.x, zr.y, zr.w, zr.h, 1, {214, 173, 79, 160});
  }

  // The square turns 45° into the diamond: its corners become the diamond's.
  engine::DrawImageOptions op;
  // Brings the image to 200 × 200 and centres it on 0, as the shear expects. The steps must stay
  // in this order, with the move to dx, dy last.
  op.geoM.scale(1 / uk, 1 / uk);
  op.geoM.translate(-100, -100);
  engine::GeoM shear;
  // The same mapping as miniOnDiamond, so labels and clicks land on the painted cells. The
  // square's top right corner becomes the diamond's top.
  shear.a = geo.a, shear.b = geo.a, shear.c = -geo.b, shear.d = geo.b;
  op.geoM.concat(shear);
  op.geoM.translate(dx, dy);
  op.filter = engine::Filter::linear;
  drawImg(dst, mi.off, &op);
  miniDiamondOutline(dst, r);

  for (const auto& z : m.Zones) {
    // Clips the zone to the box first, so the number stands in the middle of the part that shows;
    // parts under 10 cells either way get none.
    const double x0 = std::max(z.GX * m.SpanX, b[0]), x1 = std::min((z.GX + 1) * m.SpanX, b[2] + 1);
    const double y0 = std::max(z.GY * m.SpanY, b[1]), y1 = std::min((z.GY + 1) * m.SpanY, b[3] + 1);
    if (x1 - x0 < 10 || y1 - y0 < 10) continue;
    const pt p = miniOnDiamond(geo, ((x0 + x1) / 2 - b[0]) * geo.scale - 100,
                               200 - ((y0 + y1) / 2 - b[1]) * geo.scale - 100);
    const std::string t = std::to_string(z.Number);
    const asMapContent onTheMap;
    // Drawn straight onto dst after the turn, so the digits stay upright.
    drawText(dst, t, p.x - textWidth(t, 11) / 2, p.y - 6, 11, miniCrm);
  }

  // The main view's frame.
  const rect mapN = mapRectN(g);
  const pt c = miniOnDiamond(geo, (s.cx + 0.5 - b[0]) * geo.scale - 100, 200 - (s.cy + 0.5 - b[1]) * geo.scale - 100);
  // The width of one cell on the small map divided by its width in the main view, which scales the
  // main view's size down to the frame.
  const double f = r.w / (b[2] - b[0] + 1) / std::max(s.cell * isoScale, 1.0);
  const rect fr = miniClip({c.x - mapN.w * f / 2, c.y - mapN.h * f / 2, mapN.w * f, mapN.h * f}, r);
  if (fr.w > 0 && fr.h > 0) {
    strokeRect(dst, fr.x - 1, fr.y - 1, fr.w + 2, fr.h + 2, 1, {0, 0, 0, 255});
    strokeRect(dst, fr.x, fr.y, fr.w, fr.h, 1, {255, 255, 255, 208});
  }

  // The click stays pending: the play scene's cover test keeps it off the map.
  if (pendingClick.ok && inMiniShape(r, true, pendingClick.x, pendingClick.y)) {
    auto [x, y] = miniIsoCell(geo, pendingClick.x, pendingClick.y);
    s.cx = x;
    s.cy = y;
  }
}

void fillDiamond(Image& dst, rect r, RGBA c) {
  const int rows = static_cast<int>(r.h);
  for (int i = 0; i < rows; ++i) {
    // Takes the width at the middle of the row. At 280 × 140 the first row is 2 wide and row 69 is
    // 278.
    const double w = (1 - std::abs(i + 0.5 - r.h / 2) / (r.h / 2)) * r.w;
    fillRect(dst, r.x + (r.w - w) / 2, r.y + i, w, 1, c);
  }
}

}  // namespace qm::desk
