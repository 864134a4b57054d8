// The economy's fields of the player record on the world side. Payouts fall
// at whole multiples of the record's "payout_every_s" on the peer's clock, so
// "payout_next_ms" is the next one after now. A record's "hunger" (the
// fixture's own key, never sent) gives the troops' hunger: "daily" food over
// a "period" in seconds, charged at the start of each period, and "energy"
// per "tick" seconds while they recharge, charged each tick; the record then
// carries the real fields with the latest charge's moment.
//
// "cancel_queue" {"entity", "ready_at"} takes a job out of the player's own
// building's queue and refunds what it cost (the cost the job recorded when
// it was ordered; a fixture job may carry its "cost" too), with the room it
// took and, for a settler, the count in training; the later jobs move up by
// its time. An armory's research is cancelled the same way (its rows as
// "queue" lists them), its cost refunded. A job that is not there (any more)
// is refused "queue_changed".
//
// And what the world does with what it accepted, as time passes: training jobs
// whose time is over leave their building's queue and bring what was paid
// for, and each resource collection pays what the player's sites make.
//
// A job's "ready_in_s" counts from the world's epoch (villageEpoch), as the
// queue orders write it; a world whose timers have not started yet has no
// job that could be over. A finished job brings, by its "kind":
// - "worker" (type 1..4): one idle worker of that kind, in the player's pool
//   and in the village whose castle area holds the building;
// - "settler": one settler ready in the castle, no longer in training;
// - "unit": the troop, a map entity of the player's on the nearest free cell
//   beside the building, with the catalog's hit points and energy;
// - "research": the technology known in the castle of the area.
//
// A collection falls at each whole multiple of the record's "payout_every_s"
// on the peer's clock, as "payout_next_ms" tells the client. It pays, for
// each resource, one interval's worth of what the client's income tip
// shows: the record's working workers at the rule book's base rate, the
// bonus nodes and the water of the player's finished sites with workers,
// less the empire's tax; a stock grows no further than "max_storage" (one
// already above it keeps what it has). The first collection a player is
// seen at starts the count: nothing is paid for the time before it.
#include "world/impl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t econWhole(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The latest multiple of the period at or before now (the period in seconds, above 0).
std::int64_t econLastCharge(std::int64_t now, std::int64_t periodS) {
  const std::int64_t p = periodS * 1000;
  std::int64_t at = now - now % p;
  if (at > now) at -= p;
  return at;
}

std::string econOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}
std::string econRefused(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}

constexpr const char* kEconRes[4] = {"food", "iron", "gold", "wood"};

}  // namespace

std::optional<Outbox> WorldServer::Impl::economyOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const json& id, const json& m) {
  if (op != "cancel_queue") return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, econRefused(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = pit->second;
  auto eid = intOf(m, "entity");
  auto readyAt = intOf(m, "ready_at");
  if (!eid || !readyAt) return refuse("bad_request", "world: a job is named by \"entity\" and \"ready_at\"");
  WorldMap& map = mapOf(s.world);
  auto it = *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end() || textOf(it->second, "class") != "building")
    return refuse("not_found", "world: there is no such building");
  json& e = it->second;
  if (intOf(e, "owner").value_or(0) != static_cast<std::int64_t>(s.account))
    return refuse("forbidden", "world: that building is not yours");

  const std::int64_t now = opts.now();
  const std::int64_t epoch = villageEpoch.try_emplace(s.world, now).first->second;
  // What is over by now is delivered before the queue is rewritten.
  deliverJobsNowL(s.world, it->first);
  // The jobs still running, oldest first, with their end times.
  struct job {
    json j;
    std::int64_t at;
  };
  std::vector<job> jobs;
  if (auto js = e.find("jobs"); js != e.end() && js->is_array())
    for (const json& j : *js) {
      const std::int64_t at = epoch + intOf(j, "ready_in_s").value_or(0) * 1000;
      if (at > now) jobs.push_back({j, at});
    }
  std::size_t k = 0;
  while (k < jobs.size() && jobs[k].at != *readyAt) ++k;
  if (k == jobs.size()) {
    // Not a training job: an armory's research, or nothing that ends then.
    json refund;
    std::vector<Changed> changed;
    if (!cancelResearchL(s.world, it->first, *readyAt, refund, changed)) {
      Outbox out{{sid, econRefused(id, "queue_changed", "world: the queue changed meanwhile: nothing was removed")}};
      for (auto& o : pushChangesL(s.world, changed, false)) out.push_back(std::move(o));
      return out;
    }
    for (const char* r : kEconRes) player[r] = intOf(player, r).value_or(0) + intOf(refund, r).value_or(0);
    Outbox out{{sid, econOk(id, {{"refund", refund}})}};
    for (auto& o : pushChangesL(s.world, changed, false)) out.push_back(std::move(o));
    return out;
  }

  const job gone = jobs[k];
  const std::int64_t started = k == 0 ? now : std::max(now, jobs[k - 1].at);
  const std::int64_t took = std::max<std::int64_t>(gone.at - started, 0);
  json kept = json::array();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (i == k) continue;
    json j = jobs[i].j;
    const std::int64_t at = i > k ? jobs[i].at - took : jobs[i].at;
    j["ready_in_s"] = (at - epoch + 999) / 1000;
    kept.push_back(std::move(j));
  }
  json refund = json::object();
  const json cost = gone.j.value("cost", json::object());
  for (const char* r : kEconRes) {
    const std::int64_t back = cost.is_object() ? std::max<std::int64_t>(intOf(cost, r).value_or(0), 0) : 0;
    refund[r] = back;
    player[r] = intOf(player, r).value_or(0) + back;
  }
  const std::string kind = textOf(gone.j, "kind");
  if (kind != "research") player["pop"] = std::max<std::int64_t>(intOf(player, "pop").value_or(0) - 1, 0);
  if (kind == "settler")
    player["settlers_training"] = std::max<std::int64_t>(intOf(player, "settlers_training").value_or(0) - 1, 0);

  Outbox out{{sid, econOk(id, {{"refund", refund}})}};
  json patch{{"id", it->first}, {"jobs", kept}, {"queue", kept.size()}};
  Changed c;
  if (applyChangeL(s.world, "change", patch, c))
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
  return out;
}

void WorldServer::Impl::economyFieldsL(json& rec) const {
  const std::int64_t now = opts.now();
  const std::int64_t every = econWhole(rec, "payout_every_s");
  if (every > 0 && every <= 366LL * 86400) rec["payout_next_ms"] = econLastCharge(now, every) + every * 1000;
  auto h = rec.find("hunger");
  if (h == rec.end()) return;
  if (h->is_object()) {
    const std::int64_t daily = econWhole(*h, "daily"), period = econWhole(*h, "period");
    const std::int64_t energy = econWhole(*h, "energy"), tick = econWhole(*h, "tick");
    if (daily > 0 && period > 0 && period <= 366LL * 86400) {
      rec["hunger_daily"] = daily;
      rec["hunger_period"] = period;
      rec["hunger_daily_at"] = econLastCharge(now, period);
    }
    if (energy > 0 && tick > 0 && tick <= 86400) {
      rec["hunger_energy"] = energy;
      rec["hunger_energy_tick"] = tick;
      rec["hunger_energy_at"] = econLastCharge(now, tick);
    }
  }
  rec.erase("hunger");
}

bool WorldServer::moveJobs(const std::string& world, std::uint64_t entity, std::int64_t seconds) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    WorldMap& map = impl_->mapOf(world);
    auto it = map.entities.find(entity);
    if (it == map.entities.end()) return false;
    auto js = it->second.find("jobs");
    if (js == it->second.end() || !js->is_array() || js->empty()) return false;
    json jobs = *js;
    for (json& j : jobs)
      if (j.is_object()) j["ready_in_s"] = intOf(j, "ready_in_s").value_or(0) + seconds;
    Impl::Changed c;
    if (!impl_->applyChangeL(world, "change", json{{"id", entity}, {"jobs", jobs}}, c)) return false;
    out = impl_->pushChangesL(world, {c}, false);
  }
  impl_->post(std::move(out));
  return true;
}

namespace {

// The production sites by role and the slot of the resource each makes.
constexpr std::pair<const char*, int> kSiteSlots[4] = {{"windmill", 0}, {"iron_mine", 1}, {"gold_mine", 2}, {"sawmill", 3}};
// Collections paid at once at most, when the clock jumps far ahead.
constexpr std::int64_t kMostCollections = 144;

std::int64_t jInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// A list of integers of the record (missing entries are 0), at least n long.
json intList(const json& j, const char* key, std::size_t n) {
  json out = json::array();
  if (auto it = j.find(key); it != j.end() && it->is_array())
    for (const json& v : *it) out.push_back(v.is_number_integer() ? v.get<std::int64_t>() : 0);
  while (out.size() < n) out.push_back(0);
  return out;
}

void addAt(json& j, const char* key, std::size_t slot, std::int64_t by) {
  json l = intList(j, key, 4);
  l[slot] = l[slot].get<std::int64_t>() + by;
  j[key] = std::move(l);
}

}  // namespace

Outbox WorldServer::Impl::recordsToL(const std::string& world, const std::set<std::uint64_t>& owners) {
  Outbox out;
  for (std::uint64_t owner : owners)
    for (const auto& [sid, s] : socks)
      if (!s.replaced && s.world == world && s.account == owner)
        out.push_back({sid, json{{"type", "me"}, {"player", meRecordL(world, owner)}}.dump()});
  return out;
}

bool WorldServer::Impl::deliverJobsL(const std::string& world, std::uint64_t building, std::vector<Changed>& changed,
                                     std::set<std::uint64_t>& owners) {
  auto ep = villageEpoch.find(world);
  if (ep == villageEpoch.end()) return false;
  WorldMap& map = mapOf(world);
  auto it = map.entities.find(building);
  if (it == map.entities.end() || textOf(it->second, "class") != "building") return false;
  auto js = it->second.find("jobs");
  if (js == it->second.end() || !js->is_array() || js->empty()) return false;
  const std::int64_t now = opts.now(), epoch = ep->second;
  json kept = json::array();
  std::vector<json> over;
  for (const json& j : *js) (epoch + jInt(j, "ready_in_s") * 1000 <= now ? over : kept.get_ref<json::array_t&>()).push_back(j);
  if (over.empty()) return false;

  const json e = it->second;
  const std::int64_t owner = jInt(e, "owner");
  Changed c;
  if (applyChangeL(world, "change", json{{"id", building}, {"jobs", kept}, {"queue", kept.size()}}, c))
    changed.push_back(std::move(c));
  auto pit = players.find({world, static_cast<std::uint64_t>(std::max<std::int64_t>(owner, 0))});
  const auto castle = castleOfL(world, owner, jInt(e, "x"), jInt(e, "y"));
  const int radius = castleRadiusL(world);

  for (const json& job : over) {
    const std::string kind = textOf(job, "kind");
    const std::int64_t type = jInt(job, "type");
    if (kind == "worker" && pit != players.end()) {
      const int slot = workerSlotOf(type);
      if (slot < 0) continue;
      json& p = pit->second;
      addAt(p, "idle_workers", static_cast<std::size_t>(slot), 1);
      if (auto vs = p.find("villages"); vs != p.end() && vs->is_array())
        for (json& v : *vs)
          if (std::abs(jInt(v, "x") - jInt(e, "x")) <= radius && std::abs(jInt(v, "y") - jInt(e, "y")) <= radius) {
            addAt(v, "idle", static_cast<std::size_t>(slot), 1);
            break;
          }
    } else if (kind == "settler") {
      if (pit != players.end())
        pit->second["settlers_training"] = std::max<std::int64_t>(jInt(pit->second, "settlers_training") - 1, 0);
      // The castle that trained it holds it ready.
      const json& now_ = map.entities[building];
      Changed s;
      if (applyChangeL(world, "change", json{{"id", building}, {"ready_settlers", jInt(now_, "ready_settlers") + 1}}, s))
        changed.push_back(std::move(s));
    } else if (kind == "research") {
      if (!castle) continue;
      json& ce = map.entities[*castle];
      json techs = ce.value("techs", json::array()), researching = json::array();
      if (std::find(techs.begin(), techs.end(), json(type)) == techs.end()) techs.push_back(type);
      for (const json& r : ce.value("researching", json::array()))
        if (r != json(type)) researching.push_back(r);
      Changed t;
      if (applyChangeL(world, "change", json{{"id", *castle}, {"techs", techs}, {"researching", researching}}, t))
        changed.push_back(std::move(t));
    } else if (kind == "unit") {
      const json* unit = nullptr;
      if (catalog && catalog->contains("objects"))
        for (const json& o : (*catalog)["objects"])
          if (o.is_object() && jInt(o, "id") == type) unit = &o;
      if (!unit) continue;
      const json stats = unit->value("stats", json::object());
      // The nearest cell beside the building that nothing stands on.
      std::set<std::pair<std::int64_t, std::int64_t>> taken;
      for (const auto& [id, x] : map.entities)
        if (x.contains("x") && x.contains("y")) taken.insert({jInt(x, "x"), jInt(x, "y")});
      std::optional<std::pair<std::int64_t, std::int64_t>> at;
      const std::int64_t bx = jInt(e, "x"), by = jInt(e, "y");
      for (std::int64_t r = 1; r <= 4 && !at; ++r)
        for (std::int64_t dy = -r; dy <= r && !at; ++dy)
          for (std::int64_t dx = -r; dx <= r && !at; ++dx) {
            if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
            const std::int64_t x = bx + dx, y = by + dy;
            if (x < 0 || y < 0 || x >= map.width || y >= map.height || taken.contains({x, y})) continue;
            at = std::pair{x, y};
          }
      if (!at) at = std::pair{bx, by};
      const std::int64_t hp = std::max<std::int64_t>(jInt(stats, "max_hp"), 1);
      const std::int64_t energy = std::max<std::int64_t>(jInt(stats, "max_energy"), 0);
      const std::uint64_t nid = (map.entities.empty() ? 0 : map.entities.rbegin()->first) + 1;
      json u = {{"id", nid},          {"type", type}, {"class", "unit"},   {"owner", owner},   {"x", at->first},
                {"y", at->second},    {"hp", hp},     {"max_hp", hp},      {"level", 1},       {"upkeep", 1},
                {"energy", energy},   {"max_energy", energy}, {"xp", 0}};
      Changed n;
      if (applyChangeL(world, "build", u, n)) changed.push_back(std::move(n));
    }
  }
  if (owner > 0) owners.insert(static_cast<std::uint64_t>(owner));
  return true;
}

void WorldServer::Impl::deliverJobsNowL(const std::string& world, std::uint64_t building) {
  std::vector<Changed> changed;
  std::set<std::uint64_t> owners;
  if (!deliverJobsL(world, building, changed, owners)) return;
  Outbox told = pushChangesL(world, changed, false);
  for (auto& o : recordsToL(world, owners)) told.push_back(std::move(o));
  post(std::move(told));
}

Outbox WorldServer::Impl::jobsDoneL() {
  Outbox out;
  for (auto& [world, map] : maps) {
    if (!villageEpoch.contains(world)) continue;
    std::vector<std::uint64_t> busy;
    for (const auto& [id, e] : map.entities)
      if (auto js = e.find("jobs"); js != e.end() && js->is_array() && !js->empty()) busy.push_back(id);
    std::vector<Changed> changed;
    std::set<std::uint64_t> owners;
    for (std::uint64_t id : busy) deliverJobsL(world, id, changed, owners);
    if (changed.empty() && owners.empty()) continue;
    for (auto& o : pushChangesL(world, changed, false)) out.push_back(std::move(o));
    for (auto& o : recordsToL(world, owners)) out.push_back(std::move(o));
  }
  return out;
}

Outbox WorldServer::Impl::payoutsDueL() {
  Outbox out;
  const std::int64_t now = opts.now();
  std::map<std::string, std::set<std::uint64_t>> paid;
  for (auto& [key, player] : players) {
    const std::int64_t every = jInt(player, "payout_every_s");
    if (every <= 0 || every > 366LL * 86400) continue;
    const std::int64_t period = every * 1000;
    std::int64_t boundary = now - now % period;
    if (boundary > now) boundary -= period;
    auto [last, fresh] = paidThrough.try_emplace(key, boundary);
    if (fresh || boundary <= last->second) continue;
    const std::int64_t times = std::min((boundary - last->second) / period, kMostCollections);
    last->second = boundary;

    const auto& [world, account] = key;
    const json book = bookOfL(world);
    const json coll = book.value("economy", json::object()).value("collection", json::object());
    const std::int64_t interval = jInt(coll, "interval_seconds"), divisor = jInt(coll, "divisor");
    if (interval <= 0 || divisor <= 0) continue;
    const double base = static_cast<double>(jInt(coll, "base_per_worker"));
    const json mult = coll.value("bonus_multiplier", json::object());
    const double waterPct = static_cast<double>(std::max<std::int64_t>(jInt(coll, "water_bonus_pct"), 0));
    const bool waterOn = waterPct > 0 && jInt(coll, "water_bonus_radius") > 0;
    const json waterRoles = coll.value("water_bonus_roles", json::array());

    // One interval's make of each resource: the workers at the base rate,
    // then each finished site's nodes and water.
    std::array<double, 4> make{};
    const json working = intList(player, "working_workers", 4);
    for (std::size_t i = 0; i < 4; ++i) make[i] = static_cast<double>(working[i].get<std::int64_t>()) * base;
    for (const auto& [id, e] : mapOf(world).entities) {
      if (jInt(e, "owner") != static_cast<std::int64_t>(account) || textOf(e, "class") != "building") continue;
      if (jInt(e, "ready_at") > now) continue;
      const std::int64_t workers = jInt(e, "workers");
      if (workers <= 0) continue;
      const std::string role = roleOfL(jInt(e, "type"));
      for (const auto& [r, slot] : kSiteSlots) {
        if (role != r) continue;
        const double nodes = static_cast<double>(workers) * static_cast<double>(jInt(e, "bonus")) *
                             static_cast<double>(jInt(mult, kEconRes[slot]));
        make[static_cast<std::size_t>(slot)] += nodes;
        const bool wet = waterOn && boolOf(e, "water") &&
                         std::find(waterRoles.begin(), waterRoles.end(), json(role)) != waterRoles.end();
        if (wet) make[static_cast<std::size_t>(slot)] += (static_cast<double>(workers) * base + nodes) * waterPct / 100;
      }
    }
    const json tax = intList(player, "empire_tax_pct", 4);
    const std::int64_t storage = jInt(player, "max_storage");
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
      const double share = make[i] / static_cast<double>(divisor) * static_cast<double>(every) /
                           static_cast<double>(interval) *
                           (100.0 - static_cast<double>(std::clamp<std::int64_t>(tax[i].get<std::int64_t>(), 0, 100))) / 100;
      const std::int64_t gain = static_cast<std::int64_t>(std::floor(std::min(share * static_cast<double>(times), 1e15)));
      if (gain <= 0) continue;
      const std::int64_t have = jInt(player, kEconRes[i]);
      const std::int64_t room = std::max(have, storage);
      const std::int64_t next = have >= room ? have : have + std::min(gain, room - have);
      if (next != have) player[kEconRes[i]] = next, any = true;
    }
    if (any) paid[world].insert(account);
  }
  for (const auto& [world, owners] : paid)
    for (auto& o : recordsToL(world, owners)) out.push_back(std::move(o));
  return out;
}

}  // namespace qm::peer
