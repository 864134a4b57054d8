// The account settings endpoints: vacation, test accounts, referral,
// notifications, push, display preferences and the mirrored client state.
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// The vacation figures serve both the checks in the request route and the view sent to the client,
// so the two cannot drift apart. The cool-down is counted in days per whole vacation day and cut
// off at kCoolMaxDays.
constexpr int kMinVacationDays = 2, kMaxVacationDays = 30, kCoolPerDay = 1, kCoolMaxDays = 30;
constexpr std::size_t kMaxTestAccounts = 3;
constexpr std::size_t kMaxClientState = 64 * 1024;
const std::vector<std::string> kNotifyTypes = {"attack", "trade", "mail", "world_start"};
// The gaps, in minutes, that the notifications route accepts. The same list goes out in the view,
// so a client can offer exactly these.
const std::vector<int> kGaps = {0, 15, 60, 240};

// Accepts 3 to 24 bytes of letters, digits or underscores. An empty name fails on its length.
bool goodName(std::string_view u) {
  if (u.size() < 3 || u.size() > 24) return false;
  // The cast matters: a plain char can be negative for bytes above 127, and isalnum is undefined
  // for negative values other than EOF.
  for (char c : u)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

// Registers the handlers and returns, so the helper lambdas below are captured by value: a
// reference to one would dangle by the first request. The handlers also keep `this`, so the Impl
// must outlive them. Helpers that touch an Account take no lock themselves and rely on the handler
// holding mu.
void Peer::Impl::settingsRoutes() {
  // The vacation record as the server tells it: the stored state plus the
  // figures of the rules and the present time.
  auto vacation = [this](Account& a) {
    // This is a copy, so the figures added below go out with the reply but never enter the stored
    // settings. An account without a record gets "off" and an empty history.
    json v = a.settings.value("vacation", json{{"state", "off"}, {"history", json::array()}});
    std::int64_t cool = v.value("cooldown_end_ms", std::int64_t{0});
    v["now_ms"] = now();
    v["min_start_ms"] = now() + kDayMs;
    v["min_days"] = kMinVacationDays;
    v["max_days"] = kMaxVacationDays;
    v["cool_days_per_day"] = kCoolPerDay;
    v["cool_max_days"] = kCoolMaxDays;
    // Two conditions must hold: no vacation is requested or running, and the cool-down has ended.
    // A cool-down ending exactly now no longer blocks, and a missing one counts as 0.
    v["can_request"] = v["state"] == "off" && cool <= now();
    return v;
  };
  // A vacation whose start has come is active; one whose end has passed is over.
  auto settle = [this](Account& a) {
    // No timer moves a vacation on. The state changes only when a route calls this, which is why
    // the three vacation routes call it before they look at the state.
    auto it = a.settings.find("vacation");
    if (it == a.settings.end()) return;
    json& v = *it;
    std::string state = v.value("state", "");
    if (state == "requested" && v.value("start_at", std::int64_t{0}) <= now()) {
      v["state"] = "active";
      v["started_at"] = v["start_at"];
      // The local copy is updated too, so that the next test sees the change. A vacation whose
      // start and end both passed since the last call goes from "requested" through "active" to
      // "off" in one go.
      state = "active";
    }
    if (state == "active" && v.value("end_at", std::int64_t{0}) <= now()) {
      std::int64_t started = v.value("started_at", std::int64_t{0}), ended = v.value("end_at", std::int64_t{0});
      v["history"].push_back({{"started_at", started}, {"ended_at", ended}, {"ended_by", "time"}});
      // Whole days only. A 10-day vacation gives 10 * 1 = 10 days of cool-down, counted from its
      // planned end and not from the moment this runs. If nobody asks until 4 days after that end,
      // 6 days are left.
      std::int64_t days = (ended - started) / kDayMs;
      v["cooldown_end_ms"] = ended + std::min<std::int64_t>(days * kCoolPerDay, kCoolMaxDays) * kDayMs;
      v["state"] = "off";
    }
  };

  get("/api/vacation", [this, vacation, settle](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    settle(*a);
    reply(res, vacation(*a));
  });

  post("/api/vacation/request", [this, vacation, settle](const Req& req, Res& res) {
    // The body is read before the lock is taken, so a bad one is turned away without holding up
    // other requests. The other routes that read a body keep the same order.
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    settle(*a);
    // Taken after settle, so a vacation that has just run out counts as over, though its new
    // cool-down may still refuse the request.
    json v = vacation(*a);
    if (!v["can_request"].get<bool>())
      return refuse(res, 409, "vacation_not_allowed", "A vacation cannot be asked for now.");
    auto start = b->find("start_ms");
    auto days = b->find("days");
    // The type test comes before get<int>(), which would throw on a string. Both limits are
    // included: 2 and 30 days pass, 1 and 31 do not.
    if (days == b->end() || !days->is_number_integer() || days->get<int>() < kMinVacationDays ||
        days->get<int>() > kMaxVacationDays)
      return refuse(res, 400, "bad_days",
                    fmt::format("A vacation lasts {} to {} days.", kMinVacationDays, kMaxVacationDays), "days");
    // The limit is the one computed for this request's view, a day after the present time. A start
    // exactly on it is accepted.
    if (start == b->end() || !start->is_number_integer() || start->get<std::int64_t>() < v["min_start_ms"])
      return refuse(res, 400, "bad_start", "A vacation starts a day from now at the earliest.", "start_ms");
    // Starts from the stored record and not from the view `v`, which carries computed figures.
    // Keeping the old record preserves the history and the last cool-down end.
    json stored = a->settings.value("vacation", json{{"history", json::array()}});
    stored["state"] = "requested";
    stored["requested_at"] = now();
    stored["start_at"] = *start;
    // The end is fixed here from whole days: a start at S with 7 days ends at S + 7 * kDayMs. The
    // sum is done in 64 bits, since milliseconds would overflow an int.
    stored["end_at"] = start->get<std::int64_t>() + days->get<std::int64_t>() * kDayMs;
    stored["days"] = *days;
    stored["email"] = a->email;
    stored["changed_by"] = a->username;
    a->settings["vacation"] = stored;
    reply(res, {{"vacation", vacation(*a)}});
  });

  post("/api/vacation/cancel", [this, vacation, settle](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    settle(*a);
    auto it = a->settings.find("vacation");
    // A missing record reads as "off", so the refusal below also covers the case where `it` is the
    // end iterator. Only after it may `it` be dereferenced.
    std::string state = it == a->settings.end() ? "off" : it->value("state", "off");
    if (state == "off") return refuse(res, 409, "no_vacation", "There is no vacation to cancel.");
    json& v = *it;
    // Only a vacation that has begun leaves a history entry and a cool-down. One cancelled while
    // still "requested" just goes back to "off", and a new one can be asked for at once.
    if (state == "active") {
      std::int64_t started = v.value("started_at", std::int64_t{0});
      v["history"].push_back({{"started_at", started}, {"ended_at", now()}, {"ended_by", a->username}});
      // Counts the days really taken, rounded down. Ending after 36 hours gives 1 day of
      // cool-down; ending within the first 24 hours gives 0, so the cool-down ends now.
      std::int64_t days = (now() - started) / kDayMs;
      v["cooldown_end_ms"] = now() + std::min<std::int64_t>(days * kCoolPerDay, kCoolMaxDays) * kDayMs;
    }
    v["state"] = "off";
    v["changed_by"] = a->username;
    reply(res, {{"vacation", vacation(*a)}});
  });

  // Test accounts belong to staff members only; each is an account of its own
  // that the owner switches into without a password.
  auto staff = [](Account& a, Res& res) {
    if (a.superAdmin || !a.worldRoles.empty()) return true;
    refuse(res, 403, "forbidden", "Test accounts are for staff members.");
    return false;
  };
  // Returns a copy of the ids in the owner's settings, empty when there are none. It does not
  // check that the accounts still exist; callers that need them look them up.
  auto owned = [](Account& a) {
    std::vector<std::uint64_t> ids;
    for (auto& id : a.settings.value("test_accounts", json::array())) ids.push_back(id.get<std::uint64_t>());
    return ids;
  };

  get("/api/test-accounts", [this, staff, owned](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a || !staff(*a, res)) return;
    json list = json::array();
    // An id with no account behind it is left out of the list.
    for (auto id : owned(*a))
      if (auto t = accounts.find(id); t != accounts.end())
        list.push_back({{"ID", id}, {"Username", t->second.username},
                        {"CreatedMS", t->second.settings.value("joined_ms", std::int64_t{0})}});
    reply(res, {{"accounts", list}, {"max", kMaxTestAccounts}});
  });

  post("/api/test-accounts", [this, staff, owned](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a || !staff(*a, res)) return;
    std::string name = str(*b, "username");
    if (!goodName(name))
      return refuse(res, 400, "bad_username", "A user name has 3 to 24 letters, digits or \"_\".", "username");
    // Names are checked against the logins of all accounts, not just the owner's test accounts,
    // because a test account is an ordinary entry in the same table.
    if (byLogin(name)) return refuse(res, 409, "username_taken", "That user name is taken.", "username");
    // With two accounts listed a third is still made; with three the request is refused.
    if (owned(*a).size() >= kMaxTestAccounts)
      return refuse(res, 409, "too_many", fmt::format("At most {} test accounts.", kMaxTestAccounts));
    Account t;
    // An id is taken only after all checks have passed, so a refused request uses none up.
    t.id = nextId++;
    t.username = name;
    t.salt = randomBytes(16);
    t.params = kMinParams;
    t.credential = randomBytes(32);  // no password: reached only by switching
    t.settings["joined_ms"] = now();
    t.settings["test_of"] = a->id;
    // The first test account finds no list: operator[] then creates a null value, which push_back
    // turns into an array.
    a->settings["test_accounts"].push_back(t.id);
    // std::move is only a cast, so t.id is still intact as the key; the contents move in the
    // assignment. `t` must not be used after this line.
    accounts[t.id] = std::move(t);
    reply(res, json::object());
  });

  // Finds the caller and the test account named in the path for the switch and delete routes. A
  // null account means that the handler must stop and leave the response as it is. The caller must
  // already hold mu.
  auto ownedId = [this, staff, owned](const Req& req, Res& res) -> std::pair<Account*, std::uint64_t> {
    Account* a = bearer(req, res);
    if (!a || !staff(*a, res)) return {nullptr, 0};
    std::uint64_t id = 0;
    try {
      // The route pattern lets only digits through, but a number too large for 64 bits still
      // throws. The id then stays 0 and goes through the ownership check like any other.
      id = std::stoull(req.matches[1].str());
    } catch (...) {
    }
    auto ids = owned(*a);
    // Both tests are needed: the owner must list the id, and the account must still exist. Someone
    // else's account gets the same 404 as one that does not exist.
    if (std::find(ids.begin(), ids.end(), id) == ids.end() || !accounts.contains(id)) {
      refuse(res, 404, "not_found", "No such test account.");
      return {nullptr, 0};
    }
    return {a, id};
  };

  post(R"(/api/test-accounts/(\d+)/switch)", [this, ownedId](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    auto [a, id] = ownedId(req, res);
    if (!a) return;
    // ownedId has confirmed that the account exists, so operator[] finds it and does not create an
    // empty one.
    reply(res, {{"token", newSession(accounts[id], {})}});
  });

  post(R"(/api/test-accounts/(\d+)/delete)", [this, ownedId](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    auto [a, id] = ownedId(req, res);
    if (!a) return;
    // Sessions go first, then the account, then its id in the owner's list. Taking the id out also
    // frees a place under the limit.
    revokeSessions(id, {});
    accounts.erase(id);
    auto& list = a->settings["test_accounts"];
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get<std::uint64_t>() == id) {
        // Erasing invalidates the iterator, so the loop must end here.
        list.erase(it);
        break;
      }
    reply(res, json::object());
  });

  get("/api/account/referral", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // The code is derived from the account id and needs no storage: account 7 has "QM7".
    std::string code = fmt::format("QM{}", a->id);
    json rows = json::array();
    // Nothing indexes referrals, so each request walks all accounts. The whole code is compared,
    // so "QM71" does not count for account 7.
    for (auto& [id, other] : accounts)
      if (other.settings.value("ref", "") == code)
        rows.push_back({{"username", other.username},
                        {"joined_ms", other.settings.value("joined_ms", std::int64_t{0})},
                        {"met", false},
                        {"paid", false}});
    reply(res, {{"code", code},
                {"link", "https://quellmarch.example/r/" + code},
                {"reward_qmc", 100},
                {"castles", 3},
                {"active_days", 7},
                {"member_days", 14},
                {"referrals", rows}});
  });

  // Builds the reply for both reading and saving. The defaults stand in only when nothing has been
  // saved; a saved record is shown as it is, without filling in missing keys.
  auto notifyView = [this](Account& a) {
    json prefs = a.settings.value(
        "notifications", json{{"email", true}, {"new_worlds", true}, {"gap_minutes", 60}, {"types", json::object()}});
    return json{{"prefs", prefs},
                {"email_ok", a.verified},
                {"email_why", a.verified ? "" : "Confirm your e-mail address first."},
                {"types", kNotifyTypes},
                {"gaps", kGaps},
                {"addresses", json::array({{{"key", "main"},
                                            {"label", "Account address"},
                                            {"email", a.email},
                                            {"chosen", prefs.value("mail_to", "main") == "main"}}})}};
  };

  get("/api/account/notifications", [this, notifyView](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (Account* a = bearer(req, res)) reply(res, notifyView(*a));
  });

  post("/api/account/notifications", [this, notifyView](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // A missing gap is fine. One that is present must be an integer from kGaps: 60 passes, 30 does
    // not.
    auto gap = b->find("gap_minutes");
    if (gap != b->end() && (!gap->is_number_integer() ||
                            std::find(kGaps.begin(), kGaps.end(), gap->get<int>()) == kGaps.end()))
      return refuse(res, 400, "bad_gap", "Choose one of the offered gaps.", "gap_minutes");
    // True for an object whose keys are all in kNotifyTypes and whose values are all objects. An
    // empty object passes.
    auto known = [](const json& m) {
      if (!m.is_object()) return false;
      for (auto& [k, v] : m.items())
        if (std::find(kNotifyTypes.begin(), kNotifyTypes.end(), k) == kNotifyTypes.end() || !v.is_object())
          return false;
      return true;
    };
    if (auto t = b->find("types"); t != b->end() && !known(*t))
      return refuse(res, 400, "bad_type", "An unknown kind of notification.", "types");
    // The same check one level deeper, per world: {"w1": {"attack": {}}} passes, {"w1": {"raid":
    // {}}} is refused.
    if (auto w = b->find("worlds"); w != b->end()) {
      if (!w->is_object()) return refuse(res, 400, "bad_type", "An unknown kind of notification.", "worlds");
      for (auto& [world, m] : w->items())
        if (!known(m)) return refuse(res, 400, "bad_type", "An unknown kind of notification.", "worlds");
    }
    if (auto m = str(*b, "mail_to"); !m.empty() && m != "main")
      return refuse(res, 400, "bad_address", "That address is not one of yours.", "mail_to");
    // Built afresh from the listed keys, so other keys in the body are dropped. Saving replaces
    // the old record: a setting left out of the request is not carried over.
    json prefs = json::object();
    for (const char* k : {"email", "new_worlds", "gap_minutes", "types", "worlds", "mail_to"})
      if (auto v = b->find(k); v != b->end()) prefs[k] = *v;
    a->settings["notifications"] = prefs;
    reply(res, notifyView(*a));
  });

  post("/api/account/push/register", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string platform = str(*b, "platform"), token = str(*b, "token");
    if (platform != "android" && platform != "ios")
      return refuse(res, 400, "bad_platform", "Push is for phones.", "platform");
    if (token.empty() || token.size() > 4096)
      return refuse(res, 400, "bad_token", "The device's push token is missing.", "token");
    // On first use this is a null value, which the next line turns into an object. Devices are
    // keyed by token, so registering the same one again overwrites its entry and does not raise
    // the count.
    auto& devs = a->settings["push"];
    if (!devs.is_object()) devs = json::object();
    devs[token] = platform;
    reply(res, json::object());
  });

  post("/api/account/push/test", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    int delay = b->value("delay", 0);
    if (delay < 0 || delay > 3600) return refuse(res, 400, "bad_delay", "A delay of 0 to 3600 s.", "delay");
    // One entry per device token. With 2 devices, a delay of 0 reports 2 dropped and a delay of 60
    // reports 2 scheduled; the counts are all that happens.
    int n = static_cast<int>(a->settings.value("push", json::object()).size());
    // The peer has no push service: what would be sent now counts as dropped.
    json r = {{"sent", 0}, {"failed", 0}, {"dropped", delay ? 0 : n}, {"scheduled", delay ? n : 0}};
    // Without devices the reply keeps the zero counts and adds the error, under status 409.
    if (n == 0) {
      r["error"] = "no_devices";
      r["message"] = "No device is registered for push notifications.";
      return reply(res, r, 409);
    }
    reply(res, r);
  });

  get("/api/account/prefs", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (Account* a = bearer(req, res))
      reply(res, a->settings.value("prefs", json{{"time_mode", "server"}, {"time_zone", ""}, {"clock", "24"}}));
  });

  post("/api/account/prefs", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string mode = str(*b, "time_mode"), zone = str(*b, "time_zone"), clock = str(*b, "clock");
    if (!mode.empty() && mode != "server" && mode != "local" && mode != "zone")
      return refuse(res, 400, "bad_time_mode", "An unknown time display.", "time_mode");
    if (!clock.empty() && clock != "12" && clock != "24")
      return refuse(res, 400, "bad_clock", "A 12- or 24-hour clock.", "clock");
    if (zone.size() > 64) return refuse(res, 400, "bad_time_zone", "That time zone is not known.", "time_zone");
    // Empty fields get the defaults, not the values saved before: a body with only "clock" set to
    // "12" also puts the time mode back to "server" and clears the zone.
    json p = {{"time_mode", mode.empty() ? "server" : mode}, {"time_zone", zone}, {"clock", clock.empty() ? "24" : clock}};
    a->settings["prefs"] = p;
    reply(res, p);
  });

  get("/api/account/clientstate", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (Account* a = bearer(req, res)) reply(res, {{"state", a->settings.value("client_state", json::object())}});
  });

  post("/api/account/clientstate", [this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // The changes are made on a copy, so a refusal further down leaves the saved state untouched.
    json state = a->settings.value("client_state", json::object());
    if (auto set = b->find("set"); set != b->end()) {
      if (!set->is_object()) return refuse(res, 400, "bad_request", "\"set\" is an object.", "set");
      // Merges by top-level name. A name already there has its whole value replaced; nested
      // objects are not merged.
      for (auto& [k, v] : set->items()) state[k] = v;
    }
    // Runs after "set", so a name given in both ends up deleted. Names that are not there and
    // entries that are not strings are passed over.
    if (auto del = b->find("delete"); del != b->end()) {
      if (!del->is_array()) return refuse(res, 400, "bad_request", "\"delete\" is a list of names.", "delete");
      for (auto& k : *del)
        if (k.is_string()) state.erase(k.get<std::string>());
    }
    // Measures the merged state as JSON text, not the request. Exactly 65536 bytes still fit, and
    // a state near the limit can take a new key if the same request deletes enough.
    if (state.dump().size() > kMaxClientState)
      return refuse(res, 400, "state_too_large", "The saved client state is too large.");
    a->settings["client_state"] = state;
    reply(res, json::object());
  });
}

}  // namespace qm::peer
