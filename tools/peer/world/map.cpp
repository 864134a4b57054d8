// The world server's world: the map seeded from its fixture, what each
// player sees through the fog, the answers to the socket's messages and the
// changes pushed to the sockets that see them.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qm::peer {

using json = nlohmann::json;

// Keeps the entities of each served world and decides, socket by socket, what a player may see of
// them. A socket's text goes through answerGuarded to answer, which takes the lock, checks the
// order and offers it to one handler after another; the replies come back as an Outbox. Sight is
// worked out afresh from the entities whenever it is needed, while chunk versions are stored and
// must be raised whenever a cell or its visibility changes. Methods that end in L touch this
// shared state without locking, so the caller holds `mu`. The scripted calls at the end take the
// lock, change the world, and post the messages after letting it go.
std::optional<std::int64_t> intOf(const json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX would turn negative in the conversion below:
  // 9223372036854775808 would read as INT64_MIN. It counts as no number instead.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return it->get<std::int64_t>();
}

// A missing key, a value of another type and an empty text all come back as "", so a caller that
// must tell them apart checks with badField first.
std::string textOf(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback also covers values of the wrong type: 1 or "true" is not taken as true.
bool boolOf(const json& j, const char* key, bool otherwise) {
  if (!j.is_object()) return otherwise;
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}

namespace {

// A text of decimal digits that fits 64 bits, as its number.
std::optional<std::uint64_t> decimalOf(const std::string& t) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars stops at the first character it cannot use, so the end has to be the text's own
  // end: "12x" stops at the x and is refused. A minus sign is refused for an unsigned target, and
  // a number past 64 bits sets ec.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

// An id may come as a number or as its digits, so 7 and "7" both give 7, while -7, 7.5 and "7 "
// give nothing. The signed case matters for JSON built in C++, where a positive int is stored as
// signed; the parser stores it as unsigned.
std::optional<std::uint64_t> refNumber(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_string()) return decimalOf(v.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

// Returns the message for the first field of the wrong type, in the order the caller lists them,
// or an empty string when all fit. It does not ask for a field to be present, and fields that are
// not listed are not looked at.
std::string badField(const json& order, std::initializer_list<std::pair<const char*, Field>> fields) {
  if (!order.is_object()) return "world: an order is a JSON object";
  for (const auto& [key, kind] : fields) {
    auto it = order.find(key);
    // Absent and null both pass, so the handler still has to deal with a field that is not there.
    if (it == order.end() || it->is_null()) continue;
    const json& v = *it;
    switch (kind) {
      case Field::text:
        if (!v.is_string()) return fmt::format("world: \"{}\" is a text", key);
        break;
      case Field::whole:
        // The same upper bound as in intOf, so a whole number accepted here can also be read
        // there.
        if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
          return fmt::format("world: \"{}\" is a whole number", key);
        break;
      case Field::flag:
        if (!v.is_boolean()) return fmt::format("world: \"{}\" is true or false", key);
        break;
      case Field::object:
        if (!v.is_object()) return fmt::format("world: \"{}\" is an object", key);
        break;
      case Field::list:
        if (!v.is_array()) return fmt::format("world: \"{}\" is a list", key);
        break;
      case Field::id:
        if (!refNumber(v)) return fmt::format("world: \"{}\" is an id, a whole number", key);
        break;
    }
  }
  return {};
}

// 0 covers a missing key, an unreadable value and a real 0 alike.
std::uint64_t refOf(const json& order, const char* key) {
  if (!order.is_object()) return 0;
  auto it = order.find(key);
  return it == order.end() ? 0 : refNumber(*it).value_or(0);
}

// Zones are numbered from 1, row by row, and 0 means off the map. The column count rounds up, so a
// partly filled last column still has its own numbers. On a map three zones wide, the first zone
// of the second row is 1 * 3 + 0 + 1 = 4.
int zoneOfCell(const WorldMap& m, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0;
  const int cols = (m.width + kZoneSpan - 1) / kZoneSpan;
  return static_cast<int>(y / kZoneSpan) * cols + static_cast<int>(x / kZoneSpan) + 1;
}

namespace {

constexpr int kChunkShift = 5;  // chunks of 32 x 32 cells
constexpr std::size_t kMaxWanted = 54;

// A value outside 32 bits becomes 0 rather than being cut to its low bits. An entity without
// coordinates therefore counts as standing at (0, 0).
int intOr0(const json& j, const char* key) {
  auto v = intOf(j, key);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : 0;
}

std::uint64_t idOf(const json& e) {
  auto v = intOf(e, "id");
  return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// A Rect is {x0, y0, x1, y1} and both corners belong to it. The loops and the size arithmetic
// below depend on that.
bool inRect(const Rect& r, int x, int y) { return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]; }

// Rectangles that share only an edge still overlap: {0, 0, 31, 31} and {31, 31, 40, 40} give the
// single cell {31, 31, 31, 31}. Starting the second at 32 gives nothing.
std::optional<Rect> clip(const Rect& a, const Rect& b) {
  Rect r = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
  if (r[0] > r[2] || r[1] > r[3]) return std::nullopt;
  return r;
}

Rect whole(const WorldMap& m) { return {0, 0, m.width - 1, m.height - 1}; }

// Chunk (1, 2) covers {32, 64, 63, 95}; the 31 reaches the last cell, not the first of the next
// chunk.
Rect chunkRect(int cx, int cy) {
  return {cx << kChunkShift, cy << kChunkShift, (cx << kChunkShift) + 31, (cy << kChunkShift) + 31};
}

json rectsJson(const std::vector<Rect>& rs) {
  json out = json::array();
  for (auto& r : rs) out.push_back({r[0], r[1], r[2], r[3]});
  return out;
}

// The sight rectangles clipped to area.
std::vector<Rect> within(const std::vector<Rect>& sight, const Rect& area) {
  std::vector<Rect> out;
  for (auto& r : sight)
    if (auto c = clip(r, area)) out.push_back(*c);
  return out;
}


const std::string& replacedText() {
  // Sent under id 0 because it answers no order of the client's. The text does not vary, so it is
  // built once.
  static const std::string t =
      refusal(0, "replaced", "world: this account connected elsewhere");
  return t;
}

// A building of a castle type uses the "castle" radius if the sight table has one and otherwise
// falls back to the radius of its class. A class the table does not name gets 0, which sightSquare
// treats as blind.
int sightRadius(const WorldMap& m, const json& e) {
  std::string cls = textOf(e, "class");
  if (cls == "building" && m.castleTypes.contains(intOr0(e, "type")))
    if (auto s = m.sight.find("castle"); s != m.sight.end()) return s->second;
  auto s = m.sight.find(cls);
  return s != m.sight.end() ? s->second : 0;
}

// The square a viewer's entity sees, clipped to the map.
std::optional<Rect> sightSquare(const WorldMap& m, const json& e) {
  // With radius 5 at (2, 10) the square is {-3, 5, 7, 15}, which the map's edge cuts to {0, 5, 7,
  // 15}.
  int r = sightRadius(m, e);
  if (r <= 0) return std::nullopt;
  int x = intOr0(e, "x"), y = intOr0(e, "y");
  return clip({x - r, y - r, x + r, y + r}, whole(m));
}

// A chunk that has not changed yet has no entry and counts as version 1, so its first bump stores
// 2.
std::uint64_t versionOf(const WorldMap& m, int cx, int cy) {
  auto v = m.versions.find({cx, cy});
  return v == m.versions.end() ? 1 : v->second;
}

// Something in these cells changed: their chunks get new versions.
void bump(WorldMap& m, const Rect& cells) {
  // The shift turns cells into chunks, and both end chunks are included: cells 30 to 33 touch
  // chunks 0 and 1, and both get a new version.
  for (int cy = cells[1] >> kChunkShift; cy <= cells[3] >> kChunkShift; ++cy)
    for (int cx = cells[0] >> kChunkShift; cx <= cells[2] >> kChunkShift; ++cx) m.versions[{cx, cy}] = versionOf(m, cx, cy) + 1;
}

using Sock = WorldServer::Impl::Sock;

// A standing building of the empire whose names begin with prefix ("[TAG]").
bool empireSees(const json& e, const std::string& prefix) {
  const std::int64_t owner = intOf(e, "owner").value_or(0);
  return owner >= 0xF0000001LL && owner <= 0xFFFFFFFDLL && textOf(e, "class") == "building" && intOf(e, "hp").value_or(0) > 0 &&
         textOf(e, "name").starts_with(prefix);
}

// Collects the rectangles a socket's player sees: squares around their own entities and their
// empire's buildings, then revealed areas, then tower areas. The rectangles may overlap and are
// not merged. It walks all entities of the map, so callers compute it once and reuse it.
std::vector<Rect> sightOf(const WorldMap& m, const Sock& s) {
  if (s.fullVision) return {whole(m)};
  std::vector<Rect> out;
  const std::string tag = m.empireTag ? m.empireTag(s.account) : std::string();
  // The closing bracket keeps the tag "AB" from matching a name that begins with "[ABC]". Without
  // an empire the tag is empty and the name test is skipped, so "[]" is not searched for.
  const std::string prefix = "[" + tag + "]";
  for (auto& [id, e] : m.entities)
    if (intOf(e, "owner") == static_cast<std::int64_t>(s.account) ||
        (!tag.empty() && empireSees(e, prefix)))
      if (auto r = sightSquare(m, e)) out.push_back(*r);
  if (auto v = m.reveals.find(s.account); v != m.reveals.end())
    for (const auto& seen : v->second) out.push_back(seen.area);
  if (auto t = m.towerSight.find(s.account); t != m.towerSight.end())
    for (const auto& [tower, area] : t->second) out.push_back(area);
  return out;
}

// Whether the socket's player sees the entity: their own always, others on a seen cell.
bool shows(const Sock& s, const std::vector<Rect>& sight, const json& e) {
  // A removed entity has null as its state after the change. Answering false here is what leads
  // pushChangesL to look at the state before and send a remove.
  if (!e.is_object()) return false;
  if (intOf(e, "owner") == static_cast<std::int64_t>(s.account)) return true;
  int x = intOr0(e, "x"), y = intOr0(e, "y");
  return std::any_of(sight.begin(), sight.end(), [&](const Rect& r) { return inRect(r, x, y); });
}

json shownIn(const WorldMap& m, const Sock& s, const std::vector<Rect>& sight, const Rect& area) {
  json out = json::array();
  for (auto& [id, e] : m.entities)
    if (inRect(area, intOr0(e, "x"), intOr0(e, "y")) && shows(s, sight, e)) out.push_back(e);
  return out;
}

// Both messages use the same sight, so the entities in the snapshot agree with the visible
// rectangles that follow. It is sent when a socket opens and again when full vision is switched,
// since either replaces the client's whole picture.
void greet(const WorldMap& m, const Sock& s, std::uint64_t sid, std::int64_t now, Outbox& out) {
  auto sight = sightOf(m, s);
  out.push_back({sid, json{{"type", "snapshot"}, {"server_time", now}, {"entities", shownIn(m, s, sight, whole(m))}}.dump()});
  Rect all = whole(m);
  out.push_back({sid, json{{"type", "vision"}, {"rect", {all[0], all[1], all[2], all[3]}}, {"visible", rectsJson(sight)}}.dump()});
}

json changeJson(const std::string& kind, const json& entity) {
  return {{"type", "change"}, {"kind", kind}, {"entity", entity}};
}

// What a remove tells a client: the id and the place it was held at.
json removal(const json& e) { return {{"id", e.value("id", json(0))}, {"x", intOr0(e, "x")}, {"y", intOr0(e, "y")}}; }

}  // namespace

// Null is accepted quietly, because applyChangeL calls this for both states of an entity and one
// of them may not exist.
void bumpCell(WorldMap& m, const json& e) {
  if (!e.is_object()) return;
  int x = intOr0(e, "x"), y = intOr0(e, "y");
  bump(m, {x, y, x, y});
}

std::string resultOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}

std::string refusal(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}

bool WorldServer::Impl::seesL(const WorldMap& map, const Sock& s, const json& e) const {
  return shows(s, sightOf(map, s), e);
}

// ---- the map fixture ----------------------------------------------------------------

bool WorldServer::Impl::seed() {
  startedAt = opts.now();
  // Creates an empty map for each served world, so a world without a fixture still has one to look
  // up.
  for (auto& w : opts.worlds) maps[w];
  if (opts.mapFile.empty()) return true;
  std::ifstream f(opts.mapFile);
  if (!f) {
    error = fmt::format("world: {}: cannot be read", opts.mapFile);
    return false;
  }
  // With exceptions off, a syntax error yields a discarded value. That is not an object either, so
  // the next check refuses both cases.
  json j = json::parse(f, nullptr, false);
  if (!j.is_object()) {
    error = fmt::format("world: {}: is not a JSON object", opts.mapFile);
    return false;
  }
  return seedMap(j, opts.mapFile);
}

// The map is built in a local and put into maps only when the checks have passed, so a refused
// fixture leaves the map of that world as it was. Players are different: they go straight into the
// shared list as they are read.
bool WorldServer::Impl::seedMap(const json& j, const std::string& file) {
  auto fail = [&](std::string why) {
    error = fmt::format("world: {}: {}", file, why);
    return false;
  };
  std::string world = textOf(j, "world");
  // A fixture that names no world is meant for the first one served.
  if (world.empty() && !opts.worlds.empty()) world = opts.worlds.front();
  if (std::find(opts.worlds.begin(), opts.worlds.end(), world) == opts.worlds.end())
    return fail(fmt::format("names the world \"{}\", which is not served", world));
  WorldMap m;
  // A width that is present but not a number reads as 0 and is refused by the range check, rather
  // than quietly giving way to the default.
  m.width = j.contains("width") ? intOr0(j, "width") : m.width;
  m.height = j.contains("height") ? intOr0(j, "height") : m.height;
  if (m.width < 32 || m.height < 32 || m.width > 65536 || m.height > 65536)
    return fail("\"width\" and \"height\" must be whole numbers from 32 to 65536");
  m.payoutEvery = std::max<std::int64_t>(intOr0(j, "payout_every_s"), 0);
  if (auto s = j.find("sight"); s != j.end()) {
    if (!s->is_object()) return fail("\"sight\" is not an object");
    // A fixture's sight table replaces the default one completely; a class it leaves out sees
    // nothing.
    m.sight.clear();
    for (auto& [k, v] : s->items()) {
      if (!v.is_number_integer()) return fail(fmt::format("sight \"{}\" is not a whole number", k));
      m.sight[k] = v.get<int>();
    }
  }
  if (auto c = j.find("castle_types"); c != j.end() && c->is_array())
    for (auto& t : *c)
      if (t.is_number_integer()) m.castleTypes.insert(t.get<std::int64_t>());
  if (auto ps = j.find("players"); ps != j.end()) {
    if (!ps->is_array()) return fail("\"players\" is not a list");
    for (auto& p : *ps) {
      // Players are keyed by world and id. A repeated id overwrites the earlier record, whereas a
      // repeated entity id below is refused.
      std::uint64_t id = idOf(p);
      if (id == 0) return fail("a player has no whole-number \"id\"");
      players[{world, id}] = p;
    }
  }
  if (auto es = j.find("entities"); es != j.end()) {
    if (!es->is_array()) return fail("\"entities\" is not a list");
    for (auto& e : *es) {
      std::uint64_t id = idOf(e);
      if (id == 0) return fail("an entity has no whole-number \"id\"");
      if (m.entities.contains(id)) return fail(fmt::format("the entity id {} is used twice", id));
      if (!inRect(whole(m), intOr0(e, "x"), intOr0(e, "y"))) return fail(fmt::format("the entity {} is off the map", id));
      m.entities[id] = e;
      entityTimesFromNow(m.entities[id], opts.now());
      // A fixture's running research counts from the peer's start.
      if (auto r = intOf(e, "research_in_s")) {
        // Seconds left become a moment in milliseconds: 30 at a clock of 1000000 gives 1030000.
        // The relative key is erased so that only the moment remains.
        m.entities[id]["research_at"] = opts.now() + *r * 1000;
        m.entities[id].erase("research_in_s");
      }
    }
  }
  if (std::string why; !seedNavL(j, world, why)) return fail(why);
  // A castle and a last view carry the zone of their cell: a fixture that
  // names another one would show one zone in the castle list and another on
  // the world map.
  for (auto& [key, p] : players) {
    // The list holds the players of all worlds, and the zones of another world belong to a map of
    // another size.
    if (key.first != world) continue;
    auto check = [&](json& place, const char* what) -> std::string {
      auto x = intOf(place, "x"), y = intOf(place, "y");
      if (!x || !y) return {};
      int zone = zoneOfCell(m, *x, *y);
      // A zone that is present but not a whole number gives an empty optional, which differs from
      // any zone and is refused too. A place without a zone passes and is filled in below.
      if (auto named = intOf(place, "zone"); place.contains("zone") && named != zone)
        return fmt::format("player {}'s {} at ({}, {}) lies in zone {}, not {}", key.second, what, *x, *y, zone,
                           place["zone"].dump());
      place["zone"] = zone;
      return {};
    };
    if (auto cs = p.find("castles"); cs != p.end() && cs->is_array())
      for (auto& c : *cs)
        if (auto why = check(c, "castle"); !why.empty()) return fail(why);
    if (auto lv = p.find("last_view"); lv != p.end() && lv->is_object())
      if (auto why = check(*lv, "last view"); !why.empty()) return fail(why);
  }
  seedRelations(j, world);
  maps[world] = std::move(m);
  mapped.insert(world);
  return true;
}

// The empire lookup is installed on first use, and again after seedMap has put a new map in place,
// since that one arrives without it. It reads the player's record at each call, so a change of
// empire shows in the next sight that is computed.
WorldMap& WorldServer::Impl::mapOf(const std::string& world) {
  natureL(world);
  WorldMap& m = maps[world];
  if (!m.empireTag)
    m.empireTag = [this, world](std::uint64_t account) {
      auto p = players.find({world, account});
      return p == players.end() ? std::string() : textOf(p->second, "empire");
    };
  return m;
}

// ---- sockets ------------------------------------------------------------------------

Outbox WorldServer::Impl::openedL(std::uint64_t sid, const Ticket& who) {
  Outbox out;
  // One socket per account and world: the older one is told and closed.
  for (auto& [osid, o] : socks)
    if (!o.replaced && o.account == who.account && o.world == who.world) {
      // The flag keeps the old socket from giving orders or receiving changes from now on. It is
      // told why before the close goes out.
      o.replaced = true;
      out.push_back({osid, replacedText()});
      out.push_back({osid, "", true, 1000, "replaced"});
    }
  // The new socket is stored only after the loop; otherwise it would match its own account and
  // world and be replaced at once.
  Sock& s = socks[sid] = Sock{who.account, who.world, who.superAdmin, false, false, who.who};
  greet(mapOf(who.world), s, sid, opts.now(), out);
  return out;
}

// Runs answer and turns an exception into a bad_request, so one faulty order does not stop the
// server. The text is parsed again here because the copy in answer is gone after the throw.
// Without a whole-number id there is nothing the client could match a reply to, so none is sent.
Outbox WorldServer::Impl::answerGuarded(std::uint64_t sid, const std::string& text) {
  try {
    return answer(sid, text);
  } catch (const std::exception& e) {
    // `mu` is free again: answer's lock ended with it.
    ++backstopped;
    const json m = json::parse(text, nullptr, false);
    const std::string op = textOf(m, "op");
    fmt::print(stderr, "world: the order \"{}\" could not be read and was refused: {}\n", op, e.what());
    auto id = m.is_object() ? m.find("id") : m.end();
    if (!m.is_object() || id == m.end() || !id->is_number_integer()) return {};
    return {{sid, refusal(*id, "bad_request", "world: that order cannot be read")}};
  }
}

namespace {

// What the world tells anyone but staff who sends a staff order: each op's
// own words, the same that its handler would say.
std::string_view notStaffText(const std::string& op, const json& m) {
  if (op == "admin_finish")
    return textOf(m, "text") == "bunker" ? "world: only staff may fire a bunker" : "world: only staff may finish timers";
  if (op == "admin_grant") return "world: only staff may add resources";
  if (op == "admin_move") return "world: only staff may move things";
  if (op == "admin_pool") return "world: only super administrators with two-factor sign-in change a pool";
  if (op == "admin_item") return "world: only staff with the full right and two-factor sign-in may grant items";
  return "world: only staff may do that";
}

}  // namespace

// The order of the checks matters: "me" and "full_vision" need no id and come first, then the
// scripted silences, faults and refusals, then the guard on staff orders, then the ops. All of it
// runs under `mu`, apart from parsing, which needs no shared state.
Outbox WorldServer::Impl::answer(std::uint64_t sid, const std::string& text) {
  json m = json::parse(text, nullptr, false);
  std::lock_guard lk(mu);
  // Recorded before any check, so texts that are ignored or refused below can be seen as well, and
  // whoever waits on `changed` is woken for them.
  received.push_back(text);
  changed.notify_all();
  auto sit = socks.find(sid);
  if (sit == socks.end() || sit->second.replaced || !m.is_object()) return {};
  Sock& s = sit->second;
  WorldMap& map = mapOf(s.world);
  std::string op = textOf(m, "op");
  if (op.empty()) return {};
  Outbox out;
  auto say = [&](std::string t) { out.push_back({sid, std::move(t)}); };

  if (op == "me") {
    say(json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump());
    return out;
  }
  if (op == "full_vision") {
    // Only a super-admin may lift the fog; for anyone else it is ignored.
    auto on = m.find("on");
    if (!s.superAdmin || on == m.end() || !on->is_boolean()) return {};
    s.fullVision = on->get<bool>();
    greet(map, s, sid, opts.now(), out);
    return out;
  }

  auto idIt = m.find("id");
  // While stalled, orders that carry an id get no reply at all. "me" and "full_vision" have
  // returned above and still answer.
  if (idIt == m.end() || !idIt->is_number_integer() || stalled) return {};
  const json id = *idIt;
  if (opIgnored.count(op)) return {};
  // erase reports whether the op was listed and removes it, so the fault strikes once. Unwinding
  // releases the lock before answerGuarded catches it.
  if (throwing.erase(op)) throw std::runtime_error("a scripted fault in the op's handling");
  if (auto r = opRefusals.find(op); r != opRefusals.end()) return {{sid, refusal(id, r->second.first, r->second.second)}};
  // Every staff order inside a world is a super administrator's with
  // two-factor sign-in, whatever the op: one guard, so that no handler can
  // forget it.
  if (op.starts_with("admin_") && !staffMay(s.who, s.world, kSuperAdminOnly))
    return {{sid, refusal(id, "forbidden", notStaffText(op, m))}};

  if (op == "set_view") {
    auto x = intOf(m, "x"), y = intOf(m, "y");
    auto p = players.find({s.world, s.account});
    if (p == players.end()) return {{sid, refusal(id, "not_joined", "world: you do not play in this world")}};
    if (!x || !y) return {{sid, refusal(id, "bad_view", "world: a view needs whole-number x and y")}};
    // The view is stored as sent; a cell off the map gets zone 0.
    p->second["last_view"] = {{"x", *x}, {"y", *y}, {"zone", zoneOfCell(map, *x, *y)}};
    say(resultOk(id, {{"op", op}}));
    return out;
  }

  if (op == "entity") {
    // What a player may look up: their own things anywhere, others' on a seen cell.
    auto eid = intOf(m, "entity");
    // A thing hidden by the fog and a thing that does not exist lead to the same refusal, so the
    // answer gives nothing away about what lies in the fog.
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    if (it == map.entities.end() || !shows(s, sightOf(map, s), it->second))
      return {{sid, refusal(id, "not_found", "world: there is no such thing in sight")}};
    say(resultOk(id, {{"entity", it->second}}));
    return out;
  }

  if (op == "view") {
    auto x = intOf(m, "x"), y = intOf(m, "y"), x2 = intOf(m, "x2"), y2 = intOf(m, "y2");
    std::optional<Rect> area;
    auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // The four numbers are checked against 32 bits before the casts. A view that hangs over the
    // edge is cut (90 to 120 on a map 100 wide becomes 90 to 99), and one wholly outside is
    // refused.
    if (x && y && x2 && y2 && *x2 >= *x && *y2 >= *y && fits(*x) && fits(*y) && fits(*x2) && fits(*y2))
      area = clip({static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*x2), static_cast<int>(*y2)}, whole(map));
    if (!area) return {{sid, refusal(id, "bad_view", "world: that view is not on the map")}};
    Rect a = *area;
    auto sight = sightOf(map, s);
    say(json{{"type", "region"}, {"rect", {a[0], a[1], a[2], a[3]}}, {"entities", shownIn(map, s, sight, a)}}.dump());
    say(json{{"type", "vision"}, {"rect", {a[0], a[1], a[2], a[3]}}, {"visible", rectsJson(within(sight, a))}}.dump());
    say(resultOk(id, {{"op", op}}));
    return out;
  }

  // A handler that does not know the op returns an empty optional and the next one is tried; the
  // first that returns something settles the order. These two come before "move" and the other ops
  // below.
  if (auto o = attackOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = armyOrderL(sid, s, op, id, m)) return std::move(*o);

  if (op == "move") {
    auto eid = intOf(m, "entity");
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    if (it == map.entities.end()) return {{sid, refusal(id, "not_found", "world: there is no such unit")}};
    json& e = it->second;
    if (textOf(e, "class") != "unit" || intOf(e, "owner") != static_cast<std::int64_t>(s.account))
      return {{sid, refusal(id, "forbidden", "world: that unit is not yours to command")}};
    auto x = intOf(m, "x"), y = intOf(m, "y");
    // Compared as 64-bit values before the casts, so a huge coordinate cannot wrap onto a cell of
    // the map.
    if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
      return {{sid, refusal(id, "bad_target", "world: that cell is outside the map")}};
    int tx = static_cast<int>(*x), ty = static_cast<int>(*y), fx = intOr0(e, "x"), fy = intOr0(e, "y");
    if (tx == fx && ty == fy) return {{sid, refusal(id, "bad_target", "world: the unit is already there")}};
    // Only units and buildings block a cell. Entities of other classes may share it with the unit.
    for (auto& [oid, o] : map.entities)
      if (oid != it->first && intOr0(o, "x") == tx && intOr0(o, "y") == ty &&
          (textOf(o, "class") == "unit" || textOf(o, "class") == "building"))
        return {{sid, refusal(id, "occupied", "world: that cell is taken")}};
    auto tp = m.find("teleport");
    const bool teleport = tp != m.end() && tp->is_boolean() && tp->get<bool>();
    // A diagonal step counts as one cell: from (2, 3) to (5, 7) is max(3, 4) = 4 cells, which sets
    // both the time and the energy.
    int distance = std::max(std::abs(tx - fx), std::abs(ty - fy));
    // A walk costs an energy a cell, as "move_options" quotes it; a unit
    // that has less does not set out.
    if (!teleport && intOf(e, "energy").value_or(0) < distance)
      return {{sid, refusal(id, "no_energy", "world: the unit has too little energy to walk there")}};
    // The last point at which the move can be refused. Nothing has been changed so far, and from
    // here on nothing is undone.
    if (auto r = moveRefusalL(sid, s, map, e, id, m, tx, ty)) return std::move(*r);
    // A teleport arrives at the next tick of the clock.
    std::int64_t ms = teleport ? 0 : distance * opts.msPerCell;
    const std::int64_t energyCost = teleport ? kTeleportEnergy : distance;
    e["energy"] = intOf(e, "energy").value_or(0) - energyCost;
    std::int64_t arrives = opts.now() + ms;
    // An entity has at most one journey. A new order drops the old one, which would otherwise
    // still arrive at its own target.
    std::erase_if(journeys, [&](const Journey& j) { return j.world == s.world && j.entity == it->first; });
    journeys.push_back({s.world, it->first, tx, ty, arrives});
    noteActivityL(s.world, it->first, fmt::format("Set out for ({}, {}).", tx, ty));
    // The state before is copied ahead of the "move" mark. x and y stay on the old cell until
    // arriveDueL sets them, so the unit is seen where it set out.
    Changed c{"move", e, {}};
    e["move"] = {{"to_x", tx}, {"to_y", ty}, {"arrives_at", arrives}};
    c.after = e;
    bumpCell(map, e);
    // The result goes ahead of the change, so the sender learns that the order was accepted before
    // seeing its effect.
    say(resultOk(id, {{"distance", distance}, {"seconds", static_cast<double>(ms) / 1000.0}, {"energy_cost", energyCost},
                      {"instant", teleport}}));
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  if (op == "chunks") {
    if (!chunkRefusals.empty()) {
      // Copied because the entry may be erased on the next line. Scripted refusals are used up
      // from the front: one with times 2 refuses two requests, then the next entry takes over.
      ChunkRefusal r = chunkRefusals.front();
      if (--chunkRefusals.front().times <= 0) chunkRefusals.erase(chunkRefusals.begin());
      return {{sid, refusal(id, r.code, r.message.empty() ? "world: the map cannot be sent now" : r.message)}};
    }
    // A missing list counts as an empty one, so a request may only want or only drop.
    const json none = json::array();
    auto wantIt = m.find("want"), dropIt = m.find("drop");
    const json& want = wantIt == m.end() ? none : *wantIt;
    const json& drop = dropIt == m.end() ? none : *dropIt;
    auto bad = [&] { return Outbox{{sid, refusal(id, "bad_chunks", "world: that chunk request cannot be read")}}; };
    if (!want.is_array() || !drop.is_array()) return bad();
    if (want.size() > kMaxWanted)
      return {{sid, refusal(id, "too_many_chunks", fmt::format("world: at most {} chunks at a time", kMaxWanted))}};
    // Any chunk a whole number can name may be asked for: one off the map is
    // sent empty (nothing on it, nothing seen), as a client near the edge
    // asks for the ring of chunks around its view without knowing where the
    // map ends.
    auto coord = [](const json& v) {
      // The unsigned case is tested first because a very large value would wrap in the signed
      // conversion: 18446744073709551615 would read as -1 and pass.
      return v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT32_MAX) &&
             v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
    };
    for (auto& w : want)
      if (!w.is_array() || w.size() < 2 || w.size() > 3 || !coord(w[0]) || !coord(w[1]) ||
          (w.size() == 3 && !(w[2].is_number_unsigned() || (w[2].is_number_integer() && w[2].get<std::int64_t>() >= 0))))
        return bad();
    // The drop list is checked for its form; its coordinates have no influence on the reply.
    for (auto& d : drop)
      if (!d.is_array() || d.size() != 2 || !d[0].is_number_integer() || !d[1].is_number_integer()) return bad();
    auto sight = sightOf(map, s);
    int sentCount = 0;
    for (auto& w : want) {
      int cx = w[0].get<int>(), cy = w[1].get<int>();
      std::uint64_t v = versionOf(map, cx, cy);
      // The optional third number is the version the client already holds. If it is still current,
      // a short chunk_same replaces the contents and is not counted in "sent".
      if (w.size() == 3 && w[2].get<std::uint64_t>() == v) {
        say(json{{"type", "chunk_same"}, {"cx", cx}, {"cy", cy}, {"v", v}}.dump());
        continue;
      }
      // Rounded up so that a partly filled chunk at the edge counts: a width of 100 gives 131 >> 5
      // = 4 chunks, numbered 0 to 3.
      const int cw = (map.width + 31) >> kChunkShift, ch = (map.height + 31) >> kChunkShift;
      if (cx < 0 || cy < 0 || cx >= cw || cy >= ch) {
        say(json{{"type", "chunk"}, {"cx", cx}, {"cy", cy}, {"v", v}, {"visible", json::array()},
                 {"entities", json::array()}}
                .dump());
        ++sentCount;
        continue;
      }
      Rect cells = chunkRect(cx, cy);
      say(json{{"type", "chunk"}, {"cx", cx}, {"cy", cy}, {"v", v}, {"visible", rectsJson(within(sight, cells))},
               {"entities", shownIn(map, s, sight, cells)}}
              .dump());
      ++sentCount;
    }
    say(resultOk(id, {{"op", op}, {"sent", sentCount}}));
    return out;
  }

  if (op == "minimap") {
    MinimapAnswer a = minimapL(s.world, s.account, sightOf(map, s), s.fullVision, m);
    if (a.code.empty()) minimapFaultL(a.data);
    Outbox reply{{sid, a.code.empty() ? resultOk(id, std::move(a.data)) : refusal(id, a.code, a.message)}};
    // While minimap answers are being held, the finished reply is put aside in mmHeld and the
    // client hears nothing yet.
    if (!mmHolding) return reply;
    mmHeld.insert(mmHeld.end(), reply.begin(), reply.end());
    return {};
  }

  if (PanelAnswer a = panelOpL(s, op, m); a.handled)
    return {{sid, a.code.empty() ? resultOk(id, std::move(a.data)) : refusal(id, a.code, a.message)}};
  if (auto o = profileOrderL(sid, s, op, id, m)) return std::move(*o);
  const auto mine = players.find({s.world, s.account});
  // This has to be a copy taken before storeOpL runs, since comparing the record with itself
  // afterwards would show no change.
  const json stockBefore = mine != players.end() ? mine->second : json();
  if (PanelAnswer a = storeOpL(s, op, m); a.handled) {
    // What the order changed on the map (a speed-up's building, an item's
    // moved object) follows the answer, or goes just before it when asked.
    Outbox reply = a.changedFirst ? pushChangesL(s.world, std::exchange(a.changed, {}), false) : Outbox{};
    // A reward or a purchase that changed the player's stock is told with
    // the answer, so the top bar shows it with the toast that names it.
    if (mine != players.end() && mine->second != stockBefore)
      reply.push_back({sid, json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump()});
    reply.push_back({sid, a.code.empty() ? resultOk(id, std::move(a.data)) : refusal(id, a.code, a.message)});
    // exchange empties the shared list, so these changes are not pushed again with a later order.
    // With changedFirst, a.changed was emptied in the same way above and adds nothing here.
    std::vector<Changed> moved = std::exchange(pendingPush, {});
    moved.insert(moved.begin(), a.changed.begin(), a.changed.end());
    for (auto& o : pushChangesL(s.world, moved, false)) reply.push_back(std::move(o));
    return reply;
  }

  if (op == "village_overview") {
    VillageAnswer a = villageL(s.world, s.account, m);
    return {{sid, a.code.empty() ? resultOk(id, std::move(a.data)) : refusal(id, a.code, a.message)}};
  }

  if (auto a = navOpL(s, map, op, m)) {
    std::string text = a->code.empty() ? resultOk(id, std::move(a->data)) : refusal(id, a->code, a->message);
    // The hold works for one answer: erase removes the op, and its next order is answered at once.
    if (holdOps.erase(op)) {
      heldAnswers.push_back({sid, std::move(text)});
      return {};
    }
    return {{sid, std::move(text)}};
  }
  // An op that begins with "admin_" gets this far only after passing the staff check above.
  if (auto o = adminOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = staffOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = buildingOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = markerOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = queueOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = economyOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = terrainOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = chatOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = researchOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = transportOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = welcomeOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = settlerOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = marketOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = tutorialOrderL(sid, s, op, id, m)) return std::move(*o);
  if (auto o = mailOrderL(sid, s, op, id, m)) return std::move(*o);

  // An order this world does not model is refused, as the world server
  // refuses an order it does not know: a misspelled op must not pass a test.
  return {{sid, refusal(id, "unknown_op", fmt::format("world: there is no order \"{}\"", op))}};
}

// ---- changes ------------------------------------------------------------------------

Outbox WorldServer::Impl::pushChangesL(const std::string& world, const std::vector<Changed>& changes, bool batch) {
  // Expects the changes to be in the map already: sight is computed now, and each socket gets its
  // own list. An entity visible in its new state is sent with it; one visible only in its old
  // state becomes a remove that gives the id and old place, without telling where it went.
  Outbox out;
  const WorldMap& map = mapOf(world);
  for (auto& [sid, s] : socks) {
    if (s.replaced || s.world != world) continue;
    auto sight = sightOf(map, s);
    json list = json::array();
    for (auto& c : changes) {
      if (shows(s, sight, c.after))
        list.push_back({{"kind", c.kind}, {"entity", c.after}});
      else if (shows(s, sight, c.before))
        list.push_back({{"kind", "remove"}, {"entity", c.kind == "remove" ? c.before : removal(c.before)}});
    }
    // A batch is one message per socket, and a socket that sees none of the changes gets no empty
    // one.
    if (batch) {
      if (!list.empty()) out.push_back({sid, json{{"type", "change_batch"}, {"changes", list}}.dump()});
    } else {
      for (auto& l : list) out.push_back({sid, changeJson(l["kind"], l["entity"]).dump()});
    }
  }
  return out;
}

// Tells sockets what a change in sight, such as a new reveal, uncovers or hides. `change` runs
// under the caller's lock, between two measurements of sight. It compares visibility only, so an
// entity that `change` edits while it stays in view is not reported.
Outbox WorldServer::Impl::sightShiftL(const std::string& world, const std::function<void()>& change) {
  WorldMap& map = mapOf(world);
  std::map<std::uint64_t, std::vector<Rect>> before;
  for (auto& [sid, s] : socks)
    if (!s.replaced && s.world == world) before[sid] = sightOf(map, s);
  change();
  Outbox out;
  const Rect all = whole(map);
  for (auto& [sid, s] : socks) {
    if (s.replaced || s.world != world) continue;
    const auto& sb = before[sid];
    const auto sa = sightOf(map, s);
    // The lists are compared as they are, so a socket with the same rectangles in the same order
    // hears nothing.
    if (sb == sa) continue;
    out.push_back({sid, json{{"type", "vision"}, {"rect", {all[0], all[1], all[2], all[3]}}, {"visible", rectsJson(sa)}}.dump()});
    for (auto& [id, e] : map.entities) {
      const bool seen = shows(s, sb, e), sees = shows(s, sa, e);
      if (sees && !seen) out.push_back({sid, changeJson("seen", e).dump()});
      if (seen && !sees) out.push_back({sid, changeJson("remove", removal(e)).dump()});
    }
  }
  return out;
}

// Applies one scripted change and fills c with the states before and after, which pushChangesL
// needs. It returns false and leaves the map alone when the entity has no positive whole-number
// id.
bool WorldServer::Impl::applyChangeL(const std::string& world, const std::string& kind, const json& entity, Changed& c) {
  std::uint64_t id = idOf(entity);
  if (id == 0 || !entity.is_object()) return false;
  WorldMap& map = mapOf(world);
  auto it = map.entities.find(id);
  c.kind = kind;
  c.before = it != map.entities.end() ? it->second : json(nullptr);
  if (kind == "remove") {
    // Removing what is not held still tells those who see that cell.
    if (c.before.is_null()) c.before = entity;
    if (it != map.entities.end()) map.entities.erase(it);
    // A removed entity's journey goes with it; otherwise it could later move a new entity that has
    // the same id.
    std::erase_if(journeys, [&](const Journey& j) { return j.world == world && j.entity == id; });
    c.after = nullptr;
  } else {
    json after = c.before.is_object() ? c.before : json::object();
    // Only the fields given are replaced, and a null deletes its key: {"id": 7, "move": null}
    // clears the move and keeps the rest. An unknown id starts from an empty object, so the patch
    // creates the entity.
    after.merge_patch(entity);
    map.entities[id] = after;
    c.after = after;
  }
  // Both cells count, because an entity that moves between chunks changes the one it leaves as
  // well as the one it enters.
  bumpCell(map, c.before);
  bumpCell(map, c.after);
  return true;
}

// Ends the journeys that are due, or all of them when asked. They are taken off the list first and
// then handled one by one, with sight measured again for each, since an earlier arrival may have
// changed what a player sees.
Outbox WorldServer::Impl::arriveDueL(bool all) {
  Outbox out;
  std::int64_t now = opts.now();
  std::vector<Journey> due;
  std::erase_if(journeys, [&](const Journey& j) {
    if (!all && j.arrivesAt > now) return false;
    due.push_back(j);
    return true;
  });
  for (auto& j : due) {
    WorldMap& map = mapOf(j.world);
    auto it = map.entities.find(j.entity);
    if (it == map.entities.end()) continue;
    std::map<std::uint64_t, std::vector<Rect>> before;
    for (auto& [sid, s] : socks)
      if (!s.replaced && s.world == j.world) before[sid] = sightOf(map, s);
    json was = it->second, now_ = it->second;
    now_["x"] = j.toX;
    now_["y"] = j.toY;
    now_.erase("move");
    it->second = now_;
    // The area whose sight may have changed: both squares and both cells.
    Rect area = {std::min(j.toX, intOr0(was, "x")), std::min(j.toY, intOr0(was, "y")), std::max(j.toX, intOr0(was, "x")),
                 std::max(j.toY, intOr0(was, "y"))};
    // A blind unit adds no square. With radius 2, a unit going from (10, 10) to (14, 10) has the
    // squares {8, 8, 12, 12} and {12, 8, 16, 12}, so the area becomes {8, 8, 16, 12}.
    for (auto sq : {sightSquare(map, was), sightSquare(map, now_)})
      if (sq) area = {std::min(area[0], (*sq)[0]), std::min(area[1], (*sq)[1]), std::max(area[2], (*sq)[2]),
                      std::max(area[3], (*sq)[3])};
    // The whole area gets new versions, not just the two cells: visibility is part of a chunk's
    // contents, and a client would otherwise be told chunk_same for a chunk that now looks
    // different.
    bump(map, area);
    for (auto& [sid, s] : socks) {
      if (s.replaced || s.world != j.world) continue;
      const auto& sb = before[sid];
      auto sa = sightOf(map, s);
      if (shows(s, sa, now_))
        out.push_back({sid, changeJson("arrive", now_).dump()});
      else if (shows(s, sb, was))
        out.push_back({sid, changeJson("remove", removal(was)).dump()});
      if (sb == sa) continue;
      out.push_back({sid, json{{"type", "vision"}, {"rect", {area[0], area[1], area[2], area[3]}},
                               {"visible", rectsJson(within(sa, area))}}
                              .dump()});
      for (auto& [oid, e] : map.entities) {
        // The unit itself was reported above. Outside the area its move cannot have changed what
        // is visible.
        if (oid == j.entity || !inRect(area, intOr0(e, "x"), intOr0(e, "y"))) continue;
        bool seen = shows(s, sb, e), sees = shows(s, sa, e);
        if (sees && !seen) out.push_back({sid, changeJson("seen", e).dump()});
        if (seen && !sees) out.push_back({sid, changeJson("remove", removal(e)).dump()});
      }
    }
  }
  return out;
}

// ---- scripting ----------------------------------------------------------------------

bool WorldServer::change(const std::string& kind, const json& entity, const std::string& world) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    Impl::Changed c;
    if (!impl_->applyChangeL(world, kind, entity, c)) return false;
    out = impl_->pushChangesL(world, {c}, false);
  }
  // The lock ended with the block, so posting happens without `mu`; the other scripted calls
  // follow the same pattern.
  impl_->post(std::move(out));
  return true;
}

bool WorldServer::changeBatch(const json& changes, const std::string& world) {
  if (!changes.is_array()) return false;
  // The whole list is checked before anything is applied, so one bad entry leaves the world
  // unchanged. It also means that applyChangeL below finds an id in each entry.
  for (auto& c : changes)
    if (!c.is_object() || !c.contains("kind") || !c["kind"].is_string() || !c.contains("entity") || idOf(c["entity"]) == 0)
      return false;
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    std::vector<Impl::Changed> all;
    for (auto& c : changes) {
      Impl::Changed one;
      impl_->applyChangeL(world, c["kind"].get<std::string>(), c["entity"], one);
      all.push_back(std::move(one));
    }
    // Pushed after all changes are applied, so each entry is judged by the sight that holds at the
    // end of the batch.
    out = impl_->pushChangesL(world, all, true);
  }
  impl_->post(std::move(out));
  return true;
}

void WorldServer::refuseChunks(const std::string& code, int times, const std::string& message) {
  std::lock_guard lk(impl_->mu);
  // A count of 0 or less still refuses one request.
  impl_->chunkRefusals.push_back({code, message, std::max(times, 1)});
}

void WorldServer::replace() {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    for (auto& [sid, s] : impl_->socks)
      if (!s.replaced) {
        s.replaced = true;
        out.push_back({sid, replacedText()});
        out.push_back({sid, "", true, 1000, "replaced"});
      }
  }
  impl_->post(std::move(out));
}

void WorldServer::finishMoves() {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    // true ends journeys whatever their arrival time, so a test need not move the clock.
    out = impl_->arriveDueL(true);
  }
  impl_->post(std::move(out));
}

// Returns a copy, regardless of any player's fog, and null when the world or the entity is not
// known.
json WorldServer::entity(std::uint64_t id, const std::string& world) const {
  std::lock_guard lk(impl_->mu);
  impl_->natureL(world);
  auto m = impl_->maps.find(world);
  if (m == impl_->maps.end()) return nullptr;
  auto e = m->second.entities.find(id);
  return e == m->second.entities.end() ? json(nullptr) : e->second;
}

// Both corners are included and the fog is ignored. Corners given in the wrong order match nothing
// and yield an empty list.
json WorldServer::entitiesIn(const std::string& world, int x0, int y0, int x1, int y1) const {
  std::lock_guard lk(impl_->mu);
  impl_->natureL(world);
  json out = json::array();
  auto m = impl_->maps.find(world);
  if (m == impl_->maps.end()) return out;
  for (auto& [id, e] : m->second.entities)
    if (inRect({x0, y0, x1, y1}, intOr0(e, "x"), intOr0(e, "y"))) out.push_back(e);
  return out;
}

}  // namespace qm::peer
