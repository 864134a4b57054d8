// The world's side of speed-ups: "item_use" {item, on_spot, entity, kind, n,
// spill} with a speed-up item (one whose inventory entry or id gives it
// minutes) brings one of the player's own timers forward, as a world server
// does. The item must be held, usable in this world ("limit" not 0), have a
// use left ("left" not 0) and, for a general speed-up, fit the minutes left
// in the period at its own size, whatever the world's speed makes it bring
// forward ("effective_seconds", its size divided by the world's speed for a
// general speed-up of a faster world). The kind names the timer: "build" a
// construction or upgrade ("ready_at"), "research" the armory's research,
// "train" the building's training queue, from the front, job after job.
// With "spill", what the timer did not need goes to the player's other
// timers of that kind, the soonest first (for training only when every job
// of both queues trains workers). The held count, uses and minutes go down
// and the answer is the inventory as "inventory" gives it.
#include "world/impl.h"

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t spInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// Minutes of a speed-up: its "minutes", else the general sizes by id.
std::int64_t spMinutes(const json& item) {
  if (const std::int64_t m = spInt(item, "minutes"); m > 0) return m;
  static const std::map<std::string, std::int64_t> sizes = {
      {"speedup_1m", 1}, {"speedup_10m", 10}, {"speedup_30m", 30}, {"speedup_1h", 60}, {"speedup_2h", 120}};
  auto it = sizes.find(item.value("id", std::string()));
  return it == sizes.end() ? 0 : it->second;
}

// The running jobs of a building (fixture times count from the world's epoch).
struct spJob {
  json j;
  std::int64_t at;
};
std::vector<spJob> spJobs(const json& e, std::int64_t epoch, std::int64_t now) {
  std::vector<spJob> out;
  if (auto js = e.find("jobs"); js != e.end() && js->is_array())
    for (const json& j : *js)
      if (const std::int64_t at = epoch + spInt(j, "ready_in_s") * 1000; at > now) out.push_back({j, at});
  return out;
}

}  // namespace

void WorldServer::Impl::speedupLimitsL(const Sock& s, json& item) const {
  if (spMinutes(item) <= 0) return;
  // A world that runs faster scales each general speed-up to its speed
  // (inventory.json's "world_speed", or as a test set it).
  std::int64_t speed = 1;
  if (auto w = worldSpeeds.find(s.world); w != worldSpeeds.end()) speed = w->second;
  else if (inventoryDef)
    if (auto ws = inventoryDef->find("world_speed"); ws != inventoryDef->end() && ws->is_object())
      speed = spInt(*ws, s.world.c_str());
  if (speed > 1 && !item.value("category", std::string()).empty() && spInt(item, "minutes") > 0)
    item["effective_seconds"] = spMinutes(item) * 60 / speed;
  const std::string id = item.value("id", std::string());
  if (auto u = speedupUses.find({s.world, s.account, id}); u != speedupUses.end() && spInt(item, "limit") > 0) {
    item["left"] = std::max<std::int64_t>(spInt(item, "left") - u->second, 0);
    item["used"] = spInt(item, "used") + u->second;
  }
  const std::string cat = item.value("category", std::string());
  if (auto m = speedupMinutes.find({s.world, s.account, cat});
      m != speedupMinutes.end() && !cat.empty() && spInt(item, "left_minutes") >= 0) {
    item["left_minutes"] = std::max<std::int64_t>(spInt(item, "left_minutes") - m->second, 0);
    item["used_minutes"] = spInt(item, "used_minutes") + m->second;
  }
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::speedupUseL(const Sock& s, const std::string& op,
                                                              const json& order) {
  PanelAnswer a;
  if (op != "item_use") return a;
  const std::string id = textOf(order, "item");
  const json* def = nullptr;
  if (inventoryDef)
    if (auto l = inventoryDef->find("items"); l != inventoryDef->end() && l->is_array())
      for (const json& it : *l)
        if (it.is_object() && it.value("id", std::string()) == id) def = &it;
  if (!def || spMinutes(*def) <= 0) return a;  // not a speed-up: another item's flow answers
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  if (!players.contains({s.world, s.account})) return refuse("not_joined", "world: you do not play in this world");

  // The item as this account sees it now.
  json item = *def;
  speedupLimitsL(s, item);
  const auto held = opts.heldItems ? opts.heldItems(s.account) : std::map<std::string, std::int64_t>{};
  const auto count = held.find(id);
  if (count == held.end() || count->second <= 0) return refuse("not_held", "world: you hold no such item");
  if (spInt(item, "limit") == 0) return refuse("not_in_world", "world: this item cannot be used in this world");
  const std::int64_t minutes = spMinutes(item);
  const std::string category = item.value("category", std::string());
  const bool counted = !category.empty() && spInt(item, "minutes") > 0 && spInt(item, "left_minutes") >= 0;
  if (counted && spInt(item, "left_minutes") < minutes)
    return refuse("minutes_limit", "world: not enough minutes are left in your speed-up limit");
  if (spInt(item, "left") == 0) return refuse("limit_reached", "world: no uses of this item are left in this period");

  if (std::string bad = badField(order, {{"kind", Field::text}, {"entity", Field::whole}, {"spill", Field::flag}}); !bad.empty())
    return PanelAnswer::malformed(bad);
  const std::string kind = textOf(order, "kind");
  if (kind != "build" && kind != "research" && kind != "train")
    return refuse("bad_request", "world: a speed-up is for \"build\", \"research\" or \"train\"");
  auto eid = intOf(order, "entity");
  WorldMap& map = mapOf(s.world);
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end() || textOf(it->second, "class") != "building")
    return refuse("not_found", "world: there is no such building");
  const auto me = static_cast<std::int64_t>(s.account);
  if (intOf(it->second, "owner").value_or(0) != me) return refuse("forbidden", "world: that building is not yours");

  const std::int64_t now = opts.now();
  const std::int64_t epoch = villageEpoch.try_emplace(s.world, now).first->second;
  // When a building's timer of this kind ends; 0 when none runs.
  auto endOf = [&](const json& e) -> std::int64_t {
    if (kind == "build") return spInt(e, "ready_at") > now ? spInt(e, "ready_at") : 0;
    std::int64_t end = kind == "research" && spInt(e, "research_at") > now ? spInt(e, "research_at") : 0;
    for (const spJob& j : spJobs(e, epoch, now))
      if ((kind == "research") == (textOf(j.j, "kind") == "research")) end = std::max(end, j.at);
    return end;
  };
  auto workersOnly = [&](const json& e) {
    auto jobs = spJobs(e, epoch, now);
    return !jobs.empty() && std::all_of(jobs.begin(), jobs.end(),
                                        [](const spJob& j) { return textOf(j.j, "kind") == "worker"; });
  };
  if (endOf(it->second) <= 0) return refuse("nothing_running", "world: nothing of that kind runs there");

  // Takes up to secs off one building's timer, front first; gives what it took.
  std::vector<std::uint64_t> advanced;  // the buildings whose queues it moved on
  auto advance = [&](std::uint64_t bid, json& e, std::int64_t secs) -> std::int64_t {
    const std::int64_t used = std::min(secs, (endOf(e) - now + 999) / 1000);
    if (used <= 0) return 0;
    json patch{{"id", bid}};
    if (kind == "build") {
      patch["ready_at"] = std::max(now, spInt(e, "ready_at") - used * 1000);
    } else {
      if (kind == "research" && spInt(e, "research_at") > now)
        patch["research_at"] = std::max(now, spInt(e, "research_at") - used * 1000);
      json kept = json::array();
      for (spJob& j : spJobs(e, epoch, now)) {
        const bool mine = (kind == "research") == (textOf(j.j, "kind") == "research");
        const std::int64_t at = mine ? j.at - used * 1000 : j.at;
        // One the speed-up finishes ends now, and is delivered below.
        j.j["ready_in_s"] = at <= now ? (now - epoch) / 1000 : (at - epoch + 999) / 1000;
        kept.push_back(std::move(j.j));
      }
      patch["jobs"] = kept;
      patch["queue"] = kept.size();
    }
    Changed c;
    if (applyChangeL(s.world, "change", patch, c)) a.changed.push_back(std::move(c));
    if (kind != "build") advanced.push_back(bid);
    return used;
  };

  const std::int64_t effective = spInt(item, "effective_seconds");
  const std::int64_t step = effective > 0 ? effective : minutes * 60;
  std::int64_t rest = step - advance(it->first, it->second, step);
  const bool spill = boolOf(order, "spill") && (kind != "train" || workersOnly(it->second));
  if (spill && rest > 0) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> others;  // end, id
    for (auto& [oid, o] : map.entities)
      if (oid != it->first && textOf(o, "class") == "building" && intOf(o, "owner").value_or(0) == me &&
          endOf(o) > 0 && (kind != "train" || workersOnly(o)))
        others.push_back({endOf(o), oid});
    std::sort(others.begin(), others.end());
    for (auto& [end, oid] : others) {
      if (rest <= 0) break;
      rest -= advance(oid, map.entities.at(oid), rest);
    }
  }

  // What the speed-up finished is delivered now.
  for (std::uint64_t bid : advanced) deliverJobsNowL(s.world, bid);
  if (opts.grantItem) opts.grantItem(s.account, id, -1);
  ++speedupUses[{s.world, s.account, id}];
  if (counted) speedupMinutes[{s.world, s.account, category}] += minutes;
  PanelAnswer inv = storeOpL(s, "inventory", json::object());
  a.data = std::move(inv.data);
  return a;
}

void WorldServer::worldSpeed(const std::string& world, int speed) {
  std::lock_guard lk(impl_->mu);
  impl_->worldSpeeds[world] = std::max(speed, 1);
}

}  // namespace qm::peer
