/*
 * Loads and polls the fleet's scaling record, reads and words its dollar amounts, and draws the
 * Scaling tab's overview and category windows. A GET goes through fleetGet, which numbers it so
 * that a late reply cannot overwrite newer data; a POST goes through save, which holds busy
 * meanwhile. The drawing code reads the resulting record afresh on each call, while the form boxes
 * live in kit and are filled from the record at set moments, so polling does not wipe what is
 * being typed. installScalingTab must run before the tab works, since it creates the per-scene
 * records and hooks them into the console.
 */
#include "internal/desk/console/fleet/scaling.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr auto kScalingTimeout = std::chrono::seconds(45);
constexpr const char* kScalingPath = "/api/admin/scaling";

// Strips spaces and tabs only, not line breaks. The result points into the caller's text, so it
// must not outlive it.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// The text of a dollar box without its blanks and one leading "$".
std::string_view dollarsOf(std::string_view text) {
  // Blanks are trimmed on both sides of the sign: " $ 150 " becomes "$ 150", then " 150", then
  // "150".
  text = trim(text);
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  return trim(text);
}

// A whole decimal number of the text (none when any of it is not), finite.
std::optional<double> decimalOf(std::string_view t) {
  if (t.empty()) return std::nullopt;
  double v = 0;
  const char* end = t.data() + t.size();
  // The fixed format takes no exponent, so "1e3" stops at the "e" and fails the end check, as
  // "1,500" does at the comma. from_chars also reads "inf" and "nan", which is why the value is
  // tested for being finite.
  auto [at, ec] = std::from_chars(t.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || at != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// ---- money texts ----

double parseUSD(std::string_view text) {
  auto v = decimalOf(dollarsOf(text));
  return v && *v >= 0 ? *v : 0;
}

std::optional<double> readUSD(std::string_view text) {
  const std::string_view t = dollarsOf(text);
  // An empty box, or one with just "$", means 0 and not a mistake; parseUSD gives 0 for unreadable
  // text too, so only this function can tell the two apart.
  if (t.empty()) return 0.0;
  auto v = decimalOf(t);
  if (!v || *v < 0) return std::nullopt;
  return *v;
}

std::string maxText(double v) { return v > 0 ? js(json(v)) : std::string(); }

std::string moneyText(const json& v) { return v.is_null() ? std::string() : js(v); }

std::string usd(double v) { return fmt::format("${:.2f}", v); }

// The amount left is the record's own category_room_usd, not budget minus cost worked out here. A
// missing or zero budget falls through to the two texts without one.
std::string budgetText(const json& cat) {
  const double cost = loose::number(cat, "category_cost_usd");
  if (loose::number(cat, "budget_usd") > 0)
    return fmt::format("{} a month of a {} budget ({} left)", usd(cost), usd(loose::number(cat, "budget_usd")),
                       usd(loose::number(cat, "category_room_usd")));
  if (loose::text(cat, "kind") == "storage") return usd(cost) + " a month at the allocations; no budget set (each store keeps its own)";
  return usd(cost) + " a month; no budget set, so nothing is started by itself";
}

std::string scalingTab::budgetTotalText() const {
  double sum = 0, cost = 0;
  int with = 0;
  for (const json& c : ja(loose::at(bkDoc(data), "categories"))) {
    const json cat = jm(c);
    // Only budgets above 0 are summed and counted, but the cost of every category is added.
    // Budgets 100, 0 and 50 with costs 40, 10 and 20 give $150.00 over 2 categories and a cost of
    // $70.00.
    if (const double b = loose::number(cat, "budget_usd"); b > 0) {
      sum += b;
      ++with;
    }
    cost += loose::number(cat, "category_cost_usd");
  }
  return fmt::format(
      "Total of the category budgets: {} a month ({} categories have one); the categories cost {} a month now.",
      usd(sum), with, usd(cost));
}

// ---- loading ----

void fleetGet(adminScene& s, std::weak_ptr<void> life, const char* path, std::function<fleetSlot()> slot,
              std::function<void(bool)> after) {
  // The number is taken before the request is sent and travels with the reply, which is how fresh
  // can tell an old reply from a new one.
  const std::uint64_t n = slot().loads->begin(path);
  s.callT(kScalingTimeout, "GET", path, std::nullopt,
          [life = std::move(life), slot = std::move(slot), after = std::move(after), n](adminReply r) {
            // The slot holds raw pointers into the record, so the record is locked first and kept
            // alive until the reply is handled; slot is called only after that.
            auto keep = life.lock();
            if (!keep) return;
            const fleetSlot at = slot();
            // fresh runs for failures as well, because its accept call is what tells the poller
            // that the load has ended. A stale reply stops here, so after does not run for it.
            if (!at.loads->fresh(n, r.has_value())) return;  // older than the data shown
            if (r) {
              *at.data = jm(*r);
              at.err->clear();
            } else {
              *at.err = adminError(r.error());
            }
            if (after) after(r.has_value());
          });
}

void scalingTab::load(adminScene& s) {
  // In the reply, the raw pointer is used only once fleetGet has locked s.scaling.
  scalingTab* t = this;
  fleetGet(s, s.scaling, kScalingPath, [t] { return fleetSlot{&t->loads, &t->data, &t->err}; }, [t](bool ok) {
    t->loaded = true;
    if (!ok) return;
    // The Max box is filled by the first good load only; filling it on each poll would overwrite a
    // Max being typed.
    if (!t->maxFilled) {
      t->maxFilled = true;
      kit.setValue("sc.max", maxText(loose::number(*t->data, "max_usd")));
    }
    t->fill();
  });
}

void scalingTab::takeRecord(const json& record) {
  data = jm(record);
  loaded = true;
  err.clear();
  // Marks the loads already sent as older than this record. If load 7 is in flight, newest becomes
  // 7, and its reply frees the poller without touching data.
  loads.replaced();
  fill();
}

void scalingTab::tick(adminScene& s) {
  // No reload is sent while a save is under way; the record is polled again once busy clears.
  if (!busy && loads.due(kScalingPath)) load(s);
  ctl.tick(s, page == "controller", page == "general");
  if (page == "general") core.tick(s);
}

// Returns a copy, so the caller's category stays valid when a reply replaces data.
json scalingTab::category(const std::string& key) const {
  for (const json& c : ja(loose::at(bkDoc(data), "categories")))
    if (c.is_object() && loose::text(c, "key") == key) return c;
  return nullptr;
}

void scalingTab::fill() {
  // fill runs after each good load, and this test makes it copy the values once per opening. A
  // category not yet in the record leaves filled unchanged, so the next load tries again.
  if (open.empty() || filled == open) return;
  const json cat = category(open);
  if (cat.is_null()) return;
  filled = open;
  kit.setValue("sc.budget", moneyText(loose::at(cat, "budget_usd")));
  if (loose::text(cat, "kind") == "machines") fillTrigger(cat);
}

void scalingTab::openCategory(adminScene& s, const std::string& key) {
  s.closePop();
  open = key;
  // Clearing filled before the fill call makes the form take the stored values again, even when
  // the same category is reopened.
  filled.clear();
  estKey.clear();
  est.reset();
  msg.clear();
  bad = false;
  fill();
}

// An open key that the record does not contain counts as no window, so the tab does not hold the
// input for something it cannot draw.
bool scalingTab::windowOpen() const { return !pop.empty() || (!open.empty() && !category(open).is_null()); }

bool scalingTab::update() {
  if (!windowOpen() || kit.modal) return false;
  // blurField comes second so that an Escape that only drops a field's focus leaves the window
  // open; the next one closes it. Both count as input taken.
  if (escapePressed() && !blurField()) {
    open.clear();
    pop.clear();
  }
  return true;
}

// ---- the Max and the budgets ----

void scalingTab::drawMaxBlock(adminScene& s, pane& p) {
  const json d = bkDoc(data);
  p.h3("Overall Max");
  p.dim("The most the whole fleet may cost a month when the system starts a machine by itself. Each category below "
        "also has its own budget.");
  p.input("sc.max", "Max $ a month (0: nothing is started by itself)", 360, 20);
  if (notedButton(p, "Set the overall Max", "sc.setmax", !busy && s.changeRefusal().empty(), "good")) setMax(s);
  p.nl();
  // Judges the Max stored in the record, not the text in the box, so the line changes only when a
  // new record arrives.
  const verdict v = maxVerdict(loose::number(d, "max_usd"), loose::number(d, "projected_usd"));
  p.textBlock(v.text, 14, v.c);
  p.dim(budgetTotalText());
}

// Unreadable text is refused here instead of being read as 0, since a 0 would switch off automatic
// starts for the whole fleet.
void scalingTab::setMax(adminScene& s) {
  const auto v = readUSD(kit.value("sc.max"));
  if (!v) {
    msg = "Type the Max as a number of dollars, for example 150, or 0 for none.";
    bad = true;
    return;
  }
  save(s, "/api/admin/spin/max", json{{"max_usd", *v}}, "The Max is set.",
       [&s](scalingTab& t, const json&) { t.load(s); });
}

void scalingTab::save(adminScene& s, const std::string& path, json body, std::string done,
                      std::function<void(scalingTab&, const json&)> then) {
  // Set before sending: while it is true, tick sends no reload and the Max button is greyed.
  busy = true;
  s.callT(kScalingTimeout, "POST", path, std::move(body),
          posted(s.scaling, [](scalingTab& t) { return postLine{&t.busy, &t.msg, &t.bad}; }, std::move(done),
                 std::move(then)));
}

void scalingTab::saveBudget(adminScene& s, const std::string& category, const std::string& text) {
  // The server judges the amount: a text that does not read is no budget.
  save(s, std::string(kScalingPath) + "/budget", json{{"category", category}, {"usd", parseUSD(text)}}, "Saved.",
       [](scalingTab& t, const json& reply) {
         t.takeRecord(reply);
         t.loads.p.at = poller::clock::now();  // the next reload waits its whole period from this record
       });
}

void scalingTab::budgetBox(pane& p, const json& cat, bool priceKnown, double next) {
  p.h3("Budget");
  p.kv("Now", budgetText(cat));
  const std::string label = loose::text(cat, "label");
  p.input("sc.budget", "Budget for " + label + " (dollars a month)", 320, 20);
  p.nl();
  // Only machine categories have a next machine to price, so the others end with the box.
  if (loose::text(cat, "kind") != "machines") return;
  const json d = bkDoc(data);
  // Unlike the Max line, this judges the text being typed. Text that does not read counts as 0 and
  // shows the verdict for no budget.
  for (const verdict& v : budgetVerdicts(cat, parseUSD(kit.value("sc.budget")), priceKnown, next, loose::number(d, "max_usd"),
                                         loose::number(d, "projected_usd")))
    p.textBlock(v.text, 14, v.c);
}

verdict maxVerdict(double max, double projected) {
  if (max <= 0)
    return {"No Max is set: nothing is started by itself, and a trigger set to spin up only notifies (the fleet is "
            "projected at " + usd(projected) + " a month).",
            colBad};
  // Being exactly at the Max is not over it: 162.50 against 150 is "$12.50 over", while 150
  // against 150 leaves "$0.00 of room".
  if (projected > max)
    return {fmt::format("The fleet is {} over the Max of {}: a spin-up would be refused.", usd(projected - max),
                        usd(max)),
            colBad};
  return {fmt::format("The fleet is projected at {} a month: {} of room under the Max of {}.", usd(projected),
                      usd(max - projected), usd(max)),
          colGood};
}

std::vector<verdict> budgetVerdicts(const json& cat, double B, bool priceKnown, double P, double M, double R) {
  // A sum equal to the limit is inside it, whatever the float rounding.
  constexpr double slack = 0.005;
  // The cases below go in order: without a price no sum can be checked, and without a budget there
  // is no limit to compare with. With C 40 and P 10.10, a budget of 50 is denied (50.10 is above
  // 50.005) and one of 50.10 is inside. The slack matters for sums such as 0.1 + 0.2, which as
  // doubles exceed 0.3.
  const double C = loose::number(cat, "category_cost_usd");
  std::vector<verdict> out;
  if (!priceKnown)
    out.push_back({"The next machine's price is not known, so it could not be checked against the budget: choose a "
                   "machine type below or enter the price.",
                   colBad});
  else if (B <= 0)
    out.push_back({fmt::format("With no budget the next spin-up ({}) would be DENIED: the system starts nothing by "
                               "itself for this category.",
                               usd(P)),
                   colBad});
  else if (C + P > B + slack)
    out.push_back({fmt::format("The next spin-up would cost {}: {} now plus {} is over the {} budget, so it would be "
                               "DENIED and the SuperAdmins told.",
                               usd(P), usd(C), usd(P), usd(B)),
                   colBad});
  else
    out.push_back({fmt::format("The next spin-up would cost {}: {} now plus {} is inside the {} budget ({} would be "
                               "left).",
                               usd(P), usd(C), usd(P), usd(B), usd(B - C - P)),
                   colGood});
  // The Max is judged apart from the budget, so a good budget line can be followed by a refusal: P
  // 10 and R 145 make 155 against a Max of 150. Nothing is added when the Max allows the start.
  // The text quotes R, the projection before the new machine.
  if (M <= 0)
    out.push_back(
        {"The overall Max (Scaling tab) is not set, so nothing is started by itself whatever the budget says.", colBad});
  else if (P + R > M + slack)
    out.push_back({fmt::format("The overall Max ({}) would also refuse it: the fleet is projected at {}.", usd(M), usd(R)),
                   colBad});
  return out;
}

// ---- drawing ----

void scalingTab::draw(adminScene& s, Image& dst, rect area) {
  if (!page.empty()) return drawPage(s, dst, area);
  pane p = beginPane(dst, "scaling", area);
  p.h2("Scaling");
  p.dim("Each section has its own budget and its own page. The system starts a machine by itself only when the "
        "section's cost plus the new machine stays inside the section's budget and the overall Max; otherwise nothing "
        "is started and the SuperAdmins are told.");
  saidWhyGreyed(s, p);
  // A failed load hides the controls even if an earlier record is still held; the next good reply
  // clears err and brings them back.
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
  } else if (loaded) {
    msgAt.begin();
    drawMaxBlock(s, p);
    msgAt.rest(p, msg, bad);
    drawOverviewTable(s, p);
  } else {
    p.dim("Loading...");
  }
  p.end();
}

void scalingTab::drawPopup(adminScene& s, Image& dst, double fw, double fh) {
  // A tool window takes precedence over a category window when both are set.
  if (!pop.empty()) return drawToolPopup(s, dst, fw, fh);
  const json cat = category(open);
  if (cat.is_null()) return;
  const std::string key = open;
  auto content = popupFrame(dst, fw, fh, "Scaling: " + loose::text(cat, "label"));
  // No content area means the window is to close; clearing both keys makes windowOpen false from
  // then on.
  if (!content) {
    open.clear();
    pop.clear();
    return;
  }
  pane p = beginPane(dst, "sc.pop." + key, *content);
  msgAt.begin();
  p.dim(loose::text(cat, "blurb"));
  saidWhyGreyed(s, p);
  // Any kind other than "storage" gets the machine form here, whereas fill and budgetBox test for
  // "machines" itself.
  if (loose::text(cat, "kind") == "storage")
    drawStorage(s, p, cat);
  else
    drawMachines(s, p, cat);
  msgAt.rest(p, msg, bad);
  p.end();
}

void saidWhyGreyed(const adminScene& s, pane& p) {
  if (const std::string no = s.changeRefusal(); !no.empty()) p.dim(no);
}

// ---- the hooks ----

void installScalingTab() {
  addAreaRecords([](adminScene& s) {
    // Shared ownership is needed because fleetGet keeps only a weak pointer: once the scene lets
    // go of the record, pending replies are dropped.
    s.scaling = std::make_shared<scalingTab>();
    s.prov = std::make_shared<provTab>();
  });
  // Opening the tab loads at once, without asking whether a poll is due.
  adminTabs[tabScaling].open = [](adminScene& s) {
    if (s.scaling) s.scaling->load(s);
    if (s.prov) s.prov->load(s);
  };
  adminTabs[tabScaling].tick = [](adminScene& s) {
    if (s.scaling) s.scaling->tick(s);
    if (s.prov) s.prov->tick(s);
  };
  adminTabs[tabScaling].draw = [](adminScene& s, Image& dst, rect area) {
    if (s.scaling) s.scaling->draw(s, dst, {area.x, area.y, area.w, area.h});
  };
  adminAreas.scalingPopupOpen = [](adminScene& s) { return s.scaling && s.scaling->windowOpen(); };
  adminAreas.scalingPopupUpdate = [](adminScene& s) { return s.scaling && s.scaling->update(); };
  adminAreas.scalingPopupDraw = [](adminScene& s, Image& dst, double W, double H) {
    if (s.scaling) s.scaling->drawPopup(s, dst, W, H);
  };
  // The tab's line, the controller's, the balancer's, the hardware keys',
  // the machine agents', the machine window's and the hand-made machines'
  // speak of the page or window they were shown on.
  onPlaceLeft([](adminScene& s, const std::string&) {
    if (s.prov) {
      s.prov->ag.msgAt.left(s.prov->ag.msg, s.prov->ag.bad);
      s.prov->ov.msgAt.left(s.prov->ov.msg, s.prov->ov.bad);
      s.prov->msgAt.left(s.prov->msg, s.prov->bad);
    }
    // The controller and core views are members of the scaling record, so this one test covers
    // them; only the hardware keys view has a pointer of its own to check.
    if (!s.scaling) return;
    s.scaling->msgAt.left(s.scaling->msg, s.scaling->bad);
    s.scaling->ctl.msgAt.left(s.scaling->ctl.msg, s.scaling->ctl.bad);
    s.scaling->core.lbAt.left(s.scaling->core.lbMsg, s.scaling->core.lbBad);
    if (auto& hw = s.scaling->core.hw) hw->msgAt.left(hw->msg, hw->bad);
  });
}

}  // namespace qm::desk
