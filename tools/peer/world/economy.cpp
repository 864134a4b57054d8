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
#include "world/impl.h"

#include <array>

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

}  // namespace qm::peer
