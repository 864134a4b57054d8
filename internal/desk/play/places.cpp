// Saved places: the menu under the coordinate box and the "places" orders.
#include "internal/desk/play/places.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using engine::Key;
using json = nlohmann::json;

namespace {

// Shared by placesRect and drawPlacesMenu, so the panel's height and the scrolling agree on how
// many rows show.
constexpr int placesRows = 8;

// Made on first use. The limit of 24 holds until an answer brings a positive name_max, which
// placesCommand then puts in its place.
field& placesField(playScene& s) {
  if (!s.nav.placeName) {
    s.nav.placeName.emplace();
    s.nav.placeName->label = lang::Text("places.name_optional");
    s.nav.placeName->max = 24;
  }
  return *s.nav.placeName;
}

std::string placesTrimmed(playScene& s) { return std::string(trimSpace(placesField(s).value)); }

// A label of up to 26 characters stays whole; one of 27 is cut to its first 25. Counting
// characters, not bytes, keeps a multi-byte letter from being split.
std::string placesCut(const std::string& t) {
  return utf8::count(t) > 26 ? utf8::encode(utf8::decode(t), 0, 25) : t;
}

}  // namespace

// Fills a local view and moves it into out at the end, so a false return leaves the caller's list
// as it was. Entries that are not objects are skipped, and a name that is not a string stays
// empty.
bool readPlacesView(std::string_view raw, placesView& out) {
  json d = jsontext::Parse(raw);
  if (!d.is_object()) return false;
  placesView v;
  if (auto it = d.find("places"); it != d.end() && it->is_array()) {
    v.hasList = true;
    for (const json& p : *it) {
      if (!p.is_object()) continue;
      placeRow r{loose::integer(p, "id"), loose::integer(p, "x"), loose::integer(p, "y"), {}};
      if (auto n = p.find("name"); n != p.end() && n->is_string()) r.name = n->get<std::string>();
      v.places.push_back(std::move(r));
    }
  }
  v.limit = loose::integer(d, "limit");
  v.hidden = loose::integer(d, "hidden");
  v.memberMax = loose::integer(d, "member_max");
  v.nameMax = loose::integer(d, "name_max");
  if (auto it = d.find("member"); it != d.end() && it->is_boolean()) v.member = it->get<bool>();
  out = std::move(v);
  return true;
}

// The fixed heights must match the offsets in drawPlacesMenu: rows start 110 down, plus 15 for
// each further help line, and the last 46 hold the foot. Mobile's 129 is the desktop's 114 plus
// one such line. An empty list still takes one row, for its hint; past eight places 16 more make
// room for the range line.
rect placesRect(playScene& s) {
  const int n = int(s.nav.pl.view.places.size());
  const int rows = n == 0 ? 1 : std::min(n, placesRows);
  const double extra = n > placesRows ? 16 : 0;
  const double y = coordBottom(s) + 8;
  if (s.g->cfg.Mobile) return {12, y, double(s.g->w) - 24, 129 + rows * navRowH + 46 + extra};
  const rect b = coordBoxRect(s);
  return {b.x + b.w / 2 - 200, y, 400, 114 + rows * navRowH + 46 + extra};
}

bool placesCommand(playScene& s, std::string_view op, const json& fields, std::string success) {
  placesState& pl = s.nav.pl;
  if (pl.busy) return false;
  pl.busy = true;
  s.command(op, fields, [&s, success = std::move(success)](const game::Result& r) {
    placesState& pl = s.nav.pl;
    // Cleared before any of the returns below, or a refused or unreadable answer would block every
    // later places order.
    pl.busy = false;
    if (!r.OK) {
      pl.msg = game::Sentence(r);
      pl.bad = true;
      s.sayBad(pl.msg);
      return;
    }
    if (!readPlacesView(r.Data, pl.view)) {
      // An accepted order whose answer cannot be read is no success to report.
      pl.msg = lang::Text("nav.the_answer_could_not_be_read");
      pl.bad = true;
      return;
    }
    pl.loaded = true;
    // A missing or zero name_max keeps the limit the field already has.
    if (pl.view.nameMax > 0) placesField(s).max = int(pl.view.nameMax);
    pl.msg = success;
    pl.bad = false;
  });
  return true;
}

void openPlacesMenu(playScene& s) {
  s.nav.placesMenu = true;
  s.nav.pl.scroll = 0;
  s.nav.pl.msg.clear();
  // If another places order is under way this sends nothing, but that order's answer fills the
  // list just the same.
  placesCommand(s, "places", json::object(), "");
}

void savePlaceHere(playScene& s) {
  // Rounds to the nearest cell, halves away from zero: 40.5 gives 41 and -0.5 gives -1.
  const int64_t x = std::llround(s.cx), y = std::llround(s.cy);
  const std::string name = placesTrimmed(s);
  if (!s.nav.placesMenu) {
    s.nav.placesMenu = true;
    s.nav.pl.scroll = 0;
  }
  // While another places order is on its way nothing is sent, and the typed
  // name stays for the next press.
  if (placesCommand(s, "place_add", json{{"x", x}, {"y", y}, {"text", name}}, lang::T("places.saved_d_d", x, y)))
    placesField(s).value.clear();
}

bool placesUpdate(playScene& s) {
  if (!s.nav.placesMenu) return false;
  if (keyJust(Key::Escape)) {
    s.nav.placesMenu = false;
    // Looks at the optional itself, since placesField would create the field just to unfocus it.
    if (s.nav.placeName) s.nav.placeName->focused = false;
    return true;
  }
  field& f = placesField(s);
  // Without focus the keys are left to the caller; with it every update counts as taken, so typing
  // does not also work as shortcuts.
  if (!f.focused) return false;
  f.update();
  if (keyJust(Key::Enter) || keyJust(Key::KPEnter)) savePlaceHere(s);
  return true;
}

// Draws and handles clicks in one pass, so the order of the steps matters: a button acts at the
// moment it is drawn.
void drawPlacesMenu(playScene& s, Game& g, Image& dst) {
  placesState& pl = s.nav.pl;
  const placesView& v = pl.view;
  const rect m = placesRect(s);
  const double left = m.x + 12, right = m.x + m.w;
  fillRect(dst, m.x, m.y, m.w, m.h, colPanel);
  strokeRect(dst, m.x, m.y, m.w, m.h, 1, colGold);
  const int n = int(v.places.size());
  drawText(dst, pl.loaded ? lang::T("places.saved_places_d_of_d", n, v.limit) : lang::Text("places.saved_places"), left,
           m.y + 8, 16, colGold);
  // Once a list has been read, loaded stays set, so reopening shows the previous list while the
  // new one is on its way.
  if (!pl.loaded) {
    drawText(dst, lang::Text("places.reading_your_places"), left, m.y + 44, 14, colDim);
    return;
  }

  field& f = placesField(s);
  const rect fr{left, m.y + 56, m.w - 24, 28};
  if (clicked(fr))
    f.focused = true;
  else if (pendingClick.ok && m.has(pendingClick.x, pendingClick.y))
    f.focused = false;
  f.draw(dst, fr, (g.frame / 30) % 2 == 0);

  const std::string help = lang::Text("places.type_a_name_optional_then_press");
  std::vector<std::string> lines;
  if (g.cfg.Mobile)
    lines = wrap(help, 12, m.w - 24);
  else
    lines = {fit(help, 12, m.w - 24)};
  if (lines.empty()) lines.emplace_back();
  for (size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], left, m.y + 88 + 15 * double(i), 12, colDim);
  const double top = m.y + 110 + 15 * double(lines.size() - 1);

  if (n == 0) drawText(dst, lang::Text("places.nothing_saved_yet_centre_the_map"), left, top + 8, 14, colDim);

  const int maxScroll = std::max(0, n - placesRows);
  const auto [mx, my] = pointer();
  const int rows = rowScroll("places", navRowH);
  if (m.has(mx, my)) pl.scroll -= rows;
  // Clamped on every frame because a delete can shorten the list under the current offset. With 11
  // places the offset runs from 0 to 3.
  pl.scroll = std::clamp(pl.scroll, 0, maxScroll);
  const rect view{m.x, top, m.w, placesRows * navRowH};
  pl.scroll = std::clamp(int(scrollBarInput("places", view, pl.scroll, n, placesRows, true)), 0, maxScroll);

  const std::string typed = placesTrimmed(s);
  for (int k = 0; k < placesRows && pl.scroll + k < n; ++k) {
    const placeRow p = v.places[pl.scroll + k];
    const double rt = top + k * navRowH;
    // Ends 2 pixels short of the rename button: in a 400-wide panel it spans 8 to 250 and rename
    // starts at 252.
    const rect br{m.x + 8, rt, m.w - 158, navRowH - 2};
    if (buttonColored(dst, br, "", true, colButton, colButtonH)) {
      s.cx = double(p.x);
      s.cy = double(p.y);
      s.nav.placesMenu = false;
      if (s.nav.placeName) s.nav.placeName->focused = false;
      // Uses up the click so that nothing drawn later in this frame also reacts to it.
      pendingClick.ok = false;
      return;
    }
    const std::string where = lang::Format("%d, %d", p.x, p.y);
    // An unnamed place shows its coordinates as the label, and then they are not repeated at the
    // right.
    drawText(dst, placesCut(p.name.empty() ? where : p.name), m.x + 16, rt + 6, 14, colText);
    if (!p.name.empty()) drawText(dst, where, br.x + br.w - 8 - textWidth(where, 13), rt + 7, 13, colGold);
    // Takes its new name from the same field as saving, so it is disabled while that is blank. The
    // field is emptied only if the order went out.
    if (button(dst, {right - 148, rt, 70, navRowH - 2}, lang::Text("places.rename"), !typed.empty() && !pl.busy)) {
      if (placesCommand(s, "place_rename", json{{"place", p.id}, {"text", typed}}, lang::Text("places.renamed")))
        f.value.clear();
    }
    if (button(dst, {right - 74, rt, 66, navRowH - 2}, lang::Text("places.delete"), !pl.busy))
      placesCommand(s, "place_delete", json{{"place", p.id}}, lang::Text("places.deleted"));
  }
  drawScrollBar(dst, view, pl.scroll, n, placesRows);
  // With 11 places scrolled to the end, the offset is 3 and the line reads 4 to 11 of 11.
  if (n > placesRows)
    drawText(dst, lang::T("places.d_d_of_d_wheel_scrolls", pl.scroll + 1, std::min(pl.scroll + placesRows, n), n), left,
             top + placesRows * navRowH + 2, 12, colDim);

  const double fy = m.y + m.h - 40;
  if (!v.member && v.limit < v.memberMax && playHook.memberCrown)
    playHook.memberCrown(s, g, dst, {right - 40, fy - 5, 26, 22}, lang::Text("memberoffer.places_tip"));
  std::string foot;
  // Hidden places take precedence over the notice that the list is full.
  if (v.hidden > 0)
    foot = lang::T("places.d_more_are_hidden_world_membership", v.hidden);
  else if (!v.member && n >= v.limit)
    foot = lang::N("places.full_world_members_can_save_d", v.memberMax, v.memberMax);
  // The text stops 52 pixels from the panel's right edge, clear of the crown, which starts 40 from
  // it.
  if (!foot.empty()) drawText(dst, fit(foot, 12, m.w - 64), left, fy, 12, colGold);
  if (!pl.msg.empty()) drawText(dst, fit(pl.msg, 13, m.w - 24), left, fy + 18, 13, pl.bad ? colBad : colGood);
}

}  // namespace qm::desk
