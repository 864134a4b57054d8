// The fleet's money and machines as staff see them: "scaling" (the
// categories with their budgets and costs, the machine-type offers, the
// overall Max and the fleet's projected cost), "spin/max" (sets the Max),
// "scaling/budget" (a category's budget; the answer is the whole record),
// "machines" (the machine list with its readings and the scaling types),
// "controller" and "standby" (their records as the controller page reads
// them). Every route needs full staff rights, reads too: no world role
// reaches the fleet; the guard adds two-factor sign-in for every change.
// Changes note who made them. The seeds are fixtures/fleet.json's.
#include <algorithm>
#include <cmath>
#include <memory>

#include "admin/admin.h"

namespace qm::peer {
namespace {

struct fleetState {
  bool made = false;
  json categories = json::array();
  json options = json::array();
  double maxUsd = 0;
  double otherUsd = 0;  // what the fleet costs outside the categories
  std::string maxSetBy;
  json machines = json::object();
  json controller = json::object();
  json standby = json::object();
};

double number(const json& o, const char* k) {
  const json v = o.is_object() ? o.value(k, json()) : json();
  return v.is_number() ? v.get<double>() : 0;
}

void makeState(Peer::Impl& p, fleetState& s) {
  if (s.made) return;
  s.made = true;
  json f = readJson(p.opts.fixtures + "/fleet.json").value_or(json::object());
  if (!f.is_object()) f = json::object();
  s.categories = f.value("categories", json::array());
  s.options = f.value("options", json::array());
  s.maxUsd = number(f, "max_usd");
  s.otherUsd = number(f, "other_usd");
  s.machines = f.value("machines", json::object());
  s.controller = f.value("controller", json::object());
  s.standby = f.value("standby", json::object());
}

json scalingRecord(const fleetState& s) {
  json cats = json::array();
  double projected = s.otherUsd;
  for (const json& c : s.categories) {
    json cat = c;
    const double budget = number(c, "budget_usd"), cost = number(c, "category_cost_usd");
    cat["category_room_usd"] = budget > 0 ? std::max(0.0, budget - cost) : 0.0;
    projected += cost;
    cats.push_back(cat);
  }
  json r = {{"categories", cats}, {"options", s.options}, {"max_usd", s.maxUsd}, {"projected_usd", projected}};
  if (!s.maxSetBy.empty()) r["max_set_by"] = s.maxSetBy;
  return r;
}

// A number of dollars of 0 or more, finite.
bool dollars(const json& v) { return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0; }

bool handleFleet(Peer::Impl& p, adminReq& r, fleetState& s) {
  makeState(p, s);
  const auto& seg = r.seg;
  const std::string path = seg.size() == 1 ? seg[0] : seg.size() == 2 ? seg[0] + "/" + seg[1] : std::string();
  if (r.method == "POST" && seg.size() == 2 && seg[0] == "spin" && seg[1] != "max")
    return adminFleetSpinWrites(p, r, s.categories, s.machines, scalingRecord(s));
  if (r.method == "GET") {
    if (path == "scaling") return reply(r.res, scalingRecord(s)), true;
    if (path == "machines") return reply(r.res, s.machines), true;
    if (path == "controller") return reply(r.res, s.controller), true;
    if (path == "standby") return reply(r.res, s.standby), true;
    return false;
  }
  if (r.method != "POST") return false;
  if (!seg.empty() && seg[0] == "machines") return adminFleetMachineWrites(p, r, s.machines);
  if (path != "spin/max" && path != "scaling/budget") return false;
  auto b = path == "spin/max" ? adminBody(r, {{"max_usd", kNumber}})
                              : adminBody(r, {{"category", kText}, {"usd", kNumber}});
  if (!b) return true;
  if (path == "spin/max") {
    const json v = b->value("max_usd", json());
    if (!dollars(v))
      return refuse(r.res, 400, "bad_max", "The Max is a number of dollars of 0 or more.", "max_usd"), true;
    s.maxUsd = v.get<double>();
    s.maxSetBy = r.me.username;
    reply(r.res, {{"ok", true}, {"max_usd", s.maxUsd}});
    return true;
  }
  const json key = b->value("category", json());
  const json usd = b->value("usd", json());
  if (!dollars(usd)) return refuse(r.res, 400, "bad_budget", "The budget is a number of dollars of 0 or more.", "usd"), true;
  for (json& c : s.categories)
    if (key.is_string() && c.value("key", "") == key.get<std::string>()) {
      c["budget_usd"] = usd;
      c["budget_set_by"] = r.me.username;
      reply(r.res, scalingRecord(s));
      return true;
    }
  return refuse(r.res, 404, "no_category", "There is no such category.", "category"), true;
}

}  // namespace

std::shared_ptr<fleetMoney> adminFleetScalingRoutes(Peer::Impl& p) {
  auto s = std::make_shared<fleetState>();
  auto handle = [s](Peer::Impl& pp, adminReq& r) { return handleFleet(pp, r, *s); };
  for (const char* area : {"scaling", "spin", "machines", "controller", "standby"}) p.adminAreas[area] = {fullRights, handle};
  auto money = std::make_shared<fleetMoney>();
  money->refused = [s, &p](adminReq& r, const std::string& category, double usd, const std::string& what) {
    makeState(p, *s);
    // A sum equal to the limit is inside it, as for a spin-up.
    constexpr double slack = 0.005;
    if (!category.empty()) {
      const json* cat = nullptr;
      for (const json& c : s->categories)
        if (c.is_object() && c.value("key", "") == category) cat = &c;
      const double budget = cat ? number(*cat, "budget_usd") : 0, cost = cat ? number(*cat, "category_cost_usd") : 0;
      if (budget <= 0 || cost + usd > budget + slack)
        return refuse(r.res, 409, "over_budget", "The category's cost plus " + what + " is over its budget."), true;
    }
    const double projected = number(scalingRecord(*s), "projected_usd");
    if (s->maxUsd <= 0)
      return refuse(r.res, 409, "no_max", "No overall Max is set, so nothing that costs money is made."), true;
    if (projected + usd > s->maxUsd + slack)
      return refuse(r.res, 409, "over_max", "The fleet's projected cost plus " + what + " is over the overall Max."),
             true;
    return false;
  };
  money->take = [s, &p](const std::string& category, double usd) {
    makeState(p, *s);
    for (json& c : s->categories)
      if (!category.empty() && c.is_object() && c.value("key", "") == category) {
        c["category_cost_usd"] = std::max(0.0, number(c, "category_cost_usd") + usd);
        return;
      }
    s->otherUsd = std::max(0.0, s->otherUsd + usd);
  };
  return money;
}

}  // namespace qm::peer
