// The quest documents: the global set under "global-quests" and a world's
// own under "worlds/<id>/quests". Each answers GET and every change with
// the whole document: its lines, its quests, what the forms offer
// ("choices"; a world's "stages" are its saved zone stages), and a world's
// "players" and "stats" or the global set's "used_by". The changes are
// "save_line" and "save_quest" (which give a new line or quest its id),
// "release" and "withdraw" (a world's lines that start by hand, its own or
// the global ones it runs), "delete_line" and "delete_quest"; a global line
// or quest that a world runs is not deleted. A line or quest is checked as
// the login server checks it before it keeps it. Global reads and writes
// need a super administrator; a world's reads a role in it, its writes its
// Server Admin (two-factor sign-in for every write, which the guard checks).
// Seeds come from quest-docs.json; a world keeps its own set in its fixture
// record's console state under "quests".
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
// A namespace of its own: the peer's areas share unity batches.
namespace questdocs {
namespace {

// The start modes a line may have. Three bring fields of their own, which badLine asks for:
// "event" a stage, "reach" its conds, "after" its list of lines. The other three need nothing
// more.
const std::set<std::string> kModes = {"join", "new_player", "manual", "event", "reach", "after"};
// The quest criteria badCrit knows. A kind added here passes the first check only: the role, tech
// and worker rules compare kinds by name, so a kind that names a building, troops, a research or a
// worker needs its branch there too.
const std::set<std::string> kKinds = {"build",  "train_workers", "assign_workers", "research",  "train_troops",
                                      "upgrade", "train_settler", "found_village",  "join_empire"};
// Each of these but "research" and "empire" must carry a count; "building" also needs a role and
// "research" a tech. badCond holds those pairings.
const std::set<std::string> kCondKinds = {"castles",    "development", "power",    "days",
                                          "population", "research",    "building", "empire"};
// The refusal texts below spell these limits out ("1 to 60 characters", "at most six
// alternatives"), so a changed limit needs its sentence changed as well.
constexpr std::size_t kNameMax = 60, kQuestNameMax = 80, kTextMax = 1000, kMostConds = 6, kMostAlts = 6;
constexpr std::int64_t kMostItemCount = 100000, kMostDelay = 8760;

// The keys a line, a start condition, a quest and a criterion may hold; a
// record with any other is refused, as the login server refuses it.
// "released" and "global" come with the document a form was filled from:
// known, and never taken from a request.
const std::set<std::string> kLineKeys = {"id",    "name",   "text",     "mode",     "stage",  "end_with_event",
                                         "enabled", "tutorial", "released", "global", "after", "conds",
                                         "cond_any", "delay_hours"};
// Conditions are stored as they were sent, inside the line's "conds", so this set alone decides
// which keys a stored condition can have.
const std::set<std::string> kCondKeys = {"kind", "count", "role", "tech"};
// A new quest key must be added here and to the copy list in change(). With the first alone it
// would be accepted and then dropped; with the second alone the request would be refused.
const std::set<std::string> kQuestKeys = {"id",   "line",  "name",      "text",  "prereqs",
                                          "crits", "retro", "zone_gate", "reward"};
// The union over all kinds: badCrit then refuses the role, tech and worker keys on kinds they do
// not belong to. Criteria are stored as sent, like start conditions.
const std::set<std::string> kCritKeys = {"kind",   "count", "zones", "role", "roles",     "level",
                                         "worker", "tech",  "techs", "tier", "tier_exact"};

// The first key of o that keys does not hold; empty when none.
std::string unknownKey(const json& o, const std::set<std::string>& keys) {
  for (auto& [k, v] : o.items())
    if (!keys.count(k)) return k;
  return {};
}

// Whether v is the "value" of an option of the document's choices list.
bool offered(const json& choices, const char* list, const json& v) {
  // The conditional yields a copy, or null when the list is absent, and the const reference keeps
  // that temporary alive to the end of the function. A missing list therefore offers nothing.
  const json& opts = choices.is_object() && choices.contains(list) ? choices[list] : json();
  if (!opts.is_array()) return false;
  return std::any_of(opts.begin(), opts.end(), [&](const json& o) {
    // Compares json values, type included: an option whose value is the number 12 does not match
    // the text "12".
    return o.is_object() && o.contains("value") && o["value"] == v;
  });
}

// Whether v is an integer from lo to hi, both ends included. A number written 5.0 is a float and
// fails, as does null, which is how callers catch a missing key. An unsigned value beyond the
// signed range turns negative in the conversion (18446744073709551615 becomes -1) and falls below
// lo.
bool isWhole(const json& v, std::int64_t lo, std::int64_t hi) {
  return v.is_number_integer() && v.get<std::int64_t>() >= lo && v.get<std::int64_t>() <= hi;
}
// An absent key passes; a key that is present must hold true or false, so an explicit null fails.
bool optBool(const json& o, const char* k) { return !o.contains(k) || o[k].is_boolean(); }
// Membership in a list of id texts. Anything but an array counts as empty, and entries that are
// not texts are passed over.
bool has(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const json& v) { return v.is_string() && v.get<std::string>() == id; });
}
// Points into list itself, so a caller can overwrite the record in place. The pointer holds only
// until the list is grown or replaced; null when no entry has the id.
json* byId(json& list, const std::string& id) {
  for (json& e : list)
    if (str(e, "id") == id) return &e;
  return nullptr;
}

// Reads the fixture on first use only; later calls find an object in p.questDocs and keep the
// changes made to it since. It also makes sure "global" has both its arrays, which the code here
// indexes without asking. The result is a copy: a change must go to p.questDocs itself.
json seeds(Peer::Impl& p) {
  if (!p.questDocs.is_object()) p.questDocs = readJson(p.opts.fixtures + "/quest-docs.json").value_or(json::object());
  if (!p.questDocs["global"].is_object()) p.questDocs["global"] = json::object();
  json& g = p.questDocs["global"];
  for (const char* k : {"lines", "quests"})
    if (!g[k].is_array()) g[k] = json::array();
  return p.questDocs;
}

// A set: {"lines", "quests", "next"}.
json& worldSet(Peer::Impl& p, json& world) {
  json& admin = worldAdminState(world);
  json& set = admin["quests"];
  // Seeded once per world. After that the saved set wins, even when its lists have been emptied,
  // so deleted seed quests do not come back.
  if (!set.is_object()) {
    const json all = seeds(p);
    const std::string id = str(world, "id");
    json seed = all.contains("worlds") && all["worlds"].contains(id) ? all["worlds"][id] : json::object();
    // "released" holds the ids of global lines released in this world; the world's own lines carry
    // their flag on the line. "next" is the number of the next new id.
    set = {{"lines", seed.value("lines", json::array())},
           {"quests", seed.value("quests", json::array())},
           {"stats", seed.value("stats", json::object())},
           {"stages", seed.value("stages", json::array())},
           {"released", seed.value("released", json::array())},
           {"next", seed.value("next", 100)}};
    // A choice the world already has is kept; the seed's is taken only when the key is absent
    // altogether. Whoever creates that key before this runs shuts the seed's choice out.
    if (!admin.contains("global_quests") && seed.contains("global_quests")) admin["global_quests"] = seed["global_quests"];
  }
  return set;
}

// Lines and quests of a set draw on one counter, so numbers are not reused after a delete. From
// 100, a new world line gets "l100" and the quest saved after it "q101". The global set has its
// own counter, kept apart by the prefixes "gl" and "gq".
std::string nextId(json& set, const char* prefix) {
  if (!set["next"].is_number_integer()) set["next"] = 100;
  const std::int64_t n = set["next"].get<std::int64_t>();
  set["next"] = n + 1;
  return fmt::format("{}{}", prefix, n);
}

// The global lines world runs ({"lines_on", "off"}); empty lists when it
// runs none.
json choiceOf(Peer::Impl& p, json& world) {
  // Must come before the choice is read: on a world not touched yet, this call is what puts it
  // there.
  worldSet(p, world);  // a world's seed holds its first choice
  const json& admin = worldAdminState(world);
  // A copy, with missing or malformed lists replaced by empty ones in the copy only. Code that
  // means to change the choice takes worldGlobalChoice instead.
  json c = admin.contains("global_quests") && admin["global_quests"].is_object() ? admin["global_quests"] : json::object();
  for (const char* k : {"lines_on", "off"})
    if (!c.contains(k) || !c[k].is_array()) c[k] = json::array();
  return c;
}

// Whether a world runs global quest id (its line on, the quest not off).
bool runs(const json& choice, const json& quest) {
  // With "lines_on" ["gl1"] and "off" ["gq2"], quest gq1 of line gl1 runs, gq2 of the same line
  // does not, and no quest of gl2 runs, whatever "off" says.
  return has(choice.value("lines_on", json::array()), str(quest, "line")) &&
         !has(choice.value("off", json::array()), str(quest, "id"));
}

// The seed's choices with "stages" set by the caller: a world's own, or an empty list for the
// global set and wherever stages are not looked at.
json choicesFor(Peer::Impl& p, const json& stages) {
  json c = seeds(p).value("choices", json::object());
  if (!c.is_object()) c = json::object();
  c["stages"] = stages;
  return c;
}

// Expects seeds() to have run, as globalQuests sees to. It visits each world, and through choiceOf
// seeds those not opened before.
json globalView(Peer::Impl& p) {
  json& g = p.questDocs["global"];
  json usedBy = json::object();
  for (auto& [id, world] : p.worlds["worlds"].items()) {
    const json& choice = choiceOf(p, world);
    // A quest that no world runs gets no key in "used_by" at all, not an empty list. The first
    // push_back on a new key turns its null into an array.
    for (const json& q : g["quests"])
      if (runs(choice, q)) usedBy[str(q, "id")].push_back({{"name", str(world, "name")}});
  }
  return {{"lines", g["lines"]}, {"quests", g["quests"]}, {"choices", choicesFor(p, json::array())}, {"used_by", usedBy}};
}

// A world's stages offered to its event lines: its saved stages when it
// has any, else the seed's.
json stagesOf(json& world, const json& set) {
  // An empty result means no usable saved stages, whether the record, its "defs" or the entries
  // are missing; each case falls back to the seed's list.
  json out = json::array();
  const json& peer = world["peer"];
  const json saved = peer.is_object() && peer.contains("stages") ? peer["stages"] : json();
  if (saved.is_object() && saved.contains("defs") && saved["defs"].is_array())
    for (const json& d : saved["defs"]) out.push_back({{"value", str(d, "id")}, {"name", str(d, "name")}});
  return out.empty() ? set.value("stages", json::array()) : out;
}

json worldView(Peer::Impl& p, json& world) {
  // The global lines are added to copies. Were they pushed into the set itself, each read would
  // store them as the world's own and show them again on the next.
  json& set = worldSet(p, world);
  json lines = set["lines"], quests = set["quests"];
  const json& choice = choiceOf(p, world);
  const json& g = p.questDocs["global"];
  for (const json& l : g["lines"]) {
    // The line alone decides here: its quests are all shown, those in the world's "off" list too,
    // so this is not the test that runs() makes.
    if (!has(choice.value("lines_on", json::array()), str(l, "id"))) continue;
    json copy = l;
    copy["global"] = true;
    // The global line is shared by the worlds, so its released state is looked up in this world's
    // own list rather than on the line.
    copy["released"] = has(set["released"], str(l, "id"));
    lines.push_back(copy);
    for (const json& q : g["quests"])
      if (str(q, "line") == str(l, "id")) quests.push_back(q);
  }
  return {{"lines", lines},
          {"quests", quests},
          {"choices", choicesFor(p, stagesOf(world, set))},
          {"players", world.value("players", json(0))},
          {"stats", set["stats"]}};
}

// What is wrong with a start condition (empty: nothing).
std::string badCond(const json& c, const json& choices) {
  if (!c.is_object()) return "Each start condition is an object.";
  if (auto k = unknownKey(c, kCondKeys); !k.empty()) return "A start condition holds no \"" + k + "\".";
  const std::string kind = str(c, "kind");
  if (!kCondKinds.count(kind)) return "There is no start condition \"" + kind + "\".";
  // The comparison below works both ways: the key must be there exactly when the kind wants it.
  // {"kind": "power"} gives true against false and is refused; {"kind": "empire", "count": 3}
  // gives false against true and is refused too. Only when both sides agree is the value read, so
  // c["count"] is never indexed on a condition without it.
  const bool counted = kind != "empire" && kind != "research";
  if (counted != c.contains("count") || (counted && !isWhole(c["count"], 1, INT64_MAX)))
    return counted ? "A start condition's number is a whole number, 1 or more."
                   : "A research or empire condition has no number.";
  // The same two-way test for "role", and below for "tech": offered() is reached only once the key
  // is known to be there.
  if ((kind == "building") != c.contains("role") || (kind == "building" && !offered(choices, "buildings", c["role"])))
    return kind == "building" ? "A building condition names one of the buildings." : "Only a building condition names a building.";
  if ((kind == "research") != c.contains("tech") || (kind == "research" && !offered(choices, "techs", c["tech"])))
    return kind == "research" ? "A research condition names one of the researches." : "Only a research condition names a research.";
  return {};
}

// What is wrong with a line to be kept (empty: nothing); lines is the set's
// lines, which "after" names.
std::string badLine(const json& l, bool global, const json& stages, const json& choices, const json& lines) {
  // Returns the first fault found. The order matters: the object and type checks come first
  // because later lines read fields with a type in mind.
  if (!l.is_object()) return "Send \"line\" as an object.";
  if (auto k = unknownKey(l, kLineKeys); !k.empty()) return "A line holds no \"" + k + "\".";
  for (const char* k : {"id", "name", "text", "mode", "stage"})
    if (l.contains(k) && !l[k].is_string()) return fmt::format("\"{}\" is a text.", k);
  const std::string name = trim(str(l, "name"));
  // Measured after trimming, as change() stores it: a name of spaces alone is refused, and spaces
  // around a 60-character name do not count against it.
  if (name.empty() || runes(name) > kNameMax) return "A line needs a name of 1 to 60 characters.";
  if (runes(str(l, "text")) > kTextMax) return "A line's text is at most 1,000 characters.";
  const std::string mode = str(l, "mode");
  if (!kModes.count(mode)) return "There is no start mode \"" + mode + "\".";
  if (global && mode == "event") return "A global line cannot run with a world's event.";
  // An empty stage is refused even if a stage in the list has an empty value.
  if (mode == "event" && std::none_of(stages.begin(), stages.end(), [&](const json& s) {
        return str(s, "value") == str(l, "stage") && !str(l, "stage").empty();
      }))
    return "Choose one of the world's zone stages.";
  // Has to precede the "tutorial" test below: value() with a bool default throws when the key
  // holds another type.
  for (const char* k : {"enabled", "end_with_event", "tutorial", "cond_any"})
    if (!optBool(l, k)) return fmt::format("\"{}\" is true or false.", k);
  if (l.value("tutorial", false) == true && (!global || mode != "new_player"))
    return "Only a global line that starts with a new player is Getting Started.";
  if (mode == "after") {
    // A missing "after" reads as null, which is no array, so absent, wrong and empty lists share
    // one answer.
    const json& after = l.value("after", json());
    if (!after.is_array() || after.empty()) return "A line that starts after others lists one line or more.";
    // The line's own id can only occur when an existing line is edited; a new one has no id yet.
    // In a world, lines holds the global lines it runs as well, so those may be named too.
    for (const json& id : after)
      if (!id.is_string() || (l.contains("id") && id == l["id"]) ||
          std::none_of(lines.begin(), lines.end(), [&](const json& o) { return o.value("id", json()) == id; }))
        return "\"after\" names lines of this set other than the line itself.";
  } else if (l.contains("after")) {
    return "Only a line that starts after others has \"after\".";
  }
  // "conds" and "cond_any" belong to this mode alone. A form that switches a line to another mode
  // must leave them out, not send them empty, and the same goes for "after" above.
  if (mode == "reach") {
    const json& conds = l.value("conds", json());
    if (!conds.is_array() || conds.empty() || conds.size() > kMostConds)
      return "A line that starts when a player reaches something has 1 to 6 conditions.";
    for (const json& c : conds)
      if (auto bad = badCond(c, choices); !bad.empty()) return bad;
  } else if (l.contains("conds") || l.contains("cond_any")) {
    return "Only a line that starts when a player reaches something has conditions.";
  }
  // Optional in the two modes that allow it, but a key that is present must hold a number: null or
  // 0 is refused.
  if (l.contains("delay_hours") && (mode != "reach" && mode != "after")) return "Only a rule's line waits hours.";
  if (l.contains("delay_hours") && !isWhole(l["delay_hours"], 1, kMostDelay)) return "The delay is 1 to 8,760 hours.";
  return {};
}

// A criterion's alternatives under base and base + "s": each offered by
// the document's list; at most six in all. Empty when they pass.
std::string badAlts(const json& c, const char* base, const char* list, const json& choices) {
  // The base key counts as the first alternative. "role" with five entries in "roles" makes 6 and
  // passes; a sixth entry makes 7 and is refused. With neither key n stays 0 and the criterion
  // passes, so a caller that needs one must ask for it itself.
  std::size_t n = c.contains(base) ? 1 : 0;
  if (n && !offered(choices, list, c[base])) return fmt::format("\"{}\" names none of the set's {}.", base, list);
  const std::string more = std::string(base) + "s";
  if (c.contains(more)) {
    if (!n) return fmt::format("\"{}\" comes with \"{}\".", more, base);
    if (!c[more].is_array()) return fmt::format("\"{}\" is a list.", more);
    for (const json& v : c[more])
      if (!offered(choices, list, v)) return fmt::format("\"{}\" names none of the set's {}.", more, list);
    n += c[more].size();
  }
  if (n > kMostAlts) return "A criterion names at most six alternatives.";
  return {};
}

std::string badCrit(const json& c, const json& choices) {
  if (!c.is_object()) return "Each criterion is an object.";
  if (auto k = unknownKey(c, kCritKeys); !k.empty()) return "A criterion holds no \"" + k + "\".";
  const std::string kind = str(c, "kind");
  if (!kKinds.count(kind)) return "There is no criterion \"" + kind + "\".";
  // A missing count reads as null here and fails isWhole, so each kind of criterion must state
  // one.
  if (!isWhole(c.value("count", json()), 1, 9999999)) return "A criterion's count is a whole number, 1 or more.";
  if (c.contains("zones")) {
    if (!c["zones"].is_array()) return "\"zones\" lists zone numbers.";
    for (const json& z : c["zones"])
      if (!isWhole(z, 1, 1000000)) return "A zone is a whole number from 1.";
  }
  // badAlts lets a criterion without a role pass, so building kinds are stopped here. For
  // "train_troops" the role stays optional.
  if ((kind == "build" || kind == "upgrade") && str(c, "role").empty()) return "Choose a building.";
  if (kind == "upgrade" && !isWhole(c.value("level", json()), 2, 1000)) return "An upgrade's level is 2 or more.";
  if (kind == "research" && !isWhole(c.value("tech", json()), 1, INT64_MAX)) return "Choose the research.";
  if (c.contains("tier") && !isWhole(c["tier"], 0, 1000)) return "A tier is a whole number, 0 or more.";
  if (!optBool(c, "tier_exact")) return "\"tier_exact\" is true or false.";
  // The kind picks the list that "role" is looked up in: buildings for "build" and "upgrade",
  // troops for "train_troops". Other kinds may not carry the key at all.
  const bool building = kind == "build" || kind == "upgrade", troops = kind == "train_troops";
  if (building || troops) {
    if (auto bad = badAlts(c, "role", building ? "buildings" : "troops", choices); !bad.empty()) return bad;
  } else if (c.contains("role") || c.contains("roles")) {
    return "Only a building or troop criterion names a building or troops.";
  }
  if (kind == "research") {
    if (auto bad = badAlts(c, "tech", "techs", choices); !bad.empty()) return bad;
  } else if (c.contains("tech") || c.contains("techs")) {
    return "Only a research criterion names a research.";
  }
  if (c.contains("worker")) {
    if (kind != "train_workers" && kind != "assign_workers") return "Only a worker criterion names a worker kind.";
    // The empty text is let through before the lookup, since it stands for any worker and need not
    // be in the choices.
    if (!c["worker"].is_string() || (!str(c, "worker").empty() && !offered(choices, "workers", c["worker"])))
      return "\"worker\" names one of the set's workers, or is empty for any.";
  }
  return {};
}

std::string badQuest(const json& q, const json& set, const json& choices) {
  if (!q.is_object()) return "Send \"quest\" as an object.";
  if (auto k = unknownKey(q, kQuestKeys); !k.empty()) return "A quest holds no \"" + k + "\".";
  for (const char* k : {"id", "line", "name", "text"})
    if (q.contains(k) && !q[k].is_string()) return fmt::format("\"{}\" is a text.", k);
  const json items = choices.value("items", json::array());
  const std::string name = trim(str(q, "name"));
  if (name.empty() || runes(name) > kQuestNameMax) return "A quest needs a name of 1 to 80 characters.";
  if (runes(str(q, "text")) > kTextMax) return "A quest's text is at most 1,000 characters.";
  // byId takes a list it may change, hence the cast; here and for the prerequisites below the
  // pointer is only compared with null and nothing is written.
  if (!byId(const_cast<json&>(set["lines"]), str(q, "line"))) return "There is no such line in this set.";
  // Absent, null and an empty list all pass and mean no prerequisite.
  const json& pre = q.value("prereqs", json());
  if (!pre.is_null()) {
    if (!pre.is_array()) return "\"prereqs\" lists quest ids, or is null.";
    for (const json& id : pre) {
      if (!id.is_string() || !byId(const_cast<json&>(set["quests"]), id.get<std::string>()))
        return "A prerequisite names no quest of this set.";
      // A new quest has no id to compare. An existing one finds itself in the set, so the lookup
      // above would accept it and this line is needed.
      if (q.contains("id") && id == q["id"]) return "A quest cannot wait for itself.";
    }
  }
  if (!optBool(q, "retro") || !optBool(q, "zone_gate")) return "\"retro\" and \"zone_gate\" are true or false.";
  const json& crits = q.value("crits", json());
  if (!crits.is_array() || crits.empty()) return "A quest asks for one criterion or more.";
  for (const json& c : crits)
    if (auto bad = badCrit(c, choices); !bad.empty()) return bad;
  const json& reward = q.value("reward", json());
  if (!reward.is_object()) return "Send \"reward\" as an object.";
  // The reward must be an object but may be empty: {} runs no turn of this loop and passes. A
  // resource that gives nothing is left out, as 0 is refused.
  for (auto& [k, v] : reward.items()) {
    if (k == "items") {
      if (!v.is_array()) return "A reward's \"items\" lists {\"id\", \"n\"}.";
      for (const json& it : v) {
        if (!it.is_object() || !isWhole(it.value("n", json()), 1, kMostItemCount))
          return "An item's count is a whole number from 1 to 100,000.";
        if (std::none_of(items.begin(), items.end(), [&](const json& o) { return str(o, "value") == str(it, "id"); }))
          return "There is no item \"" + str(it, "id") + "\".";
      }
    } else if (k == "food" || k == "wood" || k == "iron" || k == "gold") {
      if (!isWhole(v, 1, INT64_MAX)) return "A resource reward is a whole number above 0.";
    } else {
      return "A reward holds no \"" + k + "\".";
    }
  }
  return {};
}

// Removes the quests named in gone and takes their ids out of the prerequisites of those that
// stay, so that no quest waits for one that no longer exists. With gone {"q7"}, ["q7", "q8"]
// becomes ["q8"], and ["q7"] becomes null rather than an empty list.
void dropQuests(json& set, const std::set<std::string>& gone) {
  json kept = json::array();
  for (json& q : set["quests"]) {
    if (gone.count(str(q, "id"))) continue;
    if (q["prereqs"].is_array()) {
      json pre = json::array();
      for (const json& id : q["prereqs"])
        if (!id.is_string() || !gone.count(id.get<std::string>())) pre.push_back(id);
      q["prereqs"] = pre.empty() ? json() : pre;
    }
    kept.push_back(q);
  }
  set["quests"] = kept;
}

// A change of set (the global one when world is null); false when the
// request was refused (its answer written).
bool change(Peer::Impl& p, adminReq& r, json& set, json* world) {
  // Each path that returns false has already written its answer, so a caller must not reply again.
  // The checks of an action come before its first write to the set, and a refused change leaves
  // lines and quests as they were.
  auto b = adminBody(r, {{"action", kText}, {"line", kObject}, {"quest", kObject}, {"id", kText}});
  if (!b) return false;
  const std::string action = str(*b, "action");
  const bool global = world == nullptr;
  const json choice = global ? json::object() : choiceOf(p, *world);
  // Whether some world runs a global line (any quest of it) or quest.
  auto runByWorld = [&](const std::function<bool(const json&)>& test) {
    // Asks each world in turn and stops at the first that passes. Used only before a global
    // delete.
    for (auto& [id, w] : p.worlds["worlds"].items())
      if (test(choiceOf(p, w))) return true;
    return false;
  };
  if (action == "save_line") {
    json line = b->value("line", json());
    const json stages = global ? json::array() : stagesOf(*world, set);
    // "after" names lines of the document: a world's own and the global ones it runs.
    const json lines = global ? set["lines"] : worldView(p, *world)["lines"];
    if (auto bad = badLine(line, global, stages, choicesFor(p, stages), lines); !bad.empty())
      return refuse(r.res, 400, "bad_line", bad, "line"), false;
    // Built from named keys instead of keeping the request, which is how "released" and "global"
    // are dropped. The record is replaced whole: an optional key the form leaves out is gone after
    // the save, not kept from before.
    json kept = json::object();
    for (const char* k : {"name", "text", "mode", "stage", "end_with_event", "enabled", "tutorial", "after", "conds",
                          "cond_any", "delay_hours"})
      if (line.contains(k)) kept[k] = line[k];
    kept["name"] = trim(str(line, "name"));
    if (line.contains("id")) {
      // Looks in this set only. A global line shown in a world's document is not found here, so it
      // cannot be edited through the world.
      json* old = byId(set["lines"], str(line, "id"));
      if (!old) return refuse(r.res, 404, "no_line", "There is no such line in this set.", "line"), false;
      kept["id"] = (*old)["id"];
      // Released follows the release and withdraw actions, not the form.
      if (old->contains("released")) kept["released"] = (*old)["released"];
      *old = kept;
    } else {
      // The id is drawn only after the checks have passed, so a refused line uses up no number.
      kept["id"] = nextId(set, global ? "gl" : "l");
      set["lines"].push_back(kept);
    }
    return true;
  }
  if (action == "save_quest") {
    json quest = b->value("quest", json());
    // The stages are left empty because no quest rule reads them.
    if (auto bad = badQuest(quest, set, choicesFor(p, json::array())); !bad.empty())
      return refuse(r.res, 400, "bad_quest", bad, "quest"), false;
    json kept = json::object();
    for (const char* k : {"line", "name", "text", "prereqs", "crits", "retro", "zone_gate", "reward"})
      if (quest.contains(k)) kept[k] = quest[k];
    kept["name"] = trim(str(quest, "name"));
    if (quest.contains("id")) {
      json* old = byId(set["quests"], str(quest, "id"));
      if (!old) return refuse(r.res, 404, "no_quest", "There is no such quest in this set.", "quest"), false;
      kept["id"] = (*old)["id"];
      *old = kept;
    } else {
      kept["id"] = nextId(set, global ? "gq" : "q");
      set["quests"].push_back(kept);
    }
    return true;
  }
  const std::string id = str(*b, "id");
  if (action == "release" || action == "withdraw") {
    if (global) return refuse(r.res, 400, "bad_action", "A line is released in a world, not in the global set."), false;
    // The world's own line is looked for first; a global one counts only if this world has it
    // turned on. Through this pointer the global line is read, never written, since other worlds
    // share it.
    const json* line = byId(set["lines"], id);
    const bool own = line != nullptr;
    if (!line && has(choice.value("lines_on", json::array()), id)) line = byId(p.questDocs["global"]["lines"], id);
    if (!line) return refuse(r.res, 404, "no_line", "There is no such line in this world.", "id"), false;
    if (str(*line, "mode") != "manual")
      return refuse(r.res, 400, "not_manual", "Only a line that starts by hand is released or withdrawn.", "id"), false;
    const bool on = action == "release";
    if (own) {
      (*byId(set["lines"], id))["released"] = on;
    } else {
      // The id is taken out first and put back only for a release, so releasing twice leaves one
      // entry and withdrawing a line that was not released changes nothing.
      json& rel = set["released"];
      if (!rel.is_array()) rel = json::array();
      json next = json::array();
      for (const json& v : rel)
        if (v != id) next.push_back(v);
      if (on) next.push_back(id);
      rel = next;
    }
    return true;
  }
  if (action == "delete_line") {
    if (!byId(set["lines"], id)) return refuse(r.res, 404, "no_line", "There is no such line in this set.", "id"), false;
    // Looks at the line alone: it is in use even where a world has turned off each of its quests.
    // Deleting a quest, below, uses runs() and so allows one that is off wherever its line is on.
    if (global && runByWorld([&](const json& c) { return has(c.value("lines_on", json::array()), id); }))
      return refuse(r.res, 409, "in_use", "A world runs this line: turn it off there first.", "id"), false;
    // The ids are collected before anything is removed, and dropQuests then also clears them from
    // the prerequisites of quests in other lines.
    std::set<std::string> gone;
    for (const json& q : set["quests"])
      if (str(q, "line") == id) gone.insert(str(q, "id"));
    json lines = json::array();
    for (const json& l : set["lines"])
      if (str(l, "id") != id) lines.push_back(l);
    set["lines"] = lines;
    dropQuests(set, gone);
    return true;
  }
  if (action == "delete_quest") {
    const json* q = byId(set["quests"], id);
    if (!q) return refuse(r.res, 404, "no_quest", "There is no such quest in this set.", "id"), false;
    if (global && runByWorld([&](const json& c) { return runs(c, *q); }))
      return refuse(r.res, 409, "in_use", "A world runs this quest: turn its line off instead.", "id"), false;
    // q points into the list that this call replaces, so it must not be used afterwards.
    dropQuests(set, {id});
    return true;
  }
  refuse(r.res, 400, "bad_action", "Send \"action\": \"save_line\", \"save_quest\", \"release\", \"withdraw\", "
                                   "\"delete_line\" or \"delete_quest\".", "action");
  return false;
}

bool globalQuests(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() != 1) return false;
  // Has to come first: change() and globalView() work directly on p.questDocs["global"].
  seeds(p);
  // True here means the request was answered, not that the change was made. A change that succeeds
  // falls through and is answered with the whole new document, like a GET.
  if (r.method == "POST" && !change(p, r, p.questDocs["global"], nullptr)) return true;
  if (r.method != "GET" && r.method != "POST") return false;
  reply(r.res, globalView(p));
  return true;
}

bool worldQuests(Peer::Impl& p, adminReq& r, json& world) {
  if (r.seg.size() != 3) return false;
  if (r.method == "POST") {
    // Checked before change() reads the body, so a caller without the right gets 403 whatever was
    // sent.
    if (!mayChangeWorld(r.me, r.seg[1]))
      return refuse(r.res, 403, "forbidden", "Only the world's Server Admin changes its quests."), true;
    // The set lies inside world's own state. change() reaches worldSet again through choiceOf,
    // which finds the set seeded and leaves it in place, so this reference stays good.
    if (!change(p, r, worldSet(p, world), &world)) return true;
  } else if (r.method != "GET") {
    return false;
  }
  reply(r.res, worldView(p, world));
  return true;
}

}  // namespace
}  // namespace questdocs

// The live document, seeded first, for code that edits or reads the global set elsewhere; choiceOf
// and the views see a change at once.
json& globalQuestDoc(Peer::Impl& p) {
  questdocs::seeds(p);
  return p.questDocs["global"];
}

// The writable counterpart of choiceOf: the empty lists are stored in the world and the reference
// is to its live state. The set must be seeded first, because indexing "global_quests" creates the
// key, and worldSet would then skip the seed's choice.
json& worldGlobalChoice(Peer::Impl& p, json& world) {
  questdocs::worldSet(p, world);  // seeds the world's choice with its set
  json& c = worldAdminState(world)["global_quests"];
  if (!c.is_object()) c = json::object();
  for (const char* k : {"lines_on", "off"})
    if (!c[k].is_array()) c[k] = json::array();
  return c;
}

void adminQuestDocRoutes(Peer::Impl& p) {
  // The global area is guarded as a whole by fullRights, reads included; the world route has no
  // guard here and tests the right to change inside worldQuests.
  p.adminAreas["global-quests"] = {fullRights, questdocs::globalQuests};
  p.adminWorldRoutes["quests"] = questdocs::worldQuests;
}

}  // namespace qm::peer
