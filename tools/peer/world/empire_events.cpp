// The empire events of a world: the invasion ("invasion_state" with the
// asker's empire's relic and Event Bunkers folded in, "invasion_relic",
// "invasion_bunker"), King of the Hill ("hill_state") and the end of the
// world ("endworld_state"). Each state is what a control route set from
// events.json's "invasion", "hill" and "endworld" of the world (their
// "<key>_in_ms" members counted from that moment), else no event. A
// placement is checked as the world server checks it: an active event the
// empire takes part in, a free cell on the map inside the empire's own
// area (the relic: the headquarters' area), a bunker 3 cells or more from
// the relic and every other Event Bunker, and no more than "bunkers_max".
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

bool evFlag(const json& o, const char* k) {
  if (!o.is_object()) return false;
  auto it = o.find(k);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

json WorldServer::Impl::invasionOfL(const std::string& world, const std::string& empire) {
  auto st = empireEvents.find({world, "invasion"});
  if (st == empireEvents.end()) return {{"active", false}};
  json d = st->second;
  if (empire.empty()) {
    d["participating"] = false;
    d["can_build_relic"] = false;
    return d;
  }
  const InvasionPlaced& got = invasionPlaced[{world, empire}];
  if (got.relic) {
    d["participating"] = true;
    d["can_build_relic"] = false;
    d["relic_x"] = got.relic->first;
    d["relic_y"] = got.relic->second;
    if (intOf(d, "relic_max").value_or(0) <= 0) d["relic_max"] = 5000;
    if (!d.contains("relic_hp")) d["relic_hp"] = d["relic_max"];
  }
  d["bunkers"] = intOf(d, "bunkers").value_or(0) + static_cast<std::int64_t>(got.bunkers.size());
  return d;
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::empireEventsOpL(const Sock& s, const std::string& op,
                                                                  const json& order) {
  if (op == "admin_pool") return empirePoolOpL(s, order);
  if (op == "cancel_queue")
    if (PanelAnswer c = empireResearchCancelL(s, order); c.handled) return c;
  PanelAnswer a;
  if (op != "invasion_state" && op != "hill_state" && op != "endworld_state" && op != "invasion_relic" &&
      op != "invasion_bunker")
    return a;
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  auto p = players.find({s.world, s.account});
  if (p == players.end()) return refuse("not_joined", "world: you do not play in this world");
  const std::string empire = textOf(p->second, "empire");
  if (op == "hill_state" || op == "endworld_state") {
    auto st = empireEvents.find({s.world, op == "hill_state" ? "hill" : "endworld"});
    if (op == "hill_state") a.data = st == empireEvents.end() ? json{{"active", false}} : st->second;
    else a.data = st == empireEvents.end() ? json{{"snapshot", json::object()}} : json{{"snapshot", st->second}};
    return a;
  }
  const json state = invasionOfL(s.world, empire);
  if (op == "invasion_state") {
    a.data = state;
    return a;
  }

  if (!evFlag(state, "active")) return refuse("no_event", "world: no empire event runs");
  if (empire.empty()) return refuse("no_empire", "world: you are in no empire");
  const auto x = intOf(order, "x"), y = intOf(order, "y");
  WorldMap& map = mapOf(s.world);
  if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
    return refuse("bad_cell", "world: that cell is not on the map");
  InvasionPlaced& got = invasionPlaced[{s.world, empire}];
  const bool relic = op == "invasion_relic";
  if (relic && !evFlag(state, "can_build_relic")) return refuse("no_relic", "world: your empire cannot raise a relic now");
  if (!relic) {
    if (!evFlag(state, "participating")) return refuse("not_in_event", "world: your empire is not in this event");
    if (evFlag(state, "out")) return refuse("out", "world: your empire is out of the event");
    if (intOf(state, "bunkers").value_or(0) >= intOf(state, "bunkers_max").value_or(0))
      return refuse("bunkers_max", "world: your empire has every Event Bunker it may build");
  }
  // The cell: free of every object, of the relic and of the Event Bunkers.
  for (const auto& [id, en] : map.entities)
    if (intOf(en, "x") == x && intOf(en, "y") == y) return refuse("cell_taken", "world: something is there");
  std::vector<std::pair<std::int64_t, std::int64_t>> placed = got.bunkers;
  if (got.relic) placed.push_back(*got.relic);
  for (const auto& [px, py] : placed) {
    const std::int64_t d = std::max(std::abs(px - *x), std::abs(py - *y));
    if (d == 0) return refuse("cell_taken", "world: something is there");
    if (!relic && d < 3) return refuse("too_close", "world: at least 3 cells from the relic and the other Event Bunkers");
  }
  // Inside the empire's own area: the headquarters' for the relic.
  const int r = castleRadiusL(s.world);
  bool inside = false;
  for (const json& st : memberOf(empireBldL(s.world, empire), "structures"))
    if (textOf(st, "state") == "standing" && (!relic || textOf(st, "kind") == "hq") &&
        std::abs(intOf(st, "x").value_or(-1000) - *x) <= r && std::abs(intOf(st, "y").value_or(-1000) - *y) <= r)
      inside = true;
  if (!inside)
    return refuse("outside_area", relic ? "world: the relic goes in your headquarters area"
                                        : "world: the Event Bunker goes in your empire's area");
  if (relic) got.relic = {*x, *y};
  else got.bunkers.push_back({*x, *y});
  a.data = {{"ok", true}, {"x", *x}, {"y", *y}};
  return a;
}

bool WorldServer::empireEventState(const std::string& world, const std::string& kind, const std::string& name) {
  if (kind != "invasion" && kind != "hill" && kind != "endworld") return false;
  std::lock_guard lk(impl_->mu);
  if (name.empty()) {
    impl_->empireEvents.erase({world, kind});
    if (kind == "invasion") std::erase_if(impl_->invasionPlaced, [&](const auto& e) { return e.first.first == world; });
    return true;
  }
  const json& all = impl_->eventsOfL(world).value(kind, json::object());
  auto it = all.find(name);
  if (it == all.end()) return false;
  impl_->empireEvents[{world, kind}] = evStamp(*it, impl_->opts.now());
  return true;
}

}  // namespace qm::peer
