// The items for staff under "items/": "overview" (every item of
// inventory.json with what a new world starts with and its counts over all
// the worlds, the rule book's standard, and each world with whether it has
// reported its counts and since when it counts), "defaults" (what a new
// world starts with: GET, POST the whole list) and "shop" (GET the shop's
// items with the purchases of every account counted by "period" and
// "world"; POST one item's price and who may buy it, which the players'
// shop then sells at). A super administrator only; writes need two-factor
// sign-in (the guard's). The counts come from inventory.json's "overview"
// block, the bought and carried numbers from the accounts' stores.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kItemsUses = 100000;
constexpr std::int64_t kItemsDays = 366;
constexpr std::int64_t kItemsShopPrice = 1000000000;
constexpr std::size_t kItemsPurchasesKept = 5000;
constexpr std::int64_t kItemsHourMs = 3600000;

struct itemsBook {
  json inventory = json::object();  // inventory.json
  json items = json::array();       // its items, then the shops' items it lacks
};

std::int64_t itemsWhole(const json& j, const char* k) {
  const auto it = j.is_object() ? j.find(k) : j.end();
  return j.is_object() && it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

const json& itemsList(const json& j, const char* k) {
  static const json none = json::array();
  const auto it = j.is_object() ? j.find(k) : j.end();
  return j.is_object() && it != j.end() && it->is_array() ? *it : none;
}

const json& itemsObject(const json& j, const char* k) {
  static const json none = json::object();
  const auto it = j.is_object() ? j.find(k) : j.end();
  return j.is_object() && it != j.end() && it->is_object() ? *it : none;
}

// What a new world starts with, kept with the store's settings; seeded from
// inventory.json's limits the first time.
json& itemDefaults(Peer::Impl& p, const itemsBook& b) {
  json& d = p.store["item_defaults"];
  if (d.is_object()) return d;
  d = json::object();
  for (const json& it : b.items) {
    const std::string id = str(it, "id");
    if (id.empty()) continue;
    const std::int64_t limit = itemsWhole(it, "limit");
    d[id] = {{"limit", limit},
             {"premium", it.contains("other_limit") ? itemsWhole(it, "other_limit") : limit},
             {"days", itemsWhole(it, "days")},
             {"premium_days", itemsWhole(it, "other_days")},
             {"members_only", false}};
  }
  return d;
}

// Every kept purchase of every account, oldest first, the last 5,000.
std::vector<const json*> keptPurchases(Peer::Impl& p) {
  std::vector<const json*> all;
  for (auto& [id, st] : p.stores)
    for (const json& one : st.purchases) all.push_back(&one);
  std::stable_sort(all.begin(), all.end(), [](const json* a, const json* b) { return itemsWhole(*a, "at") < itemsWhole(*b, "at"); });
  if (all.size() > kItemsPurchasesKept) all.erase(all.begin(), all.end() - kItemsPurchasesKept);
  return all;
}

json countsOf(const json& c) {
  return {{"given_admin", itemsWhole(c, "given_admin")}, {"given_quest", itemsWhole(c, "given_quest")},
          {"taken", itemsWhole(c, "taken")}, {"used", itemsWhole(c, "used")}};
}

json overview(Peer::Impl& p, const itemsBook& b) {
  const json& inv = b.inventory;
  const json& block = itemsObject(inv, "overview");
  const json& defaults = itemDefaults(p, b);
  const auto purchases = keptPurchases(p);
  json items = json::array();
  for (const json& it : b.items) {
    const std::string id = str(it, "id");
    const json& d = itemsObject(defaults, id.c_str());
    json row = {{"id", id}, {"name", str(it, "name")}, {"text", str(it, "text")}, {"category", str(it, "category")}};
    for (const char* k : {"limit", "premium", "days", "premium_days"}) row[k] = itemsWhole(d, k);
    row["members_only"] = d.value("members_only", false);
    row.update(countsOf(itemsObject(itemsObject(block, "counts"), id.c_str())));
    row["worlds"] = itemsWhole(itemsObject(itemsObject(block, "counts"), id.c_str()), "worlds");
    std::int64_t bought = 0, held = 0;
    for (const json* one : purchases)
      if (str(*one, "item") == id) bought += itemsWhole(*one, "n");
    for (auto& [acc, st] : p.stores)
      if (auto h = st.items.find(id); h != st.items.end()) held += h->second;
    row["given_buy"] = bought;
    row["held"] = held;
    items.push_back(std::move(row));
  }
  json worlds = json::array();
  for (const json& w : itemsList(p.worlds, "worlds")) {
    const std::string id = str(w, "id");
    const json& rep = itemsObject(itemsObject(block, "worlds"), id.c_str());
    json row = {{"id", id}, {"name", str(w, "name")}, {"reported", rep.value("reported", false)},
                {"since", itemsWhole(rep, "since")}, {"orb_radius", itemsWhole(rep, "orb_radius")},
                {"orb_hours", itemsWhole(rep, "orb_hours")}, {"items", json::array()}};
    // The world's own item settings (its console record), where it has
    // them; the new-world defaults for an item it does not list.
    std::map<std::string, const json*> own;
    for (const json& e : itemsList(itemsObject(itemsObject(itemsObject(w, "peer"), "admin"), "items"), "catalog"))
      if (e.is_object()) own[str(e, "id")] = &e;
    if (row["reported"] == true)
      for (const json& it : b.items) {
        const std::string iid = str(it, "id");
        const auto mine = own.find(iid);
        const json& d = mine != own.end() ? *mine->second : itemsObject(defaults, iid.c_str());
        json one = {{"name", str(it, "name")}, {"category", str(it, "category")}};
        for (const char* k : {"limit", "premium", "days", "premium_days"}) one[k] = itemsWhole(d, k);
        one.update(countsOf(itemsObject(itemsObject(rep, "counts"), iid.c_str())));
        std::int64_t bought = 0;
        for (const json* x : purchases)
          if (str(*x, "item") == iid && str(*x, "world") == id) bought += itemsWhole(*x, "n");
        one["given_buy"] = bought;
        one["held"] = 0;
        row["items"].push_back(std::move(one));
      }
    worlds.push_back(std::move(row));
  }
  return {{"items", items},
          {"standard",
           {{"version", itemsWhole(block, "version")},
            {"orb_radius", itemsWhole(inv, "orb_radius")},
            {"orb_hours", itemsWhole(inv, "orb_hours")},
            {"period_days", itemsWhole(inv, "period_days")}}},
          {"worlds", worlds}};
}

json defaultsView(Peer::Impl& p, const itemsBook& b) {
  json out = json::array();
  const json& d = itemDefaults(p, b);
  for (const json& it : b.items) {
    const std::string id = str(it, "id");
    json row = itemsObject(d, id.c_str());
    row["id"] = id;
    out.push_back(std::move(row));
  }
  return {{"items", out}};
}

// Why the login server would refuse a list of defaults; empty when it takes it.
std::string badDefaults(Peer::Impl& p, const itemsBook& b, const json& list) {
  if (!list.is_array()) return "The items are a list.";
  const json& d = itemDefaults(p, b);
  std::set<std::string> seen;
  for (const json& e : list) {
    if (!e.is_object() || !e.value("id", json()).is_string()) return "Each default is an object with an item id.";
    const std::string id = str(e, "id");
    const json* item = nullptr;
    for (const json& it : b.items)
      if (str(it, "id") == id) item = &it;
    if (!item) return "There is no item \"" + id + "\".";
    if (!seen.insert(id).second) return "An item stands twice: " + id + ".";
    if (!wholeIn(e.value("limit", json()), -1, kItemsUses) || !wholeIn(e.value("premium", json()), -1, kItemsUses))
      return id + ": a limit is -1 (none) or a whole number from 0 to 100,000.";
    if (!wholeIn(e.value("days", json()), 1, kItemsDays) || !wholeIn(e.value("premium_days", json()), 1, kItemsDays))
      return id + ": the days are a whole number from 1 to 366.";
    if (!e.value("members_only", json()).is_boolean()) return id + ": members_only is true or false.";
    // A grouped item's limit is the group's minutes: it is not set per item.
    const json& cur = itemsObject(d, id.c_str());
    if (!str(*item, "category").empty() &&
        (e["limit"] != cur.value("limit", json()) || e["premium"] != cur.value("premium", json())))
      return id + ": the limit of an item of a group is the group's.";
  }
  return {};
}

json* shopEntry(json& list, const std::string& id) {
  if (!list.is_array()) return nullptr;
  for (json& it : list)
    if (it.is_object() && str(it, "id") == id) return &it;
  return nullptr;
}

json shopView(Peer::Impl& p, std::int64_t fromMs, const std::string& world) {
  json items = json::array();
  const json& shop = itemsObject(p.store, "shop");
  for (const json& it : itemsList(shop, "*"))
    items.push_back({{"id", str(it, "id")}, {"name", str(it, "name")}, {"price", itemsWhole(it, "price")},
                     {"need_account", it.value("need_account", false)}, {"need_world", it.value("need_world", false)}});
  json breakdown = json::array();
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> sums;
  std::map<std::string, std::string> names;
  std::set<std::string> worldsSeen;
  json worlds = json::array();
  std::int64_t counted = 0;
  for (const json* one : keptPurchases(p)) {
    const std::string w = str(*one, "world"), id = str(*one, "item");
    if (!w.empty() && worldsSeen.insert(w).second) worlds.push_back(w);
    if (itemsWhole(*one, "at") < fromMs || (!world.empty() && w != world)) continue;
    ++counted;
    if (!sums.count(id)) order.push_back(id);
    sums[id].first += itemsWhole(*one, "n");
    sums[id].second += itemsWhole(*one, "total");
    names[id] = str(*one, "item_name");
  }
  for (const std::string& id : order)
    breakdown.push_back({{"item", id}, {"name", names[id]}, {"units", sums[id].first}, {"qmc", sums[id].second}});
  return {{"items", items}, {"breakdown", breakdown}, {"counted", counted}, {"worlds", worlds}};
}

bool itemsArea(Peer::Impl& p, const itemsBook& b, adminReq& r) {
  if (r.seg.size() != 2) return false;
  const std::string& what = r.seg[1];
  if (what == "overview") {
    if (r.method != "GET") return false;
    return reply(r.res, overview(p, b)), true;
  }
  if (what == "defaults") {
    if (r.method == "GET") return reply(r.res, defaultsView(p, b)), true;
    if (r.method != "POST") return false;
    auto body = adminBody(r, {{"items", kList}});
    if (!body) return true;
    const json list = body->value("items", json());
    if (std::string why = badDefaults(p, b, list); !why.empty())
      return refuse(r.res, 400, "bad_defaults", why, "items"), true;
    json& d = itemDefaults(p, b);
    for (const json& e : list)
      d[str(e, "id")] = {{"limit", e["limit"]},
                         {"premium", e["premium"]},
                         {"days", e["days"]},
                         {"premium_days", e["premium_days"]},
                         {"members_only", e["members_only"]}};
    // The worlds' item settings read the same defaults as their standards.
    for (json& e : p.itemDefaults)
      if (auto it = d.find(str(e, "id")); it != d.end())
        for (const char* k : {"limit", "premium", "days", "premium_days", "members_only"}) e[k] = (*it)[k];
    // Every world's standards follow, and the worlds that follow the
    // defaults take the new numbers.
    adminItemDefaultsSaved(p);
    return reply(r.res, defaultsView(p, b)), true;
  }
  if (what != "shop") return false;
  if (r.method == "GET") {
    const std::string period = r.req.has_param("period") ? r.req.get_param_value("period") : "all";
    std::int64_t from = 0;
    if (period == "24h") from = p.now() - 24 * kItemsHourMs;
    else if (period == "7d") from = p.now() - 7 * 24 * kItemsHourMs;
    else if (period == "30d") from = p.now() - 30 * 24 * kItemsHourMs;
    else if (period != "all")
      return refuse(r.res, 400, "bad_period", "The period is all, 24h, 7d or 30d.", "period"), true;
    return reply(r.res, shopView(p, from, r.req.get_param_value("world"))), true;
  }
  if (r.method != "POST") return false;
  auto body = adminBody(r, {{"item", kText}, {"price", kWhole}, {"need_account", kFlag}, {"need_world", kFlag}});
  if (!body) return true;
  const std::string id = str(*body, "item");
  json& shop = p.store["shop"];
  if (!shop.is_object() || !shopEntry(shop["*"], id))
    return refuse(r.res, 404, "unknown_item", "The shop has no such item.", "item"), true;
  if (!wholeIn(body->value("price", json()), 0, kItemsShopPrice))
    return refuse(r.res, 400, "bad_price", "A price is a whole number of QMC from 0 to 1,000,000,000.", "price"), true;
  for (const char* k : {"need_account", "need_world"})
    if (!body->value(k, json(false)).is_boolean())
      return refuse(r.res, 400, "bad_flag", std::string(k) + " is true or false.", k), true;
  // One price for the whole game: every list of the shop that sells the item.
  for (auto& [w, list] : shop.items())
    if (json* e = shopEntry(list, id)) {
      (*e)["price"] = (*body)["price"];
      (*e)["need_account"] = body->value("need_account", false);
      (*e)["need_world"] = body->value("need_world", false);
    }
  return reply(r.res, {{"ok", true}}), true;
}

}  // namespace

void adminItemsOverviewRoutes(Peer::Impl& p) {
  auto b = std::make_shared<itemsBook>();
  if (auto f = readJson(p.opts.fixtures + "/inventory.json"); f && f->is_object()) b->inventory = *f;
  // Every item of the game: the inventory's, then what the shops sell besides.
  std::set<std::string> ids;
  for (const json& it : itemsList(b->inventory, "items"))
    if (it.is_object() && !str(it, "id").empty() && ids.insert(str(it, "id")).second) b->items.push_back(it);
  for (const json& it : adminItemOverview(p))
    if (ids.insert(str(it, "id")).second) b->items.push_back({{"id", str(it, "id")}, {"name", str(it, "name")}, {"limit", -1}});
  p.adminAreas["items"] = {fullRights, [b](Peer::Impl& p, adminReq& r) { return itemsArea(p, *b, r); }};
}

}  // namespace qm::peer
