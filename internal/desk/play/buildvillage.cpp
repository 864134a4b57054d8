/*
 * Finds which of a player's castles holds a cell, counts the player's buildings around it by role,
 * and lays out the names and count badges on building pictures. Two caches in the scene's vg carry
 * the village part: castleFor keeps the list of own castles, and buildVillageNow keeps its last
 * result on top of that. The layout part keeps no state; buildRowExtras runs buildNameLayout for
 * the names of a row and takes the largest extra height.
 */
#include "internal/desk/play/buildvillage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The area is a square with its edges included: radius 5 around 10 holds 5 to 15. Widening to 64
// bits keeps the difference of two far apart coordinates from overflowing.
bool buildInArea(int64_t r, int32_t cx, int32_t cy, int32_t x, int32_t y) {
  return std::llabs(int64_t{x} - cx) <= r && std::llabs(int64_t{y} - cy) <= r;
}

std::vector<std::string> buildWords(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string buildJoin(const std::vector<std::string>& w, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i > from ? " " : "") + w[i];
  return out;
}

}  // namespace

std::optional<game::Entity> castleFor(const playScene& s, const game::Player& p, int32_t x, int32_t y) {
  if (!s.cat || !s.m) return std::nullopt;
  const int64_t r = s.cat->Book.Castle.Radius;
  ownCastleList& own = s.vg.own;
  // The generation is read before the walk: a change during it makes the
  // next call walk again.
  const uint64_t gen = s.m->Generation();
  if (!own.valid || own.gen != gen || own.owner != p.ID || own.catalog != s.cat.get()) {
    own = ownCastleList{true, gen, p.ID, s.cat.get(), {}};
    s.m->Each([&](const game::Entity& e) {
      if (e.Owner == p.ID && e.Class == "building" && s.cat->Role(e.Type) == "castle")
        own.castles.push_back({e.ID, e.X, e.Y});
    });
  }
  // 0 means that no castle was found yet. Taking the smallest id makes the answer independent of
  // the order in which the map lists its entities: if 40 and 12 both hold the cell, 12 wins.
  int64_t best = 0;
  for (const ownCastleList::at& c : own.castles)
    if (buildInArea(r, c.x, c.y, x, y) && (best == 0 || c.id < best)) best = c.id;
  if (best == 0) return std::nullopt;
  return s.m->Get(best);
}

const buildVillage& buildVillageNow(playScene& s, const game::Player* p) {
  const auto x = static_cast<int32_t>(std::floor(s.cx + 0.5)), y = static_cast<int32_t>(std::floor(s.cy + 0.5));
  buildVillage& bv = s.vg.bv;
  const auto now = villageClock();
  if (bv.valid && bv.x == x && bv.y == y && now - bv.at < std::chrono::milliseconds(200)) return bv;
  // Stored before the early returns, so "no village here" is kept for 200 ms as well. The caller
  // gets a reference into the scene, whose contents a later call may replace.
  bv = buildVillage{now, x, y, true, false, {}};
  if (!p || !s.cat) return bv;
  auto castle = castleFor(s, *p, x, y);
  if (!castle) return bv;
  bv.have = true;
  const int64_t r = s.cat->Book.Castle.Radius;
  // Counted by kind first, then by the kinds' roles: one catalog look-up a
  // kind rather than one a building.
  std::vector<std::pair<int32_t, int>> kinds;
  s.m->Each([&](const game::Entity& e) {
    if (e.Owner != p->ID || !buildInArea(r, castle->X, castle->Y, e.X, e.Y) || e.Class != "building") return;
    // For types 7, 7, 9, 7 the list goes from (7, 2) to (7, 2), (9, 1); the last 7 is then swapped
    // to the end and counted there, giving (9, 1), (7, 3).
    if (kinds.empty() || kinds.back().first != e.Type) {
      auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == e.Type; });
      if (it == kinds.end()) {
        kinds.emplace_back(e.Type, 1);
        return;
      }
      // Kept last, so that a run of one kind finds it at once.
      std::iter_swap(it, kinds.end() - 1);
    }
    ++kinds.back().second;
  });
  // Added up rather than assigned, since several types can share one role.
  for (const auto& [type, n] : kinds) bv.counts[s.cat->Role(type)] += n;
  return bv;
}

double buildNoneH(const Game& g) {
  const double w = g.cfg.Mobile ? g.w - 12 : deskFrames ? 300 : 250;
  const auto lines = wrap(lang::T("build.centre_the_map_on_one_of"), 13, w - 16);
  return static_cast<double>(lines.size()) * 17 + 14;
}

double buildBadgeW(int count) { return std::max(15.0, textWidth(std::to_string(count), 10) + 8); }

void drawBuildBadge(Image& dst, int count, rect pic) {
  const std::string t = std::to_string(count);
  const double w = buildBadgeW(count);
  const double x = pic.x + pic.w - 2 - w, y = pic.y + 2;
  fillRect(dst, x, y, w, 15, RGBA{14, 11, 7, 230});
  strokeRect(dst, x, y, w, 15, 1, colGold);
  drawText(dst, t, x + (w - textWidth(t, 10)) / 2, y + 2, 10, colText);
}

buildName buildNameLayout(std::string_view name, rect b) {
  buildName out;
  double band = std::floor(b.h / 8);
  if (deskFrames) band = std::max(band, 12.0);
  double size = std::max(5.0, band - 2);
  while (textWidth(name, size) > b.w - 6 && size > 4) size -= 0.25;
  const std::vector<std::string> words = buildWords(name);
  // One line is kept when it fits at size 8 or more, or when there is no second word to break
  // before; a single long word may thus shrink to size 4.
  if (size >= 8 || words.size() < 2) {
    out.lines = {std::string(name)};
    out.size = size;
    out.band = {b.x, b.y + b.h - band, b.w, band};
    return out;
  }
  size_t best = 1;
  double bestW = 0;
  // Tries each break between words and keeps the one whose wider line is narrowest. With widths of
  // 80, 60 and 60 the second break wins, as a tie does not replace the earlier one.
  for (size_t i = 1; i < words.size(); ++i) {
    const double wide = std::max(textWidth(buildJoin(words, 0, i), 10), textWidth(buildJoin(words, i, words.size()), 10));
    if (i == 1 || wide < bestW) {
      best = i;
      bestW = wide;
    }
  }
  out.lines = {buildJoin(words, 0, best), buildJoin(words, best, words.size())};
  size = 10;
  while (size > 5 && (textWidth(out.lines[0], size) > b.w - 3 || textWidth(out.lines[1], size) > b.w - 3))
    size = std::max(5.0, size - 0.25);
  out.size = size;
  // The band keeps its top edge and grows downwards past the button by 2 + size, the same amount
  // reported as extra: a band of 12 at size 10 becomes 24 high.
  out.band = {b.x, b.y + b.h - band, b.w, band + 2 + size};
  out.extra = 2 + size;
  return out;
}

std::vector<double> buildRowExtras(const std::vector<std::string>& names, double w) {
  int cols = 5;
  if (w < 5 * buildIcon + 32) {
    cols = static_cast<int>(std::floor((w - 10) / (buildIcon + 6)));
    // Never below 2, which also keeps the divisions by c away from zero.
    if (cols < 3) cols = 2;
  }
  const size_t n = names.size(), c = static_cast<size_t>(cols);
  // Rounds up: 11 names in 5 columns make 3 rows, and no names make none.
  std::vector<double> extras((n + c - 1) / c, 0.0);
  if (!phoneStyle) return extras;
  for (size_t i = 0; i < n; ++i) {
    double& e = extras[i / c];
    e = std::max(e, buildNameLayout(names[i], {0, 0, buildIcon, buildIcon}).extra);
  }
  return extras;
}

}  // namespace qm::desk
