/*
 * Picks the placement test in force and asks it about the cells in the squares around the player's
 * castles, then shows the answers as a shade over the refused cells and a box of text beside the
 * pointer. Both drawing paths start from placementCheck and draw nothing when it gives no test.
 * The shade goes through placeBlocks, which keeps its rectangles in the orders state, while the
 * box puts its single cell to the test afresh on each call. The remaining functions turn a cell or
 * the pointer into screen positions for the ghost.
 */
#include "internal/desk/orders/placeshade.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "engine/input.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/orders/marks.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/shade.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using pclock = std::chrono::steady_clock;
// The cache key holds no map state, so a change on the map can take this long to reach the shade.
constexpr auto kPlaceKeep = std::chrono::milliseconds(250);
constexpr double kPlaceMinCell = 6;
constexpr RGBA kPlaceShade{0, 0, 0, 70};
constexpr RGBA kHintFill{16, 12, 6, 230};

std::string upperFirst(std::string t) {
  // The cast matters because toupper is undefined for negative values other than EOF, which a
  // plain char above 127 can be.
  if (!t.empty()) t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

}  // namespace

// The returned test holds the scene by reference and must not outlive it. It shares ownership of
// the player record, so it goes on using that record even if the scene gets a new one.
placeTest placementCheck(playScene& s) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.cat || !s.m) return nullptr;
  const moveState& mv = ordersOf(s).move;
  if (mv.on) return [&s, me](int32_t x, int32_t y) { return canMoveTo(s, *me, x, y); };
  // An empire structure being placed has its own ghost and rules: the build
  // menu's kind, which stays chosen meanwhile, shades nothing then.
  if (slot(playHook.buildKind, s) != 0 && playHook.canBuildAt && !slot(playHook.empirePlacing, s))
    return [&s, me](int32_t x, int32_t y) { return playHook.canBuildAt(s, *me, x, y); };
  return nullptr;
}

std::string placeKey(playScene& s) {
  const moveState& mv = ordersOf(s).move;
  if (mv.on) return "move/" + std::to_string(mv.src.ID);
  if (const int64_t kind = slot(playHook.buildKind, s); kind != 0) return "build/" + std::to_string(kind);
  return {};
}

std::vector<placeBlock> placeBlocks(playScene& s, const placeTest& test) {
  placeCache& c = ordersOf(s).placed;
  const std::string key = placeKey(s);
  const pclock::time_point now = pclock::now();
  // A default time means the cache was never filled, so assigning an empty placeCache forces a new
  // scan.
  if (c.key == key && c.at != pclock::time_point{} && now - c.at < kPlaceKeep) return c.blocks;
  const std::shared_ptr<game::Player> me = s.player();
  const int64_t r = s.cat ? s.cat->Book.Castle.Radius : 0;
  std::set<std::pair<int64_t, int64_t>> seen;
  std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> runs;  // by row: first and last column
  std::vector<int64_t> rows;
  if (me && test)
    for (const game::XY& castle : me->Castles)
      for (int64_t y = int64_t(castle.Y) - r; y <= int64_t(castle.Y) + r; ++y) {
        // This points into the row's vector, which may move when it grows. It is set again after
        // each emplace_back and starts null on each row, so it is not used stale.
        std::pair<int64_t, int64_t>* run = nullptr;
        size_t runAt = 0;
        for (int64_t x = int64_t(castle.X) - r; x <= int64_t(castle.X) + r; ++x) {
          // A cell seen in an earlier area ends the run, so rectangles cannot overlap. The
          // even-odd fill needs that: a cell covered twice would be shaded again. With castles at
          // columns 10 and 13 and radius 2, row 8 gives 8 to 12, then 13 to 15.
          if (!seen.insert({x, y}).second) {
            run = nullptr;
            continue;
          }
          const bool inRange = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
          // The range check comes first, since the loop counts in 64 bits and the test takes 32.
          if (!inRange || !test(int32_t(x), int32_t(y)).first) {
            run = nullptr;
            continue;
          }
          if (run && x == run->second + 1) {
            run->second = x;
            continue;
          }
          auto& row = runs[y];
          if (row.empty()) rows.push_back(y);
          row.emplace_back(x, x);
          runAt = row.size() - 1;
          run = &row[runAt];
        }
      }
  // Rows were gathered castle by castle, and the merge below compares neighbours, so it needs them
  // in ascending order.
  std::sort(rows.begin(), rows.end());
  std::vector<placeBlock> blocks;
  std::map<std::pair<int64_t, int64_t>, size_t> prev;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t y = rows[i];
    const bool next = i > 0 && y == rows[i - 1] + 1;
    std::map<std::pair<int64_t, int64_t>, size_t> here;
    for (const auto& run : runs[y]) {
      // Only a run with the same first and last column in the row directly above is extended. Rows
      // 8 and 9 with columns 8 to 12 become one block; a row 10 cut at column 10 starts two new
      // ones.
      auto it = next ? prev.find(run) : prev.end();
      if (it != prev.end()) {
        blocks[it->second].y1 = y;
        here[run] = it->second;
      } else {
        blocks.push_back({run.first, y, run.second, y});
        here[run] = blocks.size() - 1;
      }
    }
    prev = std::move(here);
  }
  // An empty result is kept too, and its age counts from before the scan.
  c = {key, now, blocks};
  return blocks;
}

std::string placeWhy(playScene& s, const placeTest& test, int32_t x, int32_t y) {
  const std::shared_ptr<game::Player> me = s.player();
  // A negative cell skips the area check, so that the test can give its own reason, such as being
  // off the map.
  if (me && x >= 0 && y >= 0) {
    const int64_t r = s.cat ? s.cat->Book.Castle.Radius : 0;
    const bool inArea = std::any_of(me->Castles.begin(), me->Castles.end(), [&](const game::XY& c) {
      // The area is a square: with radius 2 a castle at column 10 reaches columns 8 to 12.
      // Widening first keeps the subtraction from overflowing.
      return std::llabs(int64_t(x) - c.X) <= r && std::llabs(int64_t(y) - c.Y) <= r;
    });
    if (!inArea) return lang::T("placeshade.outside_castle_area");
  }
  if (!test) return {};
  auto [ok, why] = test(x, y);
  return ok ? std::string() : upperFirst(why);
}

void drawPlaceShade(playScene& s, Game&, Image& dst, rect mapR) {
  const placeTest test = placementCheck(s);
  if (!test || s.cell < kPlaceMinCell || markOff("place_shade")) {
    // Dropping the kept picture here stops it from outliving the mode.
    ordersOf(s).placeShade = {};
    return;
  }
  engine::Path p;
  // The map's rectangle goes in first and the allowed blocks become holes in it under the even-odd
  // rule.
  mapRectPath(p, mapR);
  for (const placeBlock& b : placeBlocks(s, test)) rectPath(s, p, mapR, b.x0, b.y0, b.x1, b.y1);
  fillEvenOdd(dst, p, markColour("place_shade", kPlaceShade), mapR, &ordersOf(s).placeShade);
}

double hintLeft(double px, double w, rect mapR) {
  const double left = px + 16;
  return left + w > mapR.x + mapR.w ? px - 16 - w : left;
}

bool placingLeft(bool onMap) {
  return keyJust(engine::Key::Escape) || (onMap && engine::isMouseButtonJustPressed(engine::MouseButton::right));
}

std::pair<int, int> ghostPointer(playScene& s, Game& g) {
  if (playHook.buildCursor) {
    // The build menu's pointer is in logical pixels.
    const auto [lx, ly] = playHook.buildCursor(s);
    const double k = std::max(1.0, g.k);
    return {int(lx * k), int(ly * k)};
  }
  return rawCursor();
}

void drawPlaceHint(playScene& s, Game& g, Image& dst, rect mapN) {
  const placeTest test = placementCheck(s);
  if (!test || g.cfg.Mobile || touchMode || s.dlg || s.cell < kPlaceMinCell || markOff("place_shade")) return;
  const auto [px, py] = ghostPointer(s, g);
  if (!s.mouseOnMap(g, px, py, mapN)) return;
  const auto [x, y] = s.cellAt(px, py, mapN);
  const std::string why = placeWhy(s, test, x, y);
  if (why.empty()) return;
  const moveState& mv = ordersOf(s).move;
  // The test refuses the building's present cell, but no box is shown there.
  if (mv.on && x == mv.src.X && y == mv.src.Y) return;
  const double w = textWidth(why, 13) + 16, h = 24;
  const double left = hintLeft(px, w, mapN), top = py + 18;
  fillRect(dst, left, top, w, h, kHintFill);
  strokeRect(dst, left, top, w, h, 1, colBad);
  drawText(dst, why, left + 8, top + 5, 13, colText);
}

void outlineCell(playScene& s, Image& dst, rect mapN, int32_t x, int32_t y, double w, RGBA c) {
  outlineAt(s, dst, s.screenOf(x, y, mapN), w, c);
}

void outlineAt(playScene& s, Image& dst, pt p, double w, RGBA c) {
  if (s.iso) {
    const double tw = isoScale * s.cell;
    // The diamond is twice as wide as it is high, and nothing is drawn while the hook is unset.
    if (mapDraw.strokeDiamond) mapDraw.strokeDiamond(dst, p.x, p.y, tw, tw / 2, w, c);
  } else {
    vecStrokeRect(dst, float(p.x - s.cell / 2), float(p.y - s.cell / 2), float(s.cell), float(s.cell), float(w), c, true);
  }
}

void drawGhostPicture(playScene& s, Image& dst, rect mapN, const Image& pic, int32_t x, int32_t y) {
  if (!pic || pic.width() <= 0) return;
  const pt p = s.screenOf(x, y, mapN);
  const double tw = isoScale * s.cell;
  const placed at = s.iso ? placeIso(pic.width(), p.x, p.y, tw, tw / 2, s.cell) : placeFlat(pic.width(), p.x, p.y, s.cell);
  engine::DrawImageOptions op;
  op.geoM.scale(at.scale, at.scale);
  op.geoM.translate(at.x, at.y);
  op.colorScale = {0.6f, 0.6f, 0.6f, 0.6f};
  op.filter = engine::Filter::linear;
  dst.drawImage(pic, op);
}

}  // namespace qm::desk
