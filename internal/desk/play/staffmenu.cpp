// The top right buttons, the staff rights, the staff menu and the quiet
// reports poll.
#include "internal/desk/play/staffmenu.h"

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {
// Turns the signed-in account's roles into yes-or-no rights, and builds from those rights the top
// buttons, the staff menu's rows and the reports poll. Geometry runs in a chain: topKinds gives
// the order, topButton places an index, topRect finds a kind, and the menu and its rows hang from
// that rectangle. drawNavButtons toggles adminOpen, which drawAdminMenu reads and clears. The poll
// and the menu's count share the reports state on the panel. installPanelHooks offers these
// functions to the rest of the scene through playHook.
constexpr auto reportsEvery = std::chrono::seconds(60);
// The row id for the welcome message is negative so that it can sit in one int list with the
// social tab numbers.
constexpr int tabReports = 5, tabBans = 6, tabOnline = 7, rowWelcome = -1;

// Null while the scene has no game; the checks below then come out false and the level 0.
const auth::Account* staffAccount(const playScene& s) { return s.g ? &s.g->me : nullptr; }
bool staffPhone(const playScene& s) { return s.g && s.g->cfg.Mobile; }
}  // namespace

int staffLevel(const playScene& s) {
  const auth::Account* a = staffAccount(s);
  if (!a) return 0;
  auto it = a->Roles.Worlds.find(s.w.ID);
  return it == a->Roles.Worlds.end() ? 0 : it->second;
}

// A role alone is not enough: without two-factor even a super admin gets false. With two-factor, a
// level 2 role passes for 1 and 2 but fails for 3.
bool staffMay(const playScene& s, int level) {
  const auth::Account* a = staffAccount(s);
  return a && a->TwoFactor && (a->Roles.SuperAdmin || staffLevel(s) >= level);
}

// Equality, not a minimum: a level 3 role fails for level 2, while a super admin passes for any
// level.
bool staffAtLevel(const playScene& s, int level) {
  const auth::Account* a = staffAccount(s);
  return a && a->TwoFactor && (a->Roles.SuperAdmin || staffLevel(s) == level);
}

bool staffReader(const playScene& s) { return staffAtLevel(s, 2); }

bool staffSuperAdmin(const playScene& s) {
  const auth::Account* a = staffAccount(s);
  return a && a->TwoFactor && a->Roles.SuperAdmin;
}

bool isSuperAdmin(const playScene& s) { return staffSuperAdmin(s); }

// An account with the staff view whose role lacks two-factor also lands here, since staffMay
// refuses it.
bool staffViewOnly(const playScene& s) {
  const auth::Account* a = staffAccount(s);
  return a && a->StaffView && !staffMay(s, 1);
}

bool mayReadStaffLists(const playScene& s) {
  const auth::Account* a = staffAccount(s);
  return staffMay(s, 1) || (a && a->StaffView);
}

bool adminAny(const playScene& s) { return mayReadStaffLists(s) || staffMay(s, 2); }

// The index in this list is the place counted from the right, which differs from the kind: on the
// phone without staff rights the list is 0, 2, 3, 4, so kind 2 stands at index 1.
std::vector<int> topKinds(const playScene& s) {
  std::vector<int> k{0};
  if (adminAny(s)) k.push_back(1);
  if (staffPhone(s)) k.insert(k.end(), {2, 3, 4});
  return k;
}

rect topButton(const playScene& s, int n) {
  const std::vector<int> k = topKinds(s);
  const double W = s.g ? s.g->w : 0, H = s.g ? s.g->h : 0;
  if (staffPhone(s)) {
    // The phone shares the width equally, with 12 at each edge and gaps of 8. With W 400 and four
    // buttons, b is (400 - 24 - 24) / 4 = 88; index 0 starts at 300 and index 3 at 12.
    const double m = double(k.size());
    const double b = (W - 24 - (m - 1) * 8) / m;
    return {W - 12 - b - (8 + b) * n, H - 72 + 10, b, 52};
  }
  const double sc = W >= 1400 ? 1 : 0.82, gap = W >= 1400 ? 8 : 6;
  // Widths differ by kind, so x walks left over each button up to n. At W 1280 the gear is 40 *
  // 0.82 = 32.8 wide and starts at 1235.2; after a gap of 6 the staff button, 68.88 wide, starts
  // at 1160.32.
  double x = W - 12, wn = 0;
  for (int i = 0; i <= n && i < int(k.size()); ++i) {
    wn = topWidths[k[i]] * sc;
    x -= wn;
    if (i < n) x -= gap;
  }
  return {x, 8, wn, 32};
}

rect topRect(const playScene& s, int kind) {
  const std::vector<int> k = topKinds(s);
  for (size_t i = 0; i < k.size(); ++i)
    if (k[i] == kind) return topButton(s, int(i));
  return {};
}

rect railOrTop(const playScene& s, int plate, int kind) {
  if (staffPhone(s)) return topRect(s, kind);
  return {7, 10 + topBarH + plate * railPitch, 54, railPitch - 6};
}

// The rows follow the rights: a staff-view account gets Reports and Bans, level 3 adds Online but
// not the welcome row, and level 2 or a super admin gets all four. Drawing and menu height both
// use this list, so they agree.
std::vector<int> adminRows(const playScene& s) {
  std::vector<int> rows;
  if (mayReadStaffLists(s)) rows.insert(rows.end(), {tabReports, tabBans});
  if (staffMay(s, 2)) rows.push_back(tabOnline);
  if (staffReader(s)) rows.push_back(rowWelcome);
  return rows;
}

rect adminMenuRect(const playScene& s) {
  const rect t = topRect(s, 1);
  const double ht = double(adminRows(s).size()) * navRowH + 8;
  // The phone's buttons lie at the bottom of the screen, so the menu opens upward there and
  // downward on the desktop.
  const double y = staffPhone(s) ? t.y - ht - 2 : t.y + t.h + 2;
  return {t.x + t.w - 170, y, 170, ht};
}

rect adminRowRect(const playScene& s, int i) {
  const rect m = adminMenuRect(s);
  return {m.x + 4, m.y + 4 + i * navRowH, m.w - 8, navRowH - 2};
}

bool messagesDot(const playScene& s) {
  auto p = s.player();
  return p && p->Unread > 0;
}

// View-only staff get their answer from a hook; those who may act see a dot while the last loaded
// list has open reports.
bool reportsDot(playScene& s) {
  if (staffViewOnly(s)) return slot(playHook.reportsNewToView, s);
  if (!mayReadStaffLists(s)) return false;
  const reportsTab& r = panelOf(s).soc.reps;
  return r.loaded && r.open > 0;
}

void reportsLoad(playScene& s) {
  panelState& ps = panelOf(s);
  reportsTab& r = ps.soc.reps;
  if (r.busy) return;
  const bool quiet = r.quiet;
  // The quiet flag serves one load only: it is taken and cleared here, so a later load by hand
  // shows its errors.
  r.quiet = false;
  r.busy = true;
  r.loadedAt = ps.clock();
  // The answer may arrive after the panel state is gone; the weak pointer lets the callback stop
  // before it touches the scene pointer.
  std::weak_ptr<panelState> keep = s.panelSt;
  playScene* sp = &s;
  // The answer is tagged with the status it was asked for: when the choice
  // changed meanwhile it is dropped and the new choice is asked for, so an
  // old list never shows under a new status.
  const std::string asked = r.status;
  s.command("reports", {{"status", r.status}, {"n", 100}}, [keep, sp, quiet, asked](const game::Result& res) {
    auto st = keep.lock();
    if (!st) return;
    reportsTab& t = st->soc.reps;
    // Cleared before the status check, because the repeated reportsLoad would otherwise return at
    // its busy test.
    t.busy = false;
    if (t.status != asked) return reportsLoad(*sp);
    if (!res.OK) {
      t.failedAt = st->clock();
      if (!quiet) {
        t.err = game::Sentence(res);
        slot(playHook.socialStatus, *sp, t.err, true);
        sp->sayBad(t.err);
      }
      return;
    }
    const nlohmann::json d = jsontext::Parse(res.Data.empty() ? "{}" : res.Data);
    if (!d.is_object()) return;
    t.data = d.dump();
    auto open = d.find("open");
    t.open = open != d.end() && open->is_number_integer() ? open->get<int>() : 0;
    t.loaded = true;
    t.err.clear();
  });
}

void adminPoll(playScene& s) {
  if (!mayReadStaffLists(s)) return;
  panelState& ps = panelOf(s);
  reportsTab& r = ps.soc.reps;
  if (r.busy) return;
  const auto now = ps.clock();
  if (r.loaded && now - r.loadedAt < reportsEvery) return;
  // A default failedAt means no failure yet. Without this wait, a failure before the first
  // successful load would send a new order every frame.
  if (r.failedAt != std::chrono::steady_clock::time_point{} && now - r.failedAt < reportsEvery) return;
  // Must be set before reportsLoad, which reads it at once.
  r.quiet = true;
  if (r.status.empty()) r.status = "open";
  reportsLoad(s);
}

void drawNavButtons(playScene& s, Game& g, Image& dst) {
  auto ticks = [&] {
    empireVisitTick(s);
    forumTick(s);
    adminPoll(s);
  };
  // The phone draws no buttons here but still needs the ticks, so the poll keeps running.
  if (g.cfg.Mobile) {
    ticks();
    return;
  }
  if (!s.player()) return;
  ticks();
  for (int kind : topKinds(s)) {
    if (kind != 1) continue;  // the gear draws with the top bar
    const rect r = topRect(s, kind);
    if (buttonColored(dst, r, "", true, colButton, colButtonH)) panelOf(s).adminOpen = !panelOf(s).adminOpen;
    if (reportsDot(s)) redDot(dst, r);
    const std::string label = lang::T("topbar.admin");
    const double lw = textWidth(label, 15);
    // Centres the label together with 14 for the arrow: a label 40 wide in a button 84 wide starts
    // 15 from its left edge.
    const double lx = r.x + (r.w - lw - 14) / 2;
    drawText(dst, label, lx, r.y + 7, 15, colText);
    const float a = float(lx + lw + 10), b = float(r.y + r.h / 2);
    vecStrokeLine(dst, a - 4, b - 2, a, b + 2, 1.6f, colGold, true);
    vecStrokeLine(dst, a, b + 2, a + 4, b - 2, 1.6f, colGold, true);
  }
}

void drawAdminMenu(playScene& s, Game&, Image& dst) {
  panelState& ps = panelOf(s);
  if (!ps.adminOpen) return;
  const std::vector<int> rows = adminRows(s);
  // The rights can change while the menu is open; with no rows left it closes itself.
  if (rows.empty()) {
    ps.adminOpen = false;
    return;
  }
  const rect m = adminMenuRect(s);
  fillRect(dst, m.x, m.y, m.w, m.h, colPanel);
  strokeRect(dst, m.x, m.y, m.w, m.h, 1, colGold);
  int hit = 0;
  // A separate flag, since the row ids include a negative one and hit alone would not plainly say
  // that a row was clicked.
  bool clickedRow = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const rect rr = adminRowRect(s, int(i));
    if (buttonColored(dst, rr, "", true, colButton, colButtonH)) {
      hit = rows[i];
      clickedRow = true;
      break;
    }
    const int row = rows[i];
    std::string label;
    if (row == rowWelcome)
      label = lang::T("welcome.welcome_message");
    else if (row == tabReports)
      label = ps.soc.reps.open > 0 ? lang::T("social.reports_d", ps.soc.reps.open) : lang::T("social.reports");
    else if (row == tabBans)
      label = ps.soc.bans.waiting > 0 ? lang::T("social.bans_d", ps.soc.bans.waiting) : lang::T("social.bans");
    else
      label = lang::T("social.online");
    drawText(dst, label, rr.x + 12, rr.y + 6, 15, colText);
    if ((row == tabReports && ps.soc.reps.open > 0) || (row == tabBans && ps.soc.bans.waiting > 0)) redDot(dst, rr);
  }
  if (!clickedRow) return;
  ps.adminOpen = false;
  if (hit == rowWelcome) {
    openWelcomeEditor(s);
    return;
  }
  // Choosing the tab that is already showing closes the social panel, so the row works as a
  // switch.
  if (ps.soc.open && ps.soc.tab == hit) {
    ps.soc.open = false;
    return;
  }
  if (playHook.openSocial) {
    playHook.openSocial(s, hit);
  } else {
    ps.soc.open = true;
    ps.soc.tab = hit;
  }
}

}  // namespace qm::desk

#include "internal/desk/play/sidepanel.h"

namespace qm::desk {

// Fills only the empty slots, so a hook set earlier stays in place and a second call changes
// nothing. After a reset of the hooks it must run again for these defaults to return.
void installPanelHooks() {
  playHooks& h = playHook;
  auto fill = [](auto& slotRef, auto fn) {
    if (!slotRef) slotRef = fn;
  };
  fill(h.drawSide, [](playScene& s, Game& g, Image& dst, rect) { drawSide(s, g, dst); });
  fill(h.drawNavButtons, [](playScene& s, Game& g, Image& dst) { drawNavButtons(s, g, dst); });
  fill(h.drawStatus, [](playScene& s, Game& g, Image& dst, rect m) { drawStatus(s, g, dst, m); });
  fill(h.worldEscape, [](playScene& s) { worldEscape(s); });
  fill(h.drawStaffMenu, [](playScene& s, Game& g, Image& dst) { drawAdminMenu(s, g, dst); });
  fill(h.drawGearMenu, [](playScene& s, Game& g, Image& dst) { drawGearMenu(s, g, dst); });
  fill(h.staffMenuOpen, [](playScene& s) { return panelOf(s).adminOpen; });
  fill(h.closeStaffMenu, [](playScene& s) { panelOf(s).adminOpen = false; });
  fill(h.staffMenuRect, [](playScene& s, Game&) { return adminMenuRect(s); });
  fill(h.gearMenuRect, [](playScene& s, Game&) { return gearMenuRect(s); });
  fill(h.topRect, [](playScene& s, Game&, int kind) { return topRect(s, kind); });
  fill(h.messagesDot, [](playScene& s) { return messagesDot(s); });
}

}  // namespace qm::desk
