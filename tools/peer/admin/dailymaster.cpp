// The master copy of the daily sign-in chains: "daily/defaults" (GET the
// master with the built-in and default setups, the item choices and the
// worlds with their state; POST a new master), "daily/defaults/apply" (the
// saved master copied into worlds, a result per world) and a world's
// "daily" action "eligible" (who would be made eligible for a saved chain,
// then doing it). The master needs a super administrator, a world's
// eligibility its Server Admin; writes need two-factor sign-in (the guard's).
// Seeded from daily-master.json: {"master", "builtin", "default",
// "not_answering": [world ids], "world_setups": {world: its daily rewards,
// for a world that has none yet}, "players": {world: [{"account", "chain",
// "done": [chain ids]}]}}.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include <fmt/core.h>

#include "admin.h"

namespace qm::peer {

namespace {

constexpr std::size_t kMostChains = 12;
constexpr std::size_t kMostDays = 366;
constexpr std::size_t kMostIDChars = 24;
constexpr std::size_t kMostNameChars = 60;
constexpr std::size_t kMostItemKinds = 6;
constexpr std::int64_t kMostMonths = 24;
constexpr std::int64_t kMostQMC = 1000000;
constexpr std::int64_t kMostAmount = 999999999;
constexpr std::int64_t kMostItemCount = 100000;

bool idChars(const std::string& id) {
  return !id.empty() && id.size() <= kMostIDChars &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

bool knownItem(const json& overview, const std::string& id) {
  return std::any_of(overview.begin(), overview.end(), [&](const json& it) { return str(it, "id") == id; });
}

std::string rewardProblem(const json& r, const json& overview, const std::string& who) {
  if (r.is_null()) return {};
  if (!r.is_object()) return who + ": a reward is an object.";
  for (auto& [k, v] : r.items()) {
    if (k == "items") continue;
    if (k != "food" && k != "iron" && k != "gold" && k != "wood" && k != "months" && k != "qmc" && k != "score")
      return who + ": a reward has no \"" + k + "\".";
    if (!wholeIn(v, 0, kMostAmount)) return who + ": the amounts are whole numbers from 0.";
  }
  if (r.contains("months") && !wholeIn(r["months"], 0, kMostMonths)) return who + ": months of membership are 0 to 24.";
  if (r.contains("qmc") && !wholeIn(r["qmc"], 0, kMostQMC)) return who + ": QMC is 0 to 1,000,000.";
  if (!r.contains("items")) return {};
  const json& items = r["items"];
  if (!items.is_array()) return who + ": the items are a list.";
  std::set<std::string> kinds;
  for (const json& it : items) {
    if (!it.is_object() || !it["id"].is_string() || !knownItem(overview, str(it, "id")))
      return who + ": an item is not one that may be given.";
    if (!wholeIn(it.value("n", json()), 1, kMostItemCount))
      return who + ": how many of an item is a whole number from 1 to 100,000.";
    kinds.insert(str(it, "id"));
  }
  if (kinds.size() > kMostItemKinds) return who + ": a reward holds at most 6 kinds of item.";
  return {};
}

// A setup's keys without its switch, for the "same as the master" test.
json withoutSwitch(const json& setup) {
  json out = json::object();
  if (!setup.is_object()) return out;
  for (const char* k : {"chains", "return_chain", "away_days"})
    if (setup.contains(k) && !setup[k].is_null()) out[k] = setup[k];
  if (!out.contains("chains")) out["chains"] = json::array();
  return out;
}

struct dailyBook {
  json master = json::object();
  json builtin = json::object();
  json deflt = json::object();
  std::set<std::string> notAnswering;
  json players = json::object();  // world -> [{"account", "chain", "done"}]
};

json& playersOf(dailyBook& b, const std::string& world) {
  json& list = b.players[world];
  if (!list.is_array()) list = json::array();
  return list;
}

json savedMaster(const dailyBook& b) {
  json s = b.master;
  s["on"] = false;
  return s;
}

bool answers(Peer::Impl& p, const dailyBook& b, const json& world) {
  return adminWorldRecord(p, world).value("online", false) == true && !b.notAnswering.contains(str(world, "id"));
}

json worldRows(Peer::Impl& p, const dailyBook& b) {
  json rows = json::array();
  auto list = p.worlds.find("worlds");
  if (list == p.worlds.end() || !list->is_array()) return rows;
  const json master = withoutSwitch(b.master);
  for (json& w : *list) {
    const bool online = adminWorldRecord(p, w).value("online", false) == true;
    json row = {{"id", str(w, "id")}, {"name", str(w, "name")}, {"online", online}, {"known", answers(p, b, w)}};
    if (row["known"] == true) {
      const json& setup = worldDaily(w)["setup"];
      row["on"] = setup.is_object() && setup.value("on", json(false)) == json(true);
      row["same"] = withoutSwitch(setup) == master;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json masterDoc(Peer::Impl& p, const dailyBook& b) {
  json items = json::array();
  for (const json& it : adminItemOverview(p)) items.push_back({{"value", str(it, "id")}, {"name", str(it, "name")}});
  return {{"setup", savedMaster(b)}, {"builtin", b.builtin}, {"default", b.deflt}, {"items", items},
          {"worlds", worldRows(p, b)}};
}

// Copies the master's chains into one world: chains it lacks are gone, and
// so are the players' places on them; the world's switch stays.
void copyInto(dailyBook& b, json& world) {
  json& daily = worldDaily(world);
  const bool on = daily["setup"].is_object() && daily["setup"].value("on", json(false)) == json(true);
  json setup = withoutSwitch(b.master);
  setup["on"] = on;
  std::set<std::string> kept;
  for (const json& c : setup["chains"]) kept.insert(str(c, "id"));
  if (daily["on_chain"].is_object()) {
    json next = json::object();
    for (auto& [id, n] : daily["on_chain"].items())
      if (kept.contains(id)) next[id] = n;
    daily["on_chain"] = std::move(next);
  }
  for (json& pl : playersOf(b, str(world, "id")))
    if (!kept.contains(str(pl, "chain"))) pl["chain"] = "";
  daily["setup"] = std::move(setup);
  daily["custom"] = true;
}

bool masterRoutes(dailyBook& b, Peer::Impl& p, adminReq& r) {
  if (r.seg.size() < 2 || r.seg[1] != "defaults") return false;
  if (r.seg.size() == 2 && r.method == "GET") return reply(r.res, masterDoc(p, b)), true;
  if (r.method != "POST") return false;
  if (!r.me.superAdmin)
    return refuse(r.res, 403, "forbidden", "Only a super administrator changes the master daily rewards."), true;
  auto body = bodyOf(r.req, r.res);
  if (!body) return true;
  if (r.seg.size() == 2) {
    const json& setup = body->value("setup", json());
    if (auto why = dailySetupProblem(setup, adminItemOverview(p)); !why.empty())
      return refuse(r.res, 400, "bad_setup", why, "setup"), true;
    b.master = withoutSwitch(setup);
    return reply(r.res, masterDoc(p, b)), true;
  }
  if (r.seg.size() != 3 || r.seg[2] != "apply") return false;
  const json& ids = body->value("worlds", json());
  if (!ids.is_array() || ids.empty() || !std::all_of(ids.begin(), ids.end(), [](const json& v) { return v.is_string(); }))
    return refuse(r.res, 400, "bad_worlds", "Send {\"worlds\": [world ids]}.", "worlds"), true;
  json results = json::array();
  for (const json& v : ids) {
    const std::string id = v.get<std::string>();
    json* world = adminFixtureWorld(p, id);
    if (!world) {
      results.push_back({{"id", id}, {"ok", false}, {"error", "There is no such world."}});
    } else if (!answers(p, b, *world)) {
      results.push_back({{"id", id}, {"ok", false}, {"error", "The world did not answer."}});
    } else {
      copyInto(b, *world);
      results.push_back({{"id", id}, {"ok", true}, {"error", ""}});
    }
  }
  return reply(r.res, {{"results", results}}), true;
}

// A world's "daily" with "action": "eligible": the counts of its players
// for a chain of its saved setup; with "apply" true the chain is forgotten
// by those who completed it or were taken off it.
bool eligibleRoute(dailyBook& b, adminReq& r, json& world) {
  if (r.seg.size() != 3 || r.method != "POST") return false;
  auto body = json::parse(r.req.body, nullptr, false);
  if (!body.is_object() || str(body, "action") != "eligible") return false;
  if (!mayChangeWorld(r.me, r.seg[1]))
    return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its daily rewards."), true;
  const std::string chain = str(body, "chain");
  const json& setup = worldDaily(world)["setup"];
  const json& chains = setup.is_object() ? setup.value("chains", json()) : json();
  if (!chains.is_array() ||
      std::none_of(chains.begin(), chains.end(), [&](const json& c) { return str(c, "id") == chain; }))
    return refuse(r.res, 404, "no_chain", "This world has no saved chain " + chain + ".", "chain"), true;
  if (!body.value("apply", json()).is_boolean())
    return refuse(r.res, 400, "bad_apply", "Send \"apply\" as true or false.", "apply"), true;
  std::int64_t members = 0, cleared = 0, ready = 0, waiting = 0, onIt = 0;
  json& list = playersOf(b, r.seg[1]);
  for (const json& pl : list) {
    ++members;
    const json& done = pl.value("done", json::array());
    const std::string on = str(pl, "chain");
    if (done.is_array() && std::find(done.begin(), done.end(), json(chain)) != done.end()) ++cleared;
    if (on.empty()) ++ready;
    else if (on == chain) ++onIt;
    else ++waiting;
  }
  if (body["apply"] == true)
    for (json& pl : list)
      if (pl["done"].is_array()) {
        json& done = pl["done"];
        done.erase(std::remove(done.begin(), done.end(), json(chain)), done.end());
      }
  return reply(r.res, {{"eligible",
                        {{"members", members}, {"cleared", cleared}, {"ready", ready}, {"waiting", waiting}, {"on_it", onIt}}}}),
         true;
}

}  // namespace

json& worldDaily(json& world) {
  json& peer = world["peer"];
  if (!peer.is_object()) peer = json::object();
  json& daily = peer["daily"];
  if (!daily.is_object()) daily = json::object();
  return daily;
}

std::string dailySetupProblem(const json& setup, const json& items) {
  if (!setup.is_object()) return "Send the setup as an object.";
  if (setup.contains("on") && !setup["on"].is_boolean()) return "\"on\" is true or false.";
  const json& chains = setup.value("chains", json());
  if (!chains.is_null() && !chains.is_array()) return "The chains are a list.";
  const json none = json::array();
  const json& list = chains.is_array() ? chains : none;
  if (list.size() > kMostChains) return "A setup holds at most 12 chains.";
  std::set<std::string> ids;
  for (const json& c : list)
    if (c.is_object()) ids.insert(str(c, "id"));
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& c = list[i];
    const std::string who = fmt::format("Chain {}", i + 1);
    if (!c.is_object()) return who + " is not an object.";
    if (!c["id"].is_string() || !idChars(str(c, "id")))
      return who + ": the id is lowercase letters, digits, - and _, up to 24 characters.";
    if (!seen.insert(str(c, "id")).second) return who + ": another chain has the same id.";
    if (!c["name"].is_string() || trim(str(c, "name")).empty()) return who + ": the chain needs a name.";
    if (runes(str(c, "name")) > kMostNameChars) return who + ": the name has at most 60 characters.";
    if (str(c, "end") != "finish" && str(c, "end") != "restart") return who + ": the end is \"finish\" or \"restart\".";
    if (c.contains("needs_any") && !c["needs_any"].is_boolean()) return who + ": \"needs_any\" is true or false.";
    const json& needs = c.value("needs", json::array());
    if (!needs.is_array()) return who + ": the chains it needs are a list.";
    for (const json& n : needs)
      if (!n.is_string() || !ids.contains(n.get<std::string>()) || n == c["id"])
        return who + ": it needs a chain that is not in the setup.";
    const json& days = c.value("days", json());
    if (!days.is_array() || days.empty() || days.size() > kMostDays) return who + ": a chain has 1 to 366 days.";
    for (std::size_t d = 0; d < days.size(); ++d) {
      const json& day = days[d];
      const std::string dwho = fmt::format("{}, day {}", who, d + 1);
      if (!day.is_object()) return dwho + " is not an object.";
      for (const char* k : {"premium", "regular"})
        if (auto why = rewardProblem(day.value(k, json()), items, dwho); !why.empty()) return why;
    }
  }
  const json& ret = setup.value("return_chain", json(""));
  if (!ret.is_string() || (!ret.get<std::string>().empty() && !ids.contains(ret.get<std::string>())))
    return "The returning chain is one of the chains, or none.";
  if (!wholeIn(setup.value("away_days", json()), 1, 365)) return "Away days is a whole number from 1 to 365.";
  return {};
}

void adminDailyMasterRoutes(Peer::Impl& p) {
  auto book = std::make_shared<dailyBook>();
  if (auto f = readJson(p.opts.fixtures + "/daily-master.json"); f && f->is_object()) {
    if ((*f)["master"].is_object()) book->master = withoutSwitch((*f)["master"]);
    if ((*f)["builtin"].is_object()) book->builtin = (*f)["builtin"];
    if ((*f)["default"].is_object()) book->deflt = (*f)["default"];
    if ((*f)["players"].is_object()) book->players = (*f)["players"];
    if ((*f)["not_answering"].is_array())
      for (const json& id : (*f)["not_answering"])
        if (id.is_string()) book->notAnswering.insert(id.get<std::string>());
    if ((*f)["world_setups"].is_object())
      for (auto& [id, daily] : (*f)["world_setups"].items())
        if (json* world = adminFixtureWorld(p, id); world && daily.is_object() && !worldDaily(*world).contains("setup"))
          worldDaily(*world) = daily;
  }
  p.adminAreas["daily"] = {fullRights, [book](Peer::Impl& p, adminReq& r) { return masterRoutes(*book, p, r); }};
  // The eligibility action rides on a world's "daily"; its other actions
  // are the handler's that was there before.
  auto& daily = p.adminWorldRoutes["daily"];
  daily = [book, before = daily](Peer::Impl& p, adminReq& r, json& world) {
    return eligibleRoute(*book, r, world) || (before && before(p, r, world));
  };
}

}  // namespace qm::peer
