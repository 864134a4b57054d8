// The coordinate box, the go-to pane, the castle menu and the late pass of
// the navigation menus over the map.
#include "internal/desk/play/nav.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/notice_text.h"
#include "internal/desk/play/places.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using engine::Key;
using json = nlohmann::json;

// The castle menu takes the time for its pulse through this object, so replacing it sets the phase
// of the pulse. It must never be empty: calling an empty std::function throws.
std::function<std::chrono::steady_clock::time_point()> navClock = [] { return std::chrono::steady_clock::now(); };

namespace {

// The menu's height, its scroll limit and its drawing loop all use this number and must agree on
// it.
constexpr int navMenuRows = 12;

bool navPhone(const playScene& s) { return s.g && s.g->cfg.Mobile; }

// Creates the field on the first call and hands back the same one afterwards, so typed text and
// focus last from frame to frame.
field& navFieldMade(std::optional<field>& f, const char* label) {
  if (!f) {
    f.emplace();
    f->label = label;
    f->max = 7;
  }
  return *f;
}

void navMakeFields(playScene& s) {
  navFieldMade(s.nav.navX, "X");
  navFieldMade(s.nav.navY, "Y");
}

// The fields do not exist until navMakeFields has run, so each is tested before it is read.
bool navFocused(const playScene& s) {
  return (s.nav.navX && s.nav.navX->focused) || (s.nav.navY && s.nav.navY->focused);
}

void navUnfocus(playScene& s) {
  if (s.nav.navX) s.nav.navX->focused = false;
  if (s.nav.navY) s.nav.navY->focused = false;
}

// Cells are whole numbers; the camera's halves go away from zero.
int64_t navRound(double v) { return static_cast<int64_t>(std::llround(v)); }

// The whole text must be one number: "12a" stops the parse before its end and gives nothing, as do
// empty text and a value too large for 64 bits.
std::optional<int64_t> navNumber(const std::string& t) {
  int64_t v = 0;
  if (t.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// The answer of "goto": an object whose keys, where present, have their types.
bool navReadGoto(const std::string& raw, int64_t& x, int64_t& y, bool& moved) {
  json d = jsontext::Parse(raw);
  if (!d.is_object()) return false;
  auto num = [&](const char* k, int64_t& out) {
    auto it = d.find(k);
    // An absent or null key counts as read and leaves the caller's starting value, so an empty
    // object yields 0, 0 and not moved.
    if (it == d.end() || it->is_null()) return true;
    // Fractions are refused even when whole: 12 passes, 12.0 does not.
    if (!it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
  };
  auto it = d.find("moved");
  if (it != d.end() && !it->is_null()) {
    if (!it->is_boolean()) return false;
    moved = it->get<bool>();
  }
  // A bad x stops the reading before y, and moved may already be set by then, so callers use the
  // outputs only after a true answer.
  return num("x", x) && num("y", y);
}

rect navFootIcon(playScene& s, int slotNo) {
  return playHook.footIconRect ? playHook.footIconRect(s, *s.g, slotNo) : rect{};
}

void navTip(Image& dst, rect btn, std::string_view tip, bool leftAligned) {
  const double w = textWidth(tip, 12) + 14;
  // A tip that is not left-aligned ends at the button's right edge and grows leftwards.
  const double x = leftAligned ? btn.x : btn.x + btn.w - w;
  const double y = btn.y + btn.h + 4;
  fillRect(dst, x, y, w, 22, colBG);
  strokeRect(dst, x, y, w, 22, 1, colLine);
  drawText(dst, tip, x + 7, y + 4, 12, colText);
}

void navButtonBox(Image& dst, rect r, bool hover) {
  fillRect(dst, r.x, r.y, r.w, r.h, hover ? colButtonH : colButton);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
}

}  // namespace

// ---- geometry ----

rect coordBoxRect(playScene& s) {
  // The pane, the bookmark buttons and the click cover are all placed from this rectangle, so a
  // change here moves them together. The scene's game pointer must be set.
  const double w = s.g->w;
  if (navPhone(s)) {
    // On the phone the box drops by 54 while the quest list is shown.
    const double down = slot(playHook.questListShown, s) ? 54 : 0;
    return {(w - 112) / 2, topBarH + 6 + down, 112, coordH};
  }
  return {w / 2 - 84, topBarH + 6, 168, coordH};
}

rect bugButtonRect(playScene& s) {
  if (deskFrames) return {8, 8, 32, 32};
  const rect box = coordBoxRect(s);
  return {navPhone(s) ? 12.0 : mapRect(*s.g).x + 268, box.y, coordH, coordH};
}

rect gotoPaneRect(playScene& s) {
  const rect b = coordBoxRect(s);
  if (navPhone(s)) {
    // The pane keeps 12 free on each side up to a width of 420: a screen 400 wide gives 376
    // starting at 12, one 800 wide gives 420 starting at 190.
    const double pw = std::min(double(s.g->w) - 24, 420.0);
    return {(s.g->w - pw) / 2, b.y + b.h + 8, pw, 112};
  }
  // Half of the width 250 is 125, which centres the pane under the box.
  return {b.x + b.w / 2 - 125, b.y + b.h + 4, 250, 68};
}

// Gives the lower edge of the open pane, or else that of the box, even when the box itself is
// hidden.
double coordBottom(playScene& s) {
  if (gotoPaneShown(s) && s.nav.gotoOpen) {
    const rect p = gotoPaneRect(s);
    return p.y + p.h;
  }
  const rect b = coordBoxRect(s);
  return b.y + b.h;
}

bool gotoPaneShown(playScene& s) {
  if (!s.player()) return false;
  return !slot(playHook.gotoHidden, s);
}

bool coordCovers(playScene& s, int x, int y) {
  const rect b = coordBoxRect(s);
  // The box is widened on both sides by the gap of 6 and a button's width, so the bookmark buttons
  // and the gaps beside them count as covered too.
  if (y >= b.y && y < b.y + b.h && x >= b.x - 6 - coordH && x < b.x + b.w + 6 + coordH) return true;
  return s.nav.gotoOpen && gotoPaneRect(s).has(x, y);
}

// mouseOnMap asks this through the hook, with the cursor already divided by the interface scale. A
// true answer keeps right-click orders, wheel zoom and the start of a drag off the map, so a menu
// drawn here needs its test here as well.
bool navCovers(playScene& s, int x, int y) {
  auto p = s.player();
  if (!p) return false;
  Game& g = *s.g;
  if (gotoPaneShown(s) && coordCovers(s, x, y)) return true;
  if (s.nav.placesMenu && placesRect(s).has(x, y)) return true;
  if (slot(playHook.footIconsCover, s, x, y)) return true;
  if (slot(playHook.staffMenuOpen, s) && playHook.staffMenuRect && playHook.staffMenuRect(s, g).has(x, y)) return true;
  if (s.gearOpen && playHook.gearMenuRect && playHook.gearMenuRect(s, g).has(x, y)) return true;
  if (s.nav.troopMenu && playHook.troopMenuRect && playHook.troopMenuRect(s, g).has(x, y)) return true;
  // The count includes the zone headers, as it does in drawCastleMenu; counting castles alone
  // would give a shorter rectangle than the one drawn.
  return s.nav.castleMenu && castleMenuRect(s, int(castleItems(*p).size())).has(x, y);
}

rect castleMenuRect(playScene& s, int items) {
  const Game& g = *s.g;
  // An empty list still gets one row, for the line saying there are no castles; 30 items get 12
  // rows and the rest is scrolled to.
  const int r = std::clamp(items, 1, navMenuRows);
  const double ht = r * navRowH + 8;
  if (navPhone(s)) {
    // Without a ticker, a flat rectangle at the screen's bottom edge takes its place, and the menu
    // ends 8 above it.
    const rect t = playHook.phoneTickerRect ? playHook.phoneTickerRect(s, *s.g) : rect{0, double(g.h), 0, 0};
    return {12, t.y - 8 - ht, double(g.w) - 24, ht};
  }
  const rect i = navFootIcon(s, 1);
  if (deskFrames) {
    const rect M = mapRect(g);
    // The menu starts level with its icon but is lifted to end 30 above the bottom: at height 720,
    // a menu 200 tall with its icon at 600 starts at 490. The outer max comes last, so on a short
    // screen the top bar stays clear.
    return {M.x + 8, std::max(topBarH + 8, std::min(i.y, g.h - ht - 30)), 300, ht};
  }
  // The right edges of menu and icon line up until that would push the menu closer than 4 to the
  // left edge.
  return {std::max(4.0, i.x + i.w - 300), i.y - 22 - ht, 300, ht};
}

// ---- castles ----

std::vector<castleItem> castleItems(const game::Player& p) {
  std::vector<castleItem> out;
  // One castle with a zone above zero is enough to group the whole list; otherwise it stays flat,
  // in the player's order and without headers.
  const bool zoned = std::any_of(p.Castles.begin(), p.Castles.end(), [](const game::XY& c) { return c.Zone > 0; });
  std::vector<int> idx(p.Castles.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
  if (!zoned) {
    for (int i : idx) out.push_back({false, 0, i});
    return out;
  }
  // Indices are sorted, not castles, because each item must still point into the player's own list
  // for the jump, the label and the threat mark. The stable sort keeps that list's order within a
  // zone.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return p.Castles[a].Zone < p.Castles[b].Zone; });
  for (size_t k = 0; k < idx.size(); ++k) {
    const int zone = p.Castles[idx[k]].Zone;
    // A header goes before the first castle and wherever the zone changes. Zones 2, 0, 2 give
    // header 0, castle 1, header 2, castle 0, castle 2. Testing k first keeps the look-back from
    // going below the start.
    if (k == 0 || zone != p.Castles[idx[k - 1]].Zone) out.push_back({true, zone, 0});
    out.push_back({false, 0, idx[k]});
  }
  return out;
}

std::string castleLabel(playScene& s, int index, const game::XY& at) {
  std::string name;
  if (auto p = s.player(); p && s.m) {
    // Only the player's own buildings on the cell can name it, and with several the last one wins.
    // If no name comes of it, the castle's number is used, counted from one.
    for (const game::Entity& e : s.m->At(at.X, at.Y))
      if (e.Class == "building" && e.Owner == p->ID) name = game::SafeName(e.Name);
  }
  if (name.empty()) name = lang::T("nav.castle_d", index + 1);
  return lang::Format("%s  (%d, %d)", name, at.X, at.Y);
}

// ---- the go-to pane ----

std::string coordText(const playScene& s) {
  return lang::Format("X %d   Y %d", navRound(s.cx), navRound(s.cy));
}

// Signs are dropped along with letters, so "-12a3" becomes "123" and a typed coordinate cannot be
// negative.
std::string digitsOnly(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Tells whether there was a pane to close. The focus goes with it, but the typed text stays for
// the next opening.
bool closeGotoPane(playScene& s) {
  if (!s.nav.gotoOpen) return false;
  s.nav.gotoOpen = false;
  navUnfocus(s);
  return true;
}

// A true answer ends the scene's update for this frame. The order decides what Escape closes: the
// places step comes first, then the castle menu, the troop menu and the pane, one for each press.
bool navUpdate(playScene& s) {
  if (placesUpdate(s)) return true;
  const bool esc = keyJust(Key::Escape);
  if (s.nav.castleMenu && esc) {
    s.nav.castleMenu = false;
    return true;
  }
  if (s.nav.troopMenu && esc) {
    s.nav.troopMenu = false;
    return true;
  }
  // An open pane without focus lets the keys through, so the map can still be steered while it
  // stands there.
  if (!s.nav.gotoOpen || !s.nav.navX || !s.nav.navY || !navFocused(s)) return false;
  field& X = *s.nav.navX;
  field& Y = *s.nav.navY;
  if (esc) {
    closeGotoPane(s);
    return true;
  }
  X.update();
  Y.update();
  // The filter runs after the fields have taken their input, so anything but a digit is gone
  // before Enter reads the values in the same step.
  X.value = digitsOnly(X.value);
  Y.value = digitsOnly(Y.value);
  if (keyJust(Key::Tab)) {
    const bool x = X.focused;
    X.focused = !x;
    Y.focused = x;
  } else if (keyJust(Key::Enter) || keyJust(Key::KPEnter)) {
    // Enter in X with Y still empty moves on to Y instead of complaining about a missing number.
    if (X.focused && Y.value.empty()) {
      X.focused = false;
      Y.focused = true;
    } else {
      gotoTyped(s);
    }
  }
  // While a box has the focus the keys stop here, so typing does not also pan the map or open the
  // world map in mapStep.
  return navFocused(s);
}

void gotoTyped(playScene& s) {
  navMakeFields(s);
  auto x = navNumber(s.nav.navX->value), y = navNumber(s.nav.navY->value);
  // Empty text and numbers too large to hold both end here; the pane stays open with its text,
  // ready to be corrected.
  if (!x || !y) {
    s.sayBad(lang::Text("nav.type_an_x_and_a_y"));
    return;
  }
  gotoXY(s, *x, *y);
}

void gotoXY(playScene& s, int64_t x, int64_t y) {
  // The callback keeps a reference to the scene, which must therefore outlive the answer; the
  // coordinates are copied for the message.
  s.command("goto", json{{"x", x}, {"y", y}}, [&s, x, y](const game::Result& r) {
    if (!r.OK) {
      s.sayBad(game::Sentence(r));
      return;
    }
    int64_t ax = 0, ay = 0;
    bool moved = false;
    if (!navReadGoto(r.Data, ax, ay, moved)) {
      s.sayBad(lang::Text("nav.the_answer_could_not_be_read"));
      return;
    }
    // The camera goes to the cell in the answer, not the one typed. When they differ by the
    // answer's own word, the message names both. On a refused or unreadable answer the camera and
    // the pane stay as they are.
    s.cx = double(ax);
    s.cy = double(ay);
    closeGotoPane(s);
    if (moved) s.say(lang::T("nav.no_ground_has_been_made_at", x, y, ax, ay));
  });
}

// Unlike gotoXY, this treats a moved answer as a failure: the camera stays put and done is not
// called. done runs only after the camera has reached the exact cell asked for, and it may be
// empty.
void goToLink(playScene& s, int64_t x, int64_t y, std::function<void()> done) {
  s.command("goto", json{{"x", x}, {"y", y}}, [&s, x, y, done = std::move(done)](const game::Result& r) {
    std::string msg;
    int64_t ax = 0, ay = 0;
    bool moved = false;
    if (!r.OK) {
      msg = game::Sentence(r);
    } else if (!navReadGoto(r.Data, ax, ay, moved)) {
      msg = lang::Text("nav.the_answer_could_not_be_read");
    } else if (moved) {
      msg = lang::T("nav.invalid_coordinates", x, y);
    } else {
      s.cx = double(x);
      s.cy = double(y);
      if (done) done();
      return;
    }
    // With the social window open the message goes to that window's status, if it has one, and
    // otherwise to the scene's own notice.
    if (slot(playHook.socialOpen, s) && playHook.socialStatus)
      playHook.socialStatus(s, msg, true);
    else
      s.sayBad(msg);
  });
}

void bookmarkGlyph(Image& dst, bool plus, RGBA c, rect r) {
  const float cx = float(r.x + r.w / 2), x0 = cx - 5, x1 = cx + 5;
  const float top = float(r.y + 5), bot = float(r.y + r.h - 5);
  const float w = 1.5f;
  vecStrokeLine(dst, x0, top, x1, top, w, c, true);
  vecStrokeLine(dst, x0, top, x0, bot, w, c, true);
  vecStrokeLine(dst, x1, top, x1, bot, w, c, true);
  // The two slanted strokes meet 4 above the lower corners and cut the ribbon's notch.
  vecStrokeLine(dst, x0, bot, cx, bot - 4, w, c, true);
  vecStrokeLine(dst, cx, bot - 4, x1, bot, w, c, true);
  if (plus) {
    const float px = x1 + 4, py = float(r.y + 8);
    vecStrokeLine(dst, px - 3, py, px + 3, py, w, c, true);
    vecStrokeLine(dst, px, py - 3, px, py + 3, w, c, true);
  }
}

void drawGotoPane(playScene& s, Game& g, Image& dst) {
  // The references below need both fields to exist, and this may be the first frame that draws
  // them.
  navMakeFields(s);
  field& X = *s.nav.navX;
  field& Y = *s.nav.navY;
  const bool phone = navPhone(s);
  const rect b = coordBoxRect(s);
  const auto [mx, my] = pointer();

  // The box with the camera's position.
  fillRect(dst, b.x, b.y, b.w, b.h, !phone && b.has(mx, my) ? colButtonH : colPanel);
  strokeRect(dst, b.x, b.y, b.w, b.h, 1, colLine);
  const std::string t = coordText(s);
  // The text shrinks a point at a time, down to 10, until it leaves 8 free on each side; the
  // drawing offset then keeps it level, 2 lower at size 10.
  double size = 14;
  while (size > 10 && textWidth(t, size) > b.w - 16) size -= 1;
  drawText(dst, t, b.x + (b.w - textWidth(t, size)) / 2, b.y + 6 + (14 - size) / 2, size, colText);
  if (clicked(b)) {
    if (s.nav.gotoOpen) {
      closeGotoPane(s);
    } else {
      s.nav.gotoOpen = true;
      X.focused = true;
      Y.focused = false;
    }
  }

  // The bookmarks: save here, and the saved places.
  const rect add{b.x + b.w + 6, b.y, coordH, coordH}, list{b.x - 6 - coordH, b.y, coordH, coordH};
  // The first turn draws the save button on the right, the second the list button on the left.
  for (const bool plus : {true, false}) {
    const rect r = plus ? add : list;
    navButtonBox(dst, r, r.has(mx, my));
    bookmarkGlyph(dst, plus, colGold, r);
  }
  if (clicked(add)) savePlaceHere(s);
  if (clicked(list)) {
    if (s.nav.placesMenu) {
      s.nav.placesMenu = false;
      // A hidden name field must not keep the focus.
      if (s.nav.placeName) s.nav.placeName->focused = false;
    } else {
      openPlacesMenu(s);
    }
  }
  // The tips hang just below the buttons, where the pane opens, so they are drawn only while it is
  // closed.
  if (!s.nav.gotoOpen) {
    if (add.has(mx, my)) navTip(dst, add, lang::Text("nav.save_this_place"), false);
    if (list.has(mx, my)) navTip(dst, list, lang::Text("nav.saved_places"), true);
    return;
  }

  // The pane.
  const rect p = gotoPaneRect(s);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colGold);
  rect fx, fy, go;
  if (phone) {
    drawText(dst, lang::Text("nav.go_to"), p.x + 12, p.y + 12, 16, colGold);
    if (button(dst, {p.x + p.w - 54, p.y + 6, 44, 34}, "X", true)) {
      closeGotoPane(s);
      // The pane is gone, so its fields must not be drawn or take the same click.
      return;
    }
    // The 140 is four gaps of 10 and the button's 100. In a pane 376 wide each field gets 118, the
    // fields start at 10 and 138 and the button at 266, ending 10 before the edge.
    const double fw = (p.w - 140) / 2;
    fx = {p.x + 10, p.y + 58, fw, 44};
    fy = {fx.x + fw + 10, p.y + 58, fw, 44};
    go = {fy.x + fw + 10, p.y + 58, 100, 44};
  } else {
    fx = {p.x + 10, p.y + 28, 80, 30};
    fy = {fx.x + 90, p.y + 28, 80, 30};
    // The button takes what is left of the row: 250 - 10 - 190 gives 50.
    go = {fy.x + 90, p.y + 28, p.x + p.w - 10 - (fy.x + 90), 30};
  }
  if (clicked(fx)) {
    X.focused = true;
    Y.focused = false;
  } else if (clicked(fy)) {
    Y.focused = true;
    X.focused = false;
  } else if (pendingClick.ok && !p.has(pendingClick.x, pendingClick.y) && !b.has(pendingClick.x, pendingClick.y)) {
    // A click elsewhere gives the keys back to the map but leaves the pane open. The coordinate
    // box is excepted because its own click, handled above, may just have focused X.
    navUnfocus(s);
  }
  const bool blink = (g.frame / 30) % 2 == 0;
  X.draw(dst, fx, blink);
  Y.draw(dst, fy, blink);
  if (button(dst, go, lang::Text("nav.go"), !X.value.empty() && !Y.value.empty())) gotoTyped(s);
}

// ---- the castle menu ----

void drawCastleMenu(playScene& s, Game&, Image& dst, bool& picked) {
  // Cleared before any return, so the caller never reads a stale pick.
  picked = false;
  auto p = s.player();
  if (!p) return;
  const std::vector<castleItem> items = castleItems(*p);
  const int n = int(items.size());
  const rect m = castleMenuRect(s, n);
  drawPopFrame(dst, m);
  if (n == 0) drawText(dst, lang::Text("nav.you_have_no_castles"), m.x + 12, m.y + 10, 14, colDim);

  const int maxScroll = std::max(0, n - navMenuRows);
  const int rows = rowScroll("castles", navRowH);
  const auto [mx, my] = pointer();
  // The wheel counts only with the pointer over the menu. The clamp that follows also pulls the
  // position back when the list has become shorter since the last frame.
  if (m.has(mx, my)) s.nav.castleScroll -= rows;
  s.nav.castleScroll = std::clamp(s.nav.castleScroll, 0, maxScroll);
  s.nav.castleScroll =
      std::clamp(int(scrollBarInput("castles", m, s.nav.castleScroll, n, navMenuRows, true)), 0, maxScroll);

  const double secs = std::chrono::duration<double>(navClock().time_since_epoch()).count();
  // Swings between 0 and 1 once every 1.1 seconds; the warning mark's opacity below follows it
  // from 110 to 255.
  const double pulse = 0.5 + 0.5 * std::sin(2 * M_PI * secs / 1.1);
  for (int k = 0; k < navMenuRows && s.nav.castleScroll + k < n; ++k) {
    const castleItem& it = items[s.nav.castleScroll + k];
    const double top = m.y + 4 + k * navRowH, left = m.x + 4, width = m.w - 8;
    if (it.header) {
      const std::string h = lang::T("nav.zone_d", it.zone);
      drawText(dst, h, left + 8, top + 6, 14, colGold);
      const double x0 = left + 8 + textWidth(h, 14) + 8, x1 = left + width - 8;
      // The rule fills the row after the zone's name and is left out when the name reaches the
      // edge.
      if (x1 > x0) fillRect(dst, x0, top + navRowH / 2 - 1, x1 - x0, 1, colLine);
      continue;
    }
    const rect br{left + 14, top, width - 14, navRowH - 2};
    const game::XY at = p->Castles[it.castle];
    if (buttonColored(dst, br, "", true, colButton, colButtonH)) {
      s.cx = at.X;
      s.cy = at.Y;
      s.nav.castleMenu = false;
      // The click is spent here, so nothing drawn later can take it a second time; the early
      // return also leaves the rest of the menu undrawn for this frame.
      pendingClick.ok = false;
      picked = true;
      return;
    }
    std::string label = castleLabel(s, it.castle, at);
    // The cut counts characters, not bytes, so no letter is split: 32 stay whole, while 33 are
    // shortened to 31.
    if (utf8::count(label) > 32) label = utf8::encode(utf8::decode(label), 0, 31);
    drawText(dst, label, left + 22, top + 6, 14, colText);
    // The threats are keyed by the castle's index in the player's list, not by the menu row, which
    // headers and scrolling shift.
    if (auto th = s.nav.threatCastles.find(it.castle); th != s.nav.threatCastles.end() && th->second) {
      attnWashBar(dst, br.x, br.y, br.w, br.h);
      drawText(dst, "!", left + width - 20, top + 2, 22, RGBA{255, 64, 48, uint8_t(110 + 145 * pulse)});
    }
  }
  drawScrollBar(dst, m, s.nav.castleScroll, n, navMenuRows);
  if (n > navMenuRows)
    drawText(dst,
             lang::T("nav.d_d_of_d_wheel_scrolls", s.nav.castleScroll + 1, std::min(s.nav.castleScroll + navMenuRows, n), n),
             m.x + 8, m.y - 18, 12, colDim);
}

// ---- the late pass ----

void drawNavMenus(playScene& s, Game& g, Image& dst) {
  auto p = s.player();
  if (!p) return;
  // The click is copied before anything is drawn, because the drawing below can use it up and the
  // closing of menus further down still needs its position.
  const pendingClickState c0 = pendingClick;
  const bool shown = gotoPaneShown(s);
  if (shown) drawGotoPane(s, g, dst);
  // On the phone this button comes and goes with the coordinate box; elsewhere it is drawn
  // regardless.
  if (!navPhone(s) || shown) slot(playHook.drawBugButton, s, g, dst);
  slot(playHook.drawStaffMenu, s, g, dst);
  {
    // The icons lie beneath the gear menu and do not take a click on it.
    const pendingClickState kept = pendingClick;
    // Only a click on the open gear menu is hidden from the icons, and it is put back afterwards
    // so that the gear menu, drawn next, can receive it.
    if (s.gearOpen && playHook.gearMenuRect && pendingClick.ok &&
        playHook.gearMenuRect(s, g).has(pendingClick.x, pendingClick.y))
      pendingClick.ok = false;
    slot(playHook.drawFootIconsUnder, s, g, dst);
    pendingClick = kept;
  }
  slot(playHook.drawGearMenu, s, g, dst);
  bool picked = false;
  if (s.nav.castleMenu) drawCastleMenu(s, g, dst, picked);
  // After a castle is picked the other menus are neither drawn nor closed in this pass.
  if (!picked) {
    if (s.nav.troopMenu) slot(playHook.drawTroopMenu, s, g, dst);
    if (s.nav.placesMenu) drawPlacesMenu(s, g, dst);
    if (c0.ok) {
      const int x = c0.x, y = c0.y;
      // The coordinate strip is excepted because its list button may have opened the menu with
      // this very click, which would otherwise close it at once.
      if (s.nav.placesMenu && !placesRect(s).has(x, y) && !coordCovers(s, x, y)) {
        s.nav.placesMenu = false;
        if (s.nav.placeName) s.nav.placeName->focused = false;
      }
      // Neither the menu nor the top button of its kind counts as outside; without a hook, that
      // part is taken as not hit.
      auto outside = [&](const std::function<rect(playScene&, Game&)>& menu, int kind) {
        const bool onMenu = menu && menu(s, g).has(x, y);
        const bool onButton = playHook.topRect && playHook.topRect(s, g, kind).has(x, y);
        return !onMenu && !onButton;
      };
      if (slot(playHook.staffMenuOpen, s) && outside(playHook.staffMenuRect, 1)) slot(playHook.closeStaffMenu, s);
      if (s.gearOpen && outside(playHook.gearMenuRect, 0)) s.gearOpen = false;
      // The footer icons are left out so that a click on one does not also close the menu from
      // here.
      if (s.nav.castleMenu && !castleMenuRect(s, int(castleItems(*p).size())).has(x, y) &&
          !slot(playHook.footIconsCover, s, x, y))
        s.nav.castleMenu = false;
    }
  }
  // The tip is kept as a function and drawn at the very end, so it lies over all the menus of this
  // pass. While the tutor holds it, it waits for a later frame, unless a dialog or the welcome is
  // up.
  if (s.nav.buildTip) {
    const bool held = !s.dlg && slot(playHook.tutorHoldsTip, s) && !slot(playHook.welcomeShown, s);
    if (!held) {
      auto tip = std::move(s.nav.buildTip);
      // A moved-from std::function may still hold something, so it is emptied explicitly, and
      // before the call, which leaves the slot free for a tip set during drawing.
      s.nav.buildTip = nullptr;
      tip(dst);
    }
  }
}

void useNavChrome() {
  playHooks& h = playHook;
  // Only empty slots are filled, so a hook installed earlier stays in force and a second call
  // leaves these four as they are.
  auto fill = [](auto& slotRef, auto fn) {
    if (!slotRef) slotRef = fn;
  };
  fill(h.navUpdate, [](playScene& s) { return navUpdate(s); });
  fill(h.navCovers, [](playScene& s, int x, int y) { return navCovers(s, x, y); });
  fill(h.drawNavMenus, [](playScene& s, Game& g, Image& dst) { drawNavMenus(s, g, dst); });
  fill(h.showNotices, [](playScene& s) { showNotices(s); });
  // The footer or rail tools, which this pass draws beneath the gear menu.
  installRailHooks();
}

}  // namespace qm::desk
