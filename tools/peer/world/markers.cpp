// The world server's orders about troops on their way: what a reservation
// tells its asker ("marker", by the asker's relation to its owner), the
// quote and the calling off of one's own move ("cancel_move_info",
// "cancel_move"), the staff finish of a trip ("admin_finish"), and the
// relations of owners ("relations").
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// An "entities" list longer than this is refused whole, before any entry is looked at.
constexpr std::size_t kRelMaxOwners = 400;

// The type number alone does not settle it: the marker order also asks for owner 0, so a thing of
// type 310 with owner 7 is judged by relation instead.
bool mkRuinedType(std::int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

std::string mkOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}
std::string mkRefuse(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}
// A missing value and one outside the int range both read as 0, so two things that lack the same
// coordinate compare as equal.
int mkI(const json& e, const char* key) {
  auto v = intOf(e, key);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : 0;
}

}  // namespace

// The lookup has a direction: the pair is asker first, then owner, and the reverse pair is a
// separate entry. An empty string means that no relation is recorded.
std::string WorldServer::Impl::relationL(const std::string& world, std::uint64_t asker, std::uint64_t owner) const {
  auto w = relations.find(world);
  if (w == relations.end()) return {};
  auto r = w->second.find({asker, owner});
  return r == w->second.end() ? std::string() : r->second;
}

// Returns nullopt for an order that is not one of these five, which tells the caller that nothing
// was handled. A refusal is still an answer. Everything below the joined check may rely on the
// asker having a player record in this world.
std::optional<Outbox> WorldServer::Impl::markerOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                      const json& id, const json& m) {
  if (op != "marker" && op != "cancel_move_info" && op != "cancel_move" && op != "admin_finish" && op != "relations")
    return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, mkRefuse(id, code, msg)}}; };
  if (!players.contains({s.world, s.account})) return refuse("not_joined", "world: you do not play in this world");
  WorldMap& map = mapOf(s.world);
  const std::int64_t now = opts.now();
  const auto me = static_cast<std::int64_t>(s.account);

  if (op == "relations") {
    auto it = m.find("entities");
    if (it == m.end() || !it->is_array()) return refuse("bad_relations", "world: \"entities\" must be a list of player ids");
    if (it->size() > kRelMaxOwners)
      return refuse("too_many_owners", fmt::format("world: at most {} owners at a time", kRelMaxOwners));
    json rel = json::object();
    // One bad entry refuses the whole list. Owners without a recorded relation are left out of the
    // answer, so the client has to read a missing key as no relation.
    for (auto& v : *it) {
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0)
        return refuse("bad_relations", "world: \"entities\" must be a list of player ids");
      std::string word = relationL(s.world, s.account, v.get<std::uint64_t>());
      if (!word.empty()) rel[std::to_string(v.get<std::uint64_t>())] = word;
    }
    // Scripted relations go in last, so they replace a looked-up word for the same owner, and they
    // are sent even for owners nobody asked about.
    for (auto& [k, v] : relationExtra.items()) rel[k] = v;
    return Outbox{{sid, mkOk(id, {{"relations", rel}})}};
  }

  // The id must be above 0 before the cast, as a negative number would turn into a huge unsigned
  // id.
  auto eid = intOf(m, "entity");
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
  json& e = it->second;
  // The moving unit heading for a reservation: its owner's unit whose move ends there.
  auto tripTo = [&](const json& r) -> json* {
    // Takes the first match in map order, so with two units of one owner bound for the same cell
    // the earlier entry stands for the trip.
    for (auto& [oid, o] : map.entities)
      if (textOf(o, "class") == "unit" && intOf(o, "owner") == intOf(r, "owner") && o.contains("move") &&
          mkI(o["move"], "to_x") == mkI(r, "x") && mkI(o["move"], "to_y") == mkI(r, "y"))
        return &o;
    return nullptr;
  };
  auto reservationOf = [&](const json& u) -> json* {
    for (auto& [oid, o] : map.entities)
      if (textOf(o, "class") == "reservation" && intOf(o, "owner") == intOf(u, "owner") &&
          mkI(o, "x") == mkI(u["move"], "to_x") && mkI(o, "y") == mkI(u["move"], "to_y"))
        return &o;
    return nullptr;
  };
  // Ends a unit's trip: at its destination when it arrives, where it stands
  // when it is called off; its reservation goes either way.
  auto endTrip = [&](json& u, bool arrive) {
    std::vector<Changed> cs;
    const std::uint64_t uid = u.value("id", std::uint64_t(0));
    if (json* r = reservationOf(u)) {
      Changed c;
      // A copy, because r points into the map that the removal is about to change.
      const json gone = *r;
      if (applyChangeL(s.world, "remove", gone, c)) cs.push_back(c);
    }
    json patch = {{"id", uid}, {"move", nullptr}};
    if (arrive) {
      patch["x"] = mkI(u["move"], "to_x");
      patch["y"] = mkI(u["move"], "to_y");
    }
    // The scheduled journey is dropped along with the move, matched by world as well as unit id so
    // that other worlds keep theirs.
    std::erase_if(journeys, [&](const Journey& j) { return j.world == s.world && j.entity == uid; });
    Changed c;
    if (applyChangeL(s.world, arrive ? "arrive" : "move", patch, c)) cs.push_back(c);
    return pushChangesL(s.world, cs, true);
  };

  if (op == "marker") {
    // Only what the asker sees is told about.
    if (textOf(e, "class") != "reservation" || !seesL(map, s, e))
      return refuse("not_found", "world: that is no troop on its way");
    // A missing owner counts as 0, and a negative one is raised to 0 before each cast to an
    // unsigned account.
    const std::int64_t owner = intOf(e, "owner").value_or(0);
    const std::string rel = relationL(s.world, s.account, static_cast<std::uint64_t>(std::max<std::int64_t>(owner, 0)));
    // The tests run in order: an unowned ruined type first, then the asker or a fellow member as
    // "own", then allies, and whatever is left is "other".
    const std::string tier = mkRuinedType(intOf(e, "type").value_or(0)) && owner == 0 ? "ruined"
                             : owner == me || rel == "member"                       ? "own"
                             : rel == "ally"                                        ? "ally"
                                                                                    : "other";
    // Without a matching unit the arrival falls back to the reservation's own "ready_at". The
    // seconds are cut down to whole ones and stop at 0, so 1500 ms to go reads as 1.
    json* u = tripTo(e);
    std::int64_t arrives = u ? intOf((*u)["move"], "arrives_at").value_or(0) : intOf(e, "ready_at").value_or(0);
    json d = {{"tier", tier}, {"x", mkI(e, "x")}, {"y", mkI(e, "y")}, {"arrives_at", arrives},
              {"eta_seconds", std::max<std::int64_t>(0, (arrives - now) / 1000)}};
    auto p = players.find({s.world, static_cast<std::uint64_t>(std::max<std::int64_t>(owner, 0))});
    d["owner"] = {{"handle", tier == "ruined" ? "The Ruined" : p != players.end() ? textOf(p->second, "handle") : ""}};
    if (p != players.end() && !textOf(p->second, "empire_tag").empty())
      d["empire"] = {{"tag", textOf(p->second, "empire_tag")}, {"name", textOf(p->second, "empire_name")}};
    // Friends learn the troop and its road; others only where and when.
    if (u && (tier == "own" || tier == "ally")) {
      d["unit"] = {{"id", (*u)["id"]}, {"name", textOf(*u, "name").empty() ? "Troop" : textOf(*u, "name")},
                   {"hp", mkI(*u, "hp")}, {"max_hp", mkI(*u, "max_hp")}};
      d["from"] = {{"x", mkI(*u, "x")}, {"y", mkI(*u, "y")}};
      // Needs a departure before the arrival, which also keeps the divisor above 0. Doubling both
      // sides rounds half up: 1 s into an 8 s trip is (200000 + 8000) / 16000 = 13, from 12.5.
      if (auto dep = intOf((*u)["move"], "departed_at"); dep && arrives > *dep)
        d["percent_done"] = std::clamp<std::int64_t>(((now - *dep) * 200 + (arrives - *dep)) / (2 * (arrives - *dep)), 0, 100);
    }
    return Outbox{{sid, mkOk(id, d)}};
  }

  if (op == "admin_finish") {
    if (!staffMay(s.who, s.world, kSuperAdminOnly)) return refuse("forbidden", "world: only staff may finish timers");
    if (textOf(m, "text") != "move") return refuse("bad_finish", "world: only trips can be finished here");
    // Staff may name either the reservation or the moving thing itself; both lead to the same
    // unit.
    json* u = textOf(e, "class") == "reservation" ? tripTo(e) : e.contains("move") ? &e : nullptr;
    if (!u) return refuse("not_moving", "world: nothing is on its way there");
    // The answer to the asker is queued ahead of the changes that the finished trip pushes.
    Outbox out{{sid, mkOk(id, {{"finished", true}})}};
    for (auto& o : endTrip(*u, true)) out.push_back(std::move(o));
    return out;
  }

  // cancel_move_info, cancel_move: the asker's own unit on its way.
  if (textOf(e, "class") != "unit" || intOf(e, "owner") != me)
    return refuse("forbidden", "world: that unit is not yours to command");
  if (!e.contains("move") || !e["move"].is_object()) return refuse("not_moving", "world: that unit is not on its way");
  const json& mv = e["move"];
  // A missing time counts as now. With both missing the trip has no length, and the share left is
  // 0 instead of a division by 0.
  const std::int64_t arrives = intOf(mv, "arrives_at").value_or(now), dep = intOf(mv, "departed_at").value_or(now);
  // Whole per cents, rounded half up.
  const std::int64_t left =
      arrives > dep ? std::clamp<std::int64_t>(((arrives - now) * 200 + (arrives - dep)) / (2 * (arrives - dep)), 0, 100) : 0;
  const std::int64_t paid = intOf(mv, "energy_cost").value_or(0), tele = intOf(mv, "teleport_cost").value_or(0);
  // A teleported trip quotes no plain energy, and its teleporter share stops at 80 per cent: a
  // cost of 50 with 95 per cent left gives 50 * 80 / 100 = 40. Seconds are rounded up here, so
  // 1500 ms reads as 2.
  json q = {{"energy", tele > 0 ? 0 : paid * left / 100},
            {"teleporter_energy", tele * std::min<std::int64_t>(left, 80) / 100},
            {"percent_left", left},
            {"seconds_left", std::max<std::int64_t>(0, (arrives - now + 999) / 1000)}};
  if (op == "cancel_move_info") return Outbox{{sid, mkOk(id, q)}};
  // The quote was worked out above, while the move still existed; endTrip clears the fields it was
  // read from.
  Outbox out{{sid, mkOk(id, q)}};
  for (auto& o : endTrip(e, false)) out.push_back(std::move(o));
  return out;
}

// Replaces the earlier script instead of merging with it, and anything that is not an object
// clears it. The lock guards relationExtra against an order being answered at the same time.
void WorldServer::scriptRelations(const json& extra) {
  std::lock_guard lk(impl_->mu);
  impl_->relationExtra = extra.is_object() ? extra : json::object();
}

}  // namespace qm::peer
