// The world's side of research, on the peer's clock. "research" {entity,
// type} starts a technology at the player's own finished armory: a known
// tech (one of a premium category only for members of the world), neither
// done nor under way in the armory's castle (the player's
// castle whose area holds it), its prerequisites done there, the armory's
// level high enough and a place free in its research queue (the rule
// book's training "research_places" by level, else 1). The cost is
// debited; the tech runs at once on an idle armory ("research",
// "research_at") or waits in its "research_queue", and the castle lists it
// under "researching". A research whose time has come is done: it moves to
// the castle's "techs" and the next queued one starts where it ended. The
// player record carries "castle_techs" from the castles' lists.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// A missing or unreadable number reads as 0, so in this code 0 also stands for "none": no running
// research, no end time, no radius.
std::int64_t rInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// A missing key or a value that is no list counts as not holding v, and entries that are no whole
// numbers are passed over instead of throwing.
bool rHas(const json& j, const char* key, std::int64_t v) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const json& x) { return x.is_number_integer() && x.get<std::int64_t>() == v; });
}

// Rebuilds the list without any copy of v and keeps the order of the rest. The key holds a list
// afterwards even if it was absent, so a caller may read j[key] right away, as cancelResearchL
// does.
void rDrop(json& j, const char* key, std::int64_t v) {
  json kept = json::array();
  if (auto it = j.find(key); it != j.end() && it->is_array())
    for (const json& x : *it)
      if (!(x.is_number_integer() && x.get<std::int64_t>() == v)) kept.push_back(x);
  j[key] = kept;
}

// Adds v at the end unless it is there already, so repeating the call changes nothing. A value
// that is no list is replaced by an empty one first.
void rAdd(json& j, const char* key, std::int64_t v) {
  if (!j.contains(key) || !j[key].is_array()) j[key] = json::array();
  if (!rHas(j, key, v)) j[key].push_back(v);
}

}  // namespace

// Returns a pointer into the loaded catalog, not a copy, so it must not outlive a change of the
// catalog. Null means no catalog, no "techs" list or no tech of that id; callers must handle it.
const json* WorldServer::Impl::techOfL(std::int64_t type) const {
  if (catalog)
    if (auto t = catalog->find("techs"); t != catalog->end() && t->is_array())
      for (const json& x : *t)
        if (rInt(x, "id") == type) return &x;
  return nullptr;
}

// The area is a square around the castle with its edges included: with radius 5 a castle at (120,
// 85) covers x 115 to 125 and y 80 to 90. Where areas of the same owner overlap, the first castle
// in the map's iteration order is taken.
std::optional<std::uint64_t> WorldServer::Impl::castleOfL(const std::string& world, std::int64_t owner, std::int64_t x,
                                                          std::int64_t y) const {
  auto mit = maps.find(world);
  if (mit == maps.end()) return std::nullopt;
  const WorldMap& map = mit->second;
  const json book = bookOfL(world);
  // A rule book without a castle radius leaves 0, and then an armory belongs to a castle on its
  // own cell alone.
  const std::int64_t radius = book.contains("castle") ? rInt(book["castle"], "radius") : 0;
  for (const auto& [cid, c] : map.entities)
    if (textOf(c, "class") == "building" && rInt(c, "owner") == owner && map.castleTypes.contains(rInt(c, "type")) &&
        std::abs(rInt(c, "x") - x) <= radius && std::abs(rInt(c, "y") - y) <= radius)
      return cid;
  return std::nullopt;
}

// Advances an armory record to the moment now and tells whether anything moved. It writes to the
// records passed in and not to the world, so settleResearchL can store the result while
// researchRows and researchFieldsL work on throwaway copies. A null castle advances the armory
// alone.
bool WorldServer::Impl::settleArmory(json& a, json* castle, std::int64_t now) const {
  bool changed = false;
  // Several researches may have ended since the last look. Say 11 ended at 1,000,000 with 8 (900
  // s) and 13 (60 s) waiting: at now = 1,950,000 the first pass sets 8 to end at 1,900,000, the
  // second finishes 8 too and sets 13 to end at 1,960,000, and the loop stops.
  while (rInt(a, "research") != 0 && rInt(a, "research_at") > 0 && rInt(a, "research_at") <= now) {
    changed = true;
    // Both values are read before the fields are overwritten below; the old end is the start of
    // the next research.
    const std::int64_t done = rInt(a, "research"), endedAt = rInt(a, "research_at");
    if (castle) rAdd(*castle, "techs", done), rDrop(*castle, "researching", done);
    json queue = a.value("research_queue", json::array());
    // With nothing usable at the front the armory goes idle, and zeroing "research" is what marks
    // it so for the other methods.
    if (queue.empty() || !queue.front().is_number_integer()) {
      a["research"] = 0, a["research_at"] = 0, a["research_queue"] = json::array();
      break;
    }
    const std::int64_t next = queue.front().get<std::int64_t>();
    queue.erase(queue.begin());
    const json* t = techOfL(next);
    a["research"] = next;
    // Counting from the old end and not from now keeps a late settle from stretching the queue.
    // The minimum of one second also covers a tech the catalog lacks, and makes successive ends
    // strictly later.
    a["research_at"] = endedAt + std::max<std::int64_t>(t ? rInt(*t, "seconds") : 1, 1) * 1000;
    a["research_queue"] = queue;
  }
  return changed;
}

// Lists the running research and then the waiting ones with the moment each will end, as of now,
// without changing the world. The ends grow by at least 1000 ms from row to row, so "ready_at" is
// unique within an armory and cancelResearchL can use it to name a row.
json WorldServer::Impl::researchRows(const json& armory, std::int64_t now) const {
  json a = armory;
  settleArmory(a, nullptr, now);
  json rows = json::array();
  if (rInt(a, "research") == 0 || rInt(a, "research_at") <= 0) return rows;
  auto row = [&](std::int64_t type, std::int64_t at) {
    const json* t = techOfL(type);
    rows.push_back({{"kind", "research"}, {"type", type}, {"ready_at", at},
                    {"cost", t ? t->value("cost", json::object()) : json::object()}});
  };
  std::int64_t at = rInt(a, "research_at");
  row(rInt(a, "research"), at);
  if (auto q = a.find("research_queue"); q != a.end() && q->is_array())
    for (const json& v : *q) {
      // Entries skipped here get no row, and cancelResearchL skips them in the same way when it
      // maps a row back to the queue; the two must stay in step.
      if (!v.is_number_integer()) continue;
      const json* t = techOfL(v.get<std::int64_t>());
      // Waiting entries store no end of their own; it is summed up from the running one. With an
      // end at T, 8 (900 s) and 13 (60 s) get T + 900000 and T + 960000.
      at += std::max<std::int64_t>(t ? rInt(*t, "seconds") : 1, 1) * 1000;
      row(v.get<std::int64_t>(), at);
    }
  return rows;
}

// Removes the research that ends exactly at readyAt. The refund is computed here but not credited
// to the player; that is left to the caller. The changes may hold settled researches even when the
// result is false, since settling comes before the lookup.
bool WorldServer::Impl::cancelResearchL(const std::string& world, std::uint64_t armory, std::int64_t readyAt,
                                        json& refund, std::vector<Changed>& changes) {
  // Settling first brings the stored queue in line with the rows computed below; otherwise a row's
  // index could point at a different entry of the stored queue.
  for (auto& c : settleResearchL(world)) changes.push_back(std::move(c));
  WorldMap& map = mapOf(world);
  auto it = map.entities.find(armory);
  if (it == map.entities.end()) return false;
  const std::int64_t now = opts.now();
  const json rows = researchRows(it->second, now);
  std::size_t k = 0;
  while (k < rows.size() && rInt(rows[k], "ready_at") != readyAt) ++k;
  // No row ends at that moment, for instance because an earlier cancel moved the waiting ones
  // forward.
  if (k == rows.size()) return false;
  const json& a = it->second;
  const std::int64_t type = rInt(rows[k], "type");
  json queue = a.value("research_queue", json::array());
  if (!queue.is_array()) queue = json::array();
  json patch{{"id", armory}};
  if (k == 0) {
    // The running research goes: the next waiting one starts now.
    std::int64_t next = 0;
    // Takes the first whole number off the queue and drops any other entries before it; next stays
    // 0 if none is left, which makes the armory idle.
    while (!queue.empty() && next == 0) {
      if (queue.front().is_number_integer()) next = queue.front().get<std::int64_t>();
      queue.erase(queue.begin());
    }
    const json* t = next != 0 ? techOfL(next) : nullptr;
    patch["research"] = next;
    // Unlike in settleArmory the start is now, because the cancelled research never reached its
    // end.
    patch["research_at"] = next != 0 ? now + std::max<std::int64_t>(t ? rInt(*t, "seconds") : 1, 1) * 1000 : 0;
  } else {
    // The (k-1)-th whole number of the waiting list is that row.
    std::size_t seen = 0;
    // Row 0 is the running research, so row k is entry k - 1 counted from 0. For k = 2 and the
    // queue [8, 13], 8 raises seen to 1 and 13 then matches and goes. The type test comes first so
    // that other entries do not raise seen.
    for (std::size_t i = 0; i < queue.size(); ++i)
      if (queue[i].is_number_integer() && seen++ == k - 1) {
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  patch["research_queue"] = queue;
  refund = json::object();
  const auto cost = resourceCost(rows[k].value("cost", json::object()));
  // The names must stand in the order of the amounts resourceCost returns, since they are paired
  // by index.
  const char* const res[4] = {"food", "iron", "gold", "wood"};
  for (std::size_t i = 0; i < 4; ++i) refund[res[i]] = cost[i];
  // The patches are completed before the first is applied, because a refers to the live entity
  // that applying may alter.
  std::vector<json> patches{patch};
  if (auto castle = castleOfL(world, rInt(a, "owner"), rInt(a, "x"), rInt(a, "y"))) {
    // Edits a copy; the live castle changes through applyChangeL alone, which also yields the
    // change to report.
    json c = map.entities.at(*castle);
    rDrop(c, "researching", type);
    patches.push_back({{"id", *castle}, {"researching", c["researching"]}});
  }
  for (const json& p : patches) {
    Changed ch;
    if (applyChangeL(world, "change", p, ch)) changes.push_back(std::move(ch));
  }
  return true;
}

// Stores what has come due in this world and returns the changes, which the caller has to pass on
// to the clients.
std::vector<WorldServer::Impl::Changed> WorldServer::Impl::settleResearchL(const std::string& world) {
  std::vector<Changed> out;
  WorldMap& map = mapOf(world);
  const std::int64_t now = opts.now();
  // The ids are gathered first so that no entity is changed while the map is being walked.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, e] : map.entities)
    if (rInt(e, "research") != 0 && rInt(e, "research_at") > 0 && rInt(e, "research_at") <= now) ids.push_back(id);
  for (std::uint64_t id : ids) {
    json a = map.entities.at(id);
    auto castle = castleOfL(world, rInt(a, "owner"), rInt(a, "x"), rInt(a, "y"));
    // The castle is read anew for each armory. When two armories of one castle finish together,
    // the second copy already holds the first one's tech and does not overwrite it.
    json c = castle ? map.entities.at(*castle) : json();
    settleArmory(a, castle ? &c : nullptr, now);
    Changed ch;
    if (applyChangeL(world, "change", a, ch)) out.push_back(std::move(ch));
    if (castle && applyChangeL(world, "change", c, ch)) out.push_back(std::move(ch));
  }
  return out;
}

// Shows the castles as they would be once settled, without storing anything, so reading a record
// does not alter the world. The list is built anew on each call; an unknown world leaves the
// record untouched.
void WorldServer::Impl::researchFieldsL(const std::string& world, std::uint64_t account, json& rec) const {
  auto mit = maps.find(world);
  if (mit == maps.end()) return;
  const WorldMap& map = mit->second;
  const auto me = static_cast<std::int64_t>(account);
  // What is done by now, whether or not an order has settled it yet.
  std::map<std::uint64_t, json> castles;
  for (const auto& [id, c] : map.entities)
    if (textOf(c, "class") == "building" && rInt(c, "owner") == me && map.castleTypes.contains(rInt(c, "type")))
      castles[id] = c;
  // Runs after the castles are copied, since each armory's finished techs go into those copies.
  // Several armories of one castle add to the same copy.
  for (const auto& [id, e] : map.entities)
    if (rInt(e, "owner") == me && rInt(e, "research") != 0)
      if (auto c = castleOfL(world, me, rInt(e, "x"), rInt(e, "y")); c && castles.contains(*c)) {
        json a = e;
        settleArmory(a, &castles[*c], opts.now());
      }
  json list = json::array();
  for (const auto& [id, c] : castles)
    list.push_back({{"x", rInt(c, "x")}, {"y", rInt(c, "y")}, {"techs", c.value("techs", json::array())},
                    {"researching", c.value("researching", json::array())}});
  rec["castle_techs"] = std::move(list);
}

// An empty result means the order is not a research order. The refusals come before the debit, so
// a refused order costs nothing, and a client sees the first check that fails.
std::optional<Outbox> WorldServer::Impl::researchOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                        const json& id, const json& m) {
  if (op != "research") return std::nullopt;
  auto answer = [&](const json& body) { return Outbox{{sid, body.dump()}}; };
  auto refuse = [&](std::string_view code, std::string_view msg) {
    return answer({{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}});
  };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = pit->second;
  Outbox pushed;
  // Settled before the checks, so that a tech that has just ended counts as known and its place as
  // free.
  for (auto& o : pushChangesL(s.world, settleResearchL(s.world), false)) pushed.push_back(std::move(o));
  WorldMap& map = mapOf(s.world);
  const auto me = static_cast<std::int64_t>(s.account);
  auto eid = intOf(m, "entity");
  // The sign is tested before the cast, as a negative id would turn into a huge unsigned one.
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end() || textOf(it->second, "class") != "building")
    return refuse("not_found", "world: there is no such building");
  json& a = it->second;
  if (rInt(a, "owner") != me) return refuse("forbidden", "world: that building is not yours");
  // The role comes from the catalog's object of the building's type. Without a catalog it stays
  // empty and the order is refused.
  std::string role;
  if (catalog)
    if (auto objs = catalog->find("objects"); objs != catalog->end() && objs->is_array())
      for (const json& o : *objs)
        if (rInt(o, "id") == rInt(a, "type")) role = textOf(o, "role");
  if (role != "armory") return refuse("not_armory", "world: research is ordered at an armory");
  const std::int64_t now = opts.now();
  if (rInt(a, "ready_at") > now) return refuse("not_ready", "world: that armory is still being built");
  const std::int64_t type = intOf(m, "type").value_or(0);
  const json* tech = techOfL(type);
  if (!tech) return refuse("not_found", "world: there is no such technology");
  // A technology of a premium category is for members of this world.
  const json book = bookOfL(s.world);
  // A tech without a category, or with one the book does not list, is not premium.
  bool premium = false;
  if (auto cs = book.find("tech_categories"); cs != book.end() && cs->is_array() && !textOf(*tech, "category").empty())
    for (const json& c : *cs)
      if (c.is_object() && textOf(c, "key") == textOf(*tech, "category")) {
        premium = c.value("premium", false);
        break;
      }
  // Asks the composed record and not the stored player, because meRecordL also takes in the
  // membership that opts.worldMember reports.
  if (premium && !meRecordL(s.world, s.account).value("world_member", false))
    return refuse("member_only", "world: that technology is for members of this world");
  auto castle = castleOfL(s.world, me, rInt(a, "x"), rInt(a, "y"));
  if (!castle) return refuse("no_castle", "world: that armory stands in none of your castles' areas");
  json& c = map.entities.at(*castle);
  if (rHas(c, "techs", type)) return refuse("already_known", "world: your castle knows that technology already");
  // Both the castle's list and the queues of the player's armories in its area are consulted, so
  // one of them naming the tech is enough to refuse it.
  bool underWay = rHas(c, "researching", type);
  for (const auto& [oid, o] : map.entities)
    if (rInt(o, "owner") == me && (rInt(o, "research") == type || rHas(o, "research_queue", type)) &&
        castleOfL(s.world, me, rInt(o, "x"), rInt(o, "y")) == castle)
      underWay = true;
  if (underWay) return refuse("under_way", "world: that technology is being researched in this castle");
  // Checks the direct prerequisites against the castle's finished techs and names the first one
  // missing; one still being researched does not count.
  if (auto needs = tech->find("needs"); needs != tech->end() && needs->is_array())
    for (const json& n : *needs)
      if (n.is_number_integer() && !rHas(c, "techs", n.get<std::int64_t>())) {
        const json* nt = techOfL(n.get<std::int64_t>());
        return refuse("needs_tech", fmt::format("world: {} must be researched first", nt ? textOf(*nt, "name") : "another technology"));
      }
  const std::int64_t level = std::max<std::int64_t>(rInt(a, "level"), 1);
  if (level < rInt(*tech, "armory_level"))
    return refuse("armory_level", fmt::format("world: that needs an armory of level {}", rInt(*tech, "armory_level")));
  // The list is indexed by level from 1, and a level past its end uses the last entry: with three
  // entries, level 5 reads the third.
  std::int64_t places = 1;
  if (auto tr = book.find("training"); tr != book.end() && tr->is_object())
    if (auto p = tr->find("research_places"); p != tr->end() && p->is_array() && !p->empty())
      places = std::max<std::int64_t>(p->at(std::min<std::size_t>(std::size_t(level), p->size()) - 1).get<std::int64_t>(), 1);
  // The running research takes a place too. With three places, one running and one waiting make 2,
  // so one more fits and the next is refused.
  const bool running = rInt(a, "research") != 0;
  const std::int64_t taken = (running ? 1 : 0) + static_cast<std::int64_t>(a.value("research_queue", json::array()).size());
  if (taken >= places) return refuse("queue_full", "world: every research place of that armory is taken");
  const auto cost = resourceCost(tech->value("cost", json::object()));
  if (auto lack = resourceShortfall(player, cost); !lack.empty())
    return refuse("not_enough", fmt::format("world: you need {} more", lack));
  // Changes the live player record. No refusal follows from here on.
  debitResources(player, cost);

  json patch{{"id", it->first}};
  if (!running) {
    patch["research"] = type;
    patch["research_at"] = now + std::max<std::int64_t>(rInt(*tech, "seconds"), 1) * 1000;
    patch["research_queue"] = json::array();
  } else {
    // The end is not stored for a waiting tech; it is set when the tech starts, in settleArmory or
    // cancelResearchL.
    json q = a.value("research_queue", json::array());
    q.push_back(type);
    patch["research_queue"] = q;
  }
  json castlePatch{{"id", *castle}, {"researching", c.value("researching", json::array())}};
  rAdd(castlePatch, "researching", type);
  // The answer goes out first, then the changes from settling, then those of this order, so a
  // client sees them in the order they happened.
  Outbox out = answer({{"type", "result"}, {"id", id}, {"ok", true}, {"data", {{"entity", it->first}, {"type", type}}}});
  for (auto& o : pushed) out.push_back(std::move(o));
  std::vector<Changed> changed;
  for (const json& p : {patch, castlePatch}) {
    Changed ch;
    if (applyChangeL(s.world, "change", p, ch)) changed.push_back(std::move(ch));
  }
  for (auto& o : pushChangesL(s.world, changed, false)) out.push_back(std::move(o));
  return out;
}

}  // namespace qm::peer
