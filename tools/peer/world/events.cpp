// The world's events, their boards and prizes, the activity packs and the
// final assault's state (events.json, by world). Members named "<key>_in_ms"
// become "<key>_ms": the events, boards, prizes and packs count from the
// world's start (so moving the peer's clock brings them nearer), the final
// assault's state from the moment a control route set it. A prize, an
// action's reward, a chest and an earlier run's reward are each given once;
// a reward that passes the storage waits for "confirm" true.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {


// Serves the panel orders about events, boards, prizes and packs, and keeps what control routes
// change. The definitions are read from eventsDef and copied before they are altered; what has
// been claimed, the shifted events and the assault states live in maps beside them. eventsOpL
// turns relative times into absolute ones with evStamp, sorts rewards into those open and those
// barred, and only then looks for the one a claim names. A claim is recorded before the reward is
// given, and moveEvent and apocState take the lock before touching the shared maps.
std::int64_t evWhole(const json& o, const char* k) {
  if (!o.is_object()) return 0;
  auto it = o.find(k);
  return it != o.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

// Empty for a missing member and for one of another type, so callers can compare without checking
// first.
std::string evText(const json& o, const char* k) {
  if (!o.is_object()) return {};
  auto it = o.find(k);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Every "<key>_in_ms" member (at any depth) as "<key>_ms" counted from base.
json evStamp(json v, std::int64_t base) {
  // v is a copy, so the stamping leaves the definitions as they were and they can be stamped again
  // for the next request.
  if (v.is_array()) {
    for (auto& e : v) e = evStamp(std::move(e), base);
    return v;
  }
  if (!v.is_object()) return v;
  json out = json::object();
  for (auto& [k, e] : v.items()) {
    // With base 1000, "ends_in_ms": 5000 becomes "ends_ms": 6000. A key that is just "_in_ms" has
    // nothing before the suffix and stays as it is, as does one whose value is not a whole number.
    if (k.size() > 6 && k.ends_with("_in_ms") && e.is_number_integer())
      out[k.substr(0, k.size() - 6) + "_ms"] = base + e.get<std::int64_t>();
    else
      out[k] = evStamp(e, base);
  }
  return out;
}

const json& WorldServer::Impl::eventsOfL(const std::string& world) const {
  // Static, because the function returns a reference that must outlive the call.
  static const json none = json::object();
  if (!eventsDef) return none;
  auto w = eventsDef->find("worlds");
  if (w == eventsDef->end() || !w->is_object()) return none;
  auto it = w->find(world);
  return it == w->end() || !it->is_object() ? none : *it;
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::eventsOpL(const Sock& s, const std::string& op, const json& order) {
  PanelAnswer a;
  static const char* kOps[] = {"world_events", "world_event_boards", "event_rewards", "event_claim",
                               "packs",        "pack_claim",         "apoc_state"};
  // An order not in the list goes back with handled unset, which tells it apart from one that was
  // refused.
  if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) return a;
  a.handled = true;
  const json& def = eventsOfL(s.world);
  const std::int64_t base = dailyEpoch;
  // The index creates an empty record for an account that has claimed nothing yet; got is a
  // reference, so later inserts are kept.
  EventClaims& got = eventClaims[{s.world, s.account}];
  json* me = nullptr;
  if (auto p = players.find({s.world, s.account}); p != players.end()) me = &p->second;
  // Fills in a and returns a copy of it, so a refusal can be written as a single return.
  auto refuse = [&](const char* code, const char* message) {
    a.code = code;
    a.message = message;
    return a;
  };
  if (!me) return refuse("not_joined", "world: you do not play in this world");
  auto shortOf = [&](const json& reward) { return rewardShortage(*me, reward); };
  // Items and QMC go out through optional hooks; where one is not set, that part of the reward is
  // skipped without an error.
  auto give = [&](const json& reward) {
    creditReward(
        *me, reward,
        [&](const std::string& item, std::int64_t n) {
          if (opts.grantItem) opts.grantItem(s.account, item, n);
        },
        [&](std::int64_t n) {
          if (opts.grantQmc) opts.grantQmc(s.account, n, "Reward in " + s.world);
        });
  };
  // Returns a copy, or an empty array when the member is missing or not an array, so callers may
  // move from the elements.
  auto list = [&](const char* k) { return def.contains(k) && def.at(k).is_array() ? def.at(k) : json::array(); };

  if (op == "world_events") {
    json up = json::array();
    for (json st : list("upcoming")) {
      // A control route may have moved the event's steps.
      if (auto sh = eventShifts.find({s.world, evText(st, "event")}); sh != eventShifts.end() && st.contains("at_in_ms"))
        st["at_in_ms"] = st["at_in_ms"].get<std::int64_t>() + sh->second;
      up.push_back(evStamp(std::move(st), base));
    }
    a.data = {{"events", evStamp(list("events"), base)},
              {"span", def.contains("span") ? def.at("span") : json{{"x", 0}, {"y", 0}}},
              {"upcoming", std::move(up)}};
    return a;
  }

  if (op == "world_event_boards") {
    json boards = json::array();
    std::int64_t total = 0;
    for (json b : list("boards")) {
      b = evStamp(std::move(b), base);
      // Both stay 0 for a player who is not on the board.
      std::int64_t mine = 0, place = 0;
      // The player is recognised by handle, since the rows are matched on nothing else.
      for (const auto& p : b.value("players", json::array()))
        if (evText(p, "handle") == s.who.username) mine = evWhole(p, "points"), place = evWhole(p, "rank");
      b["mine"] = mine;
      b["my_place"] = place;
      total += mine;
      boards.push_back(std::move(b));
    }
    a.data = {{"boards", std::move(boards)}, {"mine", total}};
    return a;
  }

  const std::int64_t now = opts.now();
  // A time "<key>_ms" that has passed (absent or 0: none).
  auto over = [&](const json& o, const char* k) {
    // A time equal to now has passed already, and 0 means there is no limit.
    const std::int64_t at = evWhole(o, k);
    return at > 0 && at <= now;
  };

  if (op == "event_rewards" || op == "event_claim") {
    // A prize is its winner's (the fixture's "winner", an account id, never
    // sent), until claimed or until it expires.
    json open = json::array(), expired = json::array();
    for (const json& p : list("prizes")) {
      // The winner is read from the definition before the copy loses that member. A claimed prize
      // lands in neither list, so claiming it again ends in "not_found".
      if (evWhole(p, "winner") != static_cast<std::int64_t>(s.account) || got.prizes.count(evWhole(p, "run"))) continue;
      // Must be stamped before the test below, which looks for "expires_ms" and would take a time
      // still named "expires_in_ms" as no limit.
      json prize = evStamp(p, base);
      prize.erase("winner");
      (over(prize, "expires_ms") ? expired : open).push_back(std::move(prize));
    }
    if (op == "event_rewards") {
      a.data = {{"claims", std::move(open)}};
      return a;
    }
    if (std::string bad = badField(order, {{"confirm", Field::flag}}); !bad.empty()) return PanelAnswer::malformed(bad);
    auto run = order.find("run");
    if (run == order.end() || !run->is_number_integer()) return refuse("bad_run", "world: name the prize to claim");
    const bool confirm = boolOf(order, "confirm");
    // Searched first, so that a late claim hears "expired" and not that the prize does not exist.
    for (const json& p : expired)
      if (evWhole(p, "run") == run->get<std::int64_t>()) return refuse("expired", "world: this prize has expired");
    for (const json& p : open)
      if (evWhole(p, "run") == run->get<std::int64_t>()) {
        const json reward = p.contains("reward") && p.at("reward").is_object() ? p.at("reward") : json::object();
        // Nothing is recorded or given at this point, so the player can send the same order again
        // with confirm set.
        if (const std::string warn = shortOf(reward); !warn.empty() && !confirm) {
          a.data = {{"needs_confirm", true}, {"warning", warn}};
          return a;
        }
        // The run number alone marks a prize as claimed, for this account in this world.
        got.prizes.insert(run->get<std::int64_t>());
        give(reward);
        a.data = {{"needs_confirm", false}, {"warning", ""}};
        return a;
      }
    return refuse("not_found", "world: there is no such prize to claim");
  }

  if (op == "packs" || op == "pack_claim") {
    // What can be claimed now: every done action and every full chest of a
    // current run of a pack the player may take part in ("eligible"), then
    // the earlier runs' rewards, each until claimed and until its time ends.
    // A reward of a run that ended, or of a pack the player may not take,
    // is kept aside with the reason a claim of it is refused.
    json packs = evStamp(list("packs"), base), claims = json::array();
    // The reasons are string literals, so keeping bare pointers to them is fine.
    std::vector<std::pair<json, const char*>> barred;
    for (const json& p : packs) {
      // Not being eligible outranks being expired: a pack with both is refused as "not_eligible".
      const char* why = !p.value("eligible", true) ? "not_eligible" : over(p, "ends_ms") ? "expired" : nullptr;
      json into = json::array();
      const std::string id = evText(p, "id");
      const std::int64_t run = evWhole(p, "cycle_id");
      bool all = true;
      const json acts = p.value("actions", json::array());
      for (const json& x : acts) {
        // Having more than the count is done too: 7 of 5 passes.
        const bool done = evWhole(x, "have") >= evWhole(x, "count");
        // Counts done actions whether or not they have been claimed, so claiming them one by one
        // does not close the chest.
        all = all && done;
        if (done && !got.packs.count({id, run, evText(x, "id")}))
          into.push_back({{"pack", id}, {"cycle", run}, {"item", evText(x, "id")}, {"cycle_kind", evText(p, "cycle")},
                            {"name", evText(x, "name")}, {"pack_name", evText(p, "name")},
                            {"expires_ms", evWhole(p, "ends_ms")}, {"reward", x.value("reward", json::object())}});
      }
      // all starts true, so without the test for an empty list a pack with no actions would offer
      // its chest at once. "pack" stands in the place of an action's id in the chest's claim key.
      if (all && !acts.empty() && !got.packs.count({id, run, "pack"}))
        into.push_back({{"pack", id}, {"cycle", run}, {"item", "pack"}, {"cycle_kind", evText(p, "cycle")},
                          {"name", ""}, {"pack_name", evText(p, "name")}, {"expires_ms", evWhole(p, "ends_ms")},
                          {"reward", p.value("reward", json::object())}});
      if (why) barred.emplace_back(std::move(into), why);
      else
        for (json& c : into) claims.push_back(std::move(c));
    }
    // These entries carry their own pack, cycle and item and use the same claim key, so one
    // claimed during its run is not offered again here.
    for (const json& c : evStamp(list("earlier"), base)) {
      if (got.packs.count({evText(c, "pack"), evWhole(c, "cycle"), evText(c, "item")})) continue;
      // Wrapped in an array because barred holds lists, one for each pack above.
      if (over(c, "expires_ms")) barred.emplace_back(json::array({c}), "expired");
      else claims.push_back(c);
    }
    if (op == "packs") {
      for (json& p : packs) {
        // Set on the stamped copy that is sent, after the claims were worked out.
        p["claimed"] = got.packs.count({evText(p, "id"), evWhole(p, "cycle_id"), "pack"}) > 0;
        if (auto l = p.find("actions"); l != p.end() && l->is_array())
          for (json& x : *l) x["done"] = evWhole(x, "have") >= evWhole(x, "count");
      }
      a.data = {{"packs", std::move(packs)}, {"claims", std::move(claims)}};
      return a;
    }
    if (std::string bad = badField(order, {{"text", Field::text}, {"item", Field::text}, {"confirm", Field::flag}});
        !bad.empty())
      return PanelAnswer::malformed(bad);
    auto run = order.find("run");
    // The order names the pack in "text", and the chest as the item "pack".
    const std::string pack = textOf(order, "text"), item = textOf(order, "item");
    if (run == order.end() || !run->is_number_integer() || pack.empty() || item.empty())
      return refuse("bad_claim", "world: name the pack, the run and the reward");
    const bool confirm = boolOf(order, "confirm");
    // Reads run without checking it, so it may be called only after the test above has shown it to
    // be a whole number.
    auto names = [&](const json& c) {
      return evText(c, "pack") == pack && evWhole(c, "cycle") == run->get<std::int64_t>() && evText(c, "item") == item;
    };
    // Comes before the open claims for the sake of the reason: a barred reward is not in claims
    // and would otherwise be answered with "not_found".
    for (const auto& [held, why] : barred)
      for (const json& c : held)
        if (names(c))
          return std::string_view(why) == "expired" ? refuse("expired", "world: the time of this reward has run out")
                                                    : refuse("not_eligible", "world: you cannot take part in this pack");
    for (const json& c : claims)
      if (evText(c, "pack") == pack && evWhole(c, "cycle") == run->get<std::int64_t>() && evText(c, "item") == item) {
        const json reward = c.contains("reward") && c.at("reward").is_object() ? c.at("reward") : json::object();
        // The warning goes back with the reward, and no claim is recorded until the order returns
        // with confirm.
        if (const std::string warn = shortOf(reward); !warn.empty() && !confirm) {
          a.data = {{"needs_confirm", true}, {"warning", warn}, {"reward", reward}};
          return a;
        }
        // The run is part of the key, so the same reward can be claimed again in a later run of
        // the pack.
        got.packs.insert({pack, run->get<std::int64_t>(), item});
        give(reward);
        a.data = {{"needs_confirm", false}, {"warning", ""}, {"reward", reward}};
        return a;
      }
    return refuse("not_found", "world: there is no such reward to claim");
  }

  // apoc_state: what a control route set, else no final assault.
  auto st = apocStates.find(s.world);
  // The times in a stored state were fixed when it was set, so reading it again later gives the
  // same ones.
  a.data = st == apocStates.end() ? json{{"active", false}} : st->second;
  return a;
}

// Returns false and changes nothing when no upcoming step names the event.
bool WorldServer::moveEvent(const std::string& world, const std::string& event, std::int64_t byMs) {
  std::lock_guard lk(impl_->mu);
  bool known = false;
  for (const json& st : impl_->eventsOfL(world).value("upcoming", json::array()))
    known = known || evText(st, "event") == event;
  if (!known) return false;
  // Shifts add up: two calls with -1000 make -2000. A negative value brings the steps nearer, and
  // every step of that event moves by the same amount.
  impl_->eventShifts[{world, event}] += byMs;
  return true;
}

bool WorldServer::apocState(const std::string& world, const std::string& name) {
  std::lock_guard lk(impl_->mu);
  // An empty name clears the state and reports success even when none was set.
  if (name.empty()) {
    impl_->apocStates.erase(world);
    return true;
  }
  const json& all = impl_->eventsOfL(world).value("apoc", json::object());
  auto it = all.find(name);
  if (it == all.end()) return false;
  // Stamped with the present moment, not the world's start, so a step 5000 ms ahead lies 5000 ms
  // after this call. Setting the same name again starts its times afresh.
  impl_->apocStates[world] = evStamp(*it, impl_->opts.now());
  return true;
}

}  // namespace qm::peer
