// A world's item settings under "worlds/<id>/items": GET them, POST the
// world's own numbers (every item's uses and days for a regular player and a
// world member, members only, the Vision Orb), "follow" (keep them current
// with the global new-world defaults) and "sync-global" (bring them current
// once). The record ({"catalog", "period_days", "orb_radius", "orb_hours",
// "orb_radius_default", "orb_hours_default"}) and "items_follow" live in the
// world's console state, so "worlds/<id>" shows them. Any staff role in the
// world reads; its Server Admin (or a super administrator) changes them, with
// two-factor sign-in (the guard's). The catalogue and the defaults come from
// inventory.json, each world's own numbers from world-items.json.
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kMostUses = 100000;
constexpr std::int64_t kMostDays = 366;
constexpr std::int64_t kMostOrbTiles = 60;
constexpr std::int64_t kMostOrbHours = 720;

struct itemsBook {
  json catalog = json::array();  // {"id", "name", "text", "category"} in inventory.json's order
  std::int64_t period = 30;      // the standard days of a limit
  std::int64_t orbRadius = 12, orbHours = 48;
};

std::int64_t whole(const json& o, const char* k, std::int64_t def) {
  auto it = o.is_object() ? o.find(k) : o.end();
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : def;
}

const json* defaultOf(Peer::Impl& p, const std::string& id) {
  for (const json& d : p.itemDefaults)
    if (str(d, "id") == id) return &d;
  return nullptr;
}

// The standards of one entry, from the global defaults.
void standardsInto(Peer::Impl& p, json& entry) {
  const json* d = defaultOf(p, str(entry, "id"));
  const json none = json::object();
  const json& def = d ? *d : none;
  entry["default"] = whole(def, "limit", 0);
  entry["premium_default"] = whole(def, "premium", whole(def, "limit", 0));
  entry["days_default"] = whole(def, "days", 0);
  entry["premium_days_default"] = whole(def, "premium_days", 0);
}

// The world's numbers of every item become the global defaults'.
void bringCurrent(Peer::Impl& p, json& rec) {
  for (json& e : rec["catalog"]) {
    const json* d = defaultOf(p, str(e, "id"));
    if (!d) continue;
    e["limit"] = whole(*d, "limit", 0);
    e["premium"] = whole(*d, "premium", whole(*d, "limit", 0));
    e["days"] = whole(*d, "days", 0);
    e["premium_days"] = whole(*d, "premium_days", 0);
    e["members_only"] = d->value("members_only", json(false)) == json(true);
  }
}

// A world's record as it is first made: the defaults, then the fixture's own numbers.
json seedRecord(Peer::Impl& p, const itemsBook& b, const json& own) {
  json rec = {{"catalog", json::array()},
              {"period_days", b.period},
              {"orb_radius", whole(own, "orb_radius", 0)},
              {"orb_hours", whole(own, "orb_hours", 0)},
              {"orb_radius_default", b.orbRadius},
              {"orb_hours_default", b.orbHours}};
  for (const json& c : b.catalog) {
    json e = c;
    standardsInto(p, e);
    rec["catalog"].push_back(std::move(e));
  }
  bringCurrent(p, rec);
  const json mine = own.value("items", json::object());
  for (json& e : rec["catalog"]) {
    const json& o = mine.is_object() ? mine.value(str(e, "id"), json::object()) : json::object();
    if (!o.is_object()) continue;
    for (auto& [k, v] : o.items())
      if (k == "limit" || k == "premium" || k == "days" || k == "premium_days" || k == "members_only") e[k] = v;
  }
  return rec;
}

// The world's record in its console state, made the first time.
json& recordOf(Peer::Impl& p, const itemsBook& b, const json& fixture, json& world) {
  json& admin = worldAdminState(world);
  if (!admin["items"].is_object()) {
    const json own = fixture.value(str(world, "id"), json::object());
    admin["items"] = seedRecord(p, b, own.is_object() ? own : json::object());
    admin["items_follow"] = own.is_object() && own.value("follow", json(false)) == json(true);
  }
  return admin["items"];
}

// What the login server refuses of a body of the world's own numbers; empty
// when it takes it.
std::string badNumbers(const json& body, const json& catalog) {
  std::set<std::string> ids;
  for (const json& e : catalog) ids.insert(str(e, "id"));
  const std::pair<const char*, std::pair<std::int64_t, std::int64_t>> maps[] = {
      {"limits", {-1, kMostUses}}, {"premium_limits", {-1, kMostUses}}, {"days", {1, kMostDays}},
      {"premium_days", {1, kMostDays}}};
  for (const auto& [key, range] : maps) {
    const json& m = body.value(key, json());
    if (!m.is_object()) return fmt::format("Send \"{}\" as an object of item ids.", key);
    for (const std::string& id : ids)
      if (!m.contains(id)) return fmt::format("\"{}\" has no number for {}.", key, id);
    for (auto& [id, v] : m.items()) {
      if (!ids.count(id)) return fmt::format("There is no item {:?} in this world.", id);
      if (!wholeIn(v, range.first, range.second))
        return fmt::format("\"{}\" of {} is a whole number from {} to {}.", key, id, range.first, range.second);
    }
  }
  const json& only = body.value("members_only", json::object());
  if (!only.is_object()) return "Send \"members_only\" as an object of item ids.";
  for (auto& [id, v] : only.items()) {
    if (!ids.count(id)) return fmt::format("There is no item {:?} in this world.", id);
    if (!v.is_boolean()) return "\"members_only\" holds true or false.";
  }
  if (!wholeIn(body.value("orb_radius", json()), 0, kMostOrbTiles))
    return "\"orb_radius\" is a whole number from 0 (the standard) to 60.";
  if (!wholeIn(body.value("orb_hours", json()), 0, kMostOrbHours))
    return "\"orb_hours\" is a whole number from 0 (the standard) to 720.";
  return {};
}

bool worldItems(Peer::Impl& p, const itemsBook& b, const json& fixture, adminReq& r, json& world) {
  if (r.seg.size() < 3 || r.seg.size() > 4) return false;
  const std::string& id = r.seg[1];
  const std::string what = r.seg.size() == 4 ? r.seg[3] : "";
  if (what != "" && what != "follow" && what != "sync-global") return false;
  json& rec = recordOf(p, b, fixture, world);
  json& admin = worldAdminState(world);
  if (r.method == "GET" && what.empty())
    return reply(r.res, {{"items", rec}, {"items_follow", admin.value("items_follow", json(false))}}), true;
  if (r.method != "POST") return false;
  if (!mayChangeWorld(r.me, id))
    return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its items."), true;
  const auto body = what == "follow"        ? adminBody(r, {{"follow", kFlag}})
                    : what == "sync-global" ? adminBody(r, {})
                                            : adminBody(r, {{"limits", kObject},
                                                            {"premium_limits", kObject},
                                                            {"days", kObject},
                                                            {"premium_days", kObject},
                                                            {"members_only", kObject},
                                                            {"orb_radius", kWhole},
                                                            {"orb_hours", kWhole}});
  if (!body) return true;
  if (what == "follow") {
    const json& f = body->value("follow", json());
    if (!f.is_boolean()) return refuse(r.res, 400, "bad_value", "Send \"follow\": true or false.", "follow"), true;
    admin["items_follow"] = f;
    // A world that keeps current is current from now on.
    if (f.get<bool>()) bringCurrent(p, rec);
    return reply(r.res, {{"items", rec}, {"items_follow", f}}), true;
  }
  // The numbers are the running world's.
  if (adminWorldRecord(p, world).value("online", false) != true)
    return refuse(r.res, 503, "world_offline", "The world does not answer now."), true;
  if (what == "sync-global") {
    bringCurrent(p, rec);
    return reply(r.res, {{"items", rec}, {"items_follow", admin.value("items_follow", json(false))}}), true;
  }
  if (admin.value("items_follow", json(false)) == json(true))
    return refuse(r.res, 409, "items_follow",
                  "This world keeps its item settings current with the global defaults; switch that off first."),
           true;
  if (auto why = badNumbers(*body, rec["catalog"]); !why.empty()) return refuse(r.res, 400, "bad_value", why), true;
  const json& only = (*body)["members_only"];
  for (json& e : rec["catalog"]) {
    const std::string item = str(e, "id");
    e["limit"] = (*body)["limits"][item];
    e["premium"] = (*body)["premium_limits"][item];
    e["days"] = (*body)["days"][item];
    e["premium_days"] = (*body)["premium_days"][item];
    e["members_only"] = only.is_object() && only.value(item, json(false)) == json(true);
  }
  rec["orb_radius"] = (*body)["orb_radius"];
  rec["orb_hours"] = (*body)["orb_hours"];
  return reply(r.res, {{"items", rec}, {"items_follow", false}}), true;
}

}  // namespace

void adminItemDefaultsSaved(Peer::Impl& p) {
  auto list = p.worlds.find("worlds");
  if (list == p.worlds.end() || !list->is_array()) return;
  for (json& w : *list) {
    json& admin = worldAdminState(w);
    if (!admin["items"].is_object()) continue;
    for (json& e : admin["items"]["catalog"]) standardsInto(p, e);
    if (admin.value("items_follow", json(false)) == json(true)) bringCurrent(p, admin["items"]);
  }
}

void adminWorldItemsRoutes(Peer::Impl& p) {
  auto b = std::make_shared<itemsBook>();
  json fixture = json::object();
  if (auto inv = readJson(p.opts.fixtures + "/inventory.json"); inv && inv->is_object()) {
    if (const std::int64_t d = whole(*inv, "period_days", 0); d > 0) b->period = d;
    b->orbRadius = whole(*inv, "orb_radius", b->orbRadius);
    b->orbHours = whole(*inv, "orb_hours", b->orbHours);
    p.itemDefaults = json::array();
    for (const json& it : inv->value("items", json::array())) {
      if (!it.is_object() || str(it, "id").empty()) continue;
      b->catalog.push_back(
          {{"id", str(it, "id")}, {"name", str(it, "name")}, {"text", str(it, "text")}, {"category", str(it, "category")}});
      p.itemDefaults.push_back({{"id", str(it, "id")},
                                {"limit", whole(it, "limit", 0)},
                                // A member's numbers are the inventory's "other" ones, as the
                                // staff items overview reads them.
                                {"premium", whole(it, "other_limit", whole(it, "limit", 0))},
                                {"days", whole(it, "days", 0)},
                                {"premium_days", whole(it, "other_days", 0)},
                                {"members_only", it.value("members_only", json(false)) == json(true)}});
    }
  }
  if (auto f = readJson(p.opts.fixtures + "/world-items.json"); f && f->is_object() && (*f)["worlds"].is_object())
    fixture = (*f)["worlds"];
  // Every world's record is made at once, so that "worlds/<id>" shows it
  // before its own route is asked.
  if (auto list = p.worlds.find("worlds"); list != p.worlds.end() && list->is_array())
    for (json& w : *list) recordOf(p, *b, fixture, w);
  p.adminWorldRoutes["items"] = [b, fixture](Peer::Impl& p, adminReq& r, json& world) {
    return worldItems(p, *b, fixture, r, world);
  };
}

}  // namespace qm::peer
