// The empire economy of a world: the structures' workers, buildings and
// research in the buildings reply, the donated workers, and the pool.
// Seeded from the map fixture's "empire_economy" by empire (each entry's
// "structures" patch the structure of the same id, their "buildings" are
// added; "donors" replaces the list). The actions are checked as the world
// server checks them: "upgrade" (B, below level 3, nothing under way, the
// pool pays "upgrade_cost" once), "workers" (G, a whole number up to the
// building's maximum, taken from and given back to the area's waiting
// workers), "research" (G, an armory, a "production" or "housing"
// technology the area lacks), "return" (G, a donor's waiting workers back
// while the town has room), "donate" (the own castle, each kind within its
// idle workers, the total within what the area can still house) and the
// game order "admin_pool" (super administrators with two-factor sign-in,
// never below zero, recorded under the staff member).
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <charconv>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Index order of the four-number worker and resource arrays in this file: 0 is food, 1 iron, 2
// gold, 3 wood. Idle workers are stored by position and the pool by these names, so changing the
// order would mix up the kinds.
constexpr const char* kEcoRes[] = {"food", "iron", "gold", "wood"};

// Reads four counts leniently: a missing key or a non-array gives zeros, a short array is padded,
// extra entries are ignored and a non-integer entry counts as 0. For example [3, "x"] reads as {3,
// 0, 0, 0}. Negative integers pass through unchanged.
std::array<std::int64_t, 4> ecoFour(const json& o, const char* key) {
  std::array<std::int64_t, 4> out{};
  if (!o.is_object()) return out;
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  for (std::size_t i = 0; i < 4 && i < it->size(); ++i)
    if ((*it)[i].is_number_integer()) out[i] = (*it)[i].get<std::int64_t>();
  return out;
}

json ecoJson(const std::array<std::int64_t, 4>& a) { return json::array({a[0], a[1], a[2], a[3]}); }

// The leader holds each power without needing a letter. Anyone else needs the letter in the powers
// string of their roster entry, and a player who is not on the roster gets false.
bool ecoMay(const WorldServer::Impl::Empire& e, std::uint64_t who, char letter) {
  if (e.leader == who) return true;
  for (const auto& m : e.roster)
    if (m.player == who) return m.powers.find(letter) != std::string::npos;
  return false;
}

// The castle id of a donate_info query ("castle=N").
std::optional<std::uint64_t> ecoCastleOf(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    // With no further '&', amp is npos and substr takes the whole rest, so the last parameter
    // needs no case of its own.
    const std::string_view part = query.substr(0, amp);
    if (part.starts_with("castle=")) {
      const std::string_view v = part.substr(7);
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Comparing end with the end of the text refuses trailing characters: "5001x" gives nothing,
      // not 5001. Empty, signed and overflowing numbers fail too. The first "castle=" decides, so
      // a later valid one is not looked at.
      if (ec == std::errc() && end == v.data() + v.size() && !v.empty()) return n;
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

// Patches the buildings reply in place. An empire without an entry in the fixture leaves it as it
// was.
void WorldServer::Impl::empireEconomySeedL(const std::string& empire, json& out) {
  const json& fx = memberOf(mapFixtureExtras(opts.mapFile), "empire_economy");
  const json& mine = memberOf(fx, empire.c_str());
  if (!mine.is_object()) return;
  // Done before the structures check, so the donors are set even when the reply has no structures
  // array.
  if (const json& d = memberOf(mine, "donors"); d.is_array()) out["donors"] = d;
  auto ss = out.find("structures");
  if (ss == out.end() || !ss->is_array()) return;
  // Structures are paired with patches by id. The id must be present on the structure, because two
  // missing ids would otherwise compare equal and patch an unrelated entry.
  for (const json& patch : memberOf(mine, "structures"))
    for (json& st : *ss)
      if (intOf(st, "id") && intOf(st, "id") == intOf(patch, "id"))
        for (const auto& [k, v] : patch.items()) {
          // Only buildings are appended; every other field of the patch overwrites the structure's
          // own, and "id" is skipped since it is just the key of the match.
          if (k == "buildings" && st.contains("buildings") && st["buildings"].is_array() && v.is_array())
            for (json b : v) {
              // A research under way counts from the moment the world is read.
              if (auto r = intOf(b, "research_in_s")) {
                // Stored times are absolute milliseconds: 1500 seconds become now + 1500000. The
                // loop variable is a copy, so the fixture keeps its relative value.
                b["research_at"] = opts.now() + *r * 1000;
                b.erase("research_in_s");
              }
              st["buildings"].push_back(std::move(b));
            }
          else if (k != "id")
            st[k] = v;
        }
}

// Returns a pointer into the stored buildings, so writes through it persist. It is null when no
// structure is standing, which callers must check, and adding or removing structures would
// invalidate it.
json* WorldServer::Impl::empireDonateAreaL(const std::string& world, const std::string& empire) {
  // The headquarters takes the donations while it stands, else the first standing outpost.
  json& b = empireBldL(world, empire);
  json* pick = nullptr;
  // A later entry replaces the pick only if it is the headquarters and the pick is not. With
  // outpost A, headquarters B and outpost C all standing, A is picked first, B replaces it and C
  // is passed over.
  if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
    for (json& st : *ss)
      if (textOf(st, "state") == "standing" && (!pick || (textOf(st, "kind") == "hq" && textOf(*pick, "kind") != "hq")))
        pick = &st;
  return pick;
}

// An empty result means the request is not answered here and the caller may try elsewhere;
// otherwise the reply is final. Membership, empire and economy are settled first, so the code
// below can rely on p, e and b.
std::optional<HttpResponse> WorldServer::Impl::empireEconomyRouteL(const HttpRequest& req, const std::string& world,
                                                                   const std::string& route, const WorldAccount& who) {
  static const char* const kActions[] = {"/api/empire/upgrade", "/api/empire/workers", "/api/empire/research",
                                         "/api/empire/return", "/api/empire/donate", "/api/empire/donate_info"};
  if (std::none_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return route == a; }))
    return std::nullopt;
  auto p = players.find({world, who.id});
  if (p == players.end()) return refusal(req, 403, "not_joined", "You do not play in this world.");
  Empire* e = empireOfPlayerL(world, who.id);
  if (!e) return refusal(req, 403, "no_empire", "world: you are in no empire");
  // A refusal registered for the route wins over the economy, method and body checks that follow,
  // but not over the membership checks above.
  if (auto r = opRefusals.find(route); r != opRefusals.end()) return refusal(req, 400, r->second.first, r->second.second);
  json& b = empireBldL(world, e->tag);
  // The type is tested through memberOf first because operator[] on a mutable object would insert
  // a null "economy" when the key is missing.
  if (!memberOf(b, "economy").is_boolean() || !b["economy"].get<bool>())
    return refusal(req, 409, "no_economy", "world: this world has no empire economy");
  // Read once in milliseconds, so one request compares and stores times against the same instant.
  const std::int64_t now = opts.now();
  const std::string me = empHandleL(world, who.id);

  if (route == "/api/empire/donate_info") {
    if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
    // The route carries no query, so the castle id is taken from the raw request target.
    const auto castle = ecoCastleOf(std::string_view(req.target().data(), req.target().size()));
    const WorldMap& map = mapOf(world);
    // A missing id, an unknown entity, somebody else's entity and one that is no castle all get
    // the same answer.
    auto en = castle ? map.entities.find(*castle) : map.entities.end();
    if (en == map.entities.end() || intOf(en->second, "owner") != static_cast<std::int64_t>(who.id) ||
        textOf(en->second, "class") != "building" || !map.castleTypes.contains(intOf(en->second, "type").value_or(0)))
      return refusal(req, 403, "not_your_castle", "world: that is not one of your castles");
    json* area = empireDonateAreaL(world, e->tag);
    // Having no area is a 200 with ok false and a reason here, while the donate action answers 409
    // for the same state.
    if (!area) return jsonReply(req, 200, {{"ok", false}, {"why", "The empire has no standing headquarters or outpost."}});
    // The map entity and the player's village share no id here; they are matched by their
    // coordinates.
    json* village = nullptr;
    if (auto vs = p->second.find("villages"); vs != p->second.end() && vs->is_array())
      for (json& v : *vs)
        if (intOf(v, "x") == intOf(en->second, "x") && intOf(v, "y") == intOf(en->second, "y")) village = &v;
    // The room is housing minus housed, for example 40 - 12 = 28, unless an integer "donate_free"
    // is set, which replaces it and may be negative. The idle counts come from the castle's own
    // village, or from the player's totals when no village matches.
    const std::int64_t housed = intOf(*area, "housed").value_or(0), cap = intOf(*area, "housing").value_or(0);
    json out = {{"ok", true},
                {"kind", textOf(*area, "kind")},
                {"zone", intOf(*area, "zone").value_or(0)},
                {"x", intOf(*area, "x").value_or(0)},
                {"y", intOf(*area, "y").value_or(0)},
                {"housed", housed},
                {"cap", cap},
                {"free", memberOf(b, "donate_free").is_number_integer() ? b["donate_free"].get<std::int64_t>() : cap - housed},
                {"idle", ecoJson(village ? ecoFour(*village, "idle") : ecoFour(p->second, "idle_workers"))}};
    return jsonReply(req, 200, out);
  }

  if (req.method() != whttp::verb::post) return refusal(req, 405, "method_not_allowed", "Use POST.");
  // With exceptions turned off, malformed JSON yields a discarded value that is no object, so it
  // ends in the 400 below instead of throwing.
  json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the body is no JSON object");
  auto forbidden = [&](const char* what) { return refusal(req, 403, "forbidden", std::string("world: you may not ") + what); };

  // The building of a standing area, and that area.
  auto buildingOf = [&](json*& area) -> json* {
    // The field "structure" holds a building's id, not the area's. Without it nothing is searched,
    // since an absent id would equal that of a building that has none. The area is set only when a
    // building is found.
    const auto id = intOf(body, "structure");
    if (!id) return nullptr;
    for (json& st : b["structures"])
      if (textOf(st, "state") == "standing" && st.contains("buildings") && st["buildings"].is_array())
        for (json& bd : st["buildings"])
          if (intOf(bd, "id") == id) {
            area = &st;
            return &bd;
          }
    return nullptr;
  };
  // A missing, zero or past "ready_at" means finished, and a building whose time equals now is
  // already free.
  auto busy = [&](const json& bd) { return intOf(bd, "ready_at").value_or(0) > now; };

  if (route == "/api/empire/upgrade" || route == "/api/empire/workers" || route == "/api/empire/research") {
    const bool upgrade = route == "/api/empire/upgrade", workers = route == "/api/empire/workers";
    json* area = nullptr;
    json* bd = buildingOf(area);
    // A resource site's workers come from the waiting workers of its own
    // resource: the site action answers those (world/empire_heroes.cpp).
    if (workers && bd) {
      const std::string role = textOf(*bd, "role");
      // Handed on before the power check and before anything is changed.
      if (role == "windmill" || role == "iron_mine" || role == "gold_mine" || role == "sawmill") return std::nullopt;
    }
    // Powers are checked before the building's existence, so a member without the letter gets
    // "forbidden" even for an id that does not exist.
    if (!ecoMay(*e, who.id, upgrade ? 'B' : 'G')) return forbidden(upgrade ? "build for the empire" : "set the empire's workers");
    if (!bd) return refusal(req, 404, "not_found", "world: no such building in a standing area");
    if (busy(*bd)) return refusal(req, 409, "under_way", "world: it is being built");
    if (upgrade) {
      if (intOf(*bd, "level").value_or(0) >= 3) return refusal(req, 409, "max_level", "world: it is at its highest level");
      if (intOf(*bd, "research").value_or(0) > 0) return refusal(req, 409, "researching", "world: a research runs there");
      // The whole cost is compared before anything is paid, so a refusal leaves the pool
      // untouched. With a pool of 100 food and 50 iron and a cost of 120 and 80, the message names
      // "20 food, 30 iron".
      const auto cost = resourceCost(memberOf(*bd, "upgrade_cost"));
      auto pool = resourceCost(memberOf(b, "pool"));
      std::string lack;
      for (std::size_t i = 0; i < 4; ++i)
        if (pool[i] < cost[i]) lack += fmt::format("{}{} {}", lack.empty() ? "" : ", ", cost[i] - pool[i], kEcoRes[i]);
      if (!lack.empty()) return refusal(req, 409, "pool_short", "world: the empire's pool lacks " + lack);
      // The level rises at once together with the payment, and "ready_at" alone tells that work is
      // still going on. Until then the busy check above keeps a second upgrade from being paid.
      for (std::size_t i = 0; i < 4; ++i) b["pool"][kEcoRes[i]] = pool[i] - cost[i];
      (*bd)["level"] = intOf(*bd, "level").value_or(0) + 1;
      (*bd)["ready_at"] = now + intOf(b, "build_seconds").value_or(0) * 1000;
      empireNoteL(world, *e, 29, who.id, fmt::format("{} began upgrading the {}.", me, textOf(*bd, "name")));
      return jsonReply(req, 200, {{"ok", true}});
    }
    if (workers) {
      // "n" is the wanted number of workers in the building, not a change to it.
      const auto n = intOf(body, "n");
      const std::int64_t max = intOf(*bd, "max_workers").value_or(0), had = intOf(*bd, "workers").value_or(0);
      if (!n || *n < 0 || *n > max) return refusal(req, 400, "bad_workers", fmt::format("world: 0 to {} workers", max));
      auto idle = ecoFour(*area, "idle");
      // Positive when workers must be taken, negative when some are given back, zero when nothing
      // moves.
      std::int64_t want = *n - had;
      std::int64_t waiting = 0;
      for (auto v : idle) waiting += v;
      // Testing the sum first guarantees that the loop below can fill the whole demand, so no
      // partly filled request is stored.
      if (want > waiting) return refusal(req, 409, "no_workers", "world: not enough waiting workers in the area");
      // Taken from the waiting workers in resource order; given back as farmers.
      for (std::size_t i = 0; i < 4 && want > 0; ++i) {
        // Waiting {1, 4, 0, 2} with 3 wanted gives 1 from food and 2 from iron, leaving {0, 2, 0,
        // 2}.
        const std::int64_t take = std::min(idle[i], want);
        idle[i] -= take;
        want -= take;
      }
      // The loop does not run for a negative demand, and subtracting it adds: from 5 workers down
      // to 2, want is -3 and the farmers grow by 3. "housed" stays the same because the workers
      // remain in the area.
      if (want < 0) idle[0] -= want;
      (*area)["idle"] = ecoJson(idle);
      (*bd)["workers"] = *n;
      return jsonReply(req, 200, {{"ok", true}});
    }
    // research
    if (textOf(*bd, "role") != "empire_armory") return refusal(req, 409, "not_an_armory", "world: only an armory researches");
    // "research" holds the technology's id while one runs and 0 otherwise; "research_at" is its
    // end in milliseconds.
    if (intOf(*bd, "research").value_or(0) > 0) return refusal(req, 409, "researching", "world: a research runs there");
    const auto tech = intOf(body, "tech");
    // The empire's technologies: the rules catalog's, else the economy fixture's own.
    const json* t = tech ? techOfL(*tech) : nullptr;
    if (!t && tech)
      for (const json& x : memberOf(memberOf(mapFixtureExtras(opts.mapFile), "empire_economy"), "techs"))
        if (intOf(x, "id") == tech) t = &x;
    // An unknown technology gets an empty category, so it ends in the same refusal as one of the
    // wrong category.
    const std::string cat = t ? textOf(*t, "category") : "";
    if (!t || (cat != "production" && cat != "housing"))
      return refusal(req, 400, "unknown_tech", "world: the armory cannot research that");
    // Knowledge belongs to the area, not the empire: what one area knows does not stop another
    // from researching it.
    for (const json& have : memberOf(*area, "techs"))
      if (have.is_number_integer() && have.get<std::int64_t>() == *tech)
        return refusal(req, 409, "known", "world: the area knows it already");
    (*bd)["research"] = *tech;
    (*bd)["research_at"] = now + intOf(*t, "seconds").value_or(0) * 1000;
    empireNoteL(world, *e, 30, who.id, fmt::format("{} began researching {}.", me, textOf(*t, "name")));
    return jsonReply(req, 200, {{"ok", true}});
  }

  if (route == "/api/empire/return") {
    if (!ecoMay(*e, who.id, 'G')) return forbidden("send workers back");
    const auto pid = intOf(body, "player_id"), x = intOf(body, "x"), y = intOf(body, "y");
    json& donors = b["donors"];
    // operator[] leaves a null when the key was missing; it becomes an empty list so that the
    // search simply finds nothing.
    if (!donors.is_array()) donors = json::array();
    // A donation is identified by player and by the place of the area it went to, so one player
    // can have an entry per area. The player id must be given, which also makes the later reads of
    // *pid valid.
    auto d = std::find_if(donors.begin(), donors.end(), [&](const json& o) {
      return pid && intOf(o, "player") == pid && intOf(o, "x") == x && intOf(o, "y") == y;
    });
    if (d == donors.end()) return refusal(req, 404, "not_found", "world: no such donation");
    auto owner = players.find({world, static_cast<std::uint64_t>(*pid)});
    if (owner == players.end()) return refusal(req, 404, "not_found", "world: the donor plays here no more");
    // The area the donation went to, by its place: only its waiting workers
    // go back (those at work stay), and they leave it.
    json* area = nullptr;
    if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
      for (json& st : *ss)
        if (intOf(st, "x") == x && intOf(st, "y") == y) area = &st;
    // With no area at that place the waiting counts are all zero, so nothing can be sent and the
    // refusal below returns before area is dereferenced.
    auto waiting = area ? ecoFour(*area, "idle") : std::array<std::int64_t, 4>{};
    // Back while the donor's town has room, kind by kind.
    auto given = ecoFour(*d, "n"), idle = ecoFour(owner->second, "idle_workers");
    // A town above its maximum counts as full, not as negative room.
    std::int64_t room = std::max<std::int64_t>(0, intOf(owner->second, "max_pop").value_or(0) - intOf(owner->second, "pop").value_or(0));
    std::int64_t sent = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Bounded by the gift, by who still waits and by the room left, which is used up in resource
      // order. A gift of {4, 2, 0, 0}, waiting {3, 5, 0, 0} and room 4 send 3 food and then 1 iron
      // workers, leaving {1, 1, 0, 0} of the gift.
      const std::int64_t back = std::min({given[i], waiting[i], room});
      given[i] -= back, waiting[i] -= back, idle[i] += back, room -= back, sent += back;
    }
    // When nothing was sent the room was never reduced, so zero here means the town was full from
    // the start.
    if (sent == 0)
      return room == 0 ? refusal(req, 409, "no_room", "world: the donor's town has no room")
                       : refusal(req, 409, "not_waiting", "world: none of these workers is waiting in the area");
    // Everything up to here worked on copies; the refusals above leave town, area and donation
    // unchanged.
    owner->second["idle_workers"] = ecoJson(idle);
    owner->second["pop"] = intOf(owner->second, "pop").value_or(0) + sent;
    (*area)["idle"] = ecoJson(waiting);
    (*area)["housed"] = std::max<std::int64_t>(0, intOf(*area, "housed").value_or(0) - sent);
    // An entry given back in full disappears. Erasing invalidates d, so the note below uses pid
    // instead.
    if (given == std::array<std::int64_t, 4>{}) donors.erase(d);
    else (*d)["n"] = ecoJson(given);
    empireNoteL(world, *e, 31, who.id, fmt::format("{} sent {} workers back to {}.", me, sent, empHandleL(world, *pid)));
    return jsonReply(req, 200, {{"ok", true}, {"sent", sent}});
  }

  // donate
  const auto castle = intOf(body, "castle");
  const WorldMap& map = mapOf(world);
  auto en = castle ? map.entities.find(static_cast<std::uint64_t>(*castle)) : map.entities.end();
  if (en == map.entities.end() || intOf(en->second, "owner") != static_cast<std::int64_t>(who.id) ||
      !map.castleTypes.contains(intOf(en->second, "type").value_or(0)))
    return refusal(req, 403, "not_your_castle", "world: that is not one of your castles");
  const json& list = memberOf(body, "workers");
  // The size is checked first and each entry must be a non-negative integer, so the reads by index
  // below cannot fail.
  if (!list.is_array() || list.size() != 4 ||
      !std::all_of(list.begin(), list.end(), [](const json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; }))
    return refusal(req, 400, "bad_workers", "world: four whole counts of 0 or more");
  json* area = empireDonateAreaL(world, e->tag);
  if (!area) return refusal(req, 409, "no_area", "world: the empire has no standing headquarters or outpost");
  json* village = nullptr;
  if (auto vs = p->second.find("villages"); vs != p->second.end() && vs->is_array())
    for (json& v : *vs)
      if (intOf(v, "x") == intOf(en->second, "x") && intOf(v, "y") == intOf(en->second, "y")) village = &v;
  auto idle = village ? ecoFour(*village, "idle") : ecoFour(p->second, "idle_workers");
  std::array<std::int64_t, 4> give{};
  std::int64_t total = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    give[i] = list[i].get<std::int64_t>();
    // Each count is limited by the idle workers before it is added, so the total stays within
    // their sum. Nothing has been written yet when this refuses.
    if (give[i] > idle[i]) return refusal(req, 409, "not_idle", fmt::format("world: only {} idle {} workers", idle[i], kEcoRes[i]));
    total += give[i];
  }
  const std::int64_t free = memberOf(b, "donate_free").is_number_integer()
                                ? b["donate_free"].get<std::int64_t>()
                                : intOf(*area, "housing").value_or(0) - intOf(*area, "housed").value_or(0);
  // Four zeros pass the checks above and are stopped here.
  if (total <= 0) return refusal(req, 400, "bad_workers", "world: give at least one worker");
  // The message shows a negative room as 0: with "donate_free" at -3 it says "only 0 more".
  if (total > free) return refusal(req, 409, "no_room", fmt::format("world: the empire can take only {} more", std::max<std::int64_t>(0, free)));
  // The workers leave the castle once and wait in the area.
  for (std::size_t i = 0; i < 4; ++i) idle[i] -= give[i];
  if (village) (*village)["idle"] = ecoJson(idle);
  // The player's totals are lowered whether or not a village matched. They are read afresh and
  // written once, so without a village the gift is not subtracted twice. The floor of 0 covers
  // totals that are smaller than the village's own counts.
  auto all = ecoFour(p->second, "idle_workers");
  for (std::size_t i = 0; i < 4; ++i) all[i] = std::max<std::int64_t>(0, all[i] - give[i]);
  p->second["idle_workers"] = ecoJson(all);
  p->second["pop"] = std::max<std::int64_t>(0, intOf(p->second, "pop").value_or(0) - total);
  (*area)["housed"] = intOf(*area, "housed").value_or(0) + total;
  // The gift joins the area's waiting workers, from where the workers action can place them and
  // the return action can send them back.
  auto waiting = ecoFour(*area, "idle");
  for (std::size_t i = 0; i < 4; ++i) waiting[i] += give[i];
  (*area)["idle"] = ecoJson(waiting);
  // A set room shrinks with the gift, for example from 28 to 24 after 4 workers. Without one, the
  // raised "housed" has the same effect.
  if (memberOf(b, "donate_free").is_number_integer()) b["donate_free"] = free - total;
  json& donors = b["donors"];
  if (!donors.is_array()) donors = json::array();
  // Later gifts to the same area are added to the player's entry there, kind by kind; a gift to
  // another area starts a new one.
  auto d = std::find_if(donors.begin(), donors.end(), [&](const json& o) {
    return intOf(o, "player") == static_cast<std::int64_t>(who.id) && intOf(o, "x") == intOf(*area, "x") &&
           intOf(o, "y") == intOf(*area, "y");
  });
  if (d == donors.end()) {
    donors.push_back({{"handle", me}, {"player", who.id}, {"x", intOf(*area, "x").value_or(0)},
                      {"y", intOf(*area, "y").value_or(0)}, {"n", ecoJson(give)}});
  } else {
    auto n = ecoFour(*d, "n");
    for (std::size_t i = 0; i < 4; ++i) n[i] += give[i];
    (*d)["n"] = ecoJson(n);
  }
  empireNoteL(world, *e, 32, who.id, fmt::format("{} gave {} workers to the empire.", me, total));
  return jsonReply(req, 200, {{"ok", true}});
}

// Until the building is found the answer stays unhandled; from then on even a refusal is final.
WorldServer::Impl::PanelAnswer WorldServer::Impl::empireResearchCancelL(const Sock& s, const json& order) {
  // "cancel_queue" of an empire armory's research; any other entity is the
  // player's own queue (handled false).
  PanelAnswer a;
  const auto entity = intOf(order, "entity");
  auto p = players.find({s.world, s.account});
  if (!entity || p == players.end()) return a;
  Empire* e = empireOfPlayerL(s.world, s.account);
  if (!e) return a;
  json& b = empireBldL(s.world, e->tag);
  json* bd = nullptr;
  // Buildings of all areas are searched, also of those not standing, unlike the building lookup of
  // the HTTP actions.
  if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
    for (json& st : *ss)
      if (auto l = st.find("buildings"); l != st.end() && l->is_array())
        for (json& x : *l)
          if (intOf(x, "id") == entity) bd = &x;
  if (!bd) return a;
  a.handled = true;
  if (!ecoMay(*e, s.account, 'G')) {
    a.code = "forbidden";
    a.message = "world: you may not cancel the empire's research";
    return a;
  }
  // The order must name the exact end time of the running research, so a late cancel of an earlier
  // job cannot stop the one started after it.
  if (intOf(*bd, "research").value_or(0) <= 0 || intOf(*bd, "research_at") != intOf(order, "ready_at")) {
    a.code = "not_found";
    a.message = "world: there is no such job";
    return a;
  }
  (*bd)["research"] = 0;
  (*bd)["research_at"] = 0;
  // Nothing is refunded, because starting a research takes nothing from the pool.
  a.data = {{"ok", true}};
  return a;
}

// Handled from the start, so each outcome is the final answer. All checks come before the first
// write, and the change applies to all four resources or to none.
WorldServer::Impl::PanelAnswer WorldServer::Impl::empirePoolOpL(const Sock& s, const json& order) {
  PanelAnswer a;
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  if (!staffMay(s.who, s.world, kSuperAdminOnly))
    return refuse("forbidden", "world: only super administrators with two-factor sign-in change a pool");
  const std::string tag = textOf(order, "to");
  Empire* e = nullptr;
  for (Empire& x : empireBookL(s.world).list)
    if (x.tag == tag) e = &x;
  if (!e) return refuse("not_found", "world: no empire has that tag");
  const json& res = memberOf(order, "resources");
  std::array<std::int64_t, 4> by{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json& v = memberOf(res, kEcoRes[i]);
    // All four names must be present, with 0 for an unchanged resource; a fraction such as 1.5 is
    // refused, not rounded.
    if (!v.is_number_integer()) return refuse("bad_resources", "world: four whole amounts, food, iron, gold and wood");
    by[i] = v.get<std::int64_t>();
  }
  json& b = empireBldL(s.world, e->tag);
  const auto pool = resourceCost(memberOf(b, "pool"));
  // The upper limit is tested by subtraction because the sum itself could overflow, which is
  // undefined for signed numbers. A pool of 7 wood changed by -8 would be -1 and is refused.
  for (std::size_t i = 0; i < 4; ++i)
    if (by[i] > 0 && pool[i] > std::numeric_limits<std::int64_t>::max() - by[i])
      return refuse("bad_resources", fmt::format("world: the pool cannot hold that much {}", kEcoRes[i]));
    else if (pool[i] + by[i] < 0)
      return refuse("pool_short", fmt::format("world: the pool holds only {} {}", pool[i], kEcoRes[i]));
  for (std::size_t i = 0; i < 4; ++i) b["pool"][kEcoRes[i]] = pool[i] + by[i];
  // The acting player is passed as 0, as the change comes from staff; the text carries the staff
  // member's name.
  empireNoteL(s.world, *e, 33, 0,
              fmt::format("{} changed the pool by food {}, iron {}, gold {}, wood {}.", s.who.username, by[0], by[1],
                          by[2], by[3]));
  poolChanges.push_back({{"world", s.world}, {"empire", tag}, {"by", s.who.username}, {"resources", res}});
  a.data = {{"ok", true}, {"pool", b["pool"]}};
  return a;
}

// Takes the lock itself before it touches the stored buildings, and returns false only for a patch
// that is no object.
bool WorldServer::empireBuildingsPatch(const std::string& world, const std::string& empire, const json& patch) {
  if (!patch.is_object()) return false;
  std::lock_guard lk(impl_->mu);
  // Merge patch semantics: objects merge key by key, a null removes its key, and an array replaces
  // the old one whole. So {"donate_free": null} brings back the computed room, while a
  // "structures" array must list all areas to be kept.
  impl_->empireBldL(world, empire).merge_patch(patch);
  return true;
}

}  // namespace qm::peer
