// Start zones and castle areas: which zones a newcomer may start in, each
// zone's grid of castle areas as the asking account sees it, and the join
// that founds the newcomer's castle at an area.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr int kMaxZoneSize = 256;

JoinZone* zoneNumbered(WorldZones& wz, std::int64_t number) {
  auto it = std::find_if(wz.zones.begin(), wz.zones.end(), [&](const JoinZone& z) { return z.number == number; });
  return it == wz.zones.end() ? nullptr : &*it;
}

// A zone number as an address carries it: plain decimal, no sign, no padding.
std::optional<int> plainDecimal(std::string_view s) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The letter of one area for the asking account, whose empire is mine.
template <class EmpireOf>
char letterFor(const AreaHolder& h, std::uint64_t account, const std::string& mine, const EmpireOf& empireOf) {
  if (h.ruined) return 'r';
  if (h.owner == 0) return 'x';
  if (h.owner == account) return 'o';
  if (!mine.empty() && empireOf(h.owner) == mine) return 'e';
  return 'x';
}

// What a new player starts with, as the rule book's economy says: each
// resource's "start_<name>" and "starting_workers" idle workers of each kind.
void startingStock(const json& book, json& player) {
  const json economy = book.value("economy", json::object());
  for (const char* r : {"food", "iron", "gold", "wood"})
    player[r] = std::max<std::int64_t>(0, intOf(economy, fmt::format("start_{}", r).c_str()).value_or(0));
  const std::int64_t workers =
      std::max<std::int64_t>(0, intOf(economy.value("workers", json::object()), "starting_workers").value_or(0));
  player["idle_workers"] = {workers, workers, workers, workers};
  player["pop"] = 4 * workers;
  // The storage and room of the fixture's players: the book has no rule for a
  // castle without barns or houses.
  player["max_storage"] = 5000;
  player["max_pop"] = 40;
}

std::optional<std::pair<int, int>> firstFree(const JoinZone& z) {
  for (int row = 0; row < z.size; ++row)
    for (int col = 0; col < z.size; ++col)
      if (!z.taken.contains({col, row})) return std::pair{col, row};
  return std::nullopt;
}

void withPlacement(const WorldZones& wz, json& reply) {
  if (wz.placement) reply["placement"] = *wz.placement;
}

}  // namespace

// ---- the fixture ------------------------------------------------------------------

bool WorldServer::Impl::seedZones() {
  std::optional<json> j;
  if (!readFixture(opts.zonesFile, j, error)) return false;
  if (!j) return true;
  auto fail = [&](std::string why) {
    error = fmt::format("world: {}: {}", opts.zonesFile, why);
    return false;
  };
  for (auto& [world, w] : j->items()) {
    if (std::find(opts.worlds.begin(), opts.worlds.end(), world) == opts.worlds.end())
      return fail(fmt::format("names the world \"{}\", which is not served", world));
    if (!w.is_object()) return fail(fmt::format("\"{}\" is not an object", world));
    WorldZones wz;
    if (auto p = w.find("placement"); p != w.end() && p->is_string()) wz.placement = p->get<std::string>();
    wz.threshold = static_cast<int>(std::clamp<std::int64_t>(intOf(w, "threshold").value_or(90), 0, 100));
    wz.zoneSites = static_cast<int>(std::clamp<std::int64_t>(intOf(w, "zone_sites").value_or(0), 0, kMaxZoneSize * kMaxZoneSize));
    wz.ruinedOn = w.value("ruined_on", false) == true;
    if (auto d = w.find("defaults"); d != w.end() && d->is_object()) wz.defaults = *d;
    if (auto es = w.find("empires"); es != w.end() && es->is_object())
      for (auto& [name, members] : es->items())
        for (auto& m : members) {
          if (!m.is_number_unsigned()) continue;
          // One empire name per player: the map fixture's record wins no argument.
          const std::uint64_t who = m.get<std::uint64_t>();
          auto p = players.find({world, who});
          const std::string own = p == players.end() ? std::string() : textOf(p->second, "empire");
          if (!own.empty() && own != name)
            return fail(fmt::format("player {} is in the empire \"{}\" here and in \"{}\" on the map", who, name, own));
          wz.empireOf[who] = name;
        }
    auto zs = w.find("zones");
    if (zs == w.end() || !zs->is_array()) return fail(fmt::format("\"{}\" has no list \"zones\"", world));
    for (auto& zj : *zs) {
      JoinZone z;
      auto number = intOf(zj, "number"), size = intOf(zj, "size");
      if (!number || *number < 0 || *number > INT32_MAX) return fail("a zone has no whole-number \"number\"");
      if (!size || *size < 1 || *size > kMaxZoneSize)
        return fail(fmt::format("zone {}: \"size\" must be a whole number from 1 to {}", *number, kMaxZoneSize));
      if (zoneNumbered(wz, *number)) return fail(fmt::format("zone {} is listed twice in \"{}\"", *number, world));
      z.number = static_cast<int>(*number);
      z.size = static_cast<int>(*size);
      z.name = textOf(zj, "name");
      z.recommended = zj.value("recommended", false);
      z.newPlayers = zj.value("new_players", true) == true;
      // Where the zone lies in the world's zone layout: "gx" and "gy", else
      // one row in the list's order.
      z.gx = static_cast<int>(std::clamp<std::int64_t>(intOf(zj, "gx").value_or(std::int64_t(wz.zones.size())), 0, 1000));
      z.gy = static_cast<int>(std::clamp<std::int64_t>(intOf(zj, "gy").value_or(0), 0, 1000));
      for (auto& t : zj.value("taken", json::array())) {
        auto col = intOf(t, "col"), row = intOf(t, "row"), owner = intOf(t, "owner");
        if (!col || !row || *col < 0 || *row < 0 || *col >= z.size || *row >= z.size)
          return fail(fmt::format("zone {}: a taken area lies outside its grid", z.number));
        AreaHolder h{owner && *owner > 0 ? std::uint64_t(*owner) : 0, t.value("ruined", false)};
        if (const std::string k = textOf(t, "kind"); k == "v" || k == "a" || k == "x") {
          h.kind = k[0];
          h.ruined = h.ruined || k == "v";
        }
        if (!z.taken.emplace(std::pair{int(*col), int(*row)}, h).second)
          return fail(fmt::format("zone {}: the area ({}, {}) is taken twice", z.number, *col, *row));
      }
      wz.zones.push_back(std::move(z));
    }
    zones[world] = std::move(wz);
  }
  return true;
}

// ---- the routes ---------------------------------------------------------------------

std::optional<HttpResponse> WorldServer::Impl::zoneRouteL(const HttpRequest& req, const std::string& world,
                                                          const std::string& route, const WorldAccount& who) {
  if (req.method() != whttp::verb::get || (route != "/api/join-zones" && route != "/api/join-areas")) return std::nullopt;
  auto wz = zones.find(world);
  if (route == "/api/join-zones") {
    if (wz == zones.end()) return refusal(req, 404, "not_found", "This world offers no start zones.");
    json list = json::array();
    for (auto& z : wz->second.zones) {
      std::set<std::uint64_t> players;
      for (auto& [at, h] : z.taken)
        if (h.owner != 0 && !h.ruined) players.insert(h.owner);
      double total = double(z.size) * z.size;
      list.push_back({{"number", z.number}, {"name", z.name}, {"players", players.size()},
                      {"percent", double(z.taken.size()) * 100.0 / total}, {"recommended", z.recommended}});
    }
    json reply = {{"zones", list}};
    withPlacement(wz->second, reply);
    return jsonReply(req, 200, reply);
  }

  auto number = plainDecimal(queryValue(sv(req.target()), "zone"));
  if (!number) return refusal(req, 400, "unknown_zone", "A zone is named by its number in plain decimal.");
  JoinZone* z = wz == zones.end() ? nullptr : zoneNumbered(wz->second, *number);
  if (!z) return refusal(req, 404, "unknown_zone", "There is no such start zone in this world.");
  return jsonReply(req, 200, zoneGridL(world, *z, who.id));
}

json WorldServer::Impl::zoneGridL(const std::string& world, const JoinZone& z, std::uint64_t account) {
  std::string cells;
  const std::string mine = empireOfL(world, account);
  auto empireOf = [&](std::uint64_t o) { return empireOfL(world, o); };
  for (int row = 0; row < z.size; ++row)
    for (int col = 0; col < z.size; ++col) {
      auto h = z.taken.find({col, row});
      cells.push_back(h == z.taken.end() ? '.' : letterFor(h->second, account, mine, empireOf));
    }
  if (cellsCutTimes > 0) {
    --cellsCutTimes;
    cells.resize(std::min<std::size_t>(cells.size(), cellsCut));
  }
  int total = z.size * z.size;
  json reply = {{"zone", z.number}, {"name", z.name}, {"size", z.size}, {"cells", cells},
                {"free", total - static_cast<int>(z.taken.size())}, {"total", total}};
  if (auto wz = zones.find(world); wz != zones.end()) withPlacement(wz->second, reply);
  return reply;
}

std::string WorldServer::Impl::empireOfL(const std::string& world, std::uint64_t account) const {
  if (auto p = players.find({world, account}); p != players.end())
    if (std::string e = textOf(p->second, "empire"); !e.empty()) return e;
  auto wz = zones.find(world);
  if (wz == zones.end()) return {};
  auto e = wz->second.empireOf.find(account);
  return e == wz->second.empireOf.end() ? std::string() : e->second;
}

json WorldServer::Impl::bookOfL(const std::string& world) const {
  json book = rules ? *rules : json::object();
  if (auto o = rulesOver.find(world); o != rulesOver.end()) book.merge_patch(o->second);
  return book;
}

int WorldServer::Impl::playerCountL(const std::string& world) const {
  std::set<std::uint64_t> who;
  for (auto& [key, p] : players)
    if (key.first == world) who.insert(key.second);
  if (auto wz = zones.find(world); wz != zones.end())
    for (auto& z : wz->second.zones)
      for (auto& [at, h] : z.taken)
        if (h.owner != 0 && !h.ruined) who.insert(h.owner);
  return static_cast<int>(who.size());
}

std::optional<std::int64_t> WorldServer::Impl::castleTypeL(const std::string& world, int race) {
  // The catalog's castle of that race, else the map's castle types in
  // ascending order, one per race.
  if (catalog)
    for (auto& o : catalog->value("objects", json::array()))
      if (textOf(o, "role") == "castle" && intOf(o, "race") == race)
        if (auto id = intOf(o, "id")) return id;
  const WorldMap& m = mapOf(world);
  if (m.castleTypes.empty()) return std::nullopt;
  auto t = m.castleTypes.begin();
  std::advance(t, std::min<std::size_t>(std::size_t(race - 1), m.castleTypes.size() - 1));
  return *t;
}

std::optional<std::pair<int, int>> WorldServer::Impl::castleSiteL(const std::string& world, const JoinZone* zone,
                                                                  std::optional<std::pair<int, int>> area,
                                                                  std::uint64_t ignore) {
  WorldMap& m = mapOf(world);
  // Where to look first. A start zone that is also a zone of the map holds
  // its castle areas as a grid over that zone; other start zones lie in
  // bands down the map, their areas 24 cells a side. A world without start
  // zones starts its players near the middle of the map.
  int x = m.width / 2, y = m.height / 2;
  const int mapZones = ((m.width + kZoneSpan - 1) / kZoneSpan) * ((m.height + kZoneSpan - 1) / kZoneSpan);
  if (zone && area && zone->number >= 1 && zone->number <= mapZones) {
    const int cols = (m.width + kZoneSpan - 1) / kZoneSpan, side = std::max(1, kZoneSpan / zone->size);
    // A grid finer than the zone's cells shares cells between areas but stays inside the zone.
    auto offset = [&](int a) { return zone->size > kZoneSpan ? a * kZoneSpan / zone->size : a * side + side / 2; };
    x = (zone->number - 1) % cols * kZoneSpan + offset(area->first);
    y = (zone->number - 1) / cols * kZoneSpan + offset(area->second);
  } else if (zone && area) {
    constexpr int kArea = 24;
    x = 8 + area->first * kArea + kArea / 2;
    y = 8 + (zone->number * 4 + area->second) * kArea % std::max(1, m.height - kArea) + kArea / 2;
  }
  x = std::clamp(x, 1, m.width - 2);
  y = std::clamp(y, 1, m.height - 2);

  const int radius = castleRadiusL(world);
  std::set<std::int64_t> castleTypes(m.castleTypes.begin(), m.castleTypes.end());
  castleTypes.insert(316);  // the Ruined's castle
  if (catalog)
    for (auto& o : catalog->value("objects", json::array()))
      if (textOf(o, "role") == "castle")
        if (auto id = intOf(o, "id")) castleTypes.insert(*id);
  std::set<std::pair<int, int>> used;
  std::vector<std::pair<int, int>> castles;
  for (const auto& [id, e] : m.entities) {
    auto ex = intOf(e, "x"), ey = intOf(e, "y");
    // What moves along with the ignored castle leaves its cells.
    if (!ex || !ey || (ignore != 0 && (id == ignore || movesWithL(m, e, ignore, radius)))) continue;
    used.insert({int(*ex), int(*ey)});
    if (textOf(e, "class") == "building" && castleTypes.contains(intOf(e, "type").value_or(0)))
      castles.push_back({int(*ex), int(*ey)});
  }
  auto freeAt = [&](int cx, int cy) {
    if (cx < 1 || cy < 1 || cx > m.width - 2 || cy > m.height - 2) return false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (used.contains({cx + dx, cy + dy})) return false;
    return std::none_of(castles.begin(), castles.end(), [&](const std::pair<int, int>& c) {
      return std::max(std::abs(c.first - cx), std::abs(c.second - cy)) <= 2 * radius;
    });
  };
  // The nearest free cell, ring by ring around the first choice.
  for (int r = 0; r <= std::max(m.width, m.height); ++r)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == r && freeAt(x + dx, y + dy)) return std::pair{x + dx, y + dy};
  return std::nullopt;
}

int WorldServer::Impl::castleRadiusL(const std::string& world) const {
  if (auto r = intOf(bookOfL(world).value("castle", json::object()), "radius"); r && *r >= 0 && *r <= 64)
    return static_cast<int>(*r);
  return 6;
}

std::optional<std::pair<int, int>> WorldServer::Impl::foundCastleL(const std::string& world, const JoinZone* zone,
                                                                   std::optional<std::pair<int, int>> area,
                                                                   std::uint64_t owner, int race) {
  WorldMap& m = mapOf(world);
  const std::optional<std::int64_t> type = castleTypeL(world, race);
  if (!type) return std::nullopt;
  const std::optional<std::pair<int, int>> at = castleSiteL(world, zone, area, 0);
  if (!at) return std::nullopt;
  std::uint64_t top = 0;
  for (const auto& [id, e] : m.entities) top = std::max(top, id);
  json e = {{"id", top + 1}, {"type", *type}, {"class", "building"}, {"owner", owner}, {"x", at->first},
            {"y", at->second}, {"hp", 2000}, {"max_hp", 2000}, {"level", 1}};
  Changed c;
  if (!applyChangeL(world, "add", e, c)) return std::nullopt;
  post(pushChangesL(world, {c}, false));
  return at;
}

HttpResponse WorldServer::Impl::joinL(const HttpRequest& req, const std::string& world, const WorldAccount& who) {
  json b = json::parse(req.body(), nullptr, false);
  if (!b.is_object()) return refusal(req, 400, "bad_request", "The request body is not a JSON object.");
  if (players.contains({world, who.id})) return refusal(req, 409, "already_joined", "You play in this world already.");
  auto race = intOf(b, "race");
  if (!race || *race < 1 || *race > 5) return refusal(req, 400, "bad_race", "Choose one of the five races.");

  auto wz = zones.find(world);
  JoinZone* zone = nullptr;
  if (auto zj = b.find("zone"); zj != b.end() && !zj->is_null()) {
    auto n = intOf(b, "zone");
    zone = n && wz != zones.end() ? zoneNumbered(wz->second, *n) : nullptr;
    if (!zone) return refusal(req, 400, "unknown_zone", "There is no such start zone in this world.");
  } else if (wz != zones.end() && !wz->second.zones.empty()) {
    // No zone asked: zone 0, or the first zone where there is no zone 0.
    zone = zoneNumbered(wz->second, 0);
    if (!zone) zone = &wz->second.zones.front();
  }

  std::optional<std::pair<int, int>> at;
  if (auto aj = b.find("area"); aj != b.end() && !aj->is_null()) {
    auto col = intOf(*aj, "col"), row = intOf(*aj, "row");
    if (!zone || !col || !row || *col < 0 || *row < 0 || *col >= zone->size || *row >= zone->size)
      return refusal(req, 400, "bad_area", "That castle area is not in the zone's grid.");
    if (wz->second.placement != "chosen") return refusal(req, 400, "bad_area", "This world places castles itself.");
    at = std::pair{int(*col), int(*row)};
    if (zone->taken.contains(*at)) return refusal(req, 409, "area_taken", "A castle stands in that area already.");
  } else if (zone) {
    at = firstFree(*zone);
    if (!at) return refusal(req, 409, "zone_full", "Every castle area of that zone is taken.");
  }

  // The castle stands on the map at once, so the player's first snapshot
  // shows it and those who see the cell are told; its record names the zone
  // of its cell, and the player first looks at it.
  json player = {{"id", who.id}, {"handle", who.username}, {"race", *race}, {"castles", json::array()},
                 {"joined", opts.now() / 1000}};
  if (!castleTypeL(world, int(*race))) {
    // A world that knows no castles (no catalog, no castle types) founds none.
  } else if (auto cell = foundCastleL(world, zone, at, who.id, int(*race))) {
    const int z = zoneOfCell(mapOf(world), cell->first, cell->second);
    json c = {{"zone", z}, {"x", cell->first}, {"y", cell->second}};
    if (at) c["col"] = at->first, c["row"] = at->second;
    player["castles"].push_back(c);
    player["last_view"] = {{"x", cell->first}, {"y", cell->second}, {"zone", z}};
  } else {
    return refusal(req, 409, "zone_full", "There is no room for a castle there.");
  }
  if (at) zone->taken[*at] = AreaHolder{who.id};
  startingStock(bookOfL(world), player);
  // A new player is led through the first minutes by the tutorial, as the
  // fixture's learner is: its first troop is the race's first one of the
  // barracks, and the lesson's fight needs one.
  json tut = {{"state", "active"},
              {"step", 0},
              {"quests", {{"sawmill", "tq_sawmill"}, {"workers:lumberjack", "tq_lumberjack"}}},
              {"military", "barracks"},
              {"ruined", false}};
  const json book = bookOfL(world);
  if (auto tr = book.find("training"); tr != book.end() && tr->is_object() && catalog)
    if (auto places = tr->find("trainable_at"); places != tr->end() && places->is_object() && places->contains("barracks"))
      for (const json& v : (*places)["barracks"]) {
        if (!v.is_number_integer()) continue;
        bool ofRace = false;
        for (const json& o : catalog->value("objects", json::array()))
          ofRace = ofRace || (o.is_object() && intOf(o, "id") == v.get<std::int64_t>() && intOf(o, "race") == *race);
        if (!ofRace) continue;
        tut["unit"] = v;
        tut["ruined"] = true;
        break;
      }
  player["tutorial"] = std::move(tut);
  if (const std::int64_t every = mapOf(world).payoutEvery; every > 0) {
    player["payout_every_s"] = every;
    // Collections are paid from the one the player joined in.
    const std::int64_t now = opts.now(), period = every * 1000;
    paidThrough[{world, who.id}] = now - now % period;
  }
  players[{world, who.id}] = std::move(player);
  changed.notify_all();
  return jsonReply(req, 200, {{"ok", true}});
}

// ---- scripting ----------------------------------------------------------------------

bool WorldServer::takeArea(const std::string& world, int zone, int col, int row) {
  std::lock_guard lk(impl_->mu);
  auto wz = impl_->zones.find(world);
  JoinZone* z = wz == impl_->zones.end() ? nullptr : zoneNumbered(wz->second, zone);
  if (!z || col < 0 || row < 0 || col >= z->size || row >= z->size) return false;
  // A player none of the fixture accounts is, and never the same one twice.
  return z->taken.emplace(std::pair{col, row}, AreaHolder{impl_->nextStranger++}).second;
}

void WorldServer::shortenCells(int n, int times) {
  std::lock_guard lk(impl_->mu);
  impl_->cellsCut = std::max(n, 0);
  impl_->cellsCutTimes = std::max(times, 0);
}

std::optional<int> WorldServer::players(const std::string& world) const {
  std::lock_guard lk(impl_->mu);
  int n = impl_->playerCountL(world);
  // A world with start zones counts its players even when there are none, so
  // its card and its zone list agree.
  if (n == 0 && !impl_->zones.contains(world)) return std::nullopt;
  return n;
}

bool WorldServer::placement(const std::string& world, std::optional<std::string> rule) {
  std::lock_guard lk(impl_->mu);
  auto wz = impl_->zones.find(world);
  if (wz == impl_->zones.end()) return false;
  wz->second.placement = std::move(rule);
  return true;
}

bool WorldServer::withdrawZones(const std::string& world, bool emptyList) {
  std::lock_guard lk(impl_->mu);
  auto wz = impl_->zones.find(world);
  if (wz == impl_->zones.end()) return false;
  if (emptyList)
    wz->second.zones.clear();
  else
    impl_->zones.erase(wz);
  return true;
}

}  // namespace qm::peer
