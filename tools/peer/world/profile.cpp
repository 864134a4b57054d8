// The world server's rankings, profiles and reports as the profile room
// uses them: GET "/api/ranking?limit=" and "/api/ranking/empires?limit=",
// POST "/api/empire/mark"; the orders "profile", "mute", "unmute", "block",
// "unblock" and "report". A profile tells what the asker may see: the stock
// only to super administrators with two-factor sign-in, "moderator" and
// "may_act" by staff rank. Reports are filed with their author; a report
// of something gone is refused "not_found", a repeat of an open one counts.
#include "world/impl.h"
#include "world/profile.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Both the default and the ceiling of the "limit" query: a request without one gets up to 100
// rows.
constexpr std::int64_t kRankLimit = 100;
// The longest "ref" of a report: a message or post id, a handle or a tag.
constexpr std::size_t kReportRefMax = 64;

// The staff rank that counts in one world. Without two-factor sign-in it is 0, whatever the roles
// say. With it, a super administrator gets 1 << 20, and anyone else the level listed for this
// world, or 0 when there is none.
int rankIn(const WorldAccount& a, const std::string& world) {
  if (a.superAdmin && a.twoFactor) return 1 << 20;
  auto r = a.roles.find(world);
  return a.twoFactor && r != a.roles.end() ? r->second : 0;
}

// Tests run from the highest rank down, since a super administrator's 1 << 20 would pass the lower
// ones too. Level 3 still reads "server_admin"; 0 gives an empty word.
std::string roleWord(int level) {
  if (level >= (1 << 20)) return "super_admin";
  if (level >= 2) return "server_admin";
  if (level >= 1) return "moderator";
  return "";
}

}  // namespace


// Gives the world's book, made and filled from the map fixture on first use. The flag marksSeeded
// lets that happen once; a second seeding would bring back mutes and blocks that players have
// since lifted.
ProfileBook& WorldServer::Impl::profileBookL(const std::string& world) {
  // A reference to the map's own slot, so the book made on the next line is the one later calls
  // find.
  auto& b = profileBooks[world];
  if (!b) b = std::make_shared<ProfileBook>();
  if (!b->marksSeeded) {
    b->marksSeeded = true;
    const json& fx = mapFixtureExtras(opts.mapFile);
    // The marks belong to the one world the fixture names. Player ids are object keys there, hence
    // strings, and stoull throws on a key that does not start with a number.
    if (textOf(fx, "world") == world)
      for (auto& [emp, list] : memberOf(fx, "empire_marks").items())
        if (list.is_object())
          for (auto& [pid, mark] : list.items())
            if (mark.is_string()) b->marks[emp][std::stoull(pid)] = mark.get<std::string>();
    // The map fixture's own chat rules hold who already mutes whom.
    for (auto& [who, list] : memberOf(memberOf(fx, "chat"), "mutes").items())
      for (const json& v : list)
        if (v.is_number_unsigned()) b->mutes.insert({std::stoull(who), v.get<std::uint64_t>()});
    // Each pair runs one way, from the player who blocks to the one blocked, as the orders below
    // store it.
    for (auto& [who, list] : memberOf(memberOf(fx, "chat"), "blocks").items())
      for (const json& v : list)
        if (v.is_number_unsigned()) b->blocks.insert({std::stoull(who), v.get<std::uint64_t>()});
  }
  return *b;
}

// Builds the answer to "profile" as s.account sees player "to". The id must belong to a player of
// s.world, because players.at throws otherwise; profileOrderNowL turns unknown players away first.
json WorldServer::Impl::profileOfL(const Sock& s, std::uint64_t to) {
  ProfileBook& b = profileBookL(s.world);
  const json& p = players.at({s.world, to});
  const bool self = to == s.account;
  const std::string myEmpire = empireOfL(s.world, s.account), empire = p.value("empire", "");
  // The first case that fits wins: oneself, then a shared empire, then the fixture's relation from
  // the asker to the player. Two players without an empire are not members of one, hence the test
  // for empty.
  std::string relation;
  if (self) relation = "self";
  else if (!empire.empty() && empire == myEmpire) relation = "member";
  else if (const json& r = memberOf(memberOf(mapFixtureExtras(opts.mapFile), "relations"),
                                    std::to_string(s.account).c_str());
           r.is_object())
    relation = textOf(r, std::to_string(to).c_str());
  json castles = json::array();
  for (const json& c : memberOf(p, "castles"))
    castles.push_back({{"x", intOf(c, "x").value_or(0)}, {"y", intOf(c, "y").value_or(0)},
                       {"name", textOf(c, "name")}, {"zone", intOf(c, "zone").value_or(0)}});
  // Marks are kept per empire and then per player, so all members of the asker's empire see the
  // same one. Without an empire there is none to show.
  std::string mark;
  if (!myEmpire.empty())
    if (auto e = b.marks.find(myEmpire); e != b.marks.end())
      if (auto m = e->second.find(to); m != e->second.end()) mark = m->second;
  const int mine = rankIn(s.who, s.world);
  // staffAccounts holds an account as it stood at its last order through profileOrderNowL. A
  // player not in it stays null and counts as rank 0, unless the record's "staff_level" says more.
  const WorldAccount* theirs = nullptr;
  if (auto a = staffAccounts.find(to); a != staffAccounts.end()) theirs = &a->second;
  // A fixture player's "staff_level" stands for staff who have not come by yet.
  const int their = std::max<int>(theirs ? rankIn(*theirs, s.world) : 0,
                                  static_cast<int>(intOf(p, "staff_level").value_or(0)));
  // "may_act" needs a strictly higher rank: a moderator (1) may not act on another moderator (1),
  // a server administrator (2) may. "mark_locked" asks playerMarkLockedL only about another player
  // and only when the asker has an empire. A record without "crown_shown" counts as showing it.
  json d = {{"id", to},
            {"handle", p.value("handle", "")},
            {"style", memberOf(p, "style").is_object() ? memberOf(p, "style") : json::object()},
            {"relation", relation},
            {"level", intOf(p, "level").value_or(1)},
            {"joined", intOf(p, "joined").value_or(0)},
            {"race", intOf(p, "race").value_or(0)},
            {"score", intOf(p, "score").value_or(0)},
            {"event", intOf(p, "event").value_or(0)},
            {"power", intOf(p, "power").value_or(0)},
            {"tier", intOf(p, "tier").value_or(0)},
            {"empire", empire},
            {"youtube", textOf(p, "youtube")},
            {"twitch", textOf(p, "twitch")},
            {"mark", mark},
            {"mark_locked", self || myEmpire.empty() || playerMarkLockedL(s.world, s.account, to)},
            {"protected", memberOf(p, "protected").is_boolean() && memberOf(p, "protected").get<bool>()},
            {"muted", b.mutes.contains({s.account, to})},
            {"blocked", b.blocks.contains({s.account, to})},
            {"moderator", !self && mine >= 1},
            {"target_role", roleWord(their)},
            {"may_act", mine > their},
            {"server_admin", mine >= 2},
            {"castles_visible", self || mine >= 1},
            {"castles", castles},
            {"crown_shown", memberOf(p, "crown_shown").is_boolean() ? memberOf(p, "crown_shown").get<bool>() : true},
            {"own_color", textOf(p, "own_color")},
            {"staff_role", roleWord(their)}};
  // These keys are left out for everyone else and on one's own profile, so a reader must test for
  // them before use.
  if (mine >= 1 && !self) {
    d["sanctions"] = sanctionsOfL(s.world, to);
    d["ban"] = banOfL(s.world, to);
  }
  // Left out rather than sent as zeros, so that a hidden stock cannot be taken for an empty one.
  if (staffMay(s.who, s.world, kSuperAdminOnly)) {
    d["stock"] = {{"food", intOf(p, "food").value_or(0)}, {"iron", intOf(p, "iron").value_or(0)},
                  {"gold", intOf(p, "gold").value_or(0)}, {"wood", intOf(p, "wood").value_or(0)},
                  {"limit", intOf(p, "max_storage").value_or(0)}};
    d["items"] = profileItemsL(s, to);
  }
  return d;
}

// Adds a staff order to the world's log with its author and whether it succeeded. The fields are a
// copy without "id" and "op", so the caller's order stays whole. The order must be a JSON object,
// since erase by key throws on other types.
void WorldServer::Impl::staffWriteL(const Sock& s, const std::string& op, const json& m, bool ok) {
  json f = m;
  f.erase("id");
  f.erase("op");
  profileBookL(s.world).staffLog.push_back({{"op", op}, {"by", s.account}, {"ok", ok}, {"fields", f}});
}

// Runs the order through profileOrderNowL and passes its answer on, or keeps it back. No value
// means the op belongs to someone else; an empty Outbox means it was handled and there is nothing
// to send now.
std::optional<Outbox> WorldServer::Impl::profileOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const json& id, const json& m) {
  // The test script holds an op's next answer back until it is released, so
  // that a later order's answer comes first (world/server.h, holdNext).
  std::optional<Outbox> out = profileOrderNowL(sid, s, op, id, m);
  // The hold is used up by one answer: erase returns 1 the first time and 0 after that. Testing
  // "out" first keeps the hold in place when the op was not handled here. The order itself has
  // already taken effect; only its answer waits.
  if (out && holdOps.erase(op)) {
    heldAnswers.insert(heldAnswers.end(), out->begin(), out->end());
    return Outbox{};
  }
  return out;
}

// Offers the op to the report and moderation handlers first, then handles its own. Those two run
// before the membership check and before staffAccounts is updated here, so neither can rely on
// them.
std::optional<Outbox> WorldServer::Impl::profileOrderNowL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                          const json& id, const json& m) {
  // An op added here needs its own branch below as well: whatever reaches the end of this method
  // unmatched is treated as "unblock".
  static const std::set<std::string> ops = {"profile",        "mute",       "unmute",      "block",     "unblock",
                                            "report",         "streamer_links", "castle_name", "name_styles", "chat_color",
                                            "crown_show"};
  if (auto o = reportsOrderL(sid, s, op, id, m)) return o;
  if (auto o = moderationOrderL(sid, s, op, id, m)) return o;
  if (!ops.contains(op)) return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, refusal(id, code, msg)}}; };
  // Must come before the calls below, since styleOrderL reads the asker's record with players.at,
  // which throws when there is none.
  if (!players.contains({s.world, s.account})) return refuse("not_joined", "world: you do not play in this world");
  ProfileBook& b = profileBookL(s.world);
  // Written anew at each order, so a changed role or sign-in reaches the rank that others see in
  // this player's profile.
  staffAccounts[s.account] = s.who;

  // The player an order names: "to_id", or "to" by name in any case.
  auto target = [&]() -> std::uint64_t {
    // A positive "to_id" decides alone: if it is unknown the result is 0, even when "to" holds a
    // valid name. The sign is tested before the cast, which would turn -1 into a huge id.
    if (auto to = intOf(m, "to_id"); to && *to > 0)
      return players.contains({s.world, static_cast<std::uint64_t>(*to)}) ? static_cast<std::uint64_t>(*to) : 0;
    const std::string name = textOf(m, "to");
    return name.empty() ? 0 : accountOfHandleL(s.world, name);
  };

  if (op == "profile") {
    // An order that names nobody is malformed; one that names an unknown player gets "not_found"
    // below.
    if (!intOf(m, "to_id") && textOf(m, "to").empty())
      return refuse("bad_profile", "world: a profile needs a player id or name");
    const std::uint64_t to = target();
    if (to == 0) return refuse("not_found", "world: there is no such player in this world");
    return Outbox{{sid, resultOk(id, profileOfL(s, to))}};
  }

  // Reports and style orders leave before the target is looked up, because they do not name a
  // player the way the four orders below must.
  if (op == "report") return reportL(sid, s, id, m);
  if (op == "streamer_links" || op == "castle_name" || op == "name_styles" || op == "chat_color" ||
      op == "crown_show")
    return styleOrderL(sid, s, op, id, m);

  const std::uint64_t to = target();
  if (to == 0) return refuse("not_found", "world: there is no such player in this world");
  if (to == s.account) return refuse("bad_target", "world: that is you");
  // The direction matters: the asker comes first, so muting someone does not make them mute the
  // asker.
  const std::pair<std::uint64_t, std::uint64_t> key{s.account, to};
  // Repeats are harmless: muting twice still leaves the pair muted, and lifting a mute that is not
  // there is no error.
  if (op == "mute") b.mutes.insert(key);
  else if (op == "unmute") b.mutes.erase(key);
  else if (op == "block") b.blocks.insert(key);
  else b.blocks.erase(key);
  // Both flags are read back whichever one changed, so the asker gets the whole state from one
  // answer.
  return Outbox{{sid, resultOk(id, {{"muted", b.mutes.contains(key)}, {"blocked", b.blocks.contains(key)}})}};
}

// Files a report in three steps: check the fields, find the reported thing by its kind, then
// either raise the count of an open report or add a new one. A refusal in the first two steps
// stores nothing.
std::optional<Outbox> WorldServer::Impl::reportL(std::uint64_t sid, const Sock& s, const json& id, const json& m) {
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, refusal(id, code, msg)}}; };
  ProfileBook& b = profileBookL(s.world);
  // Only the fields a report has are read and kept: the rest of the order
  // is never stored, nor handed to the staff.
  if (std::string bad = badField(m, {{"kind", Field::text}, {"ref", Field::text}, {"channel", Field::text},
                                      {"to_id", Field::whole}, {"topic", Field::id}, {"entity", Field::whole}});
      !bad.empty())
    return refuse("bad_request", bad);
  const std::string kind = textOf(m, "kind"), ref = textOf(m, "ref"), channel = textOf(m, "channel");
  if (ref.size() > kReportRefMax) return refuse("bad_request", "world: that is no id, name or tag of this world");
  // Reads "ref" as an id, taking the whole text or nothing: "42" gives 42, while "42a", an empty
  // text and a number too large for 64 bits give 0. Zero means no id, which is why the searches
  // below also ask for n > 0.
  auto refNumber = [&]() -> std::uint64_t {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), n);
    return ec == std::errc() && end == ref.data() + ref.size() ? n : 0;
  };
  json r = {{"kind", kind}};
  // Set only by the branch of the report's kind, once the thing is found; if it stays false the
  // report is refused.
  bool there = false;
  if (kind == "chat") {
    static const std::set<std::string> kChannels = {"global", "empire", "help", "system", "zone", "dm"};
    if (!channel.empty() && !kChannels.contains(channel)) return refuse("bad_request", "world: there is no such channel");
    // A line the reporter can read: not one of another empire or zone, nor
    // someone else's conversation.
    const std::uint64_t n = refNumber();
    // Deleted lines and lines the reporter cannot read are passed over, so the answer is the same
    // as for an id that never existed.
    for (const ChatLine& l : chatBookL(s.world).lines)
      if (!l.deleted && n > 0 && l.msg.value("id", std::uint64_t{0}) == n && chatReadsL(s.world, s.account, &s.who, l))
        there = true;
    r["ref"] = ref;
    if (!channel.empty()) r["channel"] = channel;
    // Only the zone channel keeps "to_id"; with any other channel it is dropped.
    if (auto z = intOf(m, "to_id"); z && channel == "zone") r["to_id"] = *z;
  } else if (kind == "castle_name") {
    // A castle is named by its entity number, not by "ref", so the stored report has "entity" and
    // no "ref".
    auto e = intOf(m, "entity");
    const WorldMap& map = mapOf(s.world);
    there = e && *e > 0 && map.entities.contains(static_cast<std::uint64_t>(*e));
    if (there) r["entity"] = *e;
  } else if (kind == "player_name") {
    there = accountOfHandleL(s.world, ref) != 0;
    r["ref"] = ref;
  } else if (kind == "empire_name") {
    // An empty "ref" must not match, or it would find the players who are in no empire.
    for (const auto& [k, p] : players)
      if (k.first == s.world && !ref.empty() && textOf(p, "empire") == ref) there = true;
    r["ref"] = ref;
  } else if (kind == "mail") {
    // A message in the reporter's own inbox.
    const std::uint64_t n = refNumber();
    // The copy must be the reporter's own, in the inbox and not deleted; an id from someone else's
    // mail counts as gone.
    for (const MailCopy& c : mailBookL(s.world).copies)
      if (n > 0 && c.id == n && c.owner == s.account && c.box == "inbox" && !c.deleted) there = true;
    r["ref"] = ref;
  } else if (kind == "forum") {
    // A post of the reporter's own empire's forum, in the topic named.
    const std::uint64_t n = refNumber(), topic = refOf(m, "topic");
    const auto p = players.find({s.world, s.account});
    const std::string empire = p == players.end() ? std::string() : textOf(p->second, "empire");
    if (!empire.empty())
      for (const ForumPost& q : forumBookL(s.world, empire).posts)
        if (n > 0 && q.id == n && !q.removed && (topic == 0 || q.topic == topic)) there = true;
    r["ref"] = ref;
    if (topic > 0) r["topic"] = topic;
  } else {
    return refuse("bad_report", "world: that cannot be reported");
  }
  if (!there) return refuse("not_found", "world: that is not there any more");
  r["by"] = s.account;
  r["world"] = s.world;
  // Takes a copy of each accepted report, repeats included, before the id, status and count are
  // added below.
  chatReports.push_back(r);
  // A repeat of an open report of the same thing counts on it.
  for (json& f : b.reports)
    if (textOf(f, "status") == "open" && textOf(f, "kind") == kind && textOf(f, "ref") == textOf(r, "ref") &&
        intOf(f, "entity") == intOf(r, "entity")) {
      // The match is on kind, "ref" and "entity", whoever reports, so a second report of one chat
      // line turns a count of 1 into 2 and adds no entry. Where neither side has an entity the two
      // empty values compare equal and "ref" decides; for castles the entity does.
      f["count"] = intOf(f, "count").value_or(1) + 1;
      return Outbox{{sid, resultOk(id, {{"reported", true}, {"count", f["count"]}})}};
    }
  r["id"] = ++b.nextReport;
  r["status"] = "open";
  r["count"] = 1;
  r["created"] = opts.now();
  // The name is taken as it is at filing; a later change of name does not alter the report.
  r["reporter"] = {{"name", handleOfL(s.world, s.account)}};
  r["item"] = {{"title", ""}, {"text", ref}, {"ref", ref}};
  r["can_delete"] = kind == "chat";
  reportsSeedL(s.world);
  b.reports.push_back(r);
  return Outbox{{sid, resultOk(id, {{"reported", true}, {"count", 1}})}};
}

// Answers the ranking and mark routes, and gives no value for any other path so that the caller
// can go on looking. Membership is checked before the method, so an outsider gets 403 even with
// the wrong one.
std::optional<HttpResponse> WorldServer::Impl::profileRouteL(const HttpRequest& req, const std::string& world,
                                                             const std::string& route, const WorldAccount& who) {
  const bool players_ = route == "/api/ranking", empires = route == "/api/ranking/empires";
  const bool mark = route == "/api/empire/mark";
  if (!players_ && !empires && !mark) return std::nullopt;
  if (!players.contains({world, who.id})) return refusal(req, 403, "not_joined", "You do not play in this world.");
  if (mark) {
    if (req.method() != whttp::verb::post) return refusal(req, 405, "method_not_allowed", "Use POST.");
    // By tag, name or id, with the empire's checks (world/empire_dip.cpp).
    return empireDiplomacyRouteL(req, world, route, who);
  }
  if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
  const std::string lim = queryValue(sv(req.target()), "limit");
  std::int64_t limit = kRankLimit;
  if (!lim.empty()) {
    // The whole text must be a number from 1 to 100: "5x", "0", "101" and a number that overflows
    // are all refused, not trimmed to fit.
    auto [end, ec] = std::from_chars(lim.data(), lim.data() + lim.size(), limit);
    if (ec != std::errc() || end != lim.data() + lim.size() || limit < 1 || limit > kRankLimit)
      return refusal(req, 400, "bad_request", "The limit is 1 to 100.");
  }
  json rows = json::array();
  if (players_) {
    // Pointers spare a copy of each record. They hold because nothing here adds or removes players
    // before the rows are written.
    std::vector<const json*> list;
    for (const auto& [k, p] : players)
      if (k.first == world) list.push_back(&p);
    // Development first; ties by id, so the order holds still between reads.
    auto score = [](const json* p) { return intOf(*p, "score").value_or(0); };
    std::sort(list.begin(), list.end(), [&](const json* a, const json* b) {
      // With scores of 50 each, player 3 comes before player 7. Comparing the ids also gives
      // std::sort the strict order it needs.
      return score(a) != score(b) ? score(a) > score(b) : a->value("id", 0) < b->value("id", 0);
    });
    for (const json* p : list) {
      if (std::int64_t(rows.size()) >= limit) break;
      // The rank is the row's place, counted before the row is added: the first gets 1, and equal
      // scores still get different ranks.
      rows.push_back({{"rank", rows.size() + 1}, {"handle", p->value("handle", "")}, {"player", p->value("id", 0)},
                      {"score", score(p)}, {"event", intOf(*p, "event").value_or(0)},
                      {"power", intOf(*p, "power").value_or(0)}, {"tier", intOf(*p, "tier").value_or(0)}});
    }
    return jsonReply(req, 200, {{"ranking", rows}});
  }
  // The empires as their own replies tell them (world/empires.cpp): the
  // roster of the empire book, not the members' records, counts.
  std::vector<std::pair<std::int64_t, const Empire*>> emps;
  // The score is worked out once per empire and kept beside it, so sorting does not compute it
  // again. Empires with an empty roster are not ranked.
  for (const Empire& e : empireBookL(world).list)
    if (!e.roster.empty()) emps.push_back({empScoreL(world, e), &e});
  // Highest score first; between equal scores the empire with the lower number leads.
  std::stable_sort(emps.begin(), emps.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second->number < b.second->number;
  });
  for (const auto& [sc, e] : emps) {
    if (std::int64_t(rows.size()) >= limit) break;
    const std::int64_t n = static_cast<std::int64_t>(e->roster.size());
    // The average is a whole-number division: a score of 100 among 3 members gives 33.
    rows.push_back({{"rank", rows.size() + 1}, {"tag", e->tag}, {"name", e->name}, {"leader", empLeaderNameL(world, *e)},
                    {"members", n}, {"score", sc}, {"average", n > 0 ? sc / n : 0}});
  }
  return jsonReply(req, 200, {{"ranking", rows}});
}

// Handles what players set about their own looks, and "name_styles", which reads the looks of
// others. The asker must have a record in this world, as profileOrderNowL has checked.
std::optional<Outbox> WorldServer::Impl::styleOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                     const json& id, const json& m) {
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, refusal(id, code, msg)}}; };
  // A reference into players, so what is written to it below is what later profiles show.
  json& me = players.at({s.world, s.account});

  if (op == "streamer_links") {
    // One order sets both links, and an empty one clears its link, so a client that changes one
    // must send the other again.
    const std::string yt = textOf(m, "text"), tw = textOf(m, "title");
    // The prefix ends with the host and its "/": an "@" after it is path (a
    // channel's handle), never user information.
    auto channel = [](const std::string& a, std::string_view prefix) {
      // Empty is allowed; otherwise something must follow the prefix, and spaces and quotes are
      // refused anywhere.
      return a.empty() || (a.starts_with(prefix) && a.size() > prefix.size() && a.find_first_of(" \"'") == std::string::npos);
    };
    // Both are checked before either is stored, so one bad link leaves the old pair untouched.
    if (!channel(yt, "https://www.youtube.com/") || !channel(tw, "https://www.twitch.tv/"))
      return refuse("bad_link", "world: only a YouTube or Twitch channel address");
    me["youtube"] = yt;
    me["twitch"] = tw;
    return Outbox{{sid, resultOk(id, {{"youtube", yt}, {"twitch", tw}})}};
  }

  if (op == "castle_name") {
    WorldMap& map = mapOf(s.world);
    auto e = intOf(m, "entity");
    // A missing, zero or negative number ends up at end() like an unknown one, so a single test
    // covers them all.
    auto it = e && *e > 0 ? map.entities.find(static_cast<std::uint64_t>(*e)) : map.entities.end();
    if (it == map.entities.end()) return refuse("not_found", "world: there is no such castle");
    const json& ent = it->second;
    // Three things must hold: the entity is a building, the asker owns it, and its type is among
    // the map's castle types. Owning some other building is not enough.
    if (textOf(ent, "class") != "building" || intOf(ent, "owner").value_or(0) != static_cast<std::int64_t>(s.account) ||
        !map.castleTypes.contains(intOf(ent, "type").value_or(0)))
      return refuse("forbidden", "world: you may name only your own castles");
    const std::string name = textOf(m, "text");
    bool bad = codePoints(name) > 20 || textHasLink(name);
    // The cast matters where char is signed: the bytes of a letter such as é would be negative
    // there, fall below 0x20 and have the name refused as holding control characters.
    for (const char ch : name)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '<' || ch == '>') bad = true;
    // A listed word counts anywhere inside the name: "bad" would refuse "Sinbad". The list must
    // hold no empty text, which find would match in every name.
    for (const json& w : memberOf(chatRulesL(), "profanity"))
      if (w.is_string() && name.find(w.get<std::string>()) != std::string::npos) bad = true;
    if (bad) return refuse("bad_name", "world: that name is not allowed");
    Changed c;
    // The new name goes through applyChangeL, which fills c for pushChangesL to send on. The
    // asker's own answer is put into the Outbox ahead of those pushes.
    applyChangeL(s.world, "update", {{"id", it->first}, {"name", name}}, c);
    Outbox out{{sid, resultOk(id, {{"entity", it->first}, {"name", name}})}};
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  if (op == "name_styles") {
    const json& ids = memberOf(m, "entities");
    if (!ids.is_array() || ids.size() > 200) return refuse("bad_request", "world: ask for 1 to 200 players");
    const json& extra = memberOf(mapFixtureExtras(opts.mapFile), "styled_extra");
    // The fixture's extra players have ids above first_id, up to first_id + count: with 1000 and 3
    // they are 1001, 1002 and 1003.
    const std::int64_t first = intOf(extra, "first_id").value_or(0), count = intOf(extra, "count").value_or(0);
    json styles = json::object();
    // Entries that are not unsigned numbers, and players with no style to tell, are left out of
    // the answer without an error.
    for (const json& v : ids) {
      if (!v.is_number_unsigned()) continue;
      const std::uint64_t pid = v.get<std::uint64_t>();
      if (auto p = players.find({s.world, pid}); p != players.end()) {
        const json& st = memberOf(p->second, "style");
        const std::string own = textOf(p->second, "own_color");
        // The type is tested before value() is called, since value() throws when the member holds
        // another type. A crown needs membership, and is shown unless the player has turned it
        // off.
        const bool crown = memberOf(p->second, "world_member").is_boolean() && p->second.value("world_member", false) &&
                           (!memberOf(p->second, "crown_shown").is_boolean() || p->second.value("crown_shown", true));
        if (st.is_object()) styles[std::to_string(pid)] = st;
        else if (!own.empty() || crown) styles[std::to_string(pid)] = {{"color", own.empty() ? "#ffffff" : own}, {"crown", crown}, {"star", false}};
      } else if (first > 0 && static_cast<std::int64_t>(pid) > first && static_cast<std::int64_t>(pid) <= first + count) {
        // The style follows from the place in the range, so each request gives the same one. Place
        // 1 gets "#51fe7f" with no crown or star; place 10 gets "#5af5be" with both. The
        // remainders keep each part between 80 and 255, so it always fits two digits.
        const std::int64_t i = static_cast<std::int64_t>(pid) - first;
        styles[std::to_string(pid)] = {{"color", fmt::format("#{:02x}{:02x}{:02x}", 80 + i % 170, 255 - i % 120, 120 + (i * 7) % 130)},
                                       {"crown", i % 2 == 0},
                                       {"star", i % 5 == 0}};
      }
    }
    return Outbox{{sid, resultOk(id, {{"styles", styles}})}};
  }

  // "chat_color" and "crown_show" are for world members; staff keep their role's colour.
  const bool member =
      me.value("world_member", false) || (opts.worldMember && opts.worldMember(s.account, s.world));
  // Either source is enough: the player's record, or the worldMember callback, which is asked only
  // when it is set and the record does not already say yes.
  if (!member) return refuse("not_member", "world: that is for world members");
  if (op == "crown_show") {
    const json& on = memberOf(m, "confirm");
    if (!on.is_boolean()) return refuse("bad_request", "world: \"confirm\" is true or false");
    me["crown_shown"] = on.get<bool>();
    return Outbox{{sid, resultOk(id, {{"crown_shown", on}})}};
  }
  // Comes after "crown_show", so staff who are members can still show or hide their crown.
  if (staffRankL(s.who, s.world) >= 1) return refuse("forbidden", "world: a staff colour comes with the role");
  const std::string colour = textOf(m, "text");
  // An empty text is valid and removes the colour. The loop starts at 1 to skip the "#", and does
  // not run for an empty text.
  bool ok = colour.empty() || (colour.size() == 7 && colour[0] == '#');
  for (std::size_t i = 1; ok && i < colour.size(); ++i)
    ok = (colour[i] >= '0' && colour[i] <= '9') || (colour[i] >= 'a' && colour[i] <= 'f');
  if (!ok) return refuse("bad_color", "world: a colour is # and six lower-case hexadecimal digits");
  // Capital letters were refused above, so one spelling of each staff colour is enough to compare.
  if (colour == "#ff4d4d" || colour == "#4da6ff") return refuse("forbidden", "world: that colour is for staff");
  me["own_color"] = colour;
  return Outbox{{sid, resultOk(id, {{"own_color", colour}})}};
}

// Returns a copy made under the lock, so the caller can read it while orders go on. A world whose
// book is not made yet gives an empty array, and asking does not create or seed the book.
json WorldServer::staffWrites(const std::string& world) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->profileBooks.find(world);
  return it == impl_->profileBooks.end() || !it->second ? json::array() : it->second->staffLog;
}

// Reads as staffWrites does: a copy under the lock, and an empty array before the world's book
// exists.
json WorldServer::reportsFiled(const std::string& world) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->profileBooks.find(world);
  return it == impl_->profileBooks.end() || !it->second ? json::array() : it->second->reports;
}

}  // namespace qm::peer
