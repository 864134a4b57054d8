// The pack record: reading, writing, zone texts, labels and sentences.
#include "internal/desk/console/quests/packs.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/core.h>

#include "internal/desk/console/quests/keybutton.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

using nlohmann::json;

// Turns pack JSON into apPack records and back, and puts keys and criteria into words. apParse
// reads the nested actions and criteria through small helpers and flattens each zone array into
// editable text; toJSON goes the other way, and apZones cuts that text into numbers again. The
// fixed tables here are searched by apLabel, which apCritSentence builds its wording on.
const std::vector<opt> apKindNames = {
    {"build", "Finish a building"},
    {"upgrade", "Upgrade a building"},
    {"train_workers", "Train workers"},
    {"train_troops", "Train troops"},
    {"research", "Finish a research"},
    {"train_settler", "Train a settler"},
    {"found_village", "Found a village"},
    {"kill_units", "Kill units"},
    {"kill_ruined", "Kill Ruined troops"},
    {"take_castle", "Take a castle"},
    {"market_trade", "Take a market order"},
    {"use_item", "Use an item"},
    {"event_score", "Earn event score"},
    {"login", "Be in the game (days)"},
};

const std::vector<opt> apCritNames = {
    {"power", "Power"},     {"development", "Development"}, {"event_score", "Event score"}, {"tier", "Tier"},
    {"attack_tier", "Attack tier"}, {"villages", "Villages"}, {"empire", "Empire"},
};

// The words must read on inside apCritSentence: "equal" gives "Villages exactly 3", and "in"
// completes "A player who is in an empire".
const std::vector<opt> apOpNames = {
    {"below", "below"},  {"above", "above"},           {"between", "between"},
    {"equal", "exactly"}, {"in", "is in an empire"}, {"out", "is in no empire"},
};

// The member pointer lets one loop reach every number of a reward as r.*f.n, with no branch per
// key.
const std::vector<apRewardField> apRewardFields = {
    {"food", "Food", &dlReward::Food},
    {"iron", "Iron", &dlReward::Iron},
    {"gold", "Gold", &dlReward::Gold},
    {"wood", "Wood", &dlReward::Wood},
    {"months", "Membership months", &dlReward::Months},
    {"qmc", "QMC", &dlReward::QMC},
};

std::string apLabel(const std::vector<opt>& table, std::string_view key) {
  for (const opt& o : table)
    if (o.v == key) return o.t;
  return {};
}

namespace {

// A reward under key: an object read by the reward reader, anything else
// the empty reward.
dlReward rewardUnder(const json& o, const char* key) {
  const json& r = inv::key(o, key);
  return r.is_object() ? dlParseReward(r) : dlReward{};
}

std::string zoneText(const json& zones) {
  std::string out;
  if (!zones.is_array()) return out;
  // [1, 2] becomes "1, 2". A number below 1 still shows in the text, but apZones drops it when the
  // action is written.
  for (const json& z : zones) out += (out.empty() ? "" : ", ") + std::to_string(wholeOf(z));
  return out;
}

apAction actionOf(const json& a) {
  apAction x;
  x.id = js(inv::key(a, "id"));
  x.name = js(inv::key(a, "name"));
  x.kind = js(inv::key(a, "kind"));
  x.role = js(inv::key(a, "role"));
  x.worker = js(inv::key(a, "worker"));
  x.item = js(inv::key(a, "item"));
  x.tech = wholeOf(inv::key(a, "tech"));
  x.tier = wholeOf(inv::key(a, "tier"));
  x.level = wholeOf(inv::key(a, "level"));
  x.count = wholeOf(inv::key(a, "count"));
  // Only the JSON value true counts; 1 or "true" compares unequal and reads as false.
  x.exact = inv::key(a, "tier_exact") == json(true);
  x.reward = rewardUnder(a, "reward");
  x.zones = zoneText(inv::key(a, "zones"));
  return x;
}

apCrit critOf(const json& c) {
  return {js(inv::key(c, "kind")), js(inv::key(c, "op")), wholeOf(inv::key(c, "a")), wholeOf(inv::key(c, "b"))};
}

json actionJSON(const apAction& a) {
  // These four keys are always written, even a count of 0; the ones below are left out when unset,
  // and actionOf reads them back as empty, 0 or false.
  json o = {{"id", a.id}, {"kind", a.kind}, {"count", a.count}, {"reward", dlJSON(a.reward)}};
  if (!a.name.empty()) o["name"] = a.name;
  if (!a.role.empty()) o["role"] = a.role;
  if (!a.worker.empty()) o["worker"] = a.worker;
  if (!a.item.empty()) o["item"] = a.item;
  if (a.tech > 0) o["tech"] = a.tech;
  if (a.tier > 0) o["tier"] = a.tier;
  if (a.level > 0) o["level"] = a.level;
  if (a.exact) o["tier_exact"] = true;
  // Text without a usable number, such as "north", writes no "zones" key, just as an empty field
  // does.
  if (const auto z = apZones(a.zones); !z.empty()) o["zones"] = z;
  return o;
}

// The zone text's pieces: cut at every comma, blank and semicolon, empty
// pieces left out.
template <class F>
void eachZonePiece(std::string_view text, F&& f) {
  constexpr std::string_view cuts = ", ;\t";
  std::size_t i = 0;
  while (i < text.size()) {
    // For "1, 2" the first round finds a = 0, b = 1 and the second a = 3, b = 4. Each piece is a
    // view into text, so it must not outlive it.
    const std::size_t a = text.find_first_not_of(cuts, i);
    if (a == std::string_view::npos) return;
    // The last piece has no separator after it; the min turns npos into the text's end.
    const std::size_t b = std::min(text.find_first_of(cuts, a), text.size());
    f(text.substr(a, b - a));
    i = b;
  }
}

// A piece as a whole decimal number of 1 or more, else none.
std::optional<std::int64_t> zoneNumber(std::string_view piece) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // The end check refuses partly read pieces such as "12x" or "2.5"; ec catches pieces without
  // digits and numbers too large for 64 bits.
  if (ec != std::errc() || end != piece.data() + piece.size() || v < 1) return std::nullopt;
  return v;
}

}  // namespace

apPack apParse(const json& pack) {
  apPack p;
  p.id = js(inv::key(pack, "id"));
  p.name = js(inv::key(pack, "name"));
  p.text = js(inv::key(pack, "text"));
  p.cycle = js(inv::key(pack, "cycle"));
  p.reward = rewardUnder(pack, "reward");
  if (const json& as = inv::key(pack, "actions"); as.is_array())
    for (const json& a : as) p.actions.push_back(actionOf(a));
  if (const json& cs = inv::key(pack, "crits"); cs.is_array())
    for (const json& c : cs) p.crits.push_back(critOf(c));
  return p;
}

json apPack::toJSON() const {
  json o = {{"name", name}, {"text", text}, {"cycle", cycle}, {"reward", dlJSON(reward)}};
  // Starting as null matters: push_back turns null into an array, so an empty list stays null
  // instead of becoming [].
  json as = nullptr, cs = nullptr;
  for (const apAction& a : actions) as.push_back(actionJSON(a));
  for (const apCrit& c : crits) cs.push_back({{"kind", c.kind}, {"op", c.op}, {"a", c.a}, {"b", c.b}});
  o["actions"] = std::move(as);
  o["crits"] = std::move(cs);
  if (!id.empty()) o["id"] = id;
  return o;
}

std::vector<std::int64_t> apZones(std::string_view text) {
  std::vector<std::int64_t> out;
  // Order and duplicates are kept: "2; 2, x 1" gives 2, 2, 1.
  eachZonePiece(text, [&](std::string_view piece) {
    if (auto n = zoneNumber(piece)) out.push_back(*n);
  });
  return out;
}

std::string apCritSentence(const apCrit& c) {
  // This kind takes no numbers, so a and b are ignored.
  if (c.kind == "empire") return "A player who " + apLabel(apOpNames, c.op);
  const std::string label = apLabel(apCritNames, c.kind);
  if (c.op == "between")
    return fmt::format("{} between {} and {}", label, dlCommas(c.a), dlCommas(c.b));
  // An unknown kind or operator leaves its word blank, since apLabel returns "" for it.
  return fmt::format("{} {} {}", label, apLabel(apOpNames, c.op), dlCommas(c.a));
}

}  // namespace qm::desk
