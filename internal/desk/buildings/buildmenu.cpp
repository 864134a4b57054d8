/*
 * Lays out and runs the panel from which a player picks a building to place. Each frame the
 * village at the view's centre decides the entries, the entries decide the content height, and
 * that height decides the panel's rectangle; drawing, scrolling and clicks then use the same
 * numbers. A click on an affordable tile stores a copy of the kind in the build state, which other
 * code reads as build mode. Scroll offset, repeat flag and chosen kind live in that state, while
 * the folded flag lives in the scene and is saved to the settings. Tips are queued rather than
 * drawn at once.
 */
#include "internal/desk/buildings/buildmenu.h"

#include <algorithm>
#include <cmath>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/buildings/benefit.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA chosenPlain{106, 82, 32, 255};
constexpr RGBA fieldFill{20, 16, 10, 204}, fieldEdge{0, 0, 0, 153};
constexpr RGBA nameBar{14, 11, 7, 232};

using itemLists = std::array<std::vector<const game::CatObject*>, 3>;

bool allEmpty(const itemLists& items) {
  return std::all_of(items.begin(), items.end(), [](const auto& l) { return l.empty(); });
}

// Gives two to five columns. With 48 px icons, five need 5 * 48 + 32 = 272: a width of 300 gets
// five, and 250 gets floor(240 / 54) = 4. The second formula cannot reach five below that
// threshold.
int columnsFor(double pw, double icon) {
  if (pw >= 5 * icon + 32) return 5;
  return std::max(2, int(std::floor((pw - 10) / (6 + icon))));
}

// Keeps the order of the list, because buildRowExtras works by row and its results are matched to
// tiles by position.
std::vector<std::string> namesOf(const std::vector<const game::CatObject*>& list) {
  std::vector<std::string> out;
  for (const game::CatObject* o : list) out.push_back(o->Name);
  return out;
}


}  // namespace

// The position of a group here is its index in itemLists, and the roles stand in the order the
// tiles are shown. A role missing from these lists gets no tile even when the catalogue allows it.
const std::array<buildGroup, 3>& buildGroups() {
  static const std::array<buildGroup, 3> groups{{
      {"Resources", {"house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine", "hotel"}},
      {"Military", {"barracks", "archery", "stable", "workshop", "lab"}},
      {"Other", {"market", "armory", "scout_tower", "bunker", "gate", "adventure_center"}},
  }};
  return groups;
}

bool oneToAVillage(std::string_view role) { return role == "scout_tower" || role == "adventure_center"; }

// Empty for a role without a sentence; callers then add no line. The views point at string
// literals, so they stay valid after the call.
std::string_view buildPlain(std::string_view role) {
  static const std::map<std::string_view, std::string_view> plain{
      {"barracks", "Trains soldiers"},
      {"archery", "Trains archers"},
      {"stable", "Trains mounted troops"},
      {"workshop", "Builds siege machines"},
      {"lab", "Trains scientists"},
      {"market", "A place to trade"},
      {"armory", "Researches technologies"},
      {"scout_tower", "Lets you see further"},
      {"bunker", "Shoots enemy troops that come near"},
      {"gate", "Stores energy for units to travel further, faster"},
      {"adventure_center", "Records what your village has done"},
  };
  auto it = plain.find(role);
  return it == plain.end() ? std::string_view() : it->second;
}

// The width depends on the screen alone, never on the entries, so the height can be worked out
// before the panel's rectangle exists.
buildSizes buildSizesFor(const Game& g) {
  // The play scene's layout step sets the sizes every frame.
  return {buildIcon, buildHead, buildGap, g.cfg.Mobile ? double(g.w) - 12 : deskFrames ? 300.0 : 250.0};
}

namespace {

// The entries of the menu for village v, or with none for a village that
// has none of the buildings it may have only one of.
itemLists itemsFor(playScene& s, const game::Player& me, const buildVillage* v) {
  itemLists out;
  const std::vector<const game::CatObject*> can = s.cat->Buildable(me.Race);
  for (size_t gi = 0; gi < 3; ++gi)
    for (std::string_view role : buildGroups()[gi].roles) {
      // Without a village the count is not looked at, so the single kinds stay in and the list is
      // the longest this race can have.
      if (oneToAVillage(role) && v) {
        auto c = v->counts.find(std::string(role));
        if (c != v->counts.end() && c->second > 0) continue;
      }
      // The first buildable object with the role wins. The lists hold pointers, not copies, so
      // whatever must outlast the frame has to copy the object.
      auto it = std::find_if(can.begin(), can.end(), [&](const game::CatObject* o) { return o->Role == role; });
      if (it != can.end()) out[gi].push_back(*it);
    }
  return out;
}

}  // namespace

itemLists buildItems(playScene& s, const game::Player* me) {
  if (!s.cat || !me) return {};
  // With no village at the view's centre the lists stay empty, and the menu shows its hint
  // instead.
  const buildVillage& v = buildVillageNow(s, me);
  if (!v.have) return {};
  return itemsFor(s, *me, &v);
}

// Must add up exactly as drawBuildMenu steps down the panel, or the scroll range would cut off the
// last row or leave a gap. With 48 px icons, a gap of 6 and four columns, seven entries take two
// rows: 22 + 2 * 54 = 130, plus the 6 at the top.
double buildContentH(playScene&, const Game& g, const itemLists& items) {
  if (allEmpty(items)) return buildNoneH(g) + 6;
  const buildSizes z = buildSizesFor(g);
  double h = 6;
  for (const auto& list : items) {
    if (list.empty()) continue;
    h += 18 + 4;
    const std::vector<double> extras = buildRowExtras(namesOf(list), z.width);
    const int cols = columnsFor(z.width, z.icon);
    // Division rounded up, so a partly filled last row counts as a whole one.
    const size_t rows = (list.size() + size_t(cols) - 1) / size_t(cols);
    for (size_t r = 0; r < rows; ++r) h += z.icon + z.gap + (phoneStyle && r < extras.size() ? extras[r] : 0);
  }
  return h;
}

bool assaultOn(playScene& s) { return slot(playHook.assaultOn, s); }

// Drawing and hit testing both ask this, so a hidden menu does not swallow clicks. A player
// without a castle has no menu.
bool buildShown(playScene& s) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.cat || me->Castles.empty()) return false;
  if (slot(playHook.bigWindowOpen, s) || slot(playHook.feedbackOpen, s)) return false;
  return !assaultOn(s);
}

namespace {

// The panel's place with the entries of items, or (null) of the village at
// the view's centre.
rect panelRectWith(playScene& s, const Game& g, const itemLists* items) {
  const buildSizes z = buildSizesFor(g);
  const rect M = mapRect(g);
  // The empire's menu, while one of its structures is chosen, is never minimised.
  const bool emp = slot(playHook.empBuildStructure, s);
  const bool minimised = s.buildMin && !emp;
  const std::shared_ptr<game::Player> me = s.player();
  // Shrinks the panel to its content: never above H, and never below the head plus 40 as long as H
  // allows that. With a head of 26 and content of 136, an H of 500 gives 170, while an H of 120
  // gives 120 and the list scrolls.
  auto fitted = [&](double H) {
    if (emp) return std::min(H, std::max(z.head + 40, slot(playHook.empBuildContentH, s, g) + z.head + 8));
    if (!me || !s.cat) return H;
    const double C = buildContentH(s, g, items ? *items : buildItems(s, me.get()));
    return std::min(H, std::max(z.head + 40, C + z.head + 8));
  };
  if (g.cfg.Mobile) {
    // The phone's build button: at the right, above the chat ticker.
    if (minimised) return phoneBuildRect(s, const_cast<Game&>(g), M);
    double bottom = M.y + M.h - 8;
    // The ticker stands there only while the chat is folded to it.
    if (playHook.phoneTickerRect && slot(playHook.chatCollapsed, s))
      bottom = std::min(bottom, playHook.phoneTickerRect(s, const_cast<Game&>(g)).y - 8);
    const double top = std::max(M.y + 10, slot(playHook.alertBottom, s, const_cast<Game&>(g)) + 6);
    // Keeps a usable height even when alerts and chat leave less room than that, or none.
    const double H = std::max(z.head + 40, bottom - top);
    const double h = fitted(H);
    // On the phone the panel hangs from its bottom edge, so a shorter list lowers its top; on the
    // desk it is the top that stays put.
    return {6, bottom - h, double(g.w) - 12, h};
  }
  const double top = topBarH + 10, x = M.x + 10;
  if (minimised) return {x, top, z.width, z.head};
  double bottom = M.y + M.h - 10;
  // A chat rectangle with no height takes no room, so the panel then reaches down to the map's
  // edge.
  if (!slot(playHook.bigWindowOpen, s) && playHook.chatRect) {
    const rect c = playHook.chatRect(s, const_cast<Game&>(g), M);
    if (c.h > 0) bottom = c.y - 8;
  }
  const double H = std::max(z.head + 40, bottom - top);
  return {x, top, z.width, fitted(H)};
}

}  // namespace

rect buildPanelRect(playScene& s, const Game& g) { return panelRectWith(s, g, nullptr); }

// The place the panel would take with the single kinds counted in, whatever village is in view, so
// it does not jump as the view moves. An empty rectangle means there is nothing to reckon with, as
// when the menu is folded.
rect buildPanelAhead(playScene& s, const Game& g) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!deskFrames || g.cfg.Mobile || !me || !s.cat || me->Castles.empty() || s.buildMin) return {};
  const itemLists items = itemsFor(s, *me, nullptr);
  return panelRectWith(s, g, &items);
}

bool buildCovers(playScene& s, const Game& g, int x, int y) {
  if (!buildShown(s)) return false;
  return buildPanelRect(s, g).has(x, y);
}

void setBuildMin(playScene& s, bool min) {
  // The flag changes even without a game to save for. The settings are read again before writing,
  // so that only this one value differs from what is on disk.
  s.buildMin = min;
  if (!s.g) return;
  // save refuses to write over a settings file that could not be read.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.BuildHidden = min;
  p.save(s.g->cfg.StateDir);
}

std::pair<int, int> buildCursor(playScene& s) {
  const buildState& b = buildOf(s);
  // A cursor set in the build state takes the place of the real one for hover and wheel.
  if (b.fakeCursor) return *b.fakeCursor;
  return cursorPos();
}

// The second value says free, which is not the same as a price of zeros: callers skip the
// affordability test and change the build time by it. The free cases come first, so a free scout
// tower is not charged the player's next tower price, which otherwise replaces the catalogue's.
std::pair<game::Resources, bool> buildPrice(const playScene& s, const game::CatObject& o, const game::Player& me) {
  if (s.cat && s.cat->FreeBuild(o.Role, &me)) return {game::Resources{}, true};
  if (slot(playHook.tutFreeBuild, s, o.Role)) return {game::Resources{}, true};
  if (o.Role == "scout_tower") return {me.NextScoutTower, false};
  return {o.Price(), false};
}

// Free beats everything, then a positive quick build time for the role, then the rule book's
// general time. A quick build entry of zero is ignored, and without a catalogue the time is that
// of 0 seconds.
std::string buildTime(const playScene& s, std::string_view role, const game::Player* me, bool free) {
  if (free) return lang::T("buildmenu.instant_the_first_of_its_kind");
  if (me)
    if (auto q = me->QuickBuilds.find(std::string(role)); q != me->QuickBuilds.end() && q->second > 0)
      return fmtDur(q->second);
  return fmtDur(s.cat ? s.cat->Book.Economy.BuildSeconds : 0);
}

std::vector<tipLine> buildBenefitsFor(const playScene& s, const game::CatObject& o, bool withSite) {
  std::vector<tipLine> out = levelEffectsW(s, o.Role, 1, false);
  if (withSite)
    for (tipLine& l : siteBonusLines(s, o.Role)) out.push_back(std::move(l));
  if ((o.Role == "house" || o.Role == "hotel") && s.cat && s.cat->HasWaterBonus(o.Role))
    out.push_back({lang::T("buildmenu.water_within_reach"),
                   lang::T("buildmenu.d_room", s.cat->Book.Economy.Collection.WaterBonusPct), colGood});
  // The plain sentence is a last resort, used only when levels, site and water gave no line at
  // all.
  if (out.empty())
    if (std::string_view p = buildPlain(o.Role); !p.empty()) out.push_back({lang::Of(p), "", colText});
  return out;
}

std::vector<tipLine> confirmBenefits(const playScene& s, const game::CatObject& o, int32_t x, int32_t y) {
  // Here the cell is known, so the water bonus is worked into the level effects when water is
  // really in reach, instead of being listed as a possibility as in buildBenefitsFor.
  const bool water = !bonusTiles(s, o.Role, x, y).water.empty();
  std::vector<tipLine> out = levelEffectsW(s, o.Role, 1, water);
  if (out.empty())
    if (std::string_view p = buildPlain(o.Role); !p.empty()) out.push_back({lang::Of(p), "", colText});
  return out;
}

void drawBuildTip(playScene& s, Game& g, Image& dst, const game::CatObject& o, rect tile, rect P) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  const auto [price, free] = buildPrice(s, o, *me);
  const std::vector<tipLine> raw = buildBenefitsFor(s, o, true);
  const std::string time = buildTime(s, o.Role, me.get(), free);
  const double W = g.w, H = g.h;
  // The width starts from 300 or the longer of the price and time rows. The lines are wrapped to
  // the greatest allowed width first, and only then does the box grow to the longest of them: with
  // W 800 the limit is 560 and the text wraps at 536.
  double w = std::max({300.0, costWidth(s, price, 13) + 86, textWidth(time, 14) + 86});
  const double maxW = std::min(560.0, W - 16);
  const std::vector<tipLine> lines = wrapTip(raw, 13, maxW - 24);
  for (const tipLine& l : lines)
    w = std::max(w, textWidth(l.l, 13) + 24 + (l.r.empty() ? 0 : textWidth(l.r, 13) + 16));
  w = std::min(w, maxW);
  // Three lines give 63 + 6 + 78 + 8 = 155. With none, the box ends below the time row.
  const double h = lines.empty() ? 86 : 21 * double(lines.size()) + 6 + 78 + 8;
  double x = P.x + P.w + 8;
  if (x + w > W) x = W - 4 - w;
  double y = std::max(tile.y, topBarH + 4);
  if (y + h > H - 8) y = H - 8 - h;
  // Pulling the box back from the screen's edges can lay it over its own tile, so clearOf gets the
  // tile and the area below the top bar to settle the final place.
  const point at = clearOf({x, y, w, h}, tile, {0, topBarH + 4, W, H - topBarH - 12});
  x = at.x, y = at.y;
  fillRect(dst, x, y, w, h, colPanel);
  strokeRect(dst, x, y, w, h, 1, colGold);
  drawText(dst, fit(o.Name, 16, w - 24), x + 12, y + 8, 16, colGold);
  drawText(dst, lang::T("buildmenu.price"), x + 12, y + 34, 14, colDim);
  if (free)
    drawText(dst, "free", x + 70, y + 34, 14, colGood);
  else
    drawCost(s, dst, price, me.get(), x + 70, y + 35, 13);
  drawText(dst, lang::T("buildmenu.time"), x + 12, y + 56, 14, colDim);
  drawText(dst, time, x + 70, y + 56, 14, colText);
  if (lines.empty()) return;
  fillRect(dst, x + 12, y + 79, w - 24, 1, colLine);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double ly = y + 84 + 21 * double(i);
    drawPicLabel(g, dst, lines[i].l, x + 12, ly, 13, lines[i].c);
    if (!lines[i].r.empty()) drawText(dst, lines[i].r, x + w - 12 - textWidth(lines[i].r, 13), ly, 13, lines[i].c);
  }
}

void chooseBuilding(playScene& s, const game::CatObject& o) {
  buildState& b = buildOf(s);
  // Choosing the same kind again leaves build mode. This is tested before the player and the
  // price, since neither matters for letting go.
  if (b.buildSel && b.buildSel->ID == o.ID) {
    b.buildSel.reset();
    return;
  }
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  const auto [price, free] = buildPrice(s, o, *me);
  if (!free && anyOf(missingOf(me.get(), price))) {
    notEnough(s, missingOf(me.get(), price), 0);
    return;
  }
  // A copy is kept, so the choice does not depend on the menu's lists, which are rebuilt each
  // frame. The selected entity and cell are dropped, so that the map has one selection at a time.
  b.buildSel = o;
  s.sel = 0;
  s.selCell.ok = false;
  // On the phone the panel spans the width of the screen, so it folds away to leave the map free
  // for placing.
  if (s.g && s.g->cfg.Mobile) setBuildMin(s, true);
}

namespace {

// One tile of the list; whether it is hovered.
bool drawTile(playScene& s, Game& g, Image& dst, const game::CatObject& o, const buildVillage& v, rect t, rect V,
              const buildSizes& z, const std::pair<int, int>& cur) {
  buildState& b = buildOf(s);
  const std::shared_ptr<game::Player> me = s.player();
  // Needs a player: drawBuildMenu gets this far only after buildShown has found one.
  const auto [price, free] = buildPrice(s, o, *me);
  const bool can = free || !anyOf(missingOf(me.get(), price));
  const bool chosen = b.buildSel && b.buildSel->ID == o.ID;
  // Under a window drawn over the menu (the social window) a tile is not
  // hovered: it would light and show its tip through the window.
  const bool hover =
      t.has(cur.first, cur.second) && V.has(cur.first, cur.second) && !s.windowOver(cur.first, cur.second);
  // The art fills only the square button, while hover and clicks use the whole tile, which in the
  // phone style may be taller by the row's extra for long names.
  const rect btn{t.x, t.y, z.icon, z.icon};
  if (phoneStyle) {
    drawTex(dst, {btn.x, btn.y + 2, btn.w, btn.h}, texShadow);
    // Chosen wins over too dear, and too dear over hovered, so a tile the player cannot pay for
    // does not light up.
    drawTex(dst, btn, chosen ? texBronzeSel : !can ? texBronzeOff : hover ? texBronzeHover : texBronze);
    fillRect(dst, btn.x + 5, btn.y + 5, btn.w - 10, btn.h - 10, fieldFill);
    strokeRect(dst, btn.x + 5, btn.y + 5, btn.w - 10, btn.h - 10, 1, fieldEdge);
  } else {
    const RGBA fill = chosen ? chosenPlain : !can ? colPanel2 : hover ? colButtonH : colButton;
    fillRect(dst, btn.x, btn.y, btn.w, btn.h, fill);
    strokeRect(dst, btn.x, btn.y, btn.w, btn.h, 1, colLine);
  }
  if (g.assets)
    if (Image spr = g.assets->Sprite(o.ID); spr && spr.width() > 0) {
      const double pad = g.cfg.Mobile ? 6 : phoneStyle ? 4 : 2;
      // Scales by width alone: a 48 px icon with a pad of 2 leaves 44, so a sprite 88 wide is
      // halved.
      const double k = (z.icon - 2 * pad) / spr.width();
      engine::DrawImageOptions op;
      op.geoM.scale(k, k);
      op.geoM.translate(btn.x + pad, btn.y + pad);
      if (can) {
        drawImg(dst, spr, &op);
      } else {
        engine::ColorM cm = engine::ColorM::greyscale();
        // Darkens the red, green and blue rows to three quarters; the alpha row is left alone, so
        // the sprite's transparent parts stay transparent.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c) cm.m[r][c] *= 0.75f;
        drawImgGrey(dst, spr, cm, &op);
      }
    }
  if (phoneStyle) {
    const buildName n = buildNameLayout(o.Name, btn);
    const rect& bar = n.band;
    fillRect(dst, bar.x + 1, bar.y, bar.w - 2, bar.h - 1, nameBar);
    fillRect(dst, bar.x + 1, bar.y, bar.w - 2, 1, colGold);
    const RGBA tc = can ? colText : colDim;
    for (size_t i = 0; i < n.lines.size(); ++i) {
      const double lw = textWidth(n.lines[i], n.size);
      double ly = bar.y + (bar.h - n.size) / 2;
      // Two lines share the band unevenly: the second gets the extra height, the first the rest.
      // With a band of 28, an extra of 12 and text of 10, they start 3 and 17 below its top,
      // before the shift of one pixel.
      if (n.lines.size() == 2) {
        const double upper = bar.h - n.extra;
        ly = i == 0 ? bar.y + (upper - n.size) / 2 : bar.y + upper + (n.extra - n.size) / 2;
      }
      drawText(dst, n.lines[i], bar.x + (bar.w - lw) / 2, ly - 1, n.size, tc);
    }
  }
  if (auto c = v.counts.find(o.Role); c != v.counts.end() && c->second > 0) drawBuildBadge(dst, c->second, btn);
  if (sceneTutMark) sceneTutMark(s, "build:" + o.Role, t);
  kit.note("build:" + o.Role, t);
  // The click is limited to the visible list as well, so a tile scrolled partly under the head
  // does not answer there.
  if (clickedIn(t, V)) {
    if (can)
      chooseBuilding(s, o);
    else
      notEnough(s, missingOf(me.get(), price), 0);
  }
  // A phone has no resting cursor, so there only the chosen tile may show its tip.
  return hover && (!g.cfg.Mobile || chosen);
}

}  // namespace

void drawBuildMenu(playScene& s, Game& g, Image& dst) {
  if (!buildShown(s)) return;
  // The empire's menu may take over the whole panel; it is asked before the village menu draws or
  // reads any input.
  if (slot(playHook.drawEmpireBuildMenu, s, g, dst)) return;
  buildState& b = buildOf(s);
  const buildSizes z = buildSizesFor(g);
  const bool phone = g.cfg.Mobile;
  const rect P = buildPanelRect(s, g);
  if (phone && s.buildMin) {
    kit.note("buildmenu.button", P);
    drawPhoneBuildButton(s, dst, P);
    return;
  }
  fillRect(dst, P.x, P.y, P.w, P.h, colPanel);
  strokeRect(dst, P.x, P.y, P.w, P.h, 1, colLine);
  const rect minBtn = phone ? rect{P.x + 4, P.y + 4, 48, z.head - 8} : rect{P.x + P.w - 28, P.y + 2, 24, 22};
  const bool minClicked = smallButton(dst, s.buildMin ? "+" : "-", colButton, colButtonH, minBtn);
  // Leaves room for the phone's wide fold button, which stands at the left; on the desk it is at
  // the right.
  const double L = phone ? 62 : 10;
  const std::string title = lang::T("buildmenu.build");
  drawText(dst, title, P.x + L, P.y + (z.head - 17) / 2, 15, colGold);
  const double bx = P.x + L + textWidth(title, 15) + 16;
  const std::string rep = lang::Of("Repeat");
  const double bw = textWidth(rep, 15) + 34;
  if (!s.buildMin) {
    const double by = P.y + (z.head - 26) / 2;
    checkbox(dst, rep, b.buildRepeat, true, bx, by, bw, 26);
    iconTip({bx, by, bw, 26},
            lang::Of("Keep building the same building after each one is placed (like holding Shift)"));
    kit.note("Repeat", {bx, by, bw, 26});
  }
  if (b.buildSel) {
    const double tx = bx + bw + 10;
    drawText(dst, fit(lang::T("buildmenu.building_s", b.buildSel->Name), 12, P.x + P.w - (bx + bw + 12) - 40), tx,
             P.y + (z.head - 12) / 2, 12, colGood);
  }
  // P was computed for the old state, so drawing stops here and the next frame lays the panel out
  // anew.
  if (minClicked) {
    setBuildMin(s, !s.buildMin);
    return;
  }
  if (s.buildMin) return;

  const rect V{P.x + 1, P.y + z.head, P.w - 2, P.h - z.head - 1};
  const std::shared_ptr<game::Player> me = s.player();
  const itemLists items = buildItems(s, me.get());
  if (allEmpty(items)) {
    const auto lines = wrap(lang::T("build.centre_the_map_on_one_of"), 13, P.w - 16);
    for (size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], P.x + 8, V.y + 8 + 17 * double(i), 13, colDim);
    return;
  }
  const double content = buildContentH(s, g, items);
  const double maxScroll = std::max(0.0, content - V.h);
  const auto cur = buildCursor(s);
  // The wheel counts only over the panel, so that elsewhere it does not move the list. A positive
  // step moves the list towards its start.
  if (const double e = inScroll(30); e != 0 && P.has(cur.first, cur.second))
    b.buildScroll = std::clamp(b.buildScroll - 30 * e, 0.0, maxScroll);
  // The content can shrink between frames, for instance when another village comes into view, so
  // an old offset is pulled back even without input.
  b.buildScroll = std::min(b.buildScroll, maxScroll);
  b.buildScroll = std::clamp(scrollBarInput("build", V, b.buildScroll, content, V.h, false), 0.0, maxScroll);

  const buildVillage& v = buildVillageNow(s, me.get());
  // Tiles are drawn into a part of the picture, so a half scrolled row cannot spill over the head
  // or the border. Rounding outwards keeps fractional edges from losing a pixel.
  Image clip = subImg(dst, {int(std::floor(V.x)), int(std::floor(V.y)), int(std::ceil(V.x + V.w)), int(std::ceil(V.y + V.h))});
  const game::CatObject* hovered = nullptr;
  rect hoverTile;
  double y = V.y + 6 - b.buildScroll;
  const int cols = columnsFor(P.w, z.icon);
  // Spreads the tiles over the width with 8 px at each side: for a width of 300 and five 48 px
  // icons the step is 44 / 4 + 48 = 59, and the last tile ends at 8 + 236 + 48 = 292.
  const double step = (P.w - 16 - cols * z.icon) / std::max(1, cols - 1) + z.icon;
  for (size_t gi = 0; gi < 3; ++gi) {
    const auto& list = items[gi];
    if (list.empty()) continue;
    const std::string name = lang::Of(buildGroups()[gi].name);
    drawText(clip, name, P.x + 10, y, 13, colGold);
    const double rx = P.x + 10 + textWidth(name, 13) + 8;
    fillRect(clip, rx, y + 9, P.x + P.w - 8 - rx, 1, colLine);
    const std::vector<double> extras = buildRowExtras(namesOf(list), P.w);
    double rowTop = y + 18;
    // Rows can differ in height by their extras, so their tops are summed up first instead of
    // being multiplied from the row number.
    std::vector<double> rowY;
    const size_t rows = (list.size() + size_t(cols) - 1) / size_t(cols);
    for (size_t r = 0; r < rows; ++r) {
      rowY.push_back(rowTop);
      rowTop += z.icon + z.gap + (phoneStyle && r < extras.size() ? extras[r] : 0);
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const size_t r = i / size_t(cols), c = i % size_t(cols);
      const double extra = phoneStyle && r < extras.size() ? extras[r] : 0;
      const rect t{P.x + 8 + step * double(c), rowY[r], z.icon, z.icon + extra};
      // Tiles wholly outside the view are skipped entirely, so they are neither noted in kit nor
      // clickable.
      if (t.y + t.h < V.y || t.y > V.y + V.h) continue;
      if (drawTile(s, g, clip, *list[i], v, t, V, z, cur)) hovered = list[i], hoverTile = t;
    }
    y = rowTop + 4;
  }
  drawScrollBar(dst, V, b.buildScroll, content, V.h);
  if (hovered) {
    // The tip is left in s.nav to be drawn later. The object, tile and panel are captured by value
    // because these locals are gone by then; s and g are references and must outlive the callback.
    const game::CatObject o = *hovered;
    s.nav.buildTip = [&s, &g, o, hoverTile, P](Image& d) { drawBuildTip(s, g, d, o, hoverTile, P); };
  }
}

}  // namespace qm::desk
