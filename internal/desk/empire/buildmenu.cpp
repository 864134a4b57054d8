// The empire's build menu in the build panel while one of its standing
// headquarters or outposts is selected, and the placement on the map that
// choosing one of its buildings starts: the banner, the ghost green where it
// may stand and red where not, the confirmation and the "build" action.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "engine/input.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/bannerroom.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/banner.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// The menu's squares, their gap and the header (desktop; the phone's in brackets).
struct empSizes {
  double icon, gap, head;
};
// The column count, the content height and the drawing all take their sizes from here, which keeps
// the measured rows equal to the drawn ones.
empSizes empSizesFor(bool phone) { return phone ? empSizes{72, 6, 44} : empSizes{40, 6, 26}; }

game::Resources resourcesOf(const json& o) {
  // The values are matched by position, so their order must stay that of the fields in
  // game::Resources: food, iron, gold, wood.
  return {empWhole(loose::at(o, "food")), empWhole(loose::at(o, "iron")), empWhole(loose::at(o, "gold")), empWhole(loose::at(o, "wood"))};
}

// The present options of each group, in the group's order.
std::vector<std::vector<empOption>> presentGroups(const std::map<int64_t, empOption>& opts) {
  // A group without options still gets an empty list. The menu drawing pairs these lists with
  // empMenuGroups by index, so leaving one out would put later groups under the wrong title.
  std::vector<std::vector<empOption>> out;
  for (const empGroup& g : empMenuGroups()) {
    std::vector<empOption> here;
    // The order comes from the group's own list, not from the data. An option whose type is in no
    // group does not appear.
    for (int64_t t : g.types)
      if (auto it = opts.find(t); it != opts.end()) here.push_back(it->second);
    out.push_back(std::move(here));
  }
  return out;
}

}  // namespace

// The names are looked up through lang::Of when drawn, and the position of a group here is its
// position in the menu. The array is static, so the returned reference stays valid.
const std::array<empGroup, 3>& empMenuGroups() {
  static const std::array<empGroup, 3> groups = {{
      {"Economy", {319, 320, 321, 322, 323, 324}},
      {"Military", {331, 332, 333, 334}},
      {"Other", {325, 326}},
  }};
  return groups;
}

// Gives the role used for looking up site bonuses. Only the six Economy types have one; for the
// rest the empty result makes the callers leave out bonus lines, cells and tiles.
std::string_view empPlayerRole(int64_t type) {
  switch (type) {
    case 319: return "barn";
    case 320: return "house";
    case 321: return "gold_mine";
    case 322: return "iron_mine";
    case 323: return "sawmill";
    case 324: return "windmill";
    default: return "";
  }
}

std::map<int64_t, empOption> empOptions(playScene& s) {
  std::map<int64_t, empOption> out;
  for (const json& o : empList(empireBld(s), "menu")) {
    empOption x{empWhole(loose::at(o, "type")), loose::text(o, "name"), loose::text(o, "desc"), resourcesOf(loose::at(o, "cost"))};
    // Keyed by type, so if the data lists a type twice the later entry replaces the earlier one.
    out[x.typ] = x;
  }
  return out;
}

game::Resources empPool(playScene& s) { return resourcesOf(loose::at(empireBld(s), "pool")); }

// An empty result means the pool covers the cost, and callers use it as the test for that. With
// 100 food held and 150 needed, the text names 50 food; holding exactly the cost is enough.
std::string empShort(const game::Resources& pool, const game::Resources& cost) {
  const std::pair<int64_t, int64_t> pairs[] = {
      {pool.Food, cost.Food}, {pool.Iron, cost.Iron}, {pool.Gold, cost.Gold}, {pool.Wood, cost.Wood}};
  // Must keep the order of the pairs above, since both are read with the same index.
  static const char* const words[] = {"res.food.l", "res.iron.l", "res.gold.l", "res.wood.l"};
  std::vector<std::string> parts;
  for (int i = 0; i < 4; ++i)
    if (pairs[i].first < pairs[i].second)
      parts.push_back(fmtNum(pairs[i].second - pairs[i].first) + " " + lang::Text(words[i]));
  if (parts.empty()) return "";
  return lang::T("empirebuildmenu.the_empire_s_pool_lacks_s", lang::JoinAnd(parts));
}

std::string empBuildTimeOf(int64_t s) {
  if (s <= 0) return lang::Text("empirebuildmenu.the_world_s_usual_time");
  // Whole hours are used from two upwards: 7200 gives 2 hours, while 3600 falls to the next line
  // and reads 1.0 hours and 5400 reads 1.5.
  if (s % 3600 == 0 && s >= 7200) return lang::N("empirebuildmenu.d_hours", s / 3600, s / 3600);
  if (s >= 3600) return lang::T("empirebuildmenu.1f_hours", double(s) / 3600);
  // Minutes are rounded down but never to zero: 150 seconds give 2 minutes, 30 seconds give 1.
  const int64_t m = std::max<int64_t>(1, s / 60);
  return lang::N("empirebuildmenu.d_minutes", m, m);
}

std::string empBuildTime(playScene& s) { return empBuildTimeOf(empWhole(loose::at(empireBld(s), "build_seconds"))); }

int empMenuColumns(double w, bool phone) {
  const empSizes z = empSizesFor(phone);
  if (w >= 5 * z.icon + 32) return 5;
  // The 16 covers a margin of 8 on each side, and one gap is added because n squares have only n -
  // 1 gaps between them. On the phone a width of 360 gives 350 / 78, so 4 columns; five need 392.
  // Narrow panels still get two.
  return std::max(2, static_cast<int>((w - 16 + z.gap) / (z.icon + z.gap)));
}

// Gives the selected building only if the empire may build from it now. The menu, the ghost and
// the placing click all ask here, so they agree on when the mode applies. The cheap tests come
// before the JSON is parsed.
std::optional<game::Entity> empBuildStructure(playScene& s) {
  const auto me = s.player();
  if (!me || me->Empire.empty() || s.sel == 0 || !s.m) return std::nullopt;
  const std::optional<game::Entity> e = s.m->Get(s.sel);
  // Type 317 is the headquarters and 318 the outpost. Ownership is judged by the empire tag read
  // from the building's name.
  if (!e || e->Class != "building" || (e->Type != 317 && e->Type != 318) || empireTagOf(e->Name) != me->Empire)
    return std::nullopt;
  if (panelOf(s).soc.emp.bld.empty()) {
    // Called several times a frame: one request at a time, and a pause after a failure.
    empireBldWanted(s);
    // No structure is given in the meantime, so the menu can only show in a later frame, once the
    // text is held.
    return std::nullopt;
  }
  const json b = empireBld(s);
  if (!loose::flag(b, "can_build")) return std::nullopt;
  for (const json& st : empList(b, "structures"))
    if (chatInt(loose::at(st, "id")) == e->ID) {
      // The state in the page's data decides, not the entity on the map. A ruin, a structure being
      // rebuilt or one missing from the list gives nothing.
      if (loose::text(st, "state") == "standing") return e;
      return std::nullopt;
    }
  return std::nullopt;
}

// Tells whether a cell can take a building and, if not, why. The order of the tests decides which
// reason the player reads. The cost is not looked at here.
std::pair<bool, std::string> empCanBuildAt(playScene& s, int32_t x, int32_t y, const game::Entity& st) {
  if (x < 0 || y < 0) return {false, lang::Text("empirebuildmenu.off_the_map")};
  if (!s.m || !s.m->Visible(x, y)) return {false, lang::Text("empirebuildmenu.you_cannot_see_it")};
  // Without the rules the area is unknown: nothing may be placed yet.
  const int64_t r = s.cat ? s.cat->Book.Castle.Radius : -1;
  // The area is a square around the structure: with a radius of 4 and a structure at x 100,
  // columns 96 to 104 count, and rows likewise. Widening to 64 bits first keeps the subtraction
  // from overflowing.
  if (r >= 0 && std::abs(int64_t(x) - st.X) <= r && std::abs(int64_t(y) - st.Y) <= r) {
    if (s.m->At(x, y).empty()) return {true, ""};
    return {false, lang::Text("empirebuildmenu.something_is_there")};
  }
  return {false, lang::T("empirebuildmenu.outside_the_area_of_this_s", st.Type == 317 ? "headquarters" : "outpost")};
}

// Uses the same square as empCanBuildAt, but does not itself test whether a cell is free or
// visible. Without a role or the rules the list is empty.
std::vector<bonusCell> empBonusCells(playScene& s, std::string_view role, const game::Entity& st) {
  if (role.empty() || !s.cat) return {};
  const int64_t r = s.cat->Book.Castle.Radius;
  return bonusCellsWhere(s, role, [&](int32_t x, int32_t y) {
    return std::abs(int64_t(x) - st.X) <= r && std::abs(int64_t(y) - st.Y) <= r;
  });
}

double empBuildContentH(playScene& s, const Game& g) {
  const bool phone = g.cfg.Mobile;
  const empSizes z = empSizesFor(phone);
  const double w = phone ? g.w - 12 : (deskFrames ? 300 : 250);
  const int cols = empMenuColumns(w, phone);
  // These numbers mirror the layout in drawEmpireBuildMenuIn and must change along with it; the
  // header is not counted. On the desktop six options in five columns take two rows, so their
  // group adds 18 + 2 * 46 + 4 = 114.
  double h = 14;
  for (const auto& grp : presentGroups(empOptions(s))) {
    if (grp.empty()) continue;
    // Rounds up so that a partly filled last row counts: 6 options in 5 columns give 10 / 5 = 2.
    const int rows = (static_cast<int>(grp.size()) + cols - 1) / cols;
    h += 18 + rows * (z.icon + z.gap) + 4;
  }
  return h;
}

void chooseEmpireBuilding(playScene& s, const empOption& o, bool affordable) {
  empireTab& t = empireOf(s);
  // Choosing the building already chosen cancels the placement. This comes before the cost test,
  // so it works even if the pool has shrunk since.
  if (t.build && t.build->typ == o.typ) {
    t.build.reset();
    return;
  }
  if (affordable) {
    t.build = o;
    return;
  }
  // The refusal leaves an earlier choice of another building in place.
  s.sayBad(lang::T("empirebuildmenu.the_empire_cannot_build_a_s_yet", o.name, empShort(empPool(s), o.cost)));
}

bool drawEmpireBuildMenu(playScene& s, Game& g, Image& dst) { return drawEmpireBuildMenuIn(s, g, dst, buildPanelRect(s, g)); }

// Returns true when it has painted the menu into P and false when the selection allows none, in
// which case nothing is drawn.
bool drawEmpireBuildMenuIn(playScene& s, Game& g, Image& dst, rect P) {
  empireTab& t = empireOf(s);
  const std::optional<game::Entity> st = empBuildStructure(s);
  if (!st) {
    // Selecting something that cannot build ends the placement, while having nothing selected
    // keeps it.
    if (t.build && s.sel != 0) t.build.reset();
    return false;
  }
  const bool phone = g.cfg.Mobile;
  const empSizes z = empSizesFor(phone);
  fillRect(dst, P.x, P.y, P.w, P.h, colPanel);
  strokeRect(dst, P.x, P.y, P.w, P.h, 1, colLine);
  drawText(dst, lang::Text("empirebuildmenu.build_for_the_empire"), P.x + 10, P.y + 4, 15, colGold);
  if (t.build)
    drawText(dst, fit(lang::T("empirebuildmenu.building_s", t.build->name), 12, P.w - 20), P.x + 10, P.y + 24, 12,
             colGood);
  const game::Resources pool = empPool(s);
  const auto [cx, cy] = buildCursor(s);
  const int cols = empMenuColumns(P.w, phone);
  double gy = P.y + z.head + 14;
  // The loop only records what is under the cursor and what was clicked. Acting on it afterwards
  // keeps the chosen building the same for all squares of this frame.
  std::optional<std::pair<empOption, rect>> hovered;
  std::optional<std::pair<empOption, bool>> picked;
  size_t gi = 0;
  for (const auto& grp : presentGroups(empOptions(s))) {
    // The index moves on before the test for an empty group, which keeps titles and lists in step.
    const empGroup& def = empMenuGroups()[gi++];
    if (grp.empty()) continue;
    const std::string name = lang::Of(def.name);
    drawText(dst, name, P.x + 10, gy, 13, colGold);
    fillRect(dst, P.x + 10 + textWidth(name, 13) + 8, gy + 9, P.x + P.w - 8 - (P.x + 10 + textWidth(name, 13) + 8), 1,
             colLine);
    // Spreads the columns so that the last square ends 8 short of the right edge: width 250 with
    // five squares of 40 gives 34 / 4 + 40 = 48.5, and 8 + 4 * 48.5 + 40 = 242.
    const double step = (P.w - 16 - cols * z.icon) / std::max(cols - 1, 1) + z.icon;
    for (size_t i = 0; i < grp.size(); ++i) {
      const empOption& o = grp[i];
      const int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
      const rect sq{P.x + 8 + col * step, gy + 18 + row * (z.icon + z.gap), z.icon, z.icon};
      const bool affordable = empShort(pool, o.cost).empty();
      // Not under a window drawn over the menu: no light, no tip through it.
      const bool hover = sq.has(cx, cy) && !s.windowOver(cx, cy);
      const bool chosen = t.build && t.build->typ == o.typ;
      // The chosen colour wins over the unaffordable one, and that over the hover light.
      const RGBA bg = chosen ? RGBA{106, 82, 32, 255} : !affordable ? colPanel2 : hover ? colButtonH : colButton;
      fillRect(dst, sq.x, sq.y, sq.w, sq.h, bg);
      strokeRect(dst, sq.x, sq.y, sq.w, sq.h, 1, colLine);
      kit.note("empire build " + std::to_string(o.typ), sq);
      if (g.assets)
        if (const Image pic = g.assets->Sprite(o.typ); pic && pic.width() > 0) {
          engine::DrawImageOptions op;
          // Scaled by width alone, so the picture keeps its proportions; the width test above
          // rules out a division by zero.
          const double k = (z.icon - 4) / pic.width();
          op.geoM.scale(k, k);
          op.geoM.translate(sq.x + 2, sq.y + 2);
          op.filter = engine::Filter::linear;
          if (!affordable) op.colorScale = {0.4f, 0.4f, 0.4f, 0.4f};
          dst.drawImage(pic, op);
        }
      if (hover) hovered = {o, sq};
      // Requiring hover as well keeps a click on a window above the menu from choosing a building.
      if (hover && clicked(sq)) picked = {o, affordable};
    }
    const int rows = (static_cast<int>(grp.size()) + cols - 1) / cols;
    gy += 18 + rows * (z.icon + z.gap) + 4;
  }
  if (picked) chooseEmpireBuilding(s, picked->first, picked->second);
  if (hovered) {
    playScene* sc = &s;
    Game* gp = &g;
    const empOption o = hovered->first;
    const rect sq = hovered->second;
    // The tip is drawn later through this callback, after the locals here are gone, so the option
    // and both rectangles are captured as copies.
    s.nav.buildTip = [sc, gp, o, sq, P](Image& d) { drawEmpireTip(*sc, *gp, d, o, sq, P); };
  }
  return true;
}

void drawEmpireTip(playScene& s, Game& g, Image& dst, const empOption& o, rect sq, rect P) {
  const std::vector<std::string> desc = o.desc.empty() ? std::vector<std::string>{} : wrap(o.desc, 13, 300);
  const std::string price = lang::T("empirebuildmenu.price_s_from_the_pool", costText(o.cost));
  const std::string lack = empShort(empPool(s), o.cost);
  // Grows with a long price line but stays at least 340 wide, which leaves room for the
  // description wrapped at 300.
  const double w = std::max(340.0, textWidth(price, 13) + 24);
  const std::vector<std::string> lackLines = lack.empty() ? std::vector<std::string>{} : wrap(lack, 12, w - 24);
  const std::string_view role = empPlayerRole(o.typ);
  const std::vector<tipLine> bonus = role.empty() ? std::vector<tipLine>{} : siteBonusLines(s, role);
  // The height has to match the steps of y below: 78 for name, price and time, 17 for each
  // description or bonus line, 15 for each line of what is lacking. Two description lines and one
  // bonus line give 78 + 34 + 8 + 17 = 137.
  double h = 78 + 17.0 * desc.size() + 8 + 17.0 * bonus.size();
  if (!lack.empty()) h += 8 + 15.0 * lackLines.size();
  double left = std::min(P.x + P.w + 8, double(g.w) - 4 - w);
  double top = std::max(sq.y, topBarH + 4);
  // Applied after the limit at the top bar, so for a very tall tip the bottom edge takes
  // precedence.
  top = std::min(top, double(g.h) - 8 - h);
  const point at = clearOf({left, top, w, h}, sq, {0, topBarH + 4, double(g.w), double(g.h) - topBarH - 12});
  left = at.x, top = at.y;
  fillRect(dst, left, top, w, h, colPanel);
  strokeRect(dst, left, top, w, h, 1, colGold);
  drawText(dst, fit(o.name, 16, w - 24), left + 12, top + 8, 16, colGold);
  drawText(dst, price, left + 12, top + 34, 13, colText);
  drawText(dst, lang::T("empirebuildmenu.time_s", empBuildTime(s)), left + 12, top + 56, 13, colText);
  double y = top + 78;
  for (const std::string& l : desc) {
    drawText(dst, l, left + 12, y, 13, colDim);
    y += 17;
  }
  for (const tipLine& l : bonus) {
    drawText(dst, fit(l.r.empty() ? l.l : l.l + ": " + l.r, 13, w - 24), left + 12, y, 13, colGood);
    y += 17;
  }
  y += 8;
  for (const std::string& l : lackLines) {
    drawText(dst, l, left + 12, y, 12, colBad);
    y += 15;
  }
}

// Returns true when the click was used up, which includes refusals that only show a message. False
// means no placement is under way or the selected structure cannot build.
bool tryEmpirePlace(playScene& s, int px, int py, rect mapN) {
  empireTab& t = empireOf(s);
  if (!t.build) return false;
  const std::optional<game::Entity> st = empBuildStructure(s);
  if (!st) return false;
  const empOption o = *t.build;
  const auto [x, y] = s.cellAt(px, py, mapN);
  // The cell is judged before the cost, so a bad cell is what the player hears about even when the
  // pool is short too.
  if (const auto [ok, why] = empCanBuildAt(s, x, y, *st); !ok) {
    s.sayBad(lang::T("empirebuildmenu.a_s_cannot_go_there_s", o.name, why));
    return true;
  }
  // Checked again because the pool may have changed since the building was chosen in the menu.
  if (const std::string lack = empShort(empPool(s), o.cost); !lack.empty()) {
    s.sayBad(lack + ".");
    return true;
  }
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empirebuildmenu.build_for_the_empire_2");
  d->lines = {lang::T("empirebuildmenu.build_a_s_at_d_d", o.name, x, y),
              lang::T("empirebuildmenu.cost_s_from_the_empire_s_pool", costText(o.cost)),
              lang::Text("empirebuildmenu.time_2") + empBuildTime(s)};
  if (!o.desc.empty()) d->lines.push_back(o.desc);
  if (const std::string_view role = empPlayerRole(o.typ); !role.empty())
    if (std::string icons = siteBonusIcons(s, role, x, y); !icons.empty()) d->lines.push_back(std::move(icons));
  playScene* sc = &s;
  const int32_t cx = x, cy = y;
  d->buttons = {{lang::Text("empirebuildmenu.build"),
                 [sc, o, cx, cy] {
                   // Ends the placement before posting. The option used below is the callback's
                   // own copy, so the reset does not affect it. Cancel has no callback, so the
                   // building stays chosen.
                   empireOf(*sc).build.reset();
                   // Sends the type and the cell but not which structure was selected.
                   empPost(*sc, "build", {{"type", o.typ}, {"x", cx}, {"y", cy}},
                           lang::T("empirebuildmenu.the_s_is_going_up", o.name));
                 }},
                {lang::Text("empirebuildmenu.cancel"), nullptr}};
  s.dlg = std::move(d);
  return true;
}

// Returns true only in the frame that ends the placement. Escape works wherever the pointer is,
// mouse button 2 only over the map.
bool updateEmpireBuildMode(playScene& s, bool onMap) {
  empireTab& t = empireOf(s);
  if (!t.build) return false;
  if (keyJust(engine::Key::Escape) || (onMap && inMouseJustPressed(2))) {
    t.build.reset();
    return true;
  }
  return false;
}

void drawEmpireGhost(playScene& s, Game& g, Image& dst, rect mapN) {
  empireTab& t = empireOf(s);
  if (!t.build) return;
  const std::optional<game::Entity> st = empBuildStructure(s);
  // A dialog or big window hides the banner and the ghost, but the building stays chosen and they
  // return afterwards.
  if (!st || s.dlg || slot(playHook.bigWindowOpen, s)) return;
  const empOption o = *t.build;
  playScene* sc = &s;
  const std::string text = g.cfg.Mobile ? lang::T("empirebuildmenu.building_a_s_for_the_empire_tap", o.name)
                                        : lang::T("empirebuildmenu.building_a_s_for_the_empire", o.name);
  mapBanner(g, dst, bannerMapRect(s, g), slot(playHook.alertBottom, s, g), text, [sc] { empireOf(*sc).build.reset(); });
  const std::string_view role = empPlayerRole(o.typ);
  // Drawn before the pointer is looked at, so the bonus cells show even while it is off the map.
  if (!role.empty()) drawBonusCellList(s, g, dst, role, empBonusCells(s, role, *st), mapN);
  const auto [lx, ly] = buildCursor(s);
  const double k = std::max(1.0, g.k);
  // The map lookups get whole numbers scaled by g.k, which counts as at least 1: at 1.5 a cursor
  // position of 101 becomes 151.
  const int dx = int(lx * k), dy = int(ly * k);
  if (!s.mouseOnMap(g, dx, dy, mapN) || s.cell < 10) return;
  const auto [x, y] = s.cellAt(dx, dy, mapN);
  // The same test that the click goes through, so a green outline marks a cell tryEmpirePlace
  // accepts. A short pool does not turn it red.
  const bool ok = empCanBuildAt(s, x, y, *st).first;
  outlineCell(s, dst, mapN, x, y, 3, ok ? colGood : colBad);
  if (!ok) return;
  if (g.assets) drawGhostPicture(s, dst, mapN, g.assets->Sprite(o.typ), x, y);
  // The nature that would give the site its bonus, and the water within reach.
  if (role.empty()) return;
  // Looked up for this one cell, unlike the list above, which covers the structure's whole area.
  const bonusTilesOut t2 = bonusTiles(s, role, x, y);
  for (const auto& [nx, ny] : t2.nodes) outlineCell(s, dst, mapN, nx, ny, 2, colGood);
  for (const auto& [wx, wy] : t2.water) outlineCell(s, dst, mapN, wx, wy, 2, colWater);
}

}  // namespace qm::desk
