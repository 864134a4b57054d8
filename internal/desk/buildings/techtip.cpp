// The tooltip beside a hovered tile of the technology tree: name, category
// and state, the member note, effect, cost (short resources in red), time,
// the armory level and prerequisites still missing, and what it unlocks.
#include <algorithm>
#include <cctype>
#include <set>

#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techtree.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// A line of one part. drawTechTip wraps such lines as plain text and lines of several parts piece
// by piece, each piece keeping its colour.
ttLine one(std::string text, RGBA c, double size = 13) { return {{{std::move(text), c}}, size}; }

// The keys stand in the order of techTile's kinds as techTileOf assigns them, so a new kind needs
// its text here at the same index. The clamp keeps other values inside the table.
const char* stateText(int kind) {
  static const char* keys[] = {"techtree.ready_to_research",     "techtree.researched",
                               "techtree.being_researched",      "techtree.not_available_yet",
                               "techtree.not_enough_resources",  "techtree.the_armory_s_queue_is_full",
                               "techtree.unlocks_with_world_premium_2"};
  return keys[std::clamp(kind, 0, 6)];
}

}  // namespace

// Names the units of a race at a tier, counted from 1. A unit's tier is its position among the ids
// of that race in a role's list: if the list is A, B, C and only A and C are of the race, tier 2
// is C. Each role gives one name at most, and a name shared by several roles is listed once.
std::vector<std::string> tierUnitNames(const playScene& s, int64_t race, int64_t tier) {
  std::vector<std::string> out;
  if (!s.cat || tier < 1) return out;
  // std::map walks the roles in ascending text order.
  for (const auto& [role, ids] : s.cat->Book.Training.TrainableAt) {
    int64_t n = 0;
    for (int64_t id : ids) {
      const game::CatObject* o = s.cat->Object(id);
      // The counter rises only for units of the race, because the tests before it end the
      // condition for others.
      if (!o || o->Race != race || ++n != tier) continue;
      if (std::find(out.begin(), out.end(), o->Name) == out.end()) out.push_back(o->Name);
      break;
    }
  }
  return out;
}

// A building of the player's race wins; otherwise the first one met with that role stands in, and
// null means the catalog has none. The pointer leads into the catalog and lasts only as long as
// its entry.
const game::CatObject* buildingOfRole(const playScene& s, const std::string& role, int64_t race) {
  if (!s.cat) return nullptr;
  const game::CatObject* any = nullptr;
  for (const auto& [id, o] : s.cat->Objects) {
    if (o.Kind != "building" || o.Role != role) continue;
    if (o.Race == race) return &o;
    if (!any) any = &o;
  }
  return any;
}

// Counts within a square around (x, y), edges included: with a radius of 5, a castle at (6, 6)
// covers 1 to 11 on both axes.
int countOwn(const playScene& s, const game::Player& me, int64_t type, int32_t x, int32_t y) {
  if (!s.m || !s.cat) return 0;
  const int64_t r = s.cat->Book.Castle.Radius;
  int n = 0;
  s.m->Each([&](const game::Entity& e) {
    if (e.Owner == me.ID && e.Type == type && e.Class == "building" && std::abs(e.X - x) <= r && std::abs(e.Y - y) <= r)
      ++n;
  });
  return n;
}

// Turns each effect of a tech into one line: troops with the unit names of their tier, a building
// with the number the player has around this castle, anything else as its own text. From ct only
// the castle's place is used.
std::vector<ttLine> techAffectLines(playScene& s, const game::Player& me, const game::CastleTech& ct,
                                    const game::Tech& t) {
  std::vector<ttLine> out;
  for (const game::Affect& a : t.Affects) {
    if (a.Kind == "troops") {
      std::string head = lang::T("techtree.tier_d_troops", a.Tier);
      const auto names = tierUnitNames(s, me.Race, a.Tier);
      if (!names.empty()) {
        head += " (";
        for (size_t i = 0; i < names.size(); ++i) head += (i ? ", " : "") + names[i];
        head += ")";
      }
      out.push_back({{{head, colText}, {": " + a.Text, colText}}, 13});
    } else if (a.Kind == "building") {
      const game::CatObject* o = buildingOfRole(s, a.Role, me.Race);
      std::string name = o ? o->Name : a.Role;
      // With no building to name, the role's key is made readable, so "guard_tower" becomes "guard
      // tower".
      if (!o) std::replace(name.begin(), name.end(), '_', ' ');
      std::string tail = ": " + a.Text;
      if (a.Level > 0) tail += lang::T("techtree.at_level_d", a.Level);
      out.push_back({{{name, colText},
                      {lang::T("techtree.you_have_d", o ? countOwn(s, me, o->ID, ct.X, ct.Y) : 0), colDim},
                      {tail, colText}},
                     13});
    } else {
      std::string text = a.Text;
      // The cast matters because toupper is undefined for negative values, which a plain char can
      // hold for bytes of non-English text.
      if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
      out.push_back(one(text, colText));
    }
  }
  return out;
}

// Builds the text only, without wrapping or placing it; drawTechTip does both. Lines that do not
// apply, such as an empty effect or no missing prerequisites, are left out, so the height varies
// from tech to tech.
std::vector<ttLine> techTipLines(playScene& s, const game::Player& me, const techTile& st,
                                 const game::CastleTech& ct, const game::Tech& t) {
  std::vector<ttLine> out;
  out.push_back(one(t.Name, colGold, 16));
  std::string head;
  for (const auto& c : techCategories(s))
    if (c.Key == t.Category) head = lang::T("techtree.s_research", c.Name);
  // The category part stays empty when the tech's category is not among the tabs, and the state
  // stands alone.
  out.push_back(one(head + lang::T(stateText(st.kind)), colDim, 12));
  if (st.kind == 6) out.push_back(one(lang::T("techtree.this_research_is_reserved_for_players"), colOrange));
  if (!t.Effect.empty()) out.push_back(one(t.Effect + ".", colText));
  ttLine cost{{{lang::T("techtree.cost"), colDim}}, 13};
  // Each entry pairs the price with the player's stock. A price of 0 is not listed, and a stock
  // equal to the price is enough: 50 of 50 stays in the normal colour, 49 of 50 turns red.
  const std::pair<const char*, std::pair<int64_t, int64_t>> res[] = {{"res.food", {t.Cost.Food, me.Food}},
                                                                      {"res.iron", {t.Cost.Iron, me.Iron}},
                                                                      {"res.gold", {t.Cost.Gold, me.Gold}},
                                                                      {"res.wood", {t.Cost.Wood, me.Wood}}};
  for (const auto& [key, v] : res)
    if (v.first > 0)
      cost.parts.push_back({lang::T(key) + " " + commas(double(v.first)) + "   ", v.second < v.first ? colBad : colText});
  out.push_back(std::move(cost));
  out.push_back({{{lang::T("techtree.time"), colDim}, {fmtDur(t.Seconds), colText}}, 13});
  // The function is not given the armory, so the level comes from the copy the window keeps.
  if (buildOf(s).techArmoryCopy.Level < t.ArmoryLevel)
    out.push_back({{{lang::T("techtree.armory_level"), colBad}, {std::to_string(t.ArmoryLevel), colBad}}, 13});
  std::string missing;
  for (int64_t n : t.Needs)
    if (std::find(ct.Techs.begin(), ct.Techs.end(), int32_t(n)) == ct.Techs.end())
      missing += (missing.empty() ? "" : ", ") + techName(s, n);
  if (!missing.empty()) out.push_back({{{lang::Of("Prerequisites: "), colBad}, {missing, colBad}}, 13});
  std::vector<ttLine> affects = techAffectLines(s, me, ct, t);
  if (!affects.empty()) {
    out.push_back(one(lang::Of("Unlocks"), colGold));
    for (ttLine& l : affects) out.push_back(std::move(l));
  }
  return out;
}

// The tile comes as laid out, before scrolling, with the scroll beside it. All lines are wrapped
// before anything is drawn, because the place of the box depends on its height.
void drawTechTip(playScene& s, Image& dst, const game::Player& me, const techTile& st, rect area, rect tile,
                 double scroll, const game::CastleTech& ct, const game::Tech& t) {
  struct row {
    std::vector<ttPart> parts;
    double size;
  };
  std::vector<row> rows;
  // 10 px of margin above and below the text. Lines wrap at 280 px for the same margin inside the
  // 300 px box.
  double H = 20;
  for (const ttLine& l : techTipLines(s, me, st, ct, t)) {
    if (l.parts.size() == 1) {
      for (const std::string& piece : wrap(l.parts[0].text, l.size, 280)) rows.push_back({{{piece, l.parts[0].col}}, l.size});
    } else {
      for (auto& pieces : wrapParts(l.parts, l.size, 280)) rows.push_back({std::move(pieces), l.size});
    }
  }
  for (const row& r : rows) H += r.size + 6;
  double x = tile.x + tile.w + 8;
  // 308 is the box's width plus the 8 px gap, which mirrors the place at the right.
  if (x + 300 > area.x + area.w - 6) x = tile.x - 308;
  x = std::max(area.x + 6, x);
  double y = tile.y - scroll;
  y = std::min(y, area.y + area.h - H - 6);
  // The upper limit is applied last, so a tip too tall for the area keeps its title in view below
  // the tabs.
  y = std::max(area.y + 40, y);
  const point at = clearOf(rect{x, y, 300, H}, rect{tile.x, tile.y - scroll, tile.w, tile.h},
                           rect{area.x + 6, area.y + 40, area.w - 12, area.h - 46});
  fillRect(dst, at.x, at.y, 300, H, RGBA{27, 23, 18, 255});
  strokeRect(dst, at.x, at.y, 300, H, 1, colGold);
  double ry = at.y + 10;
  for (const row& r : rows) {
    double rx = at.x + 10;
    for (const ttPart& p : r.parts) {
      drawText(dst, p.text, rx, ry, r.size, p.col);
      // The parts of a line follow one another directly, so spaces between them must be in their
      // texts.
      rx += textWidth(p.text, r.size);
    }
    ry += r.size + 6;
  }
}

}  // namespace qm::desk
