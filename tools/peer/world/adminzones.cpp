// The world's zones as staff see them through the administrative interface:
// every zone's figures, one zone's castle areas by what stands there, and
// the changes staff make (a zone's opening to new players, a new zone, a
// castle made or deleted by hand, the zone filled with nature villages).
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "world/impl.h"

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr int kMaxZoneSides = 256;  // the largest grid a zone may have

// The order of the tests matters: a ruined village carries both a kind ('v') and ruined, and must
// come out as 'v', so kind is asked before ruined. A default AreaHolder, which is how nature
// villages are placed below, falls through to 'n'.
char staffLetter(const AreaHolder& h) {
  if (h.kind) return h.kind;
  if (h.ruined) return 'r';
  return h.owner != 0 ? 'p' : 'n';
}

// Areas lettered 'r' or 'v' count as taken but neither as nature nor as players, so those two need
// not add up to taken. In a 10 by 10 zone with 3 nature villages, 2 players and 1 ruined castle,
// taken is 6, empty 94 and nature_percent 3.
json staffZoneFigures(const WorldZones& wz, const JoinZone& z) {
  const int sites = z.size * z.size;
  int nature = 0, players = 0;
  for (auto& [at, h] : z.taken) {
    const char l = staffLetter(h);
    nature += l == 'n';
    players += l == 'p';
  }
  const int taken = static_cast<int>(z.taken.size());
  const double percent = sites > 0 ? taken * 100.0 / sites : 0;
  // Full is tested first, so a full zone is never shown as open whatever its flag says. The
  // threshold itself is already too much: with a threshold of 80, a zone of 100 sites with 80
  // taken is "other".
  const std::string state = taken >= sites ? "full" : z.newPlayers && percent < wz.threshold ? "open" : "other";
  return {{"number", z.number},     {"x", z.gx},
          {"y", z.gy},              {"state", state},
          {"percent", percent},     {"taken", taken},
          {"sites", sites},         {"empty", sites - taken},
          {"nature_percent", sites > 0 ? nature * 100.0 / sites : 0},
          {"nature", nature},       {"players", players},
          {"new_players", z.newPlayers}};
}

json staffZonesRecord(const WorldZones& wz) {
  json list = json::array();
  int open = 0;
  for (auto& z : wz.zones) {
    list.push_back(staffZoneFigures(wz, z));
    // The count reads the state just written to the record, so open_zones cannot disagree with the
    // list.
    open += list.back()["state"] == "open";
  }
  return {{"with_zones", true},      {"zones", list},          {"threshold", wz.threshold},
          {"open_zones", open},      {"defaults", wz.defaults}, {"zone_sites", wz.zoneSites}};
}

// The cells form one string, row 0 first, and an area's letter is at row * size + col: in a zone
// of size 4, col 2 of row 1 is at index 6. These are counted from 0, while the orders in
// adminZoneChange count columns and rows from 1.
json staffMapOf(const WorldZones& wz, const JoinZone& z) {
  std::string cells;
  int freeN = 0;
  for (int row = 0; row < z.size; ++row)
    for (int col = 0; col < z.size; ++col) {
      auto h = z.taken.find({col, row});
      cells.push_back(h == z.taken.end() ? '.' : staffLetter(h->second));
      freeN += h == z.taken.end();
    }
  return {{"zone", z.number}, {"size", z.size}, {"cells", cells}, {"total", z.size * z.size}, {"free", freeN},
          {"ruined_on", wz.ruinedOn}};
}

std::pair<int, json> zoneRefusal(int status, const char* code, std::string message, const char* field = "") {
  json r = {{"error", code}, {"message", std::move(message)}};
  // An empty field name leaves the member out, for refusals that no single field caused.
  if (*field) r["field"] = field;
  return {status, r};
}

// A whole-number member of the body from lo to hi.
std::optional<std::int64_t> zoneWholeIn(const json& b, const char* k, std::int64_t lo, std::int64_t hi) {
  auto it = b.find(k);
  // Missing, of the wrong type and out of range all give the same nullopt. A number written as 3.0
  // is a float to the JSON library and is refused too.
  if (it == b.end() || !it->is_number_integer()) return std::nullopt;
  const std::int64_t v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// The pointer leads into wz.zones itself, so a write through it changes the world's zone. An
// unknown number gives nullptr.
JoinZone* zoneNumberedAdmin(WorldZones& wz, std::int64_t n) {
  for (auto& z : wz.zones)
    if (z.number == n) return &z;
  return nullptr;
}

// The free areas of a zone, bottom row first.
std::vector<std::pair<int, int>> freeAreasOf(const JoinZone& z) {
  // This order decides which areas get villages first in "create" and "fill_nature": (0,0), (1,0)
  // and so on along the row, then the next row up.
  std::vector<std::pair<int, int>> out;
  for (int row = 0; row < z.size; ++row)
    for (int col = 0; col < z.size; ++col)
      if (!z.taken.contains({col, row})) out.push_back({col, row});
  return out;
}

}  // namespace

json WorldServer::adminZones(const std::string& world) {
  std::lock_guard lk(impl_->mu);
  auto wz = impl_->zones.find(world);
  // A world without zones is a normal answer here, not a refusal; the reader must look at
  // with_zones before expecting threshold, defaults or zone_sites.
  if (wz == impl_->zones.end()) return {{"with_zones", false}, {"zones", json::array()}, {"open_zones", 0}};
  return staffZonesRecord(wz->second);
}

std::optional<json> WorldServer::adminZoneMap(const std::string& world, int zone) {
  std::lock_guard lk(impl_->mu);
  auto wz = impl_->zones.find(world);
  // A world without zones and an unknown zone number give the caller the same empty result.
  if (wz == impl_->zones.end()) return std::nullopt;
  JoinZone* z = zoneNumberedAdmin(wz->second, zone);
  if (!z) return std::nullopt;
  return staffMapOf(wz->second, *z);
}

// The lock is held for the whole change, and each action finishes its checks before its first
// write, so a refused order leaves the zones as they were. "create" is handled before the lookup
// of "zone" because it has no zone to name yet.
std::pair<int, json> WorldServer::adminZoneChange(const std::string& world, const json& b) {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->zones.find(world);
  if (it == impl_->zones.end()) return zoneRefusal(409, "no_zones", "This world was made without zones.");
  WorldZones& wz = it->second;
  const std::string action = b.value("action", json()).is_string() ? b["action"].get<std::string>() : "";
  if (action == "create") {
    // Without a set number of sites per world, the bound is the largest grid, 256 * 256 = 65536
    // areas.
    const std::int64_t most = wz.zoneSites > 0 ? wz.zoneSites : std::int64_t(kMaxZoneSides) * kMaxZoneSides;
    auto lo = zoneWholeIn(b, "nature_min", 0, most), hi = zoneWholeIn(b, "nature_max", 0, most);
    auto full = zoneWholeIn(b, "full_percent", 0, 100);
    auto open = b.find("new_players");
    if (!lo || !hi || *hi < *lo)
      return zoneRefusal(400, "bad_value",
                     fmt::format("Nature villages: fewest 0 up to most, and most at most {}.", most), "nature_max");
    if (!full) return zoneRefusal(400, "bad_value", "The full share is a whole number from 0 to 100.", "full_percent");
    if (open == b.end() || !open->is_boolean())
      return zoneRefusal(400, "bad_value", "\"new_players\" is true or false.", "new_players");
    int side = 1;
    // The new zone is as wide as the widest one there, and at least 1. A set zoneSites overrides
    // that with the smallest square that holds it: 90 sites give a side of 10, so a grid of 100.
    for (auto& z : wz.zones) side = std::max(side, z.size);
    if (wz.zoneSites > 0) side = static_cast<int>(std::ceil(std::sqrt(double(wz.zoneSites))));
    JoinZone z;
    // Counting starts one past the number of zones and moves on while the number is in use: with
    // zones 1, 2 and 4 it starts at 4 and settles on 5.
    z.number = static_cast<int>(wz.zones.size()) + 1;
    while (zoneNumberedAdmin(wz, z.number)) ++z.number;
    z.name = fmt::format("Zone {}", z.number);
    z.size = side;
    z.newPlayers = open->get<bool>();
    // Places the zone one column to the right of the rightmost one.
    for (auto& o : wz.zones) z.gx = std::max(z.gx, o.gx + 1);
    // The world picks the count at random; the peer takes the middle.
    const std::int64_t villages = std::min<std::int64_t>((*lo + *hi) / 2, std::int64_t(side) * side);
    auto spots = freeAreasOf(z);
    for (std::int64_t i = 0; i < villages; ++i) z.taken[spots[std::size_t(i)]] = AreaHolder{};
    wz.zones.push_back(std::move(z));
    return {200, staffZonesRecord(wz)};
  }
  auto number = zoneWholeIn(b, "zone", 0, INT32_MAX);
  JoinZone* z = number ? zoneNumberedAdmin(wz, *number) : nullptr;
  // A missing or malformed "zone" ends here as well, so an unknown action without a valid zone is
  // answered with 404, not with unknown_action.
  if (!z) return zoneRefusal(404, "unknown_zone", "There is no such zone in this world.", "zone");
  if (action == "flag") {
    auto open = b.find("new_players");
    if (open == b.end() || !open->is_boolean())
      return zoneRefusal(400, "bad_value", "\"new_players\" is true or false.", "new_players");
    // Zone 1 refuses the order for false as well as for true.
    if (z->number == 1) return zoneRefusal(409, "zone_never", "Zone 1 never takes brand-new players.", "zone");
    z->newPlayers = open->get<bool>();
    return {200, staffZonesRecord(wz)};
  }
  if (action == "fill_nature") {
    auto spots = freeAreasOf(*z);
    // The free areas are counted first because they are the upper bound. In a full zone the range
    // is 1 to 0, so every count is refused.
    auto count = zoneWholeIn(b, "count", 1, std::int64_t(spots.size()));
    if (!count)
      return zoneRefusal(400, "bad_value", fmt::format("Send \"count\" from 1 to the {} free areas.", spots.size()), "count");
    for (std::int64_t i = 0; i < *count; ++i) z->taken[spots[std::size_t(i)]] = AreaHolder{};
    return {200, {{"map", staffMapOf(wz, *z)}, {"made", *count}}};
  }
  auto col = zoneWholeIn(b, "col", 1, z->size), row = zoneWholeIn(b, "row", 1, z->size);
  // Checked before the area, so that an unknown action is reported as such even when col and row
  // are missing.
  if (action != "place" && action != "delete_castle")
    return zoneRefusal(400, "unknown_action", "The world knows no such zone action.", "action");
  if (!col || !row) return zoneRefusal(400, "bad_value", "The area lies outside the zone's grid.", "col");
  // From the order's count from 1 to the map's count from 0: col 3, row 1 becomes (2, 0).
  const std::pair<int, int> at{int(*col) - 1, int(*row) - 1};
  auto held = z->taken.find(at);
  if (action == "place") {
    static const std::set<std::string> kinds = {"nature_village", "ruined_village", "ruined_village_full",
                                                "ruined_castle"};
    const std::string kind = b.value("kind", json()).is_string() ? b["kind"].get<std::string>() : "";
    auto race = zoneWholeIn(b, "race", 0, 5);
    if (!kinds.contains(kind)) return zoneRefusal(400, "bad_value", "The world cannot make that kind here.", "kind");
    if (!race) return zoneRefusal(400, "bad_value", "A race is a whole number from 0 to 5.", "race");
    if (kind != "nature_village" && !wz.ruinedOn)
      return zoneRefusal(409, "ruined_off", "The Ruined are off in this world.", "kind");
    if (held != z->taken.end()) return zoneRefusal(409, "area_taken", "Something stands on that area already.", "col");
    AreaHolder h;
    // A ruined castle sets no kind and so shows as 'r', while both ruined villages get 'v'. The
    // full flag does not change the letter; it decides the nodes reported on deletion.
    if (kind == "ruined_castle") h.ruined = true;
    if (kind.starts_with("ruined_village")) {
      h.ruined = true;
      h.kind = 'v';
      h.full = kind == "ruined_village_full";
    }
    z->taken[at] = h;
    return {200, {{"map", staffMapOf(wz, *z)}}};
  }
  // The '.' for an empty area also protects what follows: it is refused on the next line, so held
  // is a real entry wherever it is read below. A player's castle ('p') is refused the same way.
  const char l = held == z->taken.end() ? '.' : staffLetter(held->second);
  if (l != 'n' && l != 'v' && l != 'r')
    return zoneRefusal(409, "cannot_delete", "Only a nature village or a castle of the Ruined can be deleted here.", "col");
  // Worked out before the erase, which makes held unusable. A full ruined village reports 10 units
  // and 4 nodes, a ruined castle 24 and 0, a nature village 0 and 0.
  const int units = l == 'r' ? 24 : l == 'v' ? 10 : 0, nodes = held->second.full ? 4 : 0;
  z->taken.erase(held);
  return {200, {{"map", staffMapOf(wz, *z)}, {"deleted", {{"units", units}, {"nodes", nodes}}}}};
}

}  // namespace qm::peer
