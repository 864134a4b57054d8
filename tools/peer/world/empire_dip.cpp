// The empires' diplomacy on the peer: wars declared one way ("relation"
// "enemy" / "neutral"), alliances and non-aggression pacts (offers to every
// invited empire, a pact forming until every invited empire has answered,
// invitations into a pact approved by each member, 24 hours' notice on
// leaving), the marks an empire puts on other empires and on players (by
// tag, name or id; "none" removes one; locked for one's own empire and its
// members, pact partners and wars), the relation and mark as an empire
// profile shows them, and the empire pool's income, collected once per
// cycle. Everything needs the letter D: the leader alone does not count.
// Seeded from the map fixture's "diplomacy" the first time a world's
// diplomacy is read.
#include "world/impl.h"
#include "world/profile.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// That is 86,400,000 ms. "pact/leave" adds it to the peer's clock to get the moment from which
// diplomacyTickL drops the member.
constexpr std::int64_t kNoticeMs = 24LL * 3600 * 1000;

// A pact id of a body: a whole number that fits 32 bits.
std::optional<std::uint32_t> pactIdOf(const json& b) {
  // The range is checked on the 64-bit value before the cast. 4294967296 + 23001 would otherwise
  // wrap to 23001 and reach another pact. A missing, fractional or negative id gives nullopt,
  // which the route answers as "not_found".
  auto it = b.find("pact");
  if (it == b.end() || !it->is_number_integer()) return std::nullopt;
  const std::int64_t v = it->get<std::int64_t>();
  if (v < 0 || v > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// "none" passes here because a request may carry it, but the mark action takes it as a removal and
// stores nothing for it.
bool isMarkWord(std::string_view m) {
  return m == "friendly" || m == "do_not_attack" || m == "hostile" || m == "none";
}

}  // namespace

// The book is filled on the first call for a world and handed out by reference, so callers change
// the world's own state.
WorldServer::Impl::DiplomacyBook& WorldServer::Impl::diplomacyBookL(const std::string& world) {
  DiplomacyBook& b = diplomacyBooks[world];
  if (b.seeded) return b;
  // The flag decides, not whether the book is empty: a world whose wars and pacts have all ended
  // stays that way and is not filled from the fixture again.
  b.seeded = true;
  const json& fx = memberOf(mapFixtureExtras(opts.mapFile), "diplomacy");
  const std::int64_t now = opts.now();
  // A war is an ordered pair, the declaring empire's number first and its target second, so two
  // empires at war with each other take two entries. An entry that is not two unsigned numbers is
  // skipped.
  for (const json& w : memberOf(fx, "wars"))
    if (w.is_array() && w.size() == 2 && w[0].is_number_unsigned() && w[1].is_number_unsigned())
      b.wars.insert({w[0].get<std::uint32_t>(), w[1].get<std::uint32_t>()});
  for (const json& n : memberOf(fx, "no_war"))
    if (n.is_number_unsigned()) b.noWar.insert(n.get<std::uint32_t>());
  for (const json& p : memberOf(fx, "pacts")) {
    EmpirePact x;
    x.id = static_cast<std::uint32_t>(intOf(p, "id").value_or(0));
    x.kind = textOf(p, "kind");
    x.sender = textOf(p, "sender");
    x.forming = memberOf(p, "forming").is_boolean() && p["forming"].get<bool>();
    for (const json& m : memberOf(p, "members")) {
      // The fixture gives the notice as seconds left, the book keeps it as a time on the peer's
      // clock: 60 becomes now + 60000. Zero, a negative number or no value is stored as 0, which
      // means no notice was given.
      const std::int64_t left = intOf(m, "leaving_s").value_or(0);
      x.members.push_back({static_cast<std::uint32_t>(intOf(m, "empire").value_or(0)), left > 0 ? now + left * 1000 : 0});
    }
    for (const json& i : memberOf(p, "invites")) {
      EmpirePact::Invite inv{static_cast<std::uint32_t>(intOf(i, "empire").value_or(0)), {}};
      for (const json& a : memberOf(i, "approved"))
        if (a.is_number_unsigned()) inv.approved.insert(a.get<std::uint32_t>());
      x.invites.push_back(std::move(inv));
    }
    // New pacts take their id from nextPact, so it has to stay above every seeded id: a seeded
    // 23005 raises it to at least 23006, in whatever order the fixture lists the pacts.
    b.nextPact = std::max(b.nextPact, x.id + 1);
    b.pacts.push_back(std::move(x));
  }
  // The keys on both levels are empire numbers written as strings, as JSON object keys have to be:
  // the outer one is the empire that marks, the inner one the empire marked.
  for (auto& [by, list] : memberOf(fx, "marks").items())
    if (list.is_object())
      for (auto& [on, mark] : list.items())
        if (mark.is_string()) b.marks[static_cast<std::uint32_t>(std::stoul(by))][static_cast<std::uint32_t>(std::stoul(on))] = mark;
  return b;
}

// Nothing in this code runs on a timer: notices take effect when a reply or an action calls this
// first. It is also called after an invitation is declined, rejected or withdrawn, since that may
// settle a forming pact.
void WorldServer::Impl::diplomacyTickL(const std::string& world) {
  DiplomacyBook& b = diplomacyBookL(world);
  const std::int64_t now = opts.now();
  // Notice served: the member is out; a pact left with one member is over.
  for (EmpirePact& p : b.pacts)
    std::erase_if(p.members, [&](const EmpirePact::Member& m) { return m.leavingUntil > 0 && m.leavingUntil <= now; });
  // Say a sender invited two empires. If one joined and the other declined, two members and no
  // invitations are left, and the pact starts to bind. If both declined, the sender stands alone
  // and the next step removes the pact.
  for (EmpirePact& p : b.pacts)
    if (p.forming && p.invites.empty() && p.members.size() >= 2) p.forming = false;
  // A proposal starts with its sender as the only member, so a short member list alone must not
  // end it: a forming pact lives on while an invitation is open.
  std::erase_if(b.pacts, [](const EmpirePact& p) { return p.members.size() < 2 && (!p.forming || p.invites.empty()); });
}

// Takes an empire's number out of wars, protection, pacts and marks. The number and tag are read
// from the record, so it has to exist still when this is called.
void WorldServer::Impl::empireGoneL(const std::string& world, const Empire& e) {
  DiplomacyBook& b = diplomacyBookL(world);
  const std::uint32_t n = e.number;
  std::erase_if(b.wars, [n](const auto& w) { return w.first == n || w.second == n; });
  b.noWar.erase(n);
  for (EmpirePact& p : b.pacts) {
    std::erase_if(p.members, [n](const EmpirePact::Member& m) { return m.empire == n; });
    std::erase_if(p.invites, [n](const EmpirePact::Invite& i) { return i.empire == n; });
    // The approvals go too, so that no invitation carries the number of an empire that no longer
    // exists.
    for (EmpirePact::Invite& i : p.invites) i.approved.erase(n);
    if (p.forming && p.invites.empty() && p.members.size() >= 2) p.forming = false;
  }
  // This goes further than diplomacyTickL: a forming pact that lost its only member may still have
  // open invitations, and the tick's rule would keep it with nobody in it.
  std::erase_if(b.pacts, [](const EmpirePact& p) {
    return p.members.empty() || (p.members.size() < 2 && (!p.forming || p.invites.empty()));
  });
  // Marks on empires are keyed by empire number in this book, marks on players by the marking
  // empire's tag in the profile book, so both are cleared. The marks others put on this empire go
  // as well.
  b.marks.erase(n);
  for (auto& [by, on] : b.marks) on.erase(n);
  profileBookL(world).marks.erase(e.tag);
  // Empty, and no longer seeded from the fixture: an empire that takes the
  // tag later starts with no forums.
  ForumBook& f = forums[{world, e.tag}];
  // The assignment resets the whole record, its flag included, so the flag has to be set after it.
  f = ForumBook{};
  f.seeded = true;
}

// Returns a pointer to the record in the empire book, not to a copy, or null when no empire has
// the number. Callers must handle null: a reply leaves out such a war or mark and shows an empty
// tag in a pact.
const WorldServer::Impl::Empire* WorldServer::Impl::empireByNumberL(const std::string& world, std::uint32_t number) {
  for (const Empire& e : empireBookL(world).list)
    if (e.number == number) return &e;
  return nullptr;
}

// The first rule that fits decides: the same empire, a pact in force, our war, their war. If both
// sides declared, each of them reads "war"; once we take ours back we read "at_war_with_us". An
// empty string means no relation, and the mark locks rely on that.
std::string WorldServer::Impl::empireRelationL(const std::string& world, const Empire* mine, const Empire& other) {
  if (!mine) return "";
  // Compares addresses, so both arguments must be records of the same empire book; a copy of the
  // asker's own empire would not be recognised as "self".
  if (mine == &other) return "self";
  DiplomacyBook& b = diplomacyBookL(world);
  for (const EmpirePact& p : b.pacts) {
    if (p.forming) continue;
    auto in = [&](std::uint32_t n) {
      return std::any_of(p.members.begin(), p.members.end(), [&](const EmpirePact::Member& m) { return m.empire == n; });
    };
    // The kind itself is the answer, "nap" or "alliance" for pacts made here. The first pact in
    // list order that holds both empires counts, and a member serving its notice still counts as
    // in.
    if (in(mine->number) && in(other.number)) return p.kind;
  }
  if (b.wars.contains({mine->number, other.number})) return "war";
  if (b.wars.contains({other.number, mine->number})) return "at_war_with_us";
  return "";
}

std::string WorldServer::Impl::empireMarkOnL(const std::string& world, const Empire* mine, const Empire& other) {
  if (!mine) return "none";
  DiplomacyBook& b = diplomacyBookL(world);
  // Looks up with find, so asking about a mark adds no empty entry to the book.
  if (auto by = b.marks.find(mine->number); by != b.marks.end())
    if (auto m = by->second.find(other.number); m != by->second.end()) return m->second;
  return "none";
}

// A player without an empire can put no marks, so everything is locked for them. A target without
// an empire is open to marking. Fellow members are locked because empireRelationL gives "self" for
// them, which is not empty.
bool WorldServer::Impl::playerMarkLockedL(const std::string& world, std::uint64_t asker, std::uint64_t target) {
  if (asker == target) return true;
  const Empire* mine = empireOfPlayerL(world, asker);
  if (!mine) return true;
  const Empire* theirs = empireOfPlayerL(world, target);
  return theirs && !empireRelationL(world, mine, *theirs).empty();
}

// Writes the diplomacy part of an empire's reply into the caller's object, replacing members of
// the same names. The tick comes first, so a pact whose notice has run out is no longer listed.
void WorldServer::Impl::empireDiplomacyReplyL(const std::string& world, const Empire& e, json& out) {
  diplomacyTickL(world);
  DiplomacyBook& b = diplomacyBookL(world);
  auto tagOf = [&](std::uint32_t n) {
    const Empire* x = empireByNumberL(world, n);
    return x ? x->tag : std::string();
  };
  json wars = json::array(), onUs = json::array();
  for (const auto& [by, on] : b.wars) {
    // Picks the other side of the war. For empire 7 both {7, 9} and {9, 7} look up 9. A war
    // between 9 and 12 looks up 9 as well, but neither branch below writes it.
    const Empire* x = empireByNumberL(world, by == e.number ? on : by);
    if (!x) continue;
    if (by == e.number) wars.push_back({{"tag", x->tag}, {"name", x->name}});
    else if (on == e.number) onUs.push_back({{"tag", x->tag}, {"name", x->name}});
  }
  json pacts = json::array(), offers = json::array();
  for (const EmpirePact& p : b.pacts) {
    const bool member = std::any_of(p.members.begin(), p.members.end(),
                                    [&](const EmpirePact::Member& m) { return m.empire == e.number; });
    json members = json::array(), memberTags = json::array();
    for (const EmpirePact::Member& m : p.members) {
      members.push_back({{"tag", tagOf(m.empire)}, {"leaving", m.leavingUntil}});
      memberTags.push_back(tagOf(m.empire));
    }
    if (member) {
      json invites = json::array();
      for (const EmpirePact::Invite& i : p.invites) {
        // Lists the current members whose approval is still lacking; an empty list means the
        // invited empire can see the offer and accept it.
        json waiting = json::array();
        for (const EmpirePact::Member& m : p.members)
          if (!i.approved.contains(m.empire)) waiting.push_back(tagOf(m.empire));
        invites.push_back({{"tag", tagOf(i.empire)}, {"waiting", waiting}, {"mine_approved", i.approved.contains(e.number)}});
      }
      pacts.push_back({{"id", p.id}, {"kind", p.kind}, {"forming", p.forming}, {"active", !p.forming},
                       {"members", members}, {"invites", invites}});
      // A member gets the pact with its invitations and is done; the offers below are for empires
      // outside it.
      continue;
    }
    // An offer reaches an invited empire once every member has approved it.
    for (const EmpirePact::Invite& i : p.invites) {
      if (i.empire != e.number) continue;
      // The same test as for "waiting" in "pact/accept", so an offer shown here is one that can be
      // accepted.
      if (std::any_of(p.members.begin(), p.members.end(),
                      [&](const EmpirePact::Member& m) { return !i.approved.contains(m.empire); }))
        continue;
      json invited = json::array();
      for (const EmpirePact::Invite& o : p.invites) invited.push_back(tagOf(o.empire));
      offers.push_back({{"pact", p.id}, {"kind", p.kind}, {"forming", p.forming}, {"sender", p.sender},
                        {"members", memberTags}, {"invited", invited}});
    }
  }
  // Marks on empires come first, marks on players after them. The two kinds of row are told apart
  // by their members: "tag" and "name" for an empire, "handle" and "player" for a player.
  json marks = json::array();
  if (auto by = b.marks.find(e.number); by != b.marks.end())
    for (const auto& [on, mark] : by->second)
      if (const Empire* x = empireByNumberL(world, on)) marks.push_back({{"tag", x->tag}, {"name", x->name}, {"mark", mark}});
  if (auto pm = profileBookL(world).marks.find(e.tag); pm != profileBookL(world).marks.end())
    for (const auto& [player, mark] : pm->second)
      marks.push_back({{"handle", empHandleL(world, player)}, {"player", player}, {"mark", mark}});
  out["diplomacy"] = wars;
  out["at_war_with_us"] = onUs;
  out["pacts"] = pacts;
  out["pact_offers"] = offers;
  out["marks"] = marks;
}

std::optional<HttpResponse> WorldServer::Impl::empireDiplomacyRouteL(const HttpRequest& req, const std::string& world,
                                                                     const std::string& route,
                                                                     const WorldAccount& who) {
  // The route must begin with "/api/empire/", as the prefix is cut by length alone and substr
  // throws on a shorter string. "/api/empire/pact/invite/cancel" leaves "pact/invite/cancel".
  const std::string action = route.substr(std::string_view("/api/empire/").size());
  // Nullopt tells the caller that the route is not one of these. An unknown name under "pact/" is
  // claimed here and answered with 404.
  if (action != "relation" && action != "mark" && !action.starts_with("pact/")) return std::nullopt;
  static constexpr std::string_view kPactActions[] = {"pact/create", "pact/invite", "pact/invite/cancel", "pact/accept",
                                                      "pact/decline", "pact/approve", "pact/reject", "pact/leave"};
  if (action.starts_with("pact/") && std::find(std::begin(kPactActions), std::end(kPactActions), action) == std::end(kPactActions))
    return refusal(req, 404, "unknown_action", "world: no such empire action");
  // A refusal entered for this route is answered before the body, the empire or the powers are
  // looked at.
  if (auto r = opRefusals.find(route); r != opRefusals.end()) return refusal(req, 400, r->second.first, r->second.second);
  // Parsing without exceptions gives a discarded value for broken JSON, which is no object either,
  // so one check covers both cases.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the body is no JSON object");
  Empire* mine = empireOfPlayerL(world, who.id);
  if (!mine) return refusal(req, 403, "no_empire", "world: you are in no empire");
  Empire& e = *mine;
  std::string powers;
  // Without a roster row for the asker the letters stay empty, and the request is refused as
  // forbidden.
  for (const EmpireMember& m : e.roster)
    if (m.player == who.id) powers = m.powers;
  if (powers.find('D') == std::string::npos)
    return refusal(req, 403, "forbidden", "world: you need the diplomacy power");
  // Runs before any pact is looked up: it may erase pacts, which would leave an iterator taken
  // earlier dangling, and a pact that has run out must not be acted on.
  diplomacyTickL(world);
  DiplomacyBook& b = diplomacyBookL(world);
  const std::string me = empHandleL(world, who.id);
  auto ok = [&] { return jsonReply(req, 200, {{"ok", true}}); };
  auto byTag = [&](const std::string& tag) -> Empire* {
    for (Empire& x : empireBookL(world).list)
      if (sameTag(x.tag, tag)) return &x;
    return nullptr;
  };
  // Logged as diplomacy changes (kind 11), marks as their own (16), so the
  // news marks land on those pages.
  auto note = [&](const std::string& text, std::int64_t kind = 11) { empireNoteL(world, e, kind, who.id, text); };

  if (action == "mark") {
    const std::string mark = textOf(body, "mark");
    if (!isMarkWord(mark)) return refusal(req, 400, "bad_mark", "world: a mark is friendly, do_not_attack, hostile or none");
    if (body.contains("tag")) {
      Empire* x = byTag(textOf(body, "tag"));
      if (!x) return refusal(req, 404, "not_found", "world: there is no such empire");
      // Removal comes before the lock check, so a mark put earlier can still be taken off after a
      // war or pact has locked new ones. Removing a mark that is not there succeeds too, and
      // neither is logged.
      if (mark == "none") {
        b.marks[e.number].erase(x->number);
        return ok();
      }
      if (!empireRelationL(world, &e, *x).empty())
        return refusal(req, 409, "mark_locked", "world: your empire has a relation with them; no mark can be put on them");
      b.marks[e.number][x->number] = mark;
      note(fmt::format("{} marked [{}] as {}.", me, x->tag, mark), 16);
      return ok();
    }
    std::optional<std::uint64_t> target;
    if (body.contains("player_id")) {
      // The id has to belong to a player of this world; an id known only in another world leaves
      // the target empty and ends in "not_found".
      if (auto id = intOf(body, "player_id"); id && players.contains({world, static_cast<std::uint64_t>(*id)}))
        target = static_cast<std::uint64_t>(*id);
    } else if (body.contains("player")) {
      const std::string name = textOf(body, "player");
      for (const auto& [key, rec] : players)
        if (key.first == world && !name.empty() && sameTag(textOf(rec, "handle"), name)) target = key.second;
    } else {
      return refusal(req, 400, "bad_request", "world: a mark names a tag, a player or a player_id");
    }
    if (!target) return refusal(req, 404, "not_found", "world: there is no such player");
    ProfileBook& pb = profileBookL(world);
    if (mark == "none") {
      pb.marks[e.tag].erase(*target);
      return ok();
    }
    if (playerMarkLockedL(world, who.id, *target))
      return refusal(req, 409, "mark_locked", "world: your empire has a relation with them; no mark can be put on them");
    // Stored under the empire's tag, so the mark belongs to the whole empire and a later one
    // replaces it, whichever member put it.
    pb.marks[e.tag][*target] = mark;
    note(fmt::format("{} marked {} as {}.", me, empHandleL(world, *target), mark), 16);
    return ok();
  }

  if (action == "relation") {
    const std::string rel = textOf(body, "relation");
    if (rel != "enemy" && rel != "neutral") return refusal(req, 400, "bad_relation", "world: a relation is enemy or neutral");
    Empire* x = byTag(textOf(body, "tag"));
    if (!x) return refusal(req, 404, "not_found", "world: there is no such empire");
    if (x == &e) return refusal(req, 409, "self", "world: an empire cannot declare war on itself");
    if (rel == "neutral") {
      // Erases our direction only, and an erase count of 0 is how "not_at_war" is found. A war
      // they declared on us stays.
      if (!b.wars.erase({e.number, x->number})) return refusal(req, 409, "not_at_war", "world: you have not declared war on them");
      note(fmt::format("{} took back the declaration of war on [{}].", me, x->tag));
      return ok();
    }
    if (b.wars.contains({e.number, x->number})) return refusal(req, 409, "at_war", "world: you are at war with them already");
    // This is the relation's name, not a time. "at_war_with_us" passes the check, so an empire may
    // answer a declaration with its own.
    const std::string now = empireRelationL(world, &e, *x);
    if (now == "alliance" || now == "nap")
      return refusal(req, 409, "in_pact", "world: leave the pact with them before you declare war");
    if (b.noWar.contains(x->number))
      return refusal(req, 409, "protected", fmt::format("world: [{}] is under protection; no war can be declared on it", x->tag));
    b.wars.insert({e.number, x->number});
    note(fmt::format("{} declared war on [{}].", me, x->tag));
    // The target's log gets its own line, worded from its side. It passes 0 where note passes the
    // asker's player id.
    empireNoteL(world, *x, 11, 0, fmt::format("[{}] declared war on us.", e.tag));
    return ok();
  }

  if (action == "pact/create") {
    const std::string kind = textOf(body, "kind");
    if (kind != "nap" && kind != "alliance") return refusal(req, 400, "bad_kind", "world: a pact is a nap or an alliance");
    const json& tags = memberOf(body, "tags");
    if (!tags.is_array() || tags.empty()) return refusal(req, 400, "bad_request", "world: a pact needs at least one empire");
    // The pact is built apart and added only after every tag has passed, so a bad third tag leaves
    // no half-made pact behind. Its id is used up all the same, so ids can have gaps.
    EmpirePact p;
    p.id = b.nextPact++;
    p.kind = kind;
    p.forming = true;
    p.sender = e.tag;
    p.members.push_back({e.number, 0});
    for (const json& t : tags) {
      Empire* x = t.is_string() ? byTag(t.get<std::string>()) : nullptr;
      if (!x) return refusal(req, 404, "not_found", "world: there is no such empire");
      if (x == &e) return refusal(req, 409, "self", "world: an empire does not make a pact with itself");
      if (b.wars.contains({e.number, x->number}) || b.wars.contains({x->number, e.number}))
        return refusal(req, 409, "at_war", fmt::format("world: you are at war with [{}]", x->tag));
      // A tag named twice gives one invitation. The sender's approval is entered at once, and as
      // the sender is the only member the offer is visible to the invited empire straight away.
      if (std::none_of(p.invites.begin(), p.invites.end(), [&](const EmpirePact::Invite& i) { return i.empire == x->number; }))
        p.invites.push_back({x->number, {e.number}});
    }
    // Logged before the move, because the text reads the number of invitations from p.
    note(fmt::format("{} proposed a {} to {} empires.", me, kind == "nap" ? "non-aggression pact" : "alliance", p.invites.size()));
    b.pacts.push_back(std::move(p));
    return ok();
  }

  const auto id = pactIdOf(body);
  // A missing or invalid id matches nothing, so it gets the same answer as an unknown one.
  auto pact = std::find_if(b.pacts.begin(), b.pacts.end(), [&](const EmpirePact& p) { return id && p.id == *id; });
  if (pact == b.pacts.end()) return refusal(req, 404, "not_found", "world: there is no such pact");
  auto memberIt = std::find_if(pact->members.begin(), pact->members.end(),
                               [&](const EmpirePact::Member& m) { return m.empire == e.number; });
  auto inviteOf = [&](std::uint32_t n) {
    return std::find_if(pact->invites.begin(), pact->invites.end(), [&](const EmpirePact::Invite& i) { return i.empire == n; });
  };
  if (action == "pact/accept" || action == "pact/decline") {
    auto inv = inviteOf(e.number);
    if (inv == pact->invites.end()) return refusal(req, 404, "not_found", "world: your empire is not invited to that pact");
    // Only accepting needs every member's approval; an invited empire may decline before that.
    const bool waiting = std::any_of(pact->members.begin(), pact->members.end(),
                                     [&](const EmpirePact::Member& m) { return !inv->approved.contains(m.empire); });
    if (action == "pact/accept" && waiting)
      return refusal(req, 409, "waiting", "world: the members of the pact have not all approved the invitation");
    pact->invites.erase(inv);
    if (action == "pact/decline") {
      note(fmt::format("{} declined the pact {}.", me, pact->id));
      // The last step before returning: the tick may erase this pact, after which the iterator
      // must not be used. The log line above reads the id first for that reason.
      diplomacyTickL(world);
      return ok();
    }
    // In a pact already in force the newcomer's approval is not filled in, so other open
    // invitations now wait for this empire too.
    pact->members.push_back({e.number, 0});
    // The empires of a forming pact were invited together: one that accepts
    // has agreed to the others, so their offers do not wait for it.
    if (pact->forming)
      for (EmpirePact::Invite& o : pact->invites) o.approved.insert(e.number);
    // A forming pact binds once every invited empire has answered.
    if (pact->forming && pact->invites.empty()) pact->forming = false;
    note(fmt::format("{} joined the pact {}.", me, pact->id));
    return ok();
  }
  // Checked only here because accepting and declining are for empires that are not members yet.
  // Everything below is for members.
  if (memberIt == pact->members.end()) return refusal(req, 403, "forbidden", "world: your empire is not in that pact");
  if (action == "pact/leave") {
    if (memberIt->leavingUntil > 0) return refusal(req, 409, "leaving", "world: your empire is leaving that pact already");
    // The member stays in the list and stays bound; diplomacyTickL removes it once this time is
    // reached.
    memberIt->leavingUntil = opts.now() + kNoticeMs;
    note(fmt::format("{} gave notice to the pact {}.", me, pact->id));
    return ok();
  }
  Empire* x = byTag(textOf(body, "tag"));
  if (!x) return refusal(req, 404, "not_found", "world: there is no such empire");
  if (action == "pact/invite") {
    if (pact->forming) return refusal(req, 409, "forming", "world: the pact is still forming");
    if (std::any_of(pact->members.begin(), pact->members.end(), [&](const EmpirePact::Member& m) { return m.empire == x->number; }))
      return refusal(req, 409, "member", "world: that empire is in the pact");
    if (inviteOf(x->number) != pact->invites.end()) return refusal(req, 409, "invited", "world: that empire is invited already");
    if (b.wars.contains({e.number, x->number}) || b.wars.contains({x->number, e.number}))
      return refusal(req, 409, "at_war", fmt::format("world: you are at war with [{}]", x->tag));
    // Only the inviter's approval is entered. In a pact of two, the other member must approve
    // before the offer is shown.
    pact->invites.push_back({x->number, {e.number}});
    note(fmt::format("{} invited [{}] to the pact {}.", me, x->tag, pact->id));
    return ok();
  }
  auto inv = inviteOf(x->number);
  if (inv == pact->invites.end()) return refusal(req, 404, "not_found", "world: that empire is not invited");
  if (action == "pact/approve") {
    if (inv->approved.contains(e.number)) return refusal(req, 409, "approved", "world: your empire approved it already");
    inv->approved.insert(e.number);
    note(fmt::format("{} approved the invitation of [{}].", me, x->tag));
    return ok();
  }
  // "pact/reject" and "pact/invite/cancel": the invitation is gone.
  pact->invites.erase(inv);
  // One member is enough to remove an invitation, whoever made it; the two actions differ only in
  // the wording of the log.
  note(fmt::format("{} {} the invitation of [{}].", me, action == "pact/reject" ? "rejected" : "withdrew", x->tag));
  // Dropping the last invitation of a forming pact either puts it in force or ends it, and the
  // tick decides which by the number of members.
  diplomacyTickL(world);
  return ok();
}

// Pays the pool for the whole cycles since the last collection. It runs when called, so a pool
// nobody reads for ten cycles gets all ten at the next call.
void WorldServer::Impl::empireCollectL(const std::string& world, const std::string& tag) {
  json& b = empireBldL(world, tag);
  auto on = [&](const char* k) { return memberOf(b, k).is_boolean() && b[k].get<bool>(); };
  if (!on("enabled") || !on("economy")) return;
  const std::int64_t now = opts.now();
  std::int64_t cycle = intOf(b, "cycle_seconds").value_or(0) * 1000;
  // A missing, zero or negative length becomes 900 s, which also keeps the division below from
  // dividing by zero.
  if (cycle <= 0) cycle = 900'000;
  // The first call only starts the count and pays nothing, as there is no earlier time to measure
  // from.
  auto [it, fresh] = collectedAt.try_emplace({world, tag}, now);
  if (fresh) return;
  const std::int64_t cycles = (now - it->second) / cycle;
  if (cycles <= 0) return;
  // Moves on by whole cycles, not to now, so the remainder is kept. With cycles of 3600 s, a call
  // after 3700 s pays one and keeps 100 s; a call 7200 s later finds 7300 s and pays two.
  it->second += cycles * cycle;
  static const char* const names[] = {"food", "iron", "gold", "wood"};
  const json& wi = memberOf(b, "worker_income");
  const json& ti = memberOf(b, "tax_income");
  // A missing or non-numeric entry counts as 0. Fractions are cut per cycle before multiplying, so
  // 2.9 over two cycles brings 4, not 5.
  auto at = [](const json& l, std::size_t i) -> std::int64_t {
    return l.is_array() && i < l.size() && l[i].is_number() ? static_cast<std::int64_t>(l[i].get<double>()) : 0;
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t have = intOf(memberOf(b, "pool"), names[i]).value_or(0);
    const std::int64_t cap = intOf(memberOf(b, "capacity"), names[i]).value_or(INT64_MAX);
    // Income stops at the capacity, and a pool already above it is not cut: with 120 held, a
    // capacity of 100 and 10 coming in, min gives 100 and max keeps 120. Without a capacity there
    // is no limit. Income that does not fit is lost, as its cycles are already counted.
    b["pool"][names[i]] = std::max(have, std::min(cap, have + cycles * (at(wi, i) + at(ti, i))));
  }
}

}  // namespace qm::peer
