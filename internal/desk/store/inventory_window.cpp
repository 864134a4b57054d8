/*
 * Draws the item grid of the pop-up and turns an item's JSON record into sentences about its uses
 * and limits. Each frame drawInventory clears the tip, starts due reads, draws the membership
 * section, then the items in record order and the shop. It leaves the item under the pointer in
 * invState's tip, which drawInventoryTip paints, so that has to run later in the same frame. The
 * text helpers share one convention: a negative limit means none, 0 means barred, and a missing
 * number reads as 0.
 */
#include "internal/desk/store/inventory_window.h"
#include "internal/desk/store/inventory_history.h"
#include "internal/desk/store/inventory_membership.h"
#include "internal/desk/store/memberoffer.h"

#include <algorithm>
#include <cmath>

#include "core/game/map.h"
#include "internal/desk/economy/speedup_world.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/store/shop.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

using inv::c;
using inv::has;
using inv::key;
using inv::num;
using inv::str;
using inv::yes;
std::string days(int64_t n) { return lang::N("time.day", n, n); }

int64_t serverNowMs(playScene& s) {
  if (s.m) return s.m->ServerNow();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Whole seconds until the moment, rounded up.
int64_t secondsUntil(playScene& s, int64_t atMs) {
  const int64_t ms = atMs - serverNowMs(s);
  // A wait of 1 ms counts as 1 s and 1001 ms as 2 s, so a countdown reaches 0 only when the moment
  // has come.
  return ms <= 0 ? 0 : (ms + 999) / 1000;
}

// "World members can use it every 30 days." and its kin.
std::string classLine(bool members, int64_t limit, int64_t window, bool minutes) {
  const std::string who = lang::T(members ? "inventory.world_members" : "inventory.normal_members");
  if (limit < 0) return lang::T("inventory.s_as_often_as_they_like", who);
  if (limit == 0) return lang::T("inventory.s_cannot_use_it_here", who);
  return lang::T(minutes ? "inventory.s_can_use_s_minutes_every_s" : "inventory.s_can_use_s_every_s", who, c(limit),
                 days(window));
}

std::string categoryName(const json& item) {
  const std::string id = str(item, "category");
  std::string k = "itemcat." + id;
  std::string t = lang::Text(k);
  // A text equal to its key means the language has no such entry; the name sent with the item is
  // used then.
  return t == k ? str(item, "category_name") : t;
}

std::pair<int, int> pointerNow(playScene& s) {
  return playHook.buildCursor ? playHook.buildCursor(s) : cursorPos();
}

}  // namespace

std::string minutesWords(int64_t seconds) {
  // 90 seconds divided by 60 would read as 1 minute and lose 30 seconds, so uneven sizes stay
  // durations. An hour is even and reads as 60 minutes.
  if (seconds < 60 || seconds % 60 != 0) return fmtDur(seconds);
  return lang::N("time.minute", seconds / 60, seconds / 60);
}

std::vector<std::string> itemUsageLines(playScene& s, const json& item, int period) {
  std::vector<std::string> out;
  if (inv::minuteItem(item)) {
    const int64_t limit = num(item, "limit_minutes");
    if (limit < 0) return {lang::T("inventory.no_limit_on_minutes")};
    if (limit == 0) return {lang::T("inventory.minutes_cannot_be_used")};
    // The extra line appears only when the effect differs from the item's size: 60 minutes with an
    // effective 1800 seconds gets it, 10 minutes with 600 seconds does not.
    const int64_t worth = inv::speedupWorth(item);
    if (worth != inv::itemMinutes(item) * 60)
      out.push_back(lang::T("inventory.brings_forward_by_s", inv::speedupSeconds(worth)));
    out.push_back(lang::T("inventory.s_of_s_minutes_used", c(num(item, "used_minutes")), c(limit),
                          days(invDays(s, item))));
    if (num(item, "next_at") > 0 && num(item, "used_minutes") > 0)
      out.push_back(lang::T("inventory.s_until_minutes_back", fmtDur(secondsUntil(s, num(item, "next_at")))));
    return out;
  }
  const int64_t limit = num(item, "limit");
  // The item's own days win when positive, otherwise the caller's period: days 7 with period 30
  // gives 7, days missing gives 30. Minute items above ignore the period and ask invDays.
  const int64_t window = num(item, "days") > 0 ? num(item, "days") : period;
  if (limit < 0) return {lang::T("inventory.no_limit_on_uses")};
  if (limit == 0) return {lang::T("inventory.cannot_be_used_here")};
  out.push_back(lang::T("inventory.s_of_s_used", c(num(item, "used")), c(limit), days(window)));
  if (num(item, "next_at") > 0)
    out.push_back(lang::T("inventory.s_until_one_use", fmtDur(secondsUntil(s, num(item, "next_at")))));
  return out;
}

std::vector<std::string> itemLimitLines(playScene& s, const json& item, int period) {
  if (inv::minuteItem(item)) return minuteLimitLines(s, item, period);
  const int64_t own = num(item, "limit");
  const int64_t window = num(item, "days") > 0 ? num(item, "days") : period;
  const bool member = yes(item, "member");
  if (!has(item, "other_limit")) return {classLine(member, own, window, false)};
  const int64_t other = num(item, "other_limit");
  const int64_t otherWindow = num(item, "other_days") > 0 ? num(item, "other_days") : window;
  // World members come first in both orders; own and other just swap places. With limit 0,
  // other_limit -1 and member unset, the lines say members as often as they like, then normal
  // members barred.
  if (member) return {classLine(true, own, window, false), classLine(false, other, otherWindow, false)};
  return {classLine(true, other, otherWindow, false), classLine(false, own, window, false)};
}

std::vector<std::string> minuteLimitLines(playScene& s, const json& item, int /*period*/) {
  const int64_t own = num(item, "limit_minutes");
  // One window serves both lines: days 10 with other_days 3 says 10 days for both classes.
  const int64_t window = invDays(s, item);
  if (!has(item, "other_limit_minutes")) return {classLine(false, own, window, true)};
  const int64_t other = num(item, "other_limit_minutes");
  if (yes(item, "member")) return {classLine(true, own, window, true), classLine(false, other, window, true)};
  return {classLine(true, other, window, true), classLine(false, own, window, true)};
}

void drawMinuteReturns(playScene& s, pane& p, const json& item) {
  const json returns = jm(key(item, "returns"));
  const json list = ja(key(returns, "list"));
  if (list.empty()) return;
  p.dim(lang::T("inventory.minutes_come_back"));
  for (const auto& e : list) {
    const int64_t at = num(e, "at_ms");
    p.dim("  " + lang::T("inventory.plus_s_on_s_in_s", minutesWords(num(e, "secs")), showDayClock(at),
                         fmtDur(secondsUntil(s, at))));
  }
  if (const int64_t more = num(returns, "more"); more > 0) p.dim("  " + lang::T("inventory.and_d_more_later", more));
}

// The budget belongs to the category, but it is read from one item: the one that opens the
// category's run in drawInventory. The speed note too depends on that item alone.
void drawCategoryLine(playScene& s, pane& p, const json& item) {
  if (const std::string note = worldSpeedNote(item); !note.empty()) {
    p.dim(note);
    p.nl();
    p.gap(4);
  }
  const int64_t limit = num(item, "limit_minutes"), used = num(item, "used_minutes");
  const int64_t d = invDays(s, item);
  if (limit < 0) {
    p.dim(lang::T("inventory.no_limit_on_minutes"));
  } else if (limit == 0) {
    p.dim(lang::T("inventory.minutes_cannot_be_used"));
  } else {
    p.textBlock(lang::T("inventory.s_of_s_minutes_used", c(used), c(limit), days(d)), 14, colText);
    p.nl();
    // The slot is placed even when scrolled out of view, so the lines below keep their positions;
    // only the painting is skipped.
    rect slotR = p.place(p.w, 12);
    if (p.vis(slotR)) {
      fillRect(p.dst, slotR.x, slotR.y + 2, slotR.w, 8, colLine);
      // The limit is above 0 in this branch, so the division is defined. Use beyond the limit, say
      // 750 of 600, stops at a full bar, and the next line keeps a negative value at 0. The colour
      // follows left_minutes, not this fraction.
      const double frac = std::min(1.0, static_cast<double>(used) / static_cast<double>(limit));
      fillRect(p.dst, slotR.x, slotR.y + 2, slotR.w * std::max(0.0, frac), 8,
               num(item, "left_minutes") <= 0 ? colBad : colGold);
    }
    p.nl();
    p.dim(lang::T("inventory.s_minutes_left", c(num(item, "left_minutes"))));
    if (!yes(item, "member") && num(item, "other_limit_minutes") > limit) {
      const int64_t od = num(item, "other_days") >= 1 ? num(item, "other_days") : d;
      p.textBlock(lang::T("inventory.s_can_use_s_minutes_every_s", lang::T("inventory.world_members"),
                          c(num(item, "other_limit_minutes")), days(od)),
                  13, colGold);
      p.nl();
    }
    drawMinuteReturns(s, p, item);
  }
  p.gap(6);
}

void drawInventory(playScene& s, pane& p) {
  invState& st = invOf(s);
  // Cleared every frame before any return, so a tip vanishes once the pointer leaves its icon or
  // the grid is not drawn.
  st.tip.reset();
  tickInventory(s);
  drawMembership(s, p);
  const json items = ja(key(st.data, "items"));
  // An error is shown only while no items are known. After a failed read the earlier items stay
  // and the grid is drawn as usual. Returning here leaves out the shop as well.
  if (items.empty()) {
    if (!st.err.empty()) {
      p.dim(lang::T("inventory.could_not_tell_s", st.err));
      p.dim(lang::T("inventory.arrive_with_update"));
    } else {
      p.dim(lang::T("inventory.reading"));
    }
    return;
  }
  p.textBlock(lang::T("inventory.these_are_your_items"), 17, colGold);
  p.dim(lang::T("inventory.set_by_the_world"));
  if (invMemberHasMore(s, items)) {
    p.dim(lang::T("inventory.members_use_more"));
    paneCrown(s, p, lang::T("inventory.members_use_more_tip"));
    p.nl();
  }
  // The account books replace the pop-up: nothing more of it this frame.
  if (p.button(lang::T("inventory.qmc_history"))) return openQMCHistory(s);
  if (p.button(lang::T("inventory.item_history"))) return openItemHistory(s);
  if (p.button(lang::T("inventory.payment_history"))) return openBillingHistory(s);
  p.nl();
  p.gap(12);
  const int period = invPeriod(s);
  const rect clip = p.r;
  bool first = true;
  std::string lastCat;
  for (const auto& raw : items) {
    const json item = jm(raw);
    const std::string id = str(item, "id");
    const int64_t count = num(item, "count");
    if (count == 0 && shopHidden(s, id)) continue;
    const std::string cat = str(item, "category");
    // Compares with the previous drawn item only, so a category split in the list gets its heading
    // and budget again. Items without a category get a heading only after another category has
    // been drawn; at the top of the list they stand bare.
    if (first || cat != lastCat) {
      p.nl();
      if (!cat.empty()) {
        p.h3(categoryName(item));
        drawCategoryLine(s, p, item);
      } else if (!first) {
        p.gap(8);
        p.h3(lang::T("inventory.other_items"));
      }
    }
    first = false;
    lastCat = cat;
    const rect cell = p.place(92, 100);
    if (!paneShowAll && !p.vis(cell)) continue;
    const rect icon{cell.x + 14, cell.y, 64, 64};
    drawItemIconL(p.dst, id, itemShortLabel(item), count == 0, icon.x, icon.y, icon.w);
    const std::string n = c(count);
    const double tw = textWidth(n, 12);
    fillRect(p.dst, icon.x + icon.w - tw - 8, icon.y + icon.h - 18, tw + 8, 18, invBadgeC);
    drawText(p.dst, n, icon.x + icon.w - tw - 4, icon.y + icon.h - 17, 12, count == 0 ? colDim : colGold);
    const int64_t limit = num(item, "limit");
    // Minute items have no bar of their own: their use counts against the budget bar under the
    // heading. For the rest, 1 of 5 used fills 12.8 of the 64 pixels.
    if (!inv::minuteItem(item) && limit > 0) {
      const double frac = std::min(1.0, static_cast<double>(num(item, "used")) / static_cast<double>(limit));
      fillRect(p.dst, icon.x, icon.y + icon.h + 6, 64, 6, colLine);
      fillRect(p.dst, icon.x, icon.y + icon.h + 6, 64 * std::max(0.0, frac), 6,
               num(item, "left") == 0 ? colBad : colGold);
    }
    if (kit.recording) kit.note("Item " + itemShown(item), icon);
    const auto [mx, my] = pointerNow(s);
    // The clip keeps an icon's scrolled-off part from answering the pointer. A dialog, a modal, a
    // kit hold or an open buy window also holds the tip back.
    if (icon.has(mx, my) && clip.has(mx, my) && !s.dlg && !kit.modalOn() && !kit.hold && st.buyFor.empty())
      st.tip = invTip{item, period, mx, my};
    if (shopItem(s, id) && clickedIn(icon, clip)) {
      st.buyFor = id;
      st.shopCount.erase(id);
    }
  }
  p.nl();
  drawShop(s, p);
}

invTipLines inventoryTipLines(playScene& s, const invTip& t) {
  invTipLines L;
  const json& it = t.it;
  L.title = itemShown(it);
  const std::string text = lang::ItemText(str(it, "id"), str(it, "text"));
  if (!text.empty())
    for (const auto& line : wrapCached(text, 12, 280)) L.body.push_back(line);
  if (num(it, "count") == 0) L.body.push_back(lang::T("inventory.you_do_not_have_it"));
  // Lines are wrapped to 280 at size 12 so that one entry is one 16 pixel row; drawInventoryTip
  // counts entries to get its height.
  auto wrapInto = [](std::vector<std::string>& into, const std::vector<std::string>& lines) {
    for (const auto& l : lines)
      for (const auto& w : wrapCached(l, 12, 280)) into.push_back(w);
  };
  wrapInto(L.usage, itemUsageLines(s, it, t.period));
  // Needs a positive limit: an item without limit or barred here may also have left at 0 and must
  // not turn red.
  L.usageBad = num(it, "limit") > 0 && num(it, "left") == 0;
  std::string how;
  if (!yes(it, "usable")) {
    how = lang::T("inventory.no_function_yet");
  } else if (yes(it, "on_map")) {
    const std::string id = str(it, "id");
    if (id == "vision_orb") how = lang::T("inventory.how_vision_orb");
    else if (id == "terraform_tool") how = lang::T("inventory.how_terraform_tool");
    else if (id == "move_building") how = lang::T("inventory.how_move_building");
    else if (id == "speedup_1h") how = lang::T("inventory.how_speedup_1h");
    else if (id == "relocation") how = lang::T("inventory.how_relocation");
    else how = lang::T("inventory.how_on_map");
  }
  if (!how.empty()) wrapInto(L.howTo, {how});
  wrapInto(L.limits, itemLimitLines(s, it, t.period));
  return L;
}

rect inventoryTipRect(double w, double h, double px, double py, double W, double H) {
  double x = px + 16, y = py + 18;
  // Pointer at 1100, width 200, screen 1280: 1116 + 200 passes 1274, so the tip starts at 888 and
  // ends 12 pixels left of the pointer.
  if (x + w > W - 6) x = px - 12 - w;
  if (y + h > H - 6) y = H - 6 - h;
  return {x, y, w, h};
}

void drawInventoryTip(playScene& s, Image& dst) {
  invState& st = invOf(s);
  if (!st.tip) return;
  const invTipLines L = inventoryTipLines(s, *st.tip);
  const std::string title = fit(L.title, 15, 280);
  double inner = std::max(160.0, textWidth(title, 15));
  for (const auto* group : {&L.body, &L.usage, &L.howTo, &L.limits})
    for (const auto& l : *group) inner = std::max(inner, textWidth(l, 12));
  const double w = std::min(inner, 280.0) + 24;
  // The height adds up the steps taken below, so a change to one spacing needs the other. The
  // fixed parts make 72: with one row of body, one of usage and two of limits it is 136, and one
  // how-to row adds 24.
  double h = 36 + 16.0 * L.body.size() + 8 + 16.0 * L.usage.size() + 16.0 * L.limits.size() + 28;
  if (!L.howTo.empty()) h += 8 + 16.0 * L.howTo.size();
  const double W = s.g ? s.g->w : dst.width(), H = s.g ? s.g->h : dst.height();
  const rect r = inventoryTipRect(w, h, st.tip->x, st.tip->y, W, H);
  fillRect(dst, r.x, r.y, r.w, r.h, invTipC);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  drawText(dst, title, r.x + 12, r.y + 8, 15, colGold);
  double y = r.y + 8 + 24;
  for (const auto& l : L.body) {
    drawText(dst, l, r.x + 12, y, 12, colText);
    y += 16;
  }
  y += 8;
  for (std::size_t i = 0; i < L.usage.size(); ++i) {
    drawText(dst, L.usage[i], r.x + 12, y, 12, i == 0 && L.usageBad ? colBad : colDim);
    y += 16;
  }
  if (!L.howTo.empty()) {
    y += 8;
    for (const auto& l : L.howTo) {
      drawText(dst, l, r.x + 12, y, 12, colDim);
      y += 16;
    }
  }
  y += 6;
  fillRect(dst, r.x + 12, y, r.w - 24, 1, colLine);
  y += 12;
  for (const auto& l : L.limits) {
    drawText(dst, l, r.x + 12, y, 12, colText);
    y += 16;
  }
}

}  // namespace qm::desk
