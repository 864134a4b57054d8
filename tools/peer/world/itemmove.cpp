// Items used on the map ("item_use" with "on_spot"): a Move Building item
// moves one of the asker's movable buildings, a Terraform Tool one tree,
// ore or berry bush, each to a free visible cell of the same castle area.
// The world checks the site again (the castle's free ring for buildings),
// the item's count, limit and uses left in the period, then lowers them and
// answers with the new inventory record.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t imNum(const json& j, const char* key) { return intOf(j, key).value_or(0); }

}  // namespace

std::optional<WorldServer::Impl::PanelAnswer> WorldServer::Impl::itemMoveL(const Sock& s, const json& order) {
  const std::string item = textOf(order, "item");
  if (item != "move_building" && item != "terraform_tool") return std::nullopt;
  PanelAnswer a;
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  auto on = order.find("on_spot");
  if (on == order.end() || !on->is_boolean() || !on->get<bool>())
    return refuse("bad_order", "world: this item is used on the map");
  if (ItemCheck c = itemCheckL(s, item); !c.code.empty()) return refuse(c.code.c_str(), c.message);

  WorldMap& map = mapOf(s.world);
  const auto mine = static_cast<std::int64_t>(s.account);
  auto x = intOf(order, "x"), y = intOf(order, "y"), tx = intOf(order, "to_x"), ty = intOf(order, "to_y");
  if (!x || !y || !tx || !ty || *tx < 0 || *ty < 0 || *tx >= map.width || *ty >= map.height)
    return refuse("bad_target", "world: that cell is outside the map");
  const bool building = item == "move_building";
  json* obj = nullptr;
  for (auto& [eid, e] : map.entities)
    if (imNum(e, "x") == *x && imNum(e, "y") == *y && textOf(e, "class") == (building ? "building" : "nature"))
      obj = &e;
  if (!obj) return refuse("not_found", "world: there is nothing to move there");
  if (building) {
    if (imNum(*obj, "owner") != mine) return refuse("forbidden", "world: that building is not yours");
    if (!obj->value("movable", false)) return refuse("not_movable", "world: that building cannot be moved");
  } else {
    static const std::set<std::int64_t> movable = {1, 186, 187, 188};
    if (!movable.contains(imNum(*obj, "type"))) return refuse("not_movable", "world: that cannot be moved");
  }
  if (!seesL(map, s, {{"x", *tx}, {"y", *ty}, {"owner", 0}, {"class", "nature"}}))
    return refuse("unseen", "world: you cannot see that cell");
  for (const auto& [eid, e] : map.entities)
    if (imNum(e, "x") == *tx && imNum(e, "y") == *ty) return refuse("occupied", "world: that cell is taken");
  // Both cells in the area of the same castle of the asker's: the lowest id, as the world picks it.
  const json book = bookOfL(s.world);
  const std::int64_t radius = imNum(memberOf(book, "castle"), "radius");
  auto castleOf = [&](std::int64_t cx, std::int64_t cy) -> const json* {
    for (const auto& [cid, c] : map.entities)
      if (textOf(c, "class") == "building" && imNum(c, "owner") == mine && map.castleTypes.contains(imNum(c, "type")) &&
          std::abs(imNum(c, "x") - cx) <= radius && std::abs(imNum(c, "y") - cy) <= radius)
        return &c;
    return nullptr;
  };
  const json *from = castleOf(*x, *y), *to = castleOf(*tx, *ty);
  if (!from || from != to) return refuse("outside_area", "world: that cell is outside the area of this castle");
  if (building) {
    // The castle keeps its free ring; the building's old cell counts as free.
    const std::int64_t need = imNum(memberOf(book, "castle"), "min_free_adjacent");
    const std::int64_t fx = imNum(*from, "x"), fy = imNum(*from, "y");
    if (need > 0 && std::max(std::abs(*tx - fx), std::abs(*ty - fy)) == 1) {
      std::int64_t free = 0;
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
          const std::int64_t cx = fx + dx, cy = fy + dy;
          if ((!dx && !dy) || (cx == *tx && cy == *ty)) continue;
          bool taken = false;
          if (!(cx == *x && cy == *y))
            for (const auto& [eid, e] : map.entities)
              taken = taken || (imNum(e, "x") == cx && imNum(e, "y") == cy &&
                                (textOf(e, "class") == "building" || textOf(e, "class") == "nature"));
          free += !taken;
        }
      if (free < need) return refuse("free_ring", fmt::format("world: the castle needs {} free tiles round it", need));
    }
  }
  json moved = *obj;
  moved["x"] = *tx, moved["y"] = *ty;
  Changed c;
  applyChangeL(s.world, "update", moved, c);
  pendingPush.push_back(std::move(c));
  a.data = itemUsedL(s, item);
  return a;
}

WorldServer::Impl::ItemCheck WorldServer::Impl::itemCheckL(const Sock& s, const std::string& item) {
  // The item as the inventory shows it, with this period's uses taken off.
  json def;
  if (inventoryDef)
    if (auto l = inventoryDef->find("items"); l != inventoryDef->end() && l->is_array())
      for (const json& it : *l)
        if (it.is_object() && it.value("id", std::string()) == item) def = it;
  const std::map<std::string, std::int64_t> held =
      opts.heldItems ? opts.heldItems(s.account) : std::map<std::string, std::int64_t>{};
  const auto count = held.contains(item) ? held.at(item) : 0;
  const std::int64_t used = itemUses[{s.world, s.account}][item];
  const std::int64_t limit = imNum(def, "limit"), left = imNum(def, "left") - used;
  if (!def.is_object() || !def.value("on_map", false)) return {"not_found", "world: there is no such item"};
  if (count <= 0) return {"no_item", "world: you have none of this item"};
  if (limit == 0 || (limit > 0 && left <= 0)) return {"limit", "world: no uses of this item are left in this period"};
  return {};
}

json WorldServer::Impl::itemUsedL(const Sock& s, const std::string& item) {
  if (opts.grantItem) opts.grantItem(s.account, item, -1);
  const std::int64_t used = ++itemUses[{s.world, s.account}][item];
  PanelAnswer inv = storeOpL(s, "inventory", json::object());
  for (json& it : inv.data["items"])
    if (it.value("id", std::string()) == item && imNum(it, "limit") > 0) it["left"] = imNum(it, "left") - used;
  return std::move(inv.data);
}

}  // namespace qm::peer
