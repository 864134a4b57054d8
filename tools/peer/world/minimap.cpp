// The world server's "minimap" order: the overview of zones, castles, their
// owners and what the asker sees, and on request a tile grid of a box made
// from the world itself (ground from water, trees and deposits; the holder
// of each castle area by its relation to the asker).
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Answers one order in a single pass: minimapL validates the fields, settles on a box, classes
// each castle by its relation to the asker, then builds the JSON that both forms of the answer
// share. Only a detailed order goes on to the grid, where one byte a tile packs ground, holder and
// a castle mark before stdBase64 turns the bytes into text. The scripting half lets a test spoil
// or hold back answers: its state is set under the server's mutex, and minimapFaultL uses it up
// one answer at a time.
constexpr int kMmZoneSpan = kZoneSpan;   // the map's zones (zoneOfCell)
// Exactly 300 ids pass, and duplicates count towards the limit because it is checked on the raw
// list.
constexpr std::size_t kMmMaxOwners = 300;
// Measured after dividing by the block, so a coarser block allows a wider box. It also bounds the
// memory of the two grid buffers, which are W times H long.
constexpr int kMmMaxTiles = 4096;        // tiles a side

// Accepted as a castle even when the map's castleTypes does not list it. It also lies in the
// mmRuinedType range, so such a castle gets the relation "ruined" whoever its owner is.
constexpr int kMmRuinedCastle = 316;
bool mmRuinedType(std::int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

// Each three bytes become four characters, and a short last group is padded with "=". The single
// byte 0x01 gives v = 0x010000, whose sextets are 0 and 16, so the result is "AQ==". The casts to
// unsigned char keep a byte above 127 from spreading its sign bit over the rest of v.
std::string stdBase64(const std::string& raw) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((raw.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(raw[i]) << 16;
    if (i + 1 < raw.size()) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) v |= static_cast<unsigned char>(raw[i + 2]);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < raw.size() ? a[(v >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? a[v & 63] : '=';
  }
  return out;
}

// The tile occupant index of a relation word; the Ruined have none.
int mmOccupantIndex(const std::string& rel) {
  // Indexes must stay within 0 to 7, because the tile byte has three bits for them and the castle
  // mark sits directly above.
  static const std::map<std::string, int> idx = {{"self", 1}, {"ally", 2}, {"neutral", 3}, {"enemy", 4},
                                                 {"nature", 6}, {"member", 7}};
  // A word outside the table, such as "ruined", yields 0, which leaves the tile without an
  // occupant.
  auto it = idx.find(rel);
  return it == idx.end() ? 0 : it->second;
}

// Ground codes by what lies on a cell: land 1, trees 2, water 3, deposits 4.
int mmGroundCode(std::int64_t type) {
  // Whatever is not named here counts as land, including an entity without a type, which the
  // caller passes as 0.
  if (type == 194) return 3;
  if (type == 186 || type == 187) return 4;
  if (type == 1) return 2;
  return 1;
}
// The codes are not in order of strength: deposits have code 4 but must lose to water with code 3.
// Compare ranks, not codes, when two things share a tile.
int mmGroundRank(int code) { return code == 3 ? 3 : code == 4 ? 2 : code == 2 ? 1 : 0; }

// A castle reduced to what the answer needs, so that the grid loop does not read entity JSON again
// for every tile.
struct mmCastleSeen {
  int x = 0, y = 0;
  std::int64_t owner = 0;
  std::string rel;
};

}  // namespace

// On success the code and message are empty; on refusal the data is null and the code says why. It
// takes no lock itself although it reads the players and the map.
WorldServer::Impl::MinimapAnswer WorldServer::Impl::minimapL(const std::string& world, std::uint64_t account,
                                                             const std::vector<Rect>& sight, bool fogOff,
                                                             const json& order) {
  auto refuse = [](const char* code, std::string msg) { return MinimapAnswer{json(), code, std::move(msg)}; };
  if (!players.contains({world, account})) return refuse("not_joined", "world: you do not play in this world");
  const WorldMap& map = mapOf(world);
  const Rect all = {0, 0, map.width - 1, map.height - 1};

  // The owners the asker wants named: positive whole numbers, 300 at most.
  std::vector<std::uint64_t> asked;
  // A null field is treated like an absent one, here and for "detail".
  if (auto it = order.find("entities"); it != order.end() && !it->is_null()) {
    if (!it->is_array()) return refuse("bad_minimap", "world: \"entities\" must be a list of player ids");
    if (it->size() > kMmMaxOwners)
      return refuse("too_many_owners", fmt::format("world: at most {} owners at a time", kMmMaxOwners));
    for (auto& v : *it) {
      // The sign is tested only on values stored as signed. Reading a very large unsigned id as
      // int64 would make it look negative and refuse it.
      if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() <= 0))
        return refuse("bad_minimap", "world: \"entities\" must be a list of player ids");
      asked.push_back(v.get<std::uint64_t>());
    }
  }
  bool detail = false;
  if (auto it = order.find("detail"); it != order.end() && !it->is_null()) {
    if (!it->is_boolean()) return refuse("bad_minimap", "world: \"detail\" must be true or false");
    detail = it->get<bool>();
  }
  // Corners are inclusive on both ends throughout, hence the "+ 1" wherever a size is computed.
  // Without detail the box stays the whole map.
  Rect box = all;
  int block = 1;
  if (detail) {
    auto x = intOf(order, "x"), y = intOf(order, "y"), n = intOf(order, "n"), hh = intOf(order, "half_h");
    auto b = intOf(order, "block");
    if (!b || *b < 1 || *b > 3) return refuse("bad_block", "world: \"block\" must be 1, 2 or 3");
    block = static_cast<int>(*b);
    // Keeps the sums below within int: two values of at most 1,000,000 give at most 2,000,000, so
    // the casts lose nothing.
    auto fits = [](std::int64_t v) { return v >= -1'000'000 && v <= 1'000'000; };
    if (!x || !y || !n || !hh || *n < 0 || *hh < 0 || !fits(*x) || !fits(*y) || !fits(*n) || !fits(*hh))
      return refuse("bad_box", "world: a detailed minimap needs whole-number x, y, n and half_h");
    // The half-widths go out from a centre cell: x 120 with n 22 covers columns 98 to 142, 45
    // cells.
    Rect want = {static_cast<int>(*x - *n), static_cast<int>(*y - *hh), static_cast<int>(*x + *n),
                 static_cast<int>(*y + *hh)};
    // Clipping a box that lies wholly off the map leaves a low corner beyond the high one, which
    // the next check turns into a refusal.
    box = {std::max(want[0], all[0]), std::max(want[1], all[1]), std::min(want[2], all[2]), std::min(want[3], all[3])};
    if (box[0] > box[2] || box[1] > box[3]) return refuse("bad_box", "world: that box is not on the map");
    // Rounds up, so a partial last tile counts: columns 98 to 142 with block 2 give 44 / 2 + 1 =
    // 23 tiles.
    if ((box[2] - box[0]) / block + 1 > kMmMaxTiles || (box[3] - box[1]) / block + 1 > kMmMaxTiles)
      return refuse("bad_box", "world: that box is too large for its block");
  }

  // Relations as this world knows them: one's own, one's empire, nature and the Ruined.
  auto empireOf = [&](std::uint64_t who) { return empireOfL(world, who); };
  const std::string myEmpire = empireOf(account);
  // The order matters: the asker shares their own empire, so "self" must be decided before
  // "member". The test for an empty empire keeps two players without one from passing as members
  // of the same.
  auto relOf = [&](std::uint64_t owner) -> std::string {
    if (owner == 0) return "nature";
    if (owner == account) return "self";
    if (!myEmpire.empty() && empireOf(owner) == myEmpire) return "member";
    return "neutral";
  };

  std::vector<mmCastleSeen> castles;
  // Castles are gathered from the whole map, not just the box, because one standing outside can
  // still reach into the grid with its area.
  for (auto& [eid, e] : map.entities) {
    auto type = intOf(e, "type").value_or(0);
    if (textOf(e, "class") != "building" || !(map.castleTypes.contains(type) || type == kMmRuinedCastle)) continue;
    auto owner = intOf(e, "owner").value_or(0);
    // A missing or negative owner becomes 0, which relOf reads as nature.
    mmCastleSeen c{static_cast<int>(intOf(e, "x").value_or(0)), static_cast<int>(intOf(e, "y").value_or(0)),
                 owner > 0 ? owner : 0, ""};
    c.rel = mmRuinedType(type) ? "ruined" : relOf(static_cast<std::uint64_t>(c.owner));
    castles.push_back(std::move(c));
  }

  json zs = json::array();
  // Rounds up so that a strip narrower than a zone at the right or bottom edge still gets one.
  // Numbers run row by row from 1: with 10 columns, gx 2 and gy 1 make zone 13.
  const int cols = (map.width + kMmZoneSpan - 1) / kMmZoneSpan, rows = (map.height + kMmZoneSpan - 1) / kMmZoneSpan;
  for (int gy = 0; gy < rows; ++gy)
    for (int gx = 0; gx < cols; ++gx) zs.push_back({{"number", gy * cols + gx + 1}, {"gx", gx}, {"gy", gy}});
  json cs = json::array();
  // The set drops repeated ids and merges those asked for with the owners of the listed castles,
  // so the answer can name more than 300.
  std::set<std::uint64_t> named(asked.begin(), asked.end());
  for (auto& c : castles) {
    // Only the list is narrowed to the box; the castles vector stays whole for the grid below.
    if (detail && !(c.x >= box[0] && c.x <= box[2] && c.y >= box[1] && c.y <= box[3])) continue;
    cs.push_back({{"x", c.x}, {"y", c.y}, {"owner", c.owner}, {"rel", c.rel}});
    if (c.owner > 0) named.insert(static_cast<std::uint64_t>(c.owner));
  }
  json owners = json::object();
  for (std::uint64_t o : named) {
    auto p = players.find({world, o});
    if (p == players.end()) continue;  // not a player of this world: the client names it by id
    owners[std::to_string(o)] = {{"handle", textOf(p->second, "handle")}, {"rel", relOf(o)}, {"empire", empireOf(o)}};
  }
  json visible = json::array();
  // With the fog off the list stays empty and "foggy" is false, so an empty list means "sees
  // nothing" only while "foggy" is true.
  if (!fogOff)
    for (auto& r : sight) {
      Rect c = {std::max(r[0], box[0]), std::max(r[1], box[1]), std::min(r[2], box[2]), std::min(r[3], box[3])};
      if (c[0] <= c[2] && c[1] <= c[3]) visible.push_back({c[0], c[1], c[2], c[3]});
    }
  json data = {{"zones", zs},          {"span_x", kMmZoneSpan}, {"span_y", kMmZoneSpan},
               {"fog", true},          {"castles", cs},       {"owners", owners},
               {"capped", false},      {"visible", visible},  {"box", {box[0], box[1], box[2], box[3]}},
               {"foggy", !fogOff}};
  // An overview leaves without a "tiles" key, and minimapFaultL relies on that to tell the two
  // forms apart.
  if (!detail) return {std::move(data), "", ""};

  // The tile grid: each tile takes the strongest ground of its cells (water,
  // then deposits, then trees) and the holder of the first castle area that
  // reaches it; a tile holding the castle itself is drawn at full strength.
  const int W = (box[2] - box[0]) / block + 1, H = (box[3] - box[1]) / block + 1;
  std::vector<int> ground(static_cast<std::size_t>(W) * H, 1);
  for (auto& [eid, e] : map.entities) {
    // A missing coordinate becomes -1, which falls outside any clipped box, so the entity is
    // skipped.
    int x = static_cast<int>(intOf(e, "x").value_or(-1)), y = static_cast<int>(intOf(e, "y").value_or(-1));
    if (x < box[0] || x > box[2] || y < box[1] || y > box[3]) continue;
    // Row-major index. With the box starting at (98, 63), block 2 and W 23, cell (101, 66) falls
    // in row 1, column 1, index 24.
    int& g = ground[static_cast<std::size_t>((y - box[1]) / block) * W + (x - box[0]) / block];
    int code = mmGroundCode(intOf(e, "type").value_or(0));
    // Only a stronger ground replaces the present one, so the order of the entities does not
    // affect the result.
    if (mmGroundRank(code) > mmGroundRank(g)) g = code;
  }
  int radius = 6;
  // Without rules, or with a radius outside 0 to 64, the default of 6 stands.
  if (rules)
    if (auto r = intOf(rules->value("castle", json::object()), "radius"); r && *r >= 0 && *r <= 64) radius = static_cast<int>(*r);
  std::string raw(static_cast<std::size_t>(W) * H, '\0');
  for (int r = 0; r < H; ++r)
    for (int k = 0; k < W; ++k) {
      // The cells this tile covers, inclusive. The last tile of a row or column may extend past
      // the box when the block does not divide it evenly.
      const int x0 = box[0] + k * block, y0 = box[1] + r * block, x1 = x0 + block - 1, y1 = y0 + block - 1;
      int occ = 0, full = 0;
      for (auto& c : castles) {
        // The area is a square reaching the radius to each side. With radius 6 a castle at x 100
        // spans 94 to 106, so a tile starting at 106 is touched and one starting at 107 is not.
        if (c.x + radius < x0 || c.x - radius > x1 || c.y + radius < y0 || c.y - radius > y1) continue;
        occ = mmOccupantIndex(c.rel);
        full = c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1 ? 0x40 : 0;
        break;
      }
      // Bits 0 to 2 hold the ground, 3 to 5 the occupant and bit 6 the castle mark. Trees (2) held
      // by the asker (1) on the castle's own tile give 2 + 8 + 64 = 74.
      raw[static_cast<std::size_t>(r) * W + k] = static_cast<char>(ground[static_cast<std::size_t>(r) * W + k] | occ << 3 | full);
    }
  data["tiles"] = {{"block", block}, {"x0", box[0]}, {"y0", box[1]}, {"w", W}, {"h", H}, {"data", stdBase64(raw)}};
  return {std::move(data), "", ""};
}

// ---- scripting ----

bool WorldServer::faultMinimap(const std::string& fault, int times) {
  // An unknown name or a count below 1 returns false and leaves a fault set earlier in place; a
  // valid call replaces it.
  static const std::set<std::string> known = {"unreadable", "bad_base64", "short", "w0", "w4097", "no_tiles"};
  if (!known.contains(fault) || times < 1) return false;
  std::lock_guard lk(impl_->mu);
  impl_->mmFault = fault;
  impl_->mmFaultTimes = times;
  return true;
}

// Switching the hold off takes the held messages by swap under the lock, so each leaves mmHeld
// once, and posts them after the lock is released. Switching it on leaves what is already held
// untouched.
void WorldServer::holdMinimap(bool on) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    impl_->mmHolding = on;
    if (!on) out.swap(impl_->mmHeld);
  }
  impl_->post(std::move(out));
}

// Spoils one answer in place and uses up one of the scripted times, even when the answer is an
// overview that has no grid to change. It changes the fields faultMinimap writes under the mutex
// but does not lock, so the caller must hold it.
void WorldServer::Impl::minimapFaultL(json& data) {
  if (mmFaultTimes <= 0) return;
  // Copied first, because the last use clears mmFault before the name is compared.
  const std::string f = mmFault;
  if (--mmFaultTimes == 0) mmFault.clear();
  if (f == "unreadable") {
    data = json::array({"not", "a", "minimap"});
    return;
  }
  if (f == "no_tiles") {
    data.erase("tiles");
    return;
  }
  auto t = data.find("tiles");
  if (t == data.end()) return;  // an overview has no grid to spoil
  if (f == "bad_base64") (*t)["data"] = "@@not*base64@@";
  if (f == "short") {
    // One byte fewer than w·h: the grid decodes, its length does not match.
    const int w = (*t)["w"].get<int>(), h = (*t)["h"].get<int>();
    (*t)["data"] = stdBase64(std::string(static_cast<std::size_t>(w) * h - 1, '\x01'));
  }
  // Only the stated width changes here; the data and "h" stay as built, so the width alone is out
  // of range.
  if (f == "w0") (*t)["w"] = 0;
  if (f == "w4097") (*t)["w"] = 4097;
}

}  // namespace qm::peer
