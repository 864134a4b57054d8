// The side panel's frames and body: the selected entity with its rows, an
// empty cell, or the help lines; the plain column with its footer; and the
// status line box over the map.
#include "internal/desk/play/sidepanel.h"

#include <tuple>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// An entity of one of these types is shown as owned by The Ruined whatever its Owner field holds;
// 316 and 345 belong to the set, 317 and 344 do not.
bool sideRuinedType(int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

// Each word's first letter in capitals.
std::string sideTitleCase(std::string s) {
  bool start = true;
  for (char& c : s) {
    // Only the bytes a to z are changed, so accented letters and other UTF-8 text pass through as
    // they are. Only a blank starts a new word: "siege-tower north" becomes "Siege-tower North".
    if (start && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    start = c == ' ';
  }
  return s;
}

// The shortest decimal form of a number ("1.5", "2").
std::string sideShortNum(double v) {
  char buf[32];
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3. The longest
  // result, with sign, point and exponent, fits the 32 bytes.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// One label and value line of the entity's table. The row marked owner also takes the phone's hit
// points at its right end and the link on the name.
struct sideRow {
  std::string label, value;
  bool owner = false;
};

// Switches the side at once for this scene and stores it. The settings are loaded again before
// saving, so that the other stored values are written back unchanged.
void sideSetPanelLeft(playScene& s, Game& g, bool left) {
  s.panelLeft = left;
  prefs p = loadPrefs(g.cfg.StateDir);
  p.PanelLeft = left;
  p.save(g.cfg.StateDir);
}

// Case A: an entity.
void sideEntity(playScene& s, Game& g, Image& dst, double x, double y, const game::Entity& e) {
  // A reservation has a panel of its own, so none of the rows, description or actions below are
  // drawn for it.
  if (e.Class == "reservation") {
    slot(playHook.drawMarkerPanel, s, g, dst, x, y, e);
    return;
  }
  const bool phone = g.cfg.Mobile;
  const double W = sidePanelW;
  const double textCol = phone ? 90 : 110, pic = phone ? 56 : 75;
  Object obj;
  if (g.assets) obj = g.assets->Object(e.Type).first;
  if (g.assets) {
    // The scale comes from the width alone: a sprite 150 pixels wide is drawn at 75 / 150 = 0.5 on
    // the desktop. The width test also keeps the division from meeting zero. The filled square is
    // 4 larger than the picture, which leaves a border of 2.
    if (Image spr = g.assets->SpriteAt(e.Type, e.X, e.Y); spr && spr.width() > 0) {
      fillRect(dst, x + 18, y, pic + 4, pic + 4, colBG);
      engine::DrawImageOptions op;
      const double k = pic / spr.width();
      op.geoM.scale(k, k);
      op.geoM.translate(x + 20, y + 2);
      op.filter = engine::Filter::linear;
      drawImg(dst, spr, &op);
    }
  }
  std::string name = obj.Name.empty() ? lang::T("scene_play.object_d", e.Type) : obj.Name;
  std::string desc = obj.Description;
  if (e.Type == 194 && playHook.waterText) std::tie(name, desc) = playHook.waterText(s, name, desc, e);
  // The gate note joins the description here, before the text is wrapped, so it folds and shortens
  // together with it.
  if (std::string gate = gateNote(s, e); !gate.empty()) desc = desc.empty() ? gate : desc + " " + gate;
  // Kept apart from name because a non-empty value also means that a player-given name is on show,
  // which is what the report mark below depends on.
  const std::string safe = e.Class == "building" ? game::SafeName(e.Name) : "";
  if (!safe.empty()) name = safe;

  // The title is placed 110 to the right of the x it is given. On the phone the text column starts
  // at 90, so x moves 20 to the left and the title lands at x + 90; on the desktop nothing shifts.
  const double titleX = x - (110 - textCol);
  if (playHook.drawPanelTitle)
    playHook.drawPanelTitle(s, dst, name, titleX, y, e);
  else {
    // Without the profiles room's title: the plain title, shrinking to fit.
    double size = 20;
    while (size > 14 && textWidth(name, size) > W - 168) size -= 0.5;
    drawText(dst, fit(name, size, W - 168), titleX + 110, y, size, colGold);
  }
  slot(playHook.adminUnitTrash, s, dst, x, y);

  // Null until the first player record has arrived, so each use below tests it first.
  auto me = s.player();
  // The mark needs the player record: without it, an own castle could not be told from a foreign
  // one. Owner 0 is nature and gets no mark.
  if (!safe.empty() && e.Owner != 0 && me && e.Owner != me->ID && playHook.reportMarkAt) {
    if (playHook.reportMarkAt(s, dst, {x + W - 36, y + 34, 18, 18}, {x + 18, y - 4, W - 36, 70}, {x, y - 10, W, 90}))
      slot(playHook.askReport, s, lang::T("scene_play.castle_name_s", safe),
           nlohmann::json{{"kind", "castle_name"}, {"entity", e.ID}});
  }
  wikiItemButton(s, dst, e.Type, {x + W - 50, y - 4, 34, 34});

  std::string kind = sideTitleCase(obj.Kind);
  // Stays empty while the catalog is not loaded. A non-empty value therefore proves that s.cat is
  // set, which the next branch relies on.
  const std::string unitKind = s.cat && e.Class == "unit" ? s.cat->UnitKind(e.Type) : "";
  if (!unitKind.empty()) {
    kind += "  -  " + s.cat->UnitLabel(e.Type);
  } else if (!obj.Role.empty()) {
    std::string role = obj.Role;
    std::replace(role.begin(), role.end(), '_', ' ');
    kind += "  -  " + role;
  }
  const std::string race = obj.Race > 0 && g.assets ? g.assets->RaceName(obj.Race) : "";
  // The phone puts kind and race on one line under its smaller picture and moves on by 72; the
  // desktop uses two lines and 96. Both steps clear the picture's frame, which is 60 or 79 high.
  if (phone) {
    std::string line = race.empty() ? kind : kind + "  \xC2\xB7  " + race;
    drawText(dst, fit(line, 13, W - textCol - 18), x + textCol, y + 30, 13, colDim);
    y += 72;
  } else {
    drawText(dst, kind, x + 110, y + 28, 13, colDim);
    if (!race.empty()) drawText(dst, race, x + 110, y + 48, 13, colDim);
    y += 96;
  }

  // False only while the placeholder "..." stands in for the name, so that the placeholder never
  // becomes a profile link. This code only reads the names; learnOwner stores them later on the UI
  // thread, with a numbered substitute when the request fails.
  bool nameKnown = true;
  std::string owner;
  if (sideRuinedType(e.Type) || e.Owner == ruinedOwner) {
    owner = lang::Of("The Ruined");
  } else if (isEmpireOwner(e.Owner)) {
    owner = lang::T("scene_play.empire_s", empireTagOf(e.Name));
  } else if (auto it = s.owners.find(e.Owner); it != s.owners.end()) {
    owner = it->second;
  } else {
    owner = "...";
    nameKnown = false;
  }
  // A super admin counts as owner here, which opens the energy and workers rows. The shortening of
  // long descriptions further down uses real ownership instead.
  const bool own = (me && e.Owner == me->ID) || (s.g && s.g->me.Roles.SuperAdmin);
  std::string hp;
  // An empty text means that no hit points row is wanted; the steps below test for that. Units and
  // nature never get one.
  if (e.MaxHP >= 1 && e.Class != "nature" && e.Class != "unit") hp = lang::Format("%s / %s", fmtNum(e.HP), fmtNum(e.MaxHP));
  const bool showLevel = e.Level > 0 && (e.Class == "building" || e.LabMax > 0);

  std::vector<sideRow> rows;
  rows.push_back({lang::T("scene_play.owner"), owner, true});
  std::string pos = lang::Format("%d, %d", e.X, e.Y);
  std::string hpRight;
  if (phone) {
    if (showLevel) pos += "  \xC2\xB7  " + lang::T("scene_play.level") + " " + std::to_string(e.Level);
    if (e.Zone > 0) pos += "  \xC2\xB7  " + lang::T("scene_play.zone_d", e.Zone);
    rows.push_back({lang::T("scene_play.position"), pos});
    if (!hp.empty()) {
      hpRight = lang::T("scene_play.s_hp", hp);
      // The owner's name starts at 120 and needs a gap of 16 before the hit points. With a name
      // 100 wide they must start at x + 236 or later. Otherwise they get a row of their own, and
      // hpRight is cleared so that they are not drawn twice.
      if (x + 120 + textWidth(owner, 14) + 16 > x + W - 18 - textWidth(hpRight, 14)) {
        rows.push_back({lang::T("scene_play.hit_points"), hp});
        hpRight.clear();
      }
    }
  } else {
    rows.push_back({lang::T("scene_play.position"), pos});
    if (showLevel) rows.push_back({lang::T("scene_play.level"), std::to_string(e.Level)});
    if (e.Zone > 0) rows.push_back({lang::T("scene_play.zone"), lang::T("scene_play.zone_d", e.Zone)});
    if (!hp.empty()) rows.push_back({lang::T("scene_play.hit_points"), hp});
  }
  if (e.Upkeep > 0 && e.Class != "unit")
    rows.push_back({lang::T("scene_play.upkeep"), lang::T("scene_play.s_food_day", sideShortNum(e.Upkeep))});
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  if (e.ReadyAt > 0) {
    // Rounded up to whole seconds: 1500 ms left shows as 2 seconds, and the last 200 ms still show
    // as 1. A time already reached gives zero or less and adds no row.
    const int64_t left = int64_t(std::ceil(double(e.ReadyAt - now) / 1000));
    if (left > 0) rows.push_back({lang::T("scene_play.ready_in"), fmtDur(left)});
  }
  if (e.MaxEnergy > 0 && e.Class != "unit" && own) {
    const int32_t cur = energyNow(e, now);
    rows.push_back({lang::T("scene_play.energy"), lang::Format("%d / %d", int64_t(cur), e.MaxEnergy)});
  }
  if (e.Workers > 0 && own && e.Class != "unit") rows.push_back({lang::T("scene_play.workers"), std::to_string(e.Workers)});

  for (const sideRow& r : rows) {
    drawText(dst, r.label, x + 18, y, 14, colDim);
    drawText(dst, r.value, x + 120, y, 14, colText);
    if (r.owner && !hpRight.empty()) drawText(dst, hpRight, x + W - 18 - textWidth(hpRight, 14), y, 14, colText);
    // The hook is asked last, so no link is marked for an unknown name, for nature or while an
    // order dialog is open.
    if (r.owner && nameKnown && e.Owner > 0 && !s.dlg && playHook.nameLinkMark &&
        playHook.nameLinkMark(dst, {x + 120, y, textWidth(r.value, 14) + 2, 19}, {x, y - 2, W, 24})) {
      if (isEmpireOwner(e.Owner))
        slot(playHook.rankEmpire, s, empireTagOf(e.Name));
      else
        slot(playHook.openProfile, s, e.Owner, r.value);
    }
    y += 22;
  }
  // The card returns the height to add to y, which keeps the bar and description below it. Unlike
  // own above, the flag passed here stays false for a super admin until the player record exists.
  if (e.Class == "unit" && playHook.drawUnitCard)
    y += playHook.drawUnitCard(s, g, dst, x, y, e, me && (e.Owner == me->ID || s.g->me.Roles.SuperAdmin));
  // The bar appears only on damage and, unlike the hit points row, for units too. 750 of 1000
  // fills three quarters of the width; the clamp keeps odd values inside the bar.
  if (e.MaxHP > 0 && e.Class != "nature" && e.HP < e.MaxHP) {
    const double frac = std::clamp(double(e.HP) / e.MaxHP, 0.0, 1.0);
    fillRect(dst, x + 18, y + 4, W - 36, 8, colBG);
    fillRect(dst, x + 18, y + 4, (W - 36) * frac, 8, mapDraw.hpColour ? mapDraw.hpColour(frac) : colGood);
    y += 26;
  }

  std::vector<std::string> lines = desc.empty() ? std::vector<std::string>{} : wrap(desc, 13, W - 36);
  if (phone && !lines.empty()) {
    panelState& ps = panelOf(s);
    if (ps.descMore) {
      for (size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], x + 18, y + double(i) * 18, 13, colDim);
      // Three lines end at y + 56: the toggle then covers y + 52 to y + 76 and the actions start
      // at y + 82.
      const double end = y + double(lines.size()) * 18 + 2;
      const std::string less = lang::T("scene_play.less");
      descToggle(s, dst, less, {x + 10, end - 4, textWidth(less, 13) + 16, 24});
      y = end + 26;
    } else {
      const std::string more = lang::T("scene_play.more");
      // The width test catches a single line that is still too wide after wrapping.
      if (lines.size() > 1 || textWidth(lines[0], 13) > W - 36) {
        // The wrapped lines are joined again so that one line can be cut to the room left beside
        // the "more" word.
        std::string joined;
        for (auto& l : lines) joined += (joined.empty() ? "" : " ") + l;
        drawText(dst, fitWords(joined, 13, W - 36 - textWidth(more, 13) - 14), x + 18, y, 13, colDim);
        const double mw = textWidth(more, 13);
        descToggle(s, dst, more, {x + W - 18 - mw - 8, y - 4, mw + 16, 24});
      } else {
        drawText(dst, lines[0], x + 18, y, 13, colDim);
      }
      y += 24;
    }
    slot(playHook.drawActions, s, g, dst, x, y);
    return;
  }
  // The player's own entities keep four lines, so a text of seven ends in " ..." after the fourth
  // and the actions move up. Other entities show their text in full.
  if (lines.size() > 4 && me && e.Owner == me->ID) {
    lines.resize(4);
    lines[3] += " ...";
  }
  size_t kept = 0;
  for (; kept < lines.size(); ++kept) {
    const double top = y + double(kept) * 18;
    if (top > g.h - 20) break;
    drawText(dst, lines[kept], x + 18, top, 13, colDim);
  }
  // The offset counts every line, also those the loop left out near the window's bottom, so the
  // actions' place does not depend on the window's height.
  slot(playHook.drawActions, s, g, dst, x, y + double(lines.size()) * 18 + 6);
}

}  // namespace

// Draws the body for the current selection: an entity first, then an empty cell, else the help
// lines. On the phone it starts near the bottom edge, and half a window higher when a selection's
// sheet is wanted: with a height of 800 that is 728 - 400 + 16 = 344.
void drawSideBody(playScene& s, Game& g, Image& dst, double x) {
  panelState& ps = panelOf(s);
  double y = topBarH;
  if (g.cfg.Mobile) {
    y = g.h - 72;
    if ((s.sel != 0 || s.selCell.ok) && ps.sheetWanted) y -= std::floor(g.h / 2.0);
  }
  y += 16;
  const std::string key = std::to_string(s.sel) + std::to_string(s.selCell.x) + std::to_string(s.selCell.y) +
                          (s.selCell.ok ? "true" : "false");
  // A changed selection starts with its actions unscrolled and its description folded. This has to
  // come before the body is drawn, which reads descMore in the same frame.
  if (key != ps.actKey) {
    ps.actKey = key;
    s.actScroll = 0;
    ps.descMore = false;
  }
  // This may be the last known copy of an entity that has left the held map, so the panel stays
  // filled while followSelection asks for it.
  if (auto e = s.selectedEntity()) {
    sideEntity(s, g, dst, x, y, *e);
  } else if (s.selCell.ok) {
    drawText(dst, lang::T("scene_play.ground"), x + 18, y, 20, colGold);
    drawText(dst, lang::T("scene_play.position_d_d", s.selCell.x, s.selCell.y), x + 18, y + 30, 14, colDim);
    slot(playHook.drawActions, s, g, dst, x, y + 58);
  } else {
    static const char* keys[8] = {"scene_play.nothing_selected", "",
                                  "scene_play.click_a_building_or_a_unit", "scene_play.drag_the_map_to_move_it",
                                  "scene_play.the_mouse_wheel_zooms", "scene_play.w_a_s_d_or_the",
                                  "scene_play.c_jumps_to_your_castle", "scene_play.esc_goes_back_to_the_worlds"};
    double ly = y;
    for (int i = 0; i < 8; ++i) {
      const std::string t = *keys[i] ? lang::T(keys[i]) : "";
      // The second key is empty on purpose of the layout and leaves a blank line; a later line
      // whose translation is empty is skipped without a gap. Eight lines of 22 make 176, and the
      // button below follows 10 further down.
      if (i >= 2 && t.empty()) continue;
      if (!t.empty()) drawText(dst, t, x + 18, ly, 15, i == 0 ? colText : colDim);
      ly += 22;
    }
    slot(playHook.welcomeButton, s, g, dst, x, y + 186);
  }
}

// Returns the left edge and width of the room for the footer's two text lines between the arrow
// button and the icons. An icon rectangle of no width counts as absent. With the panel on the left
// and no icons, the text starts at 8 and ends at W - 52, a width of W - 60.
std::pair<double, double> footerTextSpan(playScene& s, Game& g) {
  const double W = sidePanelW;
  const double x = s.panelLeft ? 0 : g.w - W;
  const double by = g.h - panelFooterH + 7;
  const rect wiki = slot(playHook.wikiIconRect, s, g), fb = slot(playHook.feedbackButtonRect, s, g);
  // Must match the arrow button's rectangle in drawSide, or the text would run into the button.
  const rect side = s.panelLeft ? rect{W - 44, by, 30, 30} : rect{x + 14, by, 30, 30};
  double left = 0;
  if (s.panelLeft) {
    left = 8;
    for (const rect& r : {wiki, fb})
      if (r.w > 0) left = std::max(left, r.x + r.w + 10);
  } else {
    left = x + 54;
  }
  double right = x + W - 8;
  // Only what begins to the right of the text limits it; with the panel on the right, the arrow
  // lies before the text and is passed over.
  for (const rect& r : {wiki, fb, side})
    if (r.w > 0 && r.x > left) right = std::min(right, r.x - 8);
  return {left, std::max(0.0, right - left)};
}

void drawSide(playScene& s, Game& g, Image& dst) {
  if (g.cfg.Mobile) {
    slot(playHook.drawPhoneSheet, s, g, dst);
    return;
  }
  if (deskFrames) {
    drawDeskSide(s, g, dst);
    return;
  }
  const double W = sidePanelW, h = g.h;
  const double x = s.panelLeft ? 0 : g.w - W;
  fillRect(dst, x, topBarH, W, h - topBarH, colPanel);
  fillRect(dst, s.panelLeft ? x + W - 1 : x, topBarH, 1, h - topBarH, colLine);
  drawSideBody(s, g, dst, x);
  // Painted after the body, so that descriptions or actions reaching this far down are covered by
  // the footer.
  fillRect(dst, x, h - panelFooterH, W, panelFooterH, colPanel);
  fillRect(dst, x, h - panelFooterH, W, 1, colLine);
  const double by = h - panelFooterH + 7;
  if (s.panelLeft) {
    if (arrowButton(dst, {W - 44, by, 30, 30}, true, lang::T("scene_play.move_panel_to_the_right"), &s))
      sideSetPanelLeft(s, g, false);
  } else if (arrowButton(dst, {x + 14, by, 30, 30}, false, lang::T("scene_play.move_panel_to_the_left"), &s)) {
    sideSetPanelLeft(s, g, true);
  }
  const auto [left, span] = footerTextSpan(s, g);
  const std::string t1 = serverTimeText(g), t2 = lang::T("scene_update.version_s", std::string(buildNameText));
  auto sizeFor = [span = span](const std::string& t) {
    double sz = 12;
    while (sz > 9 && textWidth(t, sz) > span) sz -= 1;
    return sz;
  };
  // Both lines take the smaller size: if one fits at 12 and the other needs 10, both are drawn at
  // 10. The shrinking stops at 9, and fit handles what is still too wide.
  const double sz = std::min(sizeFor(t1), sizeFor(t2));
  drawText(dst, fit(t1, sz, span), left, h - panelFooterH + 6, sz, colDim);
  drawText(dst, fit(t2, sz, span), left, h - panelFooterH + 23, sz, colDim);
  slot(playHook.drawWikiButton, s, g, dst);
  slot(playHook.drawFeedbackButton, s, g, dst);
}

// Draws the word and flips the folded state on a click. Callers draw the description first, so the
// change shows on the next draw. An open dialog, a modal question or a kit hold blocks the click.
void descToggle(playScene& s, Image& dst, std::string_view word, rect r) {
  drawText(dst, word, r.x + 8, r.y + 4, 13, colGold);
  kit.note(word, r);
  if (!s.dlg && !kit.modalOn() && !kit.hold && clicked(r)) panelOf(s).descMore = !panelOf(s).descMore;
}

void drawStatus(playScene& s, Game& g, Image& dst, rect mapR) {
  // The phone shows the line only for problems, which leaves the map free otherwise.
  if (g.cfg.Mobile && !s.statusNow().second) return;
  std::pair<std::string, RGBA> line;
  if (playHook.statusLine) {
    line = playHook.statusLine(s);
  } else {
    auto [t, bad] = s.statusNow();
    line = {t, bad ? colBad : colDim};
  }
  rect box;
  if (playHook.statusBarRect) {
    box = playHook.statusBarRect(s, g, mapR);
  } else {
    // The upper bound is itself at least 100 because std::clamp needs its bounds in order: a map
    // 90 wide would otherwise give 74 as the limit, below the minimum of 100.
    const double w = std::clamp(textWidth(line.first, 12) + 16, 100.0, std::max(100.0, mapR.w - 16));
    box = {mapR.x + 8, mapR.y + mapR.h - 30, w, 22};
  }
  fillRect(dst, box.x, box.y, box.w, box.h, RGBA{0, 0, 0, 176});
  drawText(dst, fit(line.first, 12, box.w - 16), box.x + 8, box.y + 3, 12, line.second);
}

}  // namespace qm::desk
