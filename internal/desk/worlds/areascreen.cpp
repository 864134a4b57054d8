// The castle-area screen's browsing, its re-reads, the grid, the side column
// with the key, and the confirmation.
#include "internal/desk/worlds/areascreen.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;

// Runs the desktop castle-area screen: update handles Escape and the timed re-read, and draw
// paints the grid and resolves the pointer with the same cell size. While sel is set the
// confirmation owns the input, so hovering, Back and new re-reads stop. A re-read already under
// way still reaches setMap, which can drop the selection. Rows count from the bottom in the zone
// data but from the top on the screen, so drawing and hit-testing both flip them. On a phone, draw
// hands over to drawPhone, which shares drawConfirm.
constexpr double kGridX = 46, kGridY = 96;
constexpr RGBA kAreaHover{75, 184, 98, 255};
constexpr RGBA kVeil{0, 0, 0, 170};

// An unknown letter gets the taken colour, so an area is painted as free only when the grid says
// it is.
RGBA areaColour(char c) {
  switch (c) {
    case game::AreaFree: return colAreaFree;
    case game::AreaEmpire: return colAreaEmpire;
    case game::AreaOwn: return colAreaOwn;
    case game::AreaRuined: return colAreaRuined;
    default: return colAreaTaken;
  }
}

// Replaces the first occurrence of from in s by to.
std::string replaceOnce(std::string s, const std::string& from, const std::string& to) {
  // Searching for an empty text succeeds at position 0, so without the test on from an empty
  // pattern would put to in front of s.
  if (auto at = s.find(from); !from.empty() && at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// One pixel per column: the vector stroker leaves a one-pixel hard diagonal out.
void areaHatch(Image& dst, double left, double top, double side) {
  // For a side of 14 this gives 12 pixels, from (left + 1, top + 12) up to (left + 12, top + 1). A
  // side of 2 or less draws nothing.
  int n = int(side) - 2;
  for (int i = 0; i < n; ++i) fillRect(dst, left + 1 + i, top + side - 2 - i, 1, 1, colAreaLine);
}

// ---- the pure parts ----

std::optional<game::Area> areaAt(int64_t size, double gx, double gy, double gw, double gh, double cell, double px,
                                 double py) {
  px = std::floor(px);
  py = std::floor(py);
  // The right and bottom edges are exclusive, and a cell side of zero is turned away before the
  // divisions below.
  if (px < gx || px >= gx + gw || py < gy || py >= gy + gh || cell <= 0) return std::nullopt;
  auto col = int64_t(std::floor((px - gx) / cell));
  // With size 10, gx 46, gy 96 and cell 20, the point (67, 100) gives column floor(21 / 20) = 1
  // and row 10 - 1 - floor(4 / 20) = 9, the top row.
  auto row = size - 1 - int64_t(std::floor((py - gy) / cell));
  // The rectangle may be larger than the grid: for an empty zone draw passes a rectangle one cell
  // wide together with size 0, and the point is refused here.
  if (col < 0 || col >= size || row < 0 || row >= size) return std::nullopt;
  return game::Area{col, row};
}

std::string describeArea(game::Area a, bool, const game::ZoneAreas& m) {
  std::string at = lang::OfF("X %d, Y %d: ", a.Col, a.Row);
  switch (m.At(a)) {
    case game::AreaFree: return lang::T("areascreen.sfree_click_it_to_found_your_castle", at);
    case game::AreaEmpire: return lang::T("areascreen.staken_by_a_castle_of_your_empire", at);
    case game::AreaOwn: return lang::T("areascreen.sone_of_your_own_castles", at);
    case game::AreaRuined: return at + lang::Of("a castle of the Ruined.");
    default: return lang::T("areascreen.staken_a_castle_already_stands_here", at);
  }
}

double areaScreen::cellSide(double W, double H, int64_t size) {
  // The 376 leaves room for the left margin and the side column. A 1280 × 720 window with size 13
  // gives min(904, 530) / 13, floored to 40. The inner max keeps an empty grid from dividing by
  // zero, and a cell never gets smaller than 6.
  return std::max(6.0, std::floor(std::min(W - 376, H - 190) / double(std::max<int64_t>(size, 1))));
}

std::shared_ptr<areaScreen> newAreaScreen(std::string title, bool settler,
                                          std::function<void(areaScreen::completion)> refresh,
                                          std::function<void(game::Area)> found, std::function<void()> back,
                                          game::ZoneAreas first, std::function<areaScreen::clockPoint()> now) {
  auto s = std::make_shared<areaScreen>();
  s->title = std::move(title);
  s->settler = settler;
  s->refresh = std::move(refresh);
  s->found = std::move(found);
  s->back = std::move(back);
  // The name has to be copied before the next line moves the grid away.
  s->zoneName = first.Name;
  s->m = std::move(first);
  s->now = std::move(now);
  // clock() reads now, so now must be set first. The grid just passed in is fresh, hence the first
  // re-read waits five seconds.
  s->next = s->clock() + 5s;
  return s;
}

areaScreen::clockPoint areaScreen::clock() const { return now ? now() : std::chrono::steady_clock::now(); }

void areaScreen::setMap(game::ZoneAreas grid) {
  m = std::move(grid);
  // Dropping sel also closes the confirmation, which is drawn only while sel is set. A selection
  // that is still free survives the re-read.
  if (sel && m.At(*sel) != game::AreaFree) {
    sel.reset();
    notice = lang::T("areascreen.that_castle_area_is_no_longer");
    noticeBad = true;
  }
}

// ---- the frame ----

void areaScreen::update(Game&) {
  // Returning here makes Escape close just the confirmation, not the whole screen, and holds back
  // new re-reads while the player decides.
  if (sel) {
    if (keyJust(engine::Key::Escape) && !busy) sel.reset();
    return;
  }
  if (keyJust(engine::Key::Escape) && !busy) {
    // The host drops the screen here: nothing of it may be touched after.
    if (back) back();
    return;
  }
  if (asking || !refresh || clock() < next) return;
  // Set before the call: if refresh completed within it, setting the flag afterwards would leave
  // asking on and stop all later re-reads.
  asking = true;
  refresh([this, alive = std::weak_ptr<char>(life)](std::expected<game::ZoneAreas, game::Failure> r) {
    // The completion holds a bare this and may run after the screen is gone, so the token is
    // checked before any member is touched.
    if (!alive.lock()) return;
    asking = false;
    // Counted from the answer, not the request, so slow answers do not bunch up. A failed read
    // keeps the old grid and waits just as long.
    next = clock() + 5s;
    if (r) setMap(std::move(*r));
  });
}

void areaScreen::draw(Game& g, Image& dst) {
  if (g.cfg.Mobile) {
    drawPhone(g, dst);
    return;
  }
  double W = g.w, H = g.h;
  fillRect(dst, 0, 0, W, H, colBG);
  drawText(dst, title, kGridX, 20, 28, colGold);
  drawText(dst, lang::N("areascreen.s_d_of_d_castle_areas", m.Total, zoneName, m.Free, m.Total), kGridX, 58, 15,
           colDim);

  int64_t size = std::max<int64_t>(m.Size, 1);
  double cell = cellSide(W, H, m.Size), side = cell * double(size);
  hover.reset();
  auto [mx, my] = cursorPos();
  if (!sel) hover = areaAt(m.Size, kGridX, kGridY, side, side, cell, mx, my);

  for (int64_t r = 0; r < m.Size; ++r)
    for (int64_t c = 0; c < m.Size; ++c) {
      game::Area a{c, r};
      double left = kGridX + double(c) * cell, top = kGridY + double(m.Size - r - 1) * cell;
      char letter = m.At(a);
      bool lit = letter == game::AreaFree && hover && hover->Col == c && hover->Row == r;
      // The half-pixel inset on each side leaves a one-pixel gap between neighbouring cells.
      fillRect(dst, left + 0.5, top + 0.5, cell - 1, cell - 1, lit ? kAreaHover : areaColour(letter));
      // Any other taken letter has the taken colour but no hatch.
      if (letter == game::AreaTaken || letter == game::AreaRuined) areaHatch(dst, left, top, cell);
    }
  strokeRect(dst, kGridX, kGridY, side, side, 1, colLine);

  // Narrow cells have no room for a number each: at a cell side of 16 the labels run 0, 5, 10 and
  // so on.
  int step = cell < 17 ? 5 : 1;
  for (int64_t n = 0; n < m.Size; n += step) {
    std::string t = std::to_string(n);
    double cx = kGridX + (double(n) + 0.5) * cell;
    drawText(dst, t, cx - textWidth(t, 10) / 2, kGridY + side + 4, 10, colDim);
    double top = kGridY + double(m.Size - n - 1) * cell;
    drawText(dst, t, kGridX - 5 - textWidth(t, 10), top + (cell - 11) / 2, 10, colDim);
  }
  drawText(dst, "X", kGridX + side + 6, kGridY + side + 4, 12, colGold);
  drawText(dst, "Y", 32, 78, 12, colGold);

  auto corner = [&](game::Area a) {
    return std::pair{kGridX + double(a.Col) * cell, kGridY + double(m.Size - a.Row - 1) * cell};
  };
  if (hover) {
    auto [l, t] = corner(*hover);
    strokeRect(dst, l, t, cell, cell, 2, colGold);
  }
  if (sel) {
    auto [l, t] = corner(*sel);
    strokeRect(dst, l - 1, t - 1, cell + 2, cell + 2, 3, colGold);
  }

  // The side column: what is under the pointer, the key, the notice.
  double sx = kGridX + side + 30;
  drawText(dst, lang::Of("Under the cursor"), sx, 96, 14, colGold);
  std::string what = hover ? describeArea(*hover, settler, m) : lang::Of("Move over an area to see what it is.");
  // Only the text of a free area contains the sentence, so descriptions of taken areas pass
  // through unchanged.
  if (moving)
    what = replaceOnce(what, lang::Of("Click it to found your castle here."), lang::Of("Click it to move your castle here."));
  double y = 120;
  for (const auto& l : wrap(what, 14, 260)) {
    drawText(dst, l, sx, y, 14, colText);
    y += 19;
  }
  y += 14;
  drawText(dst, lang::Of("Key"), sx, y, 14, colGold);
  y += 24;
  struct keyRow {
    std::string label;
    RGBA c;
    bool hatch;
  };
  std::vector<keyRow> rows = {{lang::Of("Free"), colAreaFree, false},
                              {lang::Of("Taken (a player or a nature village)"), colAreaTaken, true},
                              {lang::Of("Your empire"), colAreaEmpire, false},
                              {lang::Of("A castle of the Ruined"), colAreaRuined, true}};
  if (settler) rows.push_back({lang::Of("Your own castle"), colAreaOwn, false});
  for (const auto& k : rows) {
    fillRect(dst, sx, y, 14, 14, k.c);
    if (k.hatch) areaHatch(dst, sx, y, 14);
    drawText(dst, k.label, sx + 22, y, 14, colText);
    y += 22;
  }
  y += 10;
  if (!notice.empty())
    for (const auto& l : wrap(notice, 14, 260)) {
      drawText(dst, l, sx, y, 14, noticeBad ? colBad : colGood);
      y += 19;
    }

  if (button(dst, {kGridX, H - 52, 140, 36}, lang::Of("Back"), !busy && !sel)) {
    // The host drops the screen here: nothing of it may be touched after.
    if (back) back();
    return;
  }
  if (!sel && !busy && pendingClick.ok && clicked({kGridX, kGridY, side, side})) {
    // Looked up from the stored click position rather than from hover, which follows the pointer.
    auto a = areaAt(m.Size, kGridX, kGridY, side, side, cell, pendingClick.x, pendingClick.y);
    if (a && m.At(*a) == game::AreaFree) {
      sel = a;
      notice.clear();
      // drawConfirm runs further down in this same frame. Without the flag, the click that chose
      // the area could also press a dialog button lying over it.
      fresh = true;
    }
  }
  if (sel) drawConfirm(g, dst);
}

void areaScreen::drawConfirm(Game& g, Image& dst) {
  bool justChosen = fresh;
  // Cleared as soon as it is read, so the buttons work from the next frame on.
  fresh = false;
  double W = g.w, H = g.h;
  fillRect(dst, 0, 0, W, H, kVeil);
  double wrapW = std::min(460.0, W - 84);
  std::string heading = lang::Of("Found your castle here?"), go = lang::Of("Found my castle"),
              going = lang::Of("Founding...");
  std::vector<std::string> lines;
  if (moving && cLines) {
    heading = lang::Of("Move your castle here?");
    go = lang::Of("Move my castle");
    going = lang::Of("Moving...");
    for (const auto& text : cLines(*sel))
      for (auto& l : wrap(text, 15, wrapW)) lines.push_back(std::move(l));
  } else {
    std::string who = settler ? lang::Of("Your settler will found a new castle") : lang::Of("Your castle will be built");
    lines = wrap(lang::T("areascreen.s_at_castle_area_x_d", who, sel->Col, sel->Row, zoneName), 15, wrapW);
  }
  // The panel grows once the text needs it: three lines need 63 + 144 = 207 and stay at the
  // minimum of 210, four need 228.
  double pw = std::min(520.0, W - 24), ph = std::max(210.0, 21.0 * double(lines.size()) + 144);
  double px = (W - pw) / 2, py = (H - ph) / 2;
  fillRect(dst, px, py, pw, ph, colPanel);
  strokeRect(dst, px, py, pw, ph, 1, colLine);
  drawText(dst, heading, px + (pw - textWidth(heading, 24)) / 2, py + 18, 24, colGold);
  for (std::size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], px + 30, py + 64 + 21.0 * double(i), 15, colText);
  // Two buttons, a margin of 30 on either side and a gap of 12 fill the panel: a width of 300
  // gives (300 - 72) / 2 = 114 each.
  double bw = std::min(200.0, (pw - 72) / 2), by = py + ph - 58;
  bool on = !busy && !justChosen;
  if (greenButton(dst, {px + 30, by, bw, 40}, busy ? going : go, on)) {
    // busy goes on before found runs, so a host that fails at once can clear it again. found may
    // also drop the screen, so the function returns without touching it.
    busy = true;
    if (found) found(*sel);
    return;
  }
  if (button(dst, {px + pw - 30 - bw, by, bw, 40}, lang::Of("Choose another area"), on)) sel.reset();
}

}  // namespace qm::desk
