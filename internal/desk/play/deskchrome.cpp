// The framed desktop look around the map: the iron L of rail and bar, the
// rail's entries with their marks, and the desktop side with its footer
// strip, the Details panel and the floating selection card.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The divisor setRailFit uses to share out the window height. deskPlates builds its list without
// consulting it.
constexpr int railSlots = 11;

// A set buildCursor hook replaces the kit's pointer for the rail's hover tests, so tips follow
// whatever position the hook reports.
std::pair<int, int> railPointer(playScene& s) {
  return playHook.buildCursor ? playHook.buildCursor(s) : pointer();
}

void railTip(playScene& s, const std::string& tip, int x, int y) {
  if (sceneNoticeTip && !tip.empty()) sceneNoticeTip(s, tip, x, y);
}

// Returns 0 while the window is closed. The rail compares the result with tabs 1, 3 and 4, so none
// of those entries is lit then.
int socialTabOf(playScene& s) {
  const panelState& ps = panelOf(s);
  return ps.soc.open ? ps.soc.tab : 0;
}

// Toggles the social window on tab: open on it closes it, else opens it there.
void socialTo(playScene& s, int tab) {
  // The menus close on both paths, also when the click only shuts the social window.
  closeMenus(s);
  socState& soc = panelOf(s).soc;
  if (soc.open && soc.tab == tab) {
    soc.open = false;
  } else if (playHook.openSocial) {
    // With the hook set, opening is left wholly to it; the open flag and tab are written here only
    // without it.
    playHook.openSocial(s, tab);
  } else {
    soc.open = true;
    soc.tab = tab;
  }
}

}  // namespace

double chromePulse(double period) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // The modulo keeps t below 1000 seconds. The sine is then lifted into 0..1: a quarter of the way
  // through a period gives 1, three quarters gives 0. The period is a divisor, so it must not be
  // zero.
  const double t = double(ms % 1000000) / 1000.0;
  return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / period);
}

// ---- actions shared by the rail, the footer row and the dock ----

void closeMenus(playScene& s) {
  s.nav.castleMenu = false;
  s.nav.troopMenu = false;
  panelOf(s).adminOpen = false;
  s.gearOpen = false;
}

void toggleWorldMap(playScene& s) {
  // Whether the map is open is asked of the hook each time; no flag is kept here that could drift
  // from it.
  if (slot(playHook.worldMapOpen, s))
    slot(playHook.closeWorldMap, s);
  else
    slot(playHook.openWorldMap, s);
}

void toggleCastleMenu(playScene& s) {
  s.nav.castleMenu = !s.nav.castleMenu;
  // Reset on every flip, so a reopened list starts at its top again.
  s.nav.castleScroll = 0;
}

void toggleTroopMenu(playScene& s) {
  s.nav.troopMenu = !s.nav.troopMenu;
  slot(playHook.resetTroopMenu, s);
  // Runs whether the troop menu was just opened or closed. The reverse does not hold:
  // toggleCastleMenu leaves troopMenu as it is.
  s.nav.castleMenu = false;
}

void askWorldEvents(playScene& s) {
  closeMenus(s);
  // The answer is handled in a callback that holds the scene by reference, so the scene must still
  // exist when it runs.
  s.command("world_events", nlohmann::json::object(), [&s](const game::Result& r) {
    // r.OK is tested first, so the data of a failed answer never reaches applyEvents. An answer
    // that applyEvents turns down gives the same message as a failed one.
    if (!r.OK || !slot(playHook.applyEvents, s, r.Data)) {
      s.sayBad(lang::T("worldevents.the_events_could_not_be_read"));
      return;
    }
    slot(playHook.showGazette, s);
  });
}

// ---- the frame ----

namespace {

constexpr RGBA chromeVeil{11, 9, 6, 88};

// The frame's rail and bar and their veils: the veils go into the rail's and
// the bar's pictures once (the bar's starts over the rail's last columns).
veiledIron chromeIron(double W, double H, double B, double R) {
  // Both veils stop 4 short of the iron's inner edge, where drawChromeL rules its 4 pixel border.
  // The rail's veil ends at R - 4 and the bar's begins there, so they meet without overlapping and
  // no strip is darkened twice.
  return {{{texIronPlain, {0, 0, R, H}}, {texIronPlain, {R, 0, W - R, B}}},
          {{0, 0, R - 4, H}, {R - 4, 0, W - R + 4, B - 4}},
          chromeVeil};
}

// The window size the chrome's iron was last painted aside for.
int ironAheadW = 0, ironAheadH = 0;

}  // namespace

void preparePlayChrome(playScene& s, Game& g) {
  // Mobile has no such frame to prepare, and a window without a size gives nothing to paint for.
  if (g.cfg.Mobile || g.w <= 0 || g.h <= 0) return;
  applyLayout(g, nullptr);  // the metrics the first frame lays out with
  const double R = deskFrames ? railW : 0;
  std::vector<veiledIron> sets;
  // The rail's veil is R - 4 wide, so a rail of 4 or less leaves nothing to veil. drawChromeL
  // makes the same test before it asks for the veiled pictures.
  if (R > 4) sets.push_back(chromeIron(g.w, g.h, topBarH, R));
  // The panels of the first frame: the build menu's, the area minimap's and
  // the footer's; none where a skin draws the panels.
  if (deskFrames && !skinLook("ui.panel.window", "normal").second) {
    // fillRect draws a panel of that colour and size as the iron panel.
    if (const rect b = slot(playHook.buildPanelAhead, s, g); b.w >= 200 && b.h >= 120)
      sets.push_back(ironPanelSet(b));
    if (!s.iso && playHook.areaMiniRect) sets.push_back(ironPanelSet(playHook.areaMiniRect(s, g)));
    // The same rectangle drawDeskSide gives to drawIronPanel for the footer; the two must be
    // changed together for the prepared picture to match.
    sets.push_back(ironPanelSet({g.w - sidePanelW, g.h - panelFooterH, sidePanelW, panelFooterH}));
  }
  // The rail's plates, their shadows and the lit plate (drawDeskRail).
  std::vector<ironPart> plates;
  if (deskFrames) {
    // Must come before the plate is measured, because its height is railPitch - 6: a pitch of 68
    // gives 62. One plate size serves the whole rail, since drawDeskRail draws all entries equally
    // large.
    setRailFit(g.h);
    const rect plate{7, topBarH + 10, 54, railPitch - 6};
    if (!skinLook("ui.button", "normal").second)
      for (texKind k : {texShadow, texBronze, texBronzeSel}) plates.push_back({k, plate});
  }
  // Remembered so that drawChromeL can tell when the window no longer has the size this metal was
  // painted for.
  ironAheadW = g.w, ironAheadH = g.h;
  prepareMetalAside(sets, plates);
}

void drawChromeL(Image& dst, double W, double H, double B, double R) {
  // What was painted aside for a window of another size is not wanted now.
  if (ironAheadW != 0 && (W != ironAheadW || H != ironAheadH)) {
    // Zeroing the size afterwards makes this happen once per preparation: 0 means that nothing is
    // held for a size, and the test above then fails on later frames.
    dropMetalAside();
    ironAheadW = ironAheadH = 0;
  }
  // A soft shadow on the map side of the bar and the rail, nine lines one pixel thick, fading
  // outwards from alpha 54 at i = 1 to 6 at i = 9.
  for (int i = 1; i <= 9; ++i) {
    const RGBA sh{0, 0, 0, uint8_t(60 - 6 * i)};
    fillRect(dst, R, B + i - 1, W - R, 1, sh);
    fillRect(dst, R + i - 1, B, 1, H - B, sh);
  }
  constexpr RGBA veil = chromeVeil;
  // Where the veiled pictures cannot be, each is drawn and veiled in place.
  const veiledIron iron = chromeIron(W, H, B, R);
  // The R test comes first, so drawVeiledIron is not tried without a real rail. The fallback
  // paints the same iron and veils directly, and skips the rail's part when R is 0.
  if (R <= 4 || !drawVeiledIron(dst, iron.parts, iron.veils, iron.c)) {
    if (R > 0) drawTex(dst, {0, 0, R, H}, texIronPlain);
    drawTex(dst, {R, 0, W - R, B}, texIronPlain);
    if (R > 4) fillRect(dst, 0, 0, R - 4, H, veil);
    fillRect(dst, R - 4, 0, W - R + 4, B - 4, veil);
  }
  // The border takes up the last 4 pixels of the iron: one dark, one bronze, two dark. Each line
  // starts one step further in and down than the one before, so the upright and level strokes join
  // as nested corners. Without a rail a is -4, and the level lines simply begin left of the
  // window.
  const double a = R - 4, b = B - 4;
  constexpr RGBA dark{13, 10, 6, 255}, bronze{154, 125, 58, 255};
  if (R > 0) {
    fillRect(dst, a, b, 1, H - b, dark);
    fillRect(dst, a + 1, b + 1, 1, H - b - 1, bronze);
    fillRect(dst, a + 2, b + 2, 2, H - b - 2, dark);
  }
  fillRect(dst, a, b, W - a, 1, dark);
  fillRect(dst, a + 1, b + 1, W - a - 1, 1, bronze);
  fillRect(dst, a + 2, b + 2, W - a - 2, 2, dark);
  fillRect(dst, 0, 0, W, 1, {184, 154, 82, 144});
}

// ---- the rail ----

void setRailFit(double h) { railPitch = std::clamp((h - (topBarH + 10) - 8 + 6) / railSlots, 44.0, 68.0); }

// The order is a contract with drawDeskRail, which picks the house picture, special tips and marks
// by index: 1 build, 2 castles, 3 army, 5 events, 6 quests, 7 messages, 9 empire. An entry
// inserted among the first ten shifts those marks onto the wrong plates. The actions hold the
// scene by reference, so the list must not outlive it.
std::vector<railPlate> deskPlates(playScene& s, Game& g) {
  std::vector<railPlate> v;
  const int tab = socialTabOf(s);
  auto popOpen = [&s](std::string_view key) { return s.pop && s.pop->key == key; };
  v.push_back({lang::T("deskchrome.map"), slot(playHook.worldMapOpen, s), drawMapIcon, [&s] { toggleWorldMap(s); }});
  // Has no icon of its own: drawDeskRail puts the house sprite on this plate. It is lit while the
  // build menu is not minimised.
  v.push_back({lang::T("deskchrome.build"), !s.buildMin, nullptr, [&s] {
                 if (playHook.setBuildMin)
                   playHook.setBuildMin(s, !s.buildMin);
                 else
                   s.buildMin = !s.buildMin;
               }});
  v.push_back({lang::T("deskchrome.castles"), s.nav.castleMenu, drawCastleIcon,
               [&s] { toggleCastleMenu(s); }});
  v.push_back({lang::T("deskchrome.army"), s.nav.troopMenu, drawArmyIcon, [&s] { toggleTroopMenu(s); }});
  v.push_back({lang::T("deskchrome.research"), slot(playHook.researchOpen, s), playHook.researchIcon, [&s] {
                 if (slot(playHook.researchOpen, s))
                   slot(playHook.closeResearch, s);
                 else
                   slot(playHook.openResearch, s);
               }});
  // Never lit, since the entry sends a request instead of toggling a window.
  v.push_back({lang::T("deskchrome.events"), false, drawEventsIcon, [&s] { askWorldEvents(s); }});
  // popOpen is captured by copy because the action runs after this function has returned; a
  // reference to the local would dangle.
  v.push_back({lang::T("deskchrome.quests"), popOpen("quests"), drawQuestIcon, [&s, popOpen] {
                 if (popOpen("quests")) {
                   s.pop = nullptr;
                 } else {
                   closeMenus(s);
                   slot(playHook.showQuestLog, s);
                 }
               }});
  v.push_back({lang::T("topbar.messages"), tab == 1, drawMailIcon, [&s] { socialTo(s, 1); }});
  v.push_back({lang::T("topbar.rankings"), tab == 3, drawRankIcon, [&s] { socialTo(s, 3); }});
  v.push_back({lang::T("topbar.empire"), tab == 4, drawEmpireIcon, [&s] { socialTo(s, 4); }});
  // Builds a toggle for a popup known by its key. The key is kept as a bare pointer in the action,
  // so pass a string literal or something that lives as long. Icon and opener are copied.
  auto popEntry = [&](std::string label, const char* key, const std::function<void(Image&, RGBA, rect)>& icon,
                      const sceneFn& open) {
    v.push_back({std::move(label), popOpen(key), icon, [&s, popOpen, key, open] {
                   if (popOpen(key)) {
                     s.pop = nullptr;
                   } else {
                     closeMenus(s);
                     slot(open, s);
                   }
                 }});
  };
  // Daily goes in before the packs entry, so the latter sits at index 11 when both are on and at
  // 10 when Daily is off. The badge tests in drawDeskRail depend on this.
  if (slot(playHook.dailyOn, s)) popEntry(lang::T("dailywindow.daily"), "daily", playHook.dailyIcon, playHook.openDaily);
  if (slot(playHook.packsOn, s))
    popEntry(lang::Of(slot(playHook.packsLabel, s)), "packs", playHook.packsIcon, playHook.openPacks);
  (void)g;
  return v;
}

void drawDeskRail(playScene& s, Game& g, Image& dst) {
  const auto p = s.player();
  if (!p) return;
  // Both ticks run before deskPlates, so the list is built from the state they leave behind.
  slot(playHook.tickPacks, s);
  slot(playHook.tickDaily, s);
  const auto [px, py] = railPointer(s);
  const std::vector<railPlate> plates = deskPlates(s, g);
  const bool daily = slot(playHook.dailyOn, s);
  const int64_t house = buildPictureID(s, g);
  // A click is only noted in the loop and carried out at the end. Actions change menus and popups,
  // and running one midway would draw the remaining entries from a different state than the first
  // ones.
  std::function<void()> act;
  for (size_t i = 0; i < plates.size(); ++i) {
    const railPlate& pl = plates[i];
    const double y = topBarH + 10 + double(i) * railPitch, h = railPitch - 6;
    const rect r{7, y, 54, h};
    if (bronzeButton(dst, r, "", true, false, pl.lit)) act = pl.act;
    if (px >= 7 && px <= 61 && py >= y && py < y + h) {
      std::string tip = pl.label;
      // Castles and army replace the plain label in the tip: the first adds the number of castles,
      // the second uses another wording.
      if (i == 2) tip = lang::T("nav.castles_d", int64_t(p->Castles.size()));
      if (i == 3) tip = lang::T("footericons.troops");
      railTip(s, tip, px, py);
    }
    const RGBA ic = pl.lit ? colLightGold : colText;
    // Shifts icon and label with the plate's height. At pitch 68 the plate is 62 high and the icon
    // starts 9 below its top; at 49 the height is 43 and the offset is 3; at 44 it shrinks to
    // about 1.4.
    const double iy = y + 3 + (h - 43) * 6 / 19;
    if (i == 1) {
      if (house != 0) drawSpriteIn(g, dst, house, {21, iy, 26, 26});
    } else if (pl.icon) {
      pl.icon(dst, ic, {20, iy, 28, 26});
    }
    // Marks by entry: 5 events, 6 quests, 7 messages, 9 empire, then Daily and Activity.
    if (i == 6) drawQuestBadge(s, dst, r);
    if ((i == 7 && slot(playHook.messagesDot, s)) || (i == 5 && slot(playHook.eventsDot, s)) ||
        (i == 9 && empireDot(s)))
      redDot(dst, r);
    if (i == 10 && daily) slot(playHook.drawDailyBadge, s, dst, r);
    // Index 11 can only be the packs entry. Index 10 is that entry when Daily is off, hence the
    // second half of the test.
    if (i >= 10 && (i == 11 || !daily)) slot(playHook.drawPacksBadge, s, dst, r);
    const double lw = textWidth(pl.label, 11), lx = 7 + (54 - lw) / 2;
    drawText(dst, pl.label, lx + 1, iy + 32, 11, colLabelShadow);
    drawText(dst, pl.label, lx, iy + 31, 11, ic);
  }
  // These repeat the loop's geometry for entries 2 and 3, so a change to the plate's offset or
  // height has to be made here too.
  const rect castles{7, topBarH + 10 + 2 * railPitch, 54, railPitch - 6};
  const rect army{7, topBarH + 10 + 3 * railPitch, 54, railPitch - 6};
  // A red frame around the castles entry while any castle is threatened. Its alpha swings between
  // 70 and 255, the most the byte can hold.
  if (!s.nav.threatCastles.empty())
    strokeRect(dst, 5, topBarH + 10 + 2 * railPitch - 2, 58, railPitch - 2, 3,
               {255, 48, 48, uint8_t(70 + int(185 * chromePulse(2.4)))});
  drawNavCounts(s, dst, castles, army);
  slot(playHook.drawExposurePulse, s, dst, army);
  if (act) act();
}

int64_t buildPictureID(playScene& s, Game& g) {
  if (!s.cat || !g.assets) return 0;
  for (const auto& [id, o] : s.cat->Objects)  // ordered by id: the first fitting one is the smallest
    if (o.Kind == "building" && o.Role == "house" && g.assets->Sprite(id)) return id;
  return 0;
}

void drawSpriteIn(Game& g, Image& dst, int64_t type, rect box) {
  if (!g.assets) return;
  Image spr = g.assets->Sprite(type);
  if (!spr || spr.width() <= 0) return;
  // The scale comes from the sprite's width alone. A 52 by 40 sprite in a 26 by 26 box gets k =
  // 0.5, becomes 26 by 20 and is moved down by 3 to sit centred.
  const double k = std::min(box.w, box.h) / spr.width();
  engine::DrawImageOptions op;
  // Scaling has to come before the translation; the other way round the box position would be
  // scaled as well.
  op.geoM.scale(k, k);
  op.geoM.translate(box.x + (box.w - spr.width() * k) / 2, box.y + (box.h - spr.height() * k) / 2);
  op.filter = engine::Filter::linear;
  drawImg(dst, spr, &op);
}

void drawQuestIcon(Image& dst, RGBA c, rect r) {
  const float x = float(r.x), y = float(r.y), w = float(r.w), h = float(r.h);
  vecStrokeRect(dst, x + 8, y + 6, w - 16, h - 10, 1.8f, c, true);
  vecStrokeLine(dst, x + 6, y + 6, x + w - 6, y + 6, 2.6f, c, true);
  vecStrokeLine(dst, x + 6, y + h - 4, x + w - 6, y + h - 4, 2.6f, c, true);
  // The exclamation mark stays gold whatever colour is passed in; only the scroll's outline
  // follows the lit state.
  vecStrokeLine(dst, x + w / 2, y + 11, x + w / 2, y + h - 12, 2.2f, colGold, true);
  vecDrawFilledCircle(dst, x + w / 2, y + h - 8, 1.4f, colGold, true);
}

void drawQuestBadge(playScene& s, Image& dst, rect r) {
  const auto states = slot(playHook.questStates, s);
  if (states.empty()) return;
  // One completed quest is enough for the pulsing frame and the dot. The chip below counts all
  // listed quests, completed or not.
  if (std::find(states.begin(), states.end(), "complete") != states.end()) {
    strokeRect(dst, r.x - 2, r.y - 2, r.w + 4, r.h + 4, 3, {246, 200, 58, uint8_t(90 + int(165 * chromePulse(1.6)))});
    redDot(dst, r);
  }
  const std::string n = std::to_string(states.size());
  // At least 16 wide, so a single digit gets a square chip: a text of 6 would need 14 and gets 16,
  // one of 12 gets 20. The chip is placed from its right edge, 3 beyond the plate, so longer
  // numbers grow to the left.
  const double w = std::max(textWidth(n, 11) + 8, 16.0);
  const double cx = r.x + r.w - w + 3, cy = r.y - 3;
  fillRect(dst, cx, cy, w, 16, {26, 20, 12, 240});
  strokeRect(dst, cx, cy, w, 16, 1, colGold);
  drawText(dst, n, cx + (w - textWidth(n, 11)) / 2, cy + 1, 11, colGold);
}

// ---- the desktop side ----

void drawDeskSide(playScene& s, Game& g, Image& dst) {
  const double W = sidePanelW, h = g.h, x = g.w - W;
  slot(playHook.drawAreaMini, s, g, dst);
  const double top = h - panelFooterH;
  drawIronPanel(dst, {x, top, W, panelFooterH});
  const double span = W - 102;
  const std::string when = serverTimeText(g);
  const std::string ver = lang::T("scene_update.version_s", std::string(buildNameText));
  // Steps down from 12 to 9 until the text fits. Text still too wide at 9 is left to fit when it
  // is drawn.
  auto sizeFor = [span](const std::string& t) {
    double z = 12;
    while (z > 9 && textWidth(t, z) > span) z -= 1;
    return z;
  };
  // Both lines take the smaller of the two sizes, so time and version look alike.
  const double z = std::min(sizeFor(when), sizeFor(ver));
  drawText(dst, fit(when, z, span), x + 16, top + 6, z, colDim);
  drawText(dst, fit(ver, z, span), x + 16, top + 23, z, colDim);
  slot(playHook.drawWikiButton, s, g, dst);
  slot(playHook.drawFeedbackButton, s, g, dst);
  // The Details panel and the card exclude each other. The selection stays while the panel is
  // open, so closing the panel brings the card back.
  if (s.detailsOpen) {
    fillRect(dst, x, topBarH, W, h - topBarH - panelFooterH, colPanel);
    drawSideBody(s, g, dst, x);
    // Hangs outside the panel, over the map, which is why deskSideCovers tests this square
    // separately.
    const rect close{x - 36, topBarH + 8, 32, 32};
    const bool hit = bronzeButton(dst, close, "", true, false, false);
    drawText(dst, "x", close.x + (close.w - textWidth("x", 16)) / 2, close.y + 6, 16, colText);
    if (hit) {
      s.detailsOpen = false;
      pendingClick.ok = false;  // spent: what the panel uncovers is drawn later
    }
  } else if (s.sel != 0 || s.selCell.ok) {
    drawDeskCard(s, g, dst);
  }
}

namespace {

double cardAlertBottom(playScene& s, Game& g) {
  return playHook.alertBottom ? playHook.alertBottom(s, g) : coordBottom(s);
}

}  // namespace

rect deskCardRect(playScene& s, Game& g) {
  // The extra 22 make room for the status line. drawDeskCard reads the height back to decide
  // whether to draw that line, so these two values and its threshold of 105 belong together.
  const double h = slot(playHook.cardStatus, s).empty() ? 104 : 126;
  double top = cardAlertBottom(s, g) + 8;
  const rect c = coordBoxRect(s), m = mapRect(g);
  // Centres the 340 wide card under the coordinate box, kept 8 inside the map. With a map from 68
  // to 868 and the box centred on 900, 730 is cut to 520. On a map too narrow for both margins,
  // the left one wins.
  const double left = std::max(m.x + 8, std::min(c.x + c.w / 2 - 170, m.x + m.w - 8 - 340));
  // The world-event banner beside the quest panel may stand in the card's
  // band: the card goes below it rather than under it.
  if (const rect e = slot(playHook.eventBanner, s, g);
      e.w > 0 && e.h > 0 && e.x < left + 340 && left < e.x + e.w && e.y < top + h && top < e.y + e.h)
    top = e.y + e.h + 8;
  // Tested after the banner may have pushed the card down, so a banner can also send it to the
  // foot.
  if (m.y + m.h < top + h) return deskCardFoot(s, g);
  return {left, top, 340, h};
}

// This form is always 104 high, so a card placed here shows no status line even when there is one.
rect deskCardFoot(playScene& s, Game& g) {
  const rect mini = slot(playHook.areaMiniRect, s, g);
  // Starts 10 left of the area minimap and 12 above the footer.
  rect r{mini.x - 10 - 340, g.h - panelFooterH - 12 - 104, 340, 104};
  if (!slot(playHook.bigWindowOpen, s)) {
    const rect chat = slot(playHook.chatRect, s, g, mapRect(g));
    // Keeps 10 clear of the chat; otherwise the card goes above the minimap with right edges
    // aligned. If the minimap starts at 900, the card starts at 550, and a chat ending at 560
    // makes it move. The chat is not considered while a big window is open.
    if (r.x < chat.x + chat.w + 10) {
      r.y = mini.y - 8 - 104;
      r.x = mini.x + mini.w - 340;
    }
  }
  return r;
}

void drawDeskCard(playScene& s, Game& g, Image& dst) {
  const rect R = deskCardRect(s, g);
  const double x = R.x, y = R.y, w = R.w, a = x + 18;
  drawIronPanel(dst, R);
  const cardText t = cardLines(s, g);
  const auto e = s.selectedEntity();
  // Level 1 and selections without an entity count as 0, which leaves out the badge and the room
  // kept for it.
  const int level = e && e->Level >= 2 ? e->Level : 0;
  const double badgeW = level ? textWidth(std::to_string(level), 18) + 10 : 0;
  // The text starts at x + 18, so w - 164 ends it 10 before the Details button at x + w - 136. The
  // badge's width comes off as well, because it follows the title on the same line.
  const std::string title = fit(t.title, 20, w - 164 - badgeW);
  drawText(dst, title, a, y + 12, 20, colLightGold);
  if (level && playHook.drawLevelBadge)
    playHook.drawLevelBadge(dst, level, colLightGold, a + textWidth(title, 20) + 10, y + 14, 18);
  if (!t.owner.empty()) {
    std::string o = t.owner;
    if (!t.empire.empty()) o += " [" + t.empire + "]";
    drawText(dst, fit(o, 13, w - 164), a, y + 40, 13, colText);
  }
  drawText(dst, t.position, a, y + 60, 13, colDim);
  const std::vector<cardFact> facts = cardFacts(s, g);
  if (!facts.empty() && playHook.factWidth && playHook.drawFact) {
    double total = 0;
    for (const auto& f : facts) total += playHook.factWidth(f.kind, f.label, f.value, 12);
    total += 12.0 * double(facts.size() - 1);
    // Right-aligned with 12 between chips: two chips of 60 and 70 total 142 and start at x + 180
    // on a 340 wide card. If that would run into the position text, the row starts 12 after it
    // instead.
    double fx = x + w - 18 - total;
    if (!t.position.empty()) fx = std::max(fx, a + textWidth(t.position, 13) + 12);
    // drawFact's return value is the step to the next chip, so it has to agree with factWidth for
    // the row to end where it was measured.
    for (const auto& f : facts) fx += playHook.drawFact(dst, f.kind, f.label, f.value, 12, colDim, fx, y + 62) + 12;
  }
  if (e && e->MaxHP > 0) {
    // The MaxHP test above rules out a division by zero, and the clamp keeps the bar within its
    // frame when HP is negative or above the maximum. 40 of 100 fills 121.6 of the 304 pixels.
    const double frac = std::clamp(double(e->HP) / e->MaxHP, 0.0, 1.0);
    fillRect(dst, a, y + 84, w - 36, 8, {53, 43, 30, 255});
    fillRect(dst, a, y + 84, (w - 36) * frac, 8, mapDraw.hpColour ? mapDraw.hpColour(frac) : colGood);
    strokeRect(dst, a, y + 84, w - 36, 8, 1, colLine);
  }
  if (R.h > 105) drawText(dst, fit(slot(playHook.cardStatus, s), 13, w - 36), a, y + 101, 13, colLightGold);
  const rect det{x + w - 136, y + 14, 100, 34}, close{x + w - 30, y + 8, 22, 22};
  if (kit.recording) {
    kit.note("Details", det);
    kit.note("x", close);
  }
  const bool openDet = bronzeButton(dst, det, lang::T("deskchrome.details"), true, true, false);
  const bool shut = bronzeButton(dst, close, "", true, false, false);
  drawText(dst, "x", close.x + (close.w - textWidth("x", 14)) / 2, close.y + 2, 14, colText);
  if (openDet) s.detailsOpen = true;
  if (shut) {
    // Both have to be cleared, since either one alone keeps the card on screen.
    s.sel = 0;
    s.selCell.ok = false;
  }
  // The click that opened the panel or closed the card is spent: what moves
  // under the pointer with it (the quest panel beside the panel) is drawn
  // later in this frame and must not take the same click.
  if (openDet || shut) pendingClick.ok = false;
}

// Mirrors the rectangles of drawDeskSide and drawDeskCard. When one of them moves, it must move
// here too, or points on the panel are taken for the map and the reverse.
bool deskSideCovers(playScene& s, Game& g, int px, int py) {
  if (!deskFrames || g.cfg.Mobile) return false;
  const double W = sidePanelW, h = g.h, x = g.w - W;
  if (rect{x, h - panelFooterH, W, panelFooterH}.has(px, py)) return true;
  if (s.detailsOpen && (rect{x, topBarH, W, h - topBarH - panelFooterH}.has(px, py) ||
                        rect{x - 36, topBarH + 8, 32, 32}.has(px, py)))
    return true;
  if (slot(playHook.areaMiniCovers, s, px, py)) return true;
  // Follows drawDeskSide's choice: the card counts only while the Details panel is closed and
  // something is selected. Its place is worked out last, after the simpler tests.
  return !s.detailsOpen && (s.sel != 0 || s.selCell.ok) && deskCardRect(s, g).has(px, py);
}

}  // namespace qm::desk
