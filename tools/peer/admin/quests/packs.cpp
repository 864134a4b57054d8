// The global activity packs: "global-packs" (the packs with "worlds_on",
// the kinds, criteria, choices and items a pack may use; POST "save_pack"
// and "delete_pack") and a world's "global-packs" under "worlds/<id>/"
// (the packs with the world's "settings": on or off and the dates). Reads
// need a staff role (in the world, for a world's); global writes a super
// administrator, a world's its Server Admin, both with two-factor sign-in
// (the guard's). Seeded from global-packs.json: {"kinds", "criteria",
// "choices", "items", "packs", "settings": {world: {pack: setting}}}.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// These limits, and the 80 characters below, are also written out as numbers in the refusal texts
// ("at most 20 actions", "at most 8 items"), so a changed constant needs its text changed too.
constexpr std::size_t kMostActions = 20;
constexpr std::size_t kMostItems = 8;
constexpr std::int64_t kMostItemCount = 100000;
// The ceiling both for an action's count and for each number of a reward.
constexpr std::int64_t kMostAmount = 999999999;

// The keys a pack, an action and a criterion may hold: a record with any
// other is refused, not stored as sent.
const std::set<std::string> kPackKeys = {"id", "name", "text", "cycle", "actions", "crits", "reward"};
// Being listed here only gets a key past unknownKey. Whether it fits the action's kind is decided
// in settingProblem, so a new key needs a check there or in packProblem as well, or it is stored
// with whatever value was sent.
const std::set<std::string> kActionKeys = {"id",   "name", "kind", "role",  "worker",     "item",  "zones",
                                           "tech", "tier", "level", "count", "tier_exact", "reward"};
const std::set<std::string> kCritKeys = {"kind", "op", "a", "b"};
// Unlike buildings, troops and researches, the worker kinds are fixed here and not read from the
// book's choices. The refusal in settingProblem names the same four.
const std::set<std::string> kWorkers = {"farmer", "gold_miner", "iron_miner", "lumberjack"};
constexpr std::size_t kActionNameMax = 80;

// The state behind both routes, the global and the world's: what a super administrator saves is at
// once what a world may turn on. It lives in memory; changes are not written back to the file it
// was read from.
struct packBook {
  json doc = json::object();       // kinds, criteria, choices, items, packs
  json settings = json::object();  // world -> pack id -> {"enabled", "start_ms", "end_ms"}
  std::int64_t next = 1;           // the number of the next new pack's id
};

// Gives a list that can be changed in place: a missing member, or one that is no list, is replaced
// by an empty list first. Use key below for reading, as it leaves the document as it was.
json& listOf(json& j, const char* k) {
  if (!j[k].is_array()) j[k] = json::array();
  return j[k];
}

// The is_string test comes first so that a number or an object in the list is passed over. A list
// that is missing or of another kind holds nothing, so each value is then refused.
bool inList(const json& list, const std::string& v) {
  return list.is_array() && std::any_of(list.begin(), list.end(), [&](const json& x) { return x.is_string() && x == v; });
}

// Items are objects with their id under "value", so inList does not fit them. This reads the
// book's "items", the ones a reward may give, while a use-item action is checked against "items"
// under "choices".
bool itemKnown(const json& items, const std::string& id) {
  return items.is_array() &&
         std::any_of(items.begin(), items.end(), [&](const json& x) { return x.is_object() && str(x, "value") == id; });
}

// j's member k, or null when j is no object or lacks it (never the const
// operator[], which a missing key would break).
const json& key(const json& j, const char* k) {
  // One shared null outlives the call, so the returned reference stays good and calls can be
  // nested, as in key(key(doc, "choices"), list). An absent key and a key set to null look the
  // same; a caller that must tell them apart asks contains as well.
  static const json none;
  if (!j.is_object()) return none;
  auto it = j.find(k);
  return it == j.end() ? none : *it;
}

// Whether v is the "value" of an option of the book's choices list.
bool offered(const packBook& b, const char* list, const json& v) {
  const json& opts = key(key(b.doc, "choices"), list);
  // The null test matters because an option without a "value" gives null too, and would otherwise
  // match a null setting. The types must agree as well: a tech sent as the text "12" does not
  // match an option whose value is the number 12.
  return opts.is_array() &&
         std::any_of(opts.begin(), opts.end(), [&](const json& o) { return key(o, "value") == v && !v.is_null(); });
}

// The first key of o that keys does not hold; empty when none.
std::string unknownKey(const json& o, const std::set<std::string>& keys) {
  // The keys come in the order of the object, which is sorted by name, so of several unknown keys
  // the first by name is the one reported.
  for (auto& [k, v] : o.items())
    if (!keys.count(k)) return k;
  return {};
}

// What an action's settings name: a building, troops, a worker kind, an item
// or a research of the book, each only on the kinds that count it. The
// refusal's text, or "".
std::string settingProblem(const packBook& b, const json& a, const std::string& who) {
  // The settings are all optional: a check runs only when its key is present, so a "build" action
  // without a "role" passes. A key on the wrong kind is refused, not ignored, so a stored action
  // never carries a setting that does not go with its kind.
  const std::string kind = str(a, "kind");
  if (a.contains("name") && (!a["name"].is_string() || runes(str(a, "name")) > kActionNameMax))
    return who + ": the name is a text of at most 80 characters.";
  // The kinds of value are checked before the lookups, so a number as "role" is told that it must
  // be a text and not that there is no such building.
  for (const char* k : {"role", "worker", "item"})
    if (a.contains(k) && !a[k].is_string()) return who + ": \"" + k + "\" is a text.";
  if (a.contains("role")) {
    // The kind chooses the list to look in: "role": "wall" on a "build" action is sought among the
    // buildings, on "train_troops" among the troops.
    const bool building = kind == "build" || kind == "upgrade";
    if (!building && kind != "train_troops") return who + ": only a building or troop action names one.";
    if (!offered(b, building ? "buildings" : "troops", a["role"]))
      return who + (building ? ": there is no such building." : ": there are no such troops.");
  }
  if (a.contains("worker") && (kind != "train_workers" || !kWorkers.count(str(a, "worker"))))
    return who + ": the worker is a farmer, gold_miner, iron_miner or lumberjack of a workers action.";
  if (a.contains("item") && (kind != "use_item" || !offered(b, "items", a["item"])))
    return who + ": the item is one of the items of a use-item action.";
  if (a.contains("tech") && (kind != "research" || !offered(b, "techs", a["tech"])))
    return who + ": the research is one of the researches of a research action.";
  if (a.contains("tier") && (kind != "train_troops" || !wholeIn(a["tier"], 1, 5)))
    return who + ": the tier is 1 to 5, of a troop action.";
  // The flag is either true or left out; false is refused, so there is one way to write "not
  // exact".
  if (a.contains("tier_exact") && (kind != "train_troops" || a["tier_exact"] != json(true)))
    return who + ": \"tier_exact\" is true, of a troop action.";
  if (a.contains("level") && (kind != "upgrade" || !wholeIn(a["level"], 2, 3)))
    return who + ": the level is 2 or 3, of an upgrade action.";
  return {};
}

// The worlds that have each pack on, by pack id.
json worldsOn(const packBook& b) {
  // Turns the settings round. {"w1": {"ap1": on}, "w2": {"ap1": on, "ap2": off}} gives {"ap1":
  // ["w1", "w2"]}; ap2 has no key at all, which delete_pack relies on. Only a true "enabled"
  // counts, whatever the dates say, so a pack whose end has passed still counts as on.
  json on = json::object();
  for (auto& [world, packs] : b.settings.items())
    if (packs.is_object())
      for (auto& [id, set] : packs.items())
        if (set.is_object() && set.value("enabled", json(false)) == json(true)) on[id].push_back(world);
  return on;
}

// Works on a copy, so "worlds_on" is worked out anew for each reply and never becomes part of the
// stored document, where it would go stale.
json globalDoc(const packBook& b) {
  json out = b.doc;
  out["worlds_on"] = worldsOn(b);
  return out;
}

// A reward of a pack: the seven numbers whole and from 0, items known with
// a count from 1 to 100,000, at most 8 and none twice. The refusal's text, or "".
std::string rewardProblem(const json& r, const json& items, const std::string& whose) {
  // A missing reward arrives here as null and is refused, so an action or a pack that gives
  // nothing still has to send an empty object.
  if (!r.is_object()) return whose + ": the reward is an object.";
  for (auto& [k, v] : r.items()) {
    if (k == "items") continue;
    if (k != "food" && k != "iron" && k != "gold" && k != "wood" && k != "months" && k != "qmc" && k != "score")
      return whose + ": the reward has no \"" + k + "\".";
    if (!wholeIn(v, 0, kMostAmount)) return whose + ": the reward is whole numbers.";
  }
  // The items may be left out, and an empty list passes too.
  if (!r.contains("items")) return {};
  const json& list = r["items"];
  if (!list.is_array() || list.size() > kMostItems) return whose + ": a reward holds at most 8 items.";
  // Insertion tells whether the id was there before. Two entries of the same item are refused and
  // not added up, as the count's limit is checked per entry.
  std::set<std::string> seen;
  for (const json& it : list) {
    if (!it.is_object() || !it["id"].is_string() || !itemKnown(items, str(it, "id")))
      return whose + ": a reward item is not one that may be given.";
    if (!wholeIn(it.value("n", json()), 1, kMostItemCount))
      return whose + ": how many of an item is a whole number from 1 to 100,000.";
    if (!seen.insert(str(it, "id")).second) return whose + ": an item stands twice in the reward.";
  }
  return {};
}

// The pack's checks, as the login server makes them; the refusal's text and
// field, or an empty text.
std::pair<std::string, std::string> packProblem(const packBook& b, const json& pk) {
  // The checks stop at the first problem, so the admin sees one text at a time, and later steps
  // count on the earlier ones: an action is known to be an object before its keys are read.
  if (!pk.is_object()) return {"Send the pack as an object.", "pack"};
  if (trim(str(pk, "name")).empty()) return {"The pack needs a name.", "name"};
  if (runes(str(pk, "name")) > 60) return {"The name has at most 60 characters.", "name"};
  if (!pk.value("text", json("")).is_string() || runes(str(pk, "text")) > 300)
    return {"The text has at most 300 characters.", "text"};
  const std::string cycle = str(pk, "cycle");
  if (cycle != "daily" && cycle != "weekly" && cycle != "monthly")
    return {"The cycle is \"daily\", \"weekly\" or \"monthly\".", "cycle"};
  const json& actions = pk.value("actions", json());
  if (!actions.is_array() || actions.empty()) return {"The pack needs at least one action.", "actions"};
  if (actions.size() > kMostActions) return {"A pack has at most 20 actions.", "actions"};
  // Action ids need to be unique within their pack only; the set starts empty on each call.
  std::set<std::string> ids;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const json& a = actions[i];
    // Numbered from 1 for the reader: the entry at index 0 is "Action 1".
    const std::string who = fmt::format("Action {}", i + 1);
    if (!a.is_object()) return {who + " is not an object.", "actions"};
    if (auto k = unknownKey(a, kActionKeys); !k.empty()) return {who + ": an action holds no \"" + k + "\".", "actions"};
    // The insert both tests and records the id. The empty test stands before it, so a missing id
    // is refused without being recorded.
    if (str(a, "id").empty() || !ids.insert(str(a, "id")).second) return {who + ": its id is missing or taken.", "actions"};
    if (!inList(key(b.doc, "kinds"), str(a, "kind"))) return {who + ": that kind of action cannot be counted.", "actions"};
    if (auto why = settingProblem(b, a, who); !why.empty()) return {why, "actions"};
    if (!wholeIn(a.value("count", json()), 1, kMostAmount)) return {who + ": how many is a whole number from 1.", "actions"};
    // No "zones" key means the action is not bound to zones. An empty list is refused, so that
    // absence stays the one way to say so.
    if (a.contains("zones")) {
      const json& z = a["zones"];
      if (!z.is_array() || z.empty() ||
          !std::all_of(z.begin(), z.end(), [](const json& n) { return wholeIn(n, 1, 1000000); }))
        return {who + ": the zones are whole numbers from 1.", "actions"};
    }
    // Each action has its own reward, checked by the same rules as the pack's, with "Action 2" or
    // the like at the head of the text.
    if (auto why = rewardProblem(a.value("reward", json()), key(b.doc, "items"), who); !why.empty())
      return {why, "actions"};
  }
  const json& crits = pk.value("crits", json());
  // Criteria may be null, which save_pack stores as an empty list; actions may not, as a pack
  // needs at least one.
  if (!crits.is_null() && !crits.is_array()) return {"The criteria are a list.", "crits"};
  if (crits.is_array())
    for (std::size_t i = 0; i < crits.size(); ++i) {
      const json& c = crits[i];
      const std::string who = fmt::format("Criterion {}", i + 1);
      if (!c.is_object() || !inList(key(b.doc, "criteria"), str(c, "kind"))) return {who + ": no such criterion.", "crits"};
      if (auto k = unknownKey(c, kCritKeys); !k.empty()) return {who + ": a criterion holds no \"" + k + "\".", "crits"};
      const std::string op = str(c, "op");
      const bool empire = str(c, "kind") == "empire";
      // An "empire" criterion asks for membership, so it takes "in" or "out"; the others compare
      // numbers and take the remaining four. "in" on a number, or "above" on an empire, is
      // refused.
      if (empire ? op != "in" && op != "out" : op != "below" && op != "above" && op != "between" && op != "equal")
        return {who + ": that comparison does not go with it.", "crits"};
      // Both numbers are required whatever the comparison, also where one would do, as with
      // "above": a missing one reads as null, which is no whole number.
      if (!wholeIn(c.value("a", json()), 0, INT64_MAX) || !wholeIn(c.value("b", json()), 0, INT64_MAX))
        return {who + ": its numbers are whole numbers from 0.", "crits"};
      // Equal bounds pass: between 5 and 5 is accepted, between 5 and 4 is not. Both were checked
      // as whole numbers up to INT64_MAX just before, so reading them as 64-bit values cannot
      // fail.
      if (op == "between" && c["b"].get<std::int64_t>() < c["a"].get<std::int64_t>())
        return {who + ": the second number must not be below the first.", "crits"};
    }
  if (auto why = rewardProblem(pk.value("reward", json()), key(b.doc, "items"), "The pack"); !why.empty())
    return {why, "reward"};
  return {};
}

// The pointer leads into the list of packs, so it must not be kept across an insertion or a
// removal there.
json* packById(packBook& b, const std::string& id) {
  for (json& p : listOf(b.doc, "packs"))
    if (str(p, "id") == id) return &p;
  return nullptr;
}

// Returns true once the request has been answered, refusals included, and false when the path or
// method is not its own. The "return reply(...), true" lines do both in one statement.
bool globalPacks(packBook& b, adminReq& r) {
  if (r.seg.size() != 1) return false;
  if (r.method == "GET") return reply(r.res, globalDoc(b)), true;
  if (r.method != "POST") return false;
  // Stands after the GET branch, so other staff can still read the packs, and before the body is
  // read, so they are refused whatever they send.
  if (!r.me.superAdmin) return refuse(r.res, 403, "forbidden", "Only a super administrator changes the global packs."), true;
  auto body = adminBody(r, {{"action", kText}, {"pack", kObject}, {"id", kText}});
  if (!body) return true;
  const std::string action = str(*body, "action");
  if (action == "save_pack") {
    // The pack and the keys every pack has must be there, of their kinds;
    // any other key of the pack is refused.
    const json& given = key(*body, "pack");
    // The body may leave "pack" out, since delete_pack has none; key gives null then, and this
    // line refuses it.
    if (!given.is_object()) return refuse(r.res, 400, "bad_request", "Send the pack under \"pack\".", "pack"), true;
    for (auto [k, kinds] : {std::pair{"name", unsigned(kText)}, {"text", unsigned(kText)}, {"cycle", unsigned(kText)},
                            {"actions", unsigned(kList | kNull)}, {"crits", unsigned(kList | kNull)},
                            {"reward", unsigned(kObject)}, {"id", unsigned(kText)}}) {
      const json& v = key(given, k);
      // key gives null for an absent key too, so null is accepted only if the pack really contains
      // it: "crits": null passes, no "crits" at all does not.
      const bool kindOk = (v.is_string() && (kinds & kText)) || (v.is_array() && (kinds & kList)) ||
                          (v.is_object() && (kinds & kObject)) || (v.is_null() && (kinds & kNull) && given.contains(k));
      // The id is the one key that may be absent, which asks for a new pack. If it is there it
      // must still be a text.
      if (!kindOk && (given.contains(k) || std::string_view(k) != "id"))
        return refuse(r.res, 400, "bad_request", fmt::format("The pack's \"{}\" is missing or of another kind.", k), k),
               true;
    }
    if (auto k = unknownKey(given, kPackKeys); !k.empty())
      return refuse(r.res, 400, "bad_request", "A pack holds no \"" + k + "\".", k), true;
    // The copy is checked and tidied before the book is touched, so a refused pack changes
    // nothing.
    json pk = given;
    if (auto [why, field] = packProblem(b, pk); !why.empty()) return refuse(r.res, 400, "bad_pack", why, field), true;
    pk["name"] = trim(str(pk, "name"));
    // Stored as an empty list, so readers of a saved pack find a list either way.
    if (pk["crits"].is_null()) pk["crits"] = json::array();
    const std::string id = str(pk, "id");
    if (!id.empty()) {
      // Saving under an id replaces the whole pack and does not merge, so keys left out are gone.
      // An unknown id is refused rather than created, as new ids are given out by the book alone.
      json* old = packById(b, id);
      if (!old) return refuse(r.res, 404, "no_pack", "There is no such pack.", "id"), true;
      *old = pk;
    } else {
      std::string fresh;
      // The counter is only a first guess, since seeded packs may hold any id: with next at 4 and
      // an "ap4" already there, the loop goes on to "ap5". It moves on even past a taken number,
      // so the loop ends.
      do fresh = fmt::format("ap{}", b.next++);
      while (packById(b, fresh));
      pk["id"] = fresh;
      listOf(b.doc, "packs").push_back(pk);
    }
    return reply(r.res, globalDoc(b)), true;
  }
  if (action == "delete_pack") {
    const std::string id = str(*body, "id");
    if (!packById(b, id)) return refuse(r.res, 404, "no_pack", "There is no such pack.", "id"), true;
    // A world that has the pack on blocks the delete, whatever its dates. This runs before
    // anything is removed, so a refusal leaves the pack and the settings as they were.
    if (worldsOn(b).contains(id))
      return refuse(r.res, 409, "pack_on", "A world has this pack on: turn it off there first."), true;
    json& packs = listOf(b.doc, "packs");
    packs.erase(std::remove_if(packs.begin(), packs.end(), [&](const json& p) { return str(p, "id") == id; }),
                packs.end());
    // Worlds that had the pack turned off may still hold a setting for it. It goes as well, so no
    // setting names a pack that is gone.
    for (auto& [world, set] : b.settings.items())
      if (set.is_object()) set.erase(id);
    return reply(r.res, globalDoc(b)), true;
  }
  return refuse(r.res, 400, "bad_action", "The action is \"save_pack\" or \"delete_pack\".", "action"), true;
}

json worldDoc(packBook& b, const std::string& world) {
  json packs = json::array();
  // A world sees just enough of each pack to choose it: the id, name and cycle, not the actions or
  // rewards. All packs are listed, also those without a setting here.
  for (const json& p : listOf(b.doc, "packs"))
    packs.push_back({{"id", str(p, "id")}, {"name", str(p, "name")}, {"cycle", str(p, "cycle")}});
  json set = b.settings.value(world, json::object());
  return {{"packs", packs}, {"settings", set.is_object() ? set : json::object()}};
}

bool worldGlobalPacks(packBook& b, adminReq& r) {
  if (r.seg.size() != 3) return false;
  const std::string& world = r.seg[1];
  if (r.method == "GET") return reply(r.res, worldDoc(b, world)), true;
  if (r.method != "POST") return false;
  // The world comes from the path, so a Server Admin of one world cannot change another's settings
  // by what the body says.
  if (!mayChangeWorld(r.me, world))
    return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its packs."), true;
  auto body = adminBody(r, {{"settings", kObject}});
  if (!body) return true;
  const json& given = key(*body, "settings");
  if (!given.is_object()) return refuse(r.res, 400, "bad_settings", "Send {\"settings\": {pack id: setting}}.", "settings"), true;
  // Starts from the stored settings, so packs the request does not name keep theirs. The work is
  // done on a copy: if the second of two settings is refused, the first is not kept either.
  json next = b.settings.value(world, json::object());
  if (!next.is_object()) next = json::object();
  for (auto& [id, set] : given.items()) {
    if (!packById(b, id)) return refuse(r.res, 404, "no_pack", "There is no pack " + id + ".", "settings"), true;
    if (!set.is_object() || !set.value("enabled", json()).is_boolean())
      return refuse(r.res, 400, "bad_setting", "Each setting has \"enabled\" true or false.", "settings"), true;
    if (auto k = unknownKey(set, {"enabled", "start_ms", "end_ms"}); !k.empty())
      return refuse(r.res, 400, "bad_request", "A setting holds no \"" + k + "\".", "settings"), true;
    // Each named pack's setting is built anew and replaces the old one, so a date that is not sent
    // is cleared, not carried over. To turn a pack off and keep its dates, the dates must be sent
    // again.
    json kept = {{"enabled", set["enabled"]}};
    for (const char* k : {"start_ms", "end_ms"}) {
      if (!set.contains(k)) continue;
      if (!wholeIn(set[k], 0, INT64_MAX))
        return refuse(r.res, 400, "bad_time", "A time is whole milliseconds from 0.", "settings"), true;
      kept[k] = set[k];
    }
    // A missing date and 0 both mean no bound on that side, so the order is checked only when both
    // are above 0. Equal times are refused as well: from 1000 until 1000 would leave no time at
    // all.
    const std::int64_t from = kept.value("start_ms", std::int64_t{0}), until = kept.value("end_ms", std::int64_t{0});
    if (from > 0 && until > 0 && until <= from)
      return refuse(r.res, 400, "bad_dates", "The last day comes before the first.", "settings"), true;
    next[id] = std::move(kept);
  }
  // The one place where a world's settings are stored, reached after all of them have passed.
  b.settings[world] = std::move(next);
  return reply(r.res, worldDoc(b, world)), true;
}

}  // namespace

void adminPacksRoutes(Peer::Impl& p) {
  // Both handlers below hold the same book, so a pack saved on the global route shows up in the
  // worlds at once. The shared pointer keeps it alive for as long as either route is registered.
  auto book = std::make_shared<packBook>();
  if (auto f = readJson(p.opts.fixtures + "/global-packs.json"); f && f->is_object()) {
    // Only these five members are copied, so any other key in the file does not reach the replies.
    // Without a readable file the book stays empty and the routes still answer.
    for (const char* k : {"kinds", "criteria", "choices", "items", "packs"})
      if (f->contains(k)) book->doc[k] = (*f)[k];
    if ((*f)["settings"].is_object()) book->settings = (*f)["settings"];
    // Three seeded packs make the first new number 4. The ids in the file need not follow that
    // pattern, as save_pack skips any that is taken.
    book->next = std::int64_t(listOf(book->doc, "packs").size()) + 1;
  }
  p.adminAreas["global-packs"] = {nullptr, [book](Peer::Impl&, adminReq& r) { return globalPacks(*book, r); }};
  p.adminWorldRoutes["global-packs"] = [book](Peer::Impl&, adminReq& r, json&) { return worldGlobalPacks(*book, r); };
}

}  // namespace qm::peer
