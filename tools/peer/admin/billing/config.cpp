// The billing configuration of the administrative interface: "billing/"
// settings (what is sold: the store's packs and account plans, world
// memberships, the refund limit and the phone rule), "billing/xsolla" (the
// payment service's keys, kept in memory only and never returned),
// "billing/processors" with its test and "billing/switch", and the free
// months under "premium/free-months", and "email-templates" with its preview
// and test. Full staff rights; writes two-factor
// sign-in (the guard). The seeds are fixtures/billing-config.json's.
#include <memory>
#include <regex>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// The fixed money rule: 100 QMC always costs $1.
constexpr std::int64_t kCentsPerQmc = 1;

// The configuration as the routes change it, made from the fixture (and the
// store's lists) on first use.
struct billingConfig {
  // Set on the first makeConfig call. From then on the fixture is not read again, so what the
  // routes save lasts as long as this object.
  bool made = false;
  json worlds = json::array();  // world memberships
  // A row is either here or in p.store, depending on its "enabled" flag at the last save.
  // takeSettings rebuilds both sides together.
  json offSale = json::object();  // "packs"/"accounts": the rows not on sale, as saved
  std::int64_t refundLimit = 3, refundWindow = 30;
  std::string phoneSales = "regions";
  json phoneRegions = json::array();
  // The payment service: the keys stay here and leave in no reply.
  std::string merchant, apiKey, secretKey, source = "none";
  // 0 stands for no project: the readiness tests ask for a value above 0, and the route takes 1 or
  // more.
  std::int64_t project = 0;
  bool sandbox = true;
  // Each client has an "id" and "rows". A row names its "processor", says whether it is "built",
  // and carries an "off" object while it is switched off.
  json clients = json::array();  // the processors' tables
  json freeMonths = json::object();
  // nextRule is the number the next new free-months rule gets. It only grows, so the id of a
  // deleted rule is not handed out again while the peer runs.
  std::int64_t tracked = 0, nextRule = 1;
  json mail = json::object();  // "settings", "defaults", "kinds"
};

// Each route calls this before it touches the configuration. A missing file or one that is not an
// object leaves an empty object, and the value() defaults below then fill each field.
void makeConfig(Peer::Impl& p, billingConfig& c) {
  if (c.made) return;
  c.made = true;
  json f = readJson(p.opts.fixtures + "/billing-config.json").value_or(json::object());
  if (!f.is_object()) f = json::object();
  const json st = f.value("settings", json::object());
  c.worlds = st.value("worlds", json::array());
  c.refundLimit = st.value("refund_limit", std::int64_t{3});
  c.refundWindow = st.value("refund_window_days", std::int64_t{30});
  c.phoneSales = st.value("phone_sales", std::string("regions"));
  c.phoneRegions = st.value("phone_regions", json::array());
  // The two keys are not read from the fixture, so the service counts as not ready until both have
  // been posted to "billing/xsolla".
  const json xs = f.value("xsolla", json::object());
  c.merchant = xs.value("merchant_id", std::string());
  c.project = xs.value("project_id", std::int64_t{0});
  c.sandbox = xs.value("sandbox", true);
  c.clients = f.value("processors", json::array());
  c.freeMonths = f.value("free_months", json::object());
  c.tracked = f.value("tracked", std::int64_t{0});
  c.mail = f.value("email_templates", json::object());
  // Moves nextRule past the highest number in use. With rules "r1" and "r4" it ends at 5; an id
  // such as "rx" parses as 0, gives 1 and changes nothing.
  for (const json& r : c.freeMonths.value("rules", json::array())) {
    const std::string id = r.value("id", std::string());
    if (id.size() > 1 && id[0] == 'r') c.nextRule = std::max<std::int64_t>(c.nextRule, std::atoll(id.c_str() + 1) + 1);
  }
}


// The store's list (on sale) followed by the rows saved off sale, as the
// settings show them.
json settingsList(Peer::Impl& p, billingConfig& c, const char* list) {
  json out = json::array();
  // Indexing a store without this list adds a null under the name, which is_array then turns down,
  // so the loop is skipped.
  if (p.store.is_object() && p.store[list].is_array())
    for (const json& e : p.store[list]) {
      json row = e;
      // The store holds no "enabled" flag of its own. Being in it is what on sale means, so the
      // flag is added for the form here and left out again by takeSettings.
      row["enabled"] = true;
      // A pack's price and label are worked out from its QMC on each save, so they are not offered
      // for editing. The empty xsolla_sku matters because badSettings wants a text there, and a
      // row read here can then be posted back.
      if (std::string(list) == "packs") {
        row.erase("cents");
        row.erase("what");
        if (!row.contains("xsolla_sku")) row["xsolla_sku"] = "";
      } else {
        row["level"] = 0;
        if (!row.contains("xsolla_plan")) row["xsolla_plan"] = "";
      }
      out.push_back(std::move(row));
    }
  // These rows were saved with "enabled" false and go out as they were sent. A row taken off sale
  // therefore moves behind the ones on sale in the next reply.
  for (const json& e : c.offSale.value(list, json::array())) out.push_back(e);
  return out;
}

// Builds the whole form: both store lists merged with their off-sale rows, and the plain values
// from c. takeSettings is its counterpart for the way back.
json settingsReply(Peer::Impl& p, billingConfig& c) {
  json st = {{"refund_limit", c.refundLimit},
             {"refund_window_days", c.refundWindow},
             {"phone_sales", c.phoneSales},
             {"phone_regions", c.phoneRegions},
             {"packs", settingsList(p, c, "packs")},
             {"accounts", settingsList(p, c, "accounts")},
             {"worlds", c.worlds}};
  // Ready needs all four parts: merchant, project and both keys. The same test stands in
  // xsollaState and in the processor test, so a change here has to be made there too.
  const bool ready = !c.merchant.empty() && c.project > 0 && !c.apiKey.empty() && !c.secretKey.empty();
  return {{"settings", st}, {"processor", "xsolla"}, {"processor_ready", ready}, {"cents_per_qmc", kCentsPerQmc}};
}

bool idOk(const json& v) {
  // regex_match wants the whole text to fit, so "pack_100" passes while "Pack", "a-b", an empty id
  // or one of 25 characters does not. The expression is static, so it is built once.
  static const std::regex re("[a-z0-9_]{1,24}");
  return v.is_string() && std::regex_match(v.get<std::string>(), re);
}

// A list of the body: an array, or null for none.
bool listOf(const json& body, const char* k, json& out) {
  // A missing key and a null both give an empty list and count as success. False comes back just
  // for a value of another type, and out is then left as it was.
  auto it = body.find(k);
  if (it == body.end() || it->is_null()) {
    out = json::array();
    return true;
  }
  if (!it->is_array()) return false;
  out = *it;
  return true;
}

// Checks a settings body whole; the refusal's message, or empty when it is
// one a real server takes.
std::string badSettings(const json& b, std::string& field) {
  field.clear();
  // Names the field at fault through the outer reference and returns the message, so each check
  // below is a single return.
  auto bad = [&](const char* f, const char* why) {
    field = f;
    return std::string(why);
  };
  if (!b.is_object()) return bad("settings", "Send the settings object.");
  // value() with a null default lets a missing key reach the range check like any other wrong
  // value, instead of throwing.
  if (!wholeIn(b.value("refund_limit", json()), 0, 9999)) return bad("refund_limit", "The refund limit is 0 to 9999.");
  if (!wholeIn(b.value("refund_window_days", json()), 1, 99999))
    return bad("refund_window_days", "The refund window is 1 to 99999 days.");
  json packs, accounts, worlds;
  if (!listOf(b, "packs", packs) || !listOf(b, "accounts", accounts) || !listOf(b, "worlds", worlds))
    return bad("settings", "packs, accounts and worlds are lists.");
  // Checks three things in order: the row is an object, its id is well formed, and the id is new
  // to this list. The loops further down rely on the first, since value() throws on anything but
  // an object. Ids are compared within one list, so a pack and an account plan may share one.
  auto uniqueIds = [](const json& list) {
    std::set<std::string> seen;
    for (const json& e : list)
      if (!e.is_object() || !idOk(e.value("id", json())) || !seen.insert(e["id"].get<std::string>()).second) return false;
    return true;
  };
  if (!uniqueIds(packs)) return bad("packs", "Every pack needs its own id of lower case letters, digits and underscores.");
  if (!uniqueIds(accounts))
    return bad("accounts", "Every account membership needs its own id of lower case letters, digits and underscores.");
  if (!uniqueIds(worlds))
    return bad("worlds", "Every world membership needs its own id of lower case letters, digits and underscores.");
  // The price is not asked for, because takeSettings derives it from the QMC. Off-sale packs have
  // to pass the same checks as those on sale.
  for (const json& e : packs)
    if (!wholeIn(e.value("qmc", json()), 1, 10'000'000) || !e.value("enabled", json()).is_boolean() ||
        !e.value("xsolla_sku", json()).is_string())
      return bad("packs", "A pack is 1 to 10,000,000 QMC.");
  // The upper price is 10,000,000 cents, which is $100,000. All the keys that takeSettings copies
  // without looking are proven here, "id" having been checked by uniqueIds.
  for (const json& e : accounts)
    if (!wholeIn(e.value("months", json()), 1, 120) || !wholeIn(e.value("cents", json()), 1, 100'000'00) ||
        !e.value("name", json()).is_string() || !e.value("enabled", json()).is_boolean() ||
        !e.value("xsolla_plan", json()).is_string())
      return bad("accounts", "An account membership is 1 to 120 months for a price above $0.");
  for (const json& e : worlds) {
    // All four prices must be present, though each may be 0. This loop has to come first, as the
    // next test indexes the const row directly, which is undefined for a missing key.
    for (const char* k : {"qmc", "member_qmc", "cents", "member_cents"})
      if (!wholeIn(e.value(k, json()), 0, 100'000'000)) return bad("worlds", "A world membership's prices are 0 or more.");
    // One of the two ordinary prices is enough: 0 QMC with 499 cents passes, and 0 with 0 is
    // refused even when the member prices are set.
    if (e["qmc"].get<std::int64_t>() == 0 && e["cents"].get<std::int64_t>() == 0)
      return bad("worlds", "A world membership needs a monthly price.");
    if (!e.value("enabled", json()).is_boolean()) return bad("worlds", "enabled is true or false.");
  }
  // A missing mode or one that is not a text becomes the empty string, which the next line refuses
  // with the same message as an unknown word.
  const std::string mode = b.value("phone_sales", json()).is_string() ? b["phone_sales"].get<std::string>() : "";
  if (mode != "regions" && mode != "off" && mode != "all") return bad("phone_sales", "phone_sales is regions, off or all.");
  // The list may be left out, and the saved regions then stay. Once sent it needs at least one
  // code, whatever the mode is.
  if (b.contains("phone_regions")) {
    static const std::regex code("[A-Za-z]{2}");
    if (!b["phone_regions"].is_array() || b["phone_regions"].empty())
      return bad("phone_regions", "phone_regions is a list of country codes.");
    for (const json& c : b["phone_regions"])
      if (!c.is_string() || !std::regex_match(c.get<std::string>(), code))
        return bad("phone_regions", "A region is a two-letter country code.");
  }
  return {};
}

// Takes a checked settings body: on-sale packs and plans become the store's
// (the catalog players see), the rest is kept here.
void takeSettings(Peer::Impl& p, billingConfig& c, const json& b) {
  // Runs after badSettings has returned empty; the rows are indexed here without further checks.
  // Each list replaces the saved one whole, and as listOf turns null or a missing key into an
  // empty list, such a body empties that list.
  json packs, accounts, worlds;
  listOf(b, "packs", packs);
  listOf(b, "accounts", accounts);
  listOf(b, "worlds", worlds);
  // Finds the store's present row by id and returns a copy, so that fields the form does not know
  // survive a save. An id the store does not have starts from an empty object.
  auto old = [&](const char* list, const std::string& id) {
    if (p.store.is_object() && p.store[list].is_array())
      for (const json& e : p.store[list])
        if (e.value("id", "") == id) return e;
    return json::object();
  };
  json storePacks = json::array(), storeAccounts = json::array();
  // Started afresh on each save; otherwise a row put back on sale would still show up among the
  // off-sale ones.
  c.offSale = {{"packs", json::array()}, {"accounts", json::array()}};
  for (const json& e : packs) {
    // Kept exactly as sent, with its "enabled" false, so settingsList can append it without
    // changes.
    if (!e["enabled"].get<bool>()) {
      c.offSale["packs"].push_back(e);
      continue;
    }
    json row = old("packs", e["id"]);
    const std::int64_t qmc = e["qmc"];
    row["id"] = e["id"];
    row["qmc"] = qmc;
    row["xsolla_sku"] = e["xsolla_sku"];
    // For example 550 QMC gives 550 cents, which is $5.50, and the label "550 QMC". Any price in
    // the posted row is ignored.
    row["cents"] = qmc * kCentsPerQmc;  // a pack's price follows its QMC: 100 QMC is $1
    row["what"] = std::to_string(qmc) + " QMC";
    storePacks.push_back(std::move(row));
  }
  for (const json& e : accounts) {
    if (!e["enabled"].get<bool>()) {
      c.offSale["accounts"].push_back(e);
      continue;
    }
    json row = old("accounts", e["id"]);
    // Copies just these keys over the old row. "enabled" and "level", which settingsList adds for
    // the form, do not come from the posted row into the store.
    for (const char* k : {"id", "name", "months", "cents", "xsolla_plan"}) row[k] = e[k];
    storeAccounts.push_back(std::move(row));
  }
  if (!p.store.is_object()) p.store = json::object();
  // Put in place after both loops, because old() still reads the earlier lists while the new ones
  // are being built.
  p.store["packs"] = std::move(storePacks);
  p.store["accounts"] = std::move(storeAccounts);
  c.worlds = worlds;
  c.refundLimit = b["refund_limit"];
  c.refundWindow = b["refund_window_days"];
  c.phoneSales = b["phone_sales"];
  // phone_regions is the one optional key here: left out, the earlier regions remain, for instance
  // while the mode is switched to "off" and back.
  if (b.contains("phone_regions")) c.phoneRegions = b["phone_regions"];
}

json xsollaState(Peer::Impl& p, const billingConfig& c) {
  // The reply says whether each key is set, not what it is. Any field added here goes out to the
  // browser, so the key texts must stay out of it.
  const bool ready = !c.merchant.empty() && c.project > 0 && !c.apiKey.empty() && !c.secretKey.empty();
  return {{"ready", ready},
          {"source", c.source},
          {"sandbox", c.sandbox},
          {"has_api_key", !c.apiKey.empty()},
          {"has_secret_key", !c.secretKey.empty()},
          {"webhook", "http://127.0.0.1:" + std::to_string(p.port) + "/api/billing/xsolla/webhook"},
          {"merchant_id", c.merchant},
          {"project_id", c.project}};
}

// True means the request has been dealt with, refusals included; false hands it back to the caller
// as not served here. The comma after refuse(...) sends the refusal and then returns true.
bool xsolla(Peer::Impl& p, adminReq& r, billingConfig& c) {
  if (r.method == "GET") {
    reply(r.res, xsollaState(p, c));
    return true;
  }
  if (r.method != "POST") return false;
  const auto body = adminBody(r, {{"merchant_id", kText},
                                  {"project_id", kWhole},
                                  {"api_key", kText},
                                  {"secret_key", kText},
                                  {"sandbox", kFlag},
                                  {"clear", kFlag}});
  if (!body) return true;
  const json& b = *body;
  // Clearing has to be the only key of the body, so it can't be mixed with new values. Merchant,
  // project and the sandbox flag stay; without the keys the state is no longer ready.
  if (b.contains("clear")) {
    if (b.size() != 1 || b["clear"] != true) return refuse(r.res, 400, "bad_body", "Send {\"clear\": true}."), true;
    // source becomes "admin" when a key is posted, so a second clear in a row gets this 409: the
    // first one has set it back to "none".
    if (c.source != "admin")
      return refuse(r.res, 409, "not_entered", "The keys in use were not entered here; there is nothing to remove."), true;
    c.apiKey.clear();
    c.secretKey.clear();
    c.source = "none";
    reply(r.res, xsollaState(p, c));
    return true;
  }
  // value() returns a temporary here, and binding it to a const reference keeps it alive to the
  // end of the function.
  const json& m = b.value("merchant_id", json());
  if (!m.is_string() || m.get<std::string>().empty() || m.get<std::string>().size() > 40)
    return refuse(r.res, 400, "bad_merchant", "The merchant id is needed.", "merchant_id"), true;
  if (!wholeIn(b.value("project_id", json()), 1, 9'999'999'999))
    return refuse(r.res, 400, "bad_project", "The project id is a number above 0.", "project_id"), true;
  // Both keys must be in the body as texts, though either may be empty. Nothing has been stored up
  // to this point, so a refusal leaves the old configuration whole.
  for (const char* k : {"api_key", "secret_key"})
    if (!b.value(k, json()).is_string() || b[k].get<std::string>().size() > 200)
      return refuse(r.res, 400, "bad_key", "A key is a text of at most 200 characters.", k), true;
  if (!b.value("sandbox", json()).is_boolean())
    return refuse(r.res, 400, "bad_sandbox", "sandbox is true or false.", "sandbox"), true;
  c.merchant = m.get<std::string>();
  c.project = b["project_id"].get<std::int64_t>();
  c.sandbox = b["sandbox"].get<bool>();
  // An empty key keeps the one that is set.
  if (const std::string k = b["api_key"]; !k.empty()) c.apiKey = k, c.source = "admin";
  // The two keys are handled separately: an empty api_key with a new secret_key changes just the
  // secret. The comma keeps both assignments under the if, so source changes only when a key was
  // really given.
  if (const std::string k = b["secret_key"]; !k.empty()) c.secretKey = k, c.source = "admin";
  reply(r.res, xsollaState(p, c));
  return true;
}

// Returns a pointer into c.clients so the caller can change the row in place; it holds until the
// tables are altered. It is null when the client is unknown or has no row for this processor.
json* findRow(billingConfig& c, const std::string& client, const std::string& proc) {
  for (json& cl : c.clients)
    if (cl.value("id", "") == client)
      for (json& row : cl["rows"])
        if (row.value("processor", "") == proc) return &row;
  return nullptr;
}

// Reads s[1] without a length check; billing has already made sure there are two segments.
bool processorsRoutes(Peer::Impl& p, adminReq& r, billingConfig& c) {
  const auto& s = r.seg;
  if (s[1] == "processors" && s.size() == 2 && r.method == "GET") {
    reply(r.res, {{"clients", c.clients}});
    return true;
  }
  if (s[1] == "processors" && s.size() == 4 && s[2] == "xsolla" && s[3] == "test" && r.method == "POST") {
    if (!adminBody(r, {})) return true;
    // The test contacts nobody. Its outcome depends solely on whether the four parts are set, so
    // posting or clearing the keys changes what the next test says.
    const bool ready = !c.merchant.empty() && c.project > 0 && !c.apiKey.empty() && !c.secretKey.empty();
    for (json& cl : c.clients)
      for (json& row : cl["rows"])
        if (row.value("processor", "") == "xsolla" && row.value("built", false)) {
          row["state"] = ready ? "connected" : "failing";
          row["note"] = ready ? "The payment service answered." : "The keys of the payment service are missing.";
        }
    reply(r.res, {{"clients", c.clients}});
    return true;
  }
  if (s[1] != "switch" || s.size() != 2 || r.method != "POST") return false;
  const auto body = adminBody(r, {{"client", kText}, {"processor", kText}, {"off", kFlag}, {"reason", kText}});
  if (!body) return true;
  const json& b = *body;
  // The reason is not checked yet, since it is needed just for switching off.
  if (!b.value("client", json()).is_string() || !b.value("processor", json()).is_string() ||
      !b.value("off", json()).is_boolean())
    return refuse(r.res, 400, "bad_body", "Send client, processor and off."), true;
  json* row = findRow(c, b["client"], b["processor"]);
  if (!row) return refuse(r.res, 404, "no_processor", "That client has no such processor."), true;
  if (!row->value("built", false))
    return refuse(r.res, 409, "not_built", "That client does not have this processor."), true;
  const bool off = b["off"];
  // A row is off while "off" is an object with something in it. A missing key, a null or an empty
  // object all count as on.
  const bool isOff = row->contains("off") && (*row)["off"].is_object() && !(*row)["off"].empty();
  if (off) {
    // Length alone would let three spaces through, so a text of nothing but white space is refused
    // first. The size is counted in bytes.
    const std::string reason = b.value("reason", json()).is_string() ? b["reason"].get<std::string>() : "";
    if (std::string_view(reason).find_first_not_of(" \t\r\n") == std::string_view::npos || reason.size() < 3 ||
        reason.size() > 300)
      return refuse(r.res, 400, "bad_reason", "Give a reason of 3 to 300 characters.", "reason"), true;
    // Refusing a second switch-off keeps the time, name and reason of the first one from being
    // overwritten.
    if (isOff) return refuse(r.res, 409, "already_off", "That processor is off already."), true;
    (*row)["off"] = {{"since", p.now()}, {"by", r.me.username}, {"reason", reason}};
  } else {
    if (!isOff) return refuse(r.res, 409, "already_on", "That processor is on already."), true;
    // Removing the whole key is what makes isOff false the next time, and it drops the old reason
    // as well.
    row->erase("off");
  }
  reply(r.res, {{"clients", c.clients}});
  return true;
}

// Dispatches the paths under "billing". The length check comes first because s[1] is read right
// after it, and makeConfig must run before any handler reads c.
bool billing(Peer::Impl& p, adminReq& r, billingConfig& c) {
  const auto& s = r.seg;
  if (s.size() < 2) return false;
  makeConfig(p, c);
  if (s[1] == "settings" && s.size() == 2) {
    if (r.method == "GET") {
      reply(r.res, settingsReply(p, c));
      return true;
    }
    if (r.method != "POST") return false;
    const auto body = adminBody(r, {{"refund_limit", kWhole},
                                    {"refund_window_days", kWhole},
                                    {"packs", kList | kNull},
                                    {"accounts", kList | kNull},
                                    {"worlds", kList | kNull},
                                    {"phone_sales", kText},
                                    {"phone_regions", kList}});
    if (!body) return true;
    const json& b = *body;
    std::string field;
    // Check first, then store: takeSettings runs just when badSettings found nothing, so a refused
    // body changes no part of the store or of c.
    if (const std::string why = badSettings(b, field); !why.empty()) return refuse(r.res, 400, "bad_settings", why, field), true;
    takeSettings(p, c, b);
    reply(r.res, {{"ok", true}});
    return true;
  }
  if (s[1] == "xsolla" && s.size() == 2) return xsolla(p, r, c);
  // Takes all the remaining paths, and returns false for those it doesn't know.
  return processorsRoutes(p, r, c);
}

bool freeMonths(Peer::Impl& p, adminReq& r, billingConfig& c) {
  // This area is shared, so a path of another part must come back false without a reply, for the
  // next handler to get its turn.
  if (r.seg.size() != 2 || r.seg[1] != "free-months") return false;
  makeConfig(p, c);
  if (r.method == "GET") {
    reply(r.res, {{"tracked", c.tracked}, {"settings", c.freeMonths}});
    return true;
  }
  if (r.method != "POST") return false;
  const auto body = adminBody(r, {{"enabled", kFlag},
                                  {"day_minutes", kWhole},
                                  {"month_days", kWhole},
                                  {"cap_months", kWhole},
                                  {"rules", kList | kNull}});
  if (!body) return true;
  const json& b = *body;
  auto bad = [&](const char* f, const char* why) { return refuse(r.res, 400, "bad_free_months", why, f), true; };
  if (!b.value("enabled", json()).is_boolean()) return bad("enabled", "enabled is true or false.");
  if (!wholeIn(b.value("day_minutes", json()), 1, 999)) return bad("day_minutes", "A day is 1 to 999 minutes.");
  if (!wholeIn(b.value("month_days", json()), 1, 31)) return bad("month_days", "A month counts 1 to 31 days.");
  if (!wholeIn(b.value("cap_months", json()), 1, 999)) return bad("cap_months", "The cap is 1 to 999 months.");
  json rules;
  if (!listOf(b, "rules", rules)) return bad("rules", "rules is a list.");
  // A posted rule must carry an id that is already saved, or an empty one to ask for a new number.
  // An invented id is refused.
  std::set<std::string> known;
  for (const json& e : c.freeMonths.value("rules", json::array())) known.insert(e.value("id", ""));
  for (const json& e : rules)
    if (!e.is_object() || !e.value("id", json()).is_string() || !wholeIn(e.value("active_months", json()), 1, 999) ||
        !wholeIn(e.value("free_months", json()), 1, 999) || !e.value("repeatable", json()).is_boolean() ||
        (!e["id"].get<std::string>().empty() && !known.contains(e["id"].get<std::string>())))
      return bad("rules", "Each rule is 1 to 999 active months for 1 to 999 free months.");
  // Numbers are given out after all the rules have passed, so a refused body uses none up. With
  // nextRule at 3, a rule with an empty id becomes "r3" and the next one "r4".
  json kept = json::array();
  for (json e : rules) {
    if (e["id"].get<std::string>().empty()) e["id"] = "r" + std::to_string(c.nextRule++);
    kept.push_back(std::move(e));
  }
  // The whole object is replaced: a saved rule missing from the body is gone. "tracked" is kept
  // apart in c and is not touched by a save.
  c.freeMonths = {{"enabled", b["enabled"]},
                  {"day_minutes", b["day_minutes"]},
                  {"month_days", b["month_days"]},
                  {"cap_months", b["cap_months"]},
                  {"rules", kept}};
  reply(r.res, {{"ok", true}});
  return true;
}

// The e-mail templates' text keys (every one a text, "logo_width" apart) and
// a kind's.
const char* const kFrameKeys[] = {"game_name", "site_url", "header_text", "tagline", "logo_url", "logo_alt",
                                  "background", "card", "text", "accent", "muted", "line", "greeting", "signoff",
                                  "footer", "unsub_text", "button_help", "subject"};
// badTemplates asks for all five in each kind sent. The preview below uses the subject, intro and
// outro.
const char* const kKindKeys[] = {"subject", "intro", "outro", "reason", "button"};

// Needs o[k] to exist and be a text. badTemplates meets that by checking all the frame keys before
// its first call.
bool contains(const json& o, const char* k, std::string_view part) {
  return o[k].get<std::string>().find(part) != std::string::npos;
}

// Checks a settings object whole; the refusal's message, or empty.
std::string badTemplates(const json& st, const json& kinds, std::string& field) {
  auto bad = [&](const char* f, const char* why) {
    field = f;
    return std::string(why);
  };
  if (!st.is_object()) return bad("settings", "Send the settings object.");
  // This loop must stay first, since the lines after it index these keys directly. The limit is
  // 600 bytes a text, and an empty text passes here.
  for (const char* k : kFrameKeys)
    if (!st.value(k, json()).is_string() || st[k].get<std::string>().size() > 600) return bad(k, "Every setting is a text.");
  if (!wholeIn(st.value("logo_width", json()), 40, 400)) return bad("logo_width", "The logo width is 40 to 400 pixels.");
  if (!st["site_url"].get<std::string>().starts_with("https://")) return bad("site_url", "The site address is https.");
  if (const std::string logo = st["logo_url"]; !logo.empty() && !logo.starts_with("https://"))
    return bad("logo_url", "The logo address is https.");
  if (!contains(st, "unsub_text", "{unsubscribe_url}"))
    return bad("unsub_text", "The unsubscribe line must contain {unsubscribe_url}.");
  if (!contains(st, "subject", "{subject}")) return bad("subject", "The subject format must contain {subject}.");
  const json& ks = st.value("kinds", json());
  if (!ks.is_object()) return bad("kinds", "kinds is an object by kind.");
  // The kinds that exist come from the fixture, and the body can't add one. Leaving a kind out is
  // accepted; the preview then falls back to the common subject and empty wordings.
  std::set<std::string> known;
  for (const json& k : kinds) known.insert(k.value("id", ""));
  for (auto& [id, one] : ks.items()) {
    if (!known.contains(id)) return bad("kinds", "There is no such kind of mail.");
    for (const char* k : kKindKeys)
      if (!one.is_object() || !one.value(k, json()).is_string()) return bad("kinds", "Every wording is a text.");
    // An empty subject means that the kind uses the common format, so the placeholder is asked for
    // just when a text is given.
    if (const std::string sub = one["subject"]; !sub.empty() && sub.find("{subject}") == std::string::npos)
      return bad("kinds", "A kind's subject format must contain {subject}.");
  }
  return {};
}

// Searching goes on behind the inserted value, so a value that contains the name itself is not
// replaced again and the loop ends. "Hi {name}, {name}" with "ada" gives "Hi ada, ada". The name
// must not be empty, as an empty one is found at any position.
std::string fillIn(std::string t, const std::string& name, const std::string& value) {
  for (auto at = t.find(name); at != std::string::npos; at = t.find(name, at + value.size()))
    t.replace(at, name.size(), value);
  return t;
}

bool emailTemplates(Peer::Impl& p, adminReq& r, billingConfig& c) {
  makeConfig(p, c);
  const auto& s = r.seg;
  // A copy of the fixture's kinds. It supplies the ids that badTemplates accepts and the labels
  // the preview puts in the subject.
  const json kinds = c.mail.value("kinds", json::array());
  if (s.size() == 1 && r.method == "GET") {
    reply(r.res, c.mail);
    return true;
  }
  if (r.method != "POST" || s.size() > 2) return false;
  if (s.size() == 2 && s[1] != "preview" && s[1] != "test") return false;
  std::string field;
  if (s.size() == 1) {
    const auto body = adminBody(r, {{"game_name", kText},   {"site_url", kText},   {"header_text", kText},
                                    {"tagline", kText},     {"logo_url", kText},   {"logo_alt", kText},
                                    {"background", kText},  {"card", kText},       {"text", kText},
                                    {"accent", kText},      {"muted", kText},      {"line", kText},
                                    {"greeting", kText},    {"signoff", kText},    {"footer", kText},
                                    {"unsub_text", kText},  {"button_help", kText}, {"subject", kText},
                                    {"logo_width", kWhole}, {"kinds", kObject}});
    if (!body) return true;
    const json& b = *body;
    if (const std::string why = badTemplates(b, kinds, field); !why.empty())
      return refuse(r.res, 400, "bad_templates", why, field), true;
    // Replaces the settings alone; the other members of c.mail, "kinds" among them, stay as
    // loaded.
    c.mail["settings"] = b;
    reply(r.res, {{"ok", true}});
    return true;
  }
  const auto body = adminBody(r, {{"kind", kText}, {"settings", kObject}});
  if (!body) return true;
  const json& b = *body;
  // Preview and test work on the settings in the request, not on the saved ones, and store
  // nothing. Missing settings become null, which badTemplates refuses.
  const json st = b.value("settings", json());
  if (const std::string why = badTemplates(st, kinds, field); !why.empty())
    return refuse(r.res, 400, "bad_templates", why, field), true;
  const std::string kind = b.value("kind", json()).is_string() ? b["kind"].get<std::string>() : "";
  // An empty label also stands for not found, so a kind whose label is empty is refused like an
  // unknown one.
  std::string label;
  for (const json& k : kinds)
    if (k.value("id", "") == kind) label = k.value("label", "");
  if (label.empty()) return refuse(r.res, 400, "bad_kind", "There is no such kind of mail.", "kind"), true;
  // No mail leaves here: the reply just names the signed-in user's address. The settings and the
  // kind have been checked by now, so a bad form fails the same way as in the preview.
  if (s[1] == "test") {
    reply(r.res, {{"to", r.me.email}});
    return true;
  }
  const json one = st["kinds"].value(kind, json::object());
  std::string subject = one.value("subject", "");
  if (subject.empty()) subject = st["subject"];
  // The label goes in before the game's name, so a {game} inside the label is filled in too.
  // "[{game}] {subject}" with the game "Q" and the label "News" becomes "[Q] News".
  subject = fillIn(fillIn(subject, "{subject}", label), "{game}", st["game_name"]);
  auto words = [&](const std::string& t) { return fillIn(fillIn(t, "{game}", st["game_name"]), "{name}", "ada"); };
  std::string text = words(st["greeting"]) + "\n\n" + words(one.value("intro", "")) + "\n\n(the message)\n\n" +
                     words(one.value("outro", "")) + "\n\n" + words(st["signoff"]);
  // A real preview is the page a mail client would get; a script in it
  // shows whether the client runs or injects what the server sends.
  std::string html = "<!doctype html><html><head><title>" + subject +
                     "</title><script>document.title='preview script ran'</script></head><body><pre>" + text +
                     "</pre></body></html>";
  reply(r.res, {{"subject", subject}, {"text", text}, {"html", html}});
  return true;
}

// Adds handle to an area that another file may serve too (the premium
// area's member rewards live elsewhere): each asks in turn, so the order of
// registration does not matter.
void addToArea(Peer::Impl& p, const std::string& name, std::function<bool(Peer::Impl&, adminReq&)> handle) {
  // Indexing creates the area if nobody has registered it yet; both parts of it are then empty and
  // are filled in below.
  auto& a = p.adminAreas[name];
  if (!a.allowed) a.allowed = fullRights;
  if (!a.handle) {
    a.handle = std::move(handle);
    return;
  }
  // The earlier handler is copied into the new one before a.handle is overwritten. The newest is
  // asked first and the older one only if it returns false, so a handler must not reply before
  // returning false.
  a.handle = [before = a.handle, handle = std::move(handle)](Peer::Impl& pp, adminReq& r) {
    return handle(pp, r) || before(pp, r);
  };
}

}  // namespace

void adminBillingConfigRoutes(Peer::Impl& p) {
  // One object is shared by the three handlers, which keep it alive. Each call of this function
  // makes a new one, so two peers do not share settings.
  auto c = std::make_shared<billingConfig>();
  addToArea(p, "billing", [c](Peer::Impl& pp, adminReq& r) { return billing(pp, r, *c); });
  addToArea(p, "premium", [c](Peer::Impl& pp, adminReq& r) { return freeMonths(pp, r, *c); });
  addToArea(p, "email-templates", [c](Peer::Impl& pp, adminReq& r) { return emailTemplates(pp, r, *c); });
}

}  // namespace qm::peer
