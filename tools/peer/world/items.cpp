// The world's side of using held items. The Vision Orb: "item_use"
// {"item": "vision_orb", "on_spot": true, "x", "y"} takes one orb from the
// account, counts a use in this world's window (refused once the uses of
// inventory.json's "limit" are spent) and reveals the square of "orb_radius"
// around the cell for "orb_hours": its cells join the player's sight, so the
// next view of them shows what stands there. The answer is the inventory.
#include "world/impl.h"

#include <algorithm>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t itemInt(const json& o, const char* k, std::int64_t def = 0) {
  auto it = o.find(k);
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : def;
}

}  // namespace

void WorldServer::Impl::countItemUsesL(const Sock& s, json& item) {
  const auto u = itemUses.find({s.world, s.account});
  if (u == itemUses.end()) return;
  const auto n = u->second.find(item.value("id", std::string()));
  if (n == u->second.end() || n->second == 0) return;
  item["used"] = itemInt(item, "used") + n->second;
  if (const std::int64_t limit = itemInt(item, "limit", -1); limit >= 0)
    item["left"] = std::max<std::int64_t>(0, limit - itemInt(item, "used"));
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::orbUseL(const Sock& s, const json& order) {
  PanelAnswer a;
  a.handled = true;
  auto refuse = [&](const char* code, const char* message) {
    a.code = code;
    a.message = message;
    return a;
  };
  const WorldMap& map = mapOf(s.world);
  if (std::string bad = badField(order, {{"on_spot", Field::flag}}); !bad.empty()) return PanelAnswer::malformed(bad);
  auto x = order.find("x"), y = order.find("y");
  if (!boolOf(order, "on_spot") || x == order.end() || y == order.end() || !x->is_number_integer() ||
      !y->is_number_integer())
    return refuse("bad_spot", "world: a Vision Orb is used on a cell (x, y)");
  const std::int64_t cx = x->get<std::int64_t>(), cy = y->get<std::int64_t>();
  if (cx < 0 || cy < 0 || cx >= map.width || cy >= map.height) return refuse("bad_spot", "world: that cell is not on the map");
  const json def = inventoryDef ? *inventoryDef : json::object();
  json orb = json::object();
  if (auto l = def.find("items"); l != def.end() && l->is_array())
    for (const auto& it : *l)
      if (it.is_object() && it.value("id", std::string()) == "vision_orb") orb = it;
  if (orb.empty() || orb.value("on_map", false) != true)
    return refuse("not_usable", "world: Vision Orbs cannot be used in this world");
  const auto held = opts.heldItems ? opts.heldItems(s.account) : std::map<std::string, std::int64_t>{};
  const auto have = held.find("vision_orb");
  if (have == held.end() || have->second < 1) return refuse("no_items", "world: you have no Vision Orb");
  countItemUsesL(s, orb);
  if (itemInt(orb, "limit", -1) == 0 || (itemInt(orb, "limit", -1) > 0 && itemInt(orb, "left") <= 0))
    return refuse("limit_reached", "world: you have used all your Vision Orbs for now");
  const int r = static_cast<int>(std::max<std::int64_t>(1, itemInt(def, "orb_radius", 12)));
  const std::int64_t hours = std::max<std::int64_t>(1, itemInt(def, "orb_hours", 48));
  if (opts.grantItem) opts.grantItem(s.account, "vision_orb", -1);
  ++itemUses[{s.world, s.account}]["vision_orb"];
  const std::int64_t now = opts.now();
  auto& seen = mapOf(s.world).reveals[s.account];
  std::erase_if(seen, [now](const WorldMap::Reveal& v) { return v.until <= now; });
  const int ix = static_cast<int>(cx), iy = static_cast<int>(cy);
  seen.push_back({{std::max(0, ix - r), std::max(0, iy - r), std::min(map.width - 1, ix + r),
                   std::min(map.height - 1, iy + r)},
                  now + hours * 3600 * 1000});
  PanelAnswer inv = storeOpL(s, "inventory", json::object());
  inv.data["revealed"] = {seen.back().area[0], seen.back().area[1], seen.back().area[2], seen.back().area[3]};
  return inv;
}

}  // namespace qm::peer

namespace qm::peer {

// The items a staff viewer sees on a player's profile: what the account
// holds, with this world's limits and the uses counted here.
json WorldServer::Impl::profileItemsL(const Sock& s, std::uint64_t account) {
  const auto held = opts.heldItems ? opts.heldItems(account) : std::map<std::string, std::int64_t>{};
  const json def = inventoryDef ? *inventoryDef : json::object();
  json items = json::array();
  std::int64_t total = 0;
  Sock them = s;
  them.account = account;
  if (auto l = def.find("items"); l != def.end() && l->is_array())
    for (json it : *l) {
      if (!it.is_object()) continue;
      const auto c = held.find(it.value("id", std::string()));
      const std::int64_t n = c == held.end() ? 0 : c->second;
      if (n <= 0) continue;
      countItemUsesL(them, it);
      items.push_back({{"id", it.value("id", std::string())}, {"name", it.value("name", std::string())}, {"count", n},
                       {"limit", it.value("limit", -1)}, {"left", it.value("left", -1)}});
      total += n;
    }
  return {{"items", items}, {"total", total}};
}

// "admin_item" {"to_id", "item", "n"}: gives (n > 0) or takes (n < 0) items
// of a player, only for a staff member with the full right who signs in with
// two factors; a take never goes below zero. Every grant is written in the
// world's staff log under the staff member's name.
WorldServer::Impl::PanelAnswer WorldServer::Impl::adminItemL(const Sock& s, const json& order) {
  PanelAnswer a;
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  if (!staffMay(s.who, s.world, kSuperAdminOnly))
    return refuse("forbidden", "world: only staff with the full right and two-factor sign-in may grant items");
  if (std::string bad = badField(order, {{"to_id", Field::whole}, {"item", Field::text}, {"n", Field::whole}}); !bad.empty())
    return PanelAnswer::malformed(bad);
  auto to = intOf(order, "to_id");
  if (!to || *to <= 0 || !players.contains({s.world, static_cast<std::uint64_t>(*to)}))
    return refuse("not_found", "world: there is no such player in this world");
  const std::string item = textOf(order, "item");
  bool known = false;
  if (inventoryDef)
    if (auto l = inventoryDef->find("items"); l != inventoryDef->end() && l->is_array())
      for (const auto& it : *l) known = known || (it.is_object() && it.value("id", std::string()) == item);
  if (!known) return refuse("unknown_item", "world: there is no such item");
  // Any whole number a client sends is compared as it is: no abs(), which
  // has no answer for the lowest 64-bit value.
  const std::optional<std::int64_t> n = intOf(order, "n");
  if (!n || *n == 0 || *n < -100000 || *n > 100000) return refuse("bad_n", "world: give or take 1 to 100000 at a time");
  const std::int64_t count = *n;
  const auto account = static_cast<std::uint64_t>(*to);
  const auto held = opts.heldItems ? opts.heldItems(account) : std::map<std::string, std::int64_t>{};
  const auto have = held.find(item);
  const std::int64_t now = have == held.end() ? 0 : have->second;
  if (now + count < 0) return refuse("not_enough", "world: the player does not hold that many");
  if (opts.grantItem) opts.grantItem(account, item, count);
  staffItemLog.push_back({{"at", opts.now()}, {"world", s.world}, {"by", s.who.username}, {"to_id", account},
                          {"item", item}, {"n", count}});
  a.data = {{"item", item}, {"count", now + count}};
  return a;
}

}  // namespace qm::peer
