// The multi-account watch under "/api/admin/watch/": the cases the login
// server opens by itself (red device cases hold their accounts), decisions
// on them, bans of devices and addresses, grants of extra accounts, the
// address lookup and activity, the pair report of a case, the thresholds of
// the interaction cases and the automation watch. Full staff rights; the
// guard has checked the session and, for writes, two-factor sign-in.
//
// The fixture watch.json holds "cases" (case objects as listed, with
// "created_ago_ms" and an account's "last_seen_ago_ms" counted back from the
// peer's start), "bans", "grants" (with "at_ago_ms"), "addresses" (by address:
// its "tag", the lookup's "rows" and the activity's "accounts" and
// "together"), "together" (pairs by case id), "settings" (the ten
// thresholds) and "bot" ("settings", "accounts", "counted"). A refused
// write changes nothing.
#include "admin/admin.h"

#include <fmt/core.h>

#include <arpa/inet.h>

#include <fstream>
#include <memory>
#include <set>

#include "crypto.h"

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// settingsPost demands every one of these and copies no others, so a name added here must also go
// into its field list.
const std::vector<std::string> kThresholds = {"pair_count",   "pair_days",   "attack_count", "attack_hours",
                                              "reg_ip_count", "reg_ip_days", "reg_devices",  "linked_count",
                                              "linked_days",  "busy_address"};
// The numbers that botPost takes all together or not at all. The mode is text and is handled apart
// from them.
const std::vector<std::string> kBotKeys = {"volume_hour",   "awake_hours", "fast_percent",  "regular_percent",
                                           "points",        "wait_minutes", "refused_limit", "wrong_limit",
                                           "lock1_minutes", "lock2_minutes", "forget_days",  "immune_hours"};
// What may stand before the colon of a tag sent to grant. The first three are the device kinds
// that decide and the ban-device hook look for; "ip" marks an address.
const std::set<std::string> kTagKinds = {"hw", "dev", "aid", "ip"};

// One instance is made by adminWatchArea and shared by the watch handler and the wrapped users
// handler. Changes stay in memory and are not written back to the fixture. The defaults make an
// absent section read as an empty list or object.
struct watchState {
  json cases = json::array();
  json bans = json::array();
  json grants = json::array();
  json addresses = json::object();
  json together = json::object();
  json settings = json::object();
  json bot = json::object();
};

// Replaces member from (milliseconds from start, back when sign is -1,
// ahead when 1) by to (a time).
void shiftTime(json& o, const char* from, const char* to, std::int64_t start, int sign) {
  if (!o.is_object()) return;
  if (auto f = o.find(from); f != o.end()) {
    // With start 10000 and a value of 4000, sign -1 stores 6000 and sign 1 stores 14000. A value
    // that is not an integer gives no time at all, yet its key is still removed.
    if (f->is_number_integer()) o[to] = start + sign * f->get<std::int64_t>();
    o.erase(from);
  }
}
void agoToTime(json& o, const char* from, const char* to, std::int64_t start) { shiftTime(o, from, to, start, -1); }

// The scrambled tag the server knows an address by.
std::string addressTag(const watchState& w, const std::string& address) {
  // The contains check has to come first: w is const here, so indexing cannot add a missing key.
  const json& a = w.addresses.contains(address) ? w.addresses[address] : json();
  if (a.is_object() && a.contains("tag") && a["tag"].is_string()) return a["tag"].get<std::string>();
  // Derived from the address alone, so a ban, a grant and a later lookup of the same address meet
  // on the same tag. It is "ip:" and 16 hex digits.
  return "ip:" + sha256Hex("peer address|" + address).substr(0, 16);
}

// The form for display: "9f3ac1d27be04a55" becomes "9f3ac1d2", while "b7e2" stays whole.
std::string shortTag(const std::string& rest) { return rest.size() > 8 ? rest.substr(0, 8) : rest; }

// Points into w.cases, so it must not be kept across anything that adds or removes cases. Null
// stands for both a malformed id and an unknown one.
json* caseById(watchState& w, const std::string& seg) {
  std::uint64_t id = 0;
  if (!decimalId(seg, id)) return nullptr;
  for (json& c : w.cases)
    if (c.value("id", std::uint64_t{0}) == id) return &c;
  return nullptr;
}

// The case as listed: each account's hold as the account store has it now
// for an account the store knows.
json caseShown(Peer::Impl& p, const json& c) {
  // Works on a copy, so the stored case keeps its own flags; accounts the store does not know are
  // shown with those.
  json out = c;
  for (json& a : out["accounts"]) {
    auto it = p.accounts.find(a.value("id", std::uint64_t{0}));
    if (it != p.accounts.end()) {
      a["held"] = it->second.onHold;
      a["banned"] = it->second.banned;
    }
  }
  return out;
}

// The first tag of the case of one of kinds.
std::string caseTag(const json& c, std::initializer_list<const char*> kinds) {
  // The order of the case's tags decides, not the order of kinds: for tags "dev:a", "hw:b" and
  // kinds hw, dev the result is "dev:a". The colon is part of the comparison, so a longer kind
  // that merely begins alike does not match. An empty result means there is none, and decide
  // refuses on it.
  for (const json& t : c.value("tags", json::array())) {
    if (!t.is_string()) continue;
    const std::string s = t.get<std::string>();
    for (const char* k : kinds)
      if (s.starts_with(std::string(k) + ":")) return s;
  }
  return {};
}

// Every account's record of the device or address kind:rest shows banned
// (or no longer): a ban is of the device, whoever used it.
void markRecords(Peer::Impl& p, const std::string& kind, const std::string& rest, bool banned) {
  for (auto& [id, a] : p.accounts) {
    auto w = a.settings.find("watch");
    if (w == a.settings.end() || !w->is_object() || !(*w)["records"].is_array()) continue;
    for (json& rec : (*w)["records"])
      if (rec.is_object() && str(rec, "kind") == kind && str(rec, "tag") == rest) {
        // Lifting removes the key instead of storing false; the ban-device hook reads an absent
        // key as not banned.
        if (banned)
          rec["banned"] = true;
        else
          rec.erase("banned");
      }
  }
}

// The tag must have the form kind:rest, which the callers ensure. It is split at the first colon,
// so rest may hold colons of its own.
void addBan(Peer::Impl& p, watchState& w, adminReq& r, const std::string& tag, std::int64_t days,
            const std::string& reason) {
  const auto colon = tag.find(':');
  const std::string kind = tag.substr(0, colon), rest = tag.substr(colon + 1);
  // A second ban of the same tag leaves the first entry as it was, with its reason, author and
  // end.
  for (json& b : w.bans)
    if (str(b, "kind") == kind && str(b, "tag") == rest) return;  // banned already
  markRecords(p, kind, rest, true);
  // With days 3 the end lies three days after now; with days 0 "until" is stored as 0 instead of a
  // time.
  w.bans.push_back({{"kind", kind},
                    {"tag", rest},
                    {"short", shortTag(rest)},
                    {"by_name", r.me.username},
                    {"at", p.now()},
                    {"until", days > 0 ? p.now() + days * kDayMs : 0},
                    {"reason", reason}});
}

// Every check stands before the first write to the case, so a refusal leaves case, accounts and
// bans alone. The result is true on all paths, because the route has matched by then.
bool decide(Peer::Impl& p, watchState& w, adminReq& r, json& c) {
  auto b = adminBody(r, {{"action", kText}, {"note", kText}, {"days", kWhole}});
  if (!b) return true;
  const std::string action = str(*b, "action"), note = trim(str(*b, "note"));
  if (action != "clear" && action != "keep" && action != "ban_device" && action != "ban_ip") {
    refuse(r.res, 400, "bad_action", "There is no such decision.", "action");
    return true;
  }
  if (runes(note) < 5) {
    refuse(r.res, 400, "note_required", "Write why, in 5 characters or more.", "note");
    return true;
  }
  // Only a cleared case is closed to further decisions; one already actioned can be decided again.
  if (str(c, "state") == "cleared") {
    refuse(r.res, 409, "decided", "This case is cleared already.");
    return true;
  }
  std::int64_t days = 0;
  if (auto d = b->find("days"); d != b->end()) {
    // Leaving the days out is how to ask for no end; sending 0 is refused.
    if (!d->is_number_integer() || d->get<std::int64_t>() < 1 || d->get<std::int64_t>() > 9999) {
      refuse(r.res, 400, "bad_days", "The days are a whole number from 1 to 9999.", "days");
      return true;
    }
    days = d->get<std::int64_t>();
  }
  const std::string kind = str(c, "kind");
  std::string tag;
  if (action == "ban_device") {
    // The tag is looked up only when the kind fits, and is left in tag for addBan below.
    if (kind != "device" || (tag = caseTag(c, {"hw", "dev", "aid"})).empty()) {
      refuse(r.res, 400, "no_device", "This case has no device to ban.", "action");
      return true;
    }
  } else if (action == "ban_ip") {
    if (kind != "address" || (tag = caseTag(c, {"ip"})).empty()) {
      refuse(r.res, 400, "no_address", "This case has no address to ban.", "action");
      return true;
    }
  } else if (days > 0) {
    refuse(r.res, 400, "bad_days", "Only an address ban has days.", "days");
    return true;
  }
  // From here on nothing is refused. "keep" stores just the note and the name, so an open case
  // stays open.
  c["note"] = note;
  c["decided_by"] = r.me.username;
  if (action == "clear") {
    c["state"] = "cleared";
    // The hold is kept twice and both copies are released: caseShown takes the store's value for
    // accounts it knows and the case's own for the rest.
    for (json& a : c["accounts"]) {
      a["held"] = false;
      if (auto it = p.accounts.find(a.value("id", std::uint64_t{0})); it != p.accounts.end())
        it->second.onHold = false;
    }
  } else if (action != "keep") {
    c["state"] = "actioned";
    addBan(p, w, r, tag, days, note);
  }
  reply(r.res, {{"ok", true}});
  return true;
}

// Takes the same kind:rest form that addBan splits. The kind is not checked against a list, since
// an unknown one simply finds no ban and ends in the 404.
bool lift(Peer::Impl& p, watchState& w, adminReq& r) {
  auto b = adminBody(r, {{"tag", kText}});
  if (!b) return true;
  const std::string tag = str(*b, "tag");
  const auto colon = tag.find(':');
  if (colon == std::string::npos) {
    refuse(r.res, 400, "bad_tag", "Send the ban's kind, \":\" and its tag.", "tag");
    return true;
  }
  const std::string kind = tag.substr(0, colon), rest = tag.substr(colon + 1);
  for (auto it = w.bans.begin(); it != w.bans.end(); ++it)
    if (str(*it, "kind") == kind && str(*it, "tag") == rest) {
      // Erasing invalidates the loop's iterators, so the function must return from this branch
      // without going round again. kind and rest are copies and outlive the entry.
      w.bans.erase(it);
      markRecords(p, kind, rest, false);
      reply(r.res, {{"ok", true}});
      return true;
    }
  refuse(r.res, 404, "not_banned", "That device or address is not banned.", "tag");
  return true;
}

bool grant(Peer::Impl& p, watchState& w, adminReq& r) {
  auto b = adminBody(r, {{"address", kText}, {"tag", kText}, {"extra", kWhole}, {"reason", kText}});
  if (!b) return true;
  const std::string address = trim(str(*b, "address")), reason = trim(str(*b, "reason"));
  std::string tag = str(*b, "tag");
  // Exactly one of the two must be given: both empty and both filled make the sides equal, and are
  // refused.
  if (address.empty() == tag.empty()) {
    refuse(r.res, 400, "bad_grant", "Send an address or a tag.", "address");
    return true;
  }
  // Grants are stored by tag only, so an address is turned into its tag first. One without a
  // fixture entry gets the derived tag.
  if (!address.empty()) tag = addressTag(w, address);
  const auto colon = tag.find(':');
  // "hw:ab" passes; "ab" has no colon, "hw:" has nothing after it and "xy:1" has an unlisted kind.
  if (colon == std::string::npos || colon + 1 == tag.size() || !kTagKinds.contains(tag.substr(0, colon))) {
    refuse(r.res, 400, "bad_tag", "There is no such device or address.", "tag");
    return true;
  }
  // A missing number becomes null and so fails the integer check like any other wrong type.
  const json& e = b->contains("extra") ? (*b)["extra"] : json();
  if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 100) {
    refuse(r.res, 400, "bad_extra", "The extra accounts are a whole number from 0 to 100.", "extra");
    return true;
  }
  if (runes(reason) < 5) {
    refuse(r.res, 400, "reason_required", "Write why, in 5 characters or more.", "reason");
    return true;
  }
  // A tag has at most one grant: the new one replaces the old instead of adding to it. With extra
  // 0 the old one is removed and none is stored, which is how a grant is withdrawn.
  for (auto it = w.grants.begin(); it != w.grants.end(); ++it)
    if (str(*it, "tag") == tag) {
      w.grants.erase(it);
      break;
    }
  if (e.get<std::int64_t>() > 0)
    w.grants.push_back({{"tag", tag}, {"extra", e}, {"reason", reason}, {"by", r.me.username}, {"at", p.now()}});
  reply(r.res, {{"ok", true}});
  return true;
}

// Every key of keys an integer in the body; the first missing or not whole.
std::string notWhole(const json& b, const std::vector<std::string>& keys) {
  // The order of keys decides which field a refusal names. A number written as 3.0 parses as
  // floating point and counts as not whole.
  for (const std::string& k : keys)
    if (!b.contains(k) || !b[k].is_number_integer()) return k;
  return {};
}

bool botPost(watchState& w, adminReq& r) {
  auto b = adminBody(r, {{"mode", kText},          {"volume_hour", kWhole},    {"awake_hours", kWhole},
                         {"fast_percent", kWhole},  {"regular_percent", kWhole}, {"points", kWhole},
                         {"wait_minutes", kWhole},  {"refused_limit", kWhole},  {"wrong_limit", kWhole},
                         {"lock1_minutes", kWhole}, {"lock2_minutes", kWhole},  {"forget_days", kWhole},
                         {"immune_hours", kWhole}});
  if (!b) return true;
  const std::string mode = str(*b, "mode");
  if (mode != "monitor" && mode != "enforce" && mode != "off") {
    refuse(r.res, 400, "bad_mode", "The mode is monitor, enforce or off.", "mode");
    return true;
  }
  // A body with the mode alone switches the mode and keeps the numbers. Any further field makes
  // all of kBotKeys required: a mode with only "points" is refused, naming "volume_hour". The
  // check runs over all keys before the first is copied, so no partial set is stored.
  if (b->size() > 1) {
    if (auto k = notWhole(*b, kBotKeys); !k.empty()) {
      refuse(r.res, 400, "bad_number", "Each number is a whole number.", k);
      return true;
    }
    for (const std::string& k : kBotKeys) w.bot["settings"][k] = (*b)[k];
  }
  w.bot["settings"]["mode"] = mode;
  reply(r.res, {{"ok", true}});
  return true;
}

bool settingsPost(watchState& w, adminReq& r) {
  auto b = adminBody(r, {{"pair_count", kWhole},   {"pair_days", kWhole},    {"attack_count", kWhole},
                         {"attack_hours", kWhole}, {"reg_ip_count", kWhole}, {"reg_ip_days", kWhole},
                         {"reg_devices", kWhole},  {"linked_count", kWhole}, {"linked_days", kWhole},
                         {"busy_address", kWhole}});
  if (!b) return true;
  // Unlike the bot's settings, these are always sent as a full set, even to change one.
  if (auto k = notWhole(*b, kThresholds); !k.empty()) {
    refuse(r.res, 400, "bad_number", "Each number is a whole number.", k);
    return true;
  }
  for (const std::string& k : kThresholds) w.settings[k] = (*b)[k];
  reply(r.res, {{"ok", true}});
  return true;
}

// "?ip=" of the request, trimmed; none (and a 400 written) when empty.
std::optional<std::string> ipParam(adminReq& r) {
  std::string ip = trim(r.req.get_param_value("ip"));
  if (ip.empty()) {
    refuse(r.res, 400, "ip_required", "Name an address.", "ip");
    return std::nullopt;
  }
  // Only an IPv4 or IPv6 address can have been seen; anything else is a
  // typing slip, not an address with no activity.
  unsigned char bytes[16];
  // inet_pton returns 1 only for a valid address. The buffer has the 16 bytes that IPv6 needs; its
  // content is not used, and the caller gets the trimmed text.
  if (inet_pton(AF_INET, ip.c_str(), bytes) != 1 && inet_pton(AF_INET6, ip.c_str(), bytes) != 1) {
    refuse(r.res, 400, "bad_ip", "That is not an IP address.", "ip");
    return std::nullopt;
  }
  return ip;
}

// Segment 0 is the area, 1 the subject, 2 an id or "lift", 3 the action on a case. False means no
// route matched and nothing was written to the response.
bool watch(Peer::Impl& p, watchState& w, adminReq& r) {
  const auto& s = r.seg;
  const bool get = r.method == "GET", post = r.method == "POST";
  if (s.size() < 2) return false;
  const std::string& what = s[1];
  if (what == "cases" && s.size() == 2 && get) {
    const bool all = r.req.get_param_value("state") == "all";
    json list = json::array();
    int red = 0, yellow = 0;
    for (const json& c : w.cases) {
      // Both counters cover all open cases whatever the "state" parameter says, and a level other
      // than red counts as yellow. With one open red, one open yellow and one cleared case, the
      // plain list has 2 entries, "all" has 3, and the counts are 1 and 1 in both.
      const bool open = str(c, "state") != "cleared" && str(c, "state") != "actioned";
      if (open) ++(str(c, "level") == "red" ? red : yellow);
      if (all || open) list.push_back(caseShown(p, c));
    }
    reply(r.res, {{"cases", list}, {"open_red", red}, {"open_yellow", yellow}});
    return true;
  }
  if (what == "cases" && s.size() == 4) {
    json* c = caseById(w, s[2]);
    if (s[3] == "decide" && post) {
      // The comma lets one statement write the refusal and still return true. A missing case is
      // reported only after action and method match, so an unknown action is an unmatched route
      // instead.
      if (!c) return refuse(r.res, 404, "no_case", "There is no such case."), true;
      return decide(p, w, r, *c);
    }
    if (s[3] == "together" && get) {
      if (!c) return refuse(r.res, 404, "no_case", "There is no such case."), true;
      // The pairs are keyed by the id as text. A known case without pairs gives an empty list, not
      // an error.
      const json& pairs = w.together.contains(s[2]) ? w.together[s[2]] : json::array();
      reply(r.res, {{"pairs", pairs}});
      return true;
    }
    return false;
  }
  if (s.size() == 2 && (what == "lookup" || what == "activity") && get) {
    auto ip = ipParam(r);
    if (!ip) return true;
    // An address with no entry is not an error: it answers with empty lists.
    const json a = w.addresses.contains(*ip) ? w.addresses[*ip] : json::object();
    if (what == "activity") {
      reply(r.res, {{"accounts", a.value("accounts", json::array())}, {"together", a.value("together", json::array())}});
      return true;
    }
    const std::string tag = addressTag(w, *ip);
    json ban = json::object();
    // Joined again into kind:tag, the form addressTag returns. The ban stays an empty object when
    // none matches.
    for (const json& b : w.bans)
      if (str(b, "kind") + ":" + str(b, "tag") == tag) ban = b;
    reply(r.res, {{"rows", a.value("rows", json::array())}, {"ban", ban}});
    return true;
  }
  if (what == "bans" && s.size() == 2 && get) return reply(r.res, {{"bans", w.bans}}), true;
  if (what == "bans" && s.size() == 3 && s[2] == "lift" && post) return lift(p, w, r);
  if (what == "grants" && s.size() == 2 && get) return reply(r.res, {{"grants", w.grants}}), true;
  if (what == "grants" && s.size() == 2 && post) return grant(p, w, r);
  if (what == "bot" && s.size() == 2 && get) return reply(r.res, w.bot), true;
  if (what == "bot" && s.size() == 2 && post) return botPost(w, r);
  if (what == "settings" && s.size() == 2 && get) return reply(r.res, w.settings), true;
  if (what == "settings" && s.size() == 2 && post) return settingsPost(w, r);
  return false;
}

}  // namespace

void adminWatchArea(Peer::Impl& p) {
  auto w = std::make_shared<watchState>();
  std::ifstream in(p.opts.fixtures + "/watch.json");
  // An unreadable file gives an empty object, and bad JSON gives a discarded value instead of an
  // exception. Neither stops the start: the defaults of watchState then stand.
  json f = in ? json::parse(in, nullptr, false) : json::object();
  if (f.is_object()) {
    const std::int64_t start = p.startedMs;
    if (f["cases"].is_array())
      for (json c : f["cases"]) {
        if (!c.is_object()) continue;
        agoToTime(c, "created_ago_ms", "created", start);
        // caseShown and decide walk this list without checking its type, so it is made an array
        // here.
        if (!c["accounts"].is_array()) c["accounts"] = json::array();
        for (json& a : c["accounts"]) agoToTime(a, "last_seen_ago_ms", "last_seen", start);
        w->cases.push_back(std::move(c));
      }
    for (const char* k : {"bans", "grants"})
      if (f[k].is_array())
        for (json e : f[k]) {
          agoToTime(e, "at_ago_ms", "at", start);
          shiftTime(e, "until_in_ms", "until", start, 1);
          (std::string(k) == "bans" ? w->bans : w->grants).push_back(std::move(e));
        }
    if (f["addresses"].is_object()) {
      w->addresses = f["addresses"];
      for (auto& [ip, a] : w->addresses.items()) {
        for (json& row : a["rows"]) {
          agoToTime(row, "first_ago_ms", "first", start);
          agoToTime(row, "last_ago_ms", "last", start);
        }
        for (json& acc : a["accounts"])
          for (json& e : acc["events"]) agoToTime(e, "at_ago_ms", "at", start);
        for (json& pr : a["together"]) agoToTime(pr, "last_ago_ms", "last", start);
      }
    }
    if (f["together"].is_object()) {
      // These pairs go by case id and answer cases/<id>/together; the lists of the same name
      // inside an address answer its activity.
      w->together = f["together"];
      for (auto& [id, pairs] : w->together.items())
        for (json& pr : pairs) agoToTime(pr, "last_ago_ms", "last", start);
    }
    if (f["settings"].is_object()) w->settings = f["settings"];
    if (f["bot"].is_object()) {
      w->bot = f["bot"];
      for (json& a : w->bot["accounts"]) shiftTime(a, "lock_in_ms", "lock_until", start, 1);
    }
  }
  // botPost writes into "settings" and the bot's GET shows it, so there is an object with a mode
  // even without a fixture.
  if (!w->bot.is_object() || !w->bot["settings"].is_object()) w->bot["settings"] = {{"mode", "monitor"}};
  // The lambda holds its own share of the state, which keeps it alive after this function returns.
  p.adminAreas["watch"] = {fullRights, [w](Peer::Impl& peer, adminReq& r) { return watch(peer, *w, r); }};
  // A device banned from an account's profile (users/<id>/watch/ban-device)
  // is a ban of the register like any other: listed and lifted here.
  auto& users = p.adminAreas["users"];
  // Wraps whatever handler the users area has at this moment, so that area must be registered
  // first; setting its handler later would drop this step.
  users.handle = [w, before = users.handle](Peer::Impl& peer, adminReq& r) {
    const bool handled = before && before(peer, r);
    const auto& s = r.seg;
    // The users handler does the work and the checks; the register follows only after a 2xx
    // answer, so a refused ban is not listed.
    if (!handled || r.method != "POST" || s.size() != 4 || s[2] != "watch" || s[3] != "ban-device" ||
        r.res.status < 200 || r.res.status >= 300)
      return handled;
    std::uint64_t id = 0;
    auto a = decimalId(s[1], id) ? peer.accounts.find(id) : peer.accounts.end();
    if (a == peer.accounts.end()) return handled;
    const json body = json::parse(r.req.body, nullptr, false);
    const std::string reason = body.is_object() ? trim(str(body, "reason")) : std::string();
    // Read after the users handler has run, so its new flags are seen. It is a copy, because
    // addBan calls markRecords, which edits the account's records during the loop.
    const json records = a->second.settings.value("watch", json::object()).value("records", json::array());
    for (const json& rec : records) {
      const std::string kind = str(rec, "kind");
      const bool device = kind == "hw" || kind == "dev" || kind == "aid";
      // Goes through all banned device records, not just the one in the request; addBan skips
      // those already listed. If "hw:a" is in the register and "dev:b" was just banned, only
      // "dev:b" is added, with this reason.
      if (device && rec.value("banned", false)) addBan(peer, *w, r, kind + ":" + str(rec, "tag"), 0, reason);
    }
    return handled;
  };
}

}  // namespace qm::peer
