// The gear button and menu, the in-world options window, the question
// before leaving the world and the scene's last word on Escape.
#include "internal/desk/play/gear.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/game/player.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/standards.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Draws the gear button and its menu, opens the options window as a pop-up and asks before the
// world is left. The button flips s.gearOpen; the menu draws only while that flag is set and acts
// on a pressed row by its index in gearRows. The options window's state is a shared gearOptions
// kept by the side panel, and the pop-up's callbacks hold it weakly. Leaving goes through s.dlg,
// whose Exit button closes the scene and then calls leaveToWorlds, a replaceable function.
std::function<void(Game&)> leaveToWorlds = [](Game& g) { g.setScene(newWorldsScene(g)); };

namespace {
bool gearPhone(const playScene& s) { return s.g && s.g->cfg.Mobile; }

// Limits the notification page to this world and starts its load.
void gearNotifyLoad(playScene& s, gearOptions& o) {
  o.notify.only = s.w.ID;
  o.notify.onlyName = s.w.Name;
  if (playHook.loadNotify) {
    // Raised before the call, because the tab strip reads it to avoid starting a second load.
    // Without a hook it is left as it was.
    o.notify.loading = true;
    playHook.loadNotify(s);
  }
}
}  // namespace

// The ids are what the options window compares to choose a page, so a changed id must change there
// too; the labels are only shown.
std::vector<std::pair<std::string, std::string>> gearPages() {
  return {{"graphics", lang::T("gear.display")},
          {"ui", lang::T("gear.ui")},
          {"audio", lang::T("gear.audio")},
          {"notifications", lang::T("gear.notifications")},
          {"standards", lang::T("gear.community_standards")}};
}

// Wide enough for the longest label plus 40 px, and never under 150: a 120 px label gives 160.
// Right edges line up with the button; the menu opens above it on the phone and below it
// elsewhere.
rect gearMenuRect(const playScene& s) {
  const rect t = topRect(s, 0);
  double mw = 150;
  for (const std::string& row : gearRows) mw = std::max(mw, 40 + textWidth(lang::Of(row), 15));
  const double mh = double(gearRows.size()) * navRowH + 8;
  const double y = gearPhone(s) ? t.y - mh - 2 : t.y + t.h + 2;
  return {t.x + t.w - mw, y, mw, mh};
}

rect gearRowRect(const playScene& s, int i) {
  const rect m = gearMenuRect(s);
  return {m.x + 4, m.y + 4 + i * navRowH, m.w - 8, navRowH - 2};
}

void drawGearIcon(Image& dst, RGBA c, double cx, double cy, double r) {
  // Eight teeth, 45 degrees apart, each running from 0.62 r out to r, so they overlap the ring's
  // outer edge at 0.7 r.
  for (int k = 0; k < 8; ++k) {
    const double a = k * std::numbers::pi / 4;
    vecStrokeLine(dst, float(cx + std::cos(a) * 0.62 * r), float(cy + std::sin(a) * 0.62 * r),
                  float(cx + std::cos(a) * r), float(cy + std::sin(a) * r), float(0.34 * r), c, true);
  }
  // The ring: a stroked circle, its radius and width taken to device pixels.
  const double k = uk;
  engine::Path ring;
  ring.arc(float(cx * k), float(cy * k), float(0.55 * r * k), 0, float(2 * std::numbers::pi));
  ring.close();
  engine::StrokeOptions so;
  so.width = float(0.3 * r * k);
  engine::strokePath(dst, ring, so, c, true);
}

void drawGearButton(playScene& s, Game&, Image& dst) {
  const rect t = topRect(s, 0);
  if (buttonColored(dst, t, "", true, colButton, colButtonH)) {
    // Opening the gear also shuts the castle, troop and admin menus, so they do not stand open
    // together.
    s.nav.castleMenu = false;
    s.nav.troopMenu = false;
    panelOf(s).adminOpen = false;
    s.gearOpen = !s.gearOpen;
  }
  drawGearIcon(dst, s.gearOpen ? colGold : colText, t.x + t.w / 2, t.y + t.h / 2, 9.5);
}

void drawGearMenu(playScene& s, Game&, Image& dst) {
  if (!s.gearOpen) return;
  drawPopFrame(dst, gearMenuRect(s));
  for (size_t i = 0; i < gearRows.size(); ++i) {
    const rect r = gearRowRect(s, int(i));
    if (buttonColored(dst, r, "", true, colButton, colButtonH)) {
      // Closed before the action runs, and the return below leaves the remaining rows undrawn for
      // this frame.
      s.gearOpen = false;
      // The cases follow the order of gearRows. Any row from index 4 on asks to leave the world,
      // so a row inserted earlier needs its case here.
      switch (i) {
        case 0: slot(playHook.openInventory, s); break;
        case 1:
          if (auto p = s.player()) slot(playHook.openProfile, s, p->ID, p->Handle);
          break;
        case 2: openGearOptionsOn(s, "graphics"); break;
        case 3: slot(playHook.openCombatSim, s); break;
        default: askLeaveWorld(s); break;
      }
      return;
    }
    drawText(dst, lang::Of(gearRows[i]), r.x + 12, r.y + r.h / 2 - 10.5, 15, colText);
  }
}

void askLeaveWorld(playScene& s) {
  dialog d;
  d.title = lang::T("gear.leave_this_world");
  for (const std::string& line : wrap(lang::T("gear.do_you_want_to_log_out"), 15, 380)) d.lines.push_back(line);
  playScene* sc = &s;
  d.buttons.push_back({lang::T("gear.exit"), [sc] {
                         // Taken out before close(), so the step after it need not read the scene.
                         Game* g = sc->g;
                         sc->close();
                         if (g) leaveToWorlds(*g);
                       }});
  d.buttons.push_back({lang::T("gear.stay"), nullptr});
  // The frame compares s.dlg with the one it started with, so the click that opens this dialog
  // cannot also press one of its buttons.
  s.dlg = std::make_shared<dialog>(std::move(d));
}

void openGearOptionsOn(playScene& s, std::string_view page) {
  auto o = std::make_shared<gearOptions>();
  o->page = std::string(page);
  // Without a Game there are no settings to read: wd stays empty and the display page draws
  // nothing.
  if (s.g) {
    const prefs pf = loadPrefs(s.g->cfg.StateDir);
    o->wd = std::make_shared<worldDisplay>(
        worldDisplay::fromPrefs(pf, s.g->cfg.StateDir, s.superAdmin, s.g->cfg.Mobile));
    // The page shows and changes the open world's own choices, which the
    // I key may have changed since the settings were read.
    worldDisplay& wd = *o->wd;
    wd.iso = s.iso;
    wd.pack = s.pack;
    wd.seasons = s.seasons;
    wd.season = s.season;
    // Full vision shows as on only for a super admin, whatever the scene's flag says.
    wd.fullVision = s.superAdmin && s.fullVision;
    playScene* sc = &s;
    wd.resetView = [sc] { sc->haveView = false; };
    wd.worldLink = [sc] {
      // The link is read under the scene's lock.
      std::lock_guard lock(sc->mu);
      return sc->conn;
    };
    // Copies the choices back into the scene, where the next map drawing reads the look, pack and
    // season.
    wd.apply = [sc](const worldDisplay& w) {
      sc->iso = w.iso;
      sc->pack = w.pack;
      sc->seasons = w.seasons;
      sc->season = w.season;
      sc->fullVision = w.fullVision;
    };
  }
  panelOf(s).gearOpts = o;
  // Covers a window opened straight on this page; a later switch by tab loads from the strip
  // below.
  if (o->page == "notifications") gearNotifyLoad(s, *o);

  auto pop = std::make_shared<playPop>();
  pop->key = "options";
  pop->title = lang::T("gear.options");
  playScene* sc = &s;
  // Weak, so the panel decides how long the options live: once it lets go, the strip reports no
  // height and the page draws nothing.
  std::weak_ptr<gearOptions> wo = o;
  pop->strip = [sc, wo](Image& dst, double x, double y, double w) -> double {
    auto op = wo.lock();
    if (!op) return 0;
    std::vector<pageTabDef> tabs;
    for (auto& [id, name] : gearPages()) tabs.push_back({id, name});
    const pageTabsResult r = drawPageTabs(dst, x, y, w, tabs, op->page);
    if (!r.pressed.empty()) {
      op->page = r.pressed;
      // Returning to the tab does not load again while a view is held or a load is running.
      if (op->page == "notifications" && !op->notify.view && !op->notify.loading) gearNotifyLoad(*sc, *op);
    }
    return r.h;
  };
  pop->draw = [sc, wo](pane& p) {
    auto op = wo.lock();
    if (!op) return;
    p.gap(2);
    p.kind = "neutral";
    Game& g = *sc->g;
    if (op->page == "ui") {
      sc->drawWorldUI(p);
    } else if (op->page == "audio") {
      slot(playHook.drawAudio, *sc, g, p);
    } else if (op->page == "notifications") {
      slot(playHook.drawNotifyWorld, *sc, g, p);
    } else if (op->page == "standards") {
      drawStandards(p);
    } else if (op->wd) {
      // Reached by "graphics" and by any page id not matched above.
      drawWorldDisplay(g, p, *op->wd, true);
    }
  };
  s.pop = pop;
}

// Escape works in steps: the first press only closes the go-to box, and the next asks to leave.
// With a dialog already up it changes nothing here.
void worldEscape(playScene& s) {
  navState& n = s.nav;
  if (n.gotoOpen) {
    n.gotoOpen = false;
    for (auto* f : {&n.navX, &n.navY})
      if (*f) {
        (*f)->focused = false;
        // The keyboard focus is cleared only if one of these two fields holds it, so another input
        // keeps its own.
        if (kit.focus == (*f)->id) kit.focus.clear();
      }
    return;
  }
  if (!s.dlg) askLeaveWorld(s);
}

}  // namespace qm::desk
