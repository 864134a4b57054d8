// A stage's event score and rewards: the type it watches, the points per
// action, and the reward rows by place for players and empires.
#include <fmt/format.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stageinputs.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;
using inv::key;
using namespace stagein;

namespace {

// One box of a reward row: its name in ids and messages, label, width and limit.
struct rewardBox {
  const char* name;
  const char* label;
  double width;
  int max;
};
const rewardBox kPlaces[] = {{"from", "From place", 90, 4}, {"to", "To place", 80, 4}};
const rewardBox kResources[] = {
    {"gold", "Gold", 90, 9}, {"iron", "Iron", 90, 9}, {"food", "Food", 90, 9}, {"wood", "Wood", 90, 9}};
const rewardBox kExtras[] = {{"months", "Months of membership", 150, 3}, {"qmc", "QMC", 90, 7}, {"score", "Player score", 110, 9}};
const rewardBox kItems[] = {{"item", "Item id", 130, 40}, {"item2", "Item id", 130, 40}, {"item3", "Item id", 130, 40}};
const rewardBox kCounts[] = {{"n", "How many", 90, 6}, {"n2", "How many", 90, 6}, {"n3", "How many", 90, 6}};

struct rewardKind {
  const char* key;
  const char* title;
  int rows;
  bool full;  // also months, QMC, player score and items
};
const rewardKind kRewardKinds[] = {
    {"players", "Rewards for the top players", 5, true},
    {"empires", "Rewards for the top empires (resources into the empire's pool)", 3, false},
};

constexpr int kPts = 7, kCap = 6;

// Every box of a row; every kind's rows have the first six (basic), only a
// full kind's the others.
template <class F>
void eachBox(F f) {
  for (const rewardBox& b : kPlaces) f(b, true);
  for (const rewardBox& b : kResources) f(b, true);
  for (const rewardBox& b : kExtras) f(b, false);
  for (int k = 0; k < 3; ++k) {
    f(kItems[k], false);
    f(kCounts[k], false);
  }
}

// The section's reader of a whole number: empty is 0; commas are dropped;
// otherwise digits only.
std::optional<std::int64_t> readWhole(const std::string& id, const std::string& what, std::string& problem) {
  std::string t = text(id);
  if (t.empty()) return 0;
  std::erase(t, ',');
  auto n = digits(t);
  if (!n) problem = what + " is a whole number, 0 or more.";
  return n;
}

std::string scaleWords(const std::string& scale) {
  if (scale == "tier") return "times the unit's tier";
  if (scale == "level") return "times the building's level";
  return "";
}

void fillRow(const rewardKind& k, int row, const json& tier) {
  const json& reward = key(tier, "reward");
  put(cid("rw", k.key, row, "from"), wholeText(key(tier, "from"), false), 4);
  put(cid("rw", k.key, row, "to"), wholeText(key(tier, "to"), false), 4);
  for (const rewardBox& b : kResources) put(cid("rw", k.key, row, b.name), wholeText(key(reward, b.name), true), b.max);
  for (const rewardBox& b : kExtras) put(cid("rw", k.key, row, b.name), wholeText(key(reward, b.name), true), b.max);
  const json& items = key(reward, "items");
  if (!items.is_array()) return;
  for (std::size_t n = 0; n < items.size() && n < 3; ++n) {
    put(cid("rw", k.key, row, kItems[n].name), js(key(items[n], "id")), kItems[n].max);
    put(cid("rw", k.key, row, kCounts[n].name), wholeText(key(items[n], "n"), false), kCounts[n].max);
  }
}

// One reward row as a tier; nullopt with no problem for an empty row.
std::optional<json> tierOf(const rewardKind& k, int row, std::string& problem) {
  auto id = [&](const char* name) { return cid("rw", k.key, row, name); };
  bool any = false;
  eachBox([&](const rewardBox& b, bool basic) {
    if ((basic || k.full) && !text(id(b.name)).empty()) any = true;
  });
  if (!any) return std::nullopt;
  const std::string P = fmt::format("A reward row ({}, row {}): ", k.key, row + 1);
  auto from = readWhole(id("from"), P + "the first place", problem);
  if (!from) return std::nullopt;
  auto to = readWhole(id("to"), P + "the last place", problem);
  if (!to) return std::nullopt;
  if (*to == 0) to = from;
  if (*from <= 0 || *to < *from) {
    problem = P + "give the places, like 1 to 3 (the last is not before the first).";
    return std::nullopt;
  }
  json reward = json::object();
  auto amount = [&](const rewardBox& b) {
    auto v = readWhole(id(b.name), P + b.name, problem);
    if (v && *v > 0) reward[b.name] = *v;
    return v.has_value();
  };
  for (const rewardBox& b : kResources)
    if (!amount(b)) return std::nullopt;
  if (k.full) {
    for (const rewardBox& b : kExtras)
      if (!amount(b)) return std::nullopt;
    json items = json::array();
    for (int n = 0; n < 3; ++n) {
      const std::string item = text(id(kItems[n].name));
      if (item.empty()) continue;
      auto count = readWhole(id(kCounts[n].name), P + "how many items", problem);
      if (!count) return std::nullopt;
      items.push_back({{"id", item}, {"n", std::max<std::int64_t>(*count, 1)}});
    }
    if (!items.empty()) reward["items"] = std::move(items);
  }
  if (reward.empty()) {
    problem = P + "it gives nothing: fill in a resource, an item, months, QMC or player score.";
    return std::nullopt;
  }
  return json{{"from", *from}, {"to", *to}, {"reward", std::move(reward)}};
}

}  // namespace

const json* stageTypeOf(const json& types, std::string_view k) {
  if (!types.is_array()) return nullptr;
  for (const json& t : types)
    if (js(key(t, "key")) == k) return &t;
  return nullptr;
}

void loadStageEvent(const json* d, const json& types) {
  kit.setChoice(cid("ev", "type"), "combat");
  put(cid("ev", "cap"), "", kCap);
  kit.setCheck(cid("ev", "nga"), false);
  if (types.is_array()) {
    for (const json& t : types) {
      const json& acts = key(t, "actions");
      if (!acts.is_array()) continue;
      for (const json& a : acts) {
        const std::string k = js(key(a, "key"));
        put(cid("ev", "pts", k), "", kPts);
        kit.setChoice(cid("ev", "scale", k), "");
        kit.setCheck(cid("ev", "ng", k), false);
      }
    }
  }
  for (const rewardKind& k : kRewardKinds)
    for (int row = 0; row < k.rows; ++row) eachBox([&](const rewardBox& b, bool) { put(cid("rw", k.key, row, b.name), "", b.max); });
  if (!d) return;
  if (const std::string type = js(key(*d, "type")); !type.empty()) kit.setChoice(cid("ev", "type"), type);
  if (const json& points = key(*d, "points"); points.is_object() && !points.empty()) {
    put(cid("ev", "cap"), wholeText(key(points, "victim_cap"), true), kCap);
    kit.setCheck(cid("ev", "nga"), key(points, "no_global") == json(true));
    if (const json& rules = key(points, "rules"); rules.is_object()) {
      for (const auto& [k, rule] : rules.items()) {
        put(cid("ev", "pts", k), wholeText(key(rule, "points"), true), kPts);
        kit.setChoice(cid("ev", "scale", k), js(key(rule, "scale")));
        kit.setCheck(cid("ev", "ng", k), key(rule, "no_global") == json(true));
      }
    }
  }
  const json& rewards = key(*d, "rewards");
  for (const rewardKind& k : kRewardKinds) {
    const json& tiers = key(rewards, k.key);
    if (!tiers.is_array()) continue;
    for (int row = 0; row < k.rows && row < static_cast<int>(tiers.size()); ++row) fillRow(k, row, tiers[row]);
  }
}

void drawStageEvent(pane& p, const json& types) {
  p.h3("Event type and points");
  p.dim(
      "The type says which actions the event watches. Give each action the points it is worth (empty or 0: not "
      "scored). The points are the player's score in this event, and are also added to their event score of the "
      "world, unless marked \"this event only\". An empire's score in the event is the sum of its members'. Nothing "
      "scores against yourself, your empire or its allies, and only what happens in the event's zone counts.");
  if (!types.is_array() || types.empty()) {
    p.dim("The world did not send the event types (it may need an update).");
    return;
  }
  std::vector<opt> opts;
  for (const json& t : types) opts.push_back({js(key(t, "key")), js(key(t, "label"))});
  const std::string chosen = drawSelect(p, cid("ev", "type"), "Event type", opts, "combat");
  p.nl();
  const json* type = stageTypeOf(types, chosen);
  if (!type) return;
  p.dim(js(key(*type, "text")));
  if (const json& acts = key(*type, "actions"); acts.is_array()) {
    for (const json& a : acts) {
      const std::string k = js(key(a, "key")), scale = js(key(a, "scale"));
      p.input(cid("ev", "pts", k), js(key(a, "label")), 80, kPts);
      if (!scale.empty())
        drawSelect(p, cid("ev", "scale", k), "Scored as", {{"", "a flat number"}, {scale, scaleWords(scale)}}, "");
      p.checkbox(cid("ev", "ng", k), "this event only", false);
      p.nl();
      p.gap(6);
    }
  }
  p.nl();
  p.gap(4);
  p.input(cid("ev", "cap"), "At most this many scored actions an hour against the same player (empty: no limit)", 80, kCap);
  p.nl();
  p.checkbox(cid("ev", "nga"), "Nothing this event scores counts towards the player's event score of the world", false);
  p.nl();

  p.h3("Rewards when the event closes (optional)");
  p.dim(
      "A row gives the places From to To (1 is the top) what is in it. A player's place can give resources, up to "
      "three items (an item id and how many), months of world membership (paid as World Membership items), QMC and "
      "player score (added to the player's event score of the world, even if this event's points do not count "
      "towards it). The winners get a message and 14 days to claim; then it is redeemed for them. An empire's place "
      "gives resources only, into the empire's pool. Rows left empty give nothing. The rewards cannot be changed "
      "while the event is on. Needs points above.");
  for (const rewardKind& k : kRewardKinds) {
    p.label(k.title, colDim);
    p.nl();
    for (int row = 0; row < k.rows; ++row) {
      for (const rewardBox& b : kPlaces) p.input(cid("rw", k.key, row, b.name), b.label, b.width, b.max);
      for (const rewardBox& b : kResources) p.input(cid("rw", k.key, row, b.name), b.label, b.width, b.max);
      p.nl();
      if (!k.full) continue;
      for (const rewardBox& b : kExtras) p.input(cid("rw", k.key, row, b.name), b.label, b.width, b.max);
      p.nl();
      for (int n = 0; n < 3; ++n) {
        p.input(cid("rw", k.key, row, kItems[n].name), kItems[n].label, kItems[n].width, kItems[n].max);
        p.input(cid("rw", k.key, row, kCounts[n].name), kCounts[n].label, kCounts[n].width, kCounts[n].max);
      }
      p.nl();
    }
  }
}

std::string stageEventPayload(json& stage, const json& types) {
  std::string type = choice(cid("ev", "type"), "combat");
  if (type.empty()) type = "combat";
  std::string problem;
  json rules = json::object();
  if (const json* t = stageTypeOf(types, type)) {
    const json& acts = key(*t, "actions");
    if (acts.is_array()) {
      for (const json& a : acts) {
        const std::string k = js(key(a, "key"));
        auto pts = readWhole(cid("ev", "pts", k), js(key(a, "label")) + ": the points", problem);
        if (!pts) return problem;
        if (*pts <= 0) continue;
        json rule = {{"points", *pts}};
        const std::string scale = kit.choice(cid("ev", "scale", k));
        if (!scale.empty() && scale == js(key(a, "scale"))) rule["scale"] = scale;
        if (checked(cid("ev", "ng", k))) rule["no_global"] = true;
        rules[k] = std::move(rule);
      }
    }
  }
  if (!rules.empty()) {
    auto cap = readWhole(cid("ev", "cap"), "The cap per player", problem);
    if (!cap) return problem;
    json points = {{"rules", std::move(rules)}};
    if (*cap > 0) points["victim_cap"] = *cap;
    if (checked(cid("ev", "nga"))) points["no_global"] = true;
    stage["points"] = std::move(points);
    stage["type"] = type;
  } else if (type != "combat") {
    stage["type"] = type;
  }
  json rewards = json::object();
  for (const rewardKind& k : kRewardKinds) {
    json tiers = json::array();
    for (int row = 0; row < k.rows; ++row) {
      auto tier = tierOf(k, row, problem);
      if (!problem.empty()) return problem;
      if (tier) tiers.push_back(std::move(*tier));
    }
    if (!tiers.empty()) rewards[k.key] = std::move(tiers);
  }
  if (!rewards.empty()) {
    if (!stage.contains("points")) return "Rewards go to the top event scores: give some action points to earn first.";
    stage["rewards"] = std::move(rewards);
  }
  return "";
}

}  // namespace qm::desk
