// The pack editor: the form under the ids "ap.", filled from the pack being
// edited when it opens or its actions change, read back at every frame.
#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/quests/keybutton.h"
#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/quests/read.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::size_t kMostActions = 20;
constexpr std::size_t kMostItems = 8;
constexpr int kRewardNumberChars = 9;

std::string actionID(std::size_t i, std::string_view f) { return fmt::format("ap.a{}.{}", i, f); }
std::string rewardKeyOf(std::size_t i) { return fmt::format("a{}", i); }
std::string rewardNumberID(const std::string& key, const char* n) { return "ap.rw." + key + "." + n; }

// The field's text as a decimal whole number of 0 or more; none when it is
// neither empty nor such a number.
std::optional<std::int64_t> typedNumber(const std::string& id) {
  const std::string t = kit.value(id);
  if (t.empty()) return 0;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v < 0) return std::nullopt;
  return v;
}

// A field read as a whole number; 0 when missing, empty, unreadable or negative.
std::int64_t apNum(const std::string& id) { return typedNumber(id).value_or(0); }

// A selection as a whole number; 0 when absent, unreadable or negative.
std::int64_t apChoiceNum(const std::string& id) {
  const std::string t = kit.choice(id);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v < 0) return 0;
  return v;
}

// Sets a field to text, held to its limit of max characters.
void apSetText(const std::string& id, std::string_view text, int max) {
  desk::field& f = kit.field(id, "", max);
  const std::vector<std::size_t> at = utf8::starts(text);
  f.value = std::string(at.size() > std::size_t(max) + 1 ? text.substr(0, at[max]) : text);
}

// Sets a number field: the number in decimal, empty for 0 or less.
void apSetNum(const std::string& id, std::int64_t n, int max) { apSetText(id, n > 0 ? std::to_string(n) : "", max); }

std::string numText(std::int64_t n) { return n > 0 ? std::to_string(n) : ""; }

// A text field whose box is as wide as asked, or as its label at 13 px
// plus 10 when that is wider.
desk::field& apInput(pane& p, const std::string& id, std::string_view label, double width, int max) {
  return p.input(id, label, std::max(width, textWidth(label, 13) + 10), max);
}

// "Any ..." (empty value), then one option per {"value", "name"} of list.
std::vector<opt> apPick(const json& list, std::string_view any) {
  std::vector<opt> out{{"", std::string(any)}};
  if (!list.is_array()) return out;
  for (const json& o : list) out.push_back({js(inv::key(o, "value")), js(inv::key(o, "name"))});
  return out;
}

std::vector<opt> apItemOpts(const json& doc) {
  std::vector<opt> out = apPick(inv::key(doc, "items"), "");
  out.erase(out.begin());
  return out;
}

// Keys of the document's list labelled from table.
std::vector<opt> labelled(const json& keys, const std::vector<opt>& table) {
  std::vector<opt> out;
  if (keys.is_array())
    for (const json& k : keys) out.push_back({js(k), apLabel(table, js(k))});
  return out;
}

const std::vector<opt> kCycles = {
    {"daily", "Daily"}, {"weekly", "Weekly (from Monday 00:00 UTC)"}, {"monthly", "Monthly (calendar month)"}};
const std::vector<opt> kEmpireOps = {{"in", "Is in an empire"}, {"out", "Is in no empire"}};
const std::vector<opt> kNumberOps = {{"below", "Below"}, {"above", "Above"}, {"between", "Between"}, {"equal", "Exactly"}};
const std::vector<opt> kLevels = {{"", "Either"}, {"2", "Level 2"}, {"3", "Level 3"}};
const std::vector<opt> kTiers = {{"", "Any"},     {"1", "Tier 1"}, {"2", "Tier 2"},
                                 {"3", "Tier 3"}, {"4", "Tier 4"}, {"5", "Tier 5"}};
const std::vector<opt> kWorkers = {{"", "Any"},
                                   {"farmer", "Farmer"},
                                   {"gold_miner", "Gold miner"},
                                   {"iron_miner", "Iron miner"},
                                   {"lumberjack", "Lumberjack"}};

bool holds(const std::vector<opt>& opts, const std::string& v) {
  return std::any_of(opts.begin(), opts.end(), [&](const opt& o) { return o.v == v; });
}

}  // namespace

std::string globalPacksTab::nextActionID() const {
  for (std::size_t n = 1;; ++n) {
    std::string id = fmt::format("a{}", n);
    if (std::none_of(pk.actions.begin(), pk.actions.end(), [&](const apAction& a) { return a.id == id; })) return id;
  }
}

void globalPacksTab::fillReward(const std::string& key, const dlReward& r) {
  for (const apRewardField& f : apRewardFields) apSetNum(rewardNumberID(key, f.key), r.*f.n, kRewardNumberChars);
}

void globalPacksTab::readReward(const std::string& key, dlReward& r) const {
  for (const apRewardField& f : apRewardFields) r.*f.n = apNum(rewardNumberID(key, f.key));
  r.Score = 0;
}

void globalPacksTab::fill() {
  apSetText("ap.name", pk.name, 60);
  apSetText("ap.text", pk.text, 300);
  kit.setChoice("ap.cycle", pk.cycle.empty() ? "daily" : pk.cycle);
  fillReward("p", pk.reward);
  for (std::size_t i = 0; i < pk.actions.size(); ++i) {
    const apAction& a = pk.actions[i];
    apSetText(actionID(i, "name"), a.name, 80);
    apSetText(actionID(i, "zones"), a.zones, 40);
    kit.setChoice(actionID(i, "role"), a.role);
    kit.setChoice(actionID(i, "item"), a.item);
    kit.setChoice(actionID(i, "worker"), a.worker);
    kit.setChoice(actionID(i, "tech"), numText(a.tech));
    kit.setChoice(actionID(i, "tier"), numText(a.tier));
    kit.setChoice(actionID(i, "level"), numText(a.level));
    apSetNum(actionID(i, "count"), a.count, 9);
    kit.setCheck(actionID(i, "exact"), a.exact);
    fillReward(rewardKeyOf(i), a.reward);
  }
}

void globalPacksTab::read() {
  pk.name = kit.value("ap.name");
  pk.text = kit.value("ap.text");
  pk.cycle = kit.choice("ap.cycle");
  readReward("p", pk.reward);
  for (std::size_t i = 0; i < pk.actions.size(); ++i) {
    apAction& a = pk.actions[i];
    a.name = kit.value(actionID(i, "name"));
    a.zones = kit.value(actionID(i, "zones"));
    a.role = kit.choice(actionID(i, "role"));
    a.item = kit.choice(actionID(i, "item"));
    a.worker = kit.choice(actionID(i, "worker"));
    a.tech = apChoiceNum(actionID(i, "tech"));
    a.tier = apChoiceNum(actionID(i, "tier"));
    a.level = apChoiceNum(actionID(i, "level"));
    a.count = apNum(actionID(i, "count"));
    readReward(rewardKeyOf(i), a.reward);
  }
}

bool globalPacksTab::rewardForm(pane& p, const std::string& key, dlReward& r) {
  const json& doc = document();
  for (const apRewardField& f : apRewardFields) {
    if (f.n == &dlReward::Months) p.nl();
    apInput(p, rewardNumberID(key, f.key), f.label, 90, kRewardNumberChars);
  }
  p.nl();
  const std::vector<opt> items = apItemOpts(doc);
  for (const dlItem& it : r.Items) {
    std::string name = it.ID;
    for (const opt& o : items)
      if (o.v == it.ID && !o.t.empty()) name = o.t;
    p.label(fmt::format("{} x {}", it.N, name), colText);
    if (keyButton(p, "Remove", "Remove item " + key + " " + it.ID, true, "danger", 24)) {
      const std::string id = it.ID;
      std::erase_if(r.Items, [&](const dlItem& x) { return x.ID == id; });
      return true;
    }
    p.nl();
  }
  if (items.empty()) return false;
  const std::string sel = drawSelect(p, "ap.item." + key, "Add an item", items, items.front().v);
  apInput(p, "ap.itemn." + key, "How many", 80, 6);
  if (keyButton(p, "Add item", "Add item " + key, r.Items.size() < kMostItems, "good", 28)) {
    const std::int64_t n = apNum("ap.itemn." + key);
    if (n < 1 || n > kMostItemCount)
      rwMsg[key] = "How many is a whole number from 1 to 100,000.";
    else if (std::any_of(r.Items.begin(), r.Items.end(), [&](const dlItem& x) { return x.ID == sel; }))
      rwMsg[key] = "That item is already in this reward.";
    else {
      r.Items.push_back({sel, n});
      kit.setValue("ap.itemn." + key, "");
      rwMsg.erase(key);
    }
  }
  p.nl();
  if (auto m = rwMsg.find(key); m != rwMsg.end() && !m->second.empty()) p.textBlock(m->second, 14, colBad);
  return false;
}

bool globalPacksTab::drawAction(pane& p, std::size_t i) {
  const json& doc = document();
  const json& choices = inv::key(doc, "choices");
  apAction& a = pk.actions[i];
  p.h3(fmt::format("Action {}: {}", i + 1, apLabel(apKindNames, a.kind)));
  apInput(p, actionID(i, "name"), "Name players see (empty: made from the settings)", 360, 80);
  p.nl();
  auto pick = [&](const char* f, const char* caption, const std::vector<opt>& opts) {
    drawSelect(p, actionID(i, f), caption, opts, "");
  };
  if (a.kind == "build" || a.kind == "upgrade")
    pick("role", "Building", apPick(inv::key(choices, "buildings"), "Any building"));
  if (a.kind == "upgrade") pick("level", "To level", kLevels);
  if (a.kind == "research") pick("tech", "Research", apPick(inv::key(choices, "techs"), "Any research"));
  if (a.kind == "use_item") pick("item", "Item", apPick(inv::key(choices, "items"), "Any item"));
  if (a.kind == "train_troops") {
    pick("role", "Troop", apPick(inv::key(choices, "troops"), "Any troop"));
    pick("tier", "Tier (this or higher)", kTiers);
    a.exact = p.checkbox(actionID(i, "exact"), "Exactly this tier", a.exact);
  }
  if (a.kind == "train_workers") pick("worker", "Worker", kWorkers);
  p.nl();
  apInput(p, actionID(i, "zones"), "Only in these zones (numbers, e.g. 1, 2; empty: anywhere)", 200, 40);
  apInput(p, actionID(i, "count"), "How many", 120, 9);
  p.nl();
  p.label("Reward of this action:", colDim);
  p.nl();
  rewardForm(p, rewardKeyOf(i), a.reward);
  if (keyButton(p, "Remove this action", fmt::format("Remove action {}", i + 1), pk.actions.size() > 1, "danger", 28)) {
    pk.actions.erase(pk.actions.begin() + std::ptrdiff_t(i));
    fill();
    return true;
  }
  p.nl();
  return false;
}

void globalPacksTab::drawEdit(adminScene& s, pane& p) {
  const json& doc = document();
  if (notedButton(p, "Back to the list", "ap.back")) {
    editing = false;
    msg.clear();
    bad = false;
    return;
  }
  p.nl();
  apInput(p, "ap.name", "Name of the pack", 320, 60);
  apInput(p, "ap.text", "What it is about (shown to players, optional)", 480, 300);
  p.nl();
  drawSelect(p, "ap.cycle", "Repeats", kCycles, "daily");
  p.nl();

  p.h3("Who is offered this pack");
  p.dim("A player is offered the pack when every criterion holds. A player who stops meeting them in the middle of a "
        "cycle stops contributing (what they already earned stays theirs). No criteria: everyone.");
  for (std::size_t i = 0; i < pk.crits.size(); ++i) {
    p.label(apCritSentence(pk.crits[i]), colText);
    if (keyButton(p, "Remove", fmt::format("Remove criterion {}", i + 1), true, "danger", 24)) {
      pk.crits.erase(pk.crits.begin() + std::ptrdiff_t(i));
      return;
    }
    p.nl();
  }
  const std::string ckind = drawSelect(p, "ap.ckind", "Criterion", labelled(inv::key(doc, "criteria"), apCritNames), "power");
  const bool empire = ckind == "empire";
  const std::vector<opt>& ops = empire ? kEmpireOps : kNumberOps;
  const std::string opDef = empire ? "in" : "above";
  if (auto it = kit.sel.find("ap.cop"); it != kit.sel.end() && !holds(ops, it->second)) it->second = opDef;
  const std::string op = drawSelect(p, "ap.cop", "", ops, opDef);
  if (!empire) {
    apInput(p, "ap.ca", "Number", 120, 13);
    if (op == "between") apInput(p, "ap.cb", "and", 120, 13);
  }
  if (keyButton(p, "Add criterion", "Add criterion", true, "good", 30)) {
    apCrit c{ckind, op, 0, 0};
    if (!empire) {
      c.a = apNum("ap.ca");
      c.b = op == "between" ? apNum("ap.cb") : 0;
    }
    if (op == "between" && c.b < c.a) {
      addMsg = "The second number must not be below the first.";
    } else {
      addMsg.clear();
      pk.crits.push_back(c);
      kit.setValue("ap.ca", "");
      kit.setValue("ap.cb", "");
    }
  }
  p.nl();
  if (!addMsg.empty()) p.textBlock(addMsg, 14, colBad);

  p.h3("Actions");
  p.dim("Each action counts what the player does while the pack is on and they are offered it, from zero in every "
        "cycle. The reward of an action is paid when it is claimed.");
  for (std::size_t i = 0; i < pk.actions.size(); ++i)
    if (drawAction(p, i)) return;
  const std::string akind = drawSelect(p, "ap.akind", "New action", labelled(inv::key(doc, "kinds"), apKindNames), "build");
  if (keyButton(p, "Add action", "Add action", pk.actions.size() < kMostActions, "good", 30)) {
    apAction a;
    a.id = nextActionID();
    a.kind = akind;
    a.count = 1;
    pk.actions.push_back(std::move(a));
    fill();
  }
  p.nl();

  p.h3("Reward for doing every action");
  rewardForm(p, "p", pk.reward);
  p.gap(8);
  const std::string refused = s.changeRefusal();
  if (notedButton(p, "Save the pack", "ap.save", !busy && refused.empty(), "good")) save(s);
  if (notedButton(p, "Cancel", "ap.cancel")) {
    editing = false;
    msg.clear();
    bad = false;
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
}

}  // namespace qm::desk
