// The world server's staff report queue: "reports" {status, n} for acting
// staff and the staff view, with the map fixture's "reports" and every
// report filed since; "report_context" {report, before}, the chat lines
// around a reported line in pages of ten, older pages by "before";
// "report_action" {report, action} and "chat_delete" {ref} for moderators.
// Every staff write is recorded with its author, refused ones too.
#include "world/impl.h"
#include "world/profile.h"

#include <algorithm>
#include <charconv>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Answers the four staff orders about reports and chat lines, and returns nothing for any other
// order so that the caller can go on with it. An order has its fields checked first, then the
// sender's rank is worked out and the fixture's reports are merged in once; the two reads are
// answered before the gate that lets only moderators reach the two writes. Reports live in the
// world's profile book and lines in its chat book, both changed in place. A write is logged once,
// on success or through the shared refusal helper.
constexpr std::int64_t kMaxReports = 100;
constexpr std::size_t kContextPage = 10, kContextAfter = 3;

// Reads an id given as a number or as decimal text; 0 stands for "no id". "72" gives 72, while
// "72x", "-5", an empty text and a number too large for 64 bits all give 0, so callers must not
// treat 0 as a match.
std::uint64_t u64Of(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() > 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_string()) {
    std::uint64_t n = 0;
    const std::string& t = v.get_ref<const std::string&>();
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // from_chars stops quietly at the first character that is not a digit, so the end has to be
    // checked as well.
    if (ec == std::errc() && end == t.data() + t.size()) return n;
  }
  return 0;
}

}  // namespace

int WorldServer::Impl::staffRankL(const WorldAccount& a, const std::string& world) const {
  // Comes before the super administrator check on purpose: without a second factor nobody has
  // staff rank, whatever the account's roles.
  if (!a.twoFactor) return 0;
  if (a.superAdmin) return 1 << 20;
  auto r = a.roles.find(world);
  return r == a.roles.end() ? 0 : r->second;
}

void WorldServer::Impl::reportsSeedL(const std::string& world) {
  ProfileBook& b = profileBookL(world);
  if (b.reportsSeeded) return;
  // Set before the world is compared, so a world the fixture does not describe is looked at once
  // and not on every order.
  b.reportsSeeded = true;
  const json& fx = mapFixtureExtras(opts.mapFile);
  if (textOf(fx, "world") != world) return;
  json seeded = json::array();
  for (const json& r : memberOf(fx, "reports"))
    if (r.is_object()) seeded.push_back(r);
  // The fixture's reports go first and those already filed follow in their order. This replaces
  // the array, so it has to run before any pointer to a report is taken.
  for (json& r : b.reports) seeded.push_back(std::move(r));
  b.reports = std::move(seeded);
}

std::optional<Outbox> WorldServer::Impl::reportsOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const json& id, const json& m) {
  if (op != "reports" && op != "report_context" && op != "report_action" && op != "chat_delete") return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) {
    // Only refused writes are logged. As this has a side effect, call it once for each order and
    // return its result.
    if (op != "reports" && op != "report_context") staffWriteL(s, op, m, false);
    return Outbox{{sid, refusal(id, code, msg)}};
  };
  if (std::string bad = badField(m, {{"status", Field::text}, {"n", Field::whole}, {"report", Field::id},
                                      {"before", Field::id}, {"action", Field::text}, {"ref", Field::id},
                                      {"message_id", Field::id}});
      !bad.empty())
    return refuse("bad_request", bad);
  const int rank = staffRankL(s.who, s.world);
  const bool reads = rank >= 1 || s.who.staffView;
  reportsSeedL(s.world);
  ProfileBook& b = profileBookL(s.world);
  // Returns a pointer into the book's array, valid only until that array grows or is replaced. An
  // unreadable id never matches, and of two reports with one id the first wins.
  auto findReport = [&](const json& key) -> json* {
    const std::uint64_t want = u64Of(key);
    for (json& r : b.reports)
      if (want != 0 && u64Of(r.value("id", json())) == want) return &r;
    return nullptr;
  };

  if (op == "reports") {
    if (!reads) return refuse("forbidden", "world: only staff may read the reports");
    std::string status = textOf(m, "status");
    if (status.empty()) status = "open";
    auto n = intOf(m, "n").value_or(kMaxReports);
    if (n < 1 || n > kMaxReports) return refuse("bad_request", "world: ask for 1 to 100 reports");
    json list = json::array();
    int open = 0, resolved = 0, dismissed = 0;
    for (const json& r : b.reports) {
      // The three totals cover the whole queue, whatever status and number were asked for. Hence
      // the loop goes on after the list is full. A closed report counts as resolved unless its
      // action was "dismiss", so a "delete" does too.
      const std::string st = textOf(r, "status");
      const std::string action = textOf(memberOf(r, "handled"), "action");
      if (st == "open") ++open;
      else if (action == "dismiss") ++dismissed;
      else ++resolved;
      if (st == status && std::int64_t(list.size()) < n) list.push_back(r);
    }
    return Outbox{{sid, resultOk(id, {{"status", status},
                                      {"reports", list},
                                      {"open", open},
                                      {"resolved", resolved},
                                      {"dismissed", dismissed}})}};
  }

  if (op == "report_context") {
    if (!reads) return refuse("forbidden", "world: only staff may read the reports");
    const json* r = findReport(m.value("report", json()));
    if (!r) return refuse("not_found", "world: there is no such report");
    const std::uint64_t ref = u64Of(memberOf(*r, "item").value("ref", json()));
    const std::uint64_t before = u64Of(m.value("before", json()));
    ChatBook& book = chatBookL(s.world);
    const ChatLine* at = nullptr;
    for (const ChatLine& l : book.lines)
      if (l.msg.value("id", std::uint64_t{0}) == ref) at = &l;
    json lines = json::array(), after = json::array();
    bool more = false;
    std::uint64_t next = 0;
    if (at) {
      // The lines of the same conversation: same channel and zone, and for "dm" the same two
      // players in either direction, which is why both pairs are put in order before comparing.
      std::vector<const ChatLine*> same;
      for (const ChatLine& l : book.lines)
        if (l.channel == at->channel && l.zone == at->zone &&
            (l.channel != "dm" || std::minmax(l.from, l.to) == std::minmax(at->from, at->to)))
          same.push_back(&l);
      auto lineJson = [&](const ChatLine* l) {
        json j = l->msg;
        j["removed"] = l->deleted;
        return j;
      };
      // `before` is exclusive: 5021 gives lines up to 5020. With 0 the page ends at the reported
      // line and includes it.
      const std::uint64_t upTo = before == 0 ? ref : before - 1;
      std::vector<const ChatLine*> page;
      for (const ChatLine* l : same)
        if (l->msg.value("id", std::uint64_t{0}) <= upTo) page.push_back(l);
      // Must be taken before the trim. From 23 lines the oldest 13 are dropped and the ten nearest
      // the end stay.
      more = page.size() > kContextPage;
      if (more) page.erase(page.begin(), page.end() - kContextPage);
      for (const ChatLine* l : page) lines.push_back(lineJson(l));
      if (!page.empty()) next = page.front()->msg.value("id", std::uint64_t{0});
      if (before == 0)
        for (const ChatLine* l : same)
          if (l->msg.value("id", std::uint64_t{0}) > ref && after.size() < kContextAfter) after.push_back(lineJson(l));
    }
    json thread = json::array();
    for (const json& c : memberOf(*r, "context"))
      if (c.is_object() && textOf(*r, "kind") == "mail")
        thread.push_back({{"from", textOf(c, "from")}, {"text", textOf(c, "text")}});
    return Outbox{{sid, resultOk(id, {{"lines", lines}, {"after", after}, {"thread", thread}, {"more", more},
                                      {"next", more ? next : 0}})}};
  }

  // The staff view passes the reads above but has rank 0, so it stops here.
  if (rank < 1) return refuse("forbidden", "world: only moderators may do that");

  if (op == "chat_delete") {
    const std::uint64_t target = u64Of(m.contains("ref") ? m.value("ref", json()) : m.value("message_id", json()));
    for (ChatLine& l : chatBookL(s.world).lines)
      if (target != 0 && l.msg.value("id", std::uint64_t{0}) == target && !l.deleted) {
        // The line is flagged and not erased, so report_context can still show it as removed.
        l.deleted = true;
        staffWriteL(s, op, m, true);
        return Outbox{{sid, resultOk(id, {{"deleted", target}})}};
      }
    return refuse("not_found", "world: there is no such chat line");
  }

  // "report_action"
  json* r = findReport(m.value("report", json()));
  if (!r) return refuse("not_found", "world: there is no such report");
  const std::string action = textOf(m, "action");
  if (action != "dismiss" && action != "resolve" && action != "delete")
    return refuse("bad_action", "world: the action is dismiss, resolve or delete");
  if (textOf(*r, "status") != "open") return refuse("already_handled", "world: that report was handled already");
  if (action == "delete") {
    // The type is tested first because reading a non-boolean value with a boolean default would
    // throw. Refusing here, before the status changes, leaves the report open for another action.
    if (!(r->value("can_delete", json()).is_boolean() && r->value("can_delete", false)))
      return refuse("cannot_delete", "world: that cannot be deleted from here");
    const std::uint64_t ref = u64Of(memberOf(*r, "item").value("ref", json()));
    for (ChatLine& l : chatBookL(s.world).lines)
      if (l.msg.value("id", std::uint64_t{0}) == ref) l.deleted = true;
  }
  (*r)["status"] = "closed";
  (*r)["handled"] = {{"action", action}, {"by", s.who.username}, {"at", opts.now()}};
  staffWriteL(s, op, m, true);
  return Outbox{{sid, resultOk(id, {{"report", r->value("id", json())}, {"status", "closed"}})}};
}

}  // namespace qm::peer
