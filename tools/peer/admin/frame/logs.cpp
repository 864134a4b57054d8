// The activity log under "/api/admin/logs": entries of the login server and
// of the worlds, read a page at a time with filters by kind (exact, or a
// prefix ending in "*"), source, one field ("key:value"), UTC bounds and
// order. A read is about an account ("account") or a world ("world"); the
// admin guard has checked the right that goes with it.
//
// The fixture logs.json holds "entries" (each "ago_ms" back from the peer's
// start, "kind", "source", "fields", and the "account" and "world" it is
// about) and "series" (runs of alike entries, for paging).
#include "admin/admin.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

constexpr std::int64_t kLogPageMax = 200;

std::string rfc3339(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

// A bound as a UTC time "YYYY-MM-DDTHH:MM:SS" with an optional fraction of
// up to three digits and "Z"; nothing when it is not one.
std::optional<std::int64_t> utcBound(const std::string& s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, used = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &used) != 6 || used != 19)
    return std::nullopt;
  std::string rest = s.substr(19);
  std::int64_t frac = 0;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    while (n < rest.size() && n <= 3 && rest[n] >= '0' && rest[n] <= '9') frac = frac * 10 + (rest[n++] - '0');
    if (n == 1) return std::nullopt;
    for (std::size_t k = n; k <= 3; ++k) frac *= 10;
    rest = rest.substr(n);
  }
  if (rest != "Z" || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + frac;
}

json entryOf(const json& e, std::int64_t startedMs) {
  if (!e.is_object()) return nullptr;
  json out = {{"kind", str(e, "kind")}, {"source", str(e, "source")},
              {"fields", e.value("fields", json::array())}};
  std::int64_t ms = startedMs - e.value("ago_ms", std::int64_t{0});
  out["time"] = rfc3339(ms);
  out["peer"] = {{"ms", ms}, {"account", e.value("account", std::uint64_t{0})}, {"world", str(e, "world")}};
  return out;
}

}  // namespace

bool Peer::Impl::loadLogs(const json& fixture) {
  logEntries.clear();
  if (fixture.is_null()) return true;
  if (!fixture.is_object()) {
    error = "peer: logs.json needs \"entries\" and \"series\" lists";
    return false;
  }
  for (auto& e : fixture.value("entries", json::array()))
    if (json x = entryOf(e, startedMs); !x.is_null()) logEntries.push_back(std::move(x));
  // A series: "count", "every_ms" and "entry", the template of the newest;
  // each one's field "n" counts 1, 2, ... back in time.
  for (auto& s : fixture.value("series", json::array())) {
    if (!s.is_object() || !s.value("entry", json()).is_object()) continue;
    std::int64_t every = s.value("every_ms", std::int64_t{60000});
    for (std::int64_t i = 1, n = s.value("count", std::int64_t{0}); i <= n; ++i) {
      json t = s["entry"];
      t["ago_ms"] = t.value("ago_ms", std::int64_t{0}) + (i - 1) * every;
      if (!t["fields"].is_array()) t["fields"] = json::array();
      t["fields"].push_back({{"key", "n"}, {"value", std::to_string(i)}});
      logEntries.push_back(entryOf(t, startedMs));
    }
  }
  std::stable_sort(logEntries.begin(), logEntries.end(),
                   [](const json& a, const json& b) { return a["peer"]["ms"] < b["peer"]["ms"]; });
  return true;
}

namespace {

void readLogs(Peer::Impl& p, adminReq& r) {
  const Req& req = r.req;
  Res& res = r.res;
  auto limit = intParam(req, "limit", 50, 1, kLogPageMax, res);
  if (!limit) return;
  auto cursor = intParam(req, "cursor", 0, 0, 1000000000, res);
  if (!cursor) return;
  std::string account = req.get_param_value("account"), world = req.get_param_value("world"),
              kind = req.get_param_value("kind"), source = req.get_param_value("source"),
              field = req.get_param_value("field"), order = req.get_param_value("order");
  if (order.empty()) order = "newest";
  if (order != "newest" && order != "oldest")
    return refuse(res, 400, "bad_order", "\"order\" is \"newest\" or \"oldest\".", "order");
  std::optional<std::int64_t> from, to;
  for (auto [key, out] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
    if (!req.has_param(key)) continue;
    *out = utcBound(req.get_param_value(key));
    if (!*out)
      return refuse(res, 400, "bad_time", fmt::format("\"{}\" must be a UTC time such as 2024-03-05T00:00:00Z.", key),
                    key);
  }
  std::string fieldKey, fieldValue;
  if (!field.empty()) {
    auto colon = field.find(':');
    if (colon == std::string::npos || colon == 0)
      return refuse(res, 400, "bad_field", "Write the field filter as key:value.", "field");
    fieldKey = field.substr(0, colon);
    fieldValue = field.substr(colon + 1);
  }
  bool prefix = !kind.empty() && kind.back() == '*';
  std::string kindStem = prefix ? kind.substr(0, kind.size() - 1) : kind;
  auto matches = [&](const json& e) {
    const json& p = e["peer"];
    if (!account.empty() && std::to_string(p.value("account", std::uint64_t{0})) != account) return false;
    if (!world.empty() && str(p, "world") != world) return false;
    std::string k = str(e, "kind");
    if (!kind.empty() && (prefix ? k.rfind(kindStem, 0) != 0 : k != kind)) return false;
    if (!source.empty() && str(e, "source") != source) return false;
    std::int64_t ms = p.value("ms", std::int64_t{0});
    if ((from && ms < *from) || (to && ms > *to)) return false;
    if (!fieldKey.empty()) {
      bool any = false;
      for (auto& f : e["fields"])
        any |= f.is_object() && str(f, "key") == fieldKey && str(f, "value") == fieldValue;
      if (!any) return false;
    }
    return true;
  };
  std::vector<const json*> hits;
  for (auto& e : p.logEntries)
    if (matches(e)) hits.push_back(&e);
  if (order == "newest") std::reverse(hits.begin(), hits.end());
  json rows = json::array();
  auto start = static_cast<std::size_t>(*cursor);
  for (std::size_t i = start; i < hits.size() && static_cast<std::int64_t>(rows.size()) < *limit; ++i) {
    json e = *hits[i];
    e.erase("peer");
    rows.push_back(std::move(e));
  }
  // The mark is the count of entries read so far; 0 when nothing follows.
  std::int64_t next = start + rows.size() < hits.size() ? static_cast<std::int64_t>(start + rows.size()) : 0;
  reply(res, {{"entries", rows}, {"next", next}});
}

// A read about an account needs full staff rights; one about a world alone
// a role in that world.
bool mayReadLogs(Peer::Impl& p, adminReq& r) {
  std::string world = r.req.get_param_value("world");
  if (r.req.has_param("account") || world.empty()) return fullRights(p, r);
  if (mayRunWorld(r.me, world)) return true;
  refuse(r.res, 403, "forbidden", "You have no staff role in this world.");
  return false;
}

}  // namespace

void adminLogsArea(Peer::Impl& p) {
  p.adminAreas["logs"] = {mayReadLogs, [](Peer::Impl& p, adminReq& r) {
                            if (r.seg.size() != 1 || r.method != "GET") return false;
                            readLogs(p, r);
                            return true;
                          }};
}

}  // namespace qm::peer
