// The market window's own bookkeeping: the blacklist, the trade log and, for
// staff with the rates right, the world's rates.
#include <string>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Cuts blanks and tabs from both ends: " rook " has its first letter at 1 and its last at 4, so 4
// + 1 - 1 = 4 characters are kept. Text of blanks alone must return early, since substr throws
// when it starts at npos.
std::string mkTrimmed(const std::string& t) {
  const size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return t.substr(a, t.find_last_not_of(" \t") + 1 - a);
}

}  // namespace

// Works on its own copy of the event, because [] on a json that may change fills in a missing key
// with null, which a const object cannot do. A kind other than the three known ones leaves the
// "what" cell empty.
std::vector<std::string> marketLogRow(const json& ev0, int64_t nowMs) {
  json ev = jm(ev0);
  const std::string kind = js(ev["kind"]);
  std::string what;
  if (kind == "started") what = lang::T("market.trade_started");
  if (kind == "completed") what = lang::T("market.trade_completed");
  if (kind == "ended") {
    const std::string by = mkName(ev["by"]);
    what = lang::T("market.ended_early") +
           (by.empty() ? lang::T("market.a_market_was_lost") : lang::T("market.by_s", by));
  }
  const std::string goods = lang::T("market.s_s", commas(jn(ev["qty"])), js(ev["res"]));
  const std::string pay = lang::T("market.s_s", commas(jn(ev["pay_amt"])), js(ev["pay"]));
  // One flag decides both last cells. A player who bought 200 wood for 68 gold has selling false,
  // so "68 gold" goes under what he gave and "200 wood" under what he got.
  const bool selling = loose::flag(ev, "selling");
  return {socTime(mkWhole(ev["at_ms"]) / 1000, nowMs), what, mkName(ev["other"]), selling ? goods : pay,
          selling ? pay : goods};
}

// Reached from the Add button and from Enter. The field is emptied as soon as marketOrder returns,
// without waiting for the reply, so a name the server refuses has to be typed again.
void marketBlackAdd(playScene& s) {
  marketWin& mk = marketOf(s);
  const std::string name = mkTrimmed(kit.value("mk.black"));
  if (mk.busy || name.empty()) return;
  marketOrder(s, "market_black", {{"player", name}, {"add", true}}, lang::T("market.added_to_the_blacklist"));
  kit.setValue("mk.black", "");
}

void drawMarketBlack(playScene& s, Image& dst, rect body) {
  marketWin& mk = marketOf(s);
  pane p = beginPane(dst, "mk.black", body);
  p.h3(lang::T("market.your_blacklist"));
  p.dim(lang::T("market.blacklist_note"));
  p.input("mk.black", lang::T("market.players_name"), 260, 40);
  const bool can = !mk.busy && !mkTrimmed(kit.value("mk.black")).empty();
  if (mkButton(p, lang::T("market.add"), can) || (can && kit.submitted("mk.black"))) marketBlackAdd(s);
  p.nl();
  // Until the first read the market data is null, and value() throws on anything but an object,
  // hence the test before it.
  const json list = mk.info.is_object() ? ja(mk.info.value("black", json())) : json::array();
  if (list.empty()) {
    p.body(lang::T("market.nobody_is_on_it"));
  } else {
    std::vector<trow> rows;
    for (const json& e : list)
      rows.push_back(trow{.cells = {cell{.t = mkName(jm(e)["name"])}, cell{.t = lang::T("market.remove"), .btn = true}}});
    const tableClick c = p.table({lang::T("market.player"), ""}, {0.8, 0.2}, rows);
    // Column 1 holds the Remove buttons. The rows were made from this same list in this same
    // frame, so the row number indexes the list directly; both bounds are checked because it may
    // also stand for no click.
    if (c.col == 1 && c.row >= 0 && c.row < static_cast<int>(list.size()) && !mk.busy)
      // The name goes back as the server wrote it.
      marketOrder(s, "market_black", {{"player", js(jm(list[static_cast<size_t>(c.row)])["name"])}, {"add", false}},
                  lang::T("market.taken_off_the_blacklist"));
  }
  p.end();
}

// Reads the log without setting busy, so orders stay possible meanwhile. If reads 7 and 8 are both
// out, the reply to 7 finds logSeq at 8 and is dropped. A failed read keeps the log already held
// and says nothing. The callback holds the scene by reference, so the scene must still exist when
// it runs.
void marketLogLoad(playScene& s) {
  marketWin& mk = marketOf(s);
  const uint64_t n = mk.logSeq = ++mk.seq;
  s.command("market_log", json::object(), [&s, n](const game::Result& r) {
    marketWin& w = marketOf(s);
    if (n != w.logSeq || !r.OK) return;
    // The stamp goes up together with the new log; drawMarketLog compares it to know that its rows
    // are stale, even when the number of events is the same.
    if (json d = jsontext::Parse(r.Data); d.is_object()) w.log = std::move(d), ++w.logStamp;
  });
}

void drawMarketLog(playScene& s, Image& dst, rect body) {
  marketWin& mk = marketOf(s);
  pane p = beginPane(dst, "mk.log", body);
  p.h3(lang::T("market.trade_log"));
  p.dim(lang::T("market.log_note"));
  if (!mk.log.is_object()) {
    p.dim(lang::T("market.loading"));
  } else if (const json& events = mk.log.contains("log") ? mk.log["log"] : json(); !events.is_array() || events.empty()) {
    p.body(lang::T("market.no_trade_yet"));
  } else {
    const int64_t now = marketServerNow(s);
    marketTables& tb = mk.tables;
    // The times read against the clock: made again each minute.
    if (tb.logKey != mk.logStamp || tb.logMinute != now / 60000 || tb.log.size() != events.size()) {
      // Both keys are noted along with the rebuild, so later frames in the same minute reuse the
      // rows. A clock of 59,999 ms is minute 0 and 60,000 ms is minute 1, which makes them anew.
      tb.logKey = mk.logStamp, tb.logMinute = now / 60000;
      tb.log.clear();
      tb.log.reserve(events.size());
      for (const json& ev : events) {
        trow row;
        for (std::string& c : marketLogRow(ev, now)) row.cells.push_back(cell{.t = std::move(c)});
        tb.log.push_back(std::move(row));
      }
    }
    const std::vector<trow>& rows = tb.log;
    p.table({lang::T("market.when"), lang::T("market.what"), lang::T("market.with"), lang::T("market.you_gave"),
             lang::T("market.you_got")},
            {0.2, 0.26, 0.15, 0.2, 0.19}, rows);
  }
  p.end();
}

// Fills the rate fields as well as the admin data, so a reply overwrites whatever was typed and
// not yet saved. A resource absent from the reply shows 0.
void marketAdminLoad(playScene& s) {
  // The tab shows for staff only; the read checks the same rule, and the server refuses without it.
  if (!marketRates(s)) return;
  marketWin& mk = marketOf(s);
  const uint64_t n = mk.adminSeq = ++mk.seq;
  s.command("market_admin", json::object(), [&s, n](const game::Result& r) {
    marketWin& w = marketOf(s);
    if (n != w.adminSeq) return;
    if (!r.OK) {
      w.msg = game::Sentence(r), w.bad = true;
      return;
    }
    json d = jsontext::Parse(r.Data);
    if (!d.is_object()) return;
    const json worth = jm(d["worth"]);
    for (const std::string& res : mkResources)
      kit.setValue("mk.w." + res, std::to_string(worth.contains(res) ? mkWhole(worth[res]) : 0));
    kit.setCheck("mk.adj", loose::flag(d, "adjust"));
    // Moved last, since the adjust flag above is still read from d.
    w.admin = std::move(d);
  });
}

// Shares busy and busySeq with the window's other requests, so a save cannot start while one of
// them waits. A field that holds no whole number adds no key to worth, instead of a 0 that would
// read as a rate.
void marketSaveRates(playScene& s) {
  marketWin& mk = marketOf(s);
  if (mk.busy || !marketRates(s)) return;
  json worth = json::object();
  for (const std::string& res : mkResources)
    if (auto v = wholeIn(kit.value("mk.w." + res))) worth[res] = *v;
  const bool adjust = kit.checks["mk.adj"];
  mk.busy = true;
  const uint64_t n = mk.busySeq = ++mk.seq;
  s.command("market_worth", {{"market", {{"worth", worth}, {"adjust", adjust}}}}, [&s, n](const game::Result& r) {
    marketWin& w = marketOf(s);
    if (n != w.busySeq) return;
    w.busy = false;
    if (!r.OK) {
      w.msg = game::Sentence(r), w.bad = true;
      return;
    }
    // The status is set before the fresh read starts, so an error from that read can replace it.
    // The read refills the fields, including those left blank in the save.
    w.msg = lang::T("market.the_rates_are_saved"), w.bad = false;
    marketAdminLoad(s);
  });
}

void drawMarketRates(playScene& s, Image& dst, rect body) {
  marketWin& mk = marketOf(s);
  pane p = beginPane(dst, "mk.rates", body);
  p.h3(lang::T("market.rates_of_the_market"));
  // This branch returns early and so has to end the pane itself.
  if (!mk.admin.is_object()) {
    p.dim(lang::T("market.reading"));
    p.end();
    return;
  }
  const json& a = mk.admin;
  p.dim(lang::T("market.rates_note"));
  p.kv(lang::T("market.orders_listed_now"), std::to_string(mkWhole(a.value("orders", json()))));
  p.kv(lang::T("market.trades_on_hold_now"), std::to_string(mkWhole(a.value("trades", json()))));
  p.kv(lang::T("market.trades_in_the_window"), std::to_string(mkWhole(a.value("sales", json()))));
  const json base = jm(a.value("base", json()));
  for (const std::string& res : mkResources)
    p.input("mk.w." + res, lang::T("market.s_starts_at_d", capWord(res), base.contains(res) ? mkWhole(base[res]) : 0),
            150, 6);
  p.nl();
  p.checkbox("mk.adj", lang::T("market.the_adjuster_is_on"), loose::flag(a, "adjust"));
  p.nl();
  if (mkButton(p, lang::T("market.save_the_rates"), !mk.busy, "good")) marketSaveRates(s);
  p.end();
}

}  // namespace qm::desk
