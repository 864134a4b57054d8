// The master copy of the daily sign-in chains: "daily/defaults" (GET the
// master with the built-in and default setups, the item choices and the
// worlds with their state; POST a new master), "daily/defaults/apply" (the
// saved master copied into worlds, a result per world) and a world's
// "daily" action "eligible" (who would be made eligible for a saved chain,
// then doing it). The master needs a super administrator, a world's
// eligibility its Server Admin; writes need two-factor sign-in (the guard's).
// Seeded from daily-master.json: {"master", "builtin",
// "not_answering": [world ids], "players": {world: [{"chain", "done":
// [chain ids], "n"}]}}; the worlds' own chains and the default are the
// "daily" route's (daily.json).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include "admin/admin.h"

namespace qm::peer {

namespace {

// A setup's keys without its switch, for the "same as the master" test.
json masterChainsOf(const json& setup) {
  json out = json::object();
  if (!setup.is_object()) return out;
  for (const char* k : {"chains", "return_chain", "away_days"})
    if (setup.contains(k) && !setup[k].is_null()) out[k] = setup[k];
  if (!out.contains("chains")) out["chains"] = json::array();
  return out;
}

// A world's chains as its "daily" route keeps them ({"setup", "custom",
// "on_chain"} in its console state); off with none for a world the
// fixtures did not seed.
json& masterWorldState(json& world) {
  json& d = worldAdminState(world)["daily"];
  if (!d.is_object())
    d = {{"setup", {{"on", false}, {"chains", nullptr}, {"return_chain", ""}, {"away_days", 30}}},
         {"custom", false},
         {"on_chain", json::object()}};
  return d;
}

struct masterBook {
  json master = json::object();
  json builtin = json::object();
  json deflt = json::object();
  std::set<std::string> notAnswering;
  // world -> [{"chain", "done", "n"}]: n players on chain ("" none), who
  // completed or were taken off the chains of done.
  json players = json::object();
};

json& masterPlayersOf(masterBook& b, const std::string& world) {
  json& list = b.players[world];
  if (!list.is_array()) list = json::array();
  return list;
}

json masterSaved(const masterBook& b) {
  json s = b.master;
  s["on"] = false;
  return s;
}

bool masterAnswers(Peer::Impl& p, const masterBook& b, const json& world) {
  return adminWorldRecord(p, world).value("online", false) == true && !b.notAnswering.contains(str(world, "id"));
}

json masterWorldRows(Peer::Impl& p, const masterBook& b) {
  json rows = json::array();
  auto list = p.worlds.find("worlds");
  if (list == p.worlds.end() || !list->is_array()) return rows;
  const json master = masterChainsOf(b.master);
  for (json& w : *list) {
    const bool online = adminWorldRecord(p, w).value("online", false) == true;
    json row = {{"id", str(w, "id")}, {"name", str(w, "name")}, {"online", online}, {"known", masterAnswers(p, b, w)}};
    if (row["known"] == true) {
      const json& setup = masterWorldState(w)["setup"];
      row["on"] = setup.is_object() && setup.value("on", json(false)) == json(true);
      row["same"] = masterChainsOf(setup) == master;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json masterDoc(Peer::Impl& p, const masterBook& b) {
  json items = json::array();
  for (const json& it : adminItemOverview(p)) items.push_back({{"value", str(it, "id")}, {"name", str(it, "name")}});
  return {{"setup", masterSaved(b)}, {"builtin", b.builtin}, {"default", b.deflt}, {"items", items},
          {"worlds", masterWorldRows(p, b)}};
}

// Copies the master's chains into one world: chains it lacks are gone, and
// so are the players' places on them; the world's switch stays.
void masterCopyInto(masterBook& b, json& world) {
  json& daily = masterWorldState(world);
  const bool on = daily["setup"].is_object() && daily["setup"].value("on", json(false)) == json(true);
  json setup = masterChainsOf(b.master);
  setup["on"] = on;
  std::set<std::string> kept;
  for (const json& c : setup["chains"]) kept.insert(str(c, "id"));
  if (daily["on_chain"].is_object()) {
    json next = json::object();
    for (auto& [id, n] : daily["on_chain"].items())
      if (kept.contains(id)) next[id] = n;
    daily["on_chain"] = std::move(next);
  }
  for (json& pl : masterPlayersOf(b, str(world, "id")))
    if (!kept.contains(str(pl, "chain"))) pl["chain"] = "";
  daily["setup"] = std::move(setup);
  daily["custom"] = true;
}

bool masterRoutes(masterBook& b, Peer::Impl& p, adminReq& r) {
  if (r.seg.size() < 2 || r.seg[1] != "defaults") return false;
  if (r.seg.size() == 2 && r.method == "GET") return reply(r.res, masterDoc(p, b)), true;
  if (r.method != "POST") return false;
  if (!r.me.superAdmin)
    return refuse(r.res, 403, "forbidden", "Only a super administrator changes the master daily rewards."), true;
  if (r.seg.size() != 2 && (r.seg.size() != 3 || r.seg[2] != "apply")) return false;
  auto body = r.seg.size() == 2 ? adminBody(r, {{"setup", kObject}}) : adminBody(r, {{"worlds", kList}});
  if (!body) return true;
  if (r.seg.size() == 2) {
    const json& setup = body->value("setup", json());
    if (auto why = adminDailySetupProblem(setup, adminItemOverview(p)); !why.empty())
      return refuse(r.res, 400, "bad_setup", why, "setup"), true;
    b.master = masterChainsOf(setup);
    return reply(r.res, masterDoc(p, b)), true;
  }
  const json& ids = body->value("worlds", json());
  if (!ids.is_array() || ids.empty() || !std::all_of(ids.begin(), ids.end(), [](const json& v) { return v.is_string(); }))
    return refuse(r.res, 400, "bad_worlds", "Send {\"worlds\": [world ids]}.", "worlds"), true;
  json results = json::array();
  for (const json& v : ids) {
    const std::string id = v.get<std::string>();
    json* world = adminFixtureWorld(p, id);
    if (!world) {
      results.push_back({{"id", id}, {"ok", false}, {"error", "There is no such world."}});
    } else if (!masterAnswers(p, b, *world)) {
      results.push_back({{"id", id}, {"ok", false}, {"error", "The world did not answer."}});
    } else {
      masterCopyInto(b, *world);
      results.push_back({{"id", id}, {"ok", true}, {"error", ""}});
    }
  }
  return reply(r.res, {{"results", results}}), true;
}

// A world's "daily" with "action": "eligible": the counts of its players
// for a chain of its saved setup; with "apply" true the chain is forgotten
// by those who completed it or were taken off it.
bool masterEligibleRoute(masterBook& b, adminReq& r, json& world) {
  if (r.seg.size() != 3 || r.method != "POST") return false;
  // Only the action is looked at here, to hand the others on; the body is
  // read against this action's fields below.
  const json peek = json::parse(r.req.body, nullptr, false);
  if (!peek.is_object() || str(peek, "action") != "eligible") return false;
  if (!mayChangeWorld(r.me, r.seg[1]))
    return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its daily rewards."), true;
  const auto read = adminBody(r, {{"action", kText}, {"chain", kText}, {"apply", kFlag}});
  if (!read) return true;
  const json& body = *read;
  const std::string chain = str(body, "chain");
  const json& setup = masterWorldState(world)["setup"];
  const json& chains = setup.is_object() ? setup.value("chains", json()) : json();
  if (!chains.is_array() ||
      std::none_of(chains.begin(), chains.end(), [&](const json& c) { return str(c, "id") == chain; }))
    return refuse(r.res, 404, "no_chain", "This world has no saved chain " + chain + ".", "chain"), true;
  if (!body.value("apply", json()).is_boolean())
    return refuse(r.res, 400, "bad_apply", "Send \"apply\" as true or false.", "apply"), true;
  std::int64_t members = 0, cleared = 0, ready = 0, waiting = 0, onIt = 0;
  json& list = masterPlayersOf(b, r.seg[1]);
  for (const json& pl : list) {
    const std::int64_t n = pl.value("n", std::int64_t{1});
    members += n;
    const json& done = pl.value("done", json::array());
    const std::string on = str(pl, "chain");
    if (done.is_array() && std::find(done.begin(), done.end(), json(chain)) != done.end()) cleared += n;
    if (on.empty()) ready += n;
    else if (on == chain) onIt += n;
    else waiting += n;
  }
  if (body.value("apply", json()) == json(true))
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

void adminDailyMasterRoutes(Peer::Impl& p) {
  auto book = std::make_shared<masterBook>();
  if (auto f = readJson(p.opts.fixtures + "/daily-master.json"); f && f->is_object()) {
    if ((*f)["master"].is_object()) book->master = masterChainsOf((*f)["master"]);
    if ((*f)["builtin"].is_object()) book->builtin = (*f)["builtin"];
    if ((*f)["players"].is_object()) book->players = (*f)["players"];
    if ((*f)["not_answering"].is_array())
      for (const json& id : (*f)["not_answering"])
        if (id.is_string()) book->notAnswering.insert(id.get<std::string>());
  }
  // The default a world resets to is the world route's (daily.json).
  if (auto f = readJson(p.opts.fixtures + "/daily.json"); f && f->is_object() && (*f)["default"].is_object()) {
    book->deflt = (*f)["default"];
    book->deflt["on"] = false;
  }
  p.adminAreas["daily"] = {fullRights, [book](Peer::Impl& p, adminReq& r) { return masterRoutes(*book, p, r); }};
  // The eligibility action rides on a world's "daily"; its other actions
  // are the handler's that was there before.
  auto& daily = p.adminWorldRoutes["daily"];
  daily = [book, before = daily](Peer::Impl& p, adminReq& r, json& world) {
    return masterEligibleRoute(*book, r, world) || (before && before(p, r, world));
  };
}

}  // namespace qm::peer
