// The console's frame: update and draw, the top menu, the narrow layout,
// the pop-up window, the privacy switch and the split view.
#include "internal/desk/console/frame/frame.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <fmt/core.h>

#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {

bool escapePressed() { return keyJust(engine::Key::Escape); }

// Returns whether a field had the focus. Callers pair it with Escape, so that the first press only
// leaves the field and the next one closes the window or the page.
bool blurField() {
  if (kit.focus.empty()) return false;
  if (auto f = kit.fields.find(kit.focus); f != kit.fields.end()) f->second.focused = false;
  kit.focus.clear();
  return true;
}

namespace {

// Tabs 2 and 8 live inside the Worlds page.
int asTopTab(int t) { return t == tabNewWorld || t == tabHistory ? tabWorlds : t; }

bool inMenu(const adminTopItem& it, int t) { return std::find(it.menu.begin(), it.menu.end(), t) != it.menu.end(); }

// A plain button of the frame: colButton with colButtonH under the pointer.
bool frameButton(Image& dst, rect r, std::string_view label, bool enabled) {
  return buttonColored(dst, r, label, enabled, colButton, colButtonH);
}

}  // namespace

// Gives the index in adminTop of the entry that holds tab t, either as its own page or in its
// menu. Tabs inside the Worlds page count as Worlds; a tab found nowhere gives -1, which callers
// must check before indexing.
int groupOf(int t) {
  t = asTopTab(t);
  for (int i = 0; i < static_cast<int>(adminTop.size()); ++i)
    if (adminTop[i].page == t || inMenu(adminTop[i], t)) return i;
  return -1;
}

// Adds up the counts of the ban_waiting alerts: two such alerts with counts 2 and 3 give 5. The
// sum is kept in 64 bits and clamped to 0 to 2^30, so the cast to int cannot overflow.
int bansWaiting(const adminScene& s) {
  int64_t n = 0;
  for (const auto& a : s.alerts)
    if (a.is_object() && js(a.value("kind", json())) == "ban_waiting") n += wholeOf(jn(a.value("count", json())));
  return static_cast<int>(std::clamp<int64_t>(n, 0, 1 << 30));
}

std::string tabLabel(const adminScene& s, int t) {
  // An index outside the table gives an empty label instead of a read past adminTabNames.
  if (t < 0 || t >= adminTabCount) return "";
  if (t == tabBans)
    if (int n = bansWaiting(s); n > 0) return fmt::format("Bans ({})", n);
  if (t == tabAlerts && !s.alerts.empty()) return fmt::format("Alerts ({})", s.alerts.size());
  return adminTabNames[t];
}

std::string topLabel(const adminScene& s, int i) {
  const adminTopItem& it = adminTop[i];
  if (it.page >= 0) return it.label;
  // The entry whose menu holds the current tab names it after a colon, and tabLabel already adds
  // any count. The other menus show the waiting bans themselves, as the tab is out of sight there.
  if (groupOf(s.tab) == i) return it.label + ": " + tabLabel(s, s.tab);
  if (inMenu(it, tabBans))
    if (int n = bansWaiting(s); n > 0) return fmt::format("{} ({})", it.label, n);
  return it.label;
}

// The 30 extra pixels of a menu entry make room for the arrow that drawArrow puts 18 px from the
// right edge. Labels change with counts and with the tab, so widths are worked out anew on each
// call.
double topButtonWidth(const adminScene& s, int i, double pad) {
  return textWidth(topLabel(s, i), 15) + pad + (adminTop[i].page < 0 ? 30 : 0);
}

bool adminTopDot(const adminScene& s, int i) {
  const adminTopItem& it = adminTop[i];
  if (it.page >= 0) return false;
  for (int t : it.menu) {
    if (t == tabBans && bansWaiting(s) > 0) return true;
    if (t == tabAlerts && !s.alerts.empty()) return true;
  }
  return false;
}

namespace {
// The 6 px gap goes before every button but the first, so the width has no gap at its end.
double oneRowWidth(const adminScene& s, double pad) {
  double w = 0;
  for (int i = 0; i < static_cast<int>(adminTop.size()); ++i) w += topButtonWidth(s, i, pad) + (i ? 6 : 0);
  return w;
}
}  // namespace

// Finds the widest padding, from 30 down to 8 in steps of 2, with which all top buttons fit in one
// row. The row starts at x 24 and may be W - 174 wide, so it ends at W - 150 at the latest, 26 px
// before the Refresh button at W - 124. If even 8 is too wide, 8 is returned and tabRows breaks
// the row.
double tabPad(const adminScene& s, double W) {
  double pad = 30;
  while (pad > 8 && oneRowWidth(s, pad) > W - 174) pad -= 2;
  return std::max(pad, 8.0);
}

// Counts the rows of top buttons and gives the padding to draw them with. The wrapping here must
// stay the same as in draw's button loop, because draw takes the bar's height and the start of the
// page from this count.
tabRowsResult tabRows(const adminScene& s, double W) {
  double pad = tabPad(s, W);
  if (oneRowWidth(s, pad) <= W - 174) return {1, pad};
  // Once several rows are needed, the tight padding gains nothing, so the buttons get 14 again.
  pad = 14;
  int rows = 1;
  double x = 0;
  bool first = true;
  for (int i = 0; i < static_cast<int>(adminTop.size()); ++i) {
    double w = topButtonWidth(s, i, pad);
    // Only the first row shares its line with Refresh: at W 1000 it may be 826 px wide, and later
    // rows 952.
    double limit = rows == 1 ? W - 174 : W - 48;
    if (!first && x + w > limit) {
      ++rows;
      x = 0;
    }
    x += w + 6;
    first = false;
  }
  return {rows, pad};
}

// Three bars of 11, 7 and 3 px, each 2 px further in and 2 px lower than the one before, form a
// triangle that points down.
void drawArrow(Image& dst, RGBA c, rect r) {
  double x = r.x + r.w - 18, y = r.y + r.h / 2 - 3;
  fillRect(dst, x, y, 11, 2, c);
  fillRect(dst, x + 2, y + 2, 7, 2, c);
  fillRect(dst, x + 4, y + 4, 3, 2, c);
}

void drawBanIcon(Image& dst, RGBA c, rect r) {
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2, rad = r.w / 2 - 1;
  // 126 small squares at steps of 0.05 radian go once around the circle, close enough together to
  // look like a line.
  for (int k = 0; k * 0.05 < 6.2832; ++k) {
    double a = k * 0.05;
    fillRect(dst, cx + rad * std::cos(a) - 1, cy + rad * std::sin(a) - 1, 2, 2, c);
  }
  // 0.7 is about the cosine of 45 degrees, so the diagonal bar ends on the ring.
  for (double i = -0.7 * rad; i <= 0.7 * rad; i += 1) fillRect(dst, cx + i - 1, cy + i - 1, 2, 2, c);
}

// For a 1600 by 900 window this gives x 160, y 100, 1280 by 770. The window ends 30 px above the
// bottom edge at any height.
rect popupRect(double W, double H) {
  if (W < 760) return {12, 100, W - 24, H - 130};
  return {W * 0.1, 100, W * 0.8, H - 130};
}

// Replaces the running scene or signs out, so update and draw return straight after calling it.
void leaveAdmin(Game& g) {
  if (g.cfg.AdminApp) return g.signOut();
  g.setScene(newHomeScene(g));
}

// ---- the scene's tick ----

adminOverlay* adminScene::openOverlay() {
  if (!adminAreas.activeOverlay) return nullptr;
  adminOverlay* o = adminAreas.activeOverlay(*this);
  return o && o->overlayOpen() ? o : nullptr;
}

// Escape goes to the topmost thing first: the overlay, then the menu, then the pop-up window, and
// last the console itself. Each of these steps returns early, so one press does one thing. While
// an overlay or a pop-up handles the tick, neither the alerts' reload nor the tab's own tick is
// reached.
void adminScene::update(Game& game) {
  kit.update();
  if (adminOverlay* o = openOverlay(); o && !kit.modal) {
    if (escapePressed() && !blurField()) o->closeTopOverlay();
    return;
  }
  if (menuOn && escapePressed()) {
    menuOn = false;
    return;
  }
  if (updatePopup()) return;
  if (!kit.modal && !kit.hold && escapePressed()) {
    // blurField must come first: in the admin app Escape still leaves a field, but it does not
    // sign out.
    if (!blurField() && !game.cfg.AdminApp) {
      leaveAdmin(game);
      return;
    }
  }
  if (std::chrono::steady_clock::now() - alertsAt > std::chrono::seconds(60)) loadAlerts();
  if (adminTabs[tab].tick) adminTabs[tab].tick(*this);
}

// ---- the status line ----

std::string adminScene::place() {
  std::string at = std::to_string(tab);
  if (gpop) return at + "|gp." + gpop->key;
  if (tab == tabScaling && adminAreas.scalingPopupOpen && adminAreas.scalingPopupOpen(*this)) return at + "|scaling";
  if (tab == tabWorlds && adminAreas.worldPopupKey)
    if (std::string k = adminAreas.worldPopupKey(*this); !k.empty()) return at + "|w." + k;
  if (openOverlay()) at += "|editor";
  return at;
}

// A call that ends late can pass the place it was started from; if the user has moved on since,
// the message is dropped rather than shown on the wrong page. Without at, the message belongs to
// the place shown now.
void adminScene::say(std::string text, bool bad, std::optional<std::string> at) {
  if (at && *at != place()) return;
  status = std::move(text);
  statusBad = bad;
  statusAt = place();
}

double statusLineX(Game& g) {
  // The version corner stands at the window's bottom left: the line begins
  // to its right, so that neither is drawn over the other.
  auto [x, y] = versionCorner(g);
  const double corner = std::max(textWidth(lang::T("scene_update.version_s", buildNameText), 12),
                                 textWidth(serverTimeText(g), 12));
  return std::max(24.0, x + corner + 24);
}

// ---- the pop-up window ----

bool adminScene::popupOpen() {
  if (gpop) return true;
  if (tab == tabScaling) return adminAreas.scalingPopupOpen && adminAreas.scalingPopupOpen(*this);
  if (tab == tabWorlds) return adminAreas.worldPopupKey && !adminAreas.worldPopupKey(*this).empty();
  return false;
}

// Returns true when the pop-up has used up this tick, so that update goes no further. Under a
// modal it returns false and leaves Escape alone.
bool adminScene::updatePopup() {
  if (!popupOpen() || kit.modal) return false;
  if (gpop) {
    if (escapePressed() && !blurField()) closePop();
    return true;
  }
  // The scaling window handles its own keys; its hook decides whether the page below gets its
  // tick.
  if (tab == tabScaling) return adminAreas.scalingPopupUpdate && adminAreas.scalingPopupUpdate(*this);
  if (escapePressed() && adminAreas.closeWorldPopup) adminAreas.closeWorldPopup(*this);
  return true;
}

// Darkens the page, draws the window and returns the area for its content, or nullopt in the frame
// in which Close is pressed. The caller must then close the window itself and draw nothing into
// it. The content starts 4 px below the 50 px title bar and ends 6 px above the window's lower
// edge.
std::optional<rect> popupFrame(Image& dst, double W, double H, const std::string& title) {
  fillRect(dst, 0, 0, W, H, {0, 0, 0, 170});
  // The darkened page lies behind the window on purpose.
  noteLayout(layoutNote::cover, {0, 0, W, H}, clipOf(dst), "console window");
  rect r = popupRect(W, H);
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  fillRect(dst, r.x, r.y, r.w, 50, colPanel2);
  strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
  // The title is cut to r.w - 150 so that it ends 28 px before the Close button.
  drawText(dst, fit(title, 22, r.w - 150), r.x + 16, 112, 22, colGold);
  rect close{r.x + r.w - 106, 109, 92, 32};
  if (kit.recording) kit.note("Close", close);
  if (frameButton(dst, close, "Close", !kit.modal)) return std::nullopt;
  return rect{r.x + 6, 154, r.w - 12, r.h - 60};
}

void adminScene::drawGenericPopup(Image& dst, double W, double H) {
  if (!gpop) return;
  auto content = popupFrame(dst, W, H, gpop->title);
  if (!content) return closePop();
  // The page's draw may close or replace the pop-up: keep what it draws with.
  adminPop open = *gpop;
  pane p = beginPane(dst, "gp." + open.key, *content);
  if (open.draw) open.draw(*this, p);
  p.end();
}

void adminScene::drawWorldPopup(Image& dst, double W, double H) {
  std::string key = adminAreas.worldPopupKey ? adminAreas.worldPopupKey(*this) : "";
  // draw notes whether a pop-up is open before the page is drawn, so the window may be gone by the
  // time this runs.
  if (key.empty()) return;
  std::string name = adminAreas.worldPopupName ? adminAreas.worldPopupName(*this) : "";
  static const std::map<std::string, std::string, std::less<>> titles = {
      {"logs", "Logs of "},         {"plan", "Launch plan: "},
      {"items", "Items: "},         {"rules", "Rules: "},
      {"staff", "Add or change staff: "}, {"queues", "Queue sizes: "},
      {"trains", "Training times: "}, {"access", "Premium access: "},
      {"hunger", "Hunger: "},
  };
  // A key without a title here still gets its window, headed by the world's name alone.
  auto t = titles.find(key);
  auto content = popupFrame(dst, W, H, (t != titles.end() ? t->second : "") + name);
  if (!content) {
    if (adminAreas.closeWorldPopup) adminAreas.closeWorldPopup(*this);
    return;
  }
  pane p = beginPane(dst, "w.pop." + key, *content);
  if (!adminAreas.worldPopupDraw || !adminAreas.worldPopupDraw(*this, key, p))
    p.dim(fmt::format("Nothing to show for \"{}\".", key));
  p.end();
}

// ---- the privacy switch ----

void adminScene::drawPrivacyToggle(Image& dst) {
  std::string label = hide ? "Hide confidential: ON" : "Hide confidential: OFF";
  rect r{150, 16, textWidth(label, 15) + 30, 30};
  if (frameButton(dst, r, label, !kit.modal && !kit.hold)) setHide(!hide);
  if (hide) strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
}

// The lambda takes on by value because the save may run after this call has returned.
void adminScene::setHide(bool on) {
  hide = on;
  kit.wrap.clear();
  // The switch shows in this frame; the setting is written aside, since a
  // synced save can take longer than a frame. A failed save still switches.
  savePrefsSoon(g.cfg.StateDir, [on](prefs& p) { p.HideConfidential = on; });
}

// ---- the top menu ----

void adminScene::drawTopMenu(Image& dst, rect button, rect bar, double pad) {
  // A menuAt of -1 belongs to the narrow layout's menu and must not be used as an index.
  if (menuAt < 0 || menuAt >= static_cast<int>(adminTop.size())) return;
  const adminTopItem& it = adminTop[menuAt];
  double w = topButtonWidth(*this, menuAt, pad);
  // The list is as wide as its longest label and never narrower than the button it hangs from.
  for (int t : it.menu) w = std::max(w, textWidth(tabLabel(*this, t), 15) + pad);
  rect list{button.x, button.y + 36, w, 34.0 * static_cast<double>(it.menu.size()) + 6};
  fillRect(dst, list.x, list.y, list.w, list.h, colPanel);
  strokeRect(dst, list.x, list.y, list.w, list.h, 1, colGold);
  for (size_t k = 0; k < it.menu.size(); ++k) {
    int t = it.menu[k];
    rect b{list.x + 3, list.y + 3 + 34.0 * static_cast<double>(k), w - 6, 30};
    bool hit = frameButton(dst, b, tabLabel(*this, t), t != tab && !kit.modal);
    if ((t == tabBans && bansWaiting(*this) > 0) || (t == tabAlerts && !alerts.empty())) redDot(dst, b);
    if (t == tab) strokeRect(dst, b.x, b.y, b.w, b.h, 2, colGold);
    if (hit) {
      openTab(t);
      // openTab has changed the tab that the rest of the loop compares with, so the drawing stops
      // here.
      return;
    }
  }
  // A click beside the list closes the menu. Clicks on the bar are left out because the menu
  // buttons there switch the menu themselves.
  if (pendingClick.ok && !list.has(pendingClick.x, pendingClick.y) && !bar.has(pendingClick.x, pendingClick.y))
    menuOn = false;
}

// ---- the narrow layout ----

std::pair<bool, double> adminScene::drawNarrowBar(Image& dst, double W) {
  bool enabled = !kit.modal && !kit.hold;
  drawText(dst, "Admin", 24, 12, 26, colGold);
  if (frameButton(dst, {W - 124, 12, 100, 34}, g.cfg.AdminApp ? "Sign out" : "Back", enabled)) return {true, 0};
  if (frameButton(dst, {W - 226, 12, 96, 34}, "Refresh", enabled)) {
    openTab(tab);
    loadAlerts();
  }
  std::string label = tabLabel(*this, tab);
  if (int gi = groupOf(tab); gi >= 0 && adminTop[gi].page < 0) label = adminTop[gi].label + ": " + label;
  rect b{24, 54, W - 48, 38};
  if (frameButton(dst, b, label, enabled)) {
    menuOn = !menuOn;
    // -1 marks the one menu that lists all pages, as opposed to a menu of a single top entry; draw
    // uses it to close this menu when the window grows wide.
    menuAt = -1;
  }
  drawArrow(dst, colText, b);
  strokeRect(dst, b.x, b.y, b.w, b.h, 2, colGold);
  return {false, 100};
}

void adminScene::drawNarrowMenu(Image& dst, double W) {
  int rows = 0;
  for (const auto& it : adminTop) rows += it.page >= 0 ? 1 : 1 + static_cast<int>(it.menu.size());
  // Each page and each group heading takes 36 px, and the 50 hold the privacy button. With 10 rows
  // the panel reaches from 96 to 506 and the button from 464 to 496.
  rect panel{24, 96, W - 48, 36.0 * rows + 50};
  fillRect(dst, panel.x, panel.y, panel.w, panel.h, colPanel);
  strokeRect(dst, panel.x, panel.y, panel.w, panel.h, 1, colGold);
  double y = 100;
  bool enabled = !kit.modal && !kit.hold;
  // Draws one page row, moves y on and returns whether it was pressed. The callers stop at a hit,
  // since the tab has just changed.
  auto tabRow = [&](int t) {
    rect b{28, y, W - 56, 32};
    bool hit = frameButton(dst, b, tabLabel(*this, t), t != tab && enabled);
    if (t == tab) strokeRect(dst, b.x, b.y, b.w, b.h, 2, colGold);
    y += 36;
    if (hit) openTab(t);
    return hit;
  };
  for (const auto& it : adminTop) {
    if (it.page >= 0) {
      if (tabRow(it.page)) return;
      continue;
    }
    drawText(dst, it.label, 34, y + 8, 14, colDim);
    y += 36;
    for (int t : it.menu)
      if (tabRow(t)) return;
  }
  if (frameButton(dst, {28, y + 4, W - 56, 32}, hide ? "Hide confidential: ON" : "Hide confidential: OFF", enabled))
    setHide(!hide);
  // The page button toggles the menu by itself, so a click on it does not count as one outside the
  // panel.
  rect pageButton{24, 54, W - 48, 38};
  if (pendingClick.ok && !panel.has(pendingClick.x, pendingClick.y) && !pageButton.has(pendingClick.x, pendingClick.y))
    menuOn = false;
}

// Divides the area a between a list and the chosen page. From 900 px on both stand side by side;
// below that the list fills the area until something is chosen, and then the page does, under a
// back button. It goes by roomW, which draw sets before the page is drawn. In the frame of a press
// on the back button showPage is still true, so the caller must cope with back having cleared the
// choice.
splitResult splitView(adminScene& s, Image& dst, bool chosen, const std::string& backLabel,
                      const std::function<void()>& back, rect a, double lw) {
  splitResult out;
  if (s.roomW < 900 && !chosen) {
    out.list = {a.x + 1, a.y + 1, a.w - 2, a.h - 2};
    out.showList = true;
    return out;
  }
  if (s.roomW < 900) {
    if (frameButton(dst, {a.x + 6, a.y + 4, 200, 32}, "< " + backLabel, !kit.modal && !kit.hold) && back) back();
    out.page = {a.x + 1, a.y + 38, a.w - 2, a.h - 39};
    out.showPage = true;
    return out;
  }
  fillRect(dst, a.x + lw + 4, a.y + 1, 1, a.h - 2, colLine);
  out.list = {a.x + 1, a.y + 1, lw, a.h - 2};
  // With a.x 24, a.w 1552 and lw 300 the list covers 25 to 325, the line stands at 328 and the
  // page covers 332 to 1575, one pixel inside the border.
  out.page = {a.x + lw + 8, a.y + 1, a.w - lw - 9, a.h - 2};
  out.showList = out.showPage = true;
  return out;
}

// ---- the scene's draw ----

void adminScene::draw(Game& game, Image& dst) {
  auto masked = withMask(hide);
  // Every way out of the draw clears the section and the hold.
  struct frameEnd {
    ~frameEnd() {
      kit.section.clear();
      kit.hold = false;
    }
  } ending;
  const double W = game.w, H = game.h;
  // The status line is the page's: another page or window shown now empties it.
  if (std::string at = place(); at != statusAt) {
    status.clear();
    statusBad = false;
    // statusAt already holds the new place when the hook runs, so the hook is given the old one.
    std::string from = std::exchange(statusAt, std::move(at));
    if (adminAreas.placeLeft) adminAreas.placeLeft(*this, from);
  }
  const bool popup = popupOpen();
  adminOverlay* overlay = openOverlay();
  // Holds the frame's own buttons while a window or an overlay lies above them. The value is
  // changed several times below, once for each layer, so the order of the drawing steps matters.
  kit.hold = popup || overlay;
  roomW = W;
  const int group = groupOf(tab);
  fillRect(dst, 0, 0, W, H, colBG);

  double top = 0, pad = 0;
  rect bar, openButton;
  bool enabled = !kit.modal && !kit.hold;
  if (W < 900) {
    auto [leave, y] = drawNarrowBar(dst, W);
    if (leave) return leaveAdmin(game);
    top = y;
  } else {
    // The narrow page menu left open by a window grown past 900 px.
    if (menuOn && menuAt < 0) menuOn = false;
    drawText(dst, "Admin", 24, 14, 28, colGold);
    drawPrivacyToggle(dst);
    if (frameButton(dst, {W - 124, 14, 100, 34}, game.cfg.AdminApp ? "Sign out" : "Back", enabled))
      return leaveAdmin(game);
    auto rows = tabRows(*this, W);
    pad = rows.pad;
    double x = 24, y = 56;
    int row = 1;
    for (int i = 0; i < static_cast<int>(adminTop.size()); ++i) {
      const adminTopItem& it = adminTop[i];
      double w = topButtonWidth(*this, i, pad);
      // Same limits as in tabRows. The test x > 24 keeps a button that is wider than the row from
      // opening an empty row before itself.
      if (x > 24 && x - 24 + w > (row == 1 ? W - 174 : W - 48)) {
        x = 24;
        y += 38;
        ++row;
      }
      rect b{x, y, w, 34};
      std::string label = topLabel(*this, i);
      if (it.page < 0) {
        if (frameButton(dst, b, label, enabled)) {
          // A second press on the same button closes its menu; a press on another one moves the
          // menu there. With menu 2 open, pressing 3 leaves menuOn true and sets menuAt to 3.
          menuOn = !(menuOn && menuAt == i);
          menuAt = i;
        }
        drawArrow(dst, colText, b);
      } else if (frameButton(dst, b, label, enabled && it.page != tab)) {
        openTab(it.page);
      }
      if (adminTopDot(*this, i)) redDot(dst, b);
      if (i == group) strokeRect(dst, b.x, b.y, b.w, b.h, 2, colGold);
      // Kept for drawTopMenu, which runs last so that the list lies above the page.
      if (menuOn && menuAt == i) openButton = b;
      x += w + 6;
    }
    if (frameButton(dst, {W - 124, 56, 100, 34}, "Refresh", enabled)) {
      openTab(tab);
      loadAlerts();
    }
    // One row gives a bar of 34 px and a page from 98; each further row adds 38 to both.
    bar = {24, 56, W - 48, 34 + 38.0 * (rows.rows - 1)};
    top = 98 + 38.0 * (rows.rows - 1);
  }

  top = drawAlerts(dst, top, W);
  // An open menu now holds the page as well, so that a click on the list does not also press
  // something under it. The menu buttons above had to stay usable and were drawn before this.
  kit.hold = popup || overlay || menuOn;
  if (group >= 0)
    if (auto k = sectionKinds.find(adminTop[group].label); k != sectionKinds.end()) kit.section = k->second;
  // The 34 px left free at the bottom hold the status line, which is drawn at H - 28.
  rect page{24, top, W - 48, H - top - 34};
  fillRect(dst, page.x, page.y, page.w, page.h, colPanel);
  strokeRect(dst, page.x, page.y, page.w, page.h, 1, colLine);
  if (adminTabs[tab].draw)
    adminTabs[tab].draw(*this, dst, page);
  else
    drawText(dst, "This page comes in a later build.", page.x + 16, page.y + 16, 15, colDim);
  // A button of the page that opened a window has taken this frame's click;
  // the window is drawn below in the same frame, and the click must not
  // reach whatever of it lies under that button too.
  if (!popup && popupOpen()) pendingClick.ok = false;

  // The status line.
  std::string line = status;
  RGBA c = statusBad ? colBad : colGood;
  if (line.empty() && pending > 0) {
    line = "Working...";
    c = colDim;
  }
  if (!line.empty()) {
    const double x = statusLineX(game);
    drawText(dst, fit(line, 14, W - 24 - x), x, H - 28, 14, c);
  }

  // The pop-up's controls work again unless an overlay lies on top of it.
  kit.hold = overlay != nullptr;
  // gpop is read afresh, so a generic pop-up opened by the page shows in this frame. The other two
  // go by popup from the start of the draw and show from the next frame on.
  if (gpop)
    drawGenericPopup(dst, W, H);
  else if (popup && tab == tabScaling && adminAreas.scalingPopupDraw)
    adminAreas.scalingPopupDraw(*this, dst, W, H);
  else if (popup)
    drawWorldPopup(dst, W, H);
  if (overlay) overlay->drawOverlays(*this, dst, W, H);
  // The hold must be off here, or drawNarrowMenu would draw all its buttons disabled.
  kit.hold = false;
  if (menuOn) {
    if (W < 900)
      drawNarrowMenu(dst, W);
    else
      drawTopMenu(dst, openButton, bar, pad);
  }
  kit.endFrame();
  // The modal is drawn last, over windows and menus alike.
  if (kit.modal) drawModal(dst, W, H);
}

}  // namespace qm::desk
