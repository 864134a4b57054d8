// The empires of a world: GET "/api/empire" (the asker's empire with its
// roster, invitations, log and changes, or the invitations the asker has
// received) and the POST actions under "/api/empire/" that found, join,
// leave and run an empire. The model is seeded from the map fixture's
// "empires" the first time a world's empires are read; a player's record
// "empire" follows every join and leave, so the forum, chat and buildings
// routes see the same membership. Every action is checked as the world
// server checks it (membership, power letters, the leader's rights, limits,
// the 24-hour wait after leaving, the founding cost) and adds its change
// kind and a log line.
#include "world/impl.h"

#include <boost/asio/post.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// In milliseconds, 86,400,000, because leftAt holds opts.now() values and these are milliseconds.
// The LL suffix makes the product 64-bit.
constexpr std::int64_t kRejoinWaitMs = 24LL * 3600 * 1000;
constexpr std::string_view kAllPowers = "IDKRFPXBTGM";

// Works byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values, which bytes of UTF-8 letters can be where char is signed.
std::string empLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "  Ab " gives b = 2 and e = 3, so substr(2, 2). Text of nothing but blanks leaves b at npos and
// must return before e - b is used.
std::string empTrim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// An id of a body: a whole number, exactly.
std::optional<std::uint64_t> empIdOf(const json& b, const char* key) {
  auto it = b.find(key);
  if (it == b.end()) return std::nullopt;
  // The parser stores non-negative whole numbers as unsigned, so this is the usual path; the next
  // line takes a signed value that is not below 0. 7 passes, while -1, 7.0 and "7" give nullopt,
  // which callers treat as an id that matches nothing.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// Builds a world's book on first use and hands out the same one afterwards. Units differ by field:
// invitations and log entries are in seconds, changes in milliseconds, and empireNoteL and the
// invite action keep to the same split.
WorldServer::Impl::EmpireBook& WorldServer::Impl::empireBookL(const std::string& world) {
  EmpireBook& b = empireBooks[world];
  if (b.seeded) return b;
  // Set before the fixture is read, so a world without an "empires" array is marked as done too
  // and later calls return its empty book at once.
  b.seeded = true;
  const json& seed = memberOf(mapFixtureExtras(opts.mapFile), "empires");
  if (!seed.is_array()) return b;
  const std::int64_t now = opts.now();
  for (const json& e : seed) {
    if (!e.is_object()) continue;
    Empire x;
    x.number = static_cast<std::uint32_t>(intOf(e, "number").value_or(0));
    x.name = textOf(e, "name");
    x.tag = textOf(e, "tag");
    x.priv = memberOf(e, "private").is_boolean() && memberOf(e, "private").get<bool>();
    x.leader = static_cast<std::uint64_t>(intOf(e, "leader").value_or(0));
    x.message = textOf(e, "message");
    x.profile = textOf(e, "profile");
    x.power = intOf(e, "power").value_or(0);
    if (const json& r = memberOf(e, "roster"); r.is_array())
      for (const json& m : r)
        x.roster.push_back({static_cast<std::uint64_t>(intOf(m, "player").value_or(0)), textOf(m, "powers"),
                            textOf(m, "handle"), intOf(m, "score").value_or(0)});
    // at_s is an offset from now in seconds: with now at 5,000,000 ms, an at_s of -60 is stored as
    // 4940. A missing offset means the moment of seeding.
    if (const json& r = memberOf(e, "invites"); r.is_array())
      for (const json& i : r)
        x.invites.push_back({static_cast<std::uint64_t>(intOf(i, "player").value_or(0)), textOf(i, "sender"),
                             now / 1000 + intOf(i, "at_s").value_or(0)});
    if (const json& l = memberOf(e, "log"); l.is_array())
      for (const json& i : l)
        // "at" is a moment as it stands (0: an entry without one); "at_s" counts from the peer's start.
        x.log.push_back({{"at", i.contains("at") ? intOf(i, "at").value_or(0) : now / 1000 + intOf(i, "at_s").value_or(0)},
                         {"text", textOf(i, "text")}});
    if (const json& c = memberOf(e, "changes"); c.is_array())
      for (const json& i : c)
        x.changes.push_back({{"at", now + intOf(i, "at_ms").value_or(0)}, {"kind", intOf(i, "kind").value_or(0)},
                             {"who", intOf(i, "who").value_or(0)}});
    // Keeps next above every seeded number, so a founded empire cannot share one: seeds 3 and 7
    // raise it to at least 8.
    b.next = std::max(b.next, x.number + 1);
    b.list.push_back(std::move(x));
  }
  return b;
}

// Scans the rosters and returns the first empire that lists the player, or nullptr. The actions
// keep a player in at most one empire by testing this before they add anyone. The pointer reaches
// into the book's list, so look it up again after an empire has been added or removed.
WorldServer::Impl::Empire* WorldServer::Impl::empireOfPlayerL(const std::string& world, std::uint64_t player) {
  for (Empire& e : empireBookL(world).list)
    for (const EmpireMember& m : e.roster)
      if (m.player == player) return &e;
  return nullptr;
}

// A player without a record in this world still gets a printable name: id 42 becomes "player42".
std::string WorldServer::Impl::empHandleL(const std::string& world, std::uint64_t player) const {
  if (auto p = players.find({world, player}); p != players.end()) return textOf(p->second, "handle");
  return fmt::format("player{}", player);
}

// The change goes to the end of its list in milliseconds, the log line to the front of its list in
// seconds, so the log reads newest first. The roster is walked as it stands now: callers add a
// newcomer before calling, so that the record is stamped too, and take a leaver off first, so that
// it is not.
void WorldServer::Impl::empireNoteL(const std::string& world, Empire& e, std::int64_t kind, std::uint64_t who,
                                    const std::string& text) {
  const std::int64_t now = opts.now();
  e.changes.push_back({{"at", now}, {"kind", kind}, {"who", who}});
  e.log.insert(e.log.begin(), json{{"at", now / 1000}, {"text", text}});
  // The members' records tell them a newer log entry exists.
  for (const EmpireMember& m : e.roster)
    if (auto p = players.find({world, m.player}); p != players.end()) p->second["empire_log_at"] = now;
}

// Brings the player's record in line with the membership; it does not touch the roster, which the
// caller changes. The name passed in is the empire's tag, and an empty one means the player is in
// no empire any more.
void WorldServer::Impl::empireJoinL(const std::string& world, std::uint64_t player, const std::string& name) {
  if (auto p = players.find({world, player}); p != players.end()) {
    if (name.empty()) p->second.erase("empire");
    else p->second["empire"] = name;
  }
  if (name.empty())
    if (auto z = zones.find(world); z != zones.end()) z->second.empireOf.erase(player);
  // The recount reads the invitation lists, so callers must remove the invitations that a founding
  // or joining settles before they call this.
  empireInvitesCountL(world, player);
}

// Counts afresh from the lists instead of adding or subtracting one, so the figure cannot drift
// from them. Call it after the lists have changed. Without a player record there is nowhere to
// store the number, and nothing is done.
void WorldServer::Impl::empireInvitesCountL(const std::string& world, std::uint64_t player) {
  auto p = players.find({world, player});
  if (p == players.end()) return;
  std::int64_t n = 0;
  for (const Empire& e : empireBookL(world).list)
    for (const EmpireInvite& i : e.invites) n += i.player == player;
  p->second["empire_invites"] = n;
}

json WorldServer::Impl::empireReplyL(const std::string& world, std::uint64_t player) {
  EmpireBook& b = empireBookL(world);
  Empire* e = empireOfPlayerL(world, player);
  // The reply has two shapes: a player without an empire gets an empty "empire" object plus
  // "invitations", while a member gets the filled object and no "invitations" key.
  if (!e) {
    json inv = json::array();
    for (const Empire& x : b.list)
      for (const EmpireInvite& i : x.invites)
        if (i.player == player)
          inv.push_back({{"empire", x.number}, {"tag", x.tag}, {"name", x.name},
                         {"members", x.roster.size()}, {"sender", i.sender}});
    return {{"empire", json::object()}, {"invitations", inv}};
  }
  // Stays as stored in the roster. A founder's entry starts with no letters, so "is_leader" has to
  // be read beside "my_powers".
  std::string mine;
  json roster = json::array();
  std::int64_t score = 0;
  for (const EmpireMember& m : e->roster) {
    // The score is worked out once per member and used twice, so the total always equals the sum
    // of the roster rows in the same reply.
    const std::int64_t sc = empMemberScoreL(world, m);
    score += sc;
    if (m.player == player) mine = m.powers;
    roster.push_back({{"player", m.player}, {"handle", empHandleL(world, m.player)}, {"leader", m.player == e->leader},
                      {"powers", m.powers}, {"score", sc}});
  }
  json invites = json::array();
  for (const EmpireInvite& i : e->invites)
    invites.push_back({{"player", i.player}, {"handle", empHandleL(world, i.player)}, {"sender", i.sender}, {"at", i.at}});
  json out = {{"tag", e->tag},
              {"name", e->name},
              {"private", e->priv},
              {"is_leader", e->leader == player},
              {"my_powers", mine},
              {"leader", empHandleL(world, e->leader)},
              {"members", e->roster.size()},
              {"score", score},
              {"power", e->power},
              {"message", e->message},
              {"profile", e->profile},
              {"roster", roster},
              {"invites", invites},
              {"log", e->log},
              {"changes", e->changes}};
  empireDiplomacyReplyL(world, *e, out);
  return {{"empire", out}};
}

// Keeps one buildings object per world and empire tag, made at the first request. Fixture times
// are offsets in seconds; they are turned into absolute milliseconds once, here, and the offset
// keys are erased, so later readers meet moments alone. As the tag is part of the key, a rename
// has to move the entry.
json& WorldServer::Impl::empireBldL(const std::string& world, const std::string& empire) {
  auto [it, fresh] = empireBlds.try_emplace({world, empire});
  if (!fresh) return it->second;
  // The defaults hold when the fixture has nothing for this tag: an empire founded in play starts
  // disabled and without structures. A fixture object replaces them as a whole, it is not merged
  // in.
  json out{{"enabled", false}, {"economy", false}, {"structures", json::array()}};
  const json& fx = mapFixtureExtras(opts.mapFile);
  if (auto all = fx.find("empire_buildings"); all != fx.end() && all->is_object())
    if (auto e = all->find(empire); e != all->end() && e->is_object()) out = *e;
  // Runs before the loop below, so that offsets in out are converted whether they came from the
  // fixture or were put there by this call.
  empireEconomySeedL(empire, out);
  const std::int64_t now = opts.now();
  // try_emplace stores now just for the first caller in a world; later ones get the stored moment
  // back. Building times therefore count from one shared start, however late an empire's buildings
  // are first read.
  const std::int64_t epoch = villageEpoch.try_emplace(world, now).first->second;
  if (auto ss = out.find("structures"); ss != out.end() && ss->is_array())
    for (json& st : *ss)
      if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
        for (json& b : *bs)
        {
          if (auto r = intOf(b, "ready_in_s")) {
            // With an epoch of 1,000,000 and 90 seconds this gives 1,090,000. An offset of 0 or
            // less becomes 0 and not a past moment.
            b["ready_at"] = *r > 0 ? epoch + *r * 1000 : 0;
            b.erase("ready_in_s");
          }
          // A hall's times, on the peer's clock: the training's end, the
          // stored heroes' return, the hero's bonus coming back on.
          if (auto r = intOf(b, "train_in_s")) {
            // Counted from this first read, not from the world's epoch as ready_at is.
            b["train_at"] = now + *r * 1000;
            b.erase("train_in_s");
          }
          // The same rule as for ready_at, but measured from now: 0 or less is stored as 0.
          if (auto h = b.find("hero"); h != b.end() && h->is_object())
            if (auto r = intOf(*h, "off_in_s")) {
              (*h)["off_at"] = *r > 0 ? now + *r * 1000 : 0;
              h->erase("off_in_s");
            }
          if (auto hs = b.find("hero_stored"); hs != b.end() && hs->is_array())
            for (json& h : *hs)
              if (auto r = intOf(h, "expires_in_s")) {
                h["expires_at"] = now + *r * 1000;
                h.erase("expires_in_s");
              }
        }
  it->second = std::move(out);
  return it->second;
}

// Handles the structure actions of a member's empire. nullopt means the action belongs to someone
// else and the caller goes on trying; a refusal is an answer and ends the request.
std::optional<HttpResponse> WorldServer::Impl::empireStructureL(const HttpRequest& req, const std::string& world,
                                                                const std::string& action, const json& body, Empire& e,
                                                                std::uint64_t who) {
  if (action != "rebuild" && action != "promote" && action != "abandon" && !action.starts_with("found_") &&
      action != "build")
    return std::nullopt;
  // Sent on before the leader check, because building is also open to members who hold the letter
  // B.
  if (action == "build") return empireBuildL(req, world, body, e, who);
  if (e.leader != who)
    return refusal(req, 403, "forbidden", "world: only the leader founds, moves and rebuilds the empire's buildings");
  json& b = empireBldL(world, e.tag);
  if (!memberOf(b, "enabled").is_boolean() || !b["enabled"].get<bool>())
    return refusal(req, 409, "disabled", "world: this world has no empire buildings");
  // list stays a valid reference while other keys of b are written, since a json object keeps its
  // members in a std::map.
  json& list = b["structures"];
  if (!list.is_array()) list = json::array();
  const std::int64_t now = opts.now();
  const std::string me = empHandleL(world, who);
  auto pool = resourceCost(memberOf(b, "pool"));
  // Takes a cost from the pool in full or not at all: the shortages are gathered first, and
  // anything is written just when there are none. With 100 food and 30 iron against a cost of 50
  // each it returns "20 iron" and takes nothing; an empty string means paid. The local pool is
  // read once and not lowered afterwards, so pay may succeed a single time per request.
  auto pay = [&](const json& cost) -> std::string {
    const auto c = resourceCost(cost);
    static const char* const names[] = {"food", "iron", "gold", "wood"};
    std::string lack;
    for (int i = 0; i < 4; ++i)
      if (pool[static_cast<size_t>(i)] < c[static_cast<size_t>(i)])
        lack += fmt::format("{}{} {}", lack.empty() ? "" : ", ", c[static_cast<size_t>(i)] - pool[static_cast<size_t>(i)], names[i]);
    if (!lack.empty()) return lack;
    for (int i = 0; i < 4; ++i) b["pool"][names[i]] = pool[static_cast<size_t>(i)] - c[static_cast<size_t>(i)];
    return "";
  };

  if (action == "found_hq" || action == "found_outpost") {
    const bool hq = action == "found_hq";
    if (hq && std::any_of(list.begin(), list.end(), [](const json& st) { return textOf(st, "kind") == "hq"; }))
      return refusal(req, 409, "has_hq", "world: the empire has its headquarters");
    const char* can = hq ? "can_found_hq" : "can_found_outpost";
    // The flag must be present and true. The reason shown to the player is text kept beside it in
    // the buildings object.
    if (!memberOf(b, can).is_boolean() || !b[can].get<bool>())
      return refusal(req, 409, "cannot_found", "world: " + textOf(b, hq ? "hq_why" : "outpost_why"));
    const auto zone = intOf(body, "zone");
    const json& area = memberOf(body, "area");
    const auto col = intOf(area, "col"), row = intOf(area, "row");
    auto wz = zones.find(world);
    JoinZone* z = nullptr;
    if (wz != zones.end() && zone)
      for (JoinZone& x : wz->second.zones)
        if (x.number == *zone) z = &x;
    if (!z) return refusal(req, 400, "unknown_zone", "world: there is no such zone");
    // Areas count from 0, so a zone of size 4 takes columns and rows 0 to 3. This also rules out a
    // size of 0 before the division below.
    if (!col || !row || *col < 0 || *row < 0 || *col >= z->size || *row >= z->size)
      return refusal(req, 400, "bad_area", "world: that castle area is not in the zone");
    const std::pair<int, int> at{static_cast<int>(*col), static_cast<int>(*row)};
    if (z->taken.contains(at)) return refusal(req, 409, "area_taken", "world: that castle area is taken");
    // Paying comes after every other check because it debits the pool; a taken area or a wrong
    // zone must not cost anything. A headquarters is free.
    if (!hq)
      if (std::string lack = pay(memberOf(b, "outpost_cost")); !lack.empty())
        return refusal(req, 409, "pool_short", "world: the empire's pool lacks " + lack);
    z->taken.emplace(at, AreaHolder{who});
    // The length of one area in cells; the structure stands in its middle. With size 4 the side is
    // 64, so column 1 lies at 64 + 32 = 96 cells from the zone's origin.
    const std::int64_t side = 256 / std::max(z->size, 1);
    list.push_back({{"id", nextStructure++}, {"kind", hq ? "hq" : "outpost"}, {"state", "standing"}, {"zone", *zone},
                    {"x", z->gx * 64 + *col * side + side / 2}, {"y", z->gy * 64 + *row * side + side / 2},
                    {"hp", 2000}, {"max_hp", 2000}, {"rebuild_at", 0}, {"rebuild_cost", memberOf(b, "outpost_cost")},
                    {"buildings", json::array()}});
    empireNoteL(world, e, hq ? 23 : 24, who, fmt::format("{} founded {} in zone {}.", me, hq ? "the headquarters" : "an outpost", *zone));
    b["can_found_hq"] = false;
    b["hq_why"] = "Your empire has its headquarters.";
    return jsonReply(req, 200, {{"ok", true}});
  }

  const auto id = empIdOf(body, "structure");
  // A body without a usable id matches nothing and ends in the 404 below, as an unknown id does.
  auto st = std::find_if(list.begin(), list.end(), [&](const json& x) {
    return id && intOf(x, "id") && static_cast<std::uint64_t>(*intOf(x, "id")) == *id;
  });
  if (st == list.end()) return refusal(req, 404, "not_found", "world: no such structure");
  const std::string kind = textOf(*st, "kind"), state = textOf(*st, "state");
  if (action == "rebuild") {
    if (state != "ruins") return refusal(req, 409, "not_ruined", "world: it is not in ruins");
    // One rebuild at a time for the whole empire, so every structure is looked at, not just the
    // chosen one. The payment follows last, after all that can refuse.
    for (const json& x : list)
      if (textOf(x, "state") == "rebuilding") return refusal(req, 409, "rebuild_running", "world: a rebuild runs already");
    if (std::string lack = pay(memberOf(*st, "rebuild_cost")); !lack.empty())
      return refusal(req, 409, "pool_short", "world: the empire's pool lacks " + lack);
    (*st)["state"] = "rebuilding";
    (*st)["rebuild_at"] = now + intOf(b, "rebuild_seconds").value_or(0) * 1000;
    empireNoteL(world, e, 25, who, fmt::format("{} began rebuilding the {}.", me, kind == "hq" ? "headquarters" : "outpost"));
  } else if (action == "promote") {
    if (kind != "outpost" || state != "standing") return refusal(req, 409, "not_promotable", "world: only a standing outpost");
    // A missing promote_ready_at counts as 0, so the first move has no wait.
    if (now < intOf(b, "promote_ready_at").value_or(0))
      return refusal(req, 409, "too_soon", "world: the headquarters moved less than 7 days ago");
    // The old headquarters steps down before the new one is named. In the other order this loop
    // would turn the new one back into an outpost.
    for (json& x : list)
      if (textOf(x, "kind") == "hq") x["kind"] = "outpost";
    (*st)["kind"] = "hq";
    b["promote_ready_at"] = now + 7LL * 24 * 3600 * 1000;
    empireNoteL(world, e, 26, who, fmt::format("{} made an outpost the headquarters.", me));
  } else {  // "abandon"
    // The headquarters can go when it is the last structure: with one outpost left the size is 2
    // and the request is refused.
    if (kind == "hq" && list.size() > 1)
      return refusal(req, 409, "hq_stays", "world: the headquarters goes last");
    // Written before the erase, since the zone is read through st, which the erase makes invalid.
    empireNoteL(world, e, 27, who, fmt::format("{} abandoned the {} in zone {}.", me, kind == "hq" ? "headquarters" : "outpost",
                                              intOf(*st, "zone").value_or(0)));
    list.erase(st);
  }
  // The headquarters may be founded exactly while there is none.
  const bool hasHQ = std::any_of(list.begin(), list.end(), [](const json& x) { return textOf(x, "kind") == "hq"; });
  // Worked out from the list again, so abandoning the headquarters opens the founding of a new
  // one.
  b["can_found_hq"] = !hasHQ;
  b["hq_why"] = hasHQ ? "Your empire has its headquarters." : "";
  return jsonReply(req, 200, {{"ok", true}});
}

// Places one building from the empire's menu on the map and pays for it from the pool. The checks
// run from the right to build, through menu entry, cell and area, to the cost.
std::optional<HttpResponse> WorldServer::Impl::empireBuildL(const HttpRequest& req, const std::string& world,
                                                            const json& body, Empire& e, std::uint64_t who) {
  // Stays empty if the player holds no letters; the leader passes without any.
  std::string letters;
  for (const EmpireMember& m : e.roster)
    if (m.player == who) letters = m.powers;
  if (e.leader != who && letters.find('B') == std::string::npos)
    return refusal(req, 403, "forbidden", "world: you may not build for the empire");
  json& b = empireBldL(world, e.tag);
  if (!memberOf(b, "can_build").is_boolean() || !b["can_build"].get<bool>())
    return refusal(req, 409, "cannot_build", "world: the empire may not build now");
  const auto type = intOf(body, "type"), x = intOf(body, "x"), y = intOf(body, "y");
  const json* option = nullptr;
  // The test of type is needed: two empty optionals compare equal, so a request without a type
  // would otherwise match a menu entry that has none.
  if (const json& menu = memberOf(b, "menu"); menu.is_array() && type)
    for (const json& o : menu)
      if (intOf(o, "type") == type) option = &o;
  if (!option) return refusal(req, 400, "unknown_type", "world: the empire cannot build that");
  WorldMap& map = mapOf(world);
  if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
    return refusal(req, 400, "bad_cell", "world: that cell is not on the map");
  // The empire sees its own areas: a cell within the radius of a standing structure.
  const int r = castleRadiusL(world);
  bool inArea = false;
  // The area is a square around the structure: with r = 8, one at 100, 100 covers 92 to 108 both
  // ways. A structure without coordinates counts as lying at -1000, far off the map.
  for (const json& st : memberOf(b, "structures"))
    if (textOf(st, "state") == "standing" && std::abs(intOf(st, "x").value_or(-1000) - *x) <= r &&
        std::abs(intOf(st, "y").value_or(-1000) - *y) <= r)
      inArea = true;
  if (!inArea) return refusal(req, 409, "outside_area", "world: the cell lies outside the empire's areas");
  // x and y hold values by now, so an entity without coordinates does not match. Every entity is
  // compared, whatever its class.
  for (const auto& [id, en] : map.entities)
    if (intOf(en, "x") == x && intOf(en, "y") == y) return refusal(req, 409, "cell_taken", "world: something is there");
  auto pool = resourceCost(memberOf(b, "pool"));
  const auto cost = resourceCost(memberOf(*option, "cost"));
  static const char* const names[] = {"food", "iron", "gold", "wood"};
  std::string lack;
  // All four shortages are listed in one message, and the debit below starts when there are none,
  // so the pool cannot go below zero.
  for (size_t i = 0; i < 4; ++i)
    if (pool[i] < cost[i]) lack += fmt::format("{}{} {}", lack.empty() ? "" : ", ", cost[i] - pool[i], names[i]);
  if (!lack.empty()) return refusal(req, 409, "pool_short", "world: the empire's pool lacks " + lack);
  for (size_t i = 0; i < 4; ++i) b["pool"][names[i]] = pool[i] - cost[i];
  // The search starts here and takes the first free id: with 910000 and 910001 in use the new
  // building gets 910002.
  std::uint64_t eid = 910000;
  while (map.entities.contains(eid)) ++eid;
  // Empire objects carry an empire owner id and the tag in front of their name.
  const json en = {{"id", eid},     {"type", *type}, {"class", "building"},
                   {"owner", 0xF0000000LL + e.number}, {"x", *x}, {"y", *y},
                   {"name", fmt::format("[{}] {}", e.tag, textOf(*option, "name"))},
                   {"hp", 500},     {"max_hp", 500}, {"level", 1}};
  Changed c;
  if (!applyChangeL(world, "add", en, c)) return refusal(req, 500, "internal", "world: the building could not be placed");
  empireNoteL(world, e, 28, who, fmt::format("{} built a {} at {}, {}.", empHandleL(world, who), textOf(*option, "name"), *x, *y));
  post(pushChangesL(world, {c}, false));
  return jsonReply(req, 200, {{"ok", true}, {"entity", eid}});
}

// Works through the request in stages: other handlers' routes, the player's record, the method,
// the action's name, the body, then the actions open to players without an empire, and last those
// for members. nullopt tells the caller that the route is not answered here.
std::optional<HttpResponse> WorldServer::Impl::empireRouteL(const HttpRequest& req, const std::string& world,
                                                            const std::string& route, const WorldAccount& who) {
  if (route != "/api/empire" && !route.starts_with("/api/empire/")) return std::nullopt;
  if (route == "/api/empire/buildings") return std::nullopt;  // world/empire_buildings.cpp
  if (auto eco = empireEconomyRouteL(req, world, route, who)) return eco;  // world/empire_economy.cpp
  if (auto r = empireStructuresL(req, world, route, who)) return r;  // world/empire_structures.cpp
  // Kept for the whole request: the founding cost is checked against and taken from this record.
  auto p = players.find({world, who.id});
  if (p == players.end()) return refusal(req, 403, "not_joined", "You do not play in this world.");
  if (route == "/api/empire") {
    if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
    return jsonReply(req, 200, empireReplyL(world, who.id));
  }
  if (req.method() != whttp::verb::post) return refusal(req, 405, "method_not_allowed", "Use POST.");
  // "/api/empire/invite/cancel" becomes "invite/cancel", slash included. A bare "/api/empire/"
  // gives an empty action, which the list below refuses.
  const std::string action = route.substr(std::string_view("/api/empire/").size());
  // Asked before the list of actions is consulted, so routes answered there need no entry in it.
  if (auto d = empireDiplomacyRouteL(req, world, route, who)) return d;
  // A name added here needs a branch that returns before the end of the function, because the
  // closing disband code does not test the action's name.
  static const std::set<std::string, std::less<>> kActions = {
      "create", "accept", "decline", "invite", "invite/cancel", "kick", "powers", "message", "edit", "leave", "disband",
      "rebuild", "promote", "abandon", "found_hq", "found_outpost", "build", "tax",
      "workers", "train_hero", "hero_attack", "spawn_hero", "donate_xp"};
  if (!kActions.contains(action)) return refusal(req, 404, "unknown_action", "world: no such empire action");
  // A refusal set for this route wins over everything below, before the body is even parsed, and
  // nothing is changed.
  if (auto r = opRefusals.find(route); r != opRefusals.end()) return refusal(req, 400, r->second.first, r->second.second);
  // With exceptions off, broken JSON yields a discarded value. That is no object either, so the
  // next line answers both cases.
  json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the body is no JSON object");

  EmpireBook& book = empireBookL(world);
  const std::int64_t now = opts.now();
  const std::string me = empHandleL(world, who.id);
  Empire* mine = empireOfPlayerL(world, who.id);
  auto ok = [&] { return jsonReply(req, 200, {{"ok", true}}); };
  auto bad = [&](std::string_view code, std::string_view message) { return refusal(req, 400, code, message); };
  // Empty when the player may join. Having left 23 hours ago gives 82,800,000 ms, below the limit,
  // and is refused; at exactly 24 hours the wait is over. A player with no entry in leftAt has no
  // wait.
  auto waitLeft = [&]() -> std::optional<HttpResponse> {
    if (auto l = book.leftAt.find(who.id); l != book.leftAt.end() && now - l->second < kRejoinWaitMs)
      return refusal(req, 409, "rejoin_wait", "world: you left an empire less than 24 hours ago");
    return std::nullopt;
  };
  auto powersOf = [&](const Empire& e) {
    for (const EmpireMember& m : e.roster)
      if (m.player == who.id) return m.powers;
    return std::string();
  };
  auto may = [&](const Empire& e, char letter) {
    return e.leader == who.id ? std::string_view("RTBGM").find(letter) != std::string_view::npos ||
                                    powersOf(e).find(letter) != std::string::npos
                              : powersOf(e).find(letter) != std::string::npos;
  };
  auto member = [&](Empire& e, std::uint64_t id) {
    return std::find_if(e.roster.begin(), e.roster.end(), [&](const EmpireMember& m) { return m.player == id; });
  };
  // Compares without regard to case, so "WOLVES" clashes with "Wolves". except leaves out the
  // empire being edited, which may then keep its own name or tag while changing the other.
  auto nameTaken = [&](const std::string& name, const std::string& tag, const Empire* except) -> std::optional<HttpResponse> {
    for (const Empire& e : book.list) {
      if (&e == except) continue;
      if (!name.empty() && empLower(e.name) == empLower(name)) return bad("name_taken", "world: an empire has that name");
      if (!tag.empty() && empLower(e.tag) == empLower(tag)) return bad("tag_taken", "world: an empire has that tag");
    }
    return std::nullopt;
  };

  if (action == "create") {
    if (mine) return bad("already_member", "world: you are in an empire");
    const std::string name = empTrim(textOf(body, "name")), tag = empTrim(textOf(body, "tag"));
    if (name.empty() || codePoints(name) > 40) return bad("bad_name", "world: a name has 1 to 40 characters");
    if (tag.empty() || codePoints(tag) > 6) return bad("bad_tag", "world: a tag has 1 to 6 characters");
    if (auto t = nameTaken(name, tag, nullptr)) return t;
    if (auto w = waitLeft()) return w;
    const auto cost = resourceCost(memberOf(memberOf(bookOfL(world), "empires"), "cost"));
    // The last check of a founding, with the debit right behind it, so a refused founding costs
    // nothing.
    if (std::string short_ = resourceShortfall(p->second, cost); !short_.empty())
      return refusal(req, 409, "not_enough", "world: not enough resources: " + short_);
    debitResources(p->second, cost);
    Empire e;
    // Numbers run on from the book's counter, which is not lowered when an empire is disbanded, so
    // an old number does not come to mean another empire.
    e.number = book.next++;
    e.name = name;
    e.tag = tag;
    e.priv = memberOf(body, "private").is_boolean() && body["private"].get<bool>();
    e.leader = who.id;
    // The founder's entry carries no letters; leadership is held in e.leader alone.
    e.roster.push_back({who.id, "", "", 0});
    // Founding answers every invitation the founder still had.
    for (Empire& x : book.list)
      std::erase_if(x.invites, [&](const EmpireInvite& i) { return i.player == who.id; });
    book.list.push_back(std::move(e));
    // The local e has been moved from, so the work goes on with the stored empire. The roster is
    // filled and the invitations are gone by now, which lets the join write the right count and
    // the note stamp the founder's record.
    Empire& made = book.list.back();
    empireJoinL(world, who.id, made.tag);
    empireNoteL(world, made, 1, who.id, fmt::format("{} founded the empire.", me));
    return ok();
  }
  if (action == "accept" || action == "decline") {
    const auto number = empIdOf(body, "empire");
    // Number and invitation must both fit, so an unknown empire and one that did not invite the
    // player get the same answer.
    auto e = std::find_if(book.list.begin(), book.list.end(), [&](const Empire& x) {
      return number && x.number == *number &&
             std::any_of(x.invites.begin(), x.invites.end(), [&](const EmpireInvite& i) { return i.player == who.id; });
    });
    if (e == book.list.end()) return refusal(req, 404, "not_found", "world: no such invitation");
    // Declining skips both checks: a player who is in an empire or still waiting can turn an
    // invitation down.
    if (action == "accept") {
      if (mine) return bad("already_member", "world: you are in an empire");
      if (auto w = waitLeft()) return w;
    }
    // Removes the invitation of this empire alone, ahead of the recount in either branch.
    // Invitations from other empires stay and go on counting.
    std::erase_if(e->invites, [&](const EmpireInvite& i) { return i.player == who.id; });
    if (action == "decline") {
      empireInvitesCountL(world, who.id);
      empireNoteL(world, *e, 10, who.id, fmt::format("{} declined the invitation.", me));
      return ok();
    }
    e->roster.push_back({who.id, "", "", 0});
    empireJoinL(world, who.id, e->tag);
    empireNoteL(world, *e, 2, who.id, fmt::format("{} joined the empire.", me));
    return ok();
  }
  // Everything below acts on the player's own empire; the body cannot name another one.
  if (!mine) return refusal(req, 403, "no_empire", "world: you are in no empire");
  Empire& e = *mine;

  // Each helper returns nothing for an action it does not know, and control falls through to the
  // next. The tax action goes to a single handler, whose answer is final.
  if (auto st = empireStructureL(req, world, action, body, e, who.id)) return st;
  if (action == "tax") return empireTaxL(req, world, body, e, who.id);
  if (auto h = empireHeroesL(req, world, action, body, e, who.id)) return h;
  if (action == "invite") {
    if (!may(e, 'I')) return refusal(req, 403, "forbidden", "world: you may not invite");
    const std::string name = empTrim(textOf(body, "player"));
    std::uint64_t id = 0;
    // Players of other worlds share this map, hence the test of the key's first half. An id of 0
    // stands for nobody found.
    for (const auto& [key, rec] : players)
      if (key.first == world && empLower(textOf(rec, "handle")) == empLower(name)) id = key.second;
    // The test for an empty name matters: a blank request would otherwise match a record whose
    // handle is empty.
    if (name.empty() || id == 0) return refusal(req, 404, "not_found", "world: nobody here is called " + name);
    if (empireOfPlayerL(world, id)) return bad("already_member", "world: " + empHandleL(world, id) + " is in an empire");
    if (std::any_of(e.invites.begin(), e.invites.end(), [&](const EmpireInvite& i) { return i.player == id; }))
      return bad("already_invited", "world: " + empHandleL(world, id) + " is invited already");
    // The sender is kept as the name of that moment, not as an id, so a later change of handle
    // does not show in the invitation.
    e.invites.push_back({id, me, now / 1000});
    empireInvitesCountL(world, id);
    empireNoteL(world, e, 10, id, fmt::format("{} invited {}.", me, empHandleL(world, id)));
    return ok();
  }
  if (action == "invite/cancel") {
    if (!may(e, 'I')) return refusal(req, 403, "forbidden", "world: you may not invite");
    const auto id = empIdOf(body, "player_id");
    auto i = std::find_if(e.invites.begin(), e.invites.end(), [&](const EmpireInvite& x) { return id && x.player == *id; });
    if (i == e.invites.end()) return refusal(req, 404, "not_found", "world: no such invitation");
    e.invites.erase(i);
    // A match was found, so id holds a value here. The count is made after the erase and thus no
    // longer includes this invitation.
    empireInvitesCountL(world, *id);
    empireNoteL(world, e, 10, *id, fmt::format("{} withdrew the invitation of {}.", me, empHandleL(world, *id)));
    return ok();
  }
  if (action == "kick") {
    if (!may(e, 'K')) return refusal(req, 403, "forbidden", "world: you may not remove members");
    const auto id = empIdOf(body, "player_id");
    auto m = id ? member(e, *id) : e.roster.end();
    if (m == e.roster.end()) return refusal(req, 404, "not_found", "world: no such member");
    if (*id == e.leader) return refusal(req, 403, "forbidden", "world: the leader cannot be removed");
    e.roster.erase(m);
    // Removal starts the same 24-hour wait as leaving does. The member is already off the roster,
    // so the note below does not stamp that player's record.
    book.leftAt[*id] = now;
    empireJoinL(world, *id, "");
    empireNoteL(world, e, 4, *id, fmt::format("{} removed {}.", me, empHandleL(world, *id)));
    return ok();
  }
  if (action == "powers") {
    if (e.leader != who.id) return refusal(req, 403, "forbidden", "world: only the leader sets powers");
    const auto id = empIdOf(body, "player_id");
    auto m = id ? member(e, *id) : e.roster.end();
    if (m == e.roster.end()) return refusal(req, 404, "not_found", "world: no such member");
    if (*id == e.leader) return bad("bad_request", "world: the leader holds every power");
    // Built aside and stored after the loop, so one unknown letter leaves the old powers as they
    // were. Repeats are dropped and the order is kept: "IKI" becomes "IK". An empty text takes all
    // letters away.
    std::string letters;
    for (char c : textOf(body, "powers")) {
      if (kAllPowers.find(c) == std::string_view::npos) return bad("bad_powers", "world: unknown power letter");
      if (letters.find(c) == std::string::npos) letters += c;
    }
    m->powers = letters;
    empireNoteL(world, e, 5, *id, fmt::format("{} set the powers of {} to \"{}\".", me, empHandleL(world, *id), letters));
    return ok();
  }
  if (action == "message") {
    if (!may(e, 'R')) return refusal(req, 403, "forbidden", "world: you may not edit the empire");
    const std::string text = textOf(body, "message");
    // The limit counts code points, not bytes, so a two-byte letter such as é counts once. An
    // empty text is accepted and clears the message.
    if (codePoints(text) > 1000) return bad("too_long", "world: at most 1000 characters");
    e.message = text;
    empireNoteL(world, e, 6, who.id, fmt::format("{} changed the welcome message.", me));
    return ok();
  }
  if (action == "edit") {
    if (!may(e, 'R')) return refusal(req, 403, "forbidden", "world: you may not edit the empire");
    // An edit is one of two things: with "profile" in the body just that text changes and any name
    // or tag sent along is ignored; without it the request is a rename.
    if (body.contains("profile")) {
      const std::string text = textOf(body, "profile");
      if (codePoints(text) > 1000) return bad("too_long", "world: at most 1000 characters");
      e.profile = text;
      empireNoteL(world, e, 6, who.id, fmt::format("{} changed the public welcome.", me));
      return ok();
    }
    // A rename has to send both fields, even if one stays the same, because an empty one is
    // refused.
    const std::string name = empTrim(textOf(body, "name")), tag = empTrim(textOf(body, "tag"));
    if (name.empty() || codePoints(name) > 40) return bad("bad_name", "world: a name has 1 to 40 characters");
    if (tag.empty() || codePoints(tag) > 6) return bad("bad_tag", "world: a tag has 1 to 6 characters");
    if (auto t = nameTaken(name, tag, &e)) return t;
    // Must run while e.tag is still the old tag, since that is the key to look under. extract
    // takes the entry out whole, so its contents move to the new key without being copied or
    // seeded again. If nothing was stored yet, there is nothing to move.
    if (auto b = empireBlds.extract({world, e.tag}); !b.empty()) {
      b.key() = {world, tag};
      empireBlds.insert(std::move(b));
    }
    e.name = name;
    e.tag = tag;
    // The members' records hold the tag, so each has to be rewritten after a rename.
    for (const EmpireMember& m : e.roster) empireJoinL(world, m.player, tag);
    empireNoteL(world, e, 7, who.id, fmt::format("{} renamed the empire [{}] {}.", me, tag, name));
    return ok();
  }
  if (action == "leave") {
    if (e.leader == who.id)
      return refusal(req, 409, "leader_stays", "world: the leader disbands the empire instead of leaving it");
    // The member is certain to be found, because mine was picked by finding this player in its
    // roster.
    e.roster.erase(member(e, who.id));
    book.leftAt[who.id] = now;
    empireJoinL(world, who.id, "");
    empireNoteL(world, e, 3, who.id, fmt::format("{} left the empire.", me));
    return ok();
  }
  // "disband"
  if (e.leader != who.id) return refusal(req, 403, "forbidden", "world: only the leader disbands the empire");
  // The leader is in the roster too and gets the same wait as the others. The loop can walk the
  // roster because empireJoinL leaves it alone.
  for (const EmpireMember& m : e.roster) {
    book.leftAt[m.player] = now;
    empireJoinL(world, m.player, "");
  }
  // The ids are copied first, as the list goes with the empire. The recount has to wait until the
  // empire is out of the book, or its invitations would still be counted.
  std::vector<std::uint64_t> invited;
  for (const EmpireInvite& i : e.invites) invited.push_back(i.player);
  empireGoneL(world, e);
  // Picks the empire by address, not by name. From here on e and mine must not be used.
  std::erase_if(book.list, [&](const Empire& x) { return &x == &e; });
  for (std::uint64_t id : invited) empireInvitesCountL(world, id);
  return ok();
}

}  // namespace qm::peer
