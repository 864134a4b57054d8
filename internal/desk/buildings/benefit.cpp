/*
 * Works out what a building gives at a level, as pairs of a left and a right text, and shows them
 * in the side panel or in a tip about the next level. levelEffectsW reads the numbers from the
 * catalog's rule book, and both benefitActions and upgradeLines build on it. A left text may be a
 * picture token, which the drawing turns into an icon or a name. The tip takes two steps through
 * buildState: markUpgradeTip leaves it there while the cursor is on its rectangle, and
 * drawUpgradeTip takes it out and draws it, so marking must come first.
 */
#include "internal/desk/buildings/benefit.h"

#include <fmt/core.h>
#include <algorithm>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {


// A key/value row of 20 px: the left text and the right one right-aligned, at 13.
void kvRow(panel& p, std::string_view left, std::string_view right, RGBA c) {
  // A row out of view is not drawn but still takes its 20 px below, so later rows keep their
  // places.
  if (p.shows(p.y, 20)) {
    drawText(p.dst, left, p.x, p.y + 2, 13, c);
    drawText(p.dst, right, p.x + p.w - textWidth(right, 13), p.y + 2, 13, c);
  }
  p.y += 20;
}

std::string hourly(double v) { return "+" + amt(v) + " / hour"; }

}  // namespace

// Text that is no token, or a token with an unknown key, is drawn as it stands.
void drawPicLabel(Game& g, Image& dst, const std::string& l, double x, double y, double size, RGBA c) {
  const std::optional<std::string> key = picOfToken(l);
  auto pic = key ? panelPics().find(*key) : panelPics().end();
  if (pic == panelPics().end()) {
    drawText(dst, l, x, y, size, c);
    return;
  }
  // The picture alone, as the tip's width counted it; its name only in
  // place of a picture that is missing.
  if (Image im = g.assets ? g.assets->UI(pic->second.file) : Image(); im && im.height() > 0) {
    // The picture is scaled to 2 px more than the text size: at 14, one 32 px high is halved to
    // 16. The height was tested above, so this never divides by 0.
    const double k = (size + 2) / im.height();
    engine::DrawImageOptions op;
    op.geoM.scale(k, k);
    op.geoM.translate(x, y);
    drawImg(dst, im, &op);
    return;
  }
  drawText(dst, lang::T(pic->second.name), x, y, size, c);
}

// Frames the name in two private-use characters that ordinary text does not hold, so picOfToken
// can tell a token from a label.
std::string picToken(std::string_view name) { return "\xEE\x80\x80res:" + std::string(name) + "\xEE\x80\x81"; }

std::vector<tipLine> levelEffectsW(const playScene& s, std::string_view role, int level, bool water) {
  std::vector<tipLine> out;
  if (!s.cat) return out;
  const game::Catalog& c = *s.cat;
  // Levels outside 1 to 3 take the nearest one, so asking for level 4 reads the third entry and
  // not past it.
  const size_t t = size_t(std::clamp(level, 1, 3) - 1);
  const auto& b = c.Book.Buildings;
  int64_t pop = 0, storage = 0, hotel = 0;
  if (role == "barn") storage = b.BarnStorage[t];
  if (role == "house") pop = b.HousePop[t];
  if (role == "hotel") pop = b.HousePop[t], hotel = b.HotelWorkers[t];
  int64_t extra = 0;
  if (water && (role == "house" || role == "hotel") && c.HasWaterBonus(role))
    extra = int64_t((__int128(pop) * c.Book.Economy.Collection.WaterBonusPct) / 100);
  if (pop > 0) {
    // The first line already includes the water's share: 40 with 10 extra gives "+50", then "+10".
    // The water line must follow directly, because benefitActions joins the two by their order.
    out.push_back({picToken("pop"), fmt::format("+{}", pop + extra), colText});
    if (extra > 0) out.push_back({picToken("water"), fmt::format("+{}", extra), colGood});
  }
  if (storage >= 1) out.push_back({picToken("storage"), "+" + fmtNum(storage), colText});
  if (role == "scout_tower")
    if (const int64_t m = c.Book.ScoutTower.Mult[t]; m > 0)
      out.push_back({picToken("vision"), lang::T("benefit.dx_as_far", m), colText});
  // The hotel's workers are counted as if they worked in a gold mine.
  if (hotel > 0) out.push_back({picToken("goldincome"), hourly(c.SiteIncome("gold_mine", hotel, 0, false).Total()), colGold});
  if (const int kind = game::WorkerKindAt(role); kind > 0) {
    const int64_t slots = b.WorkSlots[t];
    out.push_back({picToken("worker"), std::to_string(slots), colText});
    out.push_back({picToken(game::SiteResource(role) + "prod"), hourly(c.SiteIncome(role, slots, 0, false).Total()),
                   colGold});
  }
  return out;
}

// Lines are matched by their left text. One that is new at the next level shows its value alone, a
// changed one the old and new values around the arrow, and an unchanged one is dimmed. At level 3
// the next level reads the same entries, so nothing changes and all lines are dim.
std::vector<tipLine> upgradeLines(const playScene& s, std::string_view role, int level, bool water) {
  const std::vector<tipLine> a = levelEffectsW(s, role, level, water), b = levelEffectsW(s, role, level + 1, water);
  std::vector<tipLine> out;
  for (const tipLine& n : b) {
    tipLine l{n.l, n.r, colGood};
    auto was = std::find_if(a.begin(), a.end(), [&](const tipLine& o) { return o.l == n.l; });
    if (was != a.end()) {
      l.r = was->r + std::string(changeArrow) + n.r;
      if (was->r == n.r) l.c = colDim;
    }
    out.push_back(std::move(l));
  }
  return out;
}

void benefitActions(playScene& s, panel& p, const std::string& role, const game::Entity& b) {
  const std::vector<tipLine> lines = levelEffectsW(s, role, b.Level, b.Water);
  if (lines.empty()) return;
  p.heading(lang::T("benefit.what_it_gives"));
  for (size_t i = 0; i < lines.size(); ++i) {
    const tipLine& l = lines[i];
    const std::optional<std::string> key = picOfToken(l.l);
    if (!key) {
      kvRow(p, l.l, l.r, l.c);
      continue;
    }
    std::string extra, tip;
    // The water line is folded into the population row and then skipped: "+10" becomes " (+10)"
    // beside the total, while the tip gets the number without its plus.
    if (*key == "pop" && i + 1 < lines.size() && picOfToken(lines[i + 1].l) == std::optional<std::string>("water")) {
      const std::string w = lines[i + 1].r;
      extra = " (" + w + ")";
      tip = lang::T("picrow.population_plus_s_from_water", w.starts_with("+") ? w.substr(1) : w, picToken("water"));
      ++i;
    }
    auto pic = panelPics().find(*key);
    const std::string label = pic != panelPics().end() ? lang::T(pic->second.name) : *key;
    p.kvLabel(*key, label, l.r, extra, l.c, tip);
  }
}

void markUpgradeTip(playScene& s, const std::string& title, const std::vector<tipLine>& lines, rect r) {
  // The phone's side panel spans the screen: a tip beside it would stand off-screen.
  if (lines.empty() || (s.g && s.g->cfg.Mobile)) return;
  const auto [x, y] = cursorPos();
  // The cursor must also be inside actRect, so the part of a button that lies outside that area
  // raises no tip.
  if (!r.has(x, y) || !s.actRect.has(x, y)) return;
  buildOf(s).upTip = upgradeTip{r, title, lines};
}

void drawUpgradeTip(playScene& s, Game& g, Image& dst) {
  buildState& st = buildOf(s);
  if (!st.upTip) return;
  const upgradeTip tip = std::move(*st.upTip);
  // Cleared before anything can return, so a tip lives for one draw and must be marked again to
  // stay.
  st.upTip.reset();
  if (g.cfg.Mobile) return;
  const double W = g.w, H = g.h;
  const std::vector<tipLine> lines = wrapTip(tip.lines, 14, 360);
  // At least 300 wide. The title can widen the box only to 420 and is cut to fit beyond that.
  const double w = std::max({300.0, tipWidth(lines, 14) + 24, std::min(textWidth(tip.title, 15) + 24, 420.0)});
  const double h = 34 + 21 * double(lines.size()) + 8;
  const double px = s.panelLeft ? 0 : W - sidePanelW;
  // The tip stands 6 px from the side panel, on its right when the panel is on the left and on its
  // left otherwise.
  double x = s.panelLeft ? sidePanelW + px + 6 : px - w - 6;
  double y = tip.r.y;
  if (y + h > H - 8) y = H - 8 - h;
  // The last rectangle starts 4 px under the top bar and ends at H - 8, the same bottom edge the
  // line above keeps.
  const point at = clearOf({x, y, w, h}, tip.r, {0, 4 + topBarH, W, H - topBarH - 12});
  x = at.x, y = at.y;
  fillRect(dst, x, y, w, h, colPanel);
  strokeRect(dst, x, y, w, h, 1, colGold);
  drawText(dst, fit(tip.title, 15, w - 24), x + 12, y + 8, 15, colGold);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double ly = y + 34 + 21 * double(i);
    drawPicLabel(g, dst, lines[i].l, x + 12, ly, 14, colText);
    if (!lines[i].r.empty()) drawText(dst, lines[i].r, x + w - 12 - textWidth(lines[i].r, 14), ly, 14, lines[i].c);
  }
}

}  // namespace qm::desk
