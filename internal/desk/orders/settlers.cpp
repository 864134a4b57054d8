// The settler block, the zone map and the settler's castle-area step.
#include "internal/desk/orders/settlers.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

// A reply can arrive after its screen was closed or replaced. The screen must still be alive and
// also be the one currently open; otherwise the result is null.
std::shared_ptr<areaScreen> screenShown(playScene& s, const std::weak_ptr<areaScreen>& weak) {
  std::shared_ptr<areaScreen> sc = weak.lock();
  return sc && ordersOf(s).sareas == sc ? sc : nullptr;
}

// The grid re-read of a castle-area screen: the completion gets the grid,
// the decode error, or the refusal's sentence (the screen keeps its grid).
void readSettlerAreas(playScene& s, int zone, std::weak_ptr<areaScreen> weak, areaScreen::completion done) {
  // The lambda holds the screen weakly, so a pending request does not keep a closed screen alive.
  // If the screen is gone when the reply comes, done is not called at all.
  s.command("settler_areas", {{"n", zone}}, [&s, weak, done](const game::Result& r) {
    if (!screenShown(s, weak)) return;
    if (!r.OK) return done(std::unexpected(game::Failure(game::Error{0, r.Error, game::Sentence(r)})));
    auto g = game::ParseZoneAreas(r.Data);
    if (!g) return done(std::unexpected(game::Failure(game::ErrDecode, g.error())));
    done(std::move(*g));
  });
}

// Changes the first match only and returns t unchanged without one. The empty check matters
// because find("") succeeds at 0, which would put the new text in front.
std::string replaceFirst(std::string t, const std::string& from, const std::string& to) {
  if (auto at = t.find(from); !from.empty() && at != std::string::npos) t.replace(at, from.size(), to);
  return t;
}

// A zone without a name is titled by its number; a given name is stripped of picture marks first.
std::string settlerZoneTitle(const game::SettlerZone& z) {
  return z.Name.empty() ? lang::T("settlermap.zone_d", int64_t(z.Number)) : plainText(z.Name);
}

// The zone's details at the panel's top pt.
void drawZoneDetails(Image& dst, const settlerMap& m, const game::SettlerZone& z, bool chosen, double x, double w,
                 double pt, bool wide) {
  const double tx = x + 36, right = x + w - 28;
  const std::string recWord = lang::T("settlermap.recommended");
  const bool recAfter = wide && z.Recommended;
  std::string name = settlerZoneTitle(z);
  if (chosen) name += lang::T("settlermap.chosen");
  // In the wide layout the recommendation stands on the name's line, so its width and a gap of 16
  // are set aside before the name is cut. The cut name is then measured to place the word.
  const double room = right - tx - (recAfter ? textWidth(recWord, 14) + 16 : 0);
  name = fit(name, 20, std::max(0.0, room));
  drawText(dst, name, tx, pt + 10, 20, colGold);
  if (recAfter) drawText(dst, recWord, tx + textWidth(name, 20) + 16, pt + 14, 14, colGood);

  const double half = (w - 56) / 2;
  double line = pt + 42;
  drawText(dst, lang::T("settlermap.villages_d", int64_t(z.Villages)), tx, line, 15, colText);
  drawText(dst, lang::T("settlermap.players_d", int64_t(z.Players)), wide ? tx + 150 : tx + half, line, 15, colText);
  // Wide puts the four facts on one line, 150 apart. Narrow makes two lines of two, with the
  // second column starting half a panel across.
  const double filledY = wide ? line : pt + 64;
  drawText(dst, lang::T("settlermap.filled", z.Percent), wide ? tx + 300 : tx, filledY, 15, colText);
  if (z.Mine > 0)
    drawText(dst, lang::T("settlermap.your_castles_here_d", int64_t(z.Mine)), wide ? tx + 450 : tx + half, filledY, 15,
             colText);

  double y = filledY + 28;
  // The narrow layout has no space beside the name, so the recommendation gets its own line here
  // and pushes the notes down by 16.
  if (!wide && z.Recommended) {
    drawText(dst, recWord, tx, y - 6, 14, colGood);
    y += 16;
  }
  for (const settlerNote& n : mapNotes(m, z)) {
    for (const std::string& l : wrap(n.text, 14, w - 100)) {
      drawText(dst, l, tx, y, 14, n.col);
      y += 19;
    }
  }
}

// The far question of a settler.
void askSettlerFar(playScene& s, int zone, const game::Entity& castle) {
  // The buttons outlive this call, so the castle is captured by value. Sending passes far as true,
  // which adds the confirmation to the order; the other button has no action.
  auto d = std::make_shared<dialog>();
  d->title = lang::T("settlermap.very_far_away");
  // One paragraph: the dialog wraps it to its own width (500 at most).
  d->lines = {lang::T("settlermap.zone_d_is_very_far_away", int64_t(zone))};
  d->buttons = {{lang::T("settlermap.send_it_there"), [&s, zone, castle] { sendSettler(s, zone, true, castle); }},
                {lang::T("settlermap.choose_again"), nullptr}};
  d->openedAt = std::chrono::steady_clock::now();
  s.dlg = std::move(d);
}

}  // namespace

int initialZone(const game::SettlerZones& zones) {
  int sel = -1;
  for (std::size_t i = 0; i < zones.Zones.size(); ++i) {
    const game::SettlerZone& z = zones.Zones[i];
    // A recommended zone overrides whatever was found before, a default one only fills an empty
    // choice. With default, recommended, default in that order, sel goes 0, then 1, and stays 1.
    if (z.Eligible && (z.Recommended || (z.Default && sel < 0))) sel = int(i);
  }
  return sel;
}

// ---- the castle card ----

void sendSettlerActions(playScene& s, panel& p, int ready, const game::Entity& castle) {
  if (ready <= 0) return;
  p.heading(lang::T("settlersend.settlers_ready_d", int64_t(ready)));
  p.note(lang::T("settlersend.a_finished_settler_waits_here_until"), colDim);
  if (p.buttons({lang::T("settlersend.send_a_settler_out")}, {true}) == 0) chooseSettlerZone(s, castle);
}

// The map opens only once the zone list has arrived and parsed. The castle is copied into the
// callback because the reply comes after the caller's reference may have ended.
void chooseSettlerZone(playScene& s, const game::Entity& castle) {
  s.command("settler_zones", {{"entity", castle.ID}}, [&s, castle](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    game::SettlerZones z;
    if (!game::ParseSettlerZones(r.Data, z)) return s.sayBad(lang::T("settlersend.the_zone_list_could_not_be"));
    askSettlerZone(s, castle, std::move(z));
  });
}

void askSettlerZone(playScene& s, const game::Entity& castle, game::SettlerZones zones) {
  // none_of is also true for an empty list, so a reply without zones ends in the same message and
  // no empty map opens.
  if (std::none_of(zones.Zones.begin(), zones.Zones.end(), [](const game::SettlerZone& z) { return z.Eligible; }))
    return s.sayBad(lang::T("settlersend.no_zone_can_take_a_settler"));
  auto m = std::make_shared<settlerMap>();
  m->castle = castle;
  m->list = std::move(zones);
  // Must follow the move into m->list, since sel is an index into that list.
  m->sel = initialZone(m->list);
  ordersOf(s).smap = std::move(m);
}

// ---- the zone map ----

bool updateSettlerMap(playScene& s) {
  ordersState& st = ordersOf(s);
  // While a dialog lies over the map, the map takes no input, so Escape does not close it
  // underneath.
  if (!st.smap || s.dlg) return false;
  if (keyJust(engine::Key::Escape)) st.smap.reset();
  // Still true in the frame in which Escape closes the map, so that key press counts as used.
  return true;
}

rect settlerMapRect(playScene&, Game& g) {
  const rect m = mapRect(g);
  return {m.x + 24, m.y + 20, m.w - 48, m.h - 40};
}

// Two overlapping rectangles, one narrower and one lower by 2, leave the corners empty. Side 6
// gives 4 by 6 and 6 by 4, which misses one pixel at each corner.
void drawDot(Image& dst, RGBA c, double cx, double cy, double side) {
  fillRect(dst, cx - (side - 2) / 2, cy - side / 2, side - 2, side, c);
  fillRect(dst, cx - side / 2, cy - (side - 2) / 2, side, side - 2, c);
}

// The order here is the order on screen. The enemy warning replaces the plain enemy count, so at
// most one of the two appears, and a zone without players and without a warning gets neither.
std::vector<settlerNote> settlerNotes(const std::string& empire, const game::SettlerZone& z) {
  std::vector<settlerNote> out;
  if (!empire.empty())
    out.push_back({colGood, lang::T("settlermap.your_empire_s_has_d_of", plainText(empire), int64_t(z.EmpireCastles))});
  if (!z.Eligible) out.push_back({colBad, lang::T("settlermap.a_settler_of_yours_cannot_go", plainText(z.Reason))});
  if (z.EnemyWarn)
    out.push_back({colBad, lang::T("settlermap.warning_d_of_the_d_players", int64_t(z.Enemies), int64_t(z.Players))});
  else if (z.Players > 0)
    out.push_back({colDim, lang::T("settlermap.enemies_among_its_players_d_of", int64_t(z.Enemies), int64_t(z.Players))});
  if (z.Far) out.push_back({colGold, lang::T("settlermap.this_zone_is_very_far_away")});
  return out;
}

// The replacement looks for the exact English words, so changing that sentence in the language
// text also needs a change here.
std::vector<settlerNote> mapNotes(const settlerMap& m, const game::SettlerZone& z) {
  std::vector<settlerNote> notes = settlerNotes(m.list.Empire, z);
  // The English words only: a translated note keeps its own.
  if (m.reloc)
    for (settlerNote& n : notes) n.text = replaceFirst(n.text, "A settler of yours cannot go here", "Your castle cannot move here");
  return notes;
}

rect settlerLayout::tile(int64_t gx, int64_t gy) const {
  // Screen y grows downwards while GY grows upwards, so rows are flipped: with 3 rows, gy 0 lands
  // in the bottom row at index 2.
  return {gridX + double(gx) * pitch, gridY + double(rows - 1 - gy) * pitch, pitch, pitch};
}

// Picks the largest square tile that fits both ways, up to 150, and centres the grid. For 800 by
// 600 with 5 columns and 3 rows, the free area is 760 by 318, so the pitch is min(152, 106, 150) =
// 106 and the grid starts 135 from the left and 76 from the top.
settlerLayout layoutSettlerMap(rect r, const game::SettlerZones& zones) {
  settlerLayout l;
  l.wide = r.w >= 620;
  l.detailH = l.wide ? 190 : 250;
  // Zone coordinates come from the server: 1 + the largest is counted in 64
  // bits, so a zone at the end of the int range makes tiny tiles, not a
  // negative column count.
  int64_t maxX = 0, maxY = 0;
  // The maxima start at 0, so an empty list or negative coordinates still give at least one column
  // and one row, and the divisions below never meet a zero.
  for (const game::SettlerZone& z : zones.Zones) {
    maxX = std::max<int64_t>(maxX, z.GX);
    maxY = std::max<int64_t>(maxY, z.GY);
  }
  l.cols = maxX + 1;
  l.rows = maxY + 1;
  const double top = l.wide ? 76 : 120;
  const double aw = r.w - 40, ah = r.h - top - l.detailH - 16;
  // A rectangle too low for the title and details makes ah negative; the pitch is then held at 0
  // and drawn becomes false.
  l.pitch = std::max(0.0, std::min({aw / double(l.cols), ah / double(l.rows), 150.0}));
  l.gridX = r.x + 20 + (aw - l.pitch * double(l.cols)) / 2;
  l.gridY = r.y + top + (ah - l.pitch * double(l.rows)) / 2;
  // The 4 is the inset of 2 pixels on both sides of a tile.
  l.drawn = l.pitch - 4 >= 1;
  return l;
}

// Draws the map and handles its clicks in the same pass. The tile loop finds the hovered zone and
// may change m.sel, and the details and the main button below use the result, so that order
// matters.
void drawSettlerMap(playScene& s, Game& g, Image& dst) {
  ordersState& st = ordersOf(s);
  if (!st.smap) return;
  // Held for the frame: a button below may close the map.
  const std::shared_ptr<settlerMap> keep = st.smap;
  settlerMap& m = *keep;
  const rect R = settlerMapRect(s, g);
  const double x = R.x, y = R.y, w = R.w, h = R.h;
  const settlerLayout L = layoutSettlerMap(R, m.list);
  const bool wide = L.wide;
  // Read once at the start: with a dialog open, the buttons are disabled and tiles cannot be
  // chosen, though hovering still shows a zone's details.
  const bool dlgOpen = s.dlg != nullptr;

  fillRect(dst, x, y, w, h, colPanel);
  windowEdge(dst, x, y, w, h);
  const std::string title = m.reloc ? lang::T("settlermap.move_your_castle_choose_a_zone")
                                    : lang::T("settlermap.send_a_settler_out_choose_a");
  if (wide) {
    drawText(dst, title, x + 20, y + 14, 24, colGold);
  } else {
    const std::vector<std::string> tl = wrap(title, 18, w - 150);
    for (std::size_t i = 0; i < tl.size(); ++i) drawText(dst, tl[i], x + 20, y + 10 + 22 * double(i), 18, colGold);
  }
  // Cancel leaves at once, so nothing later in this frame acts on a map that has just been closed.
  if (button(dst, {x + w - 110, y + 10, 90, 32}, lang::T("settlermap.cancel"), !dlgOpen)) {
    st.smap.reset();
    return;
  }
  const std::string expl = m.reloc ? lang::T("settlermap.your_castle_with_everything_in_it")
                                   : lang::T("settlermap.the_settler_founds_a_castle_at");
  double ey = wide ? y + 50 : y + 62;
  for (const std::string& l : wrap(expl, 14, w - 40)) {
    drawText(dst, l, x + 20, ey, 14, colDim);
    ey += 18;
  }

  // The tiles.
  const auto [mx, my] = cursorPos();
  int shown = -1;
  const double side = L.pitch - 4;
  for (std::size_t i = 0; L.drawn && i < m.list.Zones.size(); ++i) {
    const game::SettlerZone& z = m.list.Zones[i];
    // Negative coordinates would fall outside the grid, which counts from 0. Marks in such zones
    // are skipped below for the same reason.
    if (z.GX < 0 || z.GY < 0) continue;
    const rect sq = L.tile(z.GX, z.GY);
    const rect t{sq.x + 2, sq.y + 2, side, side};
    fillRect(dst, t.x, t.y, t.w, t.h, z.Eligible ? colPanel2 : colBG);
    if (int(i) == m.sel) strokeRect(dst, t.x, t.y, t.w, t.h, 3, colGold);
    else strokeRect(dst, t.x, t.y, t.w, t.h, 1, z.Eligible && z.Recommended ? colGood : colLine);
    // Hovering works for zones that are not eligible too, so the player can read why a settler
    // cannot go there; the click on the next line demands eligibility.
    if (t.has(mx, my)) shown = int(i);
    if (!dlgOpen && z.Eligible && pendingClick.ok && clicked(t)) m.sel = int(i);
    // Text appears only when the tile has space for it: number and far note from 40 pixels, the
    // percentage from 70.
    if (side >= 40) {
      drawText(dst, std::to_string(z.Number), t.x + 5, t.y + 3, 14, z.Eligible ? colText : colDim);
      if (z.Eligible && z.Far) drawText(dst, lang::T("settlermap.far"), t.x + 5, t.y + t.h - 16, 11, colDim);
    }
    if (side >= 70) {
      const std::string pct = fmt::format("{:.0f}%", z.Percent);
      drawText(dst, pct, t.x + t.w - 5 - textWidth(pct, 12), t.y + 3, 12, colDim);
    }
    if (z.EnemyWarn) fillRect(dst, t.x + t.w - 16, t.y + t.h - 16, 7, 7, colBad);
  }
  // The castles of the player and of allies in their castle areas.
  const int64_t S = std::max<int64_t>(m.list.Size, 1);
  for (const game::ZoneMark& mk : m.list.Marks) {
    // Marks name a zone by its number, which need not equal its index in the list. A mark whose
    // zone is not listed is skipped.
    auto z = std::find_if(m.list.Zones.begin(), m.list.Zones.end(),
                          [&](const game::SettlerZone& zz) { return zz.Number == mk.Zone; });
    if (!L.drawn || z == m.list.Zones.end() || z->GX < 0 || z->GY < 0) continue;
    const rect sq = L.tile(z->GX, z->GY);
    // The inner box keeps the marks clear of the number along the tile's top. On tiles too small
    // for that, nearly the whole square is used.
    double bx = sq.x + 6, by = sq.y + 18, bw = L.pitch - 12, bh = L.pitch - 24;
    if (bw < 6 || bh < 6) bx = sq.x + 3, by = sq.y + 3, bw = bh = L.pitch - 6;
    const double cx = bx + bw * (double(mk.Col) + 0.5) / double(S);
    // Rows count from the bottom, and the 0.5 aims at the middle of the area. With pitch 100 and
    // Size 10, bh is 76 and row 0 lies 72.2 below by.
    const double cy = by + bh - bh * (double(mk.Row) + 0.5) / double(S);
    drawDot(dst, mk.Kind == "ally" ? colAllyDot : colMineDot, cx, cy, 6);
  }

  // The details of the zone under the pointer, else of the chosen one.
  const double pt = y + h - L.detailH - 8;
  fillRect(dst, x + 20, pt, w - 40, L.detailH, colBG);
  strokeRect(dst, x + 20, pt, w - 40, L.detailH, 1, colLine);
  // The hovered zone takes precedence over the chosen one. The index is checked before use because
  // sel is -1 while nothing is chosen.
  const int show = shown >= 0 ? shown : m.sel;
  if (show < 0 || show >= int(m.list.Zones.size()))
    drawText(dst, lang::T("settlermap.click_a_zone_on_the_map"), x + 36, pt + 14, 15, colDim);
  else
    drawZoneDetails(dst, m, m.list.Zones[size_t(show)], show == m.sel, x, w, pt, wide);

  // The key.
  const double tx = x + 36, ky = wide ? y + h - 44 : y + h - 78;
  drawDot(dst, colMineDot, tx + 4, ky + 10, 8);
  drawText(dst, lang::T("settlermap.your_castles"), tx + 16, ky + 2, 13, colDim);
  drawDot(dst, colAllyDot, tx + 130, ky + 10, 8);
  drawText(dst, lang::T("settlermap.allies_castles"), tx + 142, ky + 2, 13, colDim);
  fillRect(dst, tx + 270, ky + 6, 8, 8, colBad);
  drawText(dst, lang::T("settlermap.many_enemies"), tx + 284, ky + 2, 13, colDim);

  const bool chosen = m.sel >= 0 && m.sel < int(m.list.Zones.size());
  std::string label;
  if (!chosen) label = m.reloc ? lang::T("settlermap.choose_a_zone") : lang::T("settlermap.send_the_settler");
  else {
    const int64_t n = m.list.Zones[size_t(m.sel)].Number;
    label = m.reloc ? lang::T("settlermap.move_to_zone_d", n) : lang::T("settlermap.send_to_zone_d", n);
  }
  const rect main{x + w - 230, y + h - 48, 210, 36};
  kit.note(label, main);
  // The button is enabled only when sel is a valid index, which the lookup below depends on.
  if (buttonColored(dst, main, label, chosen && !dlgOpen, colButton, colButtonH)) {
    // The call gets its own copy and a zone inside that copy, so both references stay valid even
    // if the order closes the map.
    const settlerMap copy = m;
    confirmSettlerZone(s, copy, copy.list.Zones[size_t(copy.sel)]);
  }
}

// ---- after a zone is chosen ----

void confirmSettlerZone(playScene& s, const settlerMap& m, const game::SettlerZone& z) {
  // Relocation is tested first, so a castle move goes to its own area step without the settler's
  // far question.
  if (m.reloc) return openRelocAreas(s, z.Number, m.castle);
  if (z.Far) return askSettlerFar(s, z.Number, m.castle);
  sendSettler(s, z.Number, false, m.castle);
}

void sendSettler(playScene& s, int zone, bool far, const game::Entity& castle) {
  const std::shared_ptr<settlerMap>& open = ordersOf(s).smap;
  // With chosen placement the player must also pick a castle area, so the order is not sent yet;
  // far is passed on for the later order. This applies only while the map is open.
  if (open && open->list.Placement == game::PlacementChosen) return openSettlerAreas(s, zone, far, castle);
  json f = {{"entity", castle.ID}, {"n", zone}};
  if (far) f["confirm_far"] = true;
  s.command("send_settler", f, [&s, zone, far, castle](const game::Result& r) {
    ordersState& st = ordersOf(s);
    if (r.OK) {
      st.smap.reset();
      // The castle's queue record is dropped because its settler has left. The area step below
      // marks the record stale instead.
      st.queues.erase(castle.ID);
      // The order has already succeeded, so a reply that does not parse only shortens the message
      // and is not reported as a failure.
      auto at = game::ParseSettlerSent(r.Data);
      s.say(at ? lang::T("settlersend.the_settler_founded_a_castle_in", int64_t(at->Zone), int64_t(at->X), int64_t(at->Y))
               : lang::T("settlersend.the_settler_founded_a_castle"));
      s.refreshMe();
      return;
    }
    // The server may call a zone far although the order was sent without confirmation. A minimal
    // map with reloc false and Far set leads confirmSettlerZone to the far question. The !far test
    // stops the question from repeating after the player has confirmed.
    if (r.Error == "settler_far" && !far) {
      settlerMap m;
      m.castle = castle;
      game::SettlerZone z;
      z.Number = zone;
      z.Far = true;
      return confirmSettlerZone(s, m, z);
    }
    s.sayBad(game::Sentence(r));
  });
}

// The grid is fetched first and the screen opens only if it parses. The zone map is left in place,
// so going back from the areas returns to it.
void openSettlerAreas(playScene& s, int zone, bool far, const game::Entity& castle) {
  s.command("settler_areas", {{"n", zone}}, [&s, zone, far, castle](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto grid = game::ParseZoneAreas(r.Data);
    if (!grid) return s.sayBad(lang::T("areasettler.the_map_of_the_zone_could"));
    ordersOf(s).sareas = newSettlerAreaScreen(s, zone, far, castle, std::move(*grid));
  });
}

std::shared_ptr<areaScreen> newSettlerAreaScreen(playScene& s, int zone, bool far, const game::Entity& castle,
                                                 game::ZoneAreas first) {
  auto screen = newAreaScreen(lang::T("areasettler.choose_where_the_settler_founds"), true, nullptr, nullptr, nullptr,
                              std::move(first));
  // These callbacks are stored in the screen itself. A shared_ptr captured in them would form a
  // cycle and the screen would never be freed.
  std::weak_ptr<areaScreen> weak = screen;
  screen->refresh = [&s, zone, weak](areaScreen::completion done) { readSettlerAreas(s, zone, weak, std::move(done)); };
  // Sends the same order as sendSettler with the chosen area added. Success closes both the area
  // screen and the zone map; a refusal leaves both open for another choice.
  screen->found = [&s, zone, far, castle, weak](game::Area a) {
    json f = {{"entity", castle.ID}, {"n", zone}, {"area", {{"col", a.Col}, {"row", a.Row}}}};
    if (far) f["confirm_far"] = true;
    s.command("send_settler", f, [&s, castle, a, weak](const game::Result& r) {
      ordersState& st = ordersOf(s);
      if (r.OK) {
        st.smap.reset();
        st.sareas.reset();
        // Uses find so that a castle without a queue record does not gain an empty one.
        if (auto q = st.queues.find(castle.ID); q != st.queues.end()) q->second.stale = true;
        auto at = game::ParseSettlerSent(r.Data);
        s.say(at ? lang::T("areasettler.the_settler_founded_a_castle_in", int64_t(at->Zone), a.Col, a.Row)
                 : lang::T("settlersend.the_settler_founded_a_castle"));
        s.refreshMe();
        return;
      }
      // If the player has left the screen meanwhile, the refusal goes to the general message;
      // otherwise it appears on the screen, with the selection cleared and busy lifted.
      const std::shared_ptr<areaScreen> sc = screenShown(s, weak);
      if (!sc) return s.sayBad(game::Sentence(r));
      sc->busy = false;
      sc->sel.reset();
      sc->noticeBad = true;
      if (r.Error == "area_taken") {
        sc->notice = lang::T("areascreen.that_castle_area_is_no_longer_2");
        sc->next = {};
      } else {
        sc->notice = game::Sentence(r);
      }
    });
  };
  // Only the area screen is closed; the zone map keeps its chosen zone.
  screen->back = [&s] { ordersOf(s).sareas.reset(); };
  return screen;
}

}  // namespace qm::desk
