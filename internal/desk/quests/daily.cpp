/*
 * Keeps one daily-reward state per scene and draws it as a pop-up, a rail badge and an icon.
 * tickDaily asks for the state when it is due, applyDaily checks the whole reply before copying it
 * in, and the draw functions read only that copy. A claim goes out through sendRewardClaim, with
 * callbacks that set the claiming flag and load the state again. Within a frame the order matters:
 * the columns record their premium rows and the tile under the pointer, then the banner is laid
 * over those rows, and the tile tip is drawn last.
 */
#include "internal/desk/quests/daily.h"

#include <algorithm>
#include <cmath>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/quests/rewards.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/store/memberoffer.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Created on first use and held by a shared pointer, so that the callbacks of orders can keep a
// weak one and notice when the state is gone.
dailyState& dailyOf(playScene& s) {
  if (!s.dl) s.dl = std::make_shared<dailyState>();
  return *s.dl;
}

namespace {

constexpr RGBA kDailyPale{255, 243, 207, 255};
constexpr RGBA kDailyGoldRing{246, 200, 58, 255};

// The reply's expiry and reset moments are compared with this time. Without a map in the scene the
// computer's own clock stands in.
int64_t dailyServerMs(playScene& s) {
  if (s.m) return s.m->ServerNow();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A key of the reply read with its type: missing leaves the value; a wrong
// type makes the whole reply unreadable.
template <class T>
bool typed(const json& d, const char* k, T& out) {
  // Null counts as missing, so the caller's default stays.
  auto it = d.find(k);
  if (it == d.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    // A fractional number such as 1.5 is refused here instead of being cut to 1.
    if (!it->is_number_integer()) return false;
  } else {
    // The remaining case is a list of objects. One element of another kind refuses the list, and
    // out may then be half filled, which is why applyDaily reads into a temporary state.
    if (!it->is_array()) return false;
    out.clear();
    for (const auto& e : *it) {
      if (!e.is_object()) return false;
      out.push_back(e);
    }
    return true;
  }
  out = it->get<T>();
  return true;
}

// The pane's own rect is tested as well, because a rect scrolled partly out of the pane must not
// react outside it.
bool dailyHovered(pane& p, rect r) {
  const auto [mx, my] = pointer();
  return r.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold;
}

// The ring lies outside r: with gap 1 and width 2 its rect is 3 px larger on each side. The alpha
// is clamped before the cast, since a value above 255 would not fit the byte.
void pulsingRing(Image& dst, rect r, double alphaBase, double alphaSpan, double gap, double width) {
  RGBA c = kDailyGoldRing;
  c.a = static_cast<uint8_t>(std::clamp(alphaBase + alphaSpan * pulse(1.6), 0.0, 255.0));
  strokeRect(dst, r.x - gap - width, r.y - gap - width, r.w + 2 * (gap + width), r.h + 2 * (gap + width), width, c);
}

// A tile takes 44 px with its gap. The floor of one tile keeps the divisions by this number valid
// in very narrow boxes.
int tilesPerRow(double w) { return std::max(1, static_cast<int>(std::floor((w - 12) / 44))); }

}  // namespace

// Amounts of zero are left out, but an item is listed even with a count of 0, and under its id
// when it has no name. The order is fixed: resources, items, membership, QMC, score.
std::vector<std::string> dailyRowLines(const json& r, int max) {
  std::vector<std::string> out;
  for (const char* k : {"gold", "iron", "food", "wood"})
    if (const int64_t v = inv::num(r, k); v > 0)
      out.push_back(inv::c(v) + " " + lang::T(std::string("res.") + k + ".l"));
  if (const json& items = inv::key(r, "items"); items.is_array())
    for (const auto& raw : items) {
      const json it = jm(raw);
      std::string name = inv::str(it, "name");
      if (name.empty()) name = inv::str(it, "id");
      out.push_back(lang::T("rewards.d_x_s", inv::num(it, "n"), name));
    }
  if (const int64_t v = inv::num(r, "months"); v > 0) out.push_back(lang::T("dailywindow.d_mo_membership", v));
  if (const int64_t v = inv::num(r, "qmc"); v > 0) out.push_back(lang::T("rewards.s_qmc", inv::c(v)));
  if (const int64_t v = inv::num(r, "score"); v > 0) out.push_back(lang::T("rewards.s_player_score", inv::c(v)));
  // The last place is given up for the rest, so the count includes the line it replaces: 9 lines
  // with max 8 keep 7 and end in "+2 more". Exactly max lines stay as they are.
  if (static_cast<int>(out.size()) > max) {
    const int64_t left = static_cast<int64_t>(out.size()) - max + 1;
    out.resize(std::max(0, max - 1));
    out.push_back(lang::T("dailywindow.d_more", left));
  }
  return out;
}

// As many columns as fit at 116 px plus a gap of 8, but at least two: 500 gives 508 / 124 = 4
// columns of (500 - 24) / 4 = 119. Few columns in a wide pane stop at 176.
double dailyColW(double paneW) {
  const int n = std::max(2, static_cast<int>(std::floor((paneW + 8) / 124)));
  return std::min(176.0, (paneW - 8.0 * (n - 1)) / n);
}

// Rounds the tile rows up, and an empty reward still takes one row for its dash. Three tiles in
// 130 px stand two a row, so 2 rows: 46 * 2 + 20 = 112.
double dailyRowHeight(int tiles, double w) {
  const int per = tilesPerRow(w);
  const int rows = tiles <= 0 ? 1 : (tiles + per - 1) / per;
  return 46.0 * rows + 20;
}

// The name-style hook comes before the early return, so it is reached on every tick, also while a
// reply is awaited.
void tickDaily(playScene& s) {
  slot(playHook.flushNameStyles, s);
  dailyState& d = dailyOf(s);
  if (d.busy) return;
  // A zero time means nothing was asked yet, so the first tick loads at once.
  if (d.at == playClock::time_point{} || dailyNow() - d.at >= dailyEvery) loadDaily(s);
}

// The time is set when the order is sent, so the 60 s run from the request and not from its
// answer. This function does not look at busy; tickDaily does.
void loadDaily(playScene& s) {
  dailyState& d = dailyOf(s);
  d.at = dailyNow();
  d.busy = true;
  // The weak pointer is checked before the raw scene pointer is used, so an answer arriving after
  // the state is gone does nothing.
  std::weak_ptr<dailyState> held = s.dl;
  playScene* sp = &s;
  s.command("daily", json::object(), [held, sp](const game::Result& r) {
    auto d = held.lock();
    if (!d) return;
    d->busy = false;
    // Dating the request 57 s back leaves 3 s of the 60 until tickDaily asks again.
    if (!applyDaily(*sp, r)) d->at = dailyNow() - dailyFailBack;
  });
}

// An accepted reply replaces the content completely: a key it lacks goes back to its default, and
// an empty body counts as an empty object.
bool applyDaily(playScene& s, const game::Result& r) {
  if (!r.OK) return false;
  const json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
  if (!d.is_object()) return false;
  // Filled first and copied only when every key has passed, so a bad reply leaves the old content
  // on screen.
  dailyState n;
  if (!typed(d, "on", n.on) || !typed(d, "premium", n.premium) || !typed(d, "chain", n.chain) ||
      !typed(d, "chain_name", n.name) || !typed(d, "live", n.live) || !typed(d, "end", n.end) ||
      !typed(d, "days", n.days) || !typed(d, "other", n.other) || !typed(d, "waiting", n.waiting) ||
      !typed(d, "today", n.today) || !typed(d, "reset_ms", n.resetMS))
    return false;
  dailyState& st = dailyOf(s);
  // Copied field by field, because assigning the whole state would also wipe the poll time, the
  // busy and claiming flags and the tip.
  st.on = n.on, st.premium = n.premium, st.chain = n.chain, st.name = n.name, st.live = n.live, st.end = n.end;
  st.days = std::move(n.days), st.other = std::move(n.other), st.waiting = n.waiting, st.today = n.today;
  st.resetMS = n.resetMS;
  st.loaded = true;
  // Derived from the days of the current chain alone; earlier chains do not count. One day with
  // any line in its premium part is enough, and asking for a single line is enough to tell.
  st.hasPrem = false;
  for (const auto& day : st.days)
    if (!dailyRowLines(jm(inv::key(day, "premium")), 1).empty()) st.hasPrem = true;
  return true;
}

// Loads at once instead of waiting for the poll, and the pop-up shows the content already held
// until the answer comes.
void openDaily(playScene& s) {
  loadDaily(s);
  auto p = std::make_shared<playPop>();
  p->key = "daily";
  p->title = lang::T("dailywindow.daily_rewards");
  playScene* sp = &s;
  p->draw = [sp](pane& pn) { drawDaily(*sp, pn); };
  s.pop = std::move(p);
}

namespace {

// The first call makes sure the state exists; a weak pointer taken from an empty one would never
// set the claiming flag.
rewardClaim dailyClaimOf(playScene& s, std::string op, json fields, bool all) {
  dailyOf(s);
  std::weak_ptr<dailyState> held = s.dl;
  playScene* sp = &s;
  return {std::move(op), std::move(fields),
          [held](bool b) {
            if (auto d = held.lock()) d->claiming = b;
          },
          [sp] { loadDaily(*sp); }, all};
}

}  // namespace

// n is a number taken from the reply, not the day's position: a waiting day's slot, a claimed
// day's owed number, or the id of an entry from an earlier chain.
void claimDaily(playScene& s, int64_t n, bool confirm) {
  sendRewardClaim(s, dailyClaimOf(s, "daily_claim", json{{"n", n}}, false), confirm);
}

void claimDailyAll(playScene& s, bool confirm) {
  sendRewardClaim(s, dailyClaimOf(s, "daily_claim_all", json::object(), true), confirm);
}

// The label is recorded even for a disabled button, but a disabled one returns before the hit
// test, so it neither reports a click nor makes the sound.
bool dailyButton(pane& p, std::string_view label, bool enabled, rect r) {
  const bool hover = enabled && dailyHovered(p, r);
  fillRect(p.dst, r.x, r.y, r.w, r.h, !enabled ? colPanel2 : hover ? colButtonH : colGoodBg);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colGold);
  drawText(p.dst, label, r.x + (r.w - textWidth(label, 14)) / 2, r.y + r.h / 2 - 10, 14, enabled ? kDailyPale : colDim);
  if (kit.recording) kit.note(label, r);
  if (!enabled || !p.hit(r)) return false;
  slot(soundHook, 1);
  return true;
}

void dailyNote(pane& p, std::string_view text, RGBA c, rect r) {
  const std::string t = fit(text, 12, r.w - 6);
  drawText(p.dst, t, r.x + (r.w - textWidth(t, 12)) / 2, r.y + r.h / 2 - 7.5, 12, c);
}

// Draws one captioned box of tiles and stores the tip of a hovered or tapped tile in the shared
// state; drawRewardTileTip shows it later, above everything else.
void drawRewardRow(playScene& s, pane& p, std::string_view caption, const json& reward, bool premium, bool dim,
                   double x, double y, double w, double h) {
  fillRect(p.dst, x, y, w, h, colBG);
  strokeRect(p.dst, x, y, w, h, 1, colLine);
  drawText(p.dst, caption, x + 5, y + 3, 10, premium ? RGBA{208, 168, 74, 255} : colDim);
  const std::vector<rewardTile> tiles = rewardTiles(reward);
  if (tiles.empty()) {
    drawText(p.dst, "-", x + (w - textWidth("-", 14)) / 2, y + h / 2 - 4, 14, colDim);
    return;
  }
  dailyState& d = dailyOf(s);
  // Must not give fewer tiles a row than dailyRowHeight assumed. A day column passes a width 8 px
  // smaller than the one measured, so (w - 4) here equals (w - 12) there; at equal widths this can
  // only fit more.
  const int per = std::max(1, static_cast<int>(std::floor((w - 4) / 44)));
  const int shown = std::min<int>(static_cast<int>(tiles.size()), per);
  // Centres the first row, and later rows start at the same left edge. Two tiles take 2 * 44 - 4 =
  // 84 px, so in a box of 122 they begin 19 px in.
  const double x0 = x + (w - (shown * 44 - 4)) / 2;
  const auto [mx, my] = playHook.buildCursor ? playHook.buildCursor(s) : pointer();
  // Without a premium account the banner covers premium rows, and a tap there belongs to the
  // banner. When no day has a premium part there is no banner and the tiles take the tap.
  const bool tappable = !premium || d.premium || !d.hasPrem;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const double tx = x0 + static_cast<double>(i % per) * 44, ty = y + 16 + static_cast<double>(i / per) * 46;
    const rect t = drawRewardTile(s, p.dst, tiles[i], tx, ty, premium, dim);
    if (t.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold) {
      d.tip.hover = rewardTip(tiles[i]);
      d.tip.hoverAt = t;
    }
    if (tappable && p.hit(t)) {
      d.tip.tap = rewardTip(tiles[i]);
      d.tip.tapAt = t;
      d.tip.until = dailyNow() + std::chrono::seconds(3);
    }
  }
}

// The left limit is applied last, so a tip wider than the pane keeps its beginning visible. With
// no room above, the tip goes below the tile: a tile at y 5, 42 high, puts it at 51.
rect dailyTipRect(double w, rect tile, rect pr) {
  double x = tile.x + tile.w / 2 - w / 2;
  x = std::min(x, pr.x + pr.w - 4 - w);
  x = std::max(x, pr.x + 4);
  double y = tile.y - 28;
  if (y < pr.y + 2) y = tile.y + tile.h + 4;
  return {x, y, w, 24};
}

// Call it after the rows of the frame. A hovered tile wins over a tapped one, and the hover text
// is cleared here, so it shows again only if a row sets it in the next frame.
void drawRewardTileTip(playScene& s, pane& p) {
  dailyState& d = dailyOf(s);
  std::string text = d.tip.hover;
  rect at = d.tip.hoverAt;
  if (text.empty() && dailyNow() < d.tip.until) text = d.tip.tap, at = d.tip.tapAt;
  d.tip.hover.clear();
  if (text.empty()) return;
  const rect r = dailyTipRect(textWidth(text, 13) + 16, at, p.r);
  fillRect(p.dst, r.x, r.y, r.w, r.h, RGBA{20, 16, 10, 244});
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colGold);
  drawText(p.dst, text, r.x + 8, r.y + 4, 13, kDailyPale);
}

namespace {

// The day's state chooses colours and footer. A claimed day can still owe its premium part, which
// counts only for a premium account and lights the column up again.
void drawDailyColumn(playScene& s, pane& p, const json& day, int64_t nowMs, rect b, double premH, double regH) {
  dailyState& d = dailyOf(s);
  const std::string state = inv::str(day, "state");
  const bool waiting = state == "waiting", dim = state == "claimed" || state == "lost";
  const int64_t owedN = inv::num(day, "owed");
  const bool owed = owedN > 0 && d.premium;
  fillRect(p.dst, b.x, b.y, b.w, b.h, waiting ? RGBA{54, 42, 18, 255} : colPanel2);
  if (waiting || owed) pulsingRing(p.dst, b, 150, 105, 1, 2);
  if (waiting) {
    RGBA c = kDailyGoldRing;
    c.a = static_cast<uint8_t>(150 + 105 * pulse(1.6));
    strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, c);
  } else {
    strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, colLine);
  }
  const rect band{b.x + 2, b.y + 2, b.w - 4, 20};
  fillRect(p.dst, band.x, band.y, band.w, band.h, RGBA{74, 56, 20, 255});
  strokeRect(p.dst, band.x, band.y, band.w, band.h, 1, RGBA{138, 111, 46, 255});
  const std::string title = lang::T("dailywindow.day_d", inv::num(day, "n"));
  drawText(p.dst, title, band.x + (band.w - textWidth(title, 13)) / 2, band.y + 3, 13, dim ? colDim : colGold);
  if (waiting || owed) attnTagAt(p.dst, band);
  double y = b.y + 30;
  const double ix = b.x + 4, iw = b.w - 8;
  if (d.hasPrem) {
    // The premium row is dim on a finished day with nothing owed, and otherwise for an account
    // without premium. A claimed day that owes its premium part is therefore bright here while its
    // regular row is dim.
    drawRewardRow(s, p, lang::T("dailywindow.premium"), jm(inv::key(day, "premium")), true,
                  dim && !owed ? true : !d.premium, ix, y, iw, premH);
    // Kept for drawPremiumBanner, which runs once all columns are drawn.
    d.premRows.push_back({ix, y, iw, premH});
    y += premH + 8;
  }
  drawRewardRow(s, p, lang::T("dailywindow.regular"), jm(inv::key(day, "regular")), false, dim, ix, y, iw, regH);
  y += regH + 8;
  const rect foot{ix, y, iw, 30};
  if (state == "lost") {
    dailyNote(p, lang::T("dailywindow.lost"), colBad, foot);
  } else if (state == "next") {
    dailyNote(p, lang::T("dailywindow.next_visit"), colDim, foot);
  } else if (state == "claimed" && owed) {
    // Tested before the plain claimed case, which would otherwise hide this button behind the
    // tick. It sends the owed number, while a waiting day sends its slot.
    if (dailyButton(p, lang::T("dailywindow.claim_premium"), !d.claiming, foot)) claimDaily(s, owedN, false);
  } else if (state == "claimed") {
    vecStrokeLine(p.dst, static_cast<float>(foot.x + 9), static_cast<float>(foot.y + 15), static_cast<float>(foot.x + 13),
                  static_cast<float>(foot.y + 20), 2.6f, colGood, true);
    vecStrokeLine(p.dst, static_cast<float>(foot.x + 13), static_cast<float>(foot.y + 20), static_cast<float>(foot.x + 21),
                  static_cast<float>(foot.y + 10), 2.6f, colGood, true);
    dailyNote(p, lang::T("dailywindow.claimed"), colGood, foot);
  } else if (waiting) {
    if (dailyButton(p, lang::T("dailywindow.claim"), !d.claiming, foot)) claimDaily(s, inv::num(day, "slot"), false);
    const int64_t left = (inv::num(day, "expires_ms") - nowMs) / 1000;
    // Less than a whole second left, or an expiry already past, shows no time at all.
    if (left >= 1) {
      const std::string t = fit(lang::T("dailywindow.s_left", fmtDur(left)), 10, iw);
      drawText(p.dst, t, b.x + (b.w - textWidth(t, 10)) / 2, foot.y + foot.h + 4, 10, colDim);
    }
  }
}

// Lays one band over each line of premium rows, so columns wrapped onto two lines get two bands.
void drawPremiumBanner(playScene& s, pane& p) {
  dailyState& d = dailyOf(s);
  if (d.premium || !d.hasPrem || d.premRows.empty()) return;
  std::size_t i = 0;
  while (i < d.premRows.size()) {
    // Neighbours with the same y belong to one line; the band runs from the left edge of the first
    // to the right edge of the last.
    std::size_t j = i;
    while (j + 1 < d.premRows.size() && d.premRows[j + 1].y == d.premRows[i].y) ++j;
    const rect a = d.premRows[i], z = d.premRows[j];
    // At least 54 px for the two lines of text: a row of 66 gives 36.3 and is raised to 54, a row
    // of 112 gives 61.6.
    const double h = std::max(54.0, 0.55 * a.h);
    const rect band{a.x, a.y + a.h / 2 - h / 2, z.x + z.w - a.x, h};
    // Advanced before the visibility test, as skipping a hidden band without it would repeat the
    // loop forever.
    i = j + 1;
    if (!p.vis(band)) continue;
    fillRect(p.dst, band.x, band.y, band.w, band.h, RGBA{29, 20, 39, 180});
    strokeRect(p.dst, band.x, band.y, band.w, band.h, 1, colGold);
    if (dailyHovered(p, band)) {
      fillRect(p.dst, band.x, band.y, band.w, band.h, RGBA{16, 12, 4, 32});
      strokeRect(p.dst, band.x, band.y, band.w, band.h, 2, colGold);
    }
    const double mid = band.x + band.w / 2 + 6, my = band.y + band.h / 2;
    const std::string l1 = fit(lang::T("dailywindow.premium_accounts_claim"), 14, band.w - 70);
    const std::string l2 = fit(lang::T("dailywindow.become_premium"), 13, band.w - 70);
    drawText(p.dst, l1, mid - textWidth(l1, 14) / 2, my - 17, 14, kDailyPale);
    drawText(p.dst, l2, mid - textWidth(l2, 13) / 2, my + 3, 13, colGold);
    drawCrownIcon(p.dst, colGold, {band.x + band.w / 2 - textWidth(l1, 14) / 2 - 30, my - 12, 26, 24});
    if (kit.recording) kit.note(l1, band);
    if (!kit.modalOn() && !kit.hold && clickedIn(band, p.r)) {
      // The premium page takes the place of this pop-up, so the remaining bands are not handled in
      // this frame.
      openPremiumPage(s);
      return;
    }
  }
}

// Measures all days first and gives every column the tallest row heights. This keeps the premium
// rows of a line level, which the banner's grouping by y relies on.
void drawDailyColumns(playScene& s, pane& p) {
  dailyState& d = dailyOf(s);
  const double w = dailyColW(p.w);
  double premH = 0, regH = dailyRowHeight(0, w);
  for (const auto& day : d.days) {
    if (d.hasPrem)
      premH = std::max(premH, dailyRowHeight(static_cast<int>(rewardTiles(jm(inv::key(day, "premium"))).size()), w));
    regH = std::max(regH, dailyRowHeight(static_cast<int>(rewardTiles(jm(inv::key(day, "regular"))).size()), w));
  }
  // The 90 covers the 30 px above the rows, a gap of 8, the footer of 30 and 22 below it for the
  // time left.
  const double h = regH + 90 + (d.hasPrem ? premH + 8 : 0);
  // Emptied each frame, since columns out of view add no row and old rects would leave bands in
  // the wrong place.
  d.premRows.clear();
  const int64_t now = dailyServerMs(s);
  p.nl();
  for (const auto& day : d.days) {
    const rect b = p.place(w, h);
    if (paneShowAll || p.vis(b)) drawDailyColumn(s, p, day, now, b, premH, regH);
  }
  drawPremiumBanner(s, p);
  p.nl();
}

void drawDailyOther(playScene& s, pane& p, const json& e) {
  dailyState& d = dailyOf(s);
  p.nl();
  const rect head = p.place(p.w, 26);
  markNew(p, head);
  drawText(p.dst, lang::T("dailywindow.s_day_d", inv::str(e, "chain_name"), inv::num(e, "day")), head.x, head.y + 4, 14,
           colText);
  p.nl();
  for (const char* k : {"premium", "regular"}) {
    // An account without premium does not see the premium part of an earlier chain, so no banner
    // is needed here.
    if (std::string(k) == "premium" && !d.premium) continue;
    const double rw = std::max(p.w, 120.0);
    const json reward = jm(inv::key(e, k));
    const double rh = dailyRowHeight(static_cast<int>(rewardTiles(reward).size()), rw);
    // The place is taken before the visibility test, so the pane's layout is the same whether or
    // not the row is drawn.
    const rect r = p.place(rw, rh);
    if (p.vis(r))
      drawRewardRow(s, p, lang::T(std::string("dailywindow.") + k), reward, std::string(k) == "premium", false, r.x,
                    r.y, r.w, r.h);
    p.nl();
  }
  if (const int64_t left = (inv::num(e, "expires_ms") - dailyServerMs(s)) / 1000; left > 0)
    p.dim(lang::T("dailywindow.s_left", fmtDur(left)));
  if (const std::string warn = inv::str(e, "warning"); !warn.empty()) p.textBlock(warn, 14, colBad);
  // The flag is tested again after the button, so no second order goes out while a claim is under
  // way.
  if (p.button(lang::T("dailywindow.claim"), !d.claiming, "good") && !d.claiming) claimDaily(s, inv::num(e, "id"), false);
  p.gap(6);
}

}  // namespace

void drawDaily(playScene& s, pane& p) {
  dailyState& d = dailyOf(s);
  if (!d.loaded) return p.dim(lang::T("dailywindow.reading"));
  if (!d.on) return p.dim(lang::T("dailywindow.not_on"));
  p.dim(lang::T("dailywindow.visit_each_day"));
  if (d.hasPrem) {
    if (d.premium) p.textBlock(lang::T("dailywindow.you_are_premium"), 14, colGood);
    else p.dim(lang::T("dailywindow.you_are_not_premium"));
  }
  if (const int64_t left = (d.resetMS - dailyServerMs(s)) / 1000; left > 0)
    p.dim(lang::T("dailywindow.next_day_in_s", fmtDur(left)));
  // With a single waiting reward its own button is enough, so this one appears from two on.
  if (d.waiting > 1 && p.button(lang::T("dailywindow.claim_all_d", d.waiting), !d.claiming, "good") && !d.claiming)
    claimDailyAll(s, false);
  if (!d.name.empty()) {
    p.h3(d.name);
    // A chain that is not live but has the end "restart" is not called over.
    if (!d.live && d.end != "restart") p.dim(lang::T("dailywindow.chain_over"));
    else if (d.today) p.dim(lang::T("dailywindow.today_counted"));
    drawDailyColumns(s, p);
  } else {
    p.nl();
    p.gap(6);
    p.textBlock(lang::T("dailywindow.no_chain"), 14, colText);
  }
  if (!d.other.empty()) {
    p.h3(lang::T("dailywindow.from_earlier_chains"));
    for (const auto& e : d.other) drawDailyOther(s, p, e);
  }
  // Last, so that no later row or column is painted over the tip.
  drawRewardTileTip(s, p);
}

void drawDailyBadge(playScene& s, Image& dst, rect r) { drawRailBadge(dst, r, dailyOf(s).waiting); }

// The chip grows with its number but stays at least 16 px wide, and it grows to the left: its
// right edge remains 3 px outside the button.
void drawRailBadge(Image& dst, rect r, int64_t n) {
  if (n == 0) return;
  pulsingRing(dst, r, 90, 165, 2, 3);
  const std::string t = std::to_string(n);
  const double cw = std::max(textWidth(t, 11) + 8, 16.0);
  const rect chip{r.x + r.w - cw + 3, r.y - 3, cw, 16};
  fillRect(dst, chip.x, chip.y, chip.w, chip.h, RGBA{26, 20, 12, 240});
  strokeRect(dst, chip.x, chip.y, chip.w, chip.h, 1, colGold);
  drawText(dst, t, chip.x + (chip.w - textWidth(t, 11)) / 2, chip.y + 1, 11, colGold);
}

// The calendar takes the caller's colour, but its tick is gold in each case. The marks are
// fractions of the rect, so the icon scales with it.
void drawDailyIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x + 5, y = r.y + 3, w = r.w - 10, h = r.h - 5;
  auto line = [&](double x0, double y0, double x1, double y1, double wd, RGBA col) {
    vecStrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                  static_cast<float>(wd), col, true);
  };
  vecStrokeRect(dst, static_cast<float>(x), static_cast<float>(y + 3), static_cast<float>(w), static_cast<float>(h - 3),
                1.8f, c, true);
  line(x, y + 9, x + w, y + 9, 1.8, c);
  line(x + 0.3 * w, y, x + 0.3 * w, y + 5, 2, c);
  line(x + 0.7 * w, y, x + 0.7 * w, y + 5, 2, c);
  line(x + 0.3 * w, y + 0.65 * h, x + 0.47 * w, y + 0.82 * h, 2.2, colGold);
  line(x + 0.47 * w, y + 0.82 * h, x + 0.75 * w, y + 0.5 * h, 2.2, colGold);
}

}  // namespace qm::desk
