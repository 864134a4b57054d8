// The world server's orders behind a building's action column: its job
// queue ("queue"), upgrading ("upgrade"), training workers, settlers and
// troops ("train_worker", "train_settler", "train"), putting workers to work
// ("workers") and the activity log of a unit or building ("activity").
//
// Every order is checked as the world server checks it: the asker plays in
// the world, the thing is theirs (the log may also be read by staff with
// two-factor sign-in who are super administrators or hold role level 2 in
// this world), the catalog knows it, the stock pays for it and the queue or
// the site has room. An upgrade also waits while the building's queue holds
// jobs, while it researches, and while a keeper's ritual uses it as its gate.
// Costs are debited from the player's record; the player record is pushed
// again when the client asks for it ("me").
//
// Jobs live in the entity's "jobs" list as the map fixture writes them:
// "ready_in_s" counts from the world's first overview or queue answer, the
// epoch that "village_overview" uses too, so both orders see the same jobs.
// An armory's rows are its research ("research", "research_queue").
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr int kLogKept = 10;  // events kept per thing
constexpr int kLogDays = 3;   // days they are kept

std::string qOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}
std::string qRefuse(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}
std::int64_t qInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// The worker kinds 1..4: their price key, the slot of the player's worker
// arrays and the building role they work at.
struct workerKind {
  const char* key;
  int slot;
  const char* site;
  const char* name;
};
constexpr workerKind kWorkers[4] = {{"farmer", 0, "windmill", "Farmer"},
                                    {"gold_miner", 2, "gold_mine", "Gold miner"},
                                    {"iron_miner", 1, "iron_mine", "Iron miner"},
                                    {"lumberjack", 3, "sawmill", "Lumberjack"}};

const char* const kRes[4] = {"food", "iron", "gold", "wood"};

// An integer list of four entries of the player's record.
std::array<std::int64_t, 4> fourOf(const json& player, const char* key) {
  std::array<std::int64_t, 4> out{};
  if (auto it = player.find(key); it != player.end() && it->is_array())
    for (std::size_t i = 0; i < 4 && i < it->size(); ++i)
      if ((*it)[i].is_number_integer()) out[i] = (*it)[i].get<std::int64_t>();
  return out;
}

// base × ((100 + pct) / 100)^n, rounded up to a multiple of step.
std::int64_t grownPrice(std::int64_t base, std::int64_t pct, std::int64_t n, std::int64_t step) {
  if (step <= 0) step = 1;
  long double v = static_cast<long double>(base);
  for (std::int64_t i = 0; i < n && v < 1e15L; ++i) v = v * static_cast<long double>(100 + pct) / 100;
  const long double q = std::ceil(v / static_cast<long double>(step) - 1e-9L);
  return static_cast<std::int64_t>(std::min(q * static_cast<long double>(step), 1e15L));
}

}  // namespace

// A cost object {food, iron, gold, wood}; missing amounts are 0.
std::array<std::int64_t, 4> resourceCost(const json& c) {
  std::array<std::int64_t, 4> out{};
  if (!c.is_object()) return out;
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = std::max<std::int64_t>(intOf(c, kRes[i]).value_or(0), 0);
  return out;
}

// The shortfalls in the order gold, wood, iron, food; empty when paid.
std::string resourceShortfall(const json& player, const std::array<std::int64_t, 4>& cost) {
  std::string out;
  for (int i : {2, 3, 1, 0}) {
    const std::int64_t lack = cost[static_cast<std::size_t>(i)] - intOf(player, kRes[i]).value_or(0);
    if (lack <= 0) continue;
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", lack, kRes[i]);
  }
  return out;
}

int workerSlotOf(std::int64_t kind) { return kind >= 1 && kind <= 4 ? kWorkers[kind - 1].slot : -1; }

void debitResources(json& player, const std::array<std::int64_t, 4>& cost) {
  for (int i = 0; i < 4; ++i) player[kRes[i]] = intOf(player, kRes[i]).value_or(0) - cost[static_cast<std::size_t>(i)];
}


namespace {

// An armory's research places at a level: the rule book's "research_places" by level, else 1.
int researchPlaces(const json& training, int level) {
  auto p = training.find("research_places");
  if (p == training.end() || !p->is_array() || p->empty()) return 1;
  const json& v = (*p)[std::min<std::size_t>(std::size_t(std::max(level, 1)), p->size()) - 1];
  return v.is_number_integer() ? std::max(v.get<int>(), 1) : 1;
}

}  // namespace

void WorldServer::Impl::noteActivityL(const std::string& world, std::uint64_t entity, std::string text) {
  auto& log = activityLogs[{world, entity}];
  log.push_back({opts.now(), std::move(text)});
  while (log.size() > static_cast<std::size_t>(kLogKept)) log.erase(log.begin());
}

std::optional<Outbox> WorldServer::Impl::queueOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                     const json& id, const json& m) {
  if (op != "queue" && op != "upgrade" && op != "train_worker" && op != "train_settler" && op != "workers" &&
      op != "train" && op != "activity")
    return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, qRefuse(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = pit->second;
  WorldMap& map = mapOf(s.world);
  const std::int64_t now = opts.now();
  const auto me = static_cast<std::int64_t>(s.account);
  const json book = bookOfL(s.world);
  auto rule = [&](const char* section, const char* key) -> std::int64_t {
    auto sec = book.find(section);
    return sec != book.end() && sec->is_object() ? qInt(*sec, key) : 0;
  };
  const json& training = book.contains("training") && book["training"].is_object() ? book["training"] : json::object();

  auto eid = intOf(m, "entity");
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
  json& e = it->second;
  const std::uint64_t entityID = it->first;
  const bool own = intOf(e, "owner") == me;

  // The catalog object of the thing and its role.
  const json* object = nullptr;
  if (catalog && catalog->contains("objects"))
    for (const json& o : (*catalog)["objects"])
      if (o.is_object() && qInt(o, "id") == qInt(e, "type")) object = &o;
  const std::string role = object ? textOf(*object, "role") : "";

  auto note = [&](std::string text) { noteActivityL(s.world, entityID, std::move(text)); };

  if (op == "activity") {
    const std::string cls = textOf(e, "class");
    if (cls != "unit" && cls != "building") return refuse("not_found", "world: there is no such thing");
    // The owner, or staff with two-factor sign-in who are super
    // administrators or hold exactly role level 2 here.
    if (!own && !staffReader(s.who, s.world)) return refuse("forbidden", "world: that log is not yours to read");
    // A world that keeps no activity still answers, with "enabled" off.
    json lines = json::array();
    {
      if (auto f = e.find("activity_log"); f != e.end() && f->is_array())
        for (const json& l : *f) lines.push_back({{"at", now - qInt(l, "ago_s") * 1000}, {"text", textOf(l, "text")}});
      for (const auto& [at, text] : activityLogs[{s.world, entityID}]) lines.push_back({{"at", at}, {"text", text}});
      std::stable_sort(lines.begin(), lines.end(),
                       [](const json& a, const json& b) { return a.value("at", 0LL) > b.value("at", 0LL); });
      if (lines.size() > static_cast<std::size_t>(kLogKept)) lines.erase(lines.begin() + kLogKept, lines.end());
    }
    std::string name = textOf(e, "name");
    if (name.empty() && object) name = textOf(*object, "name");
    return Outbox{{sid, qOk(id, {{"entity", entityID}, {"name", name}, {"kept", kLogKept}, {"days", kLogDays},
                                 {"enabled", activityKept}, {"lines", lines}})}};
  }

  if (textOf(e, "class") != "building" || !object) return refuse("not_found", "world: there is no such building");
  // Staff who finish others' jobs read their queues (super administrators
  // with two-factor sign-in, as for every staff power); nothing else.
  const bool staffReads = op == "queue" && staffMay(s.who, s.world, kSuperAdminOnly);
  if (!own && !staffReads) return refuse("forbidden", "world: that building is not yours");

  // The jobs that have not finished yet, with their ready times; those that
  // have are delivered first, so that rewriting the queue drops none unpaid.
  auto [epochIt, fresh] = villageEpoch.try_emplace(s.world, now);
  const std::int64_t epoch = epochIt->second;
  deliverJobsNowL(s.world, entityID);
  auto jobsNow = [&] {
    json out = json::array();
    if (auto j = e.find("jobs"); j != e.end() && j->is_array())
      for (const json& job : *j) {
        const std::int64_t at = epoch + qInt(job, "ready_in_s") * 1000;
        if (at > now) {
          json j{{"kind", textOf(job, "kind")}, {"type", qInt(job, "type")}, {"ready_at", at}};
          if (auto c = job.find("cost"); c != job.end()) j["cost"] = *c;  // what it cost, refunded on cancelling
          out.push_back(std::move(j));
        }
      }
    return out;
  };
  const int level = static_cast<int>(std::max<std::int64_t>(qInt(e, "level"), 1));
  const int slots = role == "castle"   ? static_cast<int>(rule("training", "max_castle_queue"))
                    : role == "armory" ? researchPlaces(training, level)
                                       : static_cast<int>(rule("training", "max_queue") +
                                                          (level - 1) * rule("training", "queue_per_level"));
  // Changes the entity and tells those who see it.
  Outbox out;
  auto patch = [&](json p) {
    p["id"] = entityID;
    Changed c;
    if (applyChangeL(s.world, "change", p, c))
      for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
  };
  // Puts a job of this many seconds at the end of the queue, with what it cost.
  auto addJob = [&](const std::string& kind, std::int64_t type, std::int64_t seconds,
                    const std::array<std::int64_t, 4>& paid) {
    json jobs = jobsNow();
    const std::int64_t start = jobs.empty() ? now : std::max(now, jobs.back().value("ready_at", now));
    const std::int64_t at = start + std::max<std::int64_t>(seconds, 1) * 1000;
    json kept = json::array();
    for (const json& j : jobs) {
      json k{{"kind", j["kind"]}, {"type", j["type"]}, {"ready_in_s", (j.value("ready_at", now) - epoch + 999) / 1000}};
      if (j.contains("cost")) k["cost"] = j["cost"];
      kept.push_back(std::move(k));
    }
    json cost = json::object();
    for (int i = 0; i < 4; ++i) cost[kRes[i]] = paid[static_cast<std::size_t>(i)];
    kept.push_back({{"kind", kind}, {"type", type}, {"ready_in_s", (at - epoch + 999) / 1000}, {"cost", cost}});
    patch({{"jobs", kept}, {"queue", kept.size()}});
  };
  auto queueFull = [&] { return static_cast<int>(jobsNow().size()) >= slots; };
  auto underWay = [&] { return qInt(e, "ready_at") > now; };

  // The castle's stored troops, their relative times made absolute on first read.
  auto storedNow = [&] {
    auto sit = e.find("stored");
    if (sit == e.end() || !sit->is_array()) return json::array();
    json& st = *sit;
    for (json& t : st)
      if (auto in = intOf(t, "expires_in_s")) {
        t["stored_at"] = now;
        t["expires_at"] = now + *in * 1000;
        t.erase("expires_in_s");
      }
    return st;
  };
  if (op == "queue") {
    // An armory's queue is its research.
    json jobs = jobsNow();
    for (const json& r : researchRows(e, now)) jobs.push_back(r);
    const int memberSlots = static_cast<int>(intOf(e, "member_slots").value_or(slots));
    return Outbox{{sid, qOk(id, {{"items", jobs},
                                 {"now", now},
                                 {"ready_settlers", qInt(e, "ready_settlers")},
                                 {"slots", slots},
                                 {"member_slots", std::max(memberSlots, slots)},
                                 {"stored", storedNow()}})}};
  }

  if (op == "upgrade") {
    if (underWay()) return refuse("busy", "world: that building is still being built");
    const json* steps = nullptr;
    if (catalog && catalog->contains("upgrades") && (*catalog)["upgrades"].contains(role))
      steps = &(*catalog)["upgrades"][role];
    if (!steps || !steps->is_array() || level >= 3 || static_cast<std::size_t>(level - 1) >= steps->size())
      return refuse("max_level", "world: that building cannot be upgraded further");
    const json& step = (*steps)[static_cast<std::size_t>(level - 1)];
    // A step's technology must be known at a castle of the owner's whose area holds the building.
    if (const std::int64_t tech = qInt(step, "tech"); tech != 0) {
      const int radius = static_cast<int>(rule("castle", "radius"));
      bool known = false;
      for (const auto& [cid, c] : map.entities)
        if (textOf(c, "class") == "building" && intOf(c, "owner") == me && map.castleTypes.contains(qInt(c, "type")) &&
            std::abs(qInt(c, "x") - qInt(e, "x")) <= radius && std::abs(qInt(c, "y") - qInt(e, "y")) <= radius)
          if (auto t = c.find("techs"); t != c.end() && t->is_array())
            for (const json& v : *t) known = known || (v.is_number_integer() && v.get<std::int64_t>() == tech);
      if (!known) return refuse("needs_tech", "world: that upgrade needs a technology your castle lacks");
    }
    if (ritualGateL(s.world, static_cast<std::int64_t>(entityID), now))
      return refuse("locked", "world: a keeper's ritual is using this gate");
    if (!jobsNow().empty()) return refuse("busy", "world: training is in progress: wait for the queue to finish or cancel it");
    if (!researchRows(e, now).empty())
      return refuse("busy", "world: research is in progress: wait for it and its queue to finish or cancel them");
    const auto cost = resourceCost(step.value("cost", json::object()));
    if (auto lack = resourceShortfall(player, cost); !lack.empty())
      return refuse("not_enough", fmt::format("world: you need {} more", lack));
    debitResources(player, cost);
    note(fmt::format("Upgrade to level {} started.", level + 1));
    Outbox first{{sid, qOk(id, {{"level", level + 1}})}};
    patch({{"level", level + 1}, {"ready_at", now + std::max<std::int64_t>(qInt(step, "seconds"), 1) * 1000}});
    if (const std::int64_t dev = developmentOfL(s.world, role); dev > 0) developmentDue[{s.world, entityID}] += dev;
    first.insert(first.end(), out.begin(), out.end());
    return first;
  }

  if (op == "workers") {
    int kind = 0;
    for (int k = 0; k < 4; ++k)
      if (role == kWorkers[k].site) kind = k + 1;
    if (kind == 0) return refuse("not_a_site", "world: nobody works at that building");
    auto n = intOf(m, "n");
    const auto& w = kWorkers[kind - 1];
    std::int64_t cap = 0;
    if (auto ws = book.find("buildings"); ws != book.end() && ws->contains("work_slots") && ws->at("work_slots").is_array()) {
      const json& list = ws->at("work_slots");
      if (!list.empty()) cap = list[std::min<std::size_t>(static_cast<std::size_t>(std::min(level, 3) - 1), list.size() - 1)].get<std::int64_t>();
    }
    if (!n || *n < 0 || *n > cap)
      return refuse("bad_count", fmt::format("world: this site takes 0 to {} workers", cap));
    const std::int64_t at = qInt(e, "workers"), d = *n - at;
    // The idle workers of the village whose castle area holds the site.
    json* village = nullptr;
    const int radius = static_cast<int>(rule("castle", "radius"));
    if (auto vs = player.find("villages"); vs != player.end() && vs->is_array())
      for (json& v : *vs)
        if (std::abs(qInt(v, "x") - qInt(e, "x")) <= radius && std::abs(qInt(v, "y") - qInt(e, "y")) <= radius) {
          village = &v;
          break;
        }
    // A player whose record keeps no villages has one pool of idle workers,
    // as the castle panel counts them.
    const bool pooled = !village && (!player.contains("villages") || !player["villages"].is_array() ||
                                     player["villages"].empty());
    const std::int64_t idle = village  ? fourOf(*village, "idle")[static_cast<std::size_t>(w.slot)]
                              : pooled ? fourOf(player, "idle_workers")[static_cast<std::size_t>(w.slot)]
                                       : 0;
    if (d > idle) return refuse("no_idle", fmt::format("world: you have only {} idle {}s there", idle, w.key));
    if (village) {
      auto v = fourOf(*village, "idle");
      v[static_cast<std::size_t>(w.slot)] -= d;
      (*village)["idle"] = v;
    }
    auto idleAll = fourOf(player, "idle_workers"), working = fourOf(player, "working_workers");
    idleAll[static_cast<std::size_t>(w.slot)] = std::max<std::int64_t>(idleAll[static_cast<std::size_t>(w.slot)] - d, 0);
    working[static_cast<std::size_t>(w.slot)] = std::max<std::int64_t>(working[static_cast<std::size_t>(w.slot)] + d, 0);
    player["idle_workers"] = idleAll;
    player["working_workers"] = working;
    // The activity line is read by the player: the worker's name, not its key.
    std::string noun = w.name;
    noun[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(noun[0])));
    note(fmt::format("{} {}s at work.", *n, noun));
    Outbox first{{sid, qOk(id, {{"workers", *n}})}};
    patch({{"workers", *n}, {"max_workers", cap}});
    first.insert(first.end(), out.begin(), out.end());
    return first;
  }

  // Training: the castle's workers and settlers, any trainer's troops.
  if (underWay()) return refuse("busy", "world: that building is still being built");
  if (qInt(player, "pop") >= qInt(player, "max_pop"))
    return refuse("no_room", "world: there is no room for more people; build houses");
  std::vector<std::int64_t> techs;
  if (auto t = e.find("techs"); t != e.end() && t->is_array())
    for (const json& v : *t)
      if (v.is_number_integer()) techs.push_back(v.get<std::int64_t>());
  auto hasTech = [&](std::int64_t t) { return t == 0 || std::find(techs.begin(), techs.end(), t) != techs.end(); };
  auto techName = [&](std::int64_t t) {
    if (catalog && catalog->contains("techs"))
      for (const json& x : (*catalog)["techs"])
        if (qInt(x, "id") == t) return textOf(x, "name");
    return fmt::format("technology {}", t);
  };
  auto pay = [&](const std::array<std::int64_t, 4>& cost) -> std::optional<Outbox> {
    if (auto lack = resourceShortfall(player, cost); !lack.empty())
      return refuse("not_enough", fmt::format("world: you need {} more", lack));
    if (queueFull()) return refuse("queue_full", "world: the queue is full");
    debitResources(player, cost);
    player["pop"] = qInt(player, "pop") + 1;
    return std::nullopt;
  };
  auto done = [&](json data) {
    Outbox first{{sid, qOk(id, std::move(data))}};
    first.insert(first.end(), out.begin(), out.end());
    return first;
  };

  if (op == "train_worker" || op == "train_settler") {
    if (role != "castle") return refuse("not_castle", "world: only a castle trains that");
    if (op == "train_worker") {
      auto kind = intOf(m, "type");
      if (!kind || *kind < 1 || *kind > 4) return refuse("bad_type", "world: a worker kind is 1 to 4");
      const auto& w = kWorkers[*kind - 1];
      const auto slot = static_cast<std::size_t>(w.slot);
      std::int64_t working = fourOf(player, "working_workers")[slot];
      if (slot == 2) working = std::max<std::int64_t>(working - qInt(player, "hotel_workers"), 0);
      const std::int64_t have = fourOf(player, "idle_workers")[slot] + working;
      const json& wr = book.contains("economy") ? book["economy"].value("workers", json::object()) : json::object();
      auto cost = resourceCost(wr.contains("cost") ? wr["cost"].value(w.key, json::object()) : json::object());
      const double growth = wr.value("cost_growth", 0.0);
      const std::int64_t free = qInt(wr, "free_count");
      if (have > free && growth > 1)
        for (auto& v : cost) v = std::llround(static_cast<double>(v) * std::pow(growth, static_cast<double>(have - free)));
      const std::int64_t n = have - qInt(wr, "starting_workers");
      const std::int64_t secs = n > qInt(wr, "cap_count")    ? qInt(wr, "cap_seconds")
                                : n > qInt(wr, "flat_count") ? qInt(wr, "base_seconds") + qInt(wr, "step_seconds") * (n - qInt(wr, "flat_count"))
                                                             : qInt(wr, "base_seconds");
      if (auto refused = pay(cost)) return *refused;
      note(fmt::format("Training a {}.", w.name));
      addJob("worker", *kind, secs, cost);
      return done({{"type", *kind}});
    }
    const std::int64_t tech = rule("training", "settler_tech");
    if (!hasTech(tech)) return refuse("needs_tech", fmt::format("world: settlers need {}", techName(tech)));
    const std::int64_t limit = intOf(player, "max_castles").value_or(rule("settlers", "max_castles"));
    const std::int64_t castles = player.contains("castles") && player["castles"].is_array() ? player["castles"].size() : 0;
    if (limit > 0 && castles + qInt(player, "settlers_training") >= limit)
      return refuse("castle_limit", fmt::format("world: you may hold at most {} castles", limit));
    const json& st = book.contains("settlers") ? book["settlers"] : json::object();
    const auto settlerCost = resourceCost(st.value("cost", json::object()));
    if (auto refused = pay(settlerCost)) return *refused;
    player["settlers_training"] = qInt(player, "settlers_training") + 1;
    note("A settler is on its way.");
    addJob("settler", 0, qInt(st, "seconds"), settlerCost);
    trainedL(s.world, me, e, nullptr, 0);
    return done({{"settlers_training", player["settlers_training"]}});
  }

  // "train": a troop the building trains for the player's race.
  auto type = intOf(m, "type");
  const json* unit = nullptr;
  if (type && catalog && catalog->contains("objects"))
    for (const json& o : (*catalog)["objects"])
      if (o.is_object() && qInt(o, "id") == *type) unit = &o;
  if (!unit || textOf(*unit, "kind") != "unit" || !unit->value("buildable", false) ||
      qInt(*unit, "race") != qInt(player, "race"))
    return refuse("not_found", "world: there is no such troop for you");
  const std::string unitRole = textOf(*unit, "role");
  bool trains = false;
  if (role == "castle") {
    trains = unitRole == "king" || unitRole == "thief";
  } else if (auto ta = training.find("trainable_at"); ta != training.end() && ta->contains(role)) {
    for (const json& v : (*ta)[role])
      if (v.is_number_integer() && v.get<std::int64_t>() == *type) trains = true;
  }
  if (!trains) return refuse("not_trained_here", "world: that building does not train that troop");
  // Outside the castle: the tier's technology at the castle of the area and
  // a building level that reaches the tier. The tier is the unit's place
  // among its race's troops in the first training list that holds it.
  std::int64_t tier = 0;
  if (role != "castle" && unitRole != "potionist") {
    if (auto ta = training.find("trainable_at"); ta != training.end() && ta->is_object())
      for (const auto& [r, list] : ta->items()) {
        std::int64_t place = 0;
        for (const json& v : list) {
          if (!v.is_number_integer()) continue;
          const json* o = nullptr;
          for (const json& x : (*catalog)["objects"])
            if (qInt(x, "id") == v.get<std::int64_t>()) o = &x;
          if (o && qInt(*o, "race") == qInt(*unit, "race")) ++place;
          if (v.get<std::int64_t>() == *type) {
            tier = place;
            break;
          }
        }
        if (tier > 0) break;
      }
    const json& techs = training.value("tier_techs", json::array());
    if (training.value("require_military_science", false) && tier >= 2 &&
        static_cast<std::size_t>(tier - 2) < techs.size()) {
      const std::int64_t need = techs[static_cast<std::size_t>(tier - 2)].get<std::int64_t>();
      const int radius = static_cast<int>(rule("castle", "radius"));
      bool known = false;
      for (const auto& [cid, c] : map.entities)
        if (textOf(c, "class") == "building" && intOf(c, "owner") == me && map.castleTypes.contains(qInt(c, "type")) &&
            std::abs(qInt(c, "x") - qInt(e, "x")) <= radius && std::abs(qInt(c, "y") - qInt(e, "y")) <= radius)
          if (auto t = c.find("techs"); t != c.end() && t->is_array())
            for (const json& v : *t) known = known || (v.is_number_integer() && v.get<std::int64_t>() == need);
      if (!known) return refuse("needs_tech", fmt::format("world: that troop needs {}", techName(need)));
    }
    const json& most = training.value("max_tier_by_level", json::array());
    if (!most.empty() && tier > 0) {
      const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::min(level, 99) - 1), most.size() - 1);
      if (most[i].is_number_integer() && most[i].get<std::int64_t>() < tier)
        return refuse("needs_level", "world: that troop needs a building of a higher level");
    }
  }
  const std::int64_t tech = unitRole == "king" ? qInt(training, "king_tech") : unitRole == "thief" ? qInt(training, "thief_tech") : 0;
  if (role == "castle" && !hasTech(tech)) return refuse("needs_tech", fmt::format("world: that troop needs {}", techName(tech)));
  auto cost = resourceCost(unit->value("cost", json::object()));
  const bool king = unitRole == "king";
  if (king) {
    const json& kr = book.contains("combat") ? book["combat"].value("king", json::object()) : json::object();
    const std::int64_t n = qInt(player, "kings_trained"), pct = std::max<std::int64_t>(qInt(kr, "cost_growth_pct"), 0);
    if (n > 0 && pct > 0)
      for (auto& v : cost) v = grownPrice(v, pct, n, qInt(kr, "cost_round_to"));
  }
  if (auto refused = pay(cost)) return *refused;
  if (king) player["kings_trained"] = qInt(player, "kings_trained") + 1;
  const json& byKind = training.value("seconds_by_kind", json::object());
  const std::int64_t secs = byKind.contains(unitRole) && byKind[unitRole].is_number_integer()
                                ? byKind[unitRole].get<std::int64_t>()
                                : std::max<std::int64_t>(qInt(training, "seconds_default"), 1);
  note(fmt::format("Training a {}.", textOf(*unit, "name")));
  addJob("unit", *type, secs, cost);
  trainedL(s.world, me, e, unit, tier);
  return done({{"type", *type}, {"kings_trained", qInt(player, "kings_trained")}});
}

void WorldServer::keepActivity(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->activityKept = on;
}

bool WorldServer::patchPlayer(const std::string& world, std::uint64_t account, const json& fields) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    auto p = impl_->players.find({world, account});
    if (p == impl_->players.end() || !fields.is_object()) return false;
    p->second.merge_patch(fields);
    for (auto& [sid, s] : impl_->socks)
      if (!s.replaced && s.world == world && s.account == account)
        out.push_back({sid, json{{"type", "me"}, {"player", impl_->meRecordL(world, account)}}.dump()});
  }
  impl_->post(std::move(out));
  return true;
}

}  // namespace qm::peer
