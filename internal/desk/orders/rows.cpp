// The priced action row, the cost row, the population chip, the shortage
// dialog and the note row with a button.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA kRowUnavailable{51, 47, 40, 255};

// Ties a resource's name to its amount in a cost and its stock on the player through member
// pointers, so one loop can handle all four. The name also builds the picture file ("gold.gif"),
// the "res.gold" tip key and the text mark, so changing it changes all three.
struct shownRes {
  const char* name;
  int64_t game::Resources::*amount;
  int64_t game::Player::*held;
};
// The shown order of the four resources.
constexpr std::array<shownRes, 4> kShownRes{{{"gold", &game::Resources::Gold, &game::Player::Gold},
                                         {"wood", &game::Resources::Wood, &game::Player::Wood},
                                         {"iron", &game::Resources::Iron, &game::Player::Iron},
                                         {"food", &game::Resources::Food, &game::Player::Food}}};

// Gives an empty Image when the game or its assets are absent; callers test for that and draw the
// number without an icon.
Image uiPicture(playScene& s, std::string_view file) {
  if (!s.g || !s.g->assets) return Image();
  return s.g->assets->UI(file);
}

// The icon of a picture scaled to height h: its width, 0 without one.
double pictureWidth(const Image& img, double h) {
  // Also keeps the division below away from a zero height. A 32 by 16 picture at h 14 comes out 28
  // wide.
  if (!img || img.width() <= 0 || img.height() <= 0) return 0;
  return double(img.width()) * h / double(img.height());
}

void drawPicture(Image& dst, const Image& img, double x, double y, double h) {
  if (!img || img.width() <= 0 || img.height() <= 0) return;
  const double k = h / double(img.height());
  engine::DrawImageOptions op;
  // Scale comes before translate, otherwise the x and y offset would be scaled as well.
  op.geoM.scale(k, k);
  op.geoM.translate(x, y);
  op.filter = engine::Filter::linear;
  drawImg(dst, img, &op);
}

bool pointerOver(rect r) {
  const auto [px, py] = pointer();
  return r.has(px, py);
}

}  // namespace

std::string plainText(std::string_view text) { return game::StripPicMarks(text); }

// Each resource is compared on its own, so a surplus of one never covers a lack of another.
// Without a player record the whole cost counts as missing.
game::Resources missingOf(const game::Player* p, const game::Resources& cost) {
  if (!p) return cost;
  // need - have without overflow: a stock far below zero and a huge cost
  // hold at the largest amount rather than wrapping to a negative one.
  auto less = [](int64_t need, int64_t have) -> int64_t {
    if (need <= have) return 0;
    int64_t d = 0;
    // The builtin returns true when the difference does not fit. Since need is above have here, it
    // can only overflow upwards, so the maximum is the right end to hold at.
    return __builtin_sub_overflow(need, have, &d) ? std::numeric_limits<int64_t>::max() : d;
  };
  // The values are positional and follow the field order of game::Resources, which is not the
  // shown order of kShownRes.
  return {less(cost.Food, p->Food), less(cost.Iron, p->Iron), less(cost.Gold, p->Gold), less(cost.Wood, p->Wood)};
}

bool anyOf(const game::Resources& r) { return r.Food > 0 || r.Iron > 0 || r.Gold > 0 || r.Wood > 0; }

std::string resMark(std::string_view word) { return "\uE000res:" + std::string(word) + "\uE001"; }

// Amounts of zero or below are left out, so an empty string means there is nothing to pay. A cost
// of 50 gold and 20 wood gives the two numbers with their marks, gold first, two spaces apart.
std::string resWords(const game::Resources& c) {
  std::string out;
  for (const shownRes& k : kShownRes) {
    const int64_t n = c.*k.amount;
    if (n <= 0) continue;
    if (!out.empty()) out += "  ";
    out += lang::Format("%s %s", game::Num(n), resMark(k.name));
  }
  return out;
}

std::string costText(const game::Resources& r) {
  std::string out = resWords(r);
  return out.empty() ? lang::T("common.free") : out;
}

// Must agree with the steps of drawPop, because costRowSize reserves the chip's space with it. At
// size 12 that is 10 + 14 + 3 = 27 plus the number's width. The icon is counted even when its
// picture is absent.
double popWidth(int need, double size) {
  if (need <= 0) return 0;
  // The gap before the chip, the icon (taken as square, size + 2 high), the
  // gap after it and the number.
  return 10 * size / 12 + (size + 2) + 3 * size / 12 + textWidth(std::to_string(need), size);
}

// Returns the x just after the number, or x unchanged when no room is needed. Without the picture
// the number is drawn alone and gets no tip.
double drawPop(playScene& s, Image& dst, int need, bool isShort, double x, double y, double size) {
  if (need <= 0) return x;
  x += 10 * size / 12;
  const std::string t = std::to_string(need);
  const double tw = textWidth(t, size);
  const Image img = uiPicture(s, "population.png");
  if (img && img.height() > 0) {
    const double iw = pictureWidth(img, size + 2);
    drawPicture(dst, img, x, y + 1, size + 2);
    // Placed before x moves on, so the tip covers the icon, the gap and the number.
    iconTip({x, y, iw + tw + 3 * size / 12, size + 2}, lang::Of("Population room"));
    x += iw + 3 * size / 12;
  }
  drawText(dst, t, x, y, size, isShort ? colBad : colText);
  return x + tw;
}

// Builds the dialog from whichever shortages exist. With neither a missing resource nor missing
// room it returns before touching s.dlg, so an open dialog stays as it is.
void notEnough(playScene& s, const game::Resources& missing, int popShort) {
  dialog d;
  d.title = lang::T("shortage.not_enough_resources");
  if (const std::string words = resWords(missing); !words.empty())
    d.lines.push_back(lang::T("shortage.needs_s_more", words));
  if (popShort > 0) {
    // No line yet means the resources suffice, so the title speaks of room alone. This test relies
    // on the resource line having been added first.
    if (d.lines.empty()) d.title = lang::T("shortage.not_enough_room");
    d.lines.push_back(lang::T("shortage.needs_room_for_s", lang::Format("%d %s", popShort, resMark("pop"))));
  }
  if (d.lines.empty()) return;
  d.buttons.push_back({lang::T("shortage.ok"), nullptr});
  d.openedAt = std::chrono::steady_clock::now();
  s.dlg = std::make_shared<dialog>(std::move(d));
}

// Draws left to right and returns the x after the last entry's trailing gap, where item starts the
// population chip. A change to the spacing here must be repeated in costWidth.
double drawCost(playScene& s, Image& dst, const game::Resources& cost, const game::Player* p, double x, double y,
                double size) {
  for (const shownRes& k : kShownRes) {
    const int64_t n = cost.*k.amount;
    if (n <= 0) continue;
    const Image img = uiPicture(s, std::string(k.name) + ".gif");
    const double start = x;
    if (img) {
      drawPicture(dst, img, x, y + 1, size + 2);
      x += pictureWidth(img, size + 2) + 3 * size / 12;
    }
    const std::string t = game::Num(n);
    const bool low = p && p->*k.held < n;  // no record yet: nothing known to be short
    drawText(dst, t, x, y, size, low ? colBad : colText);
    x += textWidth(t, size);
    // Runs from the icon's left edge to the end of the number; the gap to the next entry is added
    // afterwards and stays outside the tip.
    iconTip({start, y, x - start, size + 4}, lang::T(std::string("res.") + k.name));
    x += 10 * size / 12;
  }
  return x;
}

// Measures what drawCost would advance at this size, trailing gap included, without drawing.
double costWidth(playScene& s, const game::Resources& cost, double size) {
  double w = 0;
  for (const shownRes& k : kShownRes) {
    const int64_t n = cost.*k.amount;
    if (n <= 0) continue;
    const Image img = uiPicture(s, std::string(k.name) + ".gif");
    if (img) w += pictureWidth(img, size + 2) + 3 * size / 12;
    w += textWidth(game::Num(n), size) + 10 * size / 12;
  }
  return w;
}

// Tries 12, 11.5 and so on down to 8.5 and returns the first size at which cost, chip, tail and a
// small gap fit in w. The final 8 is returned unmeasured, so a very long row can still overlap.
double costRowSize(playScene& s, const game::Resources& cost, std::string_view tail, double w, int popNeed) {
  for (double size = 12; size >= 8.5; size -= 0.5)
    if (costWidth(s, cost, size) + popWidth(popNeed, size) + textWidth(tail, size) + 8 * size / 12 <= w)
      return size;
  return 8;
}

// Works leftwards from the right edge: text first, then the icon or, without a usable one, the
// tint square. The result is the right edge for the next badge, 10 further left.
double badge::draw(Image& dst, double right, double y, bool enabled) const {
  const double tw = textWidth(text, 14);
  drawText(dst, text, right - tw, y, 14, enabled ? col.value_or(colText) : colDim);
  double x = right - 4 - tw;
  if (icon && *icon && icon->height() > 0) {
    x -= pictureWidth(*icon, 18);
    const double k = 18.0 / double(icon->height());
    engine::DrawImageOptions op;
    op.geoM.scale(k, k);
    op.geoM.translate(x, y - 1);
    op.filter = engine::Filter::linear;
    // Fades colour and alpha together, to match the dimmed text of a disabled row.
    if (!enabled) op.colorScale.scale(0.6f, 0.6f, 0.6f, 0.6f);
    drawImg(dst, *icon, &op);
  } else if (tint) {
    x -= 14;
    fillRect(dst, x, y + 2, 14, 14, *tint);
    strokeRect(dst, x, y + 2, 14, 14, 1, colLine);
  }
  return x - 10;
}

// True only for a click on the body of a row that is both allowed and affordable. An allowed row
// that cannot be paid opens the shortage dialog instead, and a click on the details tab runs its
// callback; both return false.
bool item(panel& p, std::string_view label, const game::Resources& cost, std::string_view tail, bool ok,
          std::string_view why, const std::vector<badge>& badges) {
  const double top = p.y;
  const rect row{p.x, top, p.w, 56};
  p.y += 60;
  const int popNeed = p.popNeed;
  // popNeed and info apply to one row only. They are taken and cleared before the early return
  // below, or a row scrolled out of view would hand them to the next one. The explicit nullptr
  // matters because a moved-from std::function has an unspecified state.
  std::function<void()> info = std::move(p.info);
  p.popNeed = 0;
  p.info = nullptr;
  // The row's place is recorded even when it is not drawn, since the visibility test comes later.
  if (p.s) ordersOf(*p.s).lastItem = row;
  kit.note(label, row);
  if (!p.shows(top, 60) || !p.s) return false;
  playScene& s = *p.s;

  rect body = row, tab{};
  if (info) {
    // The tab takes a tenth of the row but at least 26. A row 300 wide gives a tab of 30, a gap of
    // 3 and a body of 267.
    const double tw = std::max(26.0, 0.1 * row.w);
    body.w = row.w - tw - 3;
    tab = {row.x + body.w + 3, top, tw, 56};
  }
  const game::Player* me = p.me.get();
  game::Resources missing{};
  int popShort = 0;
  if (ok) {
    missing = missingOf(me, cost);
    // popShort is the whole need, not the difference: with Pop 18, MaxPop 20 and a need of 3, 21
    // exceeds 20 and popShort becomes 3. Without a player record the room counts as short.
    if (popNeed >= 1 && (!me || me->Pop + popNeed > me->MaxPop)) popShort = popNeed;
  }
  const bool unpaid = ok && (anyOf(missing) || popShort > 0);
  const bool live = ok && !unpaid;
  // The clip test keeps a part of the row that is scrolled out of the panel from lighting up.
  const bool over = pointerOver(body) && pointerOver(p.clip);
  if (phoneStyle) {
    plate(p.dst, body, live, over);
  } else {
    fillRect(p.dst, body.x, body.y, body.w, body.h, !live ? kRowUnavailable : over ? colButtonH : colButton);
    strokeRect(p.dst, body.x, body.y, body.w, body.h, 1, colLine);
  }
  const RGBA textCol = live ? colText : colDim;
  if (info) {
    drawInfoTab(p.dst, tab, pointerOver(tab) && pointerOver(p.clip), true);
    const std::string details = lang::Of("Details");
    iconTip(tab, details);
    kit.note(details + ": " + std::string(label), tab);
  }

  double right = body.x + body.w - 8;
  // Badges are laid from the right edge inwards, so going through them backwards makes them read
  // in list order. What is left of right then limits the label.
  for (auto it = badges.rbegin(); it != badges.rend(); ++it) right = it->draw(p.dst, right, top + 8, live);

  const double room = right - 4 - (body.x + 10);
  double size = 15;
  while (size > 10 && textWidth(label, size) > room) size -= 0.5;
  drawText(p.dst, fit(label, size, std::max(0.0, room)), body.x + 10, top + 8 + (15 - size) / 2, size, textCol);

  const double lineY = top + 31;
  const double avail = body.w - 20;
  // A refused row shows its reason in place of the cost; if no reason was given, the cost is still
  // shown.
  if (ok || why.empty()) {
    const double cs = costRowSize(s, cost, tail, avail, popNeed);
    const double cy = lineY + (12 - cs) / 2;
    double cx = drawCost(s, p.dst, cost, me, body.x + 10, cy, cs);
    drawPop(s, p.dst, popNeed, popShort > 0, cx, cy, cs);
    if (!tail.empty()) drawText(p.dst, tail, body.x + body.w - 10 - textWidth(tail, cs), cy, cs, colDim);
  } else {
    double ws = 12;
    while (ws > 9 && textWidth(why, ws) > avail) ws -= 0.5;
    drawText(p.dst, fit(why, ws, avail), body.x + 10, lineY, ws, colBad);
  }

  // Clicks are handled after all drawing. The callback is a local moved out of the panel, so it
  // may set p.info again without destroying itself while it runs.
  if (info && clickedIn(tab, p.clip)) {
    info();
    return false;
  }
  if (unpaid) {
    if (clickedIn(body, p.clip)) notEnough(s, missing, popShort);
    return false;
  }
  return live && clickedIn(body, p.clip);
}

// Estimates 7.5 pixels per character instead of measuring. With width 300 and a button of 75, n is
// 30: a text of up to 30 characters is returned whole, a longer one keeps its first 29.
std::string noteCut(std::string_view text, double width, double buttonW) {
  const double room = (width - buttonW) / 7.5;
  // Limited before the cast, because converting a double outside the integer's range is undefined.
  const int64_t n = room >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                    : room > 0                                           ? int64_t(room)
                                                                         : 0;
  // Code points, so a cut never splits a character.
  std::vector<size_t> starts;
  // UTF-8 continuation bytes have the top bits 10, so every other byte begins a code point and its
  // offset is kept.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (int64_t(starts.size()) <= n) return std::string(text);
  if (n <= 1) return "";
  return std::string(text.substr(0, starts[size_t(n - 1)]));
}

// The cursor moves on even when the row is out of view, so the rows below keep their places. The
// text is cut to the width left beside the button.
bool noteBtn(panel& p, std::string_view text, RGBA colour, std::string_view label) {
  const double top = p.y;
  p.y += 26;
  if (!p.shows(top, 26)) return false;
  const double bw = textWidth(label, 13) + 18;
  const rect b{p.x + p.w - bw, top, bw, 22};
  drawText(p.dst, noteCut(text, p.w, bw), p.x, top + 3, 13, colour);
  const bool over = pointerOver(b) && pointerOver(p.clip);
  fillRect(p.dst, b.x, b.y, b.w, b.h, over ? colButtonH : colButton);
  strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, colGold);
  drawText(p.dst, label, b.x + 9, top + 3, 13, colText);
  kit.note(label, b);
  return clickedIn(b, p.clip);
}

}  // namespace qm::desk
