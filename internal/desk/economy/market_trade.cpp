// The market window's Browse and Trades tabs: other players' orders in the
// zone with the take form, and the trades on hold that involve the player.
#include <string>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "core/netretry/saturate.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// An id as the server sent it: a whole number of JSON, kept exact past 2^53.
bool mkExactId(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }

// The info and the row come in as copies because reading a missing key with [] on a JSON object
// adds it as null; done on the window's own data, that would change what the tabs draw from. The
// form follows the order's point of view: "buy" means its owner buys, so the player here sells and
// is paid.
void takeForm(playScene& s, pane& p, json info, json row) {
  marketWin& mk = marketOf(s);
  const int64_t step = mkWhole(info["step"]), rem = mkWhole(row["rem"]);
  const bool tradeRunning = loose::flag(info, "busy");
  const bool buys = loose::flag(row, "buy");
  p.h3(lang::T("market.take_from_s", mkName(row["owner_name"])));
  if (tradeRunning) p.text(lang::T("market.trade_running_wait"), 14, colBad);
  p.input("mk.tqty", lang::T("market.how_much_up_to_d", rem), 220, 8);
  const std::string qtyText = kit.value("mk.tqty");
  const json options = ja(row["options"]);
  std::string pay;
  int64_t per = 0;
  if (!options.empty()) {
    std::vector<opt> opts;
    for (const json& o : options) {
      const std::string r = js(jm(o)["res"]);
      // The price counts per step and not per single unit, so the step is part of the label.
      opts.push_back({r, lang::T("market.s_d_per_d", capWord(r), mkWhole(jm(o)["per"]), step)});
    }
    // The first option is the default, so a player who never opens the list pays, or is paid, in
    // that.
    pay = p.dropdownIcons("mk.tpay",
                          lang::T(buys ? "market.i_am_paid_in" : "market.i_pay_with"), opts, opts.front().v,
                          marketIcon)
              .value;
    // The price is looked up again from the chosen resource, because the dropdown hands back only
    // its name.
    for (const json& o : options)
      if (js(jm(o)["res"]) == pay) per = mkWhole(jm(o)["per"]);
    p.nl();
  } else {
    p.nl();
  }
  // One reason drives three things: the estimate shows and the button is enabled only while it is
  // empty, and otherwise it is printed under the button.
  const std::string why = takeReason(mk.busy, tradeRunning, qtyText, step, rem);
  // Unreadable text becomes 0 here.
  const int64_t qty = wholeIn(qtyText).value_or(0);
  if (why.empty()) {
    // Multiplying before dividing keeps the precision: 200 at 120 per 100 is 24000 / 100 = 240.
    // The product stops at the int64 limit instead of overflowing, and the divisor is at least 1,
    // so a step of zero cannot divide by zero.
    const int64_t P = netretry::mulSat(qty, per) / std::max<int64_t>(step, 1);
    const std::string trip = lang::N("time.minute", mkWhole(row["minutes"]), mkWhole(row["minutes"]));
    p.dim(buys ? lang::T("market.estimate_sell", qty, js(row["res"]), P, pay, trip)
               : lang::T("market.estimate_buy", P, pay, qty, js(row["res"]), trip));
  }
  // The button comes first in the condition so that it is drawn even when the id is not a whole
  // number; in that case a press sends nothing.
  if (mkButton(p, lang::T("market.take_it"), why.empty(), "good") && mkExactId(row["market"])) {
    // The id is passed on as the JSON value it came as, without a conversion that could round it.
    // The row's "market" becomes the request's "order".
    marketOrder(s, "market_take", {{"order", row["market"]}, {"qty", qty}, {"pay", pay}},
                lang::T("market.the_trade_has_begun"));
    // The order changes what is on offer, so the list is closed along with the form. The old rows
    // stay in memory, but they are not drawn until a new browse sets done.
    mk.pick = -1;
    mk.browse.done = false;
  }
  p.nl();
  if (!why.empty()) p.dim(why);
}

}  // namespace

// Sends one browse and takes in its reply. The list on screen stays as it is until a good reply
// replaces it, so a refusal loses only the pick.
void marketBrowseSend(playScene& s, bool buy, const std::string& res) {
  marketWin& mk = marketOf(s);
  if (mk.browse.busy) return;
  mk.browse.busy = true;
  mk.browse.buy = buy;
  // Refresh passes this very string as res, so the assignment may be to itself, which std::string
  // allows.
  mk.browse.res = res;
  // The pick is an index into the current rows and could point at another order once new ones
  // arrive.
  mk.pick = -1;
  const json filter = {{"empire", kit.checks["mk.f.empire"]},
                       {"friendly", kit.checks["mk.f.friendly"]},
                       {"hide_enemies", kit.checks["mk.f.enemies"]}};
  // The number is stored in the window and captured by the reply's handler. A reply whose number
  // is no longer the latest is dropped before it touches anything, the busy mark included, because
  // that mark then belongs to a newer request.
  const uint64_t n = mk.browseSeq = ++mk.seq;
  s.command("market_browse", {{"entity", mk.id}, {"market", {{"res", res}, {"buy", buy}, {"filter", filter}}}},
            [&s, n](const game::Result& r) {
              marketWin& w = marketOf(s);
              if (n != w.browseSeq) return;
              w.browse.busy = false;
              if (!r.OK) {
                w.msg = game::Sentence(r), w.bad = true;
                return;
              }
              json d = jsontext::Parse(r.Data);
              // A reply that is not an object leaves the earlier rows standing, with the busy mark
              // already cleared so that the player can try again.
              if (!d.is_object()) return;
              w.rows.clear();
              // The drawn table is cached, and this stamp tells it that the rows are new even if
              // their number and place in memory happen to be the same.
              ++w.rowsStamp;
              w.browse.done = true;
              // Broken entries become empty objects, which keeps the rows in step with the reply.
              // With no "allowed" flag, such a row gets no button to take it.
              for (json& o : ja(d["orders"])) w.rows.push_back(o.is_object() ? std::move(o) : json::object());
              w.msg.clear(), w.bad = false;
            });
}

void drawMarketBrowse(playScene& s, Image& dst, rect body) {
  marketWin& mk = marketOf(s);
  const json& info = mk.info;
  pane p = beginPane(dst, "mk.browse", body);
  p.h3(lang::T("market.find_orders_in_your_zone"));
  p.dim(lang::T("market.browse_note"));
  for (const bool buy : {true, false}) {
    p.label(lang::T("market.i_want_to"), colDim);
    for (const std::string& r : mkResources)
      if (mkButton(p, lang::T(buy ? "market.buy_s" : "market.sell_s", lang::T("market.res_" + r + "_lc")),
                   !mk.browse.busy))
        marketBrowseSend(s, buy, r);
    p.nl();
  }
  p.checkbox("mk.f.empire", lang::T("market.my_empire_only"), false);
  p.checkbox("mk.f.friendly", lang::T("market.friendly_only"), false);
  p.checkbox("mk.f.enemies", lang::T("market.hide_enemies"), false);
  p.nl();
  if (mk.browse.done) {
    // Refresh repeats the last kind and resource, but the filters are read from the boxes as they
    // stand now.
    if (mkButton(p, lang::T("market.refresh"), !mk.browse.busy)) marketBrowseSend(s, mk.browse.buy, mk.browse.res);
    p.nl();
    // The heading names the other side: a player who wants to buy is shown sell orders.
    p.h3(lang::T(mk.browse.buy ? "market.sell_orders_of_s" : "market.buy_orders_of_s", mk.browse.res));
    if (mk.rows.empty()) {
      p.body(lang::T("market.nothing_is_offered"));
    } else {
      marketTables& tb = mk.tables;
      // The cells are built again only when the stamp, the rows' address, their number or the pick
      // differs. The address and the number catch rows set without a new stamp, and the pick
      // counts because it marks the selected row.
      if (tb.browseKey != mk.rowsStamp || tb.browseData != mk.rows.data() || tb.browseSize != mk.rows.size() ||
          tb.browsePick != mk.pick) {
        tb.browseKey = mk.rowsStamp, tb.browseData = mk.rows.data(), tb.browseSize = mk.rows.size();
        tb.browsePick = mk.pick;
        tb.browse.clear();
        tb.browse.reserve(mk.rows.size());
        const std::string notForYou = lang::T("market.not_for_you"), take = lang::T("market.take");
        for (size_t i = 0; i < mk.rows.size(); ++i) {
          const json& o = mk.rows[i];
          // The row is const, and [] on a const JSON object must not be given a missing key, so
          // each field is asked for with contains first.
          std::string who = mkName(o.contains("owner_name") ? o["owner_name"] : json());
          const std::string rel = o.contains("relation") ? js(o["relation"]) : "";
          if (!rel.empty() && rel != "none") who += " (" + rel + ")";
          if (loose::flag(o, "suspicious")) who += lang::T("market.cancels_a_lot");
          const bool allowed = loose::flag(o, "allowed");
          trow row;
          row.sel = static_cast<int>(i) == mk.pick;
          row.cells = {cell{.t = who},
                       cell{.t = minsWords(o.contains("minutes") ? mkWhole(o["minutes"]) : 0)},
                       cell{.t = std::to_string(o.contains("rem") ? mkWhole(o["rem"]) : 0)},
                       cell{.t = resAmounts(o.contains("options") ? o["options"] : json())},
                       allowed ? cell{.t = take, .btn = true, .kind = "good"} : cell{.t = notForYou, .c = colDim}};
          tb.browse.push_back(std::move(row));
        }
      }
      const std::vector<trow>& rows = tb.browse;
      const tableClick c = p.table({lang::T("market.player"), lang::T("market.trip_time"), lang::T("market.amount"),
                                    lang::T("market.price_per_100"), ""},
                                   {0.27, 0.2, 0.1, 0.28, 0.15}, rows);
      // Column 4 is the one with the button. Rows that are not allowed have plain text there, so
      // the flag is tested again before a click counts.
      if (c.col == 4 && c.row >= 0 && c.row < static_cast<int>(mk.rows.size()) && loose::flag(mk.rows[c.row], "allowed")) {
        mk.pick = c.row;
        // The amount starts at one step, the smallest that the form accepts, in place of whatever
        // was typed for an earlier order.
        kit.setValue("mk.tqty", std::to_string(mkWhole(jm(info)["step"])));
      }
    }
  }
  // The bounds are tested on every frame because the pick and the rows change separately. As this
  // comes after the table, a row picked in this frame gets its form at once.
  if (mk.pick >= 0 && mk.pick < static_cast<int>(mk.rows.size())) takeForm(s, p, jm(info), mk.rows[mk.pick]);
  p.end();
}

void drawMarketTrades(playScene& s, Image& dst, rect body) {
  marketWin& mk = marketOf(s);
  pane p = beginPane(dst, "mk.trades", body);
  marketWarning(s, p);
  p.h3(lang::T("market.trades_on_hold"));
  // The object test has to come first: value() throws on JSON that is not an object, and the info
  // may not be one.
  json trades = mk.info.is_object() ? ja(mk.info.value("trades", json())) : json::array();
  if (trades.empty()) {
    p.body(lang::T("market.no_trade_is_running"));
    p.end();
    return;
  }
  p.dim(lang::T("market.trades_note"));
  // End times come from the server, so the time left is measured on its clock and not on the
  // player's.
  const int64_t now = marketServerNow(s);
  std::vector<trow> rows;
  for (const json& t0 : trades) {
    json t = jm(t0);
    std::string side = lang::T(loose::flag(t, "selling") ? "market.selling" : "market.buying");
    if (loose::flag(t, "mine")) side += lang::T("market.you_took_it");
    trow row;
    // The time left goes from milliseconds to whole seconds and stops at zero: a trade that ended
    // 5 seconds ago shows 0, not -5.
    row.cells = {cell{.t = side},
                 cell{.t = mkName(t["other"])},
                 cell{.t = lang::T("market.d_s", mkWhole(t["qty"]), js(t["res"]))},
                 cell{.t = lang::T("market.d_s", mkWhole(t["pay_amt"]), js(t["pay"]))},
                 cell{.t = fmtDur(std::max<int64_t>(0, (mkWhole(t["end_ms"]) - now) / 1000))},
                 cell{.t = lang::T("market.end"), .btn = true, .kind = "danger"}};
    rows.push_back(std::move(row));
  }
  const tableClick c = p.table({"", lang::T("market.with"), lang::T("market.goods"), lang::T("market.payment"),
                                lang::T("market.time_left"), ""},
                               {0.22, 0.17, 0.17, 0.17, 0.14, 0.13}, rows);
  // Each trade adds exactly one row, in order, so the clicked row is also the index into trades.
  // While an order is out the click is ignored, so a second press does not send another End.
  if (c.col == 5 && c.row >= 0 && c.row < static_cast<int>(trades.size()) && !mk.busy) {
    const json& id = trades[static_cast<size_t>(c.row)]["id"];
    if (mkExactId(id))
      marketOrder(s, "market_end", {{"trade", id}}, lang::T("market.the_trade_was_ended"));
  }
  p.end();
}

}  // namespace qm::desk
