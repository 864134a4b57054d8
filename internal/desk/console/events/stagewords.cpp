/*
 * Builds the phrases by looking up labels in constant option tables and joining them with numbers
 * read leniently from JSON. Triggers and conditions share one helper for the comparison; an action
 * gets its sentence by kind, and its conditions are then appended with the same words a lone
 * condition gets. Kinds are matched as text, so a new kind needs both a table entry and its own
 * branch in actSentence. Bad input is not reported: an unknown label shows as its raw value, a
 * missing number as 0. The functions keep no state between calls and can be called in any order.
 */
#include "internal/desk/console/events/stagewords.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

using nlohmann::json;
using inv::key;

// These tables are filled while the program starts, so the initialiser of a global in another
// source file must not read them.
const std::vector<opt> stTrigKinds = {
    {"world_age_days", "World age (days)"},
    {"space_left_pct", "Space left in the zone (%)"},
    {"nature_castles", "Nature castles in the zone"},
    {"avg_score", "Average development of its players"},
    {"avg_rank_tier", "Average rank tier of its players"},
    {"avg_attack_tier", "Average attack tier of its players"},
};
const std::vector<opt> stTrigOps = {
    {"gte", "is at least"}, {"lte", "is at most"}, {"eq", "is exactly"}, {"between", "is between"}};
const std::vector<opt> stMatches = {{"all", "all of them"}, {"any", "any of them"}};
// ruined_frenzy belongs here in spite of its prefix. stageKind looks only at stRuinedKinds, so a
// stage with this action alone stays a boon event.
const std::vector<opt> stActKinds = {
    {"more_settlers", "More settlers"},
    {"faster_move", "Faster movement"},
    {"faster_training", "Faster unit training"},
    {"xp_bonus", "More XP"},
    {"faster_energy", "Faster energy regeneration"},
    {"no_tiers", "No tiered protection"},
    {"ruined_frenzy", "Ruined Frenzy"},
};
// The order is tied to kCards in surge.cpp, which pairs its cards with these entries by index and
// counts on exactly seven. Reordering or adding an entry here needs the same change there.
const std::vector<opt> stRuinedKinds = {
    {"ruined_strength", "Strength (percent of a full unit)"},
    {"ruined_spawn_speed", "Faster spawning (times as fast)"},
    {"ruined_spawn_chance", "Spawn chance (percent at least)"},
    {"ruined_ring_cap", "Bigger ring (Ruined in a ring)"},
    {"ruined_move_speed", "Faster movement (times as fast)"},
    {"ruined_turn_speed", "Faster turns (times as often)"},
    {"ruined_tier_up", "Higher tiers (steps up)"},
};
const std::vector<opt> stXPScopes = {{"all", "every fight"}, {"kills", "kills only"}};
const std::vector<opt> stCondAttrs = {{"rank", "rank tier"}, {"attack", "attack tier"}, {"score", "development"}};
const std::vector<opt> stCondOps = {
    {"above", "is above"}, {"below", "is below"}, {"between", "is between"}, {"equal", "is exactly"}};
const std::vector<std::string> stDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A linear search where the first match wins. Returning an unknown value itself keeps it visible
// on the console.
std::string optLabel(const std::vector<opt>& opts, std::string_view v) {
  for (const opt& o : opts)
    if (o.v == v) return o.t;
  return std::string(v);
}

std::string numText(double v) { return js(json(v)); }

namespace {

// std::tolower must not be given a negative value, which a plain char can hold, so each byte goes
// in as unsigned char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The comparison's words and its number (or "between" and two numbers).
std::string compared(const json& j, const std::vector<opt>& ops) {
  // A missing operator reads as empty text and a missing number as 0, so an empty trigger becomes
  // two spaces and "0".
  const std::string op = js(key(j, "op"));
  std::string s = optLabel(ops, op) + " " + numText(jn(key(j, "a")));
  // A second number is ignored for the other operators: "lte" with a 12.5 and b 99 gives "is at
  // most 12.5".
  if (op == "between") s += " and " + numText(jn(key(j, "b")));
  return s;
}

// Drops the fraction, so a "from" of 6.9 reads "6"; number() below keeps it.
std::string whole(const json& j, const char* k) { return std::to_string(loose::whole(j, k)); }
std::string number(const json& j, const char* k) { return numText(loose::number(j, k)); }

std::string actSentence(const json& a) {
  const std::string kind = js(key(a, "kind"));
  if (kind == "more_settlers")
    return "settlers " + whole(a, "from") + " to " + whole(a, "to") + " may settle here";
  if (kind == "faster_move") return number(a, "percent") + "% faster movement landing here";
  if (kind == "faster_training") return "unit training " + number(a, "times") + " times as fast";
  if (kind == "xp_bonus")
    return "XP times " + number(a, "mult") + " (" + optLabel(stXPScopes, js(key(a, "scope"))) + ")";
  if (kind == "faster_energy") return number(a, "percent") + "% faster energy regeneration for the units there";
  if (kind == "no_tiers")
    return "no tiered protection: every player may attack every player there, without limits or penalty";
  if (kind == "ruined_frenzy") {
    // At least one area is named, so a count of 0 or a missing one reads as 1.
    const std::int64_t count = std::max<std::int64_t>(wholeOf(jn(key(a, "count"))), 1);
    return fmt::format(
        "Ruined Frenzy: half of each nature village's garrison attacks {} castle area(s) round it, {}% faster "
        "(units first, then buildings, never castles)",
        count, number(a, "percent"));
  }
  if (kind == "ruined_strength") return "the Ruined round the castles have " + number(a, "percent") + "% of a full unit's strength";
  if (kind == "ruined_spawn_speed") return "the Ruined come " + number(a, "times") + " times as fast";
  if (kind == "ruined_spawn_chance")
    return "a look at a castle brings a Ruined unit with at least " + number(a, "percent") + "% chance";
  if (kind == "ruined_ring_cap") return "up to " + whole(a, "count") + " Ruined may stand round a castle";
  if (kind == "ruined_move_speed") return "the Ruined walk " + number(a, "times") + " times as fast";
  if (kind == "ruined_turn_speed") return "the Ruined act " + number(a, "times") + " times as often";
  if (kind == "ruined_tier_up") return "the Ruined are " + whole(a, "count") + " tier(s) stronger";
  // An unknown kind has no sentence of its own; stageActWords may still append its conditions to
  // the empty text.
  return "";
}

}  // namespace

// Only the kind is lower-cased, since its label has a capital for use in menus. The operator
// labels are lower case already.
std::string stageTrigWords(const json& trig) {
  return lower(optLabel(stTrigKinds, js(key(trig, "kind")))) + " " + compared(trig, stTrigOps);
}

std::string stageCondWords(const json& cond) {
  return optLabel(stCondAttrs, js(key(cond, "attr"))) + " " + compared(cond, stCondOps);
}

std::string stageActWords(const json& act) {
  std::string s = actSentence(act);
  const json& conds = key(act, "conds");
  if (!conds.is_array() || conds.empty()) return s;
  // Only "any" gives "or"; a missing or unknown cond_match reads as "and".
  const char* join = js(key(act, "cond_match")) == "any" ? " or " : " and ";
  s += ", only for players whose ";
  for (std::size_t k = 0; k < conds.size(); ++k) {
    if (k) s += join;
    s += stageCondWords(conds[k]);
  }
  return s;
}

std::string stageEndWords(const json& end) {
  // The parts come in a fixed order (date, minutes, kills, conquests), whatever the order in the
  // JSON. Zero, negative and missing values count as not set.
  std::vector<std::string> parts;
  if (double v = jn(key(end, "until_ms")); v > 0) parts.push_back("on " + fmtMs(v));
  if (std::int64_t v = wholeOf(jn(key(end, "duration_min"))); v > 0) parts.push_back(fmt::format("{} minutes after it begins", v));
  if (std::int64_t v = wholeOf(jn(key(end, "kills"))); v > 0) parts.push_back(fmt::format("after {} units are killed in the zone", v));
  if (std::int64_t v = wholeOf(jn(key(end, "conquests"))); v > 0)
    parts.push_back(fmt::format("after {} castles are conquered in the zone", v));
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? ", or " : "") + parts[i];
  return s;
}

// One Ruined buff is enough, even among boons. An action that is no object has no kind to match
// and is passed over.
std::string stageKind(const json& stage) {
  const json& acts = key(stage, "actions");
  if (!acts.is_array()) return "boon";
  for (const json& a : acts) {
    const std::string kind = js(key(a, "kind"));
    for (const opt& o : stRuinedKinds)
      if (o.v == kind) return "ruined";
  }
  return "boon";
}

}  // namespace qm::desk
