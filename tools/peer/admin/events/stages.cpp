// A world's boon stages and Ruined Surges under "worlds/<id>/stages": the
// stages document (the world's age, its stages, their runs with the
// players' and empires' counts, and the event types it scores), and the
// changes "enable", "disable", "start", "stop", "delete" and "save". Every
// reply is the whole document. A stage is checked as the world server
// checks it before it is kept: the kinds, operators and ranges of its
// triggers, actions, end and schedule. The seeds come from stages.json;
// a world keeps its stages in its fixture record under "peer"."stages".
// Reading needs a role in the world; a change its Server Admin or full
// rights (and two-factor sign-in, which the guard checks).
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// The limits are compared with ">", so eight triggers pass and a ninth is refused. kMaxConds
// counts the conditions of one action, not of the whole stage.
constexpr std::size_t kMaxTriggers = 8, kMaxActions = 8, kMaxConds = 6;

const std::set<std::string> kTrigKinds = {"world_age_days", "space_left_pct", "nature_castles",
                                          "avg_score",      "avg_rank_tier",  "avg_attack_tier"};
const std::set<std::string> kTrigOps = {"gte", "lte", "eq", "between"};
const std::set<std::string> kCondAttrs = {"rank", "attack", "score"};
const std::set<std::string> kCondOps = {"above", "below", "between", "equal"};
const std::set<std::string> kMatches = {"all", "any"};

// A refusal of a stage being saved: the field it names and why.
struct problem {
  std::string field, message;
};

// The type is tested first because get<double> throws on a value that is not a number.
bool isNum(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }
// Takes 7.0 as well as 7, since a whole value may arrive as a JSON float. wholeAtLeast below is
// stricter and takes only JSON integers.
bool isWhole(const json& v) { return v.is_number_integer() || (isNum(v) && std::trunc(v.get<double>()) == v.get<double>()); }
// NaN stands for a missing member as well as for one that is no number, which leaves 0 and
// negative numbers usable as real values. Callers test it with std::isnan.
double num(const json& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && isNum(*it) ? it->get<double>() : std::nan("");
}

// The seeds of the stages: stages.json's "worlds"."<id>" ({"defs", "runs"},
// times given from now as "begin_in_ms" and "started_in_ms", a run's
// players as "players_n" made up in order) and its "types".
json seeds(Peer::Impl& p) {
  // The file is read once for each fixtures directory and then kept for the life of the process.
  // When readJson gives nothing, an empty object is cached, so the read is not tried again.
  // Callers get a copy and may change it without the lock and without touching the cache.
  static std::mutex mu;
  static std::map<std::string, json> cache;
  std::lock_guard lock(mu);
  auto& c = cache[p.opts.fixtures];
  if (c.is_null()) c = readJson(p.opts.fixtures + "/stages.json").value_or(json::object());
  return c;
}

json seededStages(Peer::Impl& p, const std::string& world) {
  json all = seeds(p);
  json w = all.contains("worlds") && all["worlds"].is_object() && all["worlds"].contains(world)
               ? all["worlds"][world]
               : json::object();
  // A world without seeds still gets this full shape, so later code can index "defs" and "runs"
  // directly.
  json st = {{"defs", json::array()}, {"runs", json::array()}, {"next_stage", 1}, {"next_run", 1}};
  const std::int64_t now = p.now();
  for (json d : w.value("defs", json::array())) {
    if (!d.is_object()) continue;
    // Offsets become absolute times once, when the world is seeded: with now at 1,000,000, a
    // "begin_in_ms" of -60,000 is kept as a "begin_ms" of 940,000. The relative member is erased,
    // so it does not show up in the document.
    if (auto in = d.find("begin_in_ms"); in != d.end()) {
      d["begin_ms"] = now + in->get<std::int64_t>();
      d.erase("begin_in_ms");
    }
    st["defs"].push_back(d);
  }
  for (json r : w.value("runs", json::array())) {
    if (!r.is_object()) continue;
    if (auto in = r.find("started_in_ms"); in != r.end()) {
      r["started_ms"] = now + in->get<std::int64_t>();
      r.erase("started_in_ms");
    }
    if (auto n = r.find("players_n"); n != r.end()) {
      json players = json::array();
      const int count = n->get<int>();
      // The made-up players come out sorted by points, matching their places. With a count of 12
      // the first has 180 points and place 1, the last 15 points. From the eleventh on the place
      // is 0, and the fourth, eleventh and every seventh after that have an empty name.
      for (int i = 0; i < count; ++i)
        players.push_back({{"player", 5000 + i},
                           {"name", i % 7 == 3 ? "" : fmt::format("Player {}", i + 1)},
                           {"points", (count - i) * 15},
                           {"place", i < 10 ? i + 1 : 0},
                           {"kills", (count - i) * 3},
                           {"conquests", i % 4 == 0 ? 1 : 0},
                           {"bonus_xp", (count - i) * 120},
                           {"bonus_energy", i * 2},
                           {"moves", 10 + i},
                           {"trains", 4 + i % 5},
                           {"settlers", i % 3}});
      r["players"] = players;
      r.erase("players_n");
    }
    st["runs"].push_back(r);
    // Keeps the next id above the highest seeded one: runs 4 and 9 give 10, in whatever order they
    // are listed.
    st["next_run"] = std::max(st["next_run"].get<std::int64_t>(), r.value("id", std::int64_t{0}) + 1);
  }
  // Only a starting guess from the number of stages, as seeded ids need not be consecutive. The
  // save in change() steps past ids already taken.
  st["next_stage"] = st["defs"].size() + 1;
  return st;
}

// The world's stages as its record keeps them, made from the seeds on first use.
json& stagesOf(Peer::Impl& p, json& world) {
  // The result is a reference into the world's record, so a change made through it is a change of
  // the record. A "stages" member that is not an object counts as missing and is seeded afresh.
  json& peer = world["peer"];
  if (!peer.is_object()) peer = json::object();
  json& st = peer["stages"];
  if (!st.is_object()) st = seededStages(p, str(world, "id"));
  return st;
}

// Goes through stagesOf, so even a plain read seeds a world that has no stages yet. The event
// types come from the seeds and not from the world's record, and are therefore the same for every
// world.
json documentOf(Peer::Impl& p, json& world) {
  json& st = stagesOf(p, world);
  const json rec = adminWorldRecord(p, world);
  const double started = rec.value("started", 0.0);
  // A start time of 0 or a missing one gives age 0 here. A start in the future would give a
  // negative age, which the max below turns into 0.
  const double age = started > 0 ? double(p.now() - std::int64_t(started)) / double(kDayMs) : 0.0;
  json s = seeds(p);
  return {{"age_days", std::max(0.0, age)},
          {"defs", st["defs"]},
          {"runs", st["runs"]},
          {"types", s.contains("types") && s["types"].is_array() ? s["types"] : json::array()}};
}

// The pointer leads into the "defs" array itself, so it is good only until that array grows or is
// replaced. An unknown id gives null.
json* findStage(json& st, const std::string& id) {
  for (auto& d : st["defs"])
    if (d.is_object() && str(d, "id") == id) return &d;
  return nullptr;
}

// ---- the checks of a stage being saved ----

std::optional<problem> pair(const json& o, const std::string& where, const std::set<std::string>& ops) {
  // Shared by triggers and action conditions, which differ in the operators they allow. "b" is
  // looked at only for "between", and may equal "a": 10 to 10 passes, 10 to 9 is refused with the
  // field ending in ".b".
  const std::string op = str(o, "op");
  if (!ops.count(op)) return problem{where + ".op", fmt::format("{}: {:?} is not an operator here.", where, op)};
  const double a = num(o, "a");
  if (std::isnan(a)) return problem{where + ".a", where + ": \"a\" is a number."};
  if (op == "between") {
    const double b = num(o, "b");
    if (std::isnan(b) || b < a) return problem{where + ".b", where + ": \"b\" is a number not below \"a\"."};
  }
  return std::nullopt;
}

// The range check of one parameter: lo and hi bound it (open when the
// flag says so), whole asks for a whole number.
std::optional<problem> param(const json& act, const std::string& where, const char* key, double lo, bool loOpen,
                             double hi, bool whole) {
  const double v = num(act, key);
  // The NaN test has to come first: it proves that the key exists, and act[key] on a const object
  // must not be used with a missing key. The lower bound is exclusive when loOpen is set, so a
  // "times" above 1 refuses 1 itself; hi is always inclusive.
  const bool ok = !std::isnan(v) && (loOpen ? v > lo : v >= lo) && v <= hi && (!whole || isWhole(act[key]));
  if (ok) return std::nullopt;
  return problem{where + "." + key,
                 fmt::format("{}: \"{}\" is {} {} {} to {}.", where, key, whole ? "a whole number" : "a number",
                             loOpen ? "above" : "from", lo, hi)};
}

std::optional<problem> actionParams(const json& a, const std::string& where) {
  const std::string kind = str(a, "kind");
  constexpr double big = 1e9;
  if (kind == "more_settlers") {
    // "from" is checked before it serves as the lower bound of "to", so that bound is a real
    // number and never NaN. From 8 to 8 passes; from 8 to 7 is refused and names "to".
    if (auto e = param(a, where, "from", 6, false, big, true)) return e;
    if (auto e = param(a, where, "to", num(a, "from"), false, big, true)) return e;
  } else if (kind == "faster_move") {
    return param(a, where, "percent", 0, true, big, false);
  } else if (kind == "faster_training") {
    return param(a, where, "times", 1, true, big, false);
  } else if (kind == "xp_bonus") {
    if (auto e = param(a, where, "mult", 1, true, big, false)) return e;
    const std::string scope = str(a, "scope");
    if (scope != "all" && scope != "kills") return problem{where + ".scope", where + ": the scope is \"all\" or \"kills\"."};
  } else if (kind == "faster_energy" || kind == "ruined_strength") {
    return param(a, where, "percent", 1, false, 1000, false);
  } else if (kind == "ruined_frenzy") {
    if (auto e = param(a, where, "percent", 1, false, 1000, false)) return e;
    return param(a, where, "count", 1, false, 5, true);
  } else if (kind == "ruined_spawn_chance") {
    return param(a, where, "percent", 1, false, 100, false);
  } else if (kind == "ruined_spawn_speed" || kind == "ruined_move_speed" || kind == "ruined_turn_speed") {
    return param(a, where, "times", 1, true, 100, false);
  } else if (kind == "ruined_ring_cap") {
    return param(a, where, "count", 1, false, 50, true);
  } else if (kind == "ruined_tier_up") {
    return param(a, where, "count", 1, false, 3, true);
  } else if (kind != "no_tiers") {
    return problem{where + ".kind", fmt::format("{}: no action is called {:?}.", where, kind)};
  }
  // Reached by "no_tiers", which has no parameters to check, and by "more_settlers" and "xp_bonus"
  // once theirs have passed. The other known kinds return the result of their last check directly.
  return std::nullopt;
}

std::optional<problem> checkActions(const json& acts) {
  // Unlike triggers, actions are required: a missing member arrives here as null and is refused
  // like an empty list.
  if (!acts.is_array() || acts.empty()) return problem{"actions", "A stage needs at least one action."};
  if (acts.size() > kMaxActions) return problem{"actions", fmt::format("A stage has at most {} actions.", kMaxActions)};
  for (std::size_t i = 0; i < acts.size(); ++i) {
    const json& a = acts[i];
    const std::string where = fmt::format("actions[{}]", i);
    if (!a.is_object()) return problem{where, where + " is an object."};
    if (auto e = actionParams(a, where)) return e;
    // Null conditions count as none. The path grows with the nesting, so a bad second condition of
    // the first action is reported as "actions[0].conds[1]" plus the member at fault.
    if (auto c = a.find("conds"); c != a.end() && !c->is_null()) {
      if (!c->is_array() || c->size() > kMaxConds)
        return problem{where + ".conds", fmt::format("{}: at most {} conditions, as a list.", where, kMaxConds)};
      for (std::size_t k = 0; k < c->size(); ++k) {
        const json& cond = (*c)[k];
        const std::string cw = fmt::format("{}.conds[{}]", where, k);
        if (!cond.is_object() || !kCondAttrs.count(str(cond, "attr")))
          return problem{cw + ".attr", cw + ": the attribute is \"rank\", \"attack\" or \"score\"."};
        if (auto e = pair(cond, cw, kCondOps)) return e;
      }
      // How conditions combine matters only when there are some, so an empty list passes without
      // "cond_match".
      if (!c->empty() && !kMatches.count(str(a, "cond_match")))
        return problem{where + ".cond_match", where + ": \"cond_match\" is \"all\" or \"any\"."};
    }
  }
  return std::nullopt;
}

std::optional<problem> checkTriggers(const json& t) {
  // A stage may have no triggers at all, given as null or left out.
  if (t.is_null()) return std::nullopt;
  if (!t.is_array() || t.size() > kMaxTriggers)
    return problem{"triggers", fmt::format("The triggers are a list of at most {}.", kMaxTriggers)};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string where = fmt::format("triggers[{}]", i);
    if (!t[i].is_object() || !kTrigKinds.count(str(t[i], "kind")))
      return problem{where + ".kind", where + ": no trigger is called " + fmt::format("{:?}.", str(t[i], "kind"))};
    if (auto e = pair(t[i], where, kTrigOps)) return e;
  }
  return std::nullopt;
}

// A missing member passes, but one that is present must be a JSON integer: null, 5.0 and "5" are
// all refused. The type is tested before the value is read, as get would throw on a text.
std::optional<problem> wholeAtLeast(const json& o, const char* key, std::int64_t lo, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (!it->is_number_integer() || it->get<std::int64_t>() < lo)
    return problem{where + "." + key, fmt::format("\"{}\" is a whole number of {} or more.", key, lo)};
  return std::nullopt;
}

// The event type of key among the world's types; null when it has none.
const json* typeOf(const json& types, const std::string& key) {
  if (!types.is_array()) return nullptr;
  for (const json& t : types)
    if (t.is_object() && str(t, "key") == key) return &t;
  return nullptr;
}

// The scoring members: "type" one of the world's event types, "points"
// rules for that type's actions, "rewards" tiers of places for players and
// empires (an empire's only resources), and rewards only with points.
std::optional<problem> checkScoring(const json& s, const json& types) {
  // A stage that names no type has its points checked against "combat". A "type" that is present
  // must be a known one, so null is refused here, while null "points" or "rewards" count as left
  // out.
  std::string typeKey = "combat";
  if (auto t = s.find("type"); t != s.end()) {
    if (!t->is_string() || !typeOf(types, t->get<std::string>()))
      return problem{"type", "\"type\" is one of the world's event types."};
    typeKey = t->get<std::string>();
  }
  const json* type = typeOf(types, typeKey);
  bool scored = false;
  if (auto pts = s.find("points"); pts != s.end() && !pts->is_null()) {
    // Missing rules become null and are refused by the next test. An empty rules object passes,
    // but leaves scored false, so such a stage can have no rewards.
    const json rules = pts->is_object() ? pts->value("rules", json()) : json();
    if (!rules.is_object()) return problem{"points", "\"points\" holds its \"rules\" by action."};
    for (auto& [key, rule] : rules.items()) {
      const std::string where = "points.rules." + key;
      const json* action = nullptr;
      // Without a type the iterator is default-made and belongs to no container. That is why type
      // is tested before acts is compared with end(). No type then means no action, and any rule
      // is refused.
      if (auto acts = type ? type->find("actions") : json::const_iterator(); type && acts != type->end() && acts->is_array())
        for (const json& a : *acts)
          if (a.is_object() && str(a, "key") == key) action = &a;
      if (!action) return problem{where, fmt::format("The event type {:?} scores no {:?}.", typeKey, key)};
      if (!rule.is_object() || !rule.value("points", json()).is_number_integer() || rule["points"].get<std::int64_t>() < 1)
        return problem{where, fmt::format("The points of {:?} are a whole number above 0.", key)};
      // A scale must be a non-empty text equal to the action's own. An action without a scale
      // falls back to "", which the non-empty test excludes, so its rules can only leave the scale
      // out.
      if (auto sc = rule.find("scale"); sc != rule.end() && (!sc->is_string() || sc->get<std::string>().empty() ||
                                                             *sc != action->value("scale", json(""))))
        return problem{where + ".scale", fmt::format("{:?} is scored by its own scale or flat.", key)};
      if (auto ng = rule.find("no_global"); ng != rule.end() && !ng->is_boolean())
        return problem{where + ".no_global", "\"no_global\" is true or false."};
      scored = true;
    }
    if (auto e = wholeAtLeast(*pts, "victim_cap", 1, "points")) return e;
    if (auto ng = pts->find("no_global"); ng != pts->end() && !ng->is_boolean())
      return problem{"points.no_global", "\"no_global\" is true or false."};
  }
  auto rw = s.find("rewards");
  if (rw == s.end() || rw->is_null()) return std::nullopt;
  if (!rw->is_object()) return problem{"rewards", "\"rewards\" holds the tiers of \"players\" and \"empires\"."};
  static const std::set<std::string> kResources = {"gold", "iron", "food", "wood"};
  static const std::set<std::string> kPlayerOnly = {"months", "qmc", "score"};
  for (auto& [kind, tiers] : rw->items()) {
    const bool players = kind == "players";
    if (!players && kind != "empires")
      return problem{"rewards." + kind, fmt::format("No rewards go to {:?}: \"players\" or \"empires\".", kind)};
    if (!tiers.is_array()) return problem{"rewards." + kind, "The rewards are a list of tiers."};
    for (std::size_t i = 0; i < tiers.size(); ++i) {
      const json& t = tiers[i];
      const std::string where = fmt::format("rewards.{}[{}]", kind, i);
      // "from" is the lower bound of "to": 3 to 3 is a tier of one place, 4 to 3 is refused. Both
      // end at 1,000,000.
      if (!t.is_object() || !wholeIn(t.value("from", json()), 1, 1000000) ||
          !wholeIn(t.value("to", json()), t.value("from", json()).is_number_integer() ? t["from"].get<std::int64_t>() : 1,
                   1000000))
        return problem{where, where + ": the places are whole numbers from 1, the last not before the first."};
      const json reward = t.value("reward", json());
      if (!reward.is_object() || reward.empty()) return problem{where + ".reward", where + ": the reward gives something."};
      for (auto& [key, v] : reward.items()) {
        // Only players' items are handled here. For "empires" the key falls through to the
        // resource test below and is refused there.
        if (key == "items" && players) {
          if (!v.is_array() || v.empty() || v.size() > 3)
            return problem{where + ".reward.items", where + ": one to three items."};
          for (const json& it : v)
            if (!it.is_object() || !it.value("id", json()).is_string() || trim(str(it, "id")).empty() ||
                !wholeIn(it.value("n", json()), 1, 1000000000))
              return problem{where + ".reward.items", where + ": an item is an id and how many, 1 or more."};
          continue;
        }
        // Both sides may get resources; "months", "qmc" and "score" pass for players only.
        if (!kResources.count(key) && !(players && kPlayerOnly.count(key)))
          return problem{where + ".reward." + key,
                         fmt::format("{}: {} gives no {:?}.", where, players ? "a player's place" : "an empire's place", key)};
        if (!wholeIn(v, 1, 1000000000000))
          return problem{where + ".reward." + key, fmt::format("{}: {:?} is a whole number above 0.", where, key)};
      }
    }
  }
  // Reached whenever "rewards" is an object, even an empty one, so that too needs at least one
  // accepted points rule.
  if (!scored) return problem{"rewards", "Rewards go to the top event scores: the stage needs points."};
  return std::nullopt;
}

// The members a stage may have; the world server keeps nothing else.
const std::set<std::string> kStageKeys = {"id",    "name",     "enabled", "match",    "repeat", "headline",
                                          "text",  "zones",    "triggers", "actions", "begin_ms", "end",
                                          "schedule", "ruined", "type",    "points",  "rewards"};

// Returns the first problem found, and null when the stage may be kept. It changes nothing, so a
// refused save leaves the stored stage as it was. Unknown members are looked for first, hence a
// misspelt key is reported by its own name and not as a missing member.
std::optional<problem> checkStage(const json& s, const json& types) {
  if (!s.is_object()) return problem{"stage", "Send the stage as an object."};
  for (auto& [key, v] : s.items())
    if (!kStageKeys.count(key)) return problem{key, fmt::format("A stage has no {:?}.", key)};
  if (trim(str(s, "name")).empty()) return problem{"name", "A stage needs a name."};
  for (const char* k : {"headline", "text", "id"})
    if (auto it = s.find(k); it != s.end() && !it->is_string()) return problem{k, fmt::format("\"{}\" is a text.", k)};
  if (auto m = s.find("match"); m == s.end() || !m->is_string() || !kMatches.count(m->get<std::string>()))
    return problem{"match", "\"match\" is \"all\" or \"any\"."};
  // Both switches must be present, unlike the optional texts above.
  for (const char* k : {"enabled", "repeat"})
    if (auto it = s.find(k); it == s.end() || !it->is_boolean()) return problem{k, fmt::format("\"{}\" is true or false.", k)};
  if (auto z = s.find("zones"); z != s.end() && !z->is_null()) {
    if (!z->is_array()) return problem{"zones", "The zones are a list of whole numbers of 1 or more."};
    for (auto& n : *z)
      if (!n.is_number_integer() || n.get<std::int64_t>() < 1)
        return problem{"zones", "The zones are a list of whole numbers of 1 or more."};
  }
  if (auto e = checkTriggers(s.value("triggers", json()))) return e;
  if (auto e = checkActions(s.value("actions", json()))) return e;
  if (auto e = wholeAtLeast(s, "begin_ms", 0, "stage")) return e;
  if (auto end = s.find("end"); end != s.end() && !end->is_null()) {
    if (!end->is_object()) return problem{"end", "\"end\" is an object."};
    // Each of these limits may be left out, and 0 is accepted.
    for (const char* k : {"until_ms", "duration_min", "kills", "conquests"})
      if (auto e = wholeAtLeast(*end, k, 0, "end")) return e;
  }
  if (auto sch = s.find("schedule"); sch != s.end() && !sch->is_null()) {
    if (!sch->is_object()) return problem{"schedule", "\"schedule\" is an object."};
    if (auto d = sch->find("days"); d != sch->end() && !d->is_null()) {
      if (!d->is_array()) return problem{"schedule.days", "The days are a list of 0 (Sunday) to 6."};
      for (auto& n : *d)
        if (!n.is_number_integer() || n.get<int>() < 0 || n.get<int>() > 6)
          return problem{"schedule.days", "The days are a list of 0 (Sunday) to 6."};
    }
    for (const char* k : {"from_min", "to_min"}) {
      auto it = sch->find(k);
      // Both ends are inclusive, so 1440, the end of the day, is allowed. A null is refused here,
      // whereas null "days" count as left out.
      if (it != sch->end() && (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 24 * 60))
        return problem{std::string("schedule.") + k, fmt::format("\"{}\" is minutes from 0 to 1440.", k)};
    }
  }
  if (auto r = s.find("ruined"); r != s.end() && !r->is_null()) {
    if (!r->is_object()) return problem{"ruined", "\"ruined\" is an object."};
    for (const char* k : {"min_power", "max_power"})
      if (auto e = wholeAtLeast(*r, k, 0, "ruined")) return e;
    // The loop above has made sure that a bound which is present is an integer, so this compares
    // two numbers. Equal bounds pass, and one bound alone is not compared.
    if (r->contains("min_power") && r->contains("max_power") && (*r)["max_power"] < (*r)["min_power"])
      return problem{"ruined.max_power", "The highest Power is not below the lowest."};
    for (const char* k : {"new_only", "pause_kobolds"})
      if (auto it = r->find(k); it != r->end() && !it->is_boolean())
        return problem{std::string("ruined.") + k, fmt::format("\"{}\" is true or false.", k)};
  }
  return checkScoring(s, types);
}

// ---- the changes ----

// The zones a start or stop of zone 0 means: the stage's own, or zone 1
// for a stage of every zone.
std::vector<std::int64_t> zonesFor(const json& def, std::int64_t zone) {
  // With zones [2, 5], zone 0 gives 2 and 5 while zone 3 gives just 3, whether or not the stage
  // lists it. Missing, null or empty zones give zone 1. Only "start" uses this; "stop" matches the
  // runs themselves.
  if (zone > 0) return {zone};
  std::vector<std::int64_t> out;
  for (auto& z : def.value("zones", json::array()))
    if (z.is_number_integer()) out.push_back(z.get<std::int64_t>());
  if (out.empty()) out.push_back(1);
  return out;
}

// Returning true means that the request has been dealt with, refusals included. The rights are
// checked before the body is read or any stage is made or changed.
bool change(Peer::Impl& p, adminReq& r, json& world) {
  if (!mayChangeWorld(r.me, r.seg[1])) {
    refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its events.");
    return true;
  }
  auto b = adminBody(r, {{"action", kText}, {"stage", kObject}, {"id", kText}, {"zone", kWhole}});
  if (!b) return true;
  json& st = stagesOf(p, world);
  const std::string action = str(*b, "action");
  if (action == "save") {
    json s = b->value("stage", json());
    const json all = seeds(p);
    // The check comes before the stored list is touched, and the refusal hands on the field so
    // that the sender knows which member to correct.
    if (auto e = checkStage(s, all.value("types", json::array()))) {
      refuse(r.res, 400, "bad_stage", e->message, e->field);
      return true;
    }
    const std::string id = str(s, "id");
    // A stage without an id is new. Two seeds called "st1" and "st3" start next_stage at 3; "st3"
    // is taken, so the new stage becomes "st4" and the counter moves to 5. The counter does not go
    // back on a delete, so a later save is not given a number already handed out.
    if (id.empty()) {
      std::int64_t n = st.value("next_stage", std::int64_t{1});
      while (findStage(st, fmt::format("st{}", n))) ++n;
      s["id"] = fmt::format("st{}", n);
      st["next_stage"] = n + 1;
      st["defs"].push_back(s);
    } else {
      // A save replaces the whole stage, so members left out of the request are gone afterwards.
      // Its runs stay, since they refer to it by id. An id that is not known is refused, so a
      // sender cannot choose the id of a new stage.
      json* old = findStage(st, id);
      if (!old) return refuse(r.res, 404, "no_stage", "There is no such stage."), true;
      *old = s;
    }
    reply(r.res, documentOf(p, world));
    return true;
  }
  if (action != "enable" && action != "disable" && action != "start" && action != "stop" && action != "delete") {
    refuse(r.res, 400, "bad_action", fmt::format("No change is called {:?}.", action), "action");
    return true;
  }
  // Copied out of the body and not read through def, which lets the delete below go on using it
  // while it replaces the lists.
  const std::string id = b->value("id", json()).is_string() ? (*b)["id"].get<std::string>() : "";
  json* def = findStage(st, id);
  if (!def) return refuse(r.res, 404, "no_stage", "There is no such stage.", "id"), true;
  std::int64_t zone = 0;
  if (action == "start" || action == "stop") {
    // Start and stop must state the zone, even when it is 0; leaving it out is "bad_zone". For the
    // other actions a zone is ignored.
    auto z = b->find("zone");
    if (z == b->end() || !z->is_number_integer() || z->get<std::int64_t>() < 0)
      return refuse(r.res, 400, "bad_zone", "The zone is a whole number, 0 for every zone of the stage.", "zone"), true;
    zone = z->get<std::int64_t>();
  }
  json& runs = st["runs"];
  // Only the switch changes: a run that is active when its stage is disabled stays active until a
  // "stop".
  if (action == "enable" || action == "disable") {
    (*def)["enabled"] = action == "enable";
  } else if (action == "delete") {
    // The runs go together with their stage, so none is left with a stage id that leads nowhere.
    json kept = json::array();
    for (auto& run : runs)
      if (str(run, "stage") != id) kept.push_back(run);
    runs = kept;
    json defs = json::array();
    for (auto& d : st["defs"])
      if (!d.is_object() || str(d, "id") != id) defs.push_back(d);
    // Replaces the array that def points into, so def must not be used after this line.
    st["defs"] = defs;
  } else if (action == "start") {
    if (!def->value("enabled", false))
      return refuse(r.res, 409, "stage_off", "Switch the stage on before you start it."), true;
    // The runs are searched again for each zone, including those just added, so a zone listed
    // twice starts once. With zones [1, 2] and a run active in 1, a start of zone 0 adds only the
    // one in 2. A stopped run does not count and stays beside the new one.
    for (std::int64_t z : zonesFor(*def, zone)) {
      bool on = false;
      for (auto& run : runs) on = on || (str(run, "stage") == id && run.value("zone", 0) == z && run.value("active", false));
      if (on) continue;
      const std::int64_t n = st.value("next_run", std::int64_t{1});
      st["next_run"] = n + 1;
      runs.push_back({{"id", n}, {"stage", id}, {"zone", z}, {"started_ms", p.now()}, {"active", true},
                      {"why", ""}, {"kills", 0}, {"conquests", 0}, {"players", json::array()},
                      {"empires", json::array()}});
    }
  } else {  // stop
    // Zone 0 matches every active run of the stage, also in zones it no longer lists. Finding none
    // is no error: the unchanged document is the reply. Stopped runs are kept with their counts,
    // marked inactive and given a reason.
    for (auto& run : runs)
      if (str(run, "stage") == id && run.value("active", false) && (zone == 0 || run.value("zone", 0) == zone)) {
        run["active"] = false;
        run["why"] = "stopped by staff";
      }
  }
  reply(r.res, documentOf(p, world));
  return true;
}

}  // namespace

void adminStagesRoutes(Peer::Impl& p) {
  p.adminWorldRoutes["stages"] = [](Peer::Impl& pi, adminReq& r, json& world) {
    // Exactly three segments are taken, "worlds", the id and "stages", so change() can rely on
    // seg[1]. False means that this handler has sent no reply, as for a longer path or a method
    // other than GET and POST.
    if (r.seg.size() != 3) return false;
    if (r.method == "GET") {
      reply(r.res, documentOf(pi, world));
      return true;
    }
    if (r.method != "POST") return false;
    return change(pi, r, world);
  };
}

}  // namespace qm::peer
