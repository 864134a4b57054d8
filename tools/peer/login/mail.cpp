// What an account keeps across worlds: the mailbox with its rewards, the
// finished ("old") worlds, their final leaderboards, the event leaderboards
// of a world and the Vodu Zivaruruv record with its town. Seeded from
// mail.json, worlds.json ("old_worlds"), boards.json and excursion.json.
#include "peer_impl.h"

#include <fmt/core.h>

#include <cmath>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;


// Makes the copy of a mail that goes to its owner. The owning account id is dropped, and a missing
// flag is filled in as false so that a client always finds all three. A stored
// {"id":"m1","account":7,"read":true} leaves as id m1 with read true, claimed false and claimable
// false.
json mailJson(const json& m) {
  json j = m;
  j.erase("account");
  for (const char* flag : {"read", "claimed", "claimable"})
    if (!j.contains(flag)) j[flag] = false;
  return j;
}

// Names match regardless of case. Two empty names do not match, so a board row with an empty name
// is never taken for the player's own.
bool sameName(std::string_view a, std::string_view b) { return !a.empty() && lower(a) == lower(b); }

// True when the point lies less than half a unit from the spot on both axes: for a spot at x 10,
// 10.4 matches and 10.5 does not. A spot without a coordinate counts as 0 there.
bool near(const json& spot, double x, double y) {
  return std::abs(spot.value("x", 0.0) - x) < 0.5 && std::abs(spot.value("y", 0.0) - y) < 0.5;
}

}  // namespace

// Registers the handlers and the small helpers they share. The helpers are locals, so the handlers
// copy them with [=]; a capture by reference would dangle once this function returns. The helpers
// do not lock anything themselves and rely on the calling handler to hold mu.
void Peer::Impl::mailRoutes() {
  // Counted afresh from the mailbox on each call, so no stored total has to be kept in step. A
  // missing flag reads as false: a mail without flags is unread, but has nothing unclaimed.
  auto counts = [this](const Account& a) {
    int unread = 0, unclaimed = 0;
    for (auto& m : mail) {
      if (m.value("account", std::uint64_t{0}) != a.id) continue;
      unread += !m.value("read", false);
      unclaimed += m.value("claimable", false) && !m.value("claimed", false);
    }
    return json{{"unread", unread}, {"unclaimed", unclaimed}};
  };
  // The account's own mail of that id. Another account's mail is answered as
  // if it did not exist, so ids tell nothing about other mailboxes.
  auto ownMail = [this](const Account& a, const json& b, Res& res) -> json* {
    // The pointer returned goes into the shared mail array, so it holds only while mu is held and
    // the array is not changed. On null the refusal is already written and the caller just
    // returns.
    std::string id = str(b, "id");
    for (auto& m : mail)
      if (str(m, "id") == id && m.value("account", std::uint64_t{0}) == a.id) return &m;
    refuse(res, 404, "mail_not_found", "There is no such mail.", "id");
    return nullptr;
  };

  get("/api/mailbox", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // Pointers are sorted instead of the mails, which leaves the stored order alone; they stay
    // good because the lock is held until the reply is built.
    std::vector<const json*> mine;
    for (auto& m : mail)
      if (m.value("account", std::uint64_t{0}) == a->id) mine.push_back(&m);
    // Newest first. Mails of the same time keep their stored order, and one without a time counts
    // as 0.
    std::stable_sort(mine.begin(), mine.end(), [](const json* x, const json* y) {
      return x->value("at", std::int64_t{0}) > y->value("at", std::int64_t{0});
    });
    json mails = json::array();
    for (auto* m : mine) mails.push_back(mailJson(*m));
    // The counts object is the base of the reply, so the list carries the same unread and
    // unclaimed fields as the read and claim answers.
    json j = counts(*a);
    j["mails"] = mails;
    reply(res, j);
  });

  post("/api/mailbox/read", [=, this](const Req& req, Res& res) {
    // The body is read before the lock is taken, so a malformed one holds up no other request; it
    // is also refused before the token is looked at.
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    json* m = ownMail(*a, *b, res);
    if (!m) return;
    (*m)["read"] = true;
    if (!m->contains("read_at")) (*m)["read_at"] = now();  // staff see when it was first read
    reply(res, counts(*a));
  });

  // Pays out a reward once. Every refusal comes before the first credit, so a refused claim
  // changes nothing, and mu is held from the check to the claimed flag, so two requests cannot
  // both be paid for one mail.
  post("/api/mailbox/claim", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    json* m = ownMail(*a, *b, res);
    if (!m) return;
    // Tested before claimable, because a claim also clears claimable: the other way round, a
    // repeated claim would be answered with not_claimable.
    if (m->value("claimed", false)) return refuse(res, 409, "already_claimed", "This reward was claimed already.");
    if (!m->value("claimable", false)) return refuse(res, 409, "not_claimable", "This mail has nothing to claim now.");
    json reward = m->value("reward", json::object());
    std::string world = str(*b, "world");
    std::int64_t worldMonths = reward.value("world_months", std::int64_t{0});
    // Without a world the months arrive as that many world-membership items,
    // used later in a world of the player's choice.
    if (worldMonths > 0 && !world.empty()) {
      // The world is checked only when the reward has world months to spend on it; for other
      // rewards the field is ignored.
      bool running = false;
      if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array())
        for (auto& w : *l) running |= w.is_object() && str(w, "id") == world && str(w, "state") != "ended";
      if (!running) return refuse(res, 404, "unknown_world", "There is no such running world.", "world");
    }
    auto& s = storeOf(*a);
    std::string title = str(*m, "title");
    if (auto q = reward.value("qmc", std::int64_t{0}); q > 0) addQmc(*a, q, "mail", "Reward: " + title);
    // Adds to the item count and writes the matching log line together. The number from nextSeq
    // serves as both the order and the id, so 41 gives "i41".
    auto credit = [&](const std::string& id, std::int64_t n) {
      s.items[id] += n;
      std::uint64_t seq = nextSeq++;
      s.itemLog.push_back({{"seq", seq}, {"id", "i" + std::to_string(seq)}, {"at", now()}, {"kind", "mail"},
                           {"text", "Reward: " + title}, {"item", id}, {"n", n}, {"world", ""}});
    };
    // Amounts that are not whole numbers above zero are passed over, and the rest of the reward is
    // still paid.
    if (auto items = reward.find("items"); items != reward.end() && items->is_object())
      for (auto& [id, n] : items->items())
        if (n.is_number_integer() && n.get<std::int64_t>() > 0) credit(id, n.get<std::int64_t>());
    if (worldMonths > 0 && world.empty()) credit("world_membership", worldMonths);
    // Months are added to whichever is later, the current end or now. With ten days left, two
    // months end in ten days plus two months; after a lapse they run from now, so no time is lost
    // in the past.
    if (auto am = reward.value("account_months", std::int64_t{0}); am > 0)
      s.memberUntil = std::max(s.memberUntil, now()) + am * kMonthMs;
    // The same rule, kept per world. This and the item credit above exclude each other through
    // world being empty or not, so the months are paid one way only.
    if (worldMonths > 0 && !world.empty()) s.worldUntil[world] = std::max(s.worldUntil[world], now()) + worldMonths * kMonthMs;
    (*m)["claimed"] = true;
    (*m)["claimed_at"] = now();
    (*m)["claimable"] = false;
    (*m)["read"] = true;
    // Claiming counts as reading, but an earlier first-read time is kept.
    if (!m->contains("read_at")) (*m)["read_at"] = now();
    reply(res, counts(*a));
  });

  post("/api/mailbox/delete", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    json* m = ownMail(*a, *b, res);
    if (!m) return;
    // A reward waiting to be claimed would be lost with its mail.
    if (m->value("claimable", false) && !m->value("claimed", false))
      return refuse(res, 409, "unclaimed_reward", "Claim the reward of this mail before you delete it.", "id");
    // The array is erased by index, so the entry is found again by its address. The loop must stop
    // there: after the erase the later mails move down and m no longer stands for the deleted one.
    for (std::size_t i = 0; i < mail.size(); ++i)
      if (&mail[i] == m) {
        mail.erase(i);
        break;
      }
    reply(res, json::object());
  });

  // ---- finished worlds and leaderboards ----

  auto oldWorlds = [this]() -> const json& {
    // Static, so that a reference to the empty list can be returned when there are no finished
    // worlds. Otherwise the reference goes into worlds and needs mu held.
    static const json kNone = json::array();
    auto it = worlds.find("old_worlds");
    return it != worlds.end() && it->is_array() ? *it : kNone;
  };

  get("/api/old-worlds", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    // A copy, since the sort below must not reorder the stored list. The world closed last comes
    // first.
    json list = oldWorlds();
    std::stable_sort(list.begin(), list.end(), [](const json& x, const json& y) {
      return x.value("closed_ms", std::int64_t{0}) > y.value("closed_ms", std::int64_t{0});
    });
    reply(res, {{"worlds", list}});
  });

  route("GET", R"(/api/old-worlds/(.+))", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    auto seg = segments(req, "/api/old-worlds/", 1, res);
    if (!seg) return;
    for (auto& w : oldWorlds())
      if (str(w, "id") == (*seg)[0]) return reply(res, {{"world", w}});
    refuse(res, 404, "unknown_world", "There is no such finished world.");
  });

  route("GET", R"(/api/world-winners/(.+))", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    auto seg = segments(req, "/api/world-winners/", 1, res);
    if (!seg) return;
    const std::string& id = (*seg)[0];
    auto all = boards.find("winners");
    if (all == boards.end() || !all->contains(id))
      return refuse(res, 404, "unknown_world", "This world has no final leaderboards.");
    const json& w = (*all)[id];
    auto offset = intParam(req, "offset", 0, 0, 1000000, res);
    if (!offset) return;
    auto limit = intParam(req, "limit", 50, 1, 100, res);
    if (!limit) return;
    // Named here so that list can refer to either array without copying; it has to live as long as
    // list does.
    const json kNoBoards = json::array();
    const json& list = w.contains("boards") && w["boards"].is_array() ? w["boards"] : kNoBoards;
    if (list.empty()) return refuse(res, 404, "unknown_board", "This world has no final leaderboards.");
    // Without a board parameter this is empty and the first board is shown.
    std::string want = req.get_param_value("board");
    const json* board = &list[0];
    if (!want.empty()) {
      board = nullptr;
      for (auto& bd : list)
        if (str(bd, "board") == want) board = &bd;
      if (!board) return refuse(res, 404, "unknown_board", "This world has no such leaderboard.", "board");
    }
    json boardsOut = json::array(), mine = json::object();
    // Goes through all boards, not just the one asked for: the client gets a summary of each, and
    // mine holds the player's rank and score keyed by board. A board without a row of the player
    // has no key in mine.
    for (auto& bd : list) {
      json rows = bd.value("rows", json::array());
      boardsOut.push_back({{"board", str(bd, "board")}, {"title", str(bd, "title")}, {"top_x", bd.value("top_x", 0)},
                           {"total", rows.size()}});
      for (auto& r : rows)
        if (sameName(str(r, "name"), a->username))
          mine[str(bd, "board")] = {{"rank", r.value("rank", 0)}, {"score", str(r, "score")}};
    }
    json rows = board->value("rows", json::array()), page = json::array();
    // With 120 rows, offset 100 and limit 50 give the last 20. An offset past the end gives an
    // empty page, while total still says 120.
    for (std::size_t i = static_cast<std::size_t>(*offset); i < rows.size() && page.size() < std::size_t(*limit); ++i)
      page.push_back(rows[i]);
    reply(res, {{"world", id},
                {"name", str(w, "name")},
                {"at_ms", w.value("at_ms", std::int64_t{0})},
                {"boards", boardsOut},
                {"board", str(*board, "board")},
                {"title", str(*board, "title")},
                {"top_x", board->value("top_x", 0)},
                {"total", rows.size()},
                {"offset", *offset},
                {"rows", page},
                {"mine", mine}});
  });

  route("GET", R"(/api/world-event-boards/(.+))", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    auto seg = segments(req, "/api/world-event-boards/", 1, res);
    if (!seg) return;
    const std::string& id = (*seg)[0];
    if (!knownWorld(id)) return refuse(res, 404, "unknown_world", "There is no such world.");
    json out = json::array();
    // A known world without event boards is answered with an empty list, not refused.
    if (auto ev = boards.find("events"); ev != boards.end() && ev->contains(id) && (*ev)[id].is_array())
      for (json bd : (*ev)[id]) {
        // bd is a copy, so the player's own figures never reach the shared boards. Zero stays in
        // both fields when the player is not on the board.
        bd["mine"] = 0;
        bd["my_place"] = 0;
        for (auto& p : bd.value("players", json::array()))
          if (sameName(str(p, "handle"), a->username)) {
            bd["mine"] = p.value("points", 0);
            bd["my_place"] = p.value("rank", 0);
          }
        out.push_back(bd);
      }
    reply(res, {{"boards", out}});
  });

  // ---- Vodu Zivaruruv ----

  // The account's town, made from its fixture on first use.
  auto townOf = [this](const Account& a) -> json& {
    // Later calls return the stored town, so changes made by town orders last and the fixture
    // stays as loaded. An account without a town gets a null entry, which the order route below
    // tells apart with is_object.
    auto it = towns.find(a.id);
    if (it != towns.end()) return it->second;
    json t = nullptr;
    if (auto x = excursions.find(std::to_string(a.id)); x != excursions.end() && x->contains("town"))
      t = (*x)["town"];
    return towns[a.id] = t;
  };

  get("/api/account/excursion", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // Defaults first, so an account without a fixture still gets every field; the fixture then
    // overrides them. Its town is skipped because the one in towns may have changed since.
    json j = {{"look", 0}, {"looks", json::object()}, {"total", {{"villages", 0}}}, {"worlds", json::array()}};
    if (auto x = excursions.find(std::to_string(a->id)); x != excursions.end() && x->is_object())
      for (auto& [k, v] : x->items())
        if (k != "town") j[k] = v;
    j["town"] = townOf(*a);
    reply(res, j);
  });

  post("/api/account/excursion/town", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // A reference into towns: the orders below change the kept town in place.
    json& t = townOf(*a);
    if (!t.is_object()) return refuse(res, 409, "no_town", "You have no town yet.");
    for (const char* list : {"buildings", "stored", "kinds", "spots"})
      if (!t[list].is_array()) t[list] = json::array();
    std::string action = str(*b, "action"), kind = str(*b, "kind"), size = str(*b, "size");
    double x = b->value("x", 0.0), y = b->value("y", 0.0);
    std::int64_t id = b->value("id", std::int64_t{0});
    // A free spot of the size at x, y; it is taken by what is put there.
    auto takeSpot = [&](const std::string& sz) -> std::optional<json> {
      // Finding a spot also removes it, so this must be the last check of an order. A refusal
      // after it would lose the spot.
      auto& spots = t["spots"];
      for (std::size_t i = 0; i < spots.size(); ++i)
        if (str(spots[i], "size") == sz && near(spots[i], x, y)) {
          // Copied before the erase, which destroys the element.
          json s = spots[i];
          spots.erase(i);
          return s;
        }
      return std::nullopt;
    };
    if (action == "build") {
      auto k = std::find_if(t["kinds"].begin(), t["kinds"].end(), [&](const json& e) { return str(e, "key") == kind; });
      if (k == t["kinds"].end()) return refuse(res, 400, "bad_kind", "The town has no such building.", "kind");
      auto sizes = k->value("sizes", json::array());
      if (std::find(sizes.begin(), sizes.end(), json(size)) == sizes.end())
        return refuse(res, 400, "bad_size", "That building does not come in this size.", "size");
      auto spot = takeSpot(size);
      if (!spot) return refuse(res, 409, "no_spot", "There is no free spot of that size there.");
      // One above the highest id among both standing and stored buildings, since a stored one
      // keeps its id and comes back with it. Buildings 1 and 4 with 6 in store give 7; an empty
      // town starts at 1.
      std::int64_t next = 1;
      for (auto& bd : t["buildings"]) next = std::max(next, bd.value("id", std::int64_t{0}) + 1);
      for (auto& st : t["stored"]) next = std::max(next, st.value("id", std::int64_t{0}) + 1);
      // The position comes from the spot, not from the request: an order at 10.3 for a spot at 10
      // builds at 10. The shape is kept with the building so that storing it can give the spot
      // back whole.
      t["buildings"].push_back({{"id", next}, {"kind", kind}, {"size", size}, {"x", (*spot)["x"]}, {"y", (*spot)["y"]},
                                {"upgradable", size != "small"}, {"shape", spot->value("shape", json::array())}});
    } else if (action == "store") {
      auto& bs = t["buildings"];
      auto it = std::find_if(bs.begin(), bs.end(), [&](const json& e) { return e.value("id", std::int64_t{0}) == id; });
      if (it == bs.end()) return refuse(res, 404, "not_found", "The town has no such building.", "id");
      // Both entries are filled from the building before it is erased, as the iterator is no use
      // afterwards.
      t["stored"].push_back({{"id", id}, {"kind", str(*it, "kind")}, {"size", str(*it, "size")}});
      // The place becomes a free spot again, with its size, position and shape.
      t["spots"].push_back({{"size", str(*it, "size")}, {"x", (*it)["x"]}, {"y", (*it)["y"]},
                            {"shape", it->value("shape", json::array())}});
      bs.erase(it);
    } else if (action == "place") {
      auto& st = t["stored"];
      auto it = std::find_if(st.begin(), st.end(), [&](const json& e) { return e.value("id", std::int64_t{0}) == id; });
      if (it == st.end()) return refuse(res, 404, "not_found", "Nothing of that id is in store.", "id");
      // The stored building goes on the spot the client names, when its kind fits that size.
      const std::string skind = str(*it, "kind");
      // A kind the town no longer lists gets an empty size list and so ends in the bad_size
      // refusal.
      auto k = std::find_if(t["kinds"].begin(), t["kinds"].end(), [&](const json& e) { return str(e, "key") == skind; });
      auto sizes = k == t["kinds"].end() ? json::array() : k->value("sizes", json::array());
      if (std::find(sizes.begin(), sizes.end(), json(size)) == sizes.end())
        return refuse(res, 400, "bad_size", "That building does not come in this size.", "size");
      auto spot = takeSpot(size);
      if (!spot) return refuse(res, 409, "no_spot", "There is no free spot of that size there.");
      t["buildings"].push_back({{"id", id}, {"kind", skind}, {"size", size}, {"x", (*spot)["x"]}, {"y", (*spot)["y"]},
                                {"upgradable", size != "small"}, {"shape", spot->value("shape", json::array())}});
      // Taken out of store last, so any refusal above leaves the building there.
      st.erase(it);
    } else {
      return refuse(res, 400, "bad_action", "A town order is \"build\", \"place\" or \"store\".", "action");
    }
    reply(res, t);
  });
}

}  // namespace qm::peer
