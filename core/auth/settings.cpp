/*
 * Carries the account settings calls of Client, from vacations and test accounts to notifications,
 * preferences and client state. A call builds a JSON body where it needs one and sends it with the
 * caller's token; from_json overloads then turn most replies into structs. wire::fetch serves
 * calls that decode the reply as a whole, fetchIn those that want one named member, and send those
 * that read nothing back. The list decoders append to the struct they are given, so they expect a
 * fresh one.
 */
#include "core/auth/settings.h"

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/jsonread.h"
#include "core/auth/path.h"

namespace qm::auth {

using nlohmann::json;

namespace wire {

std::expected<json, Error> call(const Client& c, const Ctx& ctx, std::string_view method, std::string_view path,
                                const json* body, std::string_view token) {
  json out;
  if (auto r = c.do_(ctx, method, path, body, token, &out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace wire

namespace {


// The member key of a reply decoded into T.
template <class T>
std::expected<T, Error> fetchIn(const Client& c, const Ctx& ctx, std::string_view path, std::string_view key,
                                const json* body, std::string_view token) {
  auto r = wire::call(c, ctx, "POST", path, body, token);
  if (!r) return std::unexpected(r.error());
  T v;
  // A reply without the member is no error: v is then returned as it was constructed.
  if (const json* m = wire::member(*r, std::string(key).c_str())) from_json(*m, v);
  return v;
}

std::expected<void, Error> send(const Client& c, const Ctx& ctx, std::string_view path, const json* body,
                                std::string_view token) {
  // No place for a reply is passed, so the caller learns only of success or failure.
  return c.do_(ctx, "POST", path, body, token, nullptr);
}

// Adds to out and does not clear it; a missing or non-object value leaves it as it was.
// {"raid":{"push":true}} creates or updates out["raid"].
void channelsMap(const json* m, std::map<std::string, NotifyChannels>& out) {
  if (!m || !m->is_object()) return;
  for (auto it = m->begin(); it != m->end(); ++it) from_json(it.value(), out[it.key()]);
}

}  // namespace

// A null pointer counts as not active, so callers need not check first.
bool Active(const Vacation* v) { return v && v->State == "active"; }

// The most specific setting wins: world and kind, then kind alone, then the fixed default. A world
// that is listed but has nothing for this kind falls through to Types.
NotifyChannels NotifyPrefs::Channels(const std::string& world, const std::string& kind) const {
  if (auto w = Worlds.find(world); w != Worlds.end()) {
    if (auto k = w->second.find(kind); k != w->second.end()) return k->second;
  }
  if (auto k = Types.find(kind); k != Types.end()) return k->second;
  return NotifyChannels{false, true, false};
}

void from_json(const json& j, Vacation& v) {
  using wire::get;
  get(j, "state", v.State);
  get(j, "requested_at", v.RequestedAt);
  get(j, "verified_at", v.VerifiedAt);
  get(j, "start_at", v.StartAt);
  get(j, "started_at", v.StartedAt);
  get(j, "end_at", v.EndAt);
  get(j, "changed_by", v.ChangedBy);
  get(j, "link_expires_at", v.ExpiresAt);
  get(j, "email", v.Email);
  get(j, "now_ms", v.NowMS);
  get(j, "min_start_ms", v.MinStartMS);
  get(j, "can_request", v.CanRequest);
  get(j, "days", v.Days);
  get(j, "min_days", v.MinDays);
  get(j, "max_days", v.MaxDays);
  get(j, "cool_days_per_day", v.CoolPerDay);
  get(j, "cool_max_days", v.CoolMaxDays);
  get(j, "cooldown_end_ms", v.CooldownEnd);
  // Entries that are not objects are skipped, so one odd element does not cost the rest of the
  // list. The order of the reply is kept.
  if (const json* h = wire::member(j, "history"); h && h->is_array()) {
    for (const json& e : *h) {
      if (!e.is_object()) continue;
      VacationSpan s;
      get(e, "started_at", s.StartedAt);
      get(e, "ended_at", s.EndedAt);
      get(e, "ended_by", s.EndedBy);
      v.History.push_back(std::move(s));
    }
  }
  if (const json* l = wire::member(j, "log"); l && l->is_array()) {
    for (const json& e : *l) {
      if (!e.is_object()) continue;
      VacationLogLine line;
      get(e, "at", line.At);
      get(e, "text", line.Text);
      v.Log.push_back(std::move(line));
    }
  }
}

// The member names of this reply are capitalised, unlike the lower-case names in the other
// decoders here.
void from_json(const json& j, TestAccount& v) {
  wire::get(j, "ID", v.ID);
  wire::get(j, "Username", v.Username);
  wire::get(j, "CreatedMS", v.CreatedMS);
}

void from_json(const json& j, ReferralView& v) {
  using wire::get;
  get(j, "code", v.Code);
  get(j, "link", v.Link);
  get(j, "reward_qmc", v.RewardQMC);
  get(j, "castles", v.Castles);
  get(j, "active_days", v.ActiveDays);
  get(j, "member_days", v.MemberDays);
  if (const json* l = wire::member(j, "referrals"); l && l->is_array()) {
    for (const json& e : *l) {
      if (!e.is_object()) continue;
      ReferralRow r;
      get(e, "username", r.Username);
      get(e, "joined_ms", r.JoinedMS);
      get(e, "met", r.Met);
      get(e, "paid", r.Paid);
      v.Referrals.push_back(std::move(r));
    }
  }
}

void from_json(const json& j, NotifyChannels& v) {
  wire::get(j, "email", v.Email);
  wire::get(j, "in_game", v.InGame);
  wire::get(j, "push", v.Push);
}

void to_json(json& j, const NotifyChannels& v) { j = json{{"email", v.Email}, {"in_game", v.InGame}, {"push", v.Push}}; }

void from_json(const json& j, NotifyPrefs& v) {
  wire::get(j, "email", v.Email);
  wire::get(j, "new_worlds", v.NewWorlds);
  wire::get(j, "gap_minutes", v.GapMinutes);
  channelsMap(wire::member(j, "types"), v.Types);
  if (const json* w = wire::object(j, "worlds")) {
    // The key is created even when its value is not an object; Worlds then holds an empty map for
    // it, and Channels falls back to Types. {"w1":{"raid":{"push":true}}} ends up as
    // Worlds["w1"]["raid"] with Push set.
    for (auto it = w->begin(); it != w->end(); ++it) channelsMap(&it.value(), v.Worlds[it.key()]);
  }
  wire::get(j, "mail_to", v.MailTo);
}

void to_json(json& j, const NotifyPrefs& v) {
  // "types" is written even when it is empty, as {}, while "worlds" and "mail_to" are left out
  // when there is nothing in them.
  j = json::object();
  j["email"] = v.Email;
  j["new_worlds"] = v.NewWorlds;
  j["gap_minutes"] = v.GapMinutes;
  json types = json::object();
  // types[k] adds a null member, which to_json then replaces with the object of three flags.
  for (const auto& [k, ch] : v.Types) to_json(types[k], ch);
  j["types"] = std::move(types);
  if (!v.Worlds.empty()) {
    json worlds = json::object();
    for (const auto& [w, kinds] : v.Worlds) {
      json one = json::object();
      for (const auto& [k, ch] : kinds) to_json(one[k], ch);
      worlds[w] = std::move(one);
    }
    j["worlds"] = std::move(worlds);
  }
  if (!v.MailTo.empty()) j["mail_to"] = v.MailTo;
}

// The preferences are nested under "prefs"; the "types" and "gaps" beside them are separate fields
// of the view and do not go into Prefs.
void from_json(const json& j, NotifyView& v) {
  if (const json* p = wire::member(j, "prefs")) from_json(*p, v.Prefs);
  wire::get(j, "email_ok", v.EmailOK);
  wire::get(j, "email_why", v.EmailWhy);
  wire::get(j, "types", v.Types);
  wire::get(j, "gaps", v.Gaps);
  if (const json* l = wire::member(j, "addresses"); l && l->is_array()) {
    for (const json& e : *l) {
      if (!e.is_object()) continue;
      NotifyAddress a;
      wire::get(e, "key", a.Key);
      wire::get(e, "label", a.Label);
      wire::get(e, "email", a.Email);
      wire::get(e, "chosen", a.Chosen);
      v.Addresses.push_back(std::move(a));
    }
  }
}

void from_json(const json& j, PushTestResult& v) {
  wire::get(j, "sent", v.Sent);
  wire::get(j, "failed", v.Failed);
  wire::get(j, "dropped", v.Dropped);
  wire::get(j, "scheduled", v.Scheduled);
}

void from_json(const json& j, Prefs& v) {
  wire::get(j, "time_mode", v.TimeMode);
  wire::get(j, "time_zone", v.TimeZone);
  wire::get(j, "clock", v.Clock);
}

// Writes the same three names that from_json above reads, so a value fetched by GetPrefs can be
// changed and given to SetPrefs whole.
void to_json(json& j, const Prefs& v) {
  j = json{{"time_mode", v.TimeMode}, {"time_zone", v.TimeZone}, {"clock", v.Clock}};
}

// Here the vacation is the reply itself, while the request and cancel calls below find it under
// "vacation".
std::expected<Vacation, Error> Client::GetVacation(const Ctx& ctx, std::string_view token) const {
  return wire::fetch<Vacation>(*this, ctx, "GET", "/api/vacation", nullptr, token);
}

std::expected<Vacation, Error> Client::RequestVacation(const Ctx& ctx, std::string_view token, int64_t startMS,
                                                       int days) const {
  // startMS and days go out as given; the limits that come with a Vacation, such as MinDays and
  // MaxDays, are not compared here.
  json body = {{"start_ms", startMS}, {"days", days}};
  return fetchIn<Vacation>(*this, ctx, "/api/vacation/request", "vacation", &body, token);
}

std::expected<Vacation, Error> Client::CancelVacation(const Ctx& ctx, std::string_view token) const {
  return fetchIn<Vacation>(*this, ctx, "/api/vacation/cancel", "vacation", nullptr, token);
}

std::expected<TestAccountList, Error> Client::TestAccounts(const Ctx& ctx, std::string_view token) const {
  auto r = wire::call(*this, ctx, "GET", "/api/test-accounts", nullptr, token);
  if (!r) return std::unexpected(r.error());
  TestAccountList out;
  // A reply without "accounts" still succeeds, with an empty list. emplace_back returns the new
  // element, which is then filled in place.
  if (const json* l = wire::member(*r, "accounts"); l && l->is_array()) {
    for (const json& e : *l) {
      if (!e.is_object()) continue;
      from_json(e, out.Accounts.emplace_back());
    }
  }
  wire::get(*r, "max", out.Max);
  return out;
}

namespace {

// "/api/test-accounts/<id>/<verb>".
std::expected<std::string, Error> testAccountPath(uint32_t id, std::string_view verb) {
  // Account 42 with "switch" gives /api/test-accounts/42/switch. pathSeg can fail, and the callers
  // then return its error before any request is made.
  auto seg = pathSeg(std::to_string(id));
  if (!seg) return std::unexpected(seg.error());
  return "/api/test-accounts/" + *seg + "/" + std::string(verb);
}

}  // namespace

// Sends the request under the given token and returns the "token" member of the reply; using it
// for later calls is left to the caller.
std::expected<std::string, Error> Client::SwitchTestAccount(const Ctx& ctx, std::string_view token,
                                                            uint32_t id) const {
  auto path = testAccountPath(id, "switch");
  if (!path) return std::unexpected(path.error());
  auto r = wire::call(*this, ctx, "POST", *path, nullptr, token);
  if (!r) return std::unexpected(r.error());
  std::string t;
  wire::get(*r, "token", t);
  return t;
}

std::expected<void, Error> Client::DeleteTestAccount(const Ctx& ctx, std::string_view token, uint32_t id) const {
  auto path = testAccountPath(id, "delete");
  if (!path) return std::unexpected(path.error());
  return send(*this, ctx, *path, nullptr, token);
}

std::expected<void, Error> Client::MakeTestAccount(const Ctx& ctx, std::string_view token,
                                                   std::string_view username) const {
  json body = {{"username", username}};
  // The method tells two uses of this path apart: TestAccounts reads the list with GET, and the
  // POST here asks for a new account.
  return send(*this, ctx, "/api/test-accounts", &body, token);
}

std::expected<ReferralView, Error> Client::Referral(const Ctx& ctx, std::string_view token) const {
  return wire::fetch<ReferralView>(*this, ctx, "GET", "/api/account/referral", nullptr, token);
}

std::expected<NotifyView, Error> Client::GetNotifications(const Ctx& ctx, std::string_view token) const {
  return wire::fetch<NotifyView>(*this, ctx, "GET", "/api/account/notifications", nullptr, token);
}

// The body holds the whole of prefs, not just what changed, so a caller who wants to alter one
// setting starts from the Prefs of a fetched NotifyView. The reply is decoded as a new view.
std::expected<NotifyView, Error> Client::SetNotifications(const Ctx& ctx, std::string_view token,
                                                          const NotifyPrefs& prefs) const {
  json body;
  to_json(body, prefs);
  return wire::fetch<NotifyView>(*this, ctx, "POST", "/api/account/notifications", &body, token);
}

std::expected<PushTestResult, Error> Client::PushTest(const Ctx& ctx, std::string_view token, int delay) const {
  json body = {{"delay", delay}};
  return wire::fetch<PushTestResult>(*this, ctx, "POST", "/api/account/push/test", &body, token);
}

std::expected<void, Error> Client::PushRegister(const Ctx& ctx, std::string_view token, std::string_view platform,
                                                std::string_view deviceToken) const {
  // Two different tokens are in play: token goes with the call itself, and deviceToken goes into
  // the body under the name "token".
  json body = {{"platform", platform}, {"token", deviceToken}};
  return send(*this, ctx, "/api/account/push/register", &body, token);
}

std::expected<Prefs, Error> Client::GetPrefs(const Ctx& ctx, std::string_view token) const {
  return wire::fetch<Prefs>(*this, ctx, "GET", "/api/account/prefs", nullptr, token);
}

std::expected<Prefs, Error> Client::SetPrefs(const Ctx& ctx, std::string_view token, const Prefs& prefs) const {
  json body;
  to_json(body, prefs);
  return wire::fetch<Prefs>(*this, ctx, "POST", "/api/account/prefs", &body, token);
}

std::expected<std::map<std::string, std::string>, Error> Client::ClientState(const Ctx& ctx,
                                                                            std::string_view token) const {
  auto r = wire::call(*this, ctx, "GET", "/api/account/clientstate", nullptr, token);
  if (!r) return std::unexpected(r.error());
  std::map<std::string, std::string> out;
  if (const json* s = wire::object(*r, "state")) {
    // Each value is kept as JSON text, so strings keep their quotes: for {"zoom":2,"tab":"map"}
    // the entry zoom is the one character 2, and tab is five characters, quotes included.
    // SetClientState takes the same form back.
    for (auto it = s->begin(); it != s->end(); ++it) out[it.key()] = it.value().dump();
  }
  return out;
}

// The values are parsed before anything is sent, so one text that is not JSON stops the whole
// change. With set and del both empty, an empty object is still posted.
std::expected<void, Error> Client::SetClientState(const Ctx& ctx, std::string_view token,
                                                  const std::map<std::string, std::string>& set,
                                                  const std::vector<std::string>& del) const {
  json body = json::object();
  if (!set.empty()) {
    json s = json::object();
    for (const auto& [name, text] : set) {
      // With exceptions turned off, parse marks bad text as discarded, which the next check turns
      // into an error.
      json v = json::parse(text, nullptr, false);
      // The name is the caller's own and no secret; the value is left out.
      if (v.is_discarded()) return std::unexpected(Error("auth: the client state \"" + name + "\" is not JSON"));
      s[name] = std::move(v);
    }
    body["set"] = std::move(s);
  }
  // A name that is in both set and del is sent in both places; nothing here sorts that out.
  if (!del.empty()) body["delete"] = del;
  return send(*this, ctx, "/api/account/clientstate", &body, token);
}

}  // namespace qm::auth
