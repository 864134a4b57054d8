// A world's daily sign-in chains under "worlds/<id>/daily": GET the
// document ({"setup", "default", "custom", "on_chain", "items"}), POST
// "save" with a setup checked as the login server checks it, and "reset"
// to the default (off, no chains, players' places forgotten). Any staff
// role in the world reads; only its Server Admin (or a super
// administrator) changes it, with two-factor sign-in (the guard's). Seeded
// from daily.json: {"default": setup, "worlds": {id: {"custom", "setup",
// "on_chain"}}}. Another action of a world's chains wraps the route (it is
// one entry of the Worlds area's table of a world's routes) and hands on
// the actions it does not know.
#include <algorithm>
#include <memory>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::size_t kDailyChains = 12;
constexpr std::size_t kDailyDays = 366;
constexpr std::size_t kDailyItemKinds = 6;
constexpr std::int64_t kDailyAmount = 999999999;
constexpr std::int64_t kDailyMonths = 24;
constexpr std::int64_t kDailyQMC = 1000000;
constexpr std::int64_t kDailyItemCount = 100000;

struct dailyBook {
  json def = json::object();     // the default setup a reset goes back to
  json worlds = json::object();  // the fixture's worlds, each taken once into its console state
};

json dailyOffSetup() { return {{"on", false}, {"chains", nullptr}, {"return_chain", ""}, {"away_days", 30}}; }

bool dailyGoodID(const std::string& id) {
  if (id.empty() || id.size() > 24) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool dailyItemKnown(const json& overview, const std::string& id) {
  return std::any_of(overview.begin(), overview.end(), [&](const json& i) { return str(i, "id") == id; });
}

std::string dailyRewardProblem(const json& r, const json& overview, const std::string& whose) {
  if (!r.is_object()) return whose + ": a reward is an object.";
  for (auto& [k, v] : r.items()) {
    if (k == "items") continue;
    if (k != "food" && k != "iron" && k != "gold" && k != "wood" && k != "months" && k != "qmc" && k != "score")
      return whose + ": a reward has no \"" + k + "\".";
    if (!wholeIn(v, 0, kDailyAmount)) return whose + ": a reward's amounts are whole numbers from 0 to 999,999,999.";
  }
  if (r.contains("months") && !wholeIn(r["months"], 0, kDailyMonths))
    return whose + ": months of membership are 0 to 24.";
  if (r.contains("qmc") && !wholeIn(r["qmc"], 0, kDailyQMC)) return whose + ": QMC is 0 to 1,000,000.";
  if (!r.contains("items")) return {};
  const json& list = r["items"];
  if (!list.is_array()) return whose + ": the items are a list.";
  if (list.size() > kDailyItemKinds) return whose + ": a reward holds at most 6 kinds of item.";
  std::set<std::string> seen;
  for (const json& it : list) {
    if (!it.is_object() || !it.value("id", json()).is_string() || !dailyItemKnown(overview, str(it, "id")))
      return whose + ": a reward item is not one that may be given.";
    if (!wholeIn(it.value("n", json()), 1, kDailyItemCount))
      return whose + ": how many of an item is a whole number from 1 to 100,000.";
    if (!seen.insert(str(it, "id")).second) return whose + ": an item stands twice in a reward.";
  }
  return {};
}

// What a world's daily document says.
json dailyDocOf(Peer::Impl& p, const dailyBook& b, const json& state) {
  json items = json::array();
  for (const json& i : adminItemOverview(p)) items.push_back({{"value", str(i, "id")}, {"name", str(i, "name")}});
  return {{"setup", state.value("setup", dailyOffSetup())},
          {"default", b.def},
          {"custom", state.value("custom", false)},
          {"on_chain", state.value("on_chain", json::object())},
          {"items", items}};
}

// The world's daily state in its console state, taken from the fixture
// the first time.
json& dailyStateOf(dailyBook& b, json& world, const std::string& id) {
  json& admin = worldAdminState(world);
  if (!admin["daily"].is_object()) {
    json seed = b.worlds.value(id, json::object());
    if (!seed.is_object()) seed = json::object();
    json st = {{"setup", seed.value("setup", dailyOffSetup())},
               {"custom", seed.value("custom", false)},
               {"on_chain", seed.value("on_chain", json::object())}};
    st["setup"]["on"] = st["setup"].value("on", json(false)) == json(true);
    admin["daily"] = std::move(st);
  }
  return admin["daily"];
}

bool worldDaily(Peer::Impl& p, dailyBook& b, adminReq& r, json& world) {
  if (r.seg.size() != 3) return false;
  const std::string& id = r.seg[1];
  json& st = dailyStateOf(b, world, id);
  if (r.method == "GET") return reply(r.res, dailyDocOf(p, b, st)), true;
  if (r.method != "POST") return false;
  if (!mayChangeWorld(r.me, id))
    return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its daily rewards."), true;
  auto body = adminBody(r, {{"action", kText}, {"setup", kObject}});
  if (!body) return true;
  const std::string action = str(*body, "action");
  if (action == "save") {
    const json setup = body->value("setup", json());
    if (auto why = adminDailySetupProblem(setup, adminItemOverview(p)); !why.empty())
      return refuse(r.res, 400, "bad_setup", why, "setup"), true;
    json kept = setup;
    kept["on"] = setup.value("on", json(false)) == json(true);
    if (!kept.contains("return_chain")) kept["return_chain"] = "";
    // Players on a chain that the setup no longer has are taken off it.
    json onChain = json::object();
    for (const json& c : kept.value("chains", json::array()).is_array() ? kept["chains"] : json::array()) {
      const std::string cid = str(c, "id");
      if (st["on_chain"].is_object() && st["on_chain"].contains(cid)) onChain[cid] = st["on_chain"][cid];
    }
    st["setup"] = std::move(kept);
    st["custom"] = true;
    st["on_chain"] = std::move(onChain);
    return reply(r.res, dailyDocOf(p, b, st)), true;
  }
  if (action == "reset") {
    json def = b.def;
    def["on"] = false;
    st = {{"setup", def}, {"custom", false}, {"on_chain", json::object()}};
    return reply(r.res, dailyDocOf(p, b, st)), true;
  }
  return refuse(r.res, 400, "bad_action", "The action is \"save\" or \"reset\".", "action"), true;
}

}  // namespace

// The first key of o that keys does not hold; empty when none.
std::string dailyUnknownKey(const json& o, std::initializer_list<const char*> keys) {
  for (auto& [k, v] : o.items())
    if (std::none_of(keys.begin(), keys.end(), [&](const char* known) { return k == known; })) return k;
  return {};
}

std::string adminDailySetupProblem(const json& setup, const json& overview) {
  if (!setup.is_object()) return "Send the setup as an object.";
  // A setup, a chain and a day hold their keys only: what else is sent is
  // refused, not stored.
  if (auto k = dailyUnknownKey(setup, {"on", "chains", "return_chain", "away_days"}); !k.empty())
    return "A setup holds no \"" + k + "\".";
  if (setup.contains("on") && !setup["on"].is_boolean()) return "\"on\" is true or false.";
  const json& chains = setup.value("chains", json());
  if (!chains.is_null() && !chains.is_array()) return "The chains are a list.";
  const json list = chains.is_array() ? chains : json::array();
  if (list.size() > kDailyChains) return "A setup has at most 12 chains.";
  std::set<std::string> ids;
  for (const json& c : list)
    if (c.is_object()) ids.insert(str(c, "id"));
  std::set<std::string> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& c = list[i];
    const std::string who = fmt::format("Chain {}", i + 1);
    if (!c.is_object()) return who + " is not an object.";
    if (auto k = dailyUnknownKey(c, {"id", "name", "end", "needs", "needs_any", "days"}); !k.empty())
      return who + ": a chain holds no \"" + k + "\".";
    const std::string id = c.value("id", json()).is_string() ? str(c, "id") : "";
    if (!dailyGoodID(id)) return who + ": the id is lowercase letters, digits, - and _, up to 24 characters.";
    if (!seen.insert(id).second) return who + ": another chain has the same id.";
    if (!c.value("name", json()).is_string() || trim(str(c, "name")).empty()) return who + ": give the chain a name.";
    if (runes(str(c, "name")) > 60) return who + ": the name has at most 60 characters.";
    const std::string end = c.value("end", json("finish")).is_string() ? str(c, "end") : "";
    if (end != "finish" && end != "restart") return who + ": the end is \"finish\" or \"restart\".";
    if (c.contains("needs_any") && !c["needs_any"].is_boolean()) return who + ": \"needs_any\" is true or false.";
    const json& needs = c.value("needs", json::array());
    if (!needs.is_array()) return who + ": the chains it needs are a list.";
    for (const json& n : needs)
      if (!n.is_string() || !ids.count(n.get<std::string>()) || n.get<std::string>() == id)
        return who + ": it needs a chain that the setup does not have.";
    const json& days = c.value("days", json());
    if (!days.is_array() || days.empty() || days.size() > kDailyDays) return who + ": a chain has 1 to 366 days.";
    for (std::size_t d = 0; d < days.size(); ++d) {
      const json& day = days[d];
      const std::string dayWho = fmt::format("{}, day {}", who, d + 1);
      if (!day.is_object()) return dayWho + " is not an object.";
      if (auto k = dailyUnknownKey(day, {"premium", "regular"}); !k.empty()) return dayWho + ": a day holds no \"" + k + "\".";
      for (const char* row : {"premium", "regular"})
        if (auto why = dailyRewardProblem(day.value(row, json::object()), overview, dayWho); !why.empty()) return why;
    }
  }
  const json& ret = setup.value("return_chain", json(""));
  if (!ret.is_string() || (!ret.get<std::string>().empty() && !ids.count(ret.get<std::string>())))
    return "The returning chain is one of the setup's chains, or none.";
  if (!wholeIn(setup.value("away_days", json()), 1, 365)) return "Away days is a whole number from 1 to 365.";
  return {};
}

void adminDailyRoutes(Peer::Impl& p) {
  auto b = std::make_shared<dailyBook>();
  b->def = dailyOffSetup();
  if (auto f = readJson(p.opts.fixtures + "/daily.json"); f && f->is_object()) {
    if ((*f)["default"].is_object()) b->def = (*f)["default"];
    if ((*f)["worlds"].is_object()) b->worlds = (*f)["worlds"];
  }
  b->def["on"] = false;
  // Every fixture world's chains are taken at once, so that the master's
  // routes (items/dailymaster.cpp) see them before the world's own route is asked.
  if (auto list = p.worlds.find("worlds"); list != p.worlds.end() && list->is_array())
    for (json& w : *list) dailyStateOf(*b, w, str(w, "id"));
  p.adminWorldRoutes["daily"] = [b](Peer::Impl& p, adminReq& r, json& world) { return worldDaily(p, *b, r, world); };
}

}  // namespace qm::peer
