/*
 * Turns the filter controls' values in the kit into a query, reads log entries with it page by
 * page and draws them as a table. Control runs from draw through load and query to the request;
 * the reply comes back later through apply, which fills entries, cursor, more and msg for the next
 * draw. The number in gen ties a reply to its read. Typed days go out as UTC and entry times are
 * shown as local text.
 */
#include "internal/desk/console/frame/logs.h"

#include <fmt/core.h>

#include <charconv>
#include <ctime>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr auto kLogTimeout = std::chrono::seconds(45);

const std::vector<opt> kGroups = {{"", "Everything"},
                                  {"account.*", "Account (login, password, email, 2FA)"},
                                  {"world.*", "World (characters)"},
                                  {"empire.*", "Empires"},
                                  {"combat.*", "Combat"},
                                  {"chat.*", "Chat"},
                                  {"mail.*", "Mail"},
                                  {"admin.*", "Admin actions"},
                                  {"audit.*", "Audit (log reads)"}};
const std::vector<opt> kOrders = {{"newest", "Newest first"}, {"oldest", "Oldest first"}};

// The five text filters: suffix, caption, limit, width.
struct textFilter {
  const char* suffix;
  const char* caption;
  int max;
  double width;
};
// query and filtered spell out the same suffixes, so a change here must be made there too. The day
// fields' limit of 10 is the exact length dateParam accepts.
constexpr textFilter kTexts[] = {{".kind", "Exact kind or prefix*", 60, 190},
                                 {".source", "Source (login / world id)", 60, 190},
                                 {".field", "Field key:value", 80, 170},
                                 {".from", "From (YYYY-MM-DD)", 10, 140},
                                 {".to", "To (YYYY-MM-DD)", 10, 140}};

// n digits at s[at]; false when they are not all digits.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  // Short text fails here instead of being read past its end. After a later failure out holds a
  // partial number, so use it only on true.
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string utcText(std::time_t t, int ms) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (ms) out += fmt::format(".{:03}", ms);
  return out + "Z";
}

}  // namespace

std::string dateParam(std::string_view text, bool endOfDay) {
  std::string_view s = trimSpace(text);
  int y = 0, m = 0, d = 0;
  // Ten characters must remain after trimming, so "2024-3-5" and a day followed by a time are both
  // refused.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) ||
      !digits(s, 8, 2, d))
    return "";
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = endOfDay ? 23 : 0;
  tm.tm_min = endOfDay ? 59 : 0;
  tm.tm_sec = endOfDay ? 59 : 0;
  // Lets mktime work out whether summer time applies on that day; a fixed value could put the
  // bound an hour off.
  tm.tm_isdst = -1;
  std::tm asked = tm;
  std::time_t t = std::mktime(&tm);
  // mktime moves a day that does not exist (2024-02-30) into the next month.
  if (t == static_cast<std::time_t>(-1) || tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon ||
      tm.tm_mday != asked.tm_mday)
    return "";
  return utcText(t, endOfDay ? 999 : 0);
}

std::string logWhen(std::string_view s) {
  int y, mo, d, h, mi, se;
  // Twenty is the 19 characters of date and time plus at least one for the zone, which also keeps
  // s[19] below in range.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':' || !digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
    return "";
  size_t i = 19;
  if (s[i] == '.') {
    size_t from = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == from) return "";
  }
  int offset = 0;  // seconds east of UTC
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (i + 6 != s.size() || s[i + 3] != ':' || !digits(s, i + 1, 2, oh) || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59)
      return "";
    offset = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    i += 6;
  } else {
    return "";
  }
  // A second of 60 passes, as RFC 3339 has leap seconds; timegm carries it into the next minute.
  if (i != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return "";
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // timegm reads the fields as UTC, then the offset comes off: 10:00:00+02:00 is 10:00 less 7200
  // seconds, so 08:00 UTC.
  std::time_t t = timegm(&tm) - offset;
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

// Starts from a copy of the preset and overwrites by key, so a chosen world replaces the host's,
// while a blank control leaves the preset as it is. A day that dateParam refuses is left out.
formValues logPanel::query(int64_t c) const {
  formValues q = params;
  auto text = [&](const char* suffix) { return std::string(trimSpace(kit.value(id + suffix))); };
  if (std::string w = kit.choice(id + ".where"); !w.empty()) q["world"] = {w};
  if (std::string k = text(".kind"); !k.empty())
    q["kind"] = {k};
  else if (std::string g = kit.choice(id + ".group"); !g.empty())
    q["kind"] = {g};
  if (std::string s = text(".source"); !s.empty()) q["source"] = {s};
  if (std::string f = text(".field"); !f.empty()) q["field"] = {f};
  if (std::string from = dateParam(text(".from"), false); !from.empty()) q["from"] = {from};
  if (std::string to = dateParam(text(".to"), true); !to.empty()) q["to"] = {to};
  std::string order = kit.choice(id + ".order");
  q["order"] = {order.empty() ? "newest" : order};
  q["limit"] = {"50"};
  if (c > 0) q["cursor"] = {std::to_string(c)};
  return q;
}

// Looks at the controls, not at the query: the host's preset does not count, but a typed date that
// query leaves out does.
bool logPanel::filtered() const {
  for (const char* suffix : {".kind", ".source", ".field", ".from", ".to"})
    if (!trimSpace(kit.value(id + suffix)).empty()) return true;
  return !kit.choice(id + ".group").empty() || !kit.choice(id + ".where").empty();
}

// Raising gen before the request makes all earlier reads stale, so apply takes the reply of the
// latest one only.
void logPanel::load(adminScene& s, bool first) {
  int64_t n = ++gen;
  std::string path = "/api/admin/logs" + formQuery(query(first ? 0 : cursor));
  s.callT(kLogTimeout, "GET", path, std::nullopt, [this, alive = life.weak(), n, first](adminReply r) {
    // Must come before any use of the panel: once the token has expired, the captured this points
    // to nothing.
    if (alive.expired()) return;
    if (r)
      apply(n, first, &*r, {});
    else
      apply(n, first, nullptr, adminError(r.error()));
  });
}

// A null reply means failure. The entries then stay on show, but more goes false, so no further
// page is offered.
void logPanel::apply(int64_t n, bool first, const json* reply, const std::string& failure) {
  if (n != gen) return;  // a newer read was started since
  loaded = true;
  if (!reply) {
    msg = failure;
    more = false;
    return;
  }
  msg.clear();
  // Clearing here and not in load keeps the old rows on show until the new first page has arrived.
  if (first) entries.clear();
  const json list = ja(inv::key(*reply, "entries"));
  // An element that is no object still gets its row, as an empty object in which keys can be
  // looked up.
  for (const json& e : list) entries.push_back(e.is_object() ? e : json::object());
  cursor = wholeOf(jn(inv::key(*reply, "next")));
  more = cursor > 0;
  if (first && list.empty()) msg = filtered() ? "No entries match this filter." : "Nothing logged yet.";
}

std::string logPanel::details(const json& entry) {
  std::string out;
  for (const json& f : ja(inv::key(entry, "fields"))) {
    if (!out.empty()) out += "   ";
    bool conf = inv::key(f, "confidential") == true;
    // While hiding, a confidential value is not drawn at all, whatever the
    // mask's patterns would have made of it.
    out += js(inv::key(f, "key")) + ": " + (conf && hideOn ? std::string("[hidden]") : js(inv::key(f, "value")));
    if (conf) out += " [c]";
  }
  return out;
}

void logPanel::draw(adminScene& s, pane& p) {
  bool again = false;
  if (!worlds.empty()) {
    std::vector<opt> where{{"", "Login server"}};
    for (const auto& w : worlds) where.push_back({w, "World: " + w});
    // The |= evaluates its right side every time, so a changed control does not stop the later
    // ones from being drawn; || would.
    again |= p.dropdown(id + ".where", "Log", where, "").changed;
  }
  again |= p.dropdown(id + ".group", "Kind", kGroups, "").changed;
  again |= p.dropdown(id + ".order", "Order", kOrders, "newest").changed;
  p.nl();
  for (const auto& t : kTexts) {
    p.input(id + t.suffix, t.caption, t.width, t.max);
    again |= kit.submitted(id + t.suffix);
  }
  again |= notedButton(p, "Filter", id + ".filter");
  if (notedButton(p, "Reset", id + ".reset")) {
    for (const auto& t : kTexts) kit.setValue(id + t.suffix, "");
    kit.setChoice(id + ".where", "");
    kit.setChoice(id + ".group", "");
    kit.setChoice(id + ".order", "newest");
    again = true;
  }
  p.nl();
  if (again || !loaded) {
    // Set before the reply comes, or each draw until then would start another read. A failed first
    // read is therefore not repeated until a filter control asks for it.
    loaded = true;
    load(s, true);
  }
  // Built anew from the stored entries on each draw, so a change of hideOn shows without another
  // read.
  std::vector<trow> rows;
  rows.reserve(entries.size());
  for (const json& e : entries) {
    trow r;
    r.cells = {{.t = logWhen(js(inv::key(e, "time")))},
               {.t = js(inv::key(e, "kind")), .c = colGold},
               {.t = js(inv::key(e, "source"))},
               {.t = details(e)}};
    rows.push_back(std::move(r));
  }
  p.table({"When", "What", "Where", "Details"}, {0.17, 0.20, 0.10, 0.53}, rows);
  // A second press before the reply asks for the same cursor under a higher gen, so the first
  // reply is dropped and the page is added once.
  if (more && notedButton(p, "Load more", id + ".more")) load(s, false);
  p.nl();
  if (!msg.empty()) p.dim(msg);
}

}  // namespace qm::desk
