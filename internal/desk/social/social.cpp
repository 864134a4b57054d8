#include "internal/desk/social/social.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/game/errors.h"
#include "core/game/player.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/play/windows.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

std::string socWinKey(int tab) { return "soc." + lowerHandle(socNames[static_cast<size_t>(tab)]); }

bool validTab(int tab) { return tab >= 0 && tab < static_cast<int>(socNames.size()); }

// The account may look at the tab now.
bool tabAllowed(playScene& s, int tab) {
  if (tab == 5 || tab == 6) return mayReadStaffLists(s);
  if (tab == 7) return staffMay(s, 2);
  return validTab(tab);
}

double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

winPref socCur(const socialState& st) { return {st.ox, st.oy, st.w, st.h, st.maximized}; }

void dropArea(socialState& st) {
  if (st.area) st.area->focused = false;
  st.area = nullptr;
}

void closeSocial(playScene& s) {
  panelOf(s).soc.open = false;
  socialState& st = socialOf(s);
  st.moving = st.resizing = false;
  dropArea(st);
}

// The title strip's drag: a click on the strip outside the buttons starts
// it; the window follows the pointer inside the map and is saved on release.
void socialMove(playScene& s, const Game& g, std::span<const rect> held, rect r) {
  socialState& st = socialOf(s);
  if (st.maximized || kit.modalOn()) {
    st.moving = false;
    return;
  }
  if (!st.moving && !st.resizing && grabs(held, r, 48)) {
    st.moving = true;
    st.mv = {pendingClick.x, pendingClick.y, st.ox, st.oy};
  }
  if (!st.moving) return;
  if (!inMouseDown(0)) {
    st.moving = false;
    socPersist(s);
    return;
  }
  const rect m = mapRect(g), d = socialDef(g);
  auto [px, py] = pointer();
  st.ox = std::max(m.x - d.x, std::min(px - st.mv.x + st.mv.ox, m.x + m.w - r.w - d.x));
  st.oy = std::max(m.y - d.y, std::min(py - st.mv.y + st.mv.oy, m.y + m.h - winStrip - r.h - d.y));
}

// The resize grip at the lower right corner; nothing while maximised.
void socialGripDraw(playScene& s, Image& dst, const Game& g, rect r) {
  socialState& st = socialOf(s);
  if (st.maximized) {
    st.resizing = false;
    return;
  }
  drawGrip(dst, r);
  const rect grip{r.x + r.w - gripSize, r.y + r.h - gripSize, gripSize, gripSize};
  if (!st.resizing && !st.moving && !kit.modalOn() && clicked(grip)) {
    st.resizing = true;
    st.rs = {pendingClick.x, pendingClick.y, r.w, r.h};
  }
  if (!st.resizing) return;
  if (!inMouseDown(0)) {
    st.resizing = false;
    socPersist(s);
    return;
  }
  auto [px, py] = pointer();
  st.w = std::max(socMinW, std::min(px - st.rs.x + st.rs.w, g.w - r.x));
  st.h = std::max(socMinH, std::min(py - st.rs.y + st.rs.h, g.h - r.y));
}

// A coordinate link in the window's text: the camera goes there, and the
// window closes once it has.
void refusalDialog(playScene& s, const char* firstLine) {
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("social.message_not_sent");
  d->lines = {lang::Text(firstLine), lang::Text("social.it_was_not_sent_or_saved")};
  d->buttons = {{lang::Text("social.ok"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

void goToCoord(playScene& s, int64_t x, int64_t y) {
  playScene* sp = &s;
  goToLink(s, x, y, [sp] { closeSocial(*sp); });
}

socialState& socialOf(playScene& s) {
  if (!s.soc) s.soc = std::make_shared<socialState>();
  return *s.soc;
}

bool socialIsOpen(playScene& s) { return panelOf(s).soc.open; }

std::array<std::string, 8> socTabLabels(playScene& s) {
  std::array<std::string, 8> out;
  for (int t : {1, 3, 4, 5, 6, 7}) out[static_cast<size_t>(t)] = lang::Of(socNames[static_cast<size_t>(t)]);
  if (auto p = s.player(); p && p->Unread > 0) out[1] = lang::T("social.messages_d", static_cast<int64_t>(p->Unread));
  const socState& c = panelOf(s).soc;
  if (c.reps.open > 0) out[5] = lang::T("social.reports_d", static_cast<int64_t>(c.reps.open));
  if (c.bans.waiting > 0) out[6] = lang::T("social.bans_d", static_cast<int64_t>(c.bans.waiting));
  return out;
}

void openSocial(playScene& s, int tab) {
  if (tab == 0) {
    slot(playHook.openChat, s);
    return;
  }
  socState& c = panelOf(s).soc;
  const bool was = c.open;
  c.open = true;
  s.nav.castleMenu = false;
  if (s.nav.troopMenu) {
    s.nav.troopMenu = false;
    slot(playHook.resetTroopMenu, s);
  }
  setSocialTab(s, tab);
  if (s.g && s.g->cfg.Mobile) socialOf(s).maximized = true;
  // A window just opened must not sit wholly over the research window, nor under it.
  if (!was && s.g && researchOpen(s)) {
    socialState& st = socialOf(s);
    const apartPair p{true, st.maximized, socialRect(s, *s.g), &st.ox, &st.oy,
                      true, techPanelRect(s, *s.g), &buildOf(s).techWin};
    keepVisible(mapRect(*s.g), p, true);
  }
}

void setSocialTab(playScene& s, int tab) {
  socState& c = panelOf(s).soc;
  socialState& st = socialOf(s);
  const bool forum = tab == 2;
  if (forum) {
    c.emp.page = "forum";
    tab = 4;
  }
  if (tab == 0 || !tabAllowed(s, tab)) tab = 1;
  socSwapGeo(s, tab);
  c.tab = tab;
  st.msg.clear();
  st.bad = false;
  dropArea(st);
  kit.focus.clear();
  switch (tab) {
    case 1:
      slot(playHook.mailOpened, s);
      break;
    case 3:
      if (st.rankView.empty()) st.rankView = "players";
      slot(playHook.rankShow, s, st.rankView);
      break;
    case 4:
      slot(playHook.empireReload, s);
      if (forum) {
        st.forum.asked = true;  // the page does not load it a second time
        slot(playHook.forumOpened, s);
      }
      break;
    case 5:
      if (c.reps.status.empty()) c.reps.status = "open";
      reportsLoad(s);
      break;
    case 6:
      slot(playHook.bansFetch, s, false);
      break;
    case 7:
      st.onlineOffset = 0;
      slot(playHook.onlineLoad, s);
      break;
    default:
      break;
  }
  // The Bans label shows the waiting count, so staff ask for it quietly.
  if (mayReadStaffLists(s) && !st.bans.loaded && !st.bans.busy && !st.bans.denied)
    slot(playHook.bansFetch, s, true);
}

bool updateSocial(playScene& s) {
  if (!socialIsOpen(s)) return false;
  mailTabKey(s);
  if (!s.kitUpdated) {
    kit.update();
    s.kitUpdated = true;
  }
  socialState& st = socialOf(s);
  if (st.area) {
    // A kit field that took the focus takes the keyboard from the area.
    if (!kit.focus.empty()) {
      dropArea(st);
    } else {
      st.area->focused = true;
      st.area->update();
    }
  }
  if (!kit.modalOn() && keyJust(engine::Key::Escape)) {
    if (!kit.focus.empty()) kit.focus.clear();
    else if (st.area) dropArea(st);
    else closeSocial(s);
  }
  return true;
}

rect socialBounds(const Game& g) { return winBounds(mapRect(g)); }

rect socialDef(const Game& g) {
  const rect b = socialBounds(g);
  auto [dw, dh] = defaultWinSize(mapRect(g));
  const double w = std::min(std::max(dw, socMinW), b.w), h = std::min(std::max(dh, socMinH), b.h);
  return {b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
}

rect socialRect(playScene& s, const Game& g) {
  const socialState& st = socialOf(s);
  if (st.maximized) return socialBounds(g);
  const rect d = socialDef(g), m = mapRect(g);
  const bool chosen = st.w > 0 && st.h > 0;
  const double ww = chosen ? st.w : d.w, wh = chosen ? st.h : d.h;
  const double w = std::max(std::min(socMinW, g.w - d.x), std::min(ww, g.w - d.x));
  const double h = std::max(std::min(socMinH, g.h - d.y), std::min(wh, g.h - d.y));
  const double x = std::max(m.x, std::min(d.x + st.ox, m.x + m.w - w));
  const double y = std::max(m.y, std::min(d.y + st.oy, m.y + m.h - winStrip - h));
  return {x, y, w, h};
}

void areaBox(playScene& s, pane& p, textArea& a, double h) {
  p.nl();
  const rect r = p.place(std::max(p.w - p.ind, 40.0), h);
  p.nl();
  socialState& st = socialOf(s);
  if (p.hit(r)) {
    st.area = &a;
    kit.focus.clear();
  }
  // Under the feedback form the box keeps its place as the window's box but
  // not the keyboard: the form's own area has it until the form closes.
  a.focused = st.area == &a && kit.focus.empty() && !slot(playHook.feedbackOpen, s);
  if (!paneShowAll && !p.vis(r)) return;
  a.draw(p.dst, blinkOn(), r);
}

bool socialTyping(playScene& s) { return socialIsOpen(s) && s.soc && s.soc->area && s.soc->area->focused; }

void socPersist(playScene& s) {
  socialState& st = socialOf(s);
  const int tab = panelOf(s).soc.tab;
  if (!validTab(tab)) return;
  st.geo[static_cast<size_t>(tab)] = socCur(st);
  if (s.g) saveWin(s.g->cfg.StateDir, socWinKey(tab), socCur(st));
}

void socSwapGeo(playScene& s, int tab) {
  socialState& st = socialOf(s);
  if (!st.geoLoaded) {
    st.geoLoaded = true;
    const prefs p = loadPrefs(s.g ? s.g->cfg.StateDir : std::string());
    for (int t = 0; t < static_cast<int>(socNames.size()); ++t) {
      auto it = p.Windows.find(socWinKey(t));
      if (it == p.Windows.end()) continue;
      winPref w = it->second;
      for (double* v : {&w.OX, &w.OY, &w.W, &w.H}) *v = finiteOr0(*v);
      st.geo[static_cast<size_t>(t)] = w;
    }
  } else if (const int cur = panelOf(s).soc.tab; validTab(cur)) {
    st.geo[static_cast<size_t>(cur)] = socCur(st);
  }
  const winPref& w = st.geo[static_cast<size_t>(tab)];
  st.ox = w.OX, st.oy = w.OY, st.w = w.W, st.h = w.H, st.maximized = w.Max;
  st.moving = st.resizing = false;
}

void drawSocial(playScene& s, Game& g, Image& dst) {
  if (!socialIsOpen(s)) return;
  // Coordinate links in the tabs' text are live only while the window draws.
  playScene* sp = &s;
  coordGo = [sp](int x, int y) { goToCoord(*sp, x, y); };
  struct clearGo {
    ~clearGo() { coordGo = nullptr; }
  } clearAtEnd;

  socState& c = panelOf(s).soc;
  if (c.tab == 0 || !tabAllowed(s, c.tab)) setSocialTab(s, 1);
  socialState& st = socialOf(s);
  const rect r = socialRect(s, g);
  noteLayout(layoutNote::cover, r, clipOf(dst), "social window");  // in front of the chat and the map
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  windowEdge(dst, r.x, r.y, r.w, r.h);
  drawText(dst, socTabLabels(s)[static_cast<size_t>(c.tab)], r.x + 16, r.y + 13, 20, colGold);

  const rect closeR{r.x + r.w - 96, r.y + 10, 84, 32}, maxR{r.x + r.w - 194, r.y + 10, 92, 32};
  const rect held[] = {closeR, maxR};
  socialMove(s, g, held, r);
  const bool free = !kit.modalOn();
  if (button(dst, closeR, lang::Text("social.close"), free)) {
    closeSocial(s);
    return;
  }
  if (button(dst, maxR, lang::Text(st.maximized ? "social.restore" : "social.maximize"), free)) {
    st.maximized = !st.maximized;
    st.resizing = false;
    socPersist(s);
    return;
  }

  const rect body{r.x + 8, r.y + 52, r.w - 16, r.h - 82};
  fillRect(dst, body.x, body.y, body.w, body.h, colBG);
  strokeRect(dst, body.x, body.y, body.w, body.h, 1, colLine);
  switch (c.tab) {
    case 1: slot(playHook.drawMail, s, g, dst, body); break;
    case 3: slot(playHook.drawRank, s, g, dst, body); break;
    case 4: slot(playHook.drawEmpire, s, g, dst, body); break;
    case 5: slot(playHook.drawReports, s, g, dst, body); break;
    case 6: slot(playHook.drawBans, s, g, dst, body); break;
    case 7: slot(playHook.drawOnline, s, g, dst, body); break;
    default: break;
  }
  if (!st.msg.empty())
    drawText(dst, fit(st.msg, 14, r.w - 24), r.x + 14, r.y + r.h - 24, 14, st.bad ? colBad : colGood);
  socialGripDraw(s, dst, g, r);
  kit.endFrame();
  if (kit.modalOn()) drawModal(dst, g.w, g.h);
}

bool linkCode(std::string_view code) { return code == "link_blocked" || code == "chat_link" || code == "mail_link"; }
bool languageCode(std::string_view code) { return code == "profanity" || code == "chat_not_allowed"; }

void linkRefused(playScene& s) { refusalDialog(s, "social.your_message_has_a_link"); }
void languageRefused(playScene& s) { refusalDialog(s, "social.your_message_contains_language_that_is"); }

void sendFailed(playScene& s, const game::Failure& e) {
  const game::Error* api = e.api();
  if (api && linkCode(api->Code)) return linkRefused(s);
  if (api && languageCode(api->Code)) return languageRefused(s);
  socialOf(s).sayBad(restMsg(e));
}

}  // namespace qm::desk
