// The fleet's triggers and hand starts as staff steer them: "spin/estimate"
// (a machine's monthly price from fleet-spin.json's price table; an unknown
// machine type has no price), "spin/config" (a machine category's trigger,
// default machine and budget, saved whole) and "spin/now" (one machine of
// the saved default size, refused without a package, over the budget or the
// Max, or while a start settles; otherwise an "auto" machine appears in the
// machine list and the category settles). The guard of fleet/scaling.cpp has
// checked full staff rights and two-factor sign-in; a refusal changes
// nothing and a change notes who made it.
#include <cmath>
#include <string>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// A missing field, null or text reads as 0. The money checks rely on this: a budget or Max that is
// absent counts as 0 and so refuses the start.
double num(const json& o, const char* k) {
  const json v = o.is_object() ? o.value(k, json()) : json();
  return v.is_number() ? v.get<double>() : 0;
}

bool wholeFrom(const json& b, const char* k, std::int64_t lo, std::int64_t hi) {
  return wholeIn(b.value(k, json()), lo, hi);
}

// Finds a category only if its kind is "machines", so the key of another kind of category is
// answered like an unknown one. The pointer leads into the caller's array, so writes through it
// change the shared state, and it holds only while no element is added or removed.
json* categoryOf(json& categories, const json& key) {
  if (!key.is_string()) return nullptr;
  for (json& c : categories)
    if (c.is_object() && c.value("key", "") == key.get<std::string>() && c.value("kind", "") == "machines") return &c;
  return nullptr;
}

// The price of a machine as the provider would bill it, or why not known.
json estimate(Peer::Impl& p, const json& b) {
  // The order decides which source wins: a price by hand, then the free allowance, then the table.
  // A hand price of 0 does not count as a price and falls through to the next source.
  const json hand = b.value("cost_usd", json());
  if (hand.is_number() && hand.get<double>() > 0)
    return {{"known", true}, {"usd", hand.get<double>()}, {"source", "manual"}};
  if (b.value("free", false) == true) return {{"known", true}, {"usd", 0}, {"source", "free allowance"}};
  const json shape = b.value("shape", json());
  if (!shape.is_string() || shape.get<std::string>().empty())
    return {{"known", false}, {"why", "no machine type is chosen"}};
  // The table is read again for each estimate that gets this far. A file that cannot be read
  // becomes an empty object, which ends as "no price" below instead of as an error.
  json table = readJson(p.opts.fixtures + "/fleet-spin.json").value_or(json::object());
  const json prices = table.is_object() ? table.value("prices", json::object()) : json::object();
  const json price = prices.is_object() ? prices.value(shape.get<std::string>(), json()) : json();
  // Answered as not known rather than as 0, because 0 would pass the money checks in startNow as
  // if the machine were free.
  if (!price.is_object())
    return {{"known", false}, {"why", "Oracle publishes no price for " + shape.get<std::string>()}};
  // Each size is multiplied by its unit price and the sum is rounded to cents. With made-up
  // prices, 2 OCPUs at 7.20, 12 GB of memory at 1.10 and 50 GB of disk at 0.02552 give 14.40 +
  // 13.20 + 1.276 = 28.876, answered as 28.88.
  const double usd = num(b, "ocpus") * num(price, "ocpu_usd") + num(b, "ram_gb") * num(price, "ram_gb_usd") +
                     num(b, "disk_gb") * num(price, "disk_gb_usd");
  return {{"known", true}, {"usd", std::round(usd * 100) / 100}, {"source", "oracle estimate"}};
}

// Runs every check before the first write, so a refusal leaves the category as it was. It returns
// true on each path, since by then the response has been written.
bool saveConfig(httplib::Response& res, json& categories, const json& b, const std::string& who) {
  json* cat = categoryOf(categories, b.value("type", json()));
  if (!cat) return refuse(res, 404, "no_category", "There is no such machine category.", "type"), true;
  if (!wholeFrom(b, "percent", 1, 100))
    return refuse(res, 400, "bad_percent", "The percent is a whole number from 1 to 100.", "percent"), true;
  if (!wholeFrom(b, "minutes", 1, 1440))
    return refuse(res, 400, "bad_minutes", "The minutes are a whole number from 1 to 1440.", "minutes"), true;
  if (!wholeFrom(b, "in_minutes", 5, 1440))
    return refuse(res, 400, "bad_in_minutes", "The minutes of taking back are 5 or more.", "in_minutes"), true;
  for (const char* k : {"in_percent", "keep_machines", "grow_step_gb", "max_disk_gb", "resize_step", "max_ocpus",
                        "ocpus", "ram_gb", "disk_gb"})
    if (!wholeFrom(b, k, 0, 100000))
      return refuse(res, 400, "bad_number", std::string("The ") + k + " is a whole number of 0 or more.", k), true;
  const json action = b.value("action", json());
  const std::string key = cat->value("key", "");
  // Each category has one action of its own besides "notify", which all of them accept. "deploy"
  // is therefore refused for "sql", which takes "grow_disk", and for "monitor", which takes
  // "resize".
  const std::string own = key == "sql" ? "grow_disk" : key == "monitor" ? "resize" : "deploy";
  if (!action.is_string() || (action != "notify" && action != own))
    return refuse(res, 400, "bad_action", "That action is not one of this category's.", "action"), true;
  // A budget of 0 can be saved, but startNow then refuses to start a machine in this category.
  const json budget = b.value("budget_usd", json());
  if (!budget.is_number() || !std::isfinite(budget.get<double>()) || budget.get<double>() < 0)
    return refuse(res, 400, "bad_budget", "The budget is a number of dollars of 0 or more.", "budget_usd"), true;
  // The price by hand is optional: absent or null means there is none.
  const json hand = b.value("cost_usd", json());
  if (!hand.is_null() && (!hand.is_number() || hand.get<double>() < 0))
    return refuse(res, 400, "bad_cost", "The price by hand is a number of dollars of 0 or more.", "cost_usd"), true;
  for (const char* k : {"enabled", "free", "ignore_login", "scale_in"})
    if (!b.value(k, json()).is_boolean())
      return refuse(res, 400, "bad_switch", std::string("The ") + k + " is true or false.", k), true;
  // Empty text passes here. Without a hand price or the free switch, estimate then has no price
  // for the saved machine and startNow refuses it.
  if (!b.value("shape", json()).is_string())
    return refuse(res, 400, "bad_shape", "The machine type is text.", "shape"), true;

  json cfg = json::object();
  // Indexing a const json needs the key to exist. A field added to this list therefore also needs
  // a check above that refuses the body when it is absent.
  for (const char* k : {"enabled", "percent", "minutes", "action", "shape", "ocpus", "ram_gb", "disk_gb", "free",
                        "ignore_login", "scale_in", "grow_step_gb", "max_disk_gb", "resize_step", "max_ocpus",
                        "in_percent", "in_minutes", "keep_machines"})
    cfg[k] = b[k];
  // The config is built from an empty object, so leaving the hand price out of the body removes
  // one saved earlier.
  if (hand.is_number()) cfg["cost_usd"] = hand;
  cfg["set_by"] = who;
  (*cat)["config"] = cfg;
  (*cat)["budget_usd"] = budget;
  // The saved machine's price is what the settings say now.
  const json est = hand.is_number() && hand.get<double>() > 0
                       ? json{{"known", true}, {"usd", hand}, {"source", "manual"}}
                       : json();
  if (!est.is_null()) {
    (*cat)["estimate_known"] = true;
    (*cat)["estimate_usd"] = est["usd"];
    (*cat)["estimate_source"] = "manual";
  }
  reply(res, {{"ok", true}});
  return true;
}

// Checks everything before it touches the machine list or the category. The record was made by the
// caller just before this call, so its Max and projected cost are those from before the new
// machine.
bool startNow(Peer::Impl& p, httplib::Response& res, json& categories, json& machines, const json& record,
              const json& b, const std::string& who) {
  json* cat = categoryOf(categories, b.value("type", json()));
  if (!cat) return refuse(res, 404, "no_category", "There is no such machine category.", "type"), true;
  if (cat->value("package_known", false) != true)
    return refuse(res, 409, "no_package", "This category has no package, so no machine can be set up for it."), true;
  // Set at the end of a successful start, so a second request straight after the first is refused
  // here.
  if (cat->value("settling", false) == true)
    return refuse(res, 409, "settling", "A spin-up of this category is still settling: wait until it reports."), true;
  const json cfg = cat->value("config", json::object());
  // The price comes from the saved config, not from the request, which carries only the category.
  const json est = estimate(p, cfg.is_object() ? cfg : json::object());
  if (est.value("known", false) != true)
    return refuse(res, 409, "no_price", "The saved machine's price is not known, so the money check refuses it."), true;
  const double price = num(est, "usd"), budget = num(*cat, "budget_usd"), cost = num(*cat, "category_cost_usd");
  // Half a cent of slack lets a sum equal to the budget pass despite floating-point error. With a
  // budget of 50 and a cost of 30, a machine of 20 is accepted, while one of 20.01 makes 50.01 and
  // is refused.
  if (budget <= 0 || cost + price > budget + 0.005)
    return refuse(res, 409, "over_budget", "The category's cost plus the new machine is over its budget."), true;
  // The projected cost covers all categories and what the fleet costs outside them, so a start
  // inside its own budget can still fail here: 80 projected plus 25 is over a Max of 100.
  const double max = num(record, "max_usd"), projected = num(record, "projected_usd");
  if (max <= 0 || projected + price > max + 0.005)
    return refuse(res, 409, "over_max", "The fleet's projected cost plus the new machine is over the overall Max."), true;

  if (!machines.is_object()) machines = json::object();
  // A missing list is created as null by the indexing and then made an array, so the first machine
  // can be added to an empty record.
  json& list = machines["machines"];
  if (!list.is_array()) list = json::array();
  const std::string key = cat->value("key", "");
  const std::string cls = key == "general" ? "General Services Machine"
                          : key == "sql"   ? "SQL Machine"
                          : key == "monitor" ? "Monitoring Machine"
                                             : "World Machine";
  // Counts every machine in the list, not just the automatic ones: with seven listed, the new one
  // is "m-auto-8".
  const int n = static_cast<int>(list.size()) + 1;
  list.push_back({{"key", "m-auto-" + std::to_string(n)},
                  {"name", "qm-" + key + "-auto-" + std::to_string(n)},
                  {"class", cls},
                  {"auto", true},
                  {"online", false},
                  {"state", "provisioning"},
                  {"shape", cfg.value("shape", "")},
                  {"cores", cfg.value("ocpus", 0)},
                  {"ram_gb", cfg.value("ram_gb", 0)},
                  {"disk_gb", cfg.value("disk_gb", 0)},
                  {"capacity_pct", -1},
                  {"cost_known", true},
                  {"cost_usd", price},
                  {"started_by", who}});
  (*cat)["settling"] = true;
  (*cat)["category_cost_usd"] = cost + price;
  (*cat)["held"] = "a spin-up is settling";
  // The category's cost now includes the new machine, and the fleet's projected cost is summed
  // from the categories, so the next start is checked against both raised figures.
  reply(res, {{"ok", true}, {"machine", list.back()}});
  return true;
}

}  // namespace

// Returns false only when the request is not one of these three, so the caller can go on; true
// means that an answer has been written. The categories and machines belong to the caller and are
// changed in place.
bool adminFleetSpinWrites(Peer::Impl& p, adminReq& r, json& categories, json& machines, const json& record) {
  const std::string what = r.seg.size() == 2 ? r.seg[1] : std::string();
  if (r.method != "POST" || (what != "estimate" && what != "config" && what != "now")) return false;
  std::optional<json> b;
  // The fields have the same names as in a saved config, which lets estimate serve both this
  // request and the price check of a start.
  if (what == "estimate")
    b = adminBody(r, {{"shape", kText}, {"ocpus", kWhole}, {"ram_gb", kWhole}, {"disk_gb", kWhole}, {"free", kFlag},
                      {"cost_usd", kNumber}});
  else if (what == "config")
    b = adminBody(r, {{"type", kText},          {"enabled", kFlag},      {"percent", kWhole},     {"minutes", kWhole},
                      {"action", kText},        {"shape", kText},        {"ocpus", kWhole},       {"ram_gb", kWhole},
                      {"disk_gb", kWhole},      {"free", kFlag},         {"ignore_login", kFlag}, {"budget_usd", kNumber},
                      {"scale_in", kFlag},      {"grow_step_gb", kWhole}, {"max_disk_gb", kWhole}, {"resize_step", kWhole},
                      {"max_ocpus", kWhole},    {"in_percent", kWhole},  {"in_minutes", kWhole},  {"keep_machines", kWhole},
                      {"cost_usd", kNumber}});
  else
    b = adminBody(r, {{"type", kText}});
  if (!b) return true;
  if (!b->is_object()) return refuse(r.res, 400, "bad_body", "The body is an object."), true;
  if (what == "estimate") return reply(r.res, estimate(p, *b)), true;
  if (what == "config") return saveConfig(r.res, categories, *b, r.me.username);
  return startNow(p, r.res, categories, machines, record, *b, r.me.username);
}

}  // namespace qm::peer
