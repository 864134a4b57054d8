// The account settings endpoints: vacation, test accounts, referral,
// notifications, push, display preferences and the mirrored client state.
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// A vacation starts on the hour, 3 full days to 30 days ahead, lasts 1 to
// 10 days and is followed by 30 days of cooldown a day, at most 180; its
// e-mailed link works for 24 hours.
constexpr int kMinVacationDays = 1, kMaxVacationDays = 10, kCoolPerDay = 30, kCoolMaxDays = 180;
// All of these are in milliseconds. Both the lead and the reach are counted from the moment of the
// request, so the window of allowed starts moves on with the clock.
constexpr std::int64_t kHourMs = 3600 * 1000, kVacationLeadMs = 3 * kDayMs, kVacationReachMs = 30 * kDayMs;
constexpr std::int64_t kVacationLinkMs = kDayMs;

// Rounds up by integer division, and a time already on the hour stays as it is: 3600000 gives
// 3600000, 3600001 gives 7200000, and 0 stays 0.
std::int64_t ceilHour(std::int64_t ms) { return (ms + kHourMs - 1) / kHourMs * kHourMs; }
constexpr std::size_t kMaxTestAccounts = 10;
// Compared with the whole state written out as JSON text, so names, quotes and braces count too:
// 65536 bytes.
constexpr std::size_t kMaxClientState = 64 * 1024;
// The kinds the client knows, and one it does not ("harbour") that a newer
// server might offer.
const std::vector<std::string> kNotifyTypes = {"mail",    "chat",         "attack", "castle_attack", "castle_siege",
                                               "landing", "hunger",       "storage_full", "work", "events",
                                               "empire",  "kobold_full", "kobold_spawn", "harbour"};
// In minutes. A saved gap has to equal one of these numbers, so the default of 60 in notifyView
// must stay in the list, or a client sending it back would be refused.
const std::vector<int> kGaps = {0, 15, 60, 120, 1440};

// The length is counted in bytes, and both ends of the range 3 to 24 are allowed.
bool goodName(std::string_view u) {
  if (u.size() < 3 || u.size() > 24) return false;
  // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char c : u)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

// An unconfirmed request lapses with its link; a confirmed one becomes
// active at its start; an active one ends at its end, with its cooldown.
void Peer::Impl::settleVacation(Account& a) {
  // The three steps below run in this order and pass `state` on, so one call can carry a record
  // through several changes. A scheduled vacation whose start and end have both passed becomes
  // active and is then closed in the same call. The vacation routes call this under the lock
  // before they read the state.
  auto it = a.settings.find("vacation");
  if (it == a.settings.end()) return;
  json& v = *it;
  std::string state = v.value("state", "none");
  // A record without an expiry reads as 0 and lapses at once. The "vacation_link" setting stays
  // behind, which lets the confirm route recognise the late token and answer 410 rather than 400.
  if (state == "awaiting_email" && v.value("link_expires_at", std::int64_t{0}) <= now()) {
    v["state"] = "none";
    state = "none";
  }
  if (state == "scheduled" && v.value("start_at", std::int64_t{0}) <= now()) {
    v["state"] = "active";
    // The planned start is taken, not the present time, so a record that is settled late still
    // gets its true length.
    v["started_at"] = v["start_at"];
    state = "active";
  }
  if (state == "active" && v.value("end_at", std::int64_t{0}) <= now()) {
    // Both figures come from the record, so the history entry and the cooldown come out the same
    // however long after the end this runs.
    std::int64_t started = v.value("started_at", std::int64_t{0}), ended = v.value("end_at", std::int64_t{0});
    // A new array holding the one entry of the vacation just ended; the older entries are appended
    // behind it.
    json h = json::array({{{"started_at", started}, {"ended_at", ended}, {"ended_by", "time"}}});
    for (auto& e : v.value("history", json::array())) h.push_back(e);  // the last one first
    v["history"] = h;
    v["cooldown_end_ms"] = vacationCooldownEnd(started, ended);
    // The old dates stay in the record. What counts is the state, and "none" opens the way for a
    // new request.
    v["state"] = "none";
  }
}

std::int64_t Peer::Impl::vacationCooldownEnd(std::int64_t started, std::int64_t ended) const {
  // A begun day counts as a whole one. A vacation of 2 days gives 60 days of cooldown; one of 7
  // days would give 210 and is held to 180, a cap that is reached at 6 days.
  std::int64_t days = (ended - started + kDayMs - 1) / kDayMs;
  return ended + std::min<std::int64_t>(days * kCoolPerDay, kCoolMaxDays) * kDayMs;
}

// The helper lambdas are locals, so the handlers capture copies of them; a capture by reference
// would dangle once this method returns. Each handler holds `mu` while it touches accounts or the
// outbox, and handlers with a body read it before they take the lock. When bodyOf or bearer gives
// nothing, the handler just returns.
void Peer::Impl::settingsRoutes() {
  // The vacation record as the server tells it: the stored state plus the
  // figures of the rules and the present time. The earliest start is 3 full
  // days ahead on the hour, or the cooldown's end when that is later.
  auto vacation = [this](Account& a) {
    // A copy, so the figures added below reach the reply without being stored. An account that has
    // had no vacation gets an empty record in the state "none".
    json v = a.settings.value("vacation", json{{"state", "none"}, {"history", json::array()}});
    const std::int64_t cool = v.value("cooldown_end_ms", std::int64_t{0});
    v["now_ms"] = now();
    // The extra millisecond pushes a request made exactly on the hour to the next one: at
    // 10:00:00.000 the earliest start is 11:00 three days later, the same as at 10:30. Without a
    // cooldown the second value is 0 and the first wins.
    v["min_start_ms"] = std::max(ceilHour(now() + kVacationLeadMs + 1), ceilHour(cool));
    v["min_days"] = kMinVacationDays;
    v["max_days"] = kMaxVacationDays;
    v["cool_days_per_day"] = kCoolPerDay;
    v["cool_max_days"] = kCoolMaxDays;
    // The state alone decides here. A running cooldown does not forbid asking; it moves
    // min_start_ms back instead.
    v["can_request"] = v.value("state", "none") == "none";
    return v;
  };
  auto settle = [this](Account& a) { settleVacation(a); };


  get("/api/vacation", [this, vacation, settle](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // Changes that come with time are applied when a request arrives, so the record has to be
    // settled before it is shown.
    settle(*a);
    reply(res, vacation(*a));
  });

  post("/api/vacation/request", [this, vacation, settle](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    settle(*a);
    // The request is judged by the same figures the account is shown, so the earliest start it was
    // told is the one enforced here.
    json v = vacation(*a);
    if (!v["can_request"].get<bool>())
      return refuse(res, 409, "vacation_not_allowed", "A vacation is already asked for or running.");
    auto start = b->find("start_ms");
    auto days = b->find("days");
    if (days == b->end() || !days->is_number_integer() || days->get<int>() < kMinVacationDays ||
        days->get<int>() > kMaxVacationDays)
      return refuse(res, 400, "bad_days",
                    fmt::format("A vacation lasts {} to {} days.", kMinVacationDays, kMaxVacationDays), "days");
    if (start == b->end() || !start->is_number_integer())
      return refuse(res, 400, "bad_start", "Choose when the vacation starts.", "start_ms");
    const std::int64_t at = start->get<std::int64_t>();
    // The time counts from the UTC epoch, so a multiple of an hour in milliseconds is a full hour
    // in UTC.
    if (at % kHourMs != 0) return refuse(res, 400, "bad_start", "A vacation starts on the hour (UTC).", "start_ms");
    // After a long cooldown the earliest start can lie beyond the 30 days. Every start is then
    // refused until the clock has moved close enough to the cooldown's end.
    if (at < v["min_start_ms"].get<std::int64_t>() || at > now() + kVacationReachMs)
      return refuse(res, 400, "bad_start",
                    "A vacation starts at least 3 full days and at most 30 days from now, after any cooldown.",
                    "start_ms");
    // Built on the stored record and not on `v`, which carries the computed figures. This keeps
    // the history and "cooldown_end_ms" from earlier vacations.
    json stored = a->settings.value("vacation", json{{"history", json::array()}});
    // 18 random bytes make 24 characters of base64url.
    const std::string link = b64url(randomBytes(18));
    stored["state"] = "awaiting_email";
    stored["requested_at"] = now();
    stored["start_at"] = at;
    // Days are blocks of 24 hours from the start, so the end falls on the hour as well.
    stored["end_at"] = at + days->get<std::int64_t>() * kDayMs;
    stored["days"] = *days;
    stored["email"] = a->email;
    stored["link_expires_at"] = now() + kVacationLinkMs;
    // 0 marks the request as not confirmed yet; the confirm route puts the time here.
    stored["verified_at"] = 0;
    stored["changed_by"] = a->username;
    a->settings["vacation"] = stored;
    a->settings["vacation_link"] = link;  // apart from the record, which the account shows
    outbox.push_back({{"to", a->email},
                      {"kind", "vacation"},
                      {"token", link},
                      {"link", fmt::format("http://127.0.0.1:{}/vacation/confirm?token={}", port, link)}});
    reply(res, {{"vacation", vacation(*a)}});
  });

  // The e-mailed link: confirms an awaiting request while the link works.
  get("/vacation/confirm", [this, settle](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    // No login is asked for: the token alone tells whose vacation is meant, which is why the
    // accounts are searched for it.
    const std::string token = req.get_param_value("token");
    for (auto& [id, a] : accounts) {
      // Settling comes before the token is compared, so a request whose 24 hours are over is
      // already back at "none" and gets the 410 below.
      settle(a);
      auto it = a.settings.find("vacation");
      // An account without a link reads as an empty string, so without the check for an empty
      // token a request with no token would match such an account.
      if (token.empty() || it == a.settings.end() || a.settings.value("vacation_link", "") != token) continue;
      // Removed before the state is looked at, so the link is used up whether or not it still
      // confirms anything. Opening it again ends in the 400 at the bottom.
      a.settings.erase("vacation_link");
      if (it->value("state", "") != "awaiting_email")
        return refuse(res, 410, "link_expired", "That link is not valid any more.", "token");
      (*it)["state"] = "scheduled";
      (*it)["verified_at"] = now();
      return reply(res, {{"message", "Your vacation is confirmed."}});
    }
    refuse(res, 400, "invalid_token", "That link is not valid any more.", "token");
  });

  post("/api/vacation/cancel", [this, vacation, settle](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    settle(*a);
    auto it = a->settings.find("vacation");
    // A missing record counts as "none" and is refused below.
    std::string state = it == a->settings.end() ? "none" : it->value("state", "none");
    if (state == "active")
      return refuse(res, 409, "vacation_active", "A vacation that has started cannot be ended early.");
    if (state != "awaiting_email" && state != "scheduled")
      return refuse(res, 409, "no_vacation", "There is no vacation to cancel.");
    // `it` points at a record here, since the states that get this far can only have come from
    // one.
    json& v = *it;
    // Cancelling adds no history entry and no new cooldown, and an earlier cooldown stays in
    // force.
    v["state"] = "none";
    v["changed_by"] = a->username;
    // The link already mailed stops matching any account.
    a->settings.erase("vacation_link");
    outbox.push_back({{"to", a->email}, {"kind", "vacation_cancelled"}});
    reply(res, {{"vacation", vacation(*a)}});
  });

  // Test accounts belong to accounts with the permission and to super
  // administrators; each is an account of its own that the owner switches
  // into without a password.
  auto staff = [](Account& a, Res& res) {
    // On false the refusal is already written, so a caller must return without a reply of its own.
    if (a.superAdmin || a.testPermission) return true;
    refuse(res, 403, "forbidden", "Test accounts need the test permission.");
    return false;
  };
  // Gives a copy of the ids on the owner's list. An id in it need not have an account, so the
  // routes look it up in `accounts` before they use it.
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
    if (byLogin(name)) return refuse(res, 409, "username_taken", "That user name is taken.", "username");
    // The length of the owner's list is what counts, so with 10 ids on it an eleventh account is
    // refused.
    if (owned(*a).size() >= kMaxTestAccounts)
      return refuse(res, 409, "too_many", fmt::format("At most {} test accounts.", kMaxTestAccounts));
    Account t;
    t.id = nextId++;
    t.username = name;
    t.salt = randomBytes(16);
    t.params = kMinParams;
    t.credential = randomBytes(32);  // no password: reached only by switching
    t.settings["joined_ms"] = now();
    // The link back to the owner; the owner's own list is extended just below.
    t.settings["test_of"] = a->id;
    // On a first test account the setting does not exist yet, and push_back turns the null value
    // into an array. The id is read here before `t` is moved away.
    a->settings["test_accounts"].push_back(t.id);
    accounts[t.id] = std::move(t);
    reply(res, json::object());
  });

  // Shared by switch and delete, which must hold the lock. A null account means that the answer
  // has been written already. An id that exists but belongs to someone else gets the same 404 as
  // one that does not exist.
  auto ownedId = [this, staff, owned](const Req& req, Res& res) -> std::pair<Account*, std::uint64_t> {
    Account* a = bearer(req, res);
    if (!a || !staff(*a, res)) return {nullptr, 0};
    std::uint64_t id = 0;
    try {
      // The route's pattern lets through digits only, so what can throw here is a number too large
      // for 64 bits. The id then stays 0 and goes through the ownership check like any other.
      id = std::stoull(req.matches[1].str());
    } catch (...) {
    }
    auto ids = owned(*a);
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
    // The session is for the test account. The owner's own session is not touched.
    reply(res, {{"token", newSession(accounts[id], {})}});
  });

  post(R"(/api/test-accounts/(\d+)/delete)", [this, ownedId](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    auto [a, id] = ownedId(req, res);
    if (!a) return;
    // Sessions go first, then the account, then the id on the owner's list, which makes room under
    // the limit again.
    revokeSessions(id, {});
    accounts.erase(id);
    auto& list = a->settings["test_accounts"];
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get<std::uint64_t>() == id) {
        // The loop must end here, because erasing makes the iterator invalid.
        list.erase(it);
        break;
      }
    reply(res, json::object());
  });

  get("/api/account/referral", [this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // The account with id 42 has the code "QM42", and an account whose "ref" setting holds that
    // text counts as referred by it.
    std::string code = fmt::format("QM{}", a->id);
    // A copy: stored rows come first and those found by the search are appended for this reply
    // without being saved.
    json rows = a->settings.value("referral_rows", json::array());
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

  // Mail reaches the account unless its address is unverified or bounced
  // ("hold"); every account has its own address and a second one for
  // notices only.
  auto notifyView = [this](Account& a) {
    // Either the saved object or the whole default is used; the two are not merged. Preferences
    // saved as {"email": false} come back without a gap.
    json prefs = a.settings.value(
        "notifications", json{{"email", true}, {"new_worlds", true}, {"gap_minutes", 60}, {"types", json::object()}});
    const auto hold = a.settings.find("email_hold");
    const bool held = hold != a.settings.end() && hold->is_object() && hold->value("on", false);
    // One reason is given, and a hold comes before an unverified address. An empty text means that
    // mail gets through.
    const std::string why = held ? "hold" : !a.verified ? "unverified" : "";
    const std::string to = prefs.value("mail_to", "main");
    return json{{"prefs", prefs},
                {"email_ok", why.empty()},
                {"email_why", why},
                {"types", kNotifyTypes},
                {"gaps", kGaps},
                {"addresses", json::array({{{"key", "main"},
                                            {"label", "Account address"},
                                            {"email", a.email},
                                            {"chosen", to == "main"}},
                                           {{"key", "notices"},
                                            {"label", "Notices address"},
                                            {"email", "notices+" + a.username + "@example.test"},
                                            {"chosen", to == "notices"}}})}};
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
    auto gap = b->find("gap_minutes");
    if (gap != b->end() && (!gap->is_number_integer() ||
                            std::find(kGaps.begin(), kGaps.end(), gap->get<int>()) == kGaps.end()))
      return refuse(res, 400, "bad_gap", "Choose one of the offered gaps.", "gap_minutes");
    // Accepts an object whose keys are all known kinds and whose values are all objects. An empty
    // object passes.
    auto known = [](const json& m) {
      if (!m.is_object()) return false;
      for (auto& [k, v] : m.items())
        if (std::find(kNotifyTypes.begin(), kNotifyTypes.end(), k) == kNotifyTypes.end() || !v.is_object())
          return false;
      return true;
    };
    if (auto t = b->find("types"); t != b->end() && !known(*t))
      return refuse(res, 400, "bad_type", "An unknown kind of notification.", "types");
    // Each world's entry has the same shape as "types", so it goes through the same check.
    if (auto w = b->find("worlds"); w != b->end()) {
      if (!w->is_object()) return refuse(res, 400, "bad_type", "An unknown kind of notification.", "worlds");
      for (auto& [world, m] : w->items())
        if (!known(m)) return refuse(res, 400, "bad_type", "An unknown kind of notification.", "worlds");
    }
    if (auto m = str(*b, "mail_to"); !m.empty() && m != "main" && m != "notices")
      return refuse(res, 400, "bad_address", "That address is not one of yours.", "mail_to");
    // Built anew from the six names below, so saving replaces everything: a preference the client
    // leaves out is dropped, and other names in the body are ignored. Nothing is stored before all
    // the checks have passed.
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
    // Keyed by token, so a device that registers again overwrites its entry instead of being
    // counted twice. The first access creates a null value, which the next line makes an object.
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
    // With 3 devices and no delay the reply says 3 dropped; with a delay of 60 it says 3
    // scheduled, though nothing is queued here.
    int n = static_cast<int>(a->settings.value("push", json::object()).size());
    // The peer has no push service: what would be sent now counts as dropped.
    json r = {{"sent", 0}, {"failed", 0}, {"dropped", delay ? 0 : n}, {"scheduled", delay ? n : 0}};
    // Sent with reply and not refuse, so the 409 carries the four counts along with the error.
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
    // A field that is empty takes its default below, not the value saved before, so a client has
    // to send all three to keep them.
    std::string mode = str(*b, "time_mode"), zone = str(*b, "time_zone"), clock = str(*b, "clock");
    if (!mode.empty() && mode != "server" && mode != "local" && mode != "zone")
      return refuse(res, 400, "bad_time_mode", "An unknown time display.", "time_mode");
    if (!clock.empty() && clock != "12" && clock != "24")
      return refuse(res, 400, "bad_clock", "A 12- or 24-hour clock.", "clock");
    if (zone.size() > 64) return refuse(res, 400, "bad_time_zone", "That time zone is not known.", "time_zone");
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
    // Works on a copy, so a refusal further down leaves the saved state as it was.
    json state = a->settings.value("client_state", json::object());
    if (auto set = b->find("set"); set != b->end()) {
      if (!set->is_object()) return refuse(res, 400, "bad_request", "\"set\" is an object.", "set");
      // Merges by top-level name: a value replaces the old one whole, and a null is stored as null
      // and does not remove the name.
      for (auto& [k, v] : set->items()) state[k] = v;
    }
    // Deleting comes after setting, so a name in both lists ends up gone. Unknown names and
    // entries that are not text are passed over.
    if (auto del = b->find("delete"); del != b->end()) {
      if (!del->is_array()) return refuse(res, 400, "bad_request", "\"delete\" is a list of names.", "delete");
      for (auto& k : *del)
        if (k.is_string()) state.erase(k.get<std::string>());
    }
    // The result is measured, not the request, so deleting old names can make room for new ones in
    // the same call.
    if (state.dump().size() > kMaxClientState)
      return refuse(res, 400, "state_too_large", "The saved client state is too large.");
    a->settings["client_state"] = state;
    reply(res, json::object());
  });
}

}  // namespace qm::peer
