// The world server's side of castle loyalty, the village record and the
// staff powers inside a world.
//
// "loyalty_info" {entity}: a castle the asker sees and does not own, on the
// peer's clock. The seeded fixture's "loyalty" lists castles under conquest:
// "castle", "holder" (the account conquering it), "loyalty", "max",
// "per_hour", "reserved_for" (the account whose king it is kept for) and the
// times "regrow_in_s", "full_in_s", "open_in_s", "reserved_in_s" from the
// peer's start; a castle without an entry is full and open to every king.
//
// "village_record" {entity}: the asker's own finished Excursion Post. The
// village is the castle area of the post's castle: its workers (idle from
// the player's village entry, working from the sites in the area), its
// buildings by kind and level (counts up to the highest level present), the
// castle's researches, and what its buildings trained since the post was
// built (the peer counts the "train" and "train_settler" orders it took).
//
// "admin_finish" {entity, text, n} with "build", "research", "train" or
// "energy", and "admin_grant" {resources}: super administrators with
// two-factor sign-in only, as every staff power ("forbidden" otherwise). A
// timer that does not run is refused; a grant adds at least 1 and never
// past the player's storage.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t stInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }
std::string stOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}
std::string stRefuse(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}

// The record's word for a unit class of the rule book.
std::string classWord(const std::string& c) {
  if (c == "infantry") return "attack";
  if (c == "support") return "defense";
  return c;
}

}  // namespace

void WorldServer::Impl::seedLoyalty(const json& j, const std::string& world) {
  auto ls = j.find("loyalty");
  if (ls == j.end() || !ls->is_array()) return;
  const std::int64_t now = opts.now();
  auto at = [&](const json& l, const char* key) {
    auto v = intOf(l, key);
    return v ? now + *v * 1000 : std::int64_t{0};
  };
  for (const json& l : *ls) {
    const std::int64_t castle = stInt(l, "castle");
    if (castle <= 0) continue;
    Loyalty r;
    r.holder = static_cast<std::uint64_t>(std::max<std::int64_t>(stInt(l, "holder"), 0));
    r.reservedFor = static_cast<std::uint64_t>(std::max<std::int64_t>(stInt(l, "reserved_for"), 0));
    r.loyalty = stInt(l, "loyalty");
    r.max = stInt(l, "max");
    r.perHour = l.value("per_hour", 0.0);
    r.regrowAt = at(l, "regrow_in_s");
    r.fullAt = at(l, "full_in_s");
    r.openAt = at(l, "open_in_s");
    r.reservedUntil = at(l, "reserved_in_s");
    loyaltyBook[world][static_cast<std::uint64_t>(castle)] = r;
  }
}

void WorldServer::Impl::trainedL(const std::string& world, std::int64_t owner, const json& building, const json* unit,
                                 std::int64_t tier) {
  auto castle = castleOfL(world, owner, stInt(building, "x"), stInt(building, "y"));
  if (!castle) return;
  Trained t;
  t.owner = owner;
  t.castle = *castle;
  t.at = opts.now();
  if (unit) {
    t.type = stInt(*unit, "id");
    t.name = textOf(*unit, "name");
    const std::string role = textOf(*unit, "role");
    t.king = role == "king";
    t.thief = role == "thief";
    t.tier = tier;
    const json book = bookOfL(world);
    if (auto o = book.find("objects"); o != book.end() && o->contains("by_id")) {
      const json& by = (*o)["by_id"];
      const std::string key = std::to_string(t.type);
      if (by.contains(key) && by[key].is_object() && by[key].contains("unit") && by[key]["unit"].is_object())
        t.cls = classWord(textOf(by[key]["unit"], "class"));
    }
  } else {
    t.settler = true;
  }
  trained[world].push_back(std::move(t));
}

std::optional<Outbox> WorldServer::Impl::staffOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                     const json& id, const json& m) {
  const std::string text = textOf(m, "text");
  const bool finish =
      op == "admin_finish" && (text == "build" || text == "research" || text == "train" || text == "energy");
  if (op != "loyalty_info" && op != "village_record" && op != "admin_grant" && !finish) return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, stRefuse(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  // A grant from a profile names its player ("to_id"); else it is the sender's own.
  if (auto to = intOf(m, "to_id"); op == "admin_grant" && to) {
    pit = players.find({s.world, static_cast<std::uint64_t>(*to)});
    if (*to <= 0 || pit == players.end()) return refuse("not_found", "world: there is no such player in this world");
  }
  json& player = pit->second;
  WorldMap& map = mapOf(s.world);
  const std::int64_t now = opts.now();
  const auto me = static_cast<std::int64_t>(s.account);
  const bool staff = staffMay(s.who, s.world, kSuperAdminOnly);

  if (op == "admin_grant") {
    if (!staff) return refuse("forbidden", "world: only staff may add resources");
    auto r = m.find("resources");
    if (r == m.end() || !r->is_object() || r->empty())
      return refuse("bad_grant", "world: name a resource and an amount");
    const std::int64_t cap = stInt(player, "max_storage");
    json added = json::object();
    for (auto& [k, v] : r->items())
      if ((k != "food" && k != "iron" && k != "gold" && k != "wood") || !v.is_number_integer() ||
          (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) || v.get<std::int64_t>() < 1)
        return refuse("bad_grant", "world: add at least 1 of food, iron, gold or wood");
    for (auto& [k, v] : r->items()) {
      const std::int64_t have = stInt(player, k.c_str());
      const std::int64_t want = v.get<std::int64_t>();
      const std::int64_t add = std::min(want, std::max<std::int64_t>(cap - have, 0));
      player[k] = have + add;
      added[k] = add;
    }
    return Outbox{{sid, stOk(id, {{"added", added}})}};
  }

  auto eid = intOf(m, "entity");
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
  json& e = it->second;
  const std::uint64_t entityID = it->first;

  if (op == "loyalty_info") {
    if (textOf(e, "class") != "building" || !map.castleTypes.contains(stInt(e, "type")) || !seesL(map, s, e))
      return refuse("not_found", "world: there is no such castle in sight");
    if (stInt(e, "owner") == me) return refuse("own_castle", "world: that castle is yours");
    Loyalty l;
    bool known = false;
    if (auto w = loyaltyBook.find(s.world); w != loyaltyBook.end())
      if (auto c = w->second.find(entityID); c != w->second.end()) l = c->second, known = true;
    if (!known) l.loyalty = l.max = 100;
    json d = {{"holder", l.holder != 0 && l.holder == s.account},
              {"loyalty", l.loyalty},
              {"max", l.max},
              {"regrow_at", l.regrowAt},
              {"full_at", l.fullAt},
              {"per_hour", l.perHour},
              {"open_at", l.openAt},
              {"reserved_until", l.reservedUntil},
              {"reserved_by_other", l.reservedFor != 0 && l.reservedFor != s.account && now < l.reservedUntil}};
    return Outbox{{sid, stOk(id, d)}};
  }

  if (op == "village_record") {
    if (textOf(e, "class") != "building" || roleOfL(stInt(e, "type")) != "adventure_center")
      return refuse("not_found", "world: that is no Excursion Post");
    if (stInt(e, "owner") != me) return refuse("forbidden", "world: that Excursion Post is not yours");
    if (stInt(e, "ready_at") > now) return refuse("busy", "world: that Excursion Post is still being built");
    auto castle = castleOfL(s.world, me, stInt(e, "x"), stInt(e, "y"));
    if (!castle) return refuse("no_village", "world: that Excursion Post stands in no village of yours");
    const json& c = map.entities.at(*castle);
    const json book = bookOfL(s.world);
    const std::int64_t radius = book.contains("castle") ? stInt(book["castle"], "radius") : 0;
    const std::int64_t cx = stInt(c, "x"), cy = stInt(c, "y");
    auto inArea = [&](const json& b) {
      return std::abs(stInt(b, "x") - cx) <= radius && std::abs(stInt(b, "y") - cy) <= radius;
    };
    // The village's entry of the player record: its name and idle workers.
    std::string name;
    std::array<std::int64_t, 4> idle{};
    if (auto vs = player.find("villages"); vs != player.end() && vs->is_array())
      for (const json& v : *vs)
        if (stInt(v, "x") == cx && stInt(v, "y") == cy) {
          name = textOf(v, "name");
          if (auto i = v.find("idle"); i != v.end() && i->is_array())
            for (std::size_t k = 0; k < 4 && k < i->size(); ++k)
              if ((*i)[k].is_number_integer()) idle[k] = (*i)[k].get<std::int64_t>();
        }
    // Workers by kind: the idle slots are food 0, iron 1, gold 2, wood 3.
    struct kind {
      const char* word;
      int slot;
      const char* site;
    };
    constexpr kind kinds[4] = {
        {"farmer", 0, "windmill"}, {"gold_miner", 2, "gold_mine"}, {"iron_miner", 1, "iron_mine"}, {"lumberjack", 3, "sawmill"}};
    std::array<std::int64_t, 4> working{};
    std::map<std::string, std::pair<std::array<std::int64_t, 3>, std::int64_t>> byName;  // levels, being built
    for (const auto& [bid, b] : map.entities) {
      if (textOf(b, "class") != "building" || stInt(b, "owner") != me || !inArea(b)) continue;
      const std::string role = roleOfL(stInt(b, "type"));
      for (int k = 0; k < 4; ++k)
        if (role == kinds[k].site) working[static_cast<std::size_t>(k)] += stInt(b, "workers");
      const json obj = catalogObjectL(stInt(b, "type"));
      std::string bname = textOf(obj, "name");
      if (bname.empty()) bname = fmt::format("Building {}", stInt(b, "type"));
      auto& row = byName[bname];
      if (stInt(b, "ready_at") > now)
        ++row.second;
      else
        ++row.first[static_cast<std::size_t>(std::clamp<std::int64_t>(stInt(b, "level"), 1, 3) - 1)];
    }
    json workers = json::array();
    for (int k = 0; k < 4; ++k)
      workers.push_back({{"kind", kinds[k].word},
                         {"assigned", working[static_cast<std::size_t>(k)]},
                         {"idle", idle[static_cast<std::size_t>(kinds[k].slot)]}});
    json buildings = json::array();
    for (const auto& [bname, row] : byName) {
      json levels = json::array();
      std::size_t top = 0;
      for (std::size_t l = 0; l < 3; ++l)
        if (row.first[l] > 0) top = l + 1;
      for (std::size_t l = 0; l < top; ++l) levels.push_back(row.first[l]);
      buildings.push_back({{"name", bname}, {"levels", levels}, {"working", row.second}});
    }
    json research = json::array();
    if (auto t = c.find("techs"); t != c.end() && t->is_array())
      for (const json& v : *t)
        if (v.is_number_integer()) {
          const json* tech = techOfL(v.get<std::int64_t>());
          research.push_back({{"name", tech ? textOf(*tech, "name") : fmt::format("Technology {}", v.get<std::int64_t>())}});
        }
    // Trained since the post was built: its "built_at", else the world's start.
    const std::int64_t since = stInt(e, "built_at") > 0 ? stInt(e, "built_at") : startedAt;
    std::int64_t kings = 0, thieves = 0, settlers = 0;
    std::map<std::int64_t, json> units;
    for (const Trained& t : trained[s.world]) {
      if (t.owner != me || t.castle != *castle || t.at < since) continue;
      if (t.settler) {
        ++settlers;
        continue;
      }
      kings += t.king, thieves += t.thief;
      json& u = units[t.type];
      if (u.is_null())
        u = {{"class", t.cls}, {"king", t.king}, {"thief", t.thief}, {"tier", t.tier}, {"name", t.name}, {"count", 0}};
      u["count"] = u["count"].get<std::int64_t>() + 1;
    }
    json unitList = json::array();
    for (auto& [type, u] : units) unitList.push_back(std::move(u));
    json d = {{"village", name}, {"x", cx},          {"y", cy},           {"since_ms", since},
              {"workers", workers}, {"buildings", buildings}, {"research", research}, {"kings", kings},
              {"thieves", thieves}, {"settlers", settlers},   {"units", unitList}};
    return Outbox{{sid, stOk(id, d)}};
  }

  // admin_finish: build, research, train, energy.
  if (!staff) return refuse("forbidden", "world: only staff may finish timers");
  json patch{{"id", entityID}};
  const std::int64_t epoch = villageEpoch.try_emplace(s.world, now).first->second;
  if (text == "build") {
    if (textOf(e, "class") != "building" || stInt(e, "ready_at") <= now)
      return refuse("not_running", "world: nothing is being built there");
    patch["ready_at"] = now;
  } else if (text == "energy") {
    if (stInt(e, "max_energy") <= 0) return refuse("not_running", "world: that has no energy to fill");
    patch["energy"] = stInt(e, "max_energy");
    patch["energy_at"] = now;
  } else if (text == "research") {
    if (textOf(e, "class") != "building" || stInt(e, "research") == 0 || stInt(e, "research_at") <= now)
      return refuse("not_running", "world: nothing is being researched there");
    json a = e;
    a["research_at"] = now;
    auto castle = castleOfL(s.world, stInt(e, "owner"), stInt(e, "x"), stInt(e, "y"));
    json c = castle ? map.entities.at(*castle) : json();
    settleArmory(a, castle ? &c : nullptr, now);
    std::vector<Changed> cs;
    Changed ch;
    if (applyChangeL(s.world, "change", a, ch)) cs.push_back(std::move(ch));
    if (castle && applyChangeL(s.world, "change", c, ch)) cs.push_back(std::move(ch));
    Outbox out{{sid, stOk(id, {{"finished", true}})}};
    for (auto& o : pushChangesL(s.world, cs, false)) out.push_back(std::move(o));
    return out;
  } else {  // train: job n of the running jobs finishes now, the later ones move up by its time
    // What is over by now is delivered before the queue is rewritten.
    deliverJobsNowL(s.world, entityID);
    auto n = intOf(m, "n");
    std::vector<std::pair<json, std::int64_t>> jobs;
    if (auto js = e.find("jobs"); js != e.end() && js->is_array())
      for (const json& j : *js)
        if (const std::int64_t at = epoch + stInt(j, "ready_in_s") * 1000; at > now) jobs.push_back({j, at});
    if (!n || *n < 0 || static_cast<std::size_t>(*n) >= jobs.size())
      return refuse("not_running", "world: there is no such job in that queue");
    const std::size_t k = static_cast<std::size_t>(*n);
    const std::int64_t start = k == 0 ? now : std::max(now, jobs[k - 1].second);
    const std::int64_t took = jobs[k].second - start;
    json kept = json::array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      json j = jobs[i].first;
      const std::int64_t at = i > k ? jobs[i].second - took : jobs[i].second;
      // The finished job ends now, and is delivered below.
      j["ready_in_s"] = i == k ? (now - epoch) / 1000 : (at - epoch + 999) / 1000;
      kept.push_back(std::move(j));
    }
    patch["jobs"] = kept;
    patch["queue"] = kept.size();
  }
  Outbox out{{sid, stOk(id, {{"finished", true}})}};
  Changed c;
  if (applyChangeL(s.world, "change", patch, c))
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
  if (text == "train") deliverJobsNowL(s.world, entityID);  // the finished job brings what it trained
  return out;
}

}  // namespace qm::peer
