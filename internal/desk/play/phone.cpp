// The frame of the phone layout: the map rectangle, the top bar, the raised
// sheet, the floating selection card with its buttons, the covering tests
// and the touch grab that decides which touches the map takes.
#include "internal/desk/play/phone.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The bar's four resources in their slots, then the population.
struct phoneRes {
  // Also the key stored in tipRes and handed to the grant dialog, so a tap on the third slot
  // passes "food".
  const char* name;
  const char* pic;
  // A pointer to member lets the bar's loop read each amount straight from the current player
  // record.
  int64_t game::Player::* amount;
};
constexpr std::array<phoneRes, 4> phoneResources{{{"gold", "gold.gif", &game::Player::Gold},
                                                 {"iron", "iron.gif", &game::Player::Iron},
                                                 {"food", "food.gif", &game::Player::Food},
                                                 {"wood", "wood.gif", &game::Player::Wood}}};

// The sheet's top edge: the dock's, raised by half the screen while the sheet is up.
double sheetTop(playScene& s, const Game& g) {
  // On a 1280-high screen this is 1208, or 568 with the sheet up. phoneMapRect derives its bottom
  // edge with the same arithmetic, so the two must change together or the map and the sheet stop
  // meeting.
  double top = g.h - phoneDockH;
  if (hasSelection(s) && panelOf(s).sheetWanted) top -= std::floor(g.h * 0.5);
  return top;
}

// The width of the building room's level badge at this size (a chevron of
// 0.8 × size, a gap, the digits), known before the title is drawn.
double badgeWidth(int level, double size) {
  return level > 0 ? 4 + 0.8 * size + textWidth(std::to_string(level), size) : 0;
}

// The armed mode is cleared first because the card that shows it and can disarm it is not drawn
// while the sheet is up.
void openDetails(playScene& s) {
  phoneOf(s).pmode.clear();
  panelOf(s).sheetWanted = true;
  centreOnSelection(s);
}

}  // namespace

// The shadow goes down first so that the text itself lies on top of it.
void shadowText(Image& dst, std::string_view t, double x, double y, double size, RGBA c) {
  drawText(dst, t, x + 1, y + 1, size, colLabelShadow);
  drawText(dst, t, x, y, size, c);
}

// Created on first use, so callers need no null check and share one state per scene.
phoneState& phoneOf(playScene& s) {
  if (!s.phone) s.phone = std::make_shared<phoneState>();
  return *s.phone;
}

bool hasSelection(const playScene& s) { return s.sel != 0 || s.selCell.ok; }

// At 1280 high the map gets 1160, or 520 above a raised sheet. At 300 high the raised sheet would
// leave 78 - 48 = 30, so the minimum of 100 applies and the rectangle reaches below the sheet's
// top edge.
rect phoneMapRect(playScene& s, const Game& g) {
  double bottom = g.h - phoneDockH;
  if (hasSelection(s) && panelOf(s).sheetWanted) bottom -= std::floor(g.h * 0.5);
  return {0, topBarH, double(g.w), std::max(100.0, bottom - topBarH)};
}

void drawPhoneTopBar(playScene& s, Game& g, Image& dst) {
  const double W = g.w;
  const rect bar{0, 0, W, topBarH};
  drawTex(dst, bar, texIronBar);
  // Shielded before the early return, so the bar is covered even when there is no player record.
  shield(bar);
  const auto p = s.player();
  if (!p) {
    drawText(dst, fit(g.sess.Username, 16, W - 28), 14, 12, 16, colGold);
    return;
  }
  railState& st = railOf(s);
  // Five equal slots, 144 each at a width of 720: four resources, then the population at 4 * S.
  const double S = std::floor(W / 5);
  // Cleared on each draw and set again only by the slot under the pointer, so the tip goes away
  // once the pointer leaves the resources.
  st.tipRes.clear();
  st.tipRect = {0, 0, S, topBarH};
  const auto [px, py] = pointer();
  const bool grant = staffMay(s, grantLevel);
  for (size_t i = 0; i < phoneResources.size(); ++i) {
    const phoneRes& r = phoneResources[i];
    const double L = double(i) * S;
    double x = L + (i == 0 ? 12 : 8);
    if (g.assets) {
      if (Image pic = g.assets->UI(r.pic)) {
        // Pictures at least 76 wide are scaled to a height of 18, smaller ones keep their size: 76
        // × 36 gives k = 0.5 and a width of 38. The max guards the division against a zero height.
        const double k = pic.width() >= 76 ? 18.0 / std::max(1, pic.height()) : 1;
        engine::DrawImageOptions op;
        op.geoM.scale(k, k);
        op.geoM.translate(x, (topBarH - pic.height() * k) / 2);
        op.filter = engine::Filter::linear;
        drawImg(dst, pic, &op);
        x += pic.width() * k + 5;
      }
    }
    // The number gets what the icon left of its slot, less 4 px, so a long amount is cut before
    // the next slot.
    shadowText(dst, fit(fmtNum((*p).*r.amount), 15, L + S - x - 4), x, 14, 15, colText);
    const rect slotR{L, 0, S, topBarH};
    // Half-open on the right: at S = 144 the point x = 144 belongs to iron and not to gold as
    // well.
    if (px >= L && px < L + S && py >= 0 && py < topBarH) {
      st.tipRes = r.name;
      st.tipRect = slotR;
    }
    if (grant && clicked(slotR)) slot(playHook.grantDialog, s, std::string(r.name));
  }
  const std::string pop = lang::T("scene_play.pop_d_d", int64_t(p->Pop), int64_t(p->MaxPop));
  // A maximum of 0 counts as no limit: 50/0 keeps the normal colour, while 30/30 turns to the
  // warning one.
  const bool full = p->MaxPop > 0 && p->Pop >= p->MaxPop;
  shadowText(dst, fit(pop, 14, S - 10), 4 * S + 6, 13, 14, full ? colBad : colText);
  if (slot(playHook.tutRunning, s)) slot(playHook.tutMark, s, "resources", bar);
}

void drawPhoneSheet(playScene& s, Game& g, Image& dst) {
  panelState& ps = panelOf(s);
  if (hasSelection(s) && ps.sheetWanted) {
    const double W = g.w, top = sheetTop(s, g);
    const rect sheet{0, top, W, g.h - top - phoneDockH};
    drawTex(dst, sheet, texIronSheet);
    shield(sheet);
    drawSideBody(s, g, dst, 0);
    // Drawn after the body so the button lies over it. Both kinds of selection are cleared, since
    // either one alone would keep hasSelection true.
    if (bronzeButton(dst, {W - 104, top + 8, 44, 36}, "X", true, false, false)) {
      s.sel = 0;
      s.selCell.ok = false;
      ps.sheetWanted = false;
    }
  }
  // Called in every case: it returns early while the sheet is up, and it resets sheetWanted once
  // the selection is gone.
  drawPhoneSelectCard(s, g, dst);
}

// A 400-wide screen gives 280, a 720-wide one the full 300. The 17 px between the two heights are
// the status row that drawPhoneSelectCard adds.
rect phoneCardRect(playScene& s, Game& g) {
  const double w = std::min(300.0, 0.7 * g.w);
  const double h = slot(playHook.cardStatus, s).empty() ? 136 : 153;
  const double top = playHook.alertBottom ? playHook.alertBottom(s, g) : coordBottom(s);
  return {(g.w - w) / 2, top + 6, w, h};
}

std::vector<phoneCardBtn> phoneCardButtons(playScene& s, rect R, const game::Entity& u) {
  // Attack stays the middle mode when the catalogue is not loaded or does not know the unit's
  // type.
  std::string mid = "attack";
  if (u.Class == "unit" && s.cat)
    if (const auto* o = s.cat->Object(u.Type); o && o->Role == "potionist") mid = "potion";
  // The three buttons share the width after 6 px margins and two 4 px gaps: (300 - 12 - 8) / 3,
  // about 93.3 each.
  const double w = (R.w - 12 - 4 * 2) / 3, y = R.y + R.h - 30;
  // The labels are language keys, which drawPhoneSelectCard translates when it draws the buttons.
  const std::array<std::pair<const char*, std::string>, 3> rows{
      {{"scene_play.card_details", ""},
       {mid == "potion" ? "phoneorders.potion" : "phoneorders.attack", mid},
       {"phoneorders.move", "move"}}};
  std::vector<phoneCardBtn> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows[i].first, rows[i].second, {R.x + 6 + double(i) * (w + 4), y, w, 24}});
  return out;
}

void drawPhoneSelectCard(playScene& s, Game& g, Image& dst) {
  panelState& ps = panelOf(s);
  if (!hasSelection(s)) {
    // Lowered here however the selection was lost, so the next one starts with the card and not
    // with a raised sheet.
    ps.sheetWanted = false;
    return;
  }
  if (!g.cfg.Mobile || ps.sheetWanted) return;
  const rect R = phoneCardRect(s, g);
  shield(R);
  const cardText t = cardLines(s, g);
  fillRect(dst, R.x, R.y, R.w, R.h, colPanel);
  strokeRect(dst, R.x, R.y, R.w, R.h, 1, colGold);
  double y = R.y + 6;
  const double x = R.x + 8;
  const auto e = s.selectedEntity();
  // Level 1 shows no badge; only level 2 and up take room from the title.
  const int level = e && e->Level >= 2 ? e->Level : 0;
  const double badge = level ? badgeWidth(level, 14) + 8 : 0;
  const std::string title = fit(t.title, 15, R.w - 56 - badge);
  drawText(dst, title, x, y, 15, colGold);
  if (level && playHook.drawLevelBadge) playHook.drawLevelBadge(dst, level, colGold, x + textWidth(title, 15) + 8, y + 1, 14);
  if (buttonColored(dst, {R.x + R.w - 42, R.y + 4, 36, 30}, "X", true, colButton, colButtonH)) {
    s.sel = 0;
    s.selCell.ok = false;
    // The remaining rows and buttons belong to the selection just cleared, so this frame draws
    // none of them.
    return;
  }
  y += 24;

  const std::vector<cardFact> facts = cardFacts(s, g);
  if (!facts.empty()) {
    const double fx = R.x + R.w - 124;
    double fy = R.y + 40;
    strokeRect(dst, fx, fy - 5, 118, 6 + 20.0 * double(facts.size()), 1, colLine);
    for (const cardFact& f : facts) {
      double lw = 0;
      if (f.kind == "workers") {
        // The building room draws the person icon; an empty value leaves the icon alone.
        if (playHook.drawFact) playHook.drawFact(dst, "workers", "", "", 12, colDim, fx + 6, fy);
        lw = 12;
      } else {
        drawText(dst, f.label, fx + 6, fy, 11, colDim);
        lw = textWidth(f.label, 11);
      }
      const std::string v = fit(f.value, 12, 100 - lw);
      drawText(dst, v, fx + 112 - textWidth(v, 12), fy, 12, colText);
      fy += 20;
    }
  }
  // Margins and the 66 px label column take 82, the facts column 118 more: on a 300-wide card
  // values get 218, or 100 beside facts.
  const double valueW = R.w - 82 - (facts.empty() ? 0 : 118);
  // An empty value leaves y alone, so the next row moves up instead of leaving a gap.
  auto row = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    drawText(dst, lang::T(key), x, y, 12, colDim);
    drawText(dst, fit(value, 12, valueW), x + 66, y, 12, colText);
    y += 17;
  };
  row("scene_play.owner", t.owner);
  if (!t.owner.empty()) row("scene_play.card_empire", t.empire.empty() ? std::string("-") : t.empire);
  row("scene_play.position", t.position);
  if (const std::string st = slot(playHook.cardStatus, s); !st.empty()) {
    drawText(dst, fit(st, 12, R.w - 16), x, y, 12, colGold);
    y += 17;
  }

  // Must run before the buttons are drawn, or a mode armed for an earlier selection could light
  // one of them.
  phoneModeKeep(s);
  phoneState& ph = phoneOf(s);
  if (auto [ok, unit] = phoneUnit(s); ok) {
    for (const phoneCardBtn& b : phoneCardButtons(s, R, unit)) {
      // Details has an empty mode, which would equal an empty pmode and look pressed whenever
      // nothing is armed.
      const bool on = !b.mode.empty() && b.mode == ph.pmode;
      if (!bronzeButton(dst, b.r, lang::T(b.label), true, false, on)) continue;
      if (b.mode.empty()) {
        openDetails(s);
      } else if (ph.pmode == b.mode) {
        ph.pmode.clear();
      } else {
        ph.pmode = b.mode;
        ph.pmodeFor = s.sel;
      }
    }
    // Details may have raised the sheet in the loop above, in which case the banner is left out.
    if (!ps.sheetWanted) drawPhoneModeBanner(s, dst, R);
    return;
  }
  if (buttonColored(dst, {R.x + 6, R.y + R.h - 30, R.w - 12, 24}, lang::T("scene_play.card_details"), true, colButton,
                    colButtonH))
    openDetails(s);
}

// Uses the same rectangle and button list as the drawing code, so the result matches what is on
// screen. An empty mode finds the Details button.
std::pair<bool, rect> phoneModeButton(playScene& s, Game& g, std::string_view mode) {
  if (!g.cfg.Mobile || !hasSelection(s) || panelOf(s).sheetWanted) return {false, {}};
  auto [ok, unit] = phoneUnit(s);
  if (!ok) return {false, {}};
  for (const phoneCardBtn& b : phoneCardButtons(s, phoneCardRect(s, g), unit))
    if (b.mode == mode) return {true, b.r};
  return {false, {}};
}

void centreOnSelection(playScene& s) {
  if (auto e = s.selectedEntity()) {
    s.cx = e->X;
    s.cy = e->Y;
  } else if (s.selCell.ok) {
    s.cx = s.selCell.x;
    s.cy = s.selCell.y;
  }
}

bool cardCovers(playScene& s, Game& g, int x, int y) {
  // These are the conditions under which drawPhoneSelectCard draws the card; a hidden card must
  // not hold touches.
  if (!g.cfg.Mobile || !hasSelection(s) || panelOf(s).sheetWanted) return false;
  const rect R = phoneCardRect(s, g);
  return R.x <= x && x < R.x + R.w && R.y <= y && y < R.y + R.h;
}

bool sheetCovers(playScene& s, Game& g, int x, int y) {
  return y >= sheetTop(s, g) || cardCovers(s, g, x, y) || moreCovers(s, g, x, y);
}

bool phoneMapGrab(playScene& s, Game& g, int x, int y) {
  // Overlays are tested in logical points, the map rectangle in device points. With g.k = 2 the
  // device x 721 becomes 360.
  const double k = std::max(1.0, g.k);
  const int lx = int(std::floor(x / k)), ly = int(std::floor(y / k));
  const bool current = g.current.get() == &s;
  // The hosted town answers through the town room's wrapper of this slot.
  const bool sareas = slot(playHook.sareasOpen, s);
  // The castle-area screen and the world map decide for themselves, so they come before the
  // general refusals below, which would turn the former down.
  if (current && sareas && g.cfg.Mobile) return slot(playHook.sareasGrab, s, lx, ly);
  if (current && slot(playHook.worldMapOpen, s) && !kit.modalOn() && !s.dlg)
    return slot(playHook.worldMapInner, s, g).has(lx, ly);
  if (!current || s.linkIsDown().first) return false;
  if (slot(playHook.bigWindowOpen, s) || slot(playHook.researchOpen, s) || sareas || panelOf(s).soc.open ||
      s.pop || s.dlg || slot(playHook.feedbackOpen, s) || slot(playHook.welcomeShown, s) || kit.modalOn())
    return false;
  // Compared with the unscaled x and y, because mapRectN is in device pixels.
  const rect N = mapRectN(g);
  if (!(x >= N.x && x < N.x + N.w && y >= N.y && y < N.y + N.h)) return false;
  if (shieldCovers(&g, lx, ly)) return false;
  for (const sceneCovers* c : {&playHook.chatCovers, &playHook.buildCovers, &playHook.navCovers,
                               &playHook.bubbleCovers, &playHook.hintCovers})
    if (slot(*c, s, lx, ly)) return false;
  return !sheetCovers(s, g, lx, ly);
}

}  // namespace qm::desk
