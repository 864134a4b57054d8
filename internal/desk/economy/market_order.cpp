// The market window's Order tab: the form that lists this market's one order,
// or the view of the order listed, under the player's standing as a trader.
#include <algorithm>
#include <chrono>

#include "core/game/map.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Returns a copy: the tabs may use [] on it, which adds null for missing keys, without changing
// the window's own data.
json mkInfoOf(playScene& s) { return jm(marketOf(s).info); }

}  // namespace

// The server's clock when the scene has a world model, else the computer's.
int64_t marketServerNow(playScene& s) {
  if (s.m) return s.m->ServerNow();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// With no icon source set the picture is empty; listingForm tests for that before handing it to a
// checkbox.
Image marketIcon(const std::string& res) { return resIconSource ? resIconSource(res) : Image{}; }

// The text key is built from the id, "wood" giving "market.res_wood", so a new resource in
// mkResources needs a text under such a key.
std::string resName(const std::string& res) { return lang::T("market.res_" + res); }

// The suspicious warning takes the place of the milder note on trades backed out of; the
// cooling-down and daily lines are decided apart and may follow either. Missing numbers read as 0
// and hide their lines.
void marketWarning(playScene& s, pane& p) {
  json info = mkInfoOf(s);
  const int64_t cancels = mkWhole(info["cancels"]);
  const int64_t hours = mkWhole(info["suspect_hours"]);
  const std::string hoursText = lang::N("time.hour", hours, hours);
  // The extra second keeps a wait that is nearly over from showing as none: 400 ms is 0 whole
  // seconds and is shown as 1.
  if (loose::flag(info, "suspicious")) {
    p.text(lang::T("market.warning_suspicious", cancels, hoursText, fmtDur(mkWhole(info["flag_ms"]) / 1000 + 1),
                   mkWhole(info["clear_trades"]), mkWhole(info["good_trades"])),
           14, colBad);
  } else if (cancels > 0) {
    p.dim(lang::N("market.backed_out", cancels, cancels, hoursText, mkWhole(info["suspect_after"])));
  }
  if (const int64_t cool = mkWhole(info["cool_ms"]); cool > 0)
    p.text(lang::T("market.cooling_down_s", fmtDur(cool / 1000 + 1)), 14, colBad);
  if (const int64_t cap = mkWhole(info["daily_cap"]); cap > 0)
    p.dim(lang::T("market.traded_d_of_d", mkWhole(info["daily"]), cap));
}

namespace {

// Draws the form and reads it in the same pass, so the request is built from just the values seen
// in this frame.
void listingForm(playScene& s, pane& p, json& info) {
  marketWin& mk = marketOf(s);
  const int64_t step = mkWhole(info["step"]), cap = mkWhole(info["cap"]);
  p.h3(lang::T("market.list_an_order"));
  p.dim(lang::T("market.list_note_d", cap));
  const std::string kind =
      p.dropdown("mk.kind", lang::T("market.i_want_to"),
                 {{"sell", lang::T("market.sell")}, {"buy", lang::T("market.buy")}}, "sell")
          .value;
  std::vector<opt> resOpts;
  for (const std::string& r : mkResources) resOpts.push_back({r, resName(r)});
  const std::string res = p.dropdownIcons("mk.res", lang::T("market.the_resource"), resOpts, "wood", marketIcon).value;
  p.nl();
  std::string qtyText = kit.value("mk.qty");
  // A blank amount is replaced by one step before the field is drawn, so the field does not stay
  // empty. The text is read again after drawing, so that the check and the request use what the
  // field then holds.
  if (qtyText.find_first_not_of(" \t") == std::string::npos) {
    qtyText = std::to_string(step);
    kit.setValue("mk.qty", qtyText);
  }
  p.input("mk.qty", lang::T("market.how_much_d_d", step, cap), 260, 8);
  qtyText = kit.value("mk.qty");
  p.nl();
  const bool buy = kind == "buy";
  p.dim(lang::T(buy ? "market.i_will_pay_with" : "market.i_accept_as_payment"));
  const auto qty = wholeIn(qtyText);
  json opts = json::array();
  for (const std::string& r : mkResources) {
    // The resource traded cannot also be its payment. Its box is not drawn, so a tick left on it
    // from an earlier choice is not sent.
    if (r == res) continue;
    std::string label = resName(r);
    // The label shows what the typed amount is worth in this resource, such as 417 iron for 500
    // wood. Without a positive amount or a known worth it stays the plain name.
    if (qty && *qty > 0)
      if (const int64_t v = mkAmountIn(info["worth"], res, r, *qty); v > 0)
        label = lang::T("market.s_s_worth", commas(static_cast<double>(v)), resName(r));
    const Image icon = marketIcon(r);
    if (p.checkboxWith("mk.p." + r, label, false, icon ? &icon : nullptr)) opts.push_back(r);
  }
  p.nl();
  p.dim(lang::T("market.who_may_take_it"));
  // Matched to mkFlags by index, so both lists need the same order and length.
  static const char* flagLabels[] = {"market.my_empire_only", "market.friendly_only_long", "market.no_enemies",
                                     "market.no_suspicious_traders"};
  json flags = json::array();
  for (size_t i = 0; i < mkFlags.size(); ++i)
    if (p.checkbox("mk.fl." + mkFlags[i], lang::T(flagLabels[i]), false)) flags.push_back(mkFlags[i]);
  p.nl();
  p.input("mk.max", lang::T("market.longest_trade_time"), 360, 5);
  // A blank or unreadable time gives no value: the reach note is skipped and max_minutes goes out
  // as 0.
  const auto maxMin = wholeIn(kit.value("mk.max"));
  p.nl();
  if (maxMin) {
    // No trip length, no reach to speak of: the note is left out.
    if (const int64_t reach = reachMinutes(*maxMin, mkWhole(info["minutes_per_length"])); reach > 0)
      p.text(lang::T("market.reach_note_s", minsWords(reach)), 14, colBad);
  }
  // One text both disables the button and explains why below it, so the two cannot disagree.
  const std::string why = orderReason(mk.busy, qtyText, step, cap, !opts.empty());
  if (mkButton(p, lang::T("market.list_the_order"), why.empty(), "good")) {
    // With no audience box ticked, flags is sent as null and not as an empty list.
    const json req = {{"buy", buy},
                      {"res", res},
                      {"qty", qty.value_or(0)},
                      {"opts", opts},
                      {"flags", flags.empty() ? json(nullptr) : flags},
                      {"max_minutes", maxMin.value_or(0)}};
    marketOrder(s, "market_order", req, lang::T("market.the_order_is_listed"));
  }
  p.nl();
  if (!why.empty()) p.dim(why);
}

void orderView(playScene& s, pane& p, json& info) {
  marketWin& mk = marketOf(s);
  json order = jm(info["order"]);
  const std::string res = js(order["res"]);
  p.h3(lang::T("market.the_order_of_this_market"));
  p.text(orderLine(order), 14, colText);
  // The price is quoted per 100 of the resource, for example 100 food or 84 iron or 34 gold for
  // 100 wood.
  p.kv(lang::T("market.price"), lang::T("market.for_100_s_s", res, resAmounts(order["options"])));
  // A buy order holds payment, one escrow for each resource offered, joined into one line. A sell
  // order holds what is left of the goods themselves.
  if (loose::flag(order, "buy")) {
    std::string held;
    for (const json& o : ja(order["options"])) {
      if (!held.empty()) held += lang::T("market.and");
      held += lang::T("market.d_s", mkWhole(jm(o)["escrow"]), js(jm(o)["res"]));
    }
    p.kv(lang::T("market.kept_in_the_market"), lang::T("market.s_for_the_payment", held));
  } else {
    p.kv(lang::T("market.kept_in_the_market"), lang::T("market.d_s", mkWhole(order["rem"]), res));
  }
  if (const std::string f = flagWords(order["flags"]); !f.empty()) p.kv(lang::T("market.only_for"), f);
  if (const int64_t m = mkWhole(order["max_minutes"]); m > 0) p.kv(lang::T("market.longest_trade"), minsWords(m));
  // The end is a server time, so it is measured against the server's clock. Whole seconds are cut,
  // so the line disappears within the last second.
  if (const int64_t left = (mkWhole(order["expires_ms"]) - marketServerNow(s)) / 1000; left > 0)
    p.kv(lang::T("market.ends_by_itself_in"), lang::T("market.s_every_trade", fmtDur(left)));
  if (mkButton(p, lang::T("market.cancel_the_order"), !mk.busy, "danger"))
    marketOrder(s, "market_cancel", json::object(), lang::T("market.the_order_was_cancelled"));
  p.nl();
  p.dim(lang::T("market.cancel_note"));
}

}  // namespace

// A missing, null or empty order brings up the form, anything filled the view; a cancelled order
// comes back empty and so leads to the form again.
void drawMarketOrder(playScene& s, Image& dst, rect body) {
  json info = mkInfoOf(s);
  pane p = beginPane(dst, "mk.order", body);
  marketWarning(s, p);
  const json order = info.contains("order") ? info["order"] : json();
  if (order.is_object() && !order.empty()) orderView(s, p, info);
  else listingForm(s, p, info);
  p.end();
}

}  // namespace qm::desk
