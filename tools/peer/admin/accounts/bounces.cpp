// The administrative interface's e-mail bounces: the suppressed and the
// re-enrolled addresses ("email-bounces?view=..."), searched ("q", also in
// the archives with "all=1"), an archived list ("archive"), pages of "limit"
// entries newest first with "before" the id of the last entry of the page
// before, and the re-enrolment of a suppressed address with a reason
// ("email-bounces/<id>/reenrol"). Seeded from email-bounces.json: {"listening",
// "amazon_cleared_automatically", "held_back", "entries": [...], "archives":
// {name: [...]}}.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// Gives 0 for a missing or non-integer value, so an entry without a time sorts behind the dated
// ones.
std::int64_t bounceNum(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The bounce state of the peer (Peer::Impl::emailBounces): the fixture's,
// then what staff changed.
struct bounceBook {
  // The members are references into the peer's state, so a write through them changes the peer at
  // once and assigning to one replaces the stored list.
  json& config;
  json& entries;
  json& archives;  // [{"name", "entries"}], in the fixture's order
};

// Creates the missing parts before any reference is taken, so forming the result inserts nothing.
// It may be called again at any time, since parts that exist are left alone.
bounceBook book(Peer::Impl& p) {
  json& b = p.emailBounces;
  for (const char* k : {"config", "entries", "archives"})
    if (!b.contains(k)) b[k] = std::string(k) == "config" ? json::object() : json::array();
  return {b["config"], b["entries"], b["archives"]};
}

// The two views split the entries without a gap: whatever is not "reenrolled", even an entry with
// no status, belongs to the other view.
bool inView(const json& e, const std::string& view) {
  return view == "reenrolled" ? str(e, "status") == "reenrolled" : str(e, "status") != "reenrolled";
}

// Expects q in lower case already, as only the fields are lowered here. A match anywhere inside
// one field is enough.
bool found(const json& e, const std::string& q) {
  for (const char* k : {"email", "username", "id", "kind_text"})
    if (lower(str(e, k)).find(q) != std::string::npos) return true;
  return false;
}

// Returns true once a reply is written, refusals included, and false when the method and path are
// not its own.
bool bounces(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  bounceBook b = book(p);
  if (r.method == "GET" && s.size() == 1) {
    auto limit = intParam(r.req, "limit", 100, 1, 200, r.res);
    // An empty limit means intParam has already answered, so nothing more may be written.
    if (!limit) return true;
    const std::string view = r.req.get_param_value("view");
    if (view != "suppressed" && view != "reenrolled")
      return refuse(r.res, 400, "bad_view", "The view is \"suppressed\" or \"reenrolled\".", "view"), true;
    const std::string archive = r.req.get_param_value("archive");
    const std::string q = lower(trim(r.req.get_param_value("q")));
    const bool all = r.req.get_param_value("all") == "1";
    // Collects pointers, so no list is copied; they stay valid because nothing is added to or
    // removed from the lists before the reply.
    std::vector<const json*> lists;
    if (archive.empty()) {
      lists.push_back(&b.entries);
    } else {
      auto a = std::find_if(b.archives.begin(), b.archives.end(), [&](const json& x) { return str(x, "name") == archive; });
      if (a == b.archives.end()) return refuse(r.res, 404, "no_archive", "There is no such archive.", "archive"), true;
      lists.push_back(&(*a)["entries"]);
    }
    // "all" widens a search to every archive; without a search it means nothing.
    if (archive.empty() && all && !q.empty())
      for (auto& a : b.archives) lists.push_back(&a["entries"]);
    std::vector<const json*> hits;
    for (const json* l : lists)
      for (auto& e : *l)
        if (e.is_object() && inView(e, view) && (q.empty() || found(e, q))) hits.push_back(&e);
    // Re-enrolled entries are ordered by when staff acted, the others by their latest bounce.
    const char* order = view == "reenrolled" ? "reenrolled_at" : "last";
    // The sort must be stable: entries with equal times keep their list order, so separate
    // requests for successive pages agree on it.
    std::stable_sort(hits.begin(), hits.end(), [&](const json* x, const json* y) { return bounceNum(*x, order) > bounceNum(*y, order); });
    std::size_t from = 0;
    if (const std::string before = r.req.get_param_value("before"); !before.empty()) {
      // The id is looked up among the filtered hits, so a client has to repeat the same view,
      // archive and search for every page. An id outside them gets 400.
      auto at = std::find_if(hits.begin(), hits.end(), [&](const json* e) { return str(*e, "id") == before; });
      if (at == hits.end()) return refuse(r.res, 400, "bad_before", "No entry has that id.", "before"), true;
      from = static_cast<std::size_t>(at - hits.begin()) + 1;
    }
    json page = json::array();
    for (std::size_t i = from; i < hits.size() && page.size() < static_cast<std::size_t>(*limit); ++i)
      page.push_back(*hits[i]);
    // With 250 hits and a limit of 100, the third page starts at 200 and holds 50; 200 + 50 is not
    // below 250, so "next" is empty. When more is true the page has at least one entry, as the
    // limit is at least 1, so its last entry can be read.
    const bool more = from + page.size() < hits.size();
    // The totals cover the whole current list, whatever the view, search or archive asked for.
    std::int64_t suppressed = 0, reenrolled = 0;
    for (auto& e : b.entries) (str(e, "status") == "reenrolled" ? reenrolled : suppressed) += 1;
    json names = json::array();
    for (auto& a : b.archives) names.push_back(str(a, "name"));
    reply(r.res, {{"entries", page},
                  {"next", more ? str(page.back(), "id") : ""},
                  {"suppressed", suppressed},
                  {"reenrolled", reenrolled},
                  {"amazon_cleared_automatically", b.config.value("amazon_cleared_automatically", false)},
                  {"listening", b.config.value("listening", false)},
                  {"held_back", b.config.value("held_back", 0)},
                  {"archives", names}});
    return true;
  }
  if (r.method == "POST" && s.size() == 3 && s[2] == "reenrol") {
    auto body = adminBody(r, {{"reason", kText}});
    if (!body) return true;
    const std::string reason = trim(str(*body, "reason"));
    // Only the current list is searched; an entry that exists just in an archive gets 404.
    auto e = std::find_if(b.entries.begin(), b.entries.end(), [&](const json& x) { return str(x, "id") == s[1]; });
    if (e == b.entries.end()) return refuse(r.res, 404, "no_entry", "There is no such entry in the current lists."), true;
    // Stricter than inView: the status must be exactly "suppressed". A second re-enrolment
    // therefore gets 409, because the first one changed the status, which also moves the entry to
    // the other view.
    if (str(*e, "status") != "suppressed")
      return refuse(r.res, 409, "not_suppressed", "Only a suppressed address can be re-enrolled."), true;
    // Measured after trimming, so "  abc  " counts as 3 and is refused. The entry's state is
    // checked first and decides the answer when both are wrong.
    if (runes(reason) < 5) return refuse(r.res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason"), true;
    (*e)["status"] = "reenrolled";
    (*e)["state"] = "reenrolled";
    (*e)["suppressed"] = false;
    (*e)["reenrolled_by_name"] = r.me.username;
    (*e)["reenrolled_at"] = p.now();
    (*e)["reenrol_reason"] = reason;
    (*e)["cleared"] = b.config.value("amazon_cleared_automatically", false)
                          ? "removed from Amazon's list too"
                          : "still on Amazon's list: this server does not clear it";
    reply(r.res, {{"ok", true}});
    return true;
  }
  return false;
}

// A missing or unreadable fixture leaves an empty but usable book, since book has already made its
// parts.
void seedBounces(Peer::Impl& p) {
  bounceBook b = book(p);
  std::ifstream in(p.opts.fixtures + "/email-bounces.json", std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  // Parsing without exceptions gives a discarded value on bad text, which the object check then
  // turns away.
  json f = json::parse(ss.str(), nullptr, false);
  if (!f.is_object()) return;
  for (const char* k : {"listening", "amazon_cleared_automatically", "held_back"})
    if (f.contains(k)) b.config[k] = f[k];
  // Indexing a missing key adds a null, which is not an array, so the list stays as it was.
  if (f["entries"].is_array()) b.entries = f["entries"];
  // Only archives with an array of entries are kept, which lets the handler walk each one without
  // checking again.
  if (f["archives"].is_array())
    for (auto& a : f["archives"])
      if (a.is_object() && a["entries"].is_array()) b.archives.push_back({{"name", str(a, "name")}, {"entries", a["entries"]}});
}

}  // namespace

// The handler makes no rights check of its own; the area's rule is the fullRights registered
// beside it.
void adminBouncesArea(Peer::Impl& p) {
  seedBounces(p);
  p.adminAreas["email-bounces"] = {fullRights, bounces};
  // Tests add n suppressed entries, older than the fixture's, to page through.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/fill-bounces", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      // A missing count becomes null and is refused; zero or a negative number passes and adds
      // nothing.
      if (!b.is_object() || !b["count"].is_number_integer() || b["count"].get<std::int64_t>() > 1000)
        return refuse(res, 400, "bad_count", "Send {\"count\": n} with n at most 1000.");
      // This route is registered straight on the server, so it takes the peer's lock itself before
      // touching the book.
      std::lock_guard lock(p.mu);
      // Each entry is one minute older than the one before: the first has 1699999940000, the
      // second 1699999880000. Newest first, they therefore come out in the order of their numbers.
      for (std::int64_t i = 1; i <= b["count"].get<std::int64_t>(); ++i)
        book(p).entries.push_back({{"id", fmt::format("fill{:04}", i)},
                                  {"email", fmt::format("fill{:04}@example.test", i)},
                                  {"kind_text", "newsletter"},
                                  {"system", "news"},
                                  {"reason", "soft"},
                                  {"at", 1700000000000 - i * 60000},
                                  {"last", 1700000000000 - i * 60000},
                                  {"count", 3},
                                  {"suppressed", true},
                                  {"status", "suppressed"}});
      reply(res, json::object());
    });
}

}  // namespace qm::peer
