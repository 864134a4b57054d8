// The world server's moderation, bans and online list: "moderate" {to_id,
// chat, pm, n, text} and "sanction_lift" {sanction, text} for moderators
// (mail sanctions for server admins), "bans" for staff and the staff view,
// "ban" {to_id, public, text}, "ban_undo" {ban_id, text} and "online" {q,
// offset, n} for server admins, "ban_permanent" {ban_id} for super admins.
// A reason is required; a player of the same or a higher rank is refused.
// The map fixture's "sanctions", "bans" and "online_extra" seed the book;
// its "world_bans" seed the bans of the other worlds.
#include "world/impl.h"
#include "world/profile.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Keeps a book of sanctions and bans for each world and serves it two ways: through orders on a
// player's socket, and through direct calls on WorldServer. Both ways seed the book before reading
// it. moderationOrderL works out the sender's rank, runs its checks and changes the book only
// after the last one passes, so a refused order leaves no partial entry. A ban starts as "waiting"
// and is decided once, by an order or by decideBan; a lifted sanction is removed outright.
constexpr std::int64_t kMaxMinutes = 5'256'000, kOnlineMax = 50;

// Text of blanks alone must be caught first: both positions are then npos and no range exists. For
// "  ab " the positions are 2 and 3, giving two characters.
std::string trimmed(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// Zero stands for "no usable id": strings, null, zero and negatives all end there. Searches by id
// therefore test for a nonzero id first, or a malformed request would match an entry whose own id
// is malformed.
std::uint64_t u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() > 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return 0;
}

}  // namespace

// Runs once for each book; the methods here that read the book call it first, so it does not
// matter which comes first.
void WorldServer::Impl::moderationSeedL(const std::string& world) {
  ProfileBook& b = profileBookL(world);
  if (b.modSeeded) return;
  b.modSeeded = true;
  // Bans under "world_bans" are filed by world id and loaded before the check below, which returns
  // early for a world the fixture does not describe.
  const json& fx = mapFixtureExtras(opts.mapFile);
  // Bans of the other worlds this side serves, by world id.
  for (const json& v : memberOf(memberOf(fx, "world_bans"), world.c_str()))
    if (v.is_object()) b.bans.push_back(v);
  if (textOf(fx, "world") != world) return;
  for (const json& v : memberOf(fx, "sanctions"))
    if (v.is_object()) b.sanctions.push_back(v);
  for (const json& v : memberOf(fx, "bans"))
    if (v.is_object()) b.bans.push_back(v);
}

// Expired sanctions are filtered out on reading and stay in the book. An "until" of 0 means no
// end. The copies handed out lose "to", since the caller already named the player.
json WorldServer::Impl::sanctionsOfL(const std::string& world, std::uint64_t to) {
  moderationSeedL(world);
  json out = json::array();
  const std::int64_t now = opts.now();
  for (const json& v : profileBookL(world).sanctions) {
    const std::int64_t until = v.value("until", std::int64_t{0});
    if (u64(v.value("to", json())) == to && (until == 0 || until > now)) {
      json c = v;
      c.erase("to");
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Finds the first ban still waiting for a decision; one already undone or made permanent is not
// returned. An empty object means none, so callers test with empty().
json WorldServer::Impl::banOfL(const std::string& world, std::uint64_t to) {
  moderationSeedL(world);
  for (const json& v : profileBookL(world).bans)
    if (u64(v.value("player", json())) == to && v.value("state", "") == "waiting") return v;
  return json::object();
}

// Returns nullopt for an operation that is not in the set, which tells the caller the order was
// not handled here. Otherwise the outbox holds one reply to the sender.
std::optional<Outbox> WorldServer::Impl::moderationOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                          const json& id, const json& m) {
  static const std::set<std::string> ops = {"moderate", "sanction_lift", "bans", "ban",
                                            "ban_undo", "ban_permanent", "online"};
  if (!ops.contains(op)) return std::nullopt;
  // The orders that change the book are passed to staffWriteL with their outcome, refusals
  // included. The two reading orders are not.
  const bool write = op != "bans" && op != "online";
  auto refuse = [&](std::string_view code, std::string_view msg) {
    if (write) staffWriteL(s, op, m, false);
    return Outbox{{sid, refusal(id, code, msg)}};
  };
  auto ok = [&](json data) {
    if (write) staffWriteL(s, op, m, true);
    return Outbox{{sid, resultOk(id, std::move(data))}};
  };
  moderationSeedL(s.world);
  ProfileBook& b = profileBookL(s.world);
  const int rank = staffRankL(s.who, s.world);
  const std::int64_t now = opts.now();
  // A staff member without a handle in this world signs with the account's user name.
  const std::string me = handleOfL(s.world, s.account).empty() ? s.who.username : handleOfL(s.world, s.account);
  // The rank of the player an order names: known staff, or the fixture's "staff_level".
  auto rankOfPlayer = [&](std::uint64_t to) {
    // The higher of the two sources counts, so a player known in only one of them is still
    // protected by that rank.
    int r = 0;
    if (auto a = staffAccounts.find(to); a != staffAccounts.end()) r = staffRankL(a->second, s.world);
    if (auto p = players.find({s.world, to}); p != players.end())
      r = std::max<int>(r, static_cast<int>(intOf(p->second, "staff_level").value_or(0)));
    return r;
  };

  if (op == "bans") {
    // The staff view may read the bans without any rank, but the write orders below still require
    // one.
    if (rank < 1 && !s.who.staffView) return refuse("forbidden", "world: only staff may read the bans");
    int waiting = 0;
    for (const json& v : b.bans) waiting += v.value("state", "") == "waiting";
    return ok({{"waiting", waiting}, {"bans", b.bans}});
  }

  if (op == "online") {
    if (rank < 2) return refuse("forbidden", "world: only server admins may list who is online");
    const std::string q = lower(trimmed(textOf(m, "q")));
    const std::int64_t offset = intOf(m, "offset").value_or(0), n = intOf(m, "n").value_or(kOnlineMax);
    // A missing n means a full page of 50. An offset past the last match is allowed and gives an
    // empty page.
    if (offset < 0 || n < 1 || n > kOnlineMax) return refuse("bad_request", "world: a page is 1 to 50 from 0 on");
    json all = json::array();
    // Counts an account once however many sockets it has. The insert comes last in the condition,
    // so a replaced socket or one of another world does not use up the account's place.
    std::set<std::uint64_t> seen;
    for (const auto& [sockId, so] : socks)
      if (so.world == s.world && !so.replaced && seen.insert(so.account).second)
        all.push_back({{"name", handleOfL(s.world, so.account)}, {"title", "Player"}, {"since_ms", now - 60'000},
                       {"player", so.account}});
    const json& extra = memberOf(mapFixtureExtras(opts.mapFile), "online_extra");
    if (textOf(mapFixtureExtras(opts.mapFile), "world") == s.world && extra.is_object()) {
      // Ids start one above first_id: by default the first entry is player 20001, its name ends in
      // 001 and it is a "Settler". The third is a "Baron" who came online 3 * 45,000 ms = 135
      // seconds ago.
      const std::int64_t count = intOf(extra, "count").value_or(0), first = intOf(extra, "first_id").value_or(20000);
      for (std::int64_t i = 1; i <= count; ++i)
        all.push_back({{"name", fmt::format("{}{:03}", textOf(extra, "prefix"), i)},
                       {"title", i % 3 == 0 ? "Baron" : "Settler"},
                       {"since_ms", now - i * 45'000},
                       {"player", first + i}});
    }
    json match = json::array();
    // Both sides are lowercased, so the search ignores case and finds q anywhere in the name.
    for (const json& p : all)
      if (q.empty() || lower(p.value("name", "")).find(q) != std::string::npos) match.push_back(p);
    json page = json::array();
    // With 120 matches, offset 50 and n 50, this takes indexes 50 to 99.
    for (std::int64_t i = offset; i < std::int64_t(match.size()) && std::int64_t(page.size()) < n; ++i)
      page.push_back(match[static_cast<std::size_t>(i)]);
    // "online" counts everyone before the search and "matching" those after it but before paging,
    // so a client can work out the number of pages.
    return ok({{"online", all.size()}, {"matching", match.size()}, {"players", page}});
  }

  // The least rank for everything below; stricter orders add their own checks further down.
  if (rank < 1) return refuse("forbidden", "world: only staff may do that");
  const std::string reason = trimmed(textOf(m, "text"));

  if (op == "moderate" || op == "ban") {
    auto to = intOf(m, "to_id");
    // The sign is checked before the cast, since a negative number would otherwise turn into a
    // huge unsigned id.
    if (!to || *to <= 0 || !players.contains({s.world, static_cast<std::uint64_t>(*to)}))
      return refuse("not_found", "world: there is no such player in this world");
    const auto target = static_cast<std::uint64_t>(*to);
    // Equal rank is refused too: a target of rank 1 needs someone of rank 2 or more. The sender is
    // excluded separately, so the rule holds even if the rank found for them as a player is lower
    // than their own.
    if (target == s.account || rankOfPlayer(target) >= rank)
      return refuse("forbidden", "world: they are of the same rank as you, or higher");
    if (op == "ban") {
      if (rank < 2) return refuse("forbidden", "world: only server admins may ban");
      const std::string pub = trimmed(textOf(m, "public"));
      if (pub.empty() || reason.empty()) return refuse("reason_required", "world: write the public and the private information");
      if (!banOfL(s.world, target).empty()) return refuse("already_banned", "world: that player is banned already");
      // The counter is raised before use, so the id is one above its previous value. The reason
      // goes under "private", apart from the text meant for the public.
      json ban = {{"id", ++b.nextBan}, {"handle", handleOfL(s.world, target)}, {"account", target},
                  {"player", target},  {"state", "waiting"},                   {"at", now},
                  {"by_name", me},     {"public", pub},                        {"private", reason}};
      b.bans.push_back(ban);
      return ok({{"ban", ban}});
    }
    const std::string chat = textOf(m, "chat"), pm = textOf(m, "pm");
    auto choice = [](const std::string& c) { return c.empty() || c == "mute" || c == "kick"; };
    // Each field may be empty, "mute" or "kick", but not both empty.
    if (!choice(chat) || !choice(pm) || (chat.empty() && pm.empty()))
      return refuse("bad_request", "world: choose mute or kick for chat or mail");
    // Sending chat and mail together with rank 1 is refused as a whole; the chat part is not
    // applied on its own.
    if (!pm.empty() && rank < 2) return refuse("forbidden", "world: only server admins sanction mail");
    if (reason.empty()) return refuse("reason_required", "world: a reason is required");
    auto n = intOf(m, "n");
    // Zero is allowed and means without end. The upper limit also keeps the conversion to
    // milliseconds far from overflow: 5,256,000 * 60,000 is about 3.2e11.
    if (!n || *n < 0 || *n > kMaxMinutes) return refuse("bad_minutes", "world: 0 to 5256000 minutes");
    json made = json::array();
    // Makes one entry for each field filled in, so a single order can create two sanctions, each
    // with its own id that can be lifted separately.
    for (auto [c, channel] : {std::pair{chat, "all"}, std::pair{pm, "mail"}}) {
      if (c.empty()) continue;
      // A "kick" is stored as the kind "timeout". With n = 30 the end is now + 1,800,000 ms; with
      // n = 0 it is stored as 0, which sanctionsOfL reads as endless.
      json san = {{"id", ++b.nextSanction}, {"to", target},     {"kind", c == "kick" ? "timeout" : "mute"},
                  {"channel", channel},     {"until", *n == 0 ? 0 : now + *n * 60'000},
                  {"by", me},               {"at", now},        {"note", reason}};
      b.sanctions.push_back(san);
      made.push_back(san);
    }
    return ok({{"sanctions", made}});
  }

  if (op == "sanction_lift") {
    const std::uint64_t want = u64(m.value("sanction", json()));
    auto it = std::find_if(b.sanctions.begin(), b.sanctions.end(),
                           [&](const json& v) { return want != 0 && u64(v.value("id", json())) == want; });
    if (it == b.sanctions.end()) return refuse("not_found", "world: there is no such sanction");
    if (reason.empty()) return refuse("reason_required", "world: a reason is required");
    // The channel is known only once the sanction is found, so this rank check has to follow the
    // search.
    if (it->value("channel", "") == "mail" && rank < 2) return refuse("forbidden", "world: only server admins lift mail sanctions");
    // Erasing invalidates the iterator, so the reply uses the saved id.
    b.sanctions.erase(it);
    return ok({{"lifted", want}});
  }

  // "ban_undo" and "ban_permanent"
  const std::uint64_t want = u64(m.value("ban_id", json()));
  // Searched before the rank checks, but the outcome is told only after them, so someone without
  // the rank does not learn whether the ban exists.
  auto it = std::find_if(b.bans.begin(), b.bans.end(),
                         [&](const json& v) { return want != 0 && u64(v.value("id", json())) == want; });
  if (op == "ban_permanent" && rank < (1 << 20)) return refuse("forbidden", "world: only super admins ban for good");
  if (rank < 2) return refuse("forbidden", "world: only server admins decide bans");
  if (it == b.bans.end()) return refuse("not_found", "world: there is no such ban");
  // A decision is final: neither order can change a ban that has left "waiting".
  if (it->value("state", "") != "waiting") return refuse("already_decided", "world: that ban was decided already");
  if (op == "ban_undo" && reason.empty()) return refuse("reason_required", "world: a reason is required");
  (*it)["state"] = op == "ban_undo" ? "undone" : "permanent";
  (*it)["decided_by_name"] = me;
  (*it)["reason"] = op == "ban_undo" ? reason : std::string();
  // The iterator points into the book itself, so the reply shows the ban with its new state,
  // decider and reason. A permanent ban stores an empty reason.
  return ok({{"ban", *it}});
}

// No value means the world is not served here, as opposed to an empty list for a served world
// without bans. The list is returned as a copy, so the caller can read it after the lock is gone.
std::optional<json> WorldServer::bans(const std::string& world) {
  std::lock_guard lk(impl_->mu);
  const auto& served = impl_->opts.worlds;
  if (std::find(served.begin(), served.end(), world) == served.end()) return std::nullopt;
  impl_->moderationSeedL(world);
  return impl_->profileBookL(world).bans;
}

// Applies the state and reason rules of "ban_undo" and "ban_permanent" but checks no rank and does
// not call staffWriteL; deciding who may call it is left to the caller. Returns an empty string on
// success and an error code otherwise.
std::string WorldServer::decideBan(const std::string& world, std::uint64_t ban, bool permanent, const std::string& by,
                                   const std::string& reason) {
  std::lock_guard lk(impl_->mu);
  const auto& served = impl_->opts.worlds;
  if (std::find(served.begin(), served.end(), world) == served.end()) return "not_found";
  impl_->moderationSeedL(world);
  json& book = impl_->profileBookL(world).bans;
  auto it = std::find_if(book.begin(), book.end(), [&](const json& v) { return ban != 0 && u64(v.value("id", json())) == ban; });
  if (it == book.end()) return "not_found";
  if (it->value("state", "") != "waiting") return "already_decided";
  const std::string why = trimmed(reason);
  // Only undoing needs a reason. One given with a permanent ban is accepted but not stored.
  if (!permanent && why.empty()) return "reason_required";
  (*it)["state"] = permanent ? "permanent" : "undone";
  (*it)["decided_by_name"] = by;
  (*it)["reason"] = permanent ? std::string() : why;
  return {};
}

}  // namespace qm::peer
