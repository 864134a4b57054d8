// The empires as any player of the world sees them: GET "/api/empires"
// (the directory, page by page, without the private ones) and
// "/api/empires/{tag}" (one empire's public profile, the tag one
// percent-escaped path segment matched in any case), with the relation to
// the asker's empire, the asker's empire's mark on it and whether that mark
// is locked (always for one's own empire); and the empire action "tax".
#include "world/impl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Answers the directory and profile requests and sets an empire's tax. A request is checked in
// steps, each returning its own refusal, and a reply is built only from what passed them all.
// Names and scores go through the same four member functions in both views, so a directory row and
// a profile agree on leader and score. The views read the world's empire book, while the tax is
// written straight into the empire's buildings record.
constexpr std::int64_t kDirPerPageMax = 100;

// The value 0 to 15 of a hexadecimal digit in either case, or -1, which the caller must test
// before combining two digits.
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One path segment, percent-decoded; nothing when it is badly escaped, holds
// a control character or is empty.
std::optional<std::string> decodeSegment(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must lie inside the segment: in "a%4" the sign is at i = 1 and i + 2 = 3
      // equals the size, so it is refused before anything is read past the end.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = hexVal(raw[i + 1]), lo = hexVal(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a slash. The result goes through the control character check
      // below, so "%0A" is refused just as a raw line feed would be.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out.push_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A whole-number query value within lo..hi; def when absent; nothing when bad.
std::optional<std::int64_t> queryInt(std::string_view target, std::string_view key, std::int64_t def, std::int64_t lo,
                                     std::int64_t hi) {
  const std::string v = queryValue(target, key);
  // A key present with an empty value also takes the default.
  if (v.empty()) return def;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Requiring end to be the end of the text refuses "2x", where from_chars stops after the 2; a
  // number too large for the type is refused through ec.
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) return std::nullopt;
  return n;
}

}  // namespace

// Sizes are compared first, which keeps std::equal from reading past a shorter b. The casts to
// unsigned char are needed because tolower is undefined for negative values other than EOF.
bool sameTag(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The handle stored on the roster is used only for a member without a player record in this world;
// otherwise empHandleL gives the name.
std::string WorldServer::Impl::empMemberNameL(const std::string& world, const EmpireMember& m) const {
  if (players.contains({world, m.player}) || m.handle.empty()) return empHandleL(world, m.player);
  return m.handle;
}

// A player's record wins over the roster's stored score, even when the record has no score and
// therefore counts as 0.
std::int64_t WorldServer::Impl::empMemberScoreL(const std::string& world, const EmpireMember& m) const {
  if (auto p = players.find({world, m.player}); p != players.end()) return intOf(p->second, "score").value_or(0);
  return m.score;
}

// Empty when the leader's number is not on the roster.
std::string WorldServer::Impl::empLeaderNameL(const std::string& world, const Empire& e) const {
  for (const EmpireMember& m : e.roster)
    if (m.player == e.leader) return empMemberNameL(world, m);
  return std::string();
}

// The sum over the roster, worked out anew at each call, so it follows the players' records; an
// empty roster scores 0.
std::int64_t WorldServer::Impl::empScoreL(const std::string& world, const Empire& e) const {
  std::int64_t s = 0;
  for (const EmpireMember& m : e.roster) s += empMemberScoreL(world, m);
  return s;
}

std::optional<HttpResponse> WorldServer::Impl::empiresRouteL(const HttpRequest& req, const std::string& world,
                                                             const std::string& route, const WorldAccount& who) {
  // Returning nothing means the route is not one of these; every later exit returns a reply.
  if (route != "/api/empires" && !route.starts_with("/api/empires/")) return std::nullopt;
  if (!players.contains({world, who.id})) return refusal(req, 403, "not_joined", "You do not play in this world.");
  if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
  EmpireBook& book = empireBookL(world);
  auto scoreOf = [&](const EmpireMember& m) { return empMemberScoreL(world, m); };
  auto nameOf = [&](const EmpireMember& m) { return empMemberNameL(world, m); };
  auto leaderOf = [&](const Empire& e) { return empLeaderNameL(world, e); };
  auto scoreSum = [&](const Empire& e) { return empScoreL(world, e); };

  if (route == "/api/empires") {
    // The query is read from the request's target, since route is compared as a bare path.
    const std::string_view target = sv(req.target());
    const auto page = queryInt(target, "page", 1, 1, 1'000'000);
    const auto per = queryInt(target, "per_page", 20, 1, kDirPerPageMax);
    if (!page || !per) return refusal(req, 400, "bad_request", "The page is a whole number from 1, per_page 1 to 100.");
    // Holds each score beside its empire so the sort does not sum rosters again. The pointers lead
    // into book.list and hold only while that list is unchanged.
    std::vector<std::pair<std::int64_t, const Empire*>> open;
    for (const Empire& e : book.list)
      if (!e.priv) open.push_back({scoreSum(e), &e});
    // Development first; ties by number, so pages hold still between reads.
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second->number < b.second->number;
    });
    const std::int64_t n = static_cast<std::int64_t>(open.size());
    // Rounds up: 44 empires at 20 a page give (44 + 19) / 20 = 3. An empty directory still counts
    // as one page.
    const std::int64_t pages = std::max<std::int64_t>(1, (n + *per - 1) / *per);
    json rows = json::array();
    // Page 3 of 20 starts at 40 and stops at n = 44, giving 4 rows; a page past the end starts
    // beyond n and gives none.
    for (std::int64_t i = (*page - 1) * *per; i < n && i < *page * *per; ++i) {
      const Empire& e = *open[static_cast<std::size_t>(i)].second;
      rows.push_back({{"tag", e.tag}, {"name", e.name}, {"leader", leaderOf(e)}, {"members", e.roster.size()},
                      {"score", open[static_cast<std::size_t>(i)].first}});
    }
    return jsonReply(req, 200, {{"empires", rows}, {"page", *page}, {"pages", pages}});
  }

  const std::string_view rest = std::string_view(route).substr(std::string_view("/api/empires/").size());
  // Looked for before decoding, so that a slash written as %2F stays part of the tag.
  if (rest.find('/') != std::string_view::npos) return refusal(req, 404, "not_found", "There is no such empire.");
  const auto tag = decodeSegment(rest);
  if (!tag) return refusal(req, 404, "not_found", "There is no such empire.");
  auto it = std::find_if(book.list.begin(), book.list.end(), [&](const Empire& e) { return sameTag(e.tag, *tag); });
  if (it == book.list.end()) return refusal(req, 404, "not_found", "There is no such empire.");
  const Empire& e = *it;
  // Runs before the relation and the mark are read, so a change it makes to either shows in this
  // reply.
  diplomacyTickL(world);
  // Null when the asker has no empire; the tests of mine below depend on that.
  const Empire* mine = empireOfPlayerL(world, who.id);
  json roster = json::array();
  for (const EmpireMember& m : e.roster)
    roster.push_back({{"player", m.player}, {"handle", nameOf(m)}, {"leader", m.player == e.leader}, {"score", scoreOf(m)}});
  return jsonReply(req, 200,
                   {{"tag", e.tag},
                    {"name", e.name},
                    {"leader", leaderOf(e)},
                    {"members", e.roster.size()},
                    {"score", scoreSum(e)},
                    {"power", e.power},
                    {"private", e.priv},
                    {"profile", e.profile},
                    {"roster", roster},
                    {"relation", empireRelationL(world, mine, e)},
                    {"mark", empireMarkOnL(world, mine, e)},
                    {"mark_locked", !mine || !empireRelationL(world, mine, e).empty()}});
}

HttpResponse WorldServer::Impl::empireTaxL(const HttpRequest& req, const std::string& world, const json& body, Empire& e,
                                           std::uint64_t who) {
  std::string powers;
  for (const EmpireMember& m : e.roster)
    if (m.player == who) powers = m.powers;
  // The leader needs no letter. For someone not on the roster powers stays empty, so they are
  // refused as well.
  if (e.leader != who && powers.find('T') == std::string::npos)
    return refusal(req, 403, "forbidden", "world: you may not set the tax");
  // A reference, so the tax set below is stored in the empire's record itself.
  json& b = empireBldL(world, e.tag);
  auto on = [&](const char* k) { return memberOf(b, k).is_boolean() && b[k].get<bool>(); };
  if (!on("enabled") || !on("economy")) return refusal(req, 409, "no_economy", "world: this empire has no economy yet");
  static constexpr std::string_view kRes[] = {"food", "iron", "gold", "wood"};
  const std::string res = textOf(body, "resource");
  const auto at = std::find(std::begin(kRes), std::end(kRes), res);
  if (at == std::end(kRes)) return refusal(req, 400, "bad_resource", "world: a resource is food, iron, gold or wood");
  const json& pct = memberOf(body, "pct");
  const std::int64_t most = intOf(b, "tax_max").value_or(0);
  // The integer type is tested before the value is read, which refuses 2.5 instead of cutting it
  // to 2. With a missing tax_max the maximum is 0, and only 0 passes.
  if (!pct.is_number_integer() || pct.get<std::int64_t>() < 0 || pct.get<std::int64_t>() > most)
    return refusal(req, 400, "bad_pct", fmt::format("world: the tax is a whole number from 0 to {}", most));
  const json& gradual = memberOf(body, "gradual");
  if (!gradual.is_boolean()) return refusal(req, 400, "bad_request", "world: gradual is true or false");
  // Reached only after every check has passed, so a refused order leaves the stored tax untouched.
  json& tax = b["tax"];
  if (!tax.is_array()) tax = json::array();
  // The place in kRes is the place in the stored array: gold is 2. Reordering kRes would attach
  // the stored rates to other resources.
  const std::size_t i = static_cast<std::size_t>(at - std::begin(kRes));
  while (tax.size() < 4) tax.push_back({{"gradual", false}, {"pct", 0}});
  tax[i] = {{"gradual", gradual.get<bool>()}, {"pct", pct.get<std::int64_t>()}};
  return jsonReply(req, 200, {{"ok", true}});
}

}  // namespace qm::peer
