/*
 * Builds the value tiles of a unit's card from its entity and catalog entry, and draws them two to
 * a row. unitCardTiles gathers the texts, scaling attack, defence and range by laboratory level,
 * and drawUnitCardTiles lays the result out. The energy tooltip doesn't travel in the tile:
 * building stores it in armyState and drawing reads it there, so the tiles of a card must be built
 * before they are drawn.
 */
#include "internal/desk/army/unitcard.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/army/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

int64_t serverNow(playScene& s) { return s.m ? s.m->ServerNow() : 0; }

// A double held within int64 before it is converted.
int64_t heldInt64(double v) {
  // Just under the int64 limit of about 9.22e18; converting a double beyond that limit is
  // undefined.
  constexpr double top = 9.2e18;
  // Only NaN differs from itself.
  if (!(v == v)) return 0;
  if (v >= top) return std::numeric_limits<int64_t>::max();
  if (v <= -top) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The unit's level for the laboratory rules: 1, or max(1, Level) for a lab unit.
int64_t labLevel(const game::Entity& e) {
  if (e.LabMax < 1) return 1;
  return std::min<int64_t>(std::max<int64_t>(e.Level, 1), labLevelLimit);
}

// The rule's range, 1 when there is none or it is 1 or less.
int64_t ruleRange(const game::Catalog* cat, int64_t type) {
  const game::UnitRule* r = cat ? cat->UnitRule(type) : nullptr;
  return r && r->Range > 1 ? r->Range : 1;
}

}  // namespace

std::pair<int64_t, int64_t> labNumbers(const game::Catalog* cat) {
  if (!cat) return {10, 1};
  const auto& lab = cat->Book.XP.Lab;
  // The defaults apply only when both numbers are 0. A rule with just one of them at 0 is kept,
  // and that part then doesn't grow.
  if (lab.StatPct == 0 && lab.RangePerLevel == 0) return {10, 1};
  return {lab.StatPct, lab.RangePerLevel};
}

// The percentage compounds per level above 1 and is rounded once at the end: base 100 at level 3
// with 10 percent goes 110, then 121.
int64_t labStatOf(int64_t base, int64_t level, int64_t pct) {
  level = std::min(level, labLevelLimit);
  double v = double(base);
  // The loop may stop at 1e19 because heldInt64 clamps anything that large anyway.
  for (int64_t l = 1; l < level && std::isfinite(v) && std::abs(v) < 1e19; ++l) v *= 1 + double(pct) / 100;
  return heldInt64(std::floor(v + 0.5));
}

// Each level above 1 adds the per-level range: rule range 2 at level 4 with 1 per level gives 2 +
// 3 = 5. Units without a laboratory limit keep the rule's range.
int unitReach(const game::Catalog* cat, const game::Entity& e) {
  int64_t r = ruleRange(cat, e.Type);
  if (e.LabMax > 0) {
    const int64_t per = labNumbers(cat).second;
    // Levels are held at labLevelLimit and the rule's numbers are 64-bit, so
    // the product is held at int's range rather than wrapped.
    const double reach = double(r) + double(labLevel(e) - 1) * double(per);
    if (reach >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (reach <= 1) return 1;
    r = static_cast<int64_t>(reach);
  }
  return static_cast<int>(std::min<int64_t>(r, std::numeric_limits<int>::max()));
}

std::string upkeepPerHour(double perDay) {
  double h = perDay / 24;
  h = std::round(h * 100) / 100;  // halves away from zero
  // A small but real upkeep must not read as free: 0.1 a day is about 0.004 an hour, which rounds
  // to 0.
  if (h <= 0 && perDay > 0) return "<0.01";
  std::string t = fmt::format("{:.2f}", h);
  while (!t.empty() && t.back() == '0') t.pop_back();
  // The decimal point stops the zero trimming, so 240 a day goes "10.00", "10.", "10" and keeps
  // its own zero.
  if (!t.empty() && t.back() == '.') t.pop_back();
  // A tiny negative value rounds to minus zero and would otherwise show its sign.
  return t == "-0" ? "0" : t;
}

std::string energyTip(const game::Entity& e) {
  // A gain that rounds to 0 per hour gets the plain label without a number.
  const double perHour = std::round(3600 * e.EnergyRate);
  if (perHour <= 0) return lang::T("picrow.energy");
  return lang::T("unitcard.energy_plus_d_hr", heldInt64(perHour));
}

std::vector<cardTile> energyTile(const game::Catalog* cat, const game::CatObject& o, const game::Entity& e) {
  const int64_t step = o.Movement && o.Movement->SecondsPerCell > 0 ? o.Movement->EnergyPerCell : 0;
  const bool attacks = (o.Stats && o.Stats->Attack > 0) || e.Type == 327;
  const int64_t hit = attacks && cat ? cat->AttackEnergy(e.Type, e.MaxEnergy) : 0;
  // Step and attack cost share one tile when both exist; otherwise the one above 0 stands alone,
  // or there is no tile.
  if (step > 0 && hit > 0) return {{"steps", std::to_string(step), colText, "attackenergy", std::to_string(hit)}};
  if (step > 0) return {{"steps", std::to_string(step)}};
  if (hit > 0) return {{"attackenergy", std::to_string(hit)}};
  return {};
}

std::vector<cardTile> unitCardTiles(playScene& s, bool full, const game::Entity& e) {
  std::vector<cardTile> out;
  if (e.MaxHP > 0 && e.Class != "nature") out.push_back({"hp", fmtNum(e.HP) + " / " + fmtNum(e.MaxHP)});
  if (!full) return out;
  if (e.MaxEnergy >= 1) {
    out.push_back({"energy", fmt::format("{} / {}", energyNow(e, serverNow(s)), e.MaxEnergy)});
    // Set only along with an energy tile, the one tile whose tooltip drawCardHalf replaces with
    // this text.
    armyOf(s).cardEnergyTip = energyTip(e);
  }
  if (e.Upkeep > 0) out.push_back({"upkeep", upkeepPerHour(e.Upkeep)});
  const game::Catalog* cat = s.cat.get();
  const game::CatObject* o = cat ? cat->Object(e.Type) : nullptr;
  // Everything below needs the catalog object, so an unknown type keeps just the tiles taken from
  // the entity.
  if (!o) return out;
  const auto [pct, per] = labNumbers(cat);
  const int64_t level = labLevel(e);
  // Either stat brings both tiles, so a unit that only defends shows an attack of 0.
  if (o->Stats && (o->Stats->Attack > 0 || o->Stats->Defense > 0)) {
    out.push_back({"attack", std::to_string(labStatOf(o->Stats->Attack, level, pct))});
    out.push_back({"defense", std::to_string(labStatOf(o->Stats->Defense, level, pct))});
  }
  if (o->Movement && o->Movement->SecondsPerCell > 0)
    out.push_back({"speed", lang::T("unitcard.d_s", o->Movement->SecondsPerCell)});
  for (auto& t : energyTile(cat, *o, e)) out.push_back(std::move(t));
  const int reach = e.LabMax >= 1 ? unitReach(cat, e) : int(ruleRange(cat, e.Type));
  // A reach of 1 is the minimum and gets no tile.
  if (reach > 1) out.push_back({"range", std::to_string(reach)});
  return out;
}

namespace {

void drawCardHalf(playScene& s, Image& dst, const std::string& pic, const std::string& value, RGBA col, double x,
                  double y, double w) {
  std::string tip;
  if (auto it = panelPics().find(pic); it != panelPics().end()) tip = lang::T(it->second.name);
  if (pic == "energy" && !armyOf(s).cardEnergyTip.empty()) tip = armyOf(s).cardEnergyTip;
  const rect r{x, y, w, 26};
  const auto [mx, my] = cursorPos();
  if (r.has(mx, my)) {
    fillRect(dst, r.x, r.y, r.w, r.h, RGBA{255, 224, 154, 20});
    if (sceneNoticeTip) sceneNoticeTip(s, tip, mx, my);
  }
  // Without assets the icons are skipped, but the value and tooltip still work.
  Assets* a = sceneAssets ? sceneAssets(s) : nullptr;
  auto icon = [&](const char* file, double h, double maxW, double ix, double iy) {
    Image img = a ? a->UI(file) : Image();
    if (!img || img.width() <= 0 || img.height() <= 0) return;
    double k = h / img.height();
    // The image is fitted by height, then shrunk further if too wide, keeping its proportions: 40
    // by 20 in a limit of 24 by 20 becomes 24 by 12.
    if (k * img.width() > maxW) k = maxW / img.width();
    engine::DrawImageOptions op;
    // Scaling comes before moving, or the position would be scaled too.
    op.geoM.scale(k, k);
    op.geoM.translate(ix, iy);
    op.filter = engine::Filter::linear;
    drawImg(dst, img, &op);
  };
  if (auto it = panelPics().find(pic); it != panelPics().end()) icon(it->second.file.c_str(), 20, 24, x + 4, y + 1);
  if (pic == "attackenergy") icon("energy.gif", 12, 12, x + 16, y + 10);
  drawText(dst, value, x + 34, y + 3, 14, col);
  if (((s.g && s.g->cfg.Mobile) || touchMode) && clicked(r) && sceneTapTip) sceneTapTip(s, tip, mx, my, timeNowPlus());
}

// Each half of a double tile is drawn as a tile of its own, so it has its own hover area and
// tooltip.
void drawCardTile(playScene& s, Image& dst, double x, double y, double w, const cardTile& t) {
  if (t.pic2.empty()) return drawCardHalf(s, dst, t.pic, t.value, t.col, x, y, w);
  const double half = w / 2;
  drawCardHalf(s, dst, t.pic, t.value, t.col, x, y, half - 2);
  fillRect(dst, x + half - 3, y + 4, 1, 18, colLine);
  drawCardHalf(s, dst, t.pic2, t.value2, t.col, x + half, y, half - 2);
}

}  // namespace

double drawUnitCardTiles(playScene& s, Image& dst, const std::vector<cardTile>& tiles, double x, double y,
                         double panelW) {
  if (tiles.empty()) return 0;
  const double w = panelW - 36;
  // Rounds up: five tiles take three rows, so h is 100 and the caller is told 108, including the
  // gap of 8 below.
  const int rows = int(tiles.size() + 1) / 2;
  const double h = rows * 30 + 10;
  fillRect(dst, x + 18, y, w, h, colPanel2);
  strokeRect(dst, x + 18, y, w, h, 1, colLine);
  strokeRect(dst, x + 20, y + 2, w - 4, h - 4, 1, RGBA{90, 69, 42, 128});
  const double tw = (w - 16) / 2 - 4;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // An odd tile at the end has no neighbour and takes the full width.
    const bool last = i + 1 == tiles.size() && tiles.size() % 2 == 1;
    const double tx = x + 26 + (i % 2 == 1 ? (w - 16) / 2 : 0);
    // i / 2 is an integer division, done before the conversion, so both tiles of a pair get the
    // same row.
    const double ty = y + 5 + double(i / 2) * 30;
    drawCardTile(s, dst, tx, ty, last ? w - 16 : tw, tiles[i]);
  }
  return h + 8;
}

}  // namespace qm::desk
