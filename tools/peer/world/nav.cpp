// The world server's navigation orders: "goto" (the nearest cell with ground
// when the wanted one has none), the saved places of a player ("places",
// "place_add", "place_rename", "place_delete", with the limit, the name
// length and ids that must be the asker's), and the notice log
// ("notice_log", "notice_read", "notice_clear").
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// A record without "world_member" set to true gets this limit.
constexpr std::int64_t kNavPlacesLimit = 10;   // places a player keeps
constexpr std::int64_t kNavMemberPlaces = 25;  // places a world member keeps
constexpr std::size_t kNavNameMax = 24;        // characters of a place's name

// Counts UTF-8 characters, not bytes: continuation bytes have the form 10xxxxxx and are skipped.
// "é" is two bytes, C3 A9, and counts as 1.
std::size_t navRunes(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string navTrim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  // Empty or all-blank text ends here, so the search for the last character below always finds
  // one.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

bool WorldServer::Impl::seedNavL(const json& j, const std::string& world, std::string& why) {
  auto it = j.find("nav_players");
  if (it == j.end()) return true;
  if (!it->is_array()) {
    why = "\"nav_players\" is not a list";
    return false;
  }
  for (const json& extra : *it) {
    // An entry with no whole-number id is refused like one with an unknown id.
    auto id = intOf(extra, "id");
    auto p = id ? players.find({world, static_cast<std::uint64_t>(*id)}) : players.end();
    if (p == players.end()) {
      why = "\"nav_players\" names a player that is not in \"players\"";
      return false;
    }
    // Works on a copy because the read mark is taken out before the merge; it is kept in
    // noticeReadTo, not in the player's record.
    json patch = extra;
    std::uint64_t readTo = patch.value("notice_read_to", std::uint64_t{0});
    patch.erase("notice_read_to");
    // A merge patch replaces lists whole and removes a field given as null; fields the entry
    // leaves out stay as they were.
    p->second.merge_patch(patch);
    noticeReadTo[{world, p->first.second}] = readTo;
  }
  return true;
}

// Returns nullopt for an op that is not a navigation order. A refusal is still an answer, with its
// code and message filled in.
std::optional<WorldServer::Impl::NavAnswer> WorldServer::Impl::navOpL(const Sock& s, const WorldMap& map,
                                                                      const std::string& op, const json& m) {
  static const std::set<std::string> ops = {"goto",         "places",       "place_add",  "place_rename",
                                            "place_delete", "notice_log",   "notice_read", "notice_clear"};
  if (!ops.contains(op)) return std::nullopt;
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return NavAnswer{{}, "not_joined", "world: you do not play in this world"};
  json& player = pit->second;
  const std::pair<std::string, std::uint64_t> who{s.world, s.account};

  if (op == "goto") {
    auto x = intOf(m, "x"), y = intOf(m, "y");
    if (!x || !y || *x < 0 || *y < 0) return NavAnswer{{}, "bad_coords", "world: go-to needs whole numbers, 0 or more"};
    // Ground exists on the map's own cells; elsewhere the nearest such cell.
    std::int64_t gx = std::min<std::int64_t>(*x, map.width - 1), gy = std::min<std::int64_t>(*y, map.height - 1);
    // "moved" tells whether the cell was pulled in: on a map 100 wide, x 120 gives 99 and moved
    // true.
    return NavAnswer{{{"x", gx}, {"y", gy}, {"moved", gx != *x || gy != *y}}, "", ""};
  }

  if (op.starts_with("place")) {
    std::vector<SavedPlace>& list = savedPlaces[who];
    const bool member = player.value("world_member", false);
    // The limit is worked out anew for each order, so a change of membership counts at once and
    // leaves the saved list untouched.
    const std::int64_t limit = member ? kNavMemberPlaces : kNavPlacesLimit;
    auto answer = [&] {
      json places = json::array();
      for (std::size_t i = 0; i < list.size() && std::int64_t(i) < limit; ++i)
        places.push_back({{"id", list[i].id}, {"x", list[i].x}, {"y", list[i].y}, {"name", list[i].name}});
      // With 25 places saved as a member and membership gone, the limit is 10: the first 10 are
      // sent and hidden is 15.
      const std::int64_t hidden = std::max<std::int64_t>(0, std::int64_t(list.size()) - limit);
      return NavAnswer{{{"places", places},
                        {"limit", limit},
                        {"hidden", hidden},
                        {"member", member},
                        {"member_max", kNavMemberPlaces},
                        {"name_max", kNavNameMax}},
                       "",
                       ""};
    };
    // Adding may leave the name out and gets an empty one; renaming needs text that is not blank.
    // Too long a name is refused in both cases.
    auto nameOf = [&](bool needed) -> std::optional<std::string> {
      auto t = m.find("text");
      if (t == m.end() || !t->is_string()) return needed ? std::nullopt : std::optional<std::string>("");
      std::string n = navTrim(t->get<std::string>());
      if ((needed && n.empty()) || navRunes(n) > kNavNameMax) return std::nullopt;
      return n;
    };
    // Searches the asker's whole list, so hidden places can be renamed and deleted too.
    auto own = [&]() -> std::vector<SavedPlace>::iterator {
      auto id = intOf(m, "place");
      if (!id) return list.end();
      return std::find_if(list.begin(), list.end(), [&](const SavedPlace& p) { return std::int64_t(p.id) == *id; });
    };
    const NavAnswer badName{{}, "bad_name", fmt::format("world: a place's name has at most {} characters", kNavNameMax)};
    if (op == "places") return answer();
    if (op == "place_add") {
      auto x = intOf(m, "x"), y = intOf(m, "y");
      if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
        return NavAnswer{{}, "bad_place", "world: that place is not on the map"};
      auto name = nameOf(false);
      if (!name) return badName;
      // The list can be longer than the limit once membership ends, hence >= and not ==.
      if (std::int64_t(list.size()) >= limit) return NavAnswer{{}, "places_full", "world: your list of places is full"};
      // The id is drawn only after every check has passed, and the counter never steps back, so a
      // deleted place's id is not given out again.
      list.push_back({nextPlace++, *x, *y, *name});
      return answer();
    }
    // Another player's place id is as unknown as one that never was.
    auto it = own();
    if (it == list.end()) return NavAnswer{{}, "not_found", "world: you have no such place"};
    if (op == "place_rename") {
      auto name = nameOf(true);
      if (!name) return badName;
      it->name = *name;
      return answer();
    }
    if (op == "place_delete") {
      // Deleting a shown place moves the first hidden one into view: 12 saved under a limit of 10
      // become 11, with 1 hidden.
      list.erase(it);
      return answer();
    }
    return std::nullopt;
  }

  // Creates the field when it is missing; the next line makes it a list, which the loops below
  // rely on.
  json& notices = player["notices"];
  if (!notices.is_array()) notices = json::array();
  std::uint64_t& readTo = noticeReadTo[who];
  auto unread = [&] {
    std::int64_t n = 0;
    // A notice without an id counts as id 0 and so is never unread.
    for (const json& x : notices)
      if (x.value("id", std::uint64_t{0}) > readTo) ++n;
    return n;
  };
  if (op == "notice_log") return NavAnswer{{{"notices", notices}, {"unread", unread()}, {"read_to", readTo}}, "", ""};
  if (op == "notice_read") {
    auto t = m.find("target");
    if (t == m.end() || !t->is_number_unsigned())
      return NavAnswer{{}, "bad_target", "world: the read mark is a notice id"};
    std::uint64_t top = 0;
    for (const json& x : notices) top = std::max(top, x.value("id", std::uint64_t{0}));
    // The mark never moves back and never passes the newest notice, so later ones still arrive
    // unread. With the mark at 5 and the newest notice 9, target 12 gives 9 and target 3 leaves 5.
    readTo = std::max(readTo, std::min(t->get<std::uint64_t>(), top));
    // Keeps the count in the player's record in step with the new mark.
    player["notice_unread"] = unread();
    return NavAnswer{{{"read_to", readTo}}, "", ""};
  }
  // notice_clear
  notices = json::array();
  // The read mark itself stays where it was.
  player["notice_unread"] = 0;
  return NavAnswer{json::object(), "", ""};
}

void WorldServer::holdNext(const std::string& op) {
  std::lock_guard lk(impl_->mu);
  impl_->holdOps.insert(op);
}

void WorldServer::releaseHeld() {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    // The swap leaves the held list empty, so a second release does not send the same answers
    // again.
    out.swap(impl_->heldAnswers);
  }
  // Posted after the lock is released, so mu is not held while the answers go out.
  impl_->post(std::move(out));
}

}  // namespace qm::peer
