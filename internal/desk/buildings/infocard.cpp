/*
 * Draws the details pop-up for a troop, worker, settler or upgrade. openInfo stores the request in
 * the scene's building state and installs a pop-up whose draw callback runs drawInfo, which picks
 * a page by kind. Pages are stacks of rows, and beginRow places each one and moves the pane's
 * cursor on. Page content is looked up in the catalog again at each draw, so nothing is kept
 * between draws but the stored request.
 */
#include "internal/desk/buildings/infocard.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/game/catalog.h"
#include "internal/desk/buildings/benefit.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA lightText{248, 238, 208, 255}, darkText{28, 23, 16, 255}, track{18, 16, 13, 255};
constexpr RGBA plainTint{90, 74, 48, 255};

// An unknown or empty class gets the plain tint, which is how troops without a unit rule are
// headed.
RGBA classTint(const std::string& cls) {
  if (cls == "attack") return {154, 58, 44, 255};
  if (cls == "defense") return {47, 95, 160, 255};
  if (cls == "ranged") return {59, 122, 58, 255};
  if (cls == "cavalry") return {138, 98, 42, 255};
  if (cls == "science") return {106, 74, 160, 255};
  return plainTint;
}

// The row's top left and whether its band shows; the pane's cursor moves by advance.
struct rowAt {
  double x, y;
  bool shows;
};
// Opens a row: band is the height tested for visibility, advance the distance to the next row, so
// a heading of 40 and 48 leaves a gap of 8. The cursor moves even when the row is out of view;
// otherwise the rows below would shift while scrolling.
rowAt beginRow(pane& p, double band, double advance) {
  p.nl();
  // cy counts from the top of the content, so the scroll offset is taken off to get the place on
  // screen.
  const double x = p.r.x + 14 + p.ind, y = p.r.y + p.cy - (p.sc ? p.sc->y : 0);
  p.cy += advance;
  return {x, y, paneShowAll || p.vis(rect{x, y, p.w, band})};
}

void infoHead(pane& p, const std::string& title, const std::string& sub, RGBA tint) {
  const rowAt r = beginRow(p, 40, 48);
  if (!r.shows) return;
  fillRect(p.dst, r.x, r.y, p.w, 40, tint);
  // The subtitle is measured first because the title is cut to the width it leaves.
  const double sw = sub.empty() ? 0 : textWidth(sub, 13);
  if (!sub.empty()) drawText(p.dst, sub, r.x + p.w - 14 - sw, r.y + 14, 13, lightText);
  // Red plus green serve as a rough brightness: cavalry's 138 + 98 = 236 gets light text, a sum
  // above 368 dark text.
  drawText(p.dst, fit(title, 20, p.w - 24 - sw), r.x + 16, r.y + 9, 20,
           int(tint.r) + int(tint.g) <= 368 ? lightText : darkText);
}

void infoStat(pane& p, const std::string& label, const std::string& value, double frac, RGBA c) {
  const rowAt r = beginRow(p, 22, 24);
  if (!r.shows) return;
  drawText(p.dst, label, r.x + 4, r.y + 4, 13, colDim);
  // Right-aligned to end at 168, 12 pixels before the bar.
  drawText(p.dst, value, r.x + 168 - textWidth(value, 14), r.y + 3, 14, colText);
  fillRect(p.dst, r.x + 180, r.y + 6, p.w - 188, 10, track);
  strokeRect(p.dst, r.x + 180, r.y + 6, p.w - 188, 10, 1, colLine);
  // The fill lies inside the 1 pixel border. The lower bound keeps a sliver visible for a value of
  // 0, and the upper one keeps a value above the maximum inside the track.
  const double w = (p.w - 190) * std::clamp(frac, 0.03, 1.0);
  fillRect(p.dst, r.x + 181, r.y + 7, w, 8, c);
  // Moves a channel 40% of the way to 255, so 63 becomes 139; used for the 2 pixel highlight on
  // top of the bar.
  auto lift = [](uint8_t v) { return uint8_t(v + (255 - v) * 0.4); };
  fillRect(p.dst, r.x + 181, r.y + 7, w, 2, RGBA{lift(c.r), lift(c.g), lift(c.b), c.a});
}

void infoChips(pane& p, const std::string& label, const std::vector<std::string>& classes) {
  const rowAt r = beginRow(p, 26, 28);
  if (!r.shows) return;
  drawText(p.dst, label, r.x + 4, r.y + 6, 13, colDim);
  double x = r.x + 134;
  for (const std::string& c : classes) {
    const std::string l = infoClassName(c);
    // 9 pixels of padding on each side of the text.
    const double w = textWidth(l, 13) + 18;
    fillRect(p.dst, x, r.y + 1, w, 24, classTint(c));
    drawText(p.dst, l, x + 9, r.y + 6, 13, lightText);
    x += w + 6;
  }
}

void infoLineC(pane& p, const std::string& label, const std::string& text, RGBA c) {
  p.nl();
  // Wrapped before the row is opened, because the number of lines sets its height: two lines give
  // a band of 42 and an advance of 44. The text column starts at 134 and leaves 8 pixels on the
  // right.
  const auto lines = wrap(text, 14, p.w - 142);
  const double n = double(lines.size());
  const rowAt r = beginRow(p, 4 + 19 * n, 6 + 19 * n);
  if (!r.shows) return;
  drawText(p.dst, label, r.x + 4, r.y + 3, 13, colDim);
  for (size_t i = 0; i < lines.size(); ++i) drawText(p.dst, lines[i], r.x + 134, r.y + 2 + 19 * double(i), 14, c);
}
void infoLine(pane& p, const std::string& label, const std::string& text) { infoLineC(p, label, text, colText); }

void infoRule(pane& p) {
  const rowAt r = beginRow(p, 1, 10);
  if (r.shows) fillRect(p.dst, r.x, r.y + 3, p.w, 1, colLine);
}

// A pop of 0 leaves out the person mark, as for upgrades, and a time of 0 or less leaves out the
// Time row.
void infoCostRow(playScene& s, pane& p, const game::Resources& cost, int64_t seconds, int pop) {
  const rowAt r = beginRow(p, 26, 26);
  if (r.shows) {
    drawText(p.dst, lang::Of("Cost"), r.x + 4, r.y + 5, 13, colDim);
    // Held in a local for the length of the draw, since drawCost gets only the raw pointer.
    const auto me = s.player();
    const double end = drawCost(s, p.dst, cost, me.get(), r.x + 134, r.y + 5, 14);
    if (pop > 0) drawPop(s, p.dst, pop, false, end, r.y + 5, 14);
  }
  // Outside the visibility test on purpose: this row has its own, and must move the cursor even
  // when the cost row is out of view.
  if (seconds > 0) infoLine(p, lang::Of("Time"), fmtDur(seconds));
}

void dimPara(pane& p, const std::string& text) {
  p.dim(text);
  p.gap(4);
}

void drawInfoTroop(playScene& s, pane& p, const infoState& st, const std::string& title, const std::string& sub) {
  const game::CatObject* o = s.cat ? s.cat->Object(st.id) : nullptr;
  // Without a catalog, the object or its stats the page is a heading only.
  if (!o || !o->Stats) return infoHead(p, title, sub, plainTint);
  const game::UnitRule* rule = s.cat->UnitRule(st.id);
  // An empty class also skips the strong and weak rows below, since infoBeats gives an empty
  // string for it.
  const std::string cls = rule ? rule->Class : "";
  infoHead(p, title, sub, classTint(cls));
  if (!o->Description.empty()) dimPara(p, o->Description);
  const game::Resources mx = infoMaxima(s);
  // Divides as doubles, since whole numbers would give 0 for nearly every troop, and gives 0 when
  // the catalog has no maximum.
  auto frac = [](int64_t v, int64_t m) { return m > 0 ? double(v) / double(m) : 0.0; };
  infoStat(p, lang::Of("Hit points"), commas(double(o->Stats->MaxHP)), frac(o->Stats->MaxHP, mx.Food), {63, 154, 69, 255});
  infoStat(p, lang::Of("Attack"), commas(double(o->Stats->Attack)), frac(o->Stats->Attack, mx.Iron), {176, 64, 48, 255});
  infoStat(p, lang::Of("Defense"), commas(double(o->Stats->Defense)), frac(o->Stats->Defense, mx.Gold), {48, 106, 184, 255});
  infoStat(p, lang::Of("Energy"), commas(double(o->Stats->MaxEnergy)), frac(o->Stats->MaxEnergy, mx.Wood),
           {200, 160, 48, 255});
  if (o->Movement && o->Movement->SecondsPerCell > 0)
    infoLine(p, lang::Of("Speed"),
             lang::OfF("%s a tile", lang::N("time.second", o->Movement->SecondsPerCell, o->Movement->SecondsPerCell)));
  // A missing rule counts as range 1, and a range of 1 gets no row.
  const int64_t range = rule && rule->Range > 1 ? rule->Range : 1;
  if (range > 1) infoLine(p, lang::Of("Range"), lang::OfF("%d tiles", range));
  if (const std::string beats = infoBeats(cls); !beats.empty()) {
    infoRule(p);
    infoChips(p, lang::Of("Strong against"), {beats});
    std::vector<std::string> weak;
    // Searches infoBeats backwards: for "attack" only "cavalry" beats it, so that is the one chip
    // shown.
    for (const char* c : {"attack", "defense", "ranged", "cavalry", "science"})
      if (infoBeats(c) == cls) weak.push_back(c);
    infoChips(p, lang::Of("Weak against"), weak);
  }
  if (rule && !rule->Special.empty()) infoLine(p, lang::Of("Special"), infoSpecial(rule->Special));
  infoRule(p);
  infoCostRow(s, p, o->Price(), s.cat->TrainSeconds(st.role, s.cat->UnitTier(st.id)), 1);
}

void drawInfoWorker(playScene& s, pane& p, const infoState& st, const std::string& title, const std::string& sub) {
  // The id indexes the two tables below after taking off 1, so an id outside 1 to 4 must stop
  // here; such a page stays empty.
  if (st.id < 1 || st.id > 4 || !s.cat) return;
  static const char* work[] = {"windmill", "gold_mine", "iron_mine", "sawmill"};
  static const char* res[] = {"food", "gold", "iron", "wood"};
  const int k = int(st.id) - 1;
  infoHead(p, title, sub, {122, 92, 28, 255});
  std::string place = roleName(s, work[k]);
  std::string lower = place;
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  dimPara(p, lang::OfF("Works in a %s and produces %s.", lower, std::string(res[k])));
  const rowAt r = beginRow(p, 26, 28);
  if (r.shows) {
    drawText(p.dst, lang::Of("Produces"), r.x + 4, r.y + 5, 13, colDim);
    double x = r.x + 134;
    if (s.g && s.g->assets)
      if (Image pic = s.g->assets->UI(std::string(res[k]) + ".gif"); pic && pic.height() > 0) {
        // Scaled to 16 pixels high with its proportions kept. x moves past the picture, so without
        // one the text starts at the column itself.
        const double scale = 16.0 / pic.height();
        engine::DrawImageOptions op;
        op.geoM.scale(scale, scale);
        op.geoM.translate(x, r.y + 3);
        drawImg(p.dst, pic, &op);
        x += pic.width() * scale + 5;
      }
    const double hourly = std::round(s.cat->SiteIncome(work[k], 1, 0, false).Total());
    drawText(p.dst, lang::OfF("%s an hour", commas(hourly)), x, r.y + 5, 14, colText);
  }
  infoLine(p, lang::Of("Works in"), place);
  if (s.cat->HasWaterBonus(work[k])) infoLine(p, lang::Of("Bonus"), lang::Of("More when the building stands next to water."));
  infoRule(p);
  const auto me = s.player();
  const game::IdleWorking w = game::WorkersOfKind(me.get(), int(st.id));
  // Idle and working ones both count towards the price and time of the next worker.
  const int64_t have = w.Idle + w.Working;
  infoCostRow(s, p, s.cat->WorkerCostFor(int(st.id), have), s.cat->WorkerSeconds(have), 1);
}

void drawInfoSettler(playScene& s, pane& p, const std::string& title, const std::string& sub) {
  infoHead(p, title, sub, {59, 107, 54, 255});
  dimPara(p, lang::Of("A settler walks to free land in a zone you choose and founds a new castle there. Your castles "
                      "are limited in number."));
  // The explanation above needs no catalog; the cost and the needed technology do.
  if (!s.cat) return;
  if (s.cat->Book.Training.SettlerTech != 0) infoLine(p, lang::Of("Needs"), techName(s, s.cat->Book.Training.SettlerTech));
  infoRule(p);
  infoCostRow(s, p, s.cat->Book.Settlers.Cost, s.cat->Book.Settlers.Seconds, 1);
}

// st.level is the level to be reached, so changes are worked out from the one below it: a request
// for level 3 compares 2 with 3.
void drawInfoUpgrade(playScene& s, pane& p, const infoState& st, const std::string& title, const std::string& sub) {
  infoHead(p, title, sub, {44, 99, 102, 255});
  const std::vector<tipLine> changes = upgradeLines(s, st.building, st.level - 1, st.water);
  const std::vector<tipLine> extras = upgradeExtras(s, st.building, st.level - 1, st.level);
  if (changes.empty() && extras.empty()) dimPara(p, lang::Of("A stronger building."));
  for (const tipLine& c : changes) {
    std::string label = c.l;
    // A label that is a picture token is replaced by that picture's translated name; other labels
    // are shown as they come.
    if (auto key = picOfToken(c.l))
      if (auto it = panelPics().find(*key); it != panelPics().end()) label = lang::Of(it->second.name);
    infoLineC(p, label, c.r, c.c);
  }
  for (const tipLine& x : extras) infoLineC(p, x.l, x.r, x.c);
  if (!s.cat) return;
  auto up = s.cat->UpgradeOf(st.building, st.level);
  // With no such upgrade in the catalog the page ends after the changes, without a cost.
  if (!up) return;
  game::Resources cost = up->Cost;
  // The scout tower's price also depends on the bonus in the request; its time and needed
  // technology still come from the general upgrade entry.
  if (st.building == "scout_tower") cost = s.cat->ScoutTowerUpgradeCost(st.bonus, st.level);
  if (up->Tech != 0) {
    infoRule(p);
    infoLine(p, lang::Of("Needs"), techName(s, up->Tech));
  }
  infoRule(p);
  infoCostRow(s, p, cost, up->Seconds, 0);
}

}  // namespace

std::string infoClassName(const std::string& cls) {
  if (cls == "attack") return lang::Of("Attack infantry");
  if (cls == "defense") return lang::Of("Defense infantry");
  if (cls == "ranged") return lang::Of("Ranged troops");
  if (cls == "cavalry") return lang::Of("Cavalry");
  if (cls == "science") return lang::Of("Science troops");
  return "";
}

// The five classes form a ring: attack beats ranged, ranged defense, defense science, science
// cavalry, and cavalry attack. The weak-against chips rely on each class being beaten by exactly
// one other.
std::string infoBeats(const std::string& cls) {
  if (cls == "cavalry") return "attack";
  if (cls == "attack") return "ranged";
  if (cls == "ranged") return "defense";
  if (cls == "defense") return "science";
  if (cls == "science") return "cavalry";
  return "";
}

// A word without a text of its own is returned unchanged, so it shows up raw on the card.
std::string infoSpecial(const std::string& special) {
  if (special == "ram" || special == "catapult") return lang::Of("Siege unit: strong against buildings.");
  if (special == "king") return lang::Of("Takes over a castle. Its price grows with every king you have trained.");
  if (special == "thief") return lang::Of("Raids the stores of other players' castles.");
  return special;
}

// Prefers the building of the player's own race. The loop goes on after the first match because a
// later object may fit the race; that first one is the fallback, and the role itself the last
// resort.
std::string roleName(const playScene& s, const std::string& role) {
  if (!s.cat) return role;
  const auto me = s.player();
  const game::CatObject* first = nullptr;
  for (const auto& [id, o] : s.cat->Objects) {
    if (o.Kind != "building" || o.Role != role) continue;
    if (me && o.Race == me->Race) return o.Name;
    if (!first) first = &o;
  }
  return first ? first->Name : role;
}

game::Resources infoMaxima(const playScene& s) {
  game::Resources m;  // hit points, attack, defense and energy in the four places
  if (!s.cat) return m;
  // Units with ids from 300 up do not set the scale, so one of them may exceed a maximum; infoStat
  // then caps its bar at full.
  for (const auto& [id, o] : s.cat->Objects)
    if (o.Kind == "unit" && o.Stats && id < 300) {
      m.Food = std::max(m.Food, o.Stats->MaxHP), m.Iron = std::max(m.Iron, o.Stats->Attack);
      m.Gold = std::max(m.Gold, o.Stats->Defense), m.Wood = std::max(m.Wood, o.Stats->MaxEnergy);
    }
  return m;
}

std::pair<std::string, std::string> infoTitle(playScene& s) {
  const infoState& st = buildOf(s).info;
  // The range check keeps a bad id away from WorkerName; such a request ends at the general
  // "Details" title.
  if (st.kind == "worker" && st.id >= 1 && st.id <= 4) return {game::WorkerName(int(st.id)), lang::Of("Worker")};
  if (st.kind == "settler") return {lang::Of("Settler"), lang::Of("Founds a new castle")};
  if (st.kind == "upgrade") return {lang::OfF("Upgrade to level %d", st.level), roleName(s, st.building)};
  if (st.kind == "troop" && s.cat)
    if (const game::CatObject* o = s.cat->Object(st.id)) return {o->Name, s.cat->UnitLabel(st.id)};
  return {lang::Of("Details"), ""};
}

void drawInfo(playScene& s, pane& p) {
  // Works on a copy, so the page stays consistent even if the stored request is replaced during
  // the draw.
  const infoState st = buildOf(s).info;
  const auto [title, sub] = infoTitle(s);
  if (st.kind == "worker") return drawInfoWorker(s, p, st, title, sub);
  if (st.kind == "settler") return drawInfoSettler(s, p, title, sub);
  if (st.kind == "upgrade") return drawInfoUpgrade(s, p, st, title, sub);
  if (st.kind == "troop") return drawInfoTroop(s, p, st, title, sub);
  infoHead(p, title, sub, plainTint);
  p.dim(lang::Of("No details."));
}

void openInfo(playScene& s, const infoState& st) {
  // Must come before infoTitle below, which reads the stored request and would otherwise name the
  // previous one.
  buildOf(s).info = st;
  auto pop = std::make_shared<playPop>();
  pop->key = "info";
  pop->title = infoTitle(s).first;
  playScene* sp = &s;
  // Holds a plain pointer to the scene, so the scene must outlive the pop-up and stay at its
  // address.
  pop->draw = [sp](pane& p) { drawInfo(*sp, p); };
  pop->wide = 440, pop->tall = 560;
  s.pop = std::move(pop);
}

}  // namespace qm::desk
