// The alert book under "/api/admin/alert-book": every alert the login server
// ever raised, listed with filters, a search and pages, the alerts folded
// into a storm, and three actions (comment, resolve, reopen) recorded under
// the acting staff member's name. The admin guard has checked the caller's
// session, rights and (for the actions) two-factor before these run.
//
// The fixture alert-book.json holds "alerts" (alert objects as the book
// lists them; times as "ago_ms" style members counted back from the peer's
// start) and "series" (runs of alike alerts made at start, for paging and
// storms). Member "rollup" of an alert names the storm it is folded into:
// folded alerts appear only in that storm's own list.
#include "admin/admin.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

constexpr std::int64_t kPageMax = 100;

// Members of an alert in the fixture that count back from the peer's start.
constexpr std::pair<const char*, const char*> kAgo[] = {
    {"at_ago_ms", "at"}, {"last_ago_ms", "last"}, {"resolved_ago_ms", "resolved_at"}};

json alertOf(json a, std::int64_t startedMs) {
  if (!a.is_object()) return nullptr;
  json peer = json::object();
  if (auto r = a.find("rollup"); r != a.end()) {
    peer["rollup"] = *r;
    a.erase(r);
  }
  for (auto [from, to] : kAgo)
    if (auto f = a.find(from); f != a.end()) {
      if (f->is_number_integer()) a[to] = startedMs - f->get<std::int64_t>();
      a.erase(from);
    }
  if (auto c = a.find("comments"); c != a.end() && c->is_array())
    for (auto& m : *c)
      if (m.is_object() && m.contains("at_ago_ms")) {
        m["at"] = startedMs - m.value("at_ago_ms", std::int64_t{0});
        m.erase("at_ago_ms");
      }
  if (!a.contains("status")) a["status"] = "open";
  if (!a.contains("source")) a["source"] = "event";
  if (!a.contains("comments")) a["comments"] = json::array();
  a["peer"] = peer;
  return a;
}

bool contains(const json& a, const char* key, const std::string& q) {
  return lower(str(a, key)).find(q) != std::string::npos;
}

json shown(const json& a) {
  json out = a;
  out.erase("peer");
  return out;
}

}  // namespace

bool Peer::Impl::loadAlertBook(const json& fixture) {
  alertBook.clear();
  if (fixture.is_null()) return true;
  auto bad = [&] {
    error = "peer: alert-book.json needs \"alerts\" and \"series\" lists of objects with an \"id\" each";
    return false;
  };
  if (!fixture.is_object()) return bad();
  for (auto& e : fixture.value("alerts", json::array())) {
    json a = alertOf(e, startedMs);
    if (a.is_null() || str(a, "id").empty()) return bad();
    alertBook.push_back(std::move(a));
  }
  // A series: "prefix", "count", "every_ms" and "alert" (the template, whose
  // "at_ago_ms" is the newest one's); ids are the prefix and 1, 2, ...
  for (auto& s : fixture.value("series", json::array())) {
    if (!s.is_object() || str(s, "prefix").empty() || !s.value("alert", json()).is_object()) return bad();
    std::int64_t every = s.value("every_ms", std::int64_t{60000});
    for (std::int64_t i = 1, n = s.value("count", std::int64_t{0}); i <= n; ++i) {
      json t = s["alert"];
      t["id"] = fmt::format("{}{}", str(s, "prefix"), i);
      t["at_ago_ms"] = t.value("at_ago_ms", std::int64_t{0}) + (i - 1) * every;
      if (auto d = t.find("title"); d != t.end() && d->is_string()) *d = fmt::format("{} {}", d->get<std::string>(), i);
      alertBook.push_back(alertOf(std::move(t), startedMs));
    }
  }
  std::set<std::string> ids;
  for (auto& a : alertBook)
    if (!ids.insert(str(a, "id")).second) {
      error = fmt::format("peer: alert-book.json lists the alert \"{}\" twice", str(a, "id"));
      return false;
    }
  // Newest first; alerts raised at the same moment by id, so that a page's
  // last id marks one place in the order.
  std::stable_sort(alertBook.begin(), alertBook.end(), [](const json& a, const json& b) {
    auto ta = a.value("at", std::int64_t{0}), tb = b.value("at", std::int64_t{0});
    return ta != tb ? ta > tb : str(a, "id") < str(b, "id");
  });
  return true;
}

namespace {

// The list: GET with "limit", "status", "source", "q", "rollup", "before".
void listAlerts(Peer::Impl& p, adminReq& r) {
  const Req& req = r.req;
  Res& res = r.res;
  auto limit = intParam(req, "limit", 50, 1, kPageMax, res);
  if (!limit) return;
  std::string rollup = req.get_param_value("rollup"), status = req.get_param_value("status"),
              source = req.get_param_value("source"), before = req.get_param_value("before");
  std::string q = lower(trim(req.get_param_value("q")));
  if (!status.empty() && status != "open" && status != "resolved")
    return refuse(res, 400, "bad_status", "\"status\" is \"open\" or \"resolved\".", "status");
  if (!source.empty() && source != "event" && source != "live")
    return refuse(res, 400, "bad_source", "\"source\" is \"event\" or \"live\".", "source");
  if (!rollup.empty() && std::none_of(p.alertBook.begin(), p.alertBook.end(), [&](const json& a) {
        return str(a, "id") == rollup && a.value("storm", false);
      }))
    return refuse(res, 404, "no_storm", "There is no such storm alert.", "rollup");
  // The folded view lists one storm's alerts whatever their state; the
  // normal one leaves folded alerts out.
  std::vector<const json*> hits;
  std::int64_t open = 0, resolved = 0;
  for (auto& a : p.alertBook) {
    if (str(a["peer"], "rollup") != rollup) continue;
    (str(a, "status") == "resolved" ? resolved : open)++;
    if (rollup.empty() && !status.empty() && str(a, "status") != status) continue;
    if (rollup.empty() && !source.empty() && str(a, "source") != source) continue;
    if (!q.empty() && !contains(a, "id", q) && !contains(a, "title", q) && !contains(a, "detail", q) &&
        !contains(a, "username", q) && !contains(a, "world_name", q))
      continue;
    hits.push_back(&a);
  }
  std::size_t from = 0;
  if (!before.empty()) {
    auto at = std::find_if(hits.begin(), hits.end(), [&](const json* a) { return str(*a, "id") == before; });
    if (at == hits.end()) return refuse(res, 400, "bad_before", "\"before\" names no alert of this list.", "before");
    from = static_cast<std::size_t>(at - hits.begin()) + 1;
  }
  json rows = json::array();
  for (std::size_t i = from; i < hits.size() && static_cast<std::int64_t>(rows.size()) < *limit; ++i)
    rows.push_back(shown(*hits[i]));
  // The mark of the next page is the last row's id.
  std::string next;
  if (from + rows.size() < hits.size() && !rows.empty()) next = str(rows.back(), "id");
  reply(res, {{"alerts", rows}, {"next", next}, {"open", open}, {"resolved", resolved}});
}

// A body text member (its kind checked by adminBody), trimmed: nothing (and
// a 400 written) when it is longer than max.
std::optional<std::string> bodyText(const json& b, const char* key, std::size_t max, Res& res) {
  std::string t = trim(str(b, key));
  if (t.size() > max) {
    refuse(res, 400, fmt::format("bad_{}", key), fmt::format("Keep the {} to {} characters.", key, max), key);
    return std::nullopt;
  }
  return t;
}

// POST "<id>/comment", "<id>/resolve", "<id>/reopen"; false for another verb.
bool actOn(Peer::Impl& p, adminReq& r) {
  Res& res = r.res;
  const std::string& verb = r.seg[2];
  if (verb != "comment" && verb != "resolve" && verb != "reopen") return false;
  auto it = std::find_if(p.alertBook.begin(), p.alertBook.end(), [&](const json& a) { return str(a, "id") == r.seg[1]; });
  if (it == p.alertBook.end()) return refuse(res, 404, "no_alert", "There is no such alert."), true;
  // A comment carries its text; a resolve or a reopen its note.
  auto b = verb == "comment" ? adminBody(r, {{"text", kText | kNull}}) : adminBody(r, {{"note", kText | kNull}});
  if (!b) return true;
  json& a = *it;
  auto comment = [&](std::string text) {
    a["comments"].push_back({{"at", p.now()}, {"by", r.me.id}, {"by_name", r.me.username}, {"text", std::move(text)}});
  };
  if (verb == "comment") {
    auto t = bodyText(*b, "text", 2000, res);
    if (!t) return true;
    if (t->empty()) return refuse(res, 400, "bad_text", "Write a comment first.", "text"), true;
    comment(*t);
  } else {
    auto note = bodyText(*b, "note", 1000, res);
    if (!note) return true;
    bool resolved = str(a, "status") == "resolved";
    if (verb == "resolve") {
      if (resolved) return refuse(res, 409, "resolved", "This alert is resolved already."), true;
      a["status"] = "resolved";
      a["resolved_at"] = p.now();
      a["resolved_by"] = r.me.id;
      a["resolved_by_name"] = r.me.username;
      a["cleared"] = false;
      a["note"] = *note;
    } else {
      if (!resolved) return refuse(res, 409, "open", "This alert is open already."), true;
      a["status"] = "open";
      for (const char* k : {"resolved_at", "resolved_by", "resolved_by_name", "cleared", "note"}) a.erase(k);
      // Why it was reopened stays with the alert as the author's comment.
      comment(note->empty() ? std::string("Reopened.") : "Reopened: " + *note);
    }
  }
  reply(res, {{"ok", true}});
  return true;
}

}  // namespace

void adminAlertBookArea(Peer::Impl& p) {
  p.adminAreas["alert-book"] = {fullRights, [](Peer::Impl& p, adminReq& r) {
                                  if (r.seg.size() == 1 && r.method == "GET") return listAlerts(p, r), true;
                                  if (r.seg.size() == 3 && r.method == "POST") return actOn(p, r);
                                  return false;
                                }};
}

}  // namespace qm::peer
