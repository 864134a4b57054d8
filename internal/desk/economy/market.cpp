/*
 * Runs the market window: its state, its requests to the world server, its frame and tab bar, and
 * the text and checks its tabs use. A scene has one marketWin, created on demand; openMarket binds
 * it to a building, and marketLoad and marketOrder replace its info with the server's answer. One
 * busy flag lets a single such request run at a time, and a sequence number tells its reply from
 * older ones. drawMarket refreshes stale data and then draws the chosen tab; installMarket ties
 * all this into the play scene's hooks.
 */
#include "internal/desk/economy/market.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "core/game/attack.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

constexpr double mkHeaderH = 52;
constexpr double mkMinW = 700, mkMinH = 460;

// Anything but a JSON object becomes null, which callers take as a sign to keep the info they
// have.
json mkDecoded(const game::Result& r) {
  json j = jsontext::Parse(r.Data);
  return j.is_object() ? j : json();
}

}  // namespace

marketWin& marketOf(playScene& s) {
  if (!s.mk) s.mk = std::make_shared<marketWin>();
  return *s.mk;
}

// Looks without creating the window state, so asking each frame costs nothing in scenes that never
// open a market.
bool marketOpen(playScene& s) { return s.mk && s.mk->open; }

// Milliseconds on a steady clock, good only for differences and unrelated to server time. A set
// marketClock replaces it.
int64_t marketNow() {
  if (marketClock) return marketClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool marketRates(const playScene& s) { return staffMay(s, 2); }

// ---- text formatters ----

std::string capWord(const std::string& s) {
  std::string out = s;
  // Only a plain ASCII letter is raised; a first byte of a longer UTF-8 character is left as it
  // is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string mkName(const json& v) { return game::StripPicMarks(js(v)); }

std::string resAmounts(const json& options) {
  std::string out;
  if (!options.is_array()) return out;
  for (const json& o : options) {
    if (!out.empty()) out += lang::T("market.or");
    out += lang::T("market.d_s", mkWhole(jm(o)["per"]), js(jm(o)["res"]));
  }
  return out;
}

// 45 gives minutes only, 120 gives "2 h", and 135 gives 2 hours and 15 minutes.
std::string minsWords(int64_t m) {
  if (m >= 60 && m % 60 == 0) return std::to_string(m / 60) + " h";
  if (m > 60) return lang::T("market.d_h_d_min", m / 60, m % 60);
  return lang::T("market.d_min", m);
}

std::string orderLine(const json& order) {
  // Works on a copy that is not const: there, [] on a missing member yields null, while on a const
  // json it would be undefined.
  json o = jm(order);
  return lang::T("market.s_d_of_d_s", lang::T(loose::flag(o, "buy") ? "market.buying" : "market.selling"),
                 mkWhole(o["rem"]), mkWhole(o["total"]), js(o["res"]));
}

std::string flagWords(const json& flags) {
  static const std::pair<const char*, const char*> words[] = {{"empire_only", "market.my_empire_only_w"},
                                                               {"friendly_only", "market.friendly_only_w"},
                                                               {"no_enemies", "market.no_enemies_w"},
                                                               {"no_suspicious", "market.no_suspicious_traders_w"}};
  std::string out;
  if (!flags.is_array()) return out;
  for (const json& f : flags) {
    const std::string n = js(f);
    // Flags without an entry in the table add nothing, not even a comma; the rest keep the order
    // of the input.
    for (const auto& [flag, key] : words)
      if (n == flag) {
        if (!out.empty()) out += ", ";
        out += lang::T(key);
      }
  }
  return out;
}

int64_t mkAmountIn(const json& worth, const std::string& res, const std::string& pay, int64_t qty) {
  const json w = jm(worth);
  const int64_t a = w.contains(res) ? mkWhole(w[res]) : 0, b = w.contains(pay) ? mkWhole(w[pay]) : 0;
  if (a <= 0 || b <= 0) return 0;
  // Rounds up, so a fraction is paid as a whole unit: with worths 3 for res and 2 for pay, 5
  // pieces cost (2 + 15 - 1) / 2 = 8, not 7.5. A missing or non-positive worth returned 0 above,
  // which also rules out dividing by zero.
  return (b + qty * a - 1) / b;
}

// Reads a typed whole number, or nothing for empty text, a lone minus, a plus sign or any other
// character. Spaces and tabs around it are dropped.
std::optional<int64_t> wholeIn(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t") + 1;
  std::string_view t(text.data() + i, e - i);
  bool neg = false;
  if (t.starts_with('-')) neg = true, t.remove_prefix(1);
  // Fifteen digits stay far below the int64_t limit, so the loop cannot overflow.
  if (t.empty() || t.size() > 15) return std::nullopt;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return neg ? -v : v;
}

// Gives the first reason against placing an order; empty text means it may go. With step 100 and
// cap 1000, "250" fails as no multiple, "1100" exceeds the cap, and "300" passes if a payment is
// ticked.
std::string orderReason(bool busy, const std::string& qtyText, int64_t step, int64_t cap, bool anyPayment) {
  if (busy) return lang::T("market.wait");
  const auto q = wholeIn(qtyText);
  // step < 1 is tested before the remainder, so a missing step never divides by zero.
  if (!q || *q < 1 || step < 1 || *q % step != 0) return lang::T("market.the_amount_is_a_multiple_of_d", step);
  if (*q > cap) return lang::T("market.the_market_holds_less_than_that");
  if (!anyPayment) return lang::T("market.tick_at_least_one_resource");
  return {};
}

int64_t reachMinutes(int64_t n, int64_t perLength) {
  if (n <= 0 || perLength <= 0) return 0;
  // Counts full lengths, but at least one: with perLength 20, a distance of 50 gives 40 minutes
  // and a distance of 5 gives 20.
  return perLength * std::max<int64_t>(1, n / perLength);
}

// Same form as orderReason, but a running trade blocks first and the limit is what remains of the
// order.
std::string takeReason(bool busy, bool tradeRunning, const std::string& qtyText, int64_t step, int64_t rem) {
  if (busy) return lang::T("market.wait");
  if (tradeRunning) return lang::T("market.you_have_a_trade_running");
  const auto q = wholeIn(qtyText);
  if (!q || *q < 1 || step < 1 || *q % step != 0) return lang::T("market.the_amount_is_a_multiple_of_d", step);
  if (*q > rem) return lang::T("market.the_order_has_less_than_that");
  return {};
}

bool mkButton(pane& p, std::string_view label, bool enabled, std::string_view kind) {
  const bool hit = p.button(label, enabled, kind);
  // While the kit is recording, the button's place is noted under its label.
  if (kit.recording) kit.note(label, p.lastBtn);
  return hit;
}

// ---- the window and its data ----

void openMarket(playScene& s, int64_t id) {
  marketWin& mk = marketOf(s);
  // Another building starts from empty data, keeping only the window's place and the sequence. The
  // same building keeps its tab and info and shows them at once.
  if (id != mk.id) {
    marketWin fresh;
    fresh.win = mk.win;
    fresh.seq = mk.seq;  // replies to the old market's requests never match again
    mk = std::move(fresh);
  }
  mk.open = true;
  mk.id = id;
  mk.pick = -1;
  // The market takes the place of the social panel, research and the castle and troop menus, so
  // these close first.
  panelOf(s).soc.open = false;
  slot(playHook.closeResearch, s);
  s.nav.castleMenu = false;
  if (s.nav.troopMenu) {
    s.nav.troopMenu = false;
    slot(playHook.resetTroopMenu, s);
  }
  marketLoad(s);
}

void closeMarket(playScene& s) {
  if (s.mk) s.mk->open = false;
}

void marketLoad(playScene& s) {
  marketWin& mk = marketOf(s);
  // While a request is running this does nothing, so it can be called freely; the running reply
  // will bring the data.
  if (mk.busy) return;
  mk.busy = true;
  // Stamped at sending, not at the reply, so a refused refresh also waits its full interval.
  mk.at = marketNow();
  const uint64_t n = mk.busySeq = ++mk.seq;
  s.command("market_info", {{"entity", mk.id}}, [&s, n](const game::Result& r) {
    marketWin& w = marketOf(s);
    // A reply whose number is not the current one belongs to a market left behind. It must not
    // even clear busy, which now guards another request.
    if (n != w.busySeq) return;
    w.busy = false;
    if (!r.OK) {
      w.msg = game::Sentence(r), w.bad = true;
      return;
    }
    if (json d = mkDecoded(r); d.is_object()) w.info = std::move(d), w.loaded = true;
  });
}

void marketOrder(playScene& s, const std::string& op, const json& req, const std::string& done) {
  marketWin& mk = marketOf(s);
  // An order given while a request runs is dropped, not queued; orderReason and takeReason tell
  // the player to wait in that case.
  if (mk.busy) return;
  mk.busy = true;
  const uint64_t n = mk.busySeq = ++mk.seq;
  s.command(op, {{"entity", mk.id}, {"market", req}}, [&s, n, done](const game::Result& r) {
    marketWin& w = marketOf(s);
    if (n != w.busySeq) return;
    w.busy = false;
    if (!r.OK) {
      w.msg = game::Sentence(r), w.bad = true;
      return;
    }
    // The answer to an order carries the market's new state, so no separate load follows.
    if (json d = mkDecoded(r); d.is_object()) w.info = std::move(d), w.loaded = true;
    // The data is fresh as of now, which puts off the next automatic refresh.
    w.msg = done, w.bad = false, w.at = marketNow();
  });
}

bool marketUpdate(playScene& s) {
  if (!marketOpen(s)) return false;
  // A dialog up at the start of the frame takes this Escape, also when the
  // kit's step closes it.
  const bool modal = kit.modalOn();
  // The kit may step only once a frame, and kitUpdated tells the scene's other parts that it has.
  if (!s.kitUpdated) {
    kit.update();
    s.kitUpdated = true;
  }
  // No dialog may be up before or after the kit's step. The first Escape then only leaves the
  // focused field, and the next one closes the window.
  if (!modal && !kit.modalOn() && keyJust(engine::Key::Escape)) {
    if (!kit.focus.empty()) kit.focus.clear();
    else closeMarket(s);
  }
  // True also in the frame that closes the window, as it was open when the frame began.
  return true;
}

rect marketDefRect(playScene&, const Game& g) {
  const rect m = mapRect(g);
  // 62 percent of the map's width, but at least the minimum and at most the map: a map 2000 wide
  // gives 1240, one 1000 wide gives 700, one 600 wide gives 600.
  const double w = std::min(std::max(0.62 * m.w, mkMinW), m.w);
  const double h = std::min(std::max(0.8 * m.h, mkMinH), m.h - winStrip);
  // Centred in the map without the strip of height winStrip at the bottom.
  return {m.x + (m.w - w) / 2, m.y + (m.h - winStrip - h) / 2, w, h};
}

rect marketRect(playScene& s, const Game& g) {
  return marketOf(s).win.rect(marketDefRect(s, g), winBounds(mapRect(g)), mkMinW, mkMinH);
}

// The first of each pair is the value of marketWin::tab as text, so it must agree with the switch
// in drawMarket. Missing trades count as 0.
std::vector<std::pair<std::string, std::string>> marketTabs(playScene& s) {
  const json& info = marketOf(s).info;
  const json trades = info.is_object() ? ja(info.value("trades", json())) : json::array();
  std::vector<std::pair<std::string, std::string>> out = {
      {"0", lang::T("market.order")},
      {"1", lang::T("market.trades_d", static_cast<int64_t>(trades.size()))},
      {"2", lang::T("market.browse")},
      {"3", lang::T("market.blacklist")},
      {"4", lang::T("market.log")}};
  if (marketRates(s)) out.emplace_back("5", lang::T("market.rates"));
  return out;
}

void drawMarket(playScene& s, Game& g, Image& dst) {
  if (!marketOpen(s)) return;
  marketWin& mk = marketOf(s);
  // Refresh.
  if (mk.loaded && !mk.busy && marketNow() - mk.at > 10000) {
    // Runs once the data is over 10 seconds old, and only after a first success: a refused first
    // load is not repeated from here.
    marketLoad(s);
    if (mk.tab == 4) marketLogLoad(s);
  }
  // Frame.
  const rect R = marketRect(s, g), def = marketDefRect(s, g), B = winBounds(mapRect(g));
  fillRect(dst, R.x, R.y, R.w, R.h, colPanel);
  fillRect(dst, R.x, R.y, R.w, mkHeaderH, colPanel2);
  fillRect(dst, R.x, R.y + mkHeaderH, R.w, 1, colLine);
  windowEdge(dst, R.x, R.y, R.w, R.h);
  const json& info = mk.info;
  const int64_t level = info.is_object() ? mkWhole(info.value("level", json())) : 0;
  const std::string title = level > 0 ? lang::T("market.title_d_d", level, mkWhole(info.value("cap", json())))
                                      : lang::T("market.market");
  drawText(dst, fit(title, 20, R.w - 140), R.x + 16, R.y + 14, 20, colGold);
  kit.note("mk.title", {R.x + 16, R.y + 14, R.w - 140, 24});
  const rect closeR{R.x + R.w - 96, R.y + 10, 84, 32};
  const rect held[] = {closeR};
  mk.win.drag(held, def, B, R, mkHeaderH);
  // Under a modal dialog the button stays in its place, disabled.
  if (buttonColored(dst, closeR, lang::T("market.close"), !kit.modalOn(), colButton, colButtonH)) {
    mk.open = false;
    // Leaves at once, so nothing more of a closed window is drawn and no tab reacts in this frame.
    return;
  }
  // The tab bar.
  const auto tabs = marketTabs(s);
  std::vector<opt> opts;
  for (const auto& [v, t] : tabs) opts.push_back({v, t});
  // The right to the rates can go while that tab is open; the choice falls back to the order tab
  // before the bar is drawn.
  if (mk.tab == 5 && !marketRates(s)) mk.tab = 0;
  const dropBarResult bar = dropBar(dst, "mk.tab", {R.x + 8, R.y + 60, 260, 30}, opts, std::to_string(mk.tab));
  if (bar.changed) {
    mk.tab = std::clamp(static_cast<int>(jn(json(bar.value))), 0, 5);
    // The log and the rates are not part of the market's info, so choosing them starts their own
    // load.
    if (mk.tab == 4) marketLogLoad(s);
    if (mk.tab == 5) marketAdminLoad(s);
  }
  // The body.
  const rect body{R.x + 8, R.y + 98, R.w - 16, R.h - 98 - 34};
  fillRect(dst, body.x, body.y, body.w, body.h, colBG);
  strokeRect(dst, body.x, body.y, body.w, body.h, 1, colLine);
  // Once data has been read, a later refusal shows only in the status line and the tab stays
  // usable. Before that the body holds the refusal or the waiting text.
  if (mk.loaded) {
    switch (mk.tab) {
      case 0: drawMarketOrder(s, dst, body); break;
      case 1: drawMarketTrades(s, dst, body); break;
      case 2: drawMarketBrowse(s, dst, body); break;
      case 3: drawMarketBlack(s, dst, body); break;
      case 4: drawMarketLog(s, dst, body); break;
      default: drawMarketRates(s, dst, body); break;
    }
    if (!mk.msg.empty()) {
      drawText(dst, fit(mk.msg, 14, R.w - 24), R.x + 14, R.y + R.h - 26, 14, mk.bad ? colBad : colGood);
      kit.note("mk.status", {R.x + 14, R.y + R.h - 26, R.w - 24, 18});
    }
  } else if (!mk.msg.empty() && mk.bad) {
    drawText(dst, fit(mk.msg, 15, body.w - 28), body.x + 14, body.y + 14, 15, colBad);
    kit.note("mk.refused", {body.x + 14, body.y + 14, body.w - 28, 20});
  } else {
    drawText(dst, lang::T("market.reading_the_market"), body.x + 14, body.y + 14, 15, colDim);
  }
  // The open tab list is drawn after the body, which would otherwise cover it.
  if (bar.overlay) bar.overlay();
  mk.win.grip(dst, B, R, mkMinW, mkMinH);
}

void marketPanel(playScene& s, panel& p, const game::Entity& e) {
  p.heading(lang::T("market.market"));
  p.note(lang::T("market.panel_note"), colDim);
  // The panel has a single button, so index 0 means it was pressed.
  if (p.buttons({lang::T("market.open_the_market")}, {true}) == 0) openMarket(s, e.ID);
}

void installMarket() {
  playHook.marketUpdate = marketUpdate;
  playHook.drawMarket = drawMarket;
  playHook.marketPanel = [](playScene& s, panel& p, const game::Entity& e) { marketPanel(s, p, e); };
  // Tells the caller whether the step back was used up by closing the market.
  playHook.marketBack = [](playScene& s) {
    if (!marketOpen(s)) return false;
    closeMarket(s);
    return true;
  };
  // Each test keeps the one installed before and asks it when the market is closed. Call this once
  // per hook table, as a second call would wrap the wrappers; a later plain assignment would drop
  // them.
  for (sceneTest* t : {&playHook.bigWindowOpen, &playHook.eventsHidden})
    *t = [before = *t](playScene& s) { return marketOpen(s) || slot(before, s); };
  // Here the open market counts only on mobile; elsewhere the earlier test alone decides.
  playHook.gotoHidden = [before = playHook.gotoHidden](playScene& s) {
    return (s.g && s.g->cfg.Mobile && marketOpen(s)) || slot(before, s);
  };
  // Closes the market first, then lets the earlier hook close what it is responsible for.
  playHook.closeForWorldMap = [before = playHook.closeForWorldMap](playScene& s) {
    closeMarket(s);
    slot(before, s);
  };
}

}  // namespace qm::desk
