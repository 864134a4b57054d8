#include "internal/desk/console/billing/settings.h"

#include <algorithm>
#include <cctype>

#include <fmt/core.h>

#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/pagetab.h"
#include "internal/desk/console/billing/processors.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// One box of a row: its key, label, length limit and width.
struct rowBox {
  const char* key;
  const char* label;
  int max;
  double width;
};
constexpr rowBox kPackBoxes[] = {
    {"id", "Id", 24, 110}, {"qmc", "QMC", 10, 110}, {"sku", "Xsolla SKU (empty: qm_c_ and the QMC)", 40, 220}};
constexpr rowBox kAcctBoxes[] = {{"id", "Id", 24, 90},
                                 {"name", "Name", 40, 130},
                                 {"months", "Months", 3, 60},
                                 {"usd", "Price (USD)", 10, 80},
                                 {"plan", "Xsolla plan id", 24, 130}};
constexpr rowBox kWorldBoxes1[] = {
    {"id", "Id", 24, 90}, {"qmc", "QMC a month", 10, 100}, {"member_qmc", "QMC, account member", 10, 120}};
constexpr rowBox kWorldBoxes2[] = {{"usd", "Dollars a month", 10, 100},
                                   {"member_usd", "Dollars, account member", 10, 130}};

constexpr const char* kLimitID = "bill.limit";
constexpr const char* kWindowID = "bill.window";
constexpr const char* kModeID = "bill.phone.mode";
constexpr const char* kRegionsID = "bill.phone.regions";

std::string dollarsText(double cents) { return fmt::format("{:.2f}", cents / 100); }
// Fills the page-wide boxes a and b from their read values once per read,
// never while either has the focus.
void fillPair(bool& set, const char* a, const std::string& va, const char* b, const std::string& vb) {
  if (set || kit.focus == a || kit.focus == b) return;
  kit.setValue(a, va);
  kit.setValue(b, vb);
  set = true;
}

// "paypal express" -> "Paypal Express".
std::string titleWords(std::string t) {
  bool start = true;
  for (char& c : t) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = c == ' ';
  }
  return t;
}

// The lower-case form of an ASCII text.
std::string lowerASCII(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// A list's objects, or JSON null for none.
json listOrNull(json list) { return list.empty() ? json(nullptr) : list; }

}  // namespace

// ---- rows ----

std::string billRow::fieldID(const std::string& key) const { return fmt::format("bill.{}.{}", uid, key); }

std::string billRow::box(pane& p, const std::string& key, const std::string& label, int max, double width) {
  const std::string id = fieldID(key);
  kit.field(id, label, max);
  if (!done[key] && kit.focus != id) {
    kit.setValue(id, initial[key]);
    done[key] = true;
  }
  p.input(id, label, width, max);
  return std::string(trimSpace(kit.value(id)));
}

void billRow::tick(pane& p, const std::string& label) {
  const std::string id = fieldID("on");
  if (!enabledI) {
    kit.setCheck(id, enabled);
    enabledI = true;
  }
  enabled = p.checkbox(id, label, enabled);
}

std::string billRow::val(const std::string& key) const { return boxText(fieldID(key)); }

std::shared_ptr<billRow> billingTab::newRow() {
  auto r = std::make_shared<billRow>();
  r->uid = ++uid;
  return r;
}

// ---- reading ----

void billingTab::takeSettings(const json& reply) {
  const json rep = jm(reply);
  const json st = jm(rep.value("settings", json()));
  processor = js(rep.value("processor", json()));
  ready = loose::flag(rep, "processor_ready");
  rate = jn(rep.value("cents_per_qmc", json()));
  limit = looseWholeText(st.value("refund_limit", json()));
  window = looseWholeText(st.value("refund_window_days", json()));
  limitSet = false;
  phoneMode = js(st.value("phone_sales", json()));
  if (phoneMode.empty()) phoneMode = "regions";
  phoneRegions.clear();
  for (const json& c : ja(st.value("phone_regions", json()))) {
    if (!phoneRegions.empty()) phoneRegions += ' ';
    phoneRegions += js(c);
  }
  phoneSet = false;
  auto rows = [&](const char* key, auto&& fill) {
    std::vector<std::shared_ptr<billRow>> out;
    for (const json& e : ja(st.value(key, json()))) {
      auto r = newRow();
      const json o = jm(e);
      fill(*r, o);
      r->enabled = loose::flag(o, "enabled");
      out.push_back(std::move(r));
    }
    return out;
  };
  packs = rows("packs", [](billRow& r, const json& o) {
    r.initial = {{"id", js(o.value("id", json()))},
                 {"qmc", looseWholeText(o.value("qmc", json()))},
                 {"sku", js(o.value("xsolla_sku", json()))}};
  });
  accts = rows("accounts", [](billRow& r, const json& o) {
    r.initial = {{"id", js(o.value("id", json()))},
                 {"name", js(o.value("name", json()))},
                 {"months", looseWholeText(o.value("months", json()))},
                 {"usd", dollarsText(static_cast<double>(wholeOf(jn(o.value("cents", json())))))},
                 {"plan", js(o.value("xsolla_plan", json()))}};
  });
  worlds = rows("worlds", [](billRow& r, const json& o) {
    auto qmc = [&](const char* k) {
      const auto n = wholeOf(jn(o.value(k, json())));
      return n > 0 ? std::to_string(n) : std::string();
    };
    auto usd = [&](const char* k) {
      const auto n = wholeOf(jn(o.value(k, json())));
      return n > 0 ? dollarsText(static_cast<double>(n)) : std::string();
    };
    r.initial = {{"id", js(o.value("id", json()))},
                 {"qmc", qmc("qmc")},
                 {"member_qmc", qmc("member_qmc")},
                 {"usd", usd("cents")},
                 {"member_usd", usd("member_cents")}};
  });
}

void billingTab::load(adminScene& s) {
  xsRead.load(s, s.billing, [this](const json& r) {
    xs = jm(r);
    xsSet = false;
  });
  page.load(s, s.billing, [this](const json& r) { takeSettings(r); });
}

// ---- the body ----

std::string billingTab::limitBox() const { return boxText(kLimitID); }
std::string billingTab::windowBox() const { return boxText(kWindowID); }

billingTab::collected billingTab::collect() const {
  auto refuse = [](const char* why) { return collected{std::nullopt, why}; };
  const auto lim = money::wholeNumber(limitBox()), win = money::wholeNumber(windowBox());
  if (!lim || !win) return refuse("The refund limit and the number of days are whole numbers.");
  json body = json::object();
  body["refund_limit"] = *lim;
  body["refund_window_days"] = *win;

  json list = json::array();
  for (const auto& r : packs) {
    const auto qmc = money::wholeNumber(r->val("qmc"));
    if (!qmc) return refuse("Every QMC pack needs an amount of QMC.");
    list.push_back({{"id", r->val("id")}, {"qmc", *qmc}, {"enabled", r->enabled}, {"xsolla_sku", r->val("sku")}});
  }
  body["packs"] = listOrNull(std::move(list));

  list = json::array();
  for (const auto& r : accts) {
    const auto months = money::wholeNumber(r->val("months"));
    const auto cents = money::dollarsToCents(r->val("usd"));
    if (!months || !cents) return refuse("Every account membership needs months and a price in dollars.");
    list.push_back({{"id", r->val("id")},
                    {"name", r->val("name")},
                    {"months", *months},
                    {"level", 0},
                    {"cents", *cents},
                    {"enabled", r->enabled},
                    {"xsolla_plan", r->val("plan")}});
  }
  body["accounts"] = listOrNull(std::move(list));

  list = json::array();
  for (const auto& r : worlds) {
    auto qmcOf = [&](const char* k) -> std::optional<std::int64_t> {
      const std::string t = r->val(k);
      return t.empty() ? std::optional<std::int64_t>(0) : money::wholeNumber(t);
    };
    const auto qmc = qmcOf("qmc"), memberQmc = qmcOf("member_qmc");
    const auto cents = money::blankOrCents(r->val("usd")), memberCents = money::blankOrCents(r->val("member_usd"));
    if (!qmc || !memberQmc || !cents || !memberCents)
      return refuse("A world membership price is a number: QMC, or dollars. Leave a box empty for no price.");
    if (*qmc == 0 && *cents == 0) return refuse("Every world membership needs a monthly price in QMC, in dollars, or both.");
    list.push_back({{"id", r->val("id")},
                    {"qmc", *qmc},
                    {"member_qmc", *memberQmc},
                    {"cents", *cents},
                    {"member_cents", *memberCents},
                    {"enabled", r->enabled}});
  }
  body["worlds"] = listOrNull(std::move(list));

  const std::string mode = lowerASCII(boxText(kModeID));
  if (mode != "regions" && mode != "off" && mode != "all") return refuse("The phone app's selling is regions, off or all.");
  body["phone_sales"] = mode;

  std::string regions = boxText(kRegionsID);
  for (char& c : regions)
    if (c == ',') c = ' ';
  json codes = json::array();
  std::string_view rest = regions;
  while (!(rest = trimSpace(rest)).empty()) {
    const auto end = rest.find_first_of(" \t\r\n\f\v");
    const std::string_view code = rest.substr(0, end);
    if (code.size() != 2) return refuse("The phone app's regions are two-letter country codes, like US DE FR.");
    codes.push_back(std::string(code));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (!codes.empty()) body["phone_regions"] = std::move(codes);
  return {std::move(body), {}};
}

void billingTab::askSave(adminScene& s) {
  collected c = collect();
  if (!c.body) {
    s.status = c.refusal;
    s.statusBad = true;
    return;
  }
  page.confirmSave(s, s.billing,
                   "Save these billing settings?\n\nPrices apply to every purchase from now on and the change is "
                   "recorded under your name.",
                   *c.body, "Saved the billing settings.", [this, &s] { load(s); });
}

// ---- the page ----

namespace {
// Draws a list's rows with row(p, r, remove) and drops the rows whose
// "Remove" was pressed once the list is drawn.
template <class Row>
void drawRows(pane& p, std::vector<std::shared_ptr<billRow>>& list, Row&& row) {
  std::vector<std::int64_t> gone;
  for (auto& r : list) {
    if (row(*r)) gone.push_back(r->uid);
    p.nl();
  }
  for (std::int64_t u : gone) std::erase_if(list, [u](const auto& r) { return r->uid == u; });
}

bool removeButton(pane& p, const billRow& r) {
  return notedButton(p, "Remove", fmt::format("bill.{}.remove", r.uid), true, "danger");
}

void boxes(pane& p, billRow& r, const auto& table) {
  for (const rowBox& b : table) r.box(p, b.key, b.label, b.max, b.width);
}

}  // namespace

void billingTab::draw(adminScene& s, Image& dst, rect area) {
  if (page.due()) load(s);  // both reads, as opening the tab does
  pane p = beginPane(dst, "billing.tab", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Billing");
  p.textBlock(
      "What is for sale and the refund limit. Nothing is for sale until you add it here and switch it on. 100 QMC "
      "always costs $1. A change applies at once and is recorded under your name.",
      14, colText);
  if (!page.goesOn(p, page.loaded, "Reading the settings...")) return p.end();
  // Every change on this page is greyed while the server would refuse it,
  // for the one reason said here, under the page's heading.
  const std::string refused = fullRefusal(s);
  if (!refused.empty()) p.dim(refused);
  if (ready)
    p.textBlock("Payments: " + titleWords(processor) + " is set up.", 14, colGood);
  else
    p.textBlock(
        "Payments are NOT set up: nothing can be bought with money yet (memberships paid with QMC still work). The "
        "keys of the payment service are entered in the section Payment service at the bottom of this page.",
        14, colBad);
  if (notedButton(p, "Payment processors...", "bill.procs")) openProcessors(s);
  if (notedButton(p, "Save the billing settings", "bill.save", refused.empty(), "good")) askSave(s);
  p.nl();

  p.h3("Refund limit");
  p.dim(
      "A player who asks for more refunds than this in this many days (denied requests count) is put on hold until "
      "you have looked at the account.");
  kit.field(kLimitID, "Requests", 4);
  kit.field(kWindowID, "Within days", 5);
  fillPair(limitSet, kLimitID, limit, kWindowID, window);
  p.input(kLimitID, "Requests", 70, 4);
  p.input(kWindowID, "Within days", 70, 5);
  p.nl();

  p.h3("QMC packs");
  p.dim(
      "Bought with money; the QMC goes to the PAID pile. The id is a short name of lower case letters, digits and "
      "underscores. Each pack is an item in your Xsolla project: its SKU is the item's id there (the owner's items "
      "are qm_c_1000, qm_c_5000, qm_c_10000; an empty SKU means qm_c_ and the amount of QMC). The price a player "
      "pays is the item's price in Xsolla.");
  drawRows(p, packs, [&](billRow& r) {
    boxes(p, r, kPackBoxes);
    if (auto n = money::wholeNumber(r.val("qmc"))) {
      p.nl();
      p.dim(fmt::format("= ${:.2f}", static_cast<double>(*n) * rate / 100));
    }
    r.tick(p, "On sale");
    return removeButton(p, r);
  });
  if (notedButton(p, "Add an QMC pack", "bill.addpack")) {
    auto r = newRow();
    r->initial = {{"id", ""}, {"qmc", ""}, {"sku", ""}};
    packs.push_back(std::move(r));
  }
  p.nl();

  p.h3("Account memberships");
  p.dim(
      "Bought with money for a number of months. Each account membership is a subscription plan in your Xsolla "
      "project (Subscriptions, Subscription plans): enter the plan's id here (for example 7f3Kq9Zb), or the "
      "membership is not sold for money yet. The price a player pays is the plan's price in Xsolla. Each paid month "
      "is a point towards the premium level (a player never buys a level; the level follows the points, Admin > "
      "Config > Premium has the free months).");
  drawRows(p, accts, [&](billRow& r) {
    boxes(p, r, kAcctBoxes);
    r.tick(p, "On sale");
    return removeButton(p, r);
  });
  if (notedButton(p, "Add an account membership", "bill.addacct")) {
    auto r = newRow();
    r->initial = {{"id", ""}, {"name", ""}, {"months", "1"}, {"usd", ""}};
    accts.push_back(std::move(r));
  }
  p.nl();

  p.h3("World memberships");
  p.dim(
      "A month in one world, month by month (no long terms). A player pays with QMC or with money and may let it "
      "renew every month. Each way has a regular price and a lower price for a player with an account membership; "
      "leave a price empty to not sell that way (an empty member price means the regular price).");
  drawRows(p, worlds, [&](billRow& r) {
    boxes(p, r, kWorldBoxes1);
    p.nl();
    boxes(p, r, kWorldBoxes2);
    r.tick(p, "On sale");
    return removeButton(p, r);
  });
  if (notedButton(p, "Add a world membership", "bill.addworld")) worlds.push_back(newRow());
  p.nl();

  drawXsolla(s, p);
  p.nl();

  p.h3("The phone app and money");
  p.dim(
      "Google Play lets an app use a payment service of its own only in some countries. The phone app tells the "
      "login server which country the phone is in (its SIM, else its network); regions sells only in the listed "
      "countries (empty list: the United States and the EEA), off sells nowhere from the phone, all sells "
      "everywhere. A phone that does not say where it is gets no Buy buttons. The PC client and the website are "
      "never held. Check Google's current rules before changing the list.");
  kit.field(kModeID, "regions, off or all", 8);
  kit.field(kRegionsID, "Countries (two letters, with spaces)", 200);
  fillPair(phoneSet, kModeID, phoneMode, kRegionsID, phoneRegions);
  p.input(kModeID, "regions, off or all", 90, 8);
  // Its label is wider than the box: keep the next label clear of it.
  p.place(std::max(0.0, textWidth("regions, off or all", 13) - 90), inputCellH);
  p.input(kRegionsID, "Countries (two letters, with spaces)", 420, 200);
  p.nl();
  p.gap(10);
  if (notedButton(p, "Save the billing settings", "bill.save2", refused.empty(), "good")) askSave(s);
  p.nl();
  p.end();
}

}  // namespace qm::desk

namespace qm::desk {

void installBillingSettings() {
  installPageTab(tabBilling, &adminScene::billing);
}

}  // namespace qm::desk
