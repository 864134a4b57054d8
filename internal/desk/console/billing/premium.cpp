/*
 * Shows and edits the rules for free membership months, with the typed text living in the kit's
 * boxes and the page's record holding the values last read. A reply goes through take into the
 * record, and the next draws copy it once into the boxes. Saving goes the other way: collect reads
 * the boxes back into one JSON body, askSave has it confirmed and posted, and a good save loads
 * the settings again. The copy-once flags (setSet, done, repeatI) keep a redraw from overwriting
 * what is being typed.
 */
#include "internal/desk/console/billing/premium.h"

#include <fmt/core.h>

#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/pagetab.h"
#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

constexpr const char* kDayID = "prem.day";
constexpr const char* kMonthID = "prem.month";
constexpr const char* kCapID = "prem.cap";
constexpr const char* kOnID = "prem.on";

}  // namespace

// The uid, not the server's id, names the boxes: rules added here have an empty id, and two of
// them would otherwise share their boxes.
std::string freeRuleRow::fieldID(const std::string& key) const { return fmt::format("prem.{}.{}", uid, key); }

std::string freeRuleRow::box(pane& p, const std::string& key, const std::string& label, double width) {
  const std::string id = fieldID(key);
  kit.field(id, label, 3);
  // While the box has the focus the starting text is held back, and done stays false, so it is
  // filled on a later draw. Once done is set, the kit's text is left alone.
  if (!done[key] && kit.focus != id) {
    kit.setValue(id, initial[key]);
    done[key] = true;
  }
  p.input(id, label, width, 3);
  return std::string(trimSpace(kit.value(id)));
}

std::string freeRuleRow::val(const std::string& key) const { return boxText(fieldID(key)); }

// Takes the next uid from the counter that take also uses, so an added row cannot share a box with
// a read one. Its id stays empty until a save and the read after it bring the server's.
std::shared_ptr<freeRuleRow> premiumTab::addRule() {
  auto r = std::make_shared<freeRuleRow>();
  r->uid = ++uid;
  r->initial = {{"active", "3"}, {"free", "1"}};
  rules.push_back(r);
  return r;
}

// Replaces the whole record with the reply, so unsaved edits are lost whenever a read is answered.
// jm, jn and ja stand between the reply and the fields, since a key may be missing.
void premiumTab::take(const json& reply) {
  const json rep = jm(reply);
  const json st = jm(rep.value("settings", json()));
  tracked = wholeOf(jn(rep.value("tracked", json())));
  enabled = loose::flag(st, "enabled");
  day = looseWholeText(st.value("day_minutes", json()));
  month = looseWholeText(st.value("month_days", json()));
  cap = looseWholeText(st.value("cap_months", json()));
  // Makes a later draw put the three new numbers into their boxes.
  setSet = false;
  kit.setCheck(kOnID, enabled);
  rules.clear();
  for (const json& e : ja(st.value("rules", json()))) {
    const json o = jm(e);
    auto r = std::make_shared<freeRuleRow>();
    // The counter runs on across reads instead of starting at 1, so the rebuilt rows get new box
    // names and do not pick up text typed into the old ones.
    r->uid = ++uid;
    r->id = js(o.value("id", json()));
    r->initial = {{"active", looseWholeText(o.value("active_months", json()))},
                  {"free", looseWholeText(o.value("free_months", json()))}};
    r->repeat = loose::flag(o, "repeatable");
    rules.push_back(std::move(r));
  }
}

void premiumTab::load(adminScene& s) {
  page.load(s, s.premium, [this](const json& r) { take(r); });
}

// Gives either a body or a refusal, and changes nothing. The first unreadable number ends it, the
// three settings being checked before the rules. Signs and sizes are not judged here: "-5" passes
// as a whole number.
premiumTab::collected premiumTab::collect() const {
  const auto d = money::wholeNumber(boxText(kDayID)), m = money::wholeNumber(boxText(kMonthID)),
             c = money::wholeNumber(boxText(kCapID));
  if (!d || !m || !c) return {std::nullopt, "The minutes, the days and the cap are whole numbers."};
  json list = json::array();
  for (const auto& r : rules) {
    const auto a = money::wholeNumber(r->val("active")), f = money::wholeNumber(r->val("free"));
    if (!a || !f) return {std::nullopt, "Every rule needs a number of active months and a number of free months."};
    // The switch comes from the row and not from the kit, because draw stores the checkbox's
    // answer there.
    list.push_back({{"id", r->id}, {"active_months", *a}, {"free_months", *f}, {"repeatable", r->repeat}});
  }
  auto on = kit.checks.find(kOnID);
  json body = {{"enabled", on != kit.checks.end() && on->second},
               {"day_minutes", *d},
               {"month_days", *m},
               {"cap_months", *c},
               {"rules", list.empty() ? json(nullptr) : list}};
  return {std::move(body), {}};
}

void premiumTab::askSave(adminScene& s) {
  collected c = collect();
  if (!c.body) {
    s.status = c.refusal;
    s.statusBad = true;
    return;
  }
  // The body is collected before the question is asked, so what gets posted is the state at the
  // press, not at the OK.
  page.confirmSave(s, s.premium,
                   "Save these premium settings?\n\nThey apply from now on and the change is recorded under your name.",
                   *c.body, "Saved the premium settings.", [this, &s] { load(s); });
}

void premiumTab::draw(adminScene& s, Image& dst, rect area) {
  if (page.due()) load(s);
  pane p = beginPane(dst, "premium.tab", {area.x + 1, area.y + 1, area.w - 2, area.h - 2});
  p.h2("Premium");
  p.textBlock(
      "Free months of account membership for active play. A player earns them by playing, with no membership "
      "running; they start at once, switch the premium level on like a paid month, and give no points. A change "
      "applies at once and is recorded under your name.",
      14, colText);
  // After a good save loaded is false, so the page shows the waiting line until the new settings
  // are in.
  if (!page.goesOn(p, page.loaded, "Reading the settings...")) return p.end();
  // Both Saves are greyed while the server would refuse them, for the
  // reason said under the first.
  const std::string refused = fullRefusal(s);
  if (notedButton(p, "Save the premium settings", "prem.save", refused.empty(), "good")) askSave(s);
  p.nl();
  if (!refused.empty()) p.dim(refused);
  p.h3("Free months for active play");
  p.checkbox(kOnID,
             "Switched on (counting begins the day it is first switched on: nothing played before counts)", enabled);
  p.nl();
  kit.field(kDayID, "A day is active after (minutes logged in)", 3);
  kit.field(kMonthID, "A month counts with this many active days without a membership", 2);
  kit.field(kCapID, "At most this many free months waiting at one time (the cap)", 3);
  // The three boxes are filled together, and not while one of them has the focus. If a read is
  // answered while the day box is being typed in, all three wait until the focus moves elsewhere.
  if (!setSet && kit.focus != kDayID && kit.focus != kMonthID && kit.focus != kCapID) {
    kit.setValue(kDayID, day);
    kit.setValue(kMonthID, month);
    kit.setValue(kCapID, cap);
    setSet = true;
  }
  p.input(kDayID, "A day is active after (minutes logged in)", 90, 3);
  p.nl();
  p.input(kMonthID, "A month counts with this many active days without a membership", 90, 2);
  p.nl();
  p.input(kCapID, "At most this many free months waiting at one time (the cap)", 90, 3);
  p.nl();
  p.dim(fmt::format("{} accounts are being counted.", tracked));
  p.gap(4);
  p.h3("Rules");
  p.dim(
      "Each rule: this many counting months earn this many free months. Repeatable: every time that many more "
      "months are counted another reward is earned. An award that would pass the cap waits until there is room.");
  std::vector<std::int64_t> gone;
  for (auto& r : rules) {
    r->box(p, "active", "Active months", 100);
    r->box(p, "free", "Free months", 100);
    const std::string rep = r->fieldID("rep");
    // The kit's check is set once per row; doing it on each draw would undo the user's click.
    if (!r->repeatI) {
      kit.setCheck(rep, r->repeat);
      r->repeatI = true;
    }
    r->repeat = p.checkbox(rep, "Repeatable", r->repeat);
    if (notedButton(p, "Remove", fmt::format("prem.{}.remove", r->uid), true, "danger")) gone.push_back(r->uid);
    p.nl();
  }
  // Removal waits until the loop is over, since erasing from rules inside it would invalidate the
  // loop's iterators.
  for (std::int64_t u : gone) std::erase_if(rules, [u](const auto& r) { return r->uid == u; });
  if (notedButton(p, "Add a rule", "prem.add")) addRule();
  p.nl();
  p.gap(10);
  if (notedButton(p, "Save the premium settings", "prem.save2", refused.empty(), "good")) askSave(s);
  p.nl();
  p.end();
}

// premiumTab has no msg member, so installPageTab adds no clearing on leaving the page for it.
void installPremiumTab() {
  installPageTab(tabPremium, &adminScene::premium);
}

}  // namespace qm::desk
