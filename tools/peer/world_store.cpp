// The world's side of the store: the order "inventory" gives the account's
// items with this world's use limits. The items and limits come from the
// fixture (inventory.json), the counts from the login side's store at the
// moment of the order. Members named "<key>_from_now" become the server's
// time in ms plus their value (returns' "at_from_now" becomes "at_ms").
#include "world_impl.h"

namespace qm::peer {

using json = nlohmann::json;

namespace {

// The fixture's relative times as server times of now.
void stampTimes(json& item, std::int64_t now) {
  if (auto n = item.find("next_at_from_now"); n != item.end()) {
    item["next_at"] = now + n->get<std::int64_t>();
    item.erase("next_at_from_now");
  }
  if (auto r = item.find("returns"); r != item.end() && r->is_object())
    if (auto l = r->find("list"); l != r->end() && l->is_array())
      for (auto& e : *l)
        if (auto a = e.find("at_from_now"); a != e.end() && a->is_number_integer()) {
          e["at_ms"] = now + a->get<std::int64_t>();
          e.erase("at_from_now");
        }
}

}  // namespace

WorldServer::Impl::PanelAnswer WorldServer::Impl::storeOpL(const Sock& s, const std::string& op, const json&) {
  PanelAnswer a;
  if (op != "inventory") return a;
  a.handled = true;
  const std::map<std::string, std::int64_t> held =
      opts.heldItems ? opts.heldItems(s.account) : std::map<std::string, std::int64_t>{};
  json out = inventoryDef ? *inventoryDef : json{{"period_days", 30}};
  json items = json::array();
  if (auto l = out.find("items"); l != out.end() && l->is_array())
    for (json item : *l) {
      if (!item.is_object()) continue;
      auto c = held.find(item.value("id", std::string()));
      item["count"] = c == held.end() ? 0 : c->second;
      stampTimes(item, opts.now());
      items.push_back(std::move(item));
    }
  out["items"] = std::move(items);
  a.data = std::move(out);
  return a;
}

}  // namespace qm::peer
