// An account's books as staff read them: the QMC, item and billing ledgers
// the store routes keep (with the entries billing-books.json seeds), each
// entry with its chain hash, its predecessor's hash and its links, filtered
// and paged by cursor; one entry by id with the entries that refer to it;
// the audit of the books; the hold; the membership staff give and take.
#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "admin/admin.h"
#include "crypto.h"

namespace qm::peer {
namespace {

// Builds the view staff have of an account's three raw logs and serves it, along with the few
// staff writes that touch it. A request arrives through the wrapper that adminBillingBooksRoutes
// puts around the Users area's handler, and accountBooks answers its own paths or lets it go on.
// Pages, reports and single entries all come from staffBook, which works out ids and hashes afresh
// from the raw log, so the view is not stored. Seeded and hold entries take their seq from the
// shared p.nextSeq, and paging relies on seq rising along each log.
enum class book { qmc, item, billing };

// The pointer to member lets one function work on whichever log is asked for, as in st.*logOf(b).
// A further book would fall through to billingLog here and to "billing" in bookName, so both would
// need a new case.
std::vector<json> StoreState::*logOf(book b) {
  return b == book::qmc ? &StoreState::qmcLog : b == book::item ? &StoreState::itemLog : &StoreState::billingLog;
}
const char* bookName(book b) { return b == book::qmc ? "qmc" : b == book::item ? "item" : "billing"; }

// The id staff see: "I-" and "B-" before the cursor of item and billing
// entries, the bare cursor for QMC ones.
std::string staffId(book b, std::uint64_t seq) {
  return b == book::qmc ? std::to_string(seq) : (b == book::item ? "I-" : "B-") + std::to_string(seq);
}
// The area picks the book, and the id has to carry that book's prefix: "I-3" under item-entry
// gives 3, under billing-entry nothing. An area that is neither of the two named here is read as
// the QMC book.
std::optional<std::pair<book, std::uint64_t>> parseStaffId(const std::string& area, const std::string& id) {
  book b = area == "item-entry" ? book::item : area == "billing-entry" ? book::billing : book::qmc;
  std::string digits = id;
  if (b != book::qmc) {
    const char* want = b == book::item ? "I-" : "B-";
    if (!id.starts_with(want)) return std::nullopt;
    digits = id.substr(2);
  }
  std::uint64_t n = 0;
  if (!decimalId(digits, n)) return std::nullopt;
  return std::pair{b, n};
}

// For raw entries only: staffBook drops "seq" from its copies, where this would give 0.
std::uint64_t seqOf(const json& e) { return e.value("seq", std::uint64_t{0}); }

// The book as staff see it, oldest first: each entry with its staff id,
// account, chain hash and predecessor, its links ("refs") and the words the
// store wrote ("text") as its note or summary.
std::vector<json> staffBook(const Account& a, const StoreState& st, book b) {
  // The result has the length and order of the raw log; bookPage and oneEntry use one index for
  // both.
  std::vector<json> out;
  std::string prev;
  for (const json& raw : st.*logOf(b)) {
    json e = raw;
    const std::uint64_t seq = seqOf(raw);
    e.erase("seq");
    e["id"] = staffId(b, seq);
    e["account"] = a.id;
    if (!e.contains("refs")) e["refs"] = json::array();
    const std::string text = str(raw, "text");
    if (b == book::item && !e.contains("summary")) e["summary"] = text;
    if (b == book::billing && !e.contains("what")) e["what"] = text;
    // The store's own billing entries are the payments of its checkouts.
    if (b == book::billing && !e.contains("kind")) {
      e["kind"] = "result";
      e["status"] = "paid";
    }
    if (b == book::qmc && !e.contains("note")) e["note"] = text;
    // The store writes what moved the QMC as its kind: staff see a credit or
    // a debit and the way it came ("admin" for a staff change).
    if (b == book::qmc && !e.contains("method")) {
      // A raw purchase of 500 becomes method "paid" and kind "credit"; a raw debit keeps its kind
      // and gets method "item". A kind outside the list is passed on as the method. premiumReport
      // and the page filter depend on these names.
      const std::string kind = str(raw, "kind");
      e["method"] = kind == "staff" || kind == "mail" ? "admin"
                    : kind == "debit"                  ? "item"
                    : kind == "reward"                 ? "quest"
                    : kind == "purchase"               ? "paid"
                                                       : kind;
      if (kind != "debit" && e.value("amount", std::int64_t{0}) >= 0) e["kind"] = "credit";
    }
    // The predecessor's hash goes in before the dump, so each hash covers its entry and, through
    // prev, the older ones. The right side is evaluated before "hash" is added, so the hash does
    // not include itself. A field added or renamed above changes the hashes from that entry on.
    e["prev"] = prev;
    e["hash"] = sha256Hex(prev + "\n" + e.dump());
    prev = str(e, "hash");
    out.push_back(std::move(e));
  }
  return out;
}

// A "YYYY-MM-DD" date as the UTC midnight it begins with.
std::optional<std::int64_t> dayStart(const std::string& t) {
  int y = 0, m = 0, d = 0;
  // The length and dashes are tested as well because sscanf accepts short fields: "2026-1-01"
  // scans as three numbers but has nine characters.
  if (t.size() != 10 || std::sscanf(t.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || t[4] != '-' || t[7] != '-' ||
      m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  // Days from 1970-01-01 (the civil-from-days inverse).
  y -= m <= 2;
  // The year now starts in March, which puts the leap day last. Subtracting 399 makes the division
  // round down for negative years. For 1970-01-01 the year is 1969: era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0 days.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (static_cast<std::int64_t>(era) * 146097 + doe - 719468) * kDayMs;
}

// The period of "from" and "to" (both days included); false after a refusal.
bool periodOf(const httplib::Request& req, httplib::Response& res, std::int64_t& from, std::int64_t& to) {
  from = std::numeric_limits<std::int64_t>::min();
  to = std::numeric_limits<std::int64_t>::max();
  for (const char* k : {"from", "to"}) {
    if (!req.has_param(k)) continue;
    // The end is exclusive: "to" becomes the midnight after its day, so 2026-01-31 takes in
    // entries up to the last millisecond before 1 February.
    auto day = dayStart(req.get_param_value(k));
    if (!day) {
      refuse(res, 400, "bad_date", "Write the date as 2026-10-26.", k);
      return false;
    }
    (std::string(k) == "from" ? from : to) = std::string(k) == "from" ? *day : *day + kDayMs;
  }
  return true;
}

// Checks that each balance follows from the one before it: after a balance of 100, a debit of 30
// has to leave 70. The first entry has no predecessor and is not checked.
json auditOf(Peer::Impl& p, Account& a) {
  json problems = json::array();
  const auto& log = p.storeOf(a).qmcLog;
  for (std::size_t i = 1; i < log.size(); ++i) {
    const std::int64_t amount = log[i].value("amount", std::int64_t{0});
    const std::int64_t step = str(log[i], "kind") == "debit" ? -amount : amount;
    if (log[i - 1].value("balance", std::int64_t{0}) + step != log[i].value("balance", std::int64_t{0}))
      problems.push_back(fmt::format("QMC entry {}: the balance does not follow from the entry before it.",
                                     seqOf(log[i])));
  }
  // The last entry has to agree with what the account holds now, so a change of QMC without a log
  // entry shows up here.
  if (!log.empty() && log.back().value("balance", std::int64_t{0}) != p.qmc(a))
    problems.push_back(fmt::format("The QMC log ends at {} but the balance is {}.",
                                   log.back().value("balance", std::int64_t{0}), p.qmc(a)));
  for (const json& pr : a.settings.value("book_problems", json::array())) problems.push_back(pr);
  return {{"ok", problems.empty()}, {"problems", problems}};
}

// An id the item overview does not list is shown as itself. The overview is fetched on each call,
// so once for each held item of an item-log page.
std::string itemName(Peer::Impl& p, const std::string& id) {
  for (const json& i : adminItemOverview(p))
    if (str(i, "id") == id) return str(i, "name");
  return id;
}

// One page of a book with the filters of the request; false after a refusal.
bool bookPage(Peer::Impl& p, adminReq& r, Account& a, book b, json& page) {
  auto limit = intParam(r.req, "limit", 25, 1, 200, r.res);
  if (!limit) return false;
  auto before = intParam(r.req, "before", 0, 0, std::numeric_limits<std::int64_t>::max() / 10, r.res);
  if (!before) return false;
  std::int64_t from = 0, to = 0;
  if (!periodOf(r.req, r.res, from, to)) return false;
  // Filters compare with the entry as staffBook shows it, so bought QMC is asked for as "paid",
  // not as the store's "purchase". An empty value filters nothing.
  const char* filterKey = b == book::qmc ? "method" : "kind";
  const std::string want = r.req.has_param(filterKey) ? r.req.get_param_value(filterKey) : "";
  const std::string world = b == book::item && r.req.has_param("world") ? r.req.get_param_value("world") : "";
  const auto& raw = p.storeOf(a).*logOf(b);
  // Built whole before any filter, since each hash depends on the entries before it.
  const std::vector<json> all = staffBook(a, p.storeOf(a), b);
  json entries = json::array();
  std::uint64_t next = 0, lastSeq = 0;
  std::int64_t total = 0;
  // Runs from newest to oldest; testing i before lowering it also handles an empty book. With
  // limit 2 and matches 9, 7 and 4, the first page holds 9 and 7, and meeting 4 sets next to 7.
  // Asking with before=7 skips 9 and 7 and gives 4, with next 0 for no older page.
  for (std::size_t i = all.size(); i-- > 0;) {
    const json& e = all[i];
    const std::int64_t at = e.value("at", std::int64_t{0});
    if ((!want.empty() && str(e, filterKey) != want) || (!world.empty() && str(e, "world") != world) || at < from ||
        at >= to)
      continue;
    // Counted ahead of the cursor and the limit, so the total is the same on every page. The loop
    // therefore runs on after the page is full.
    ++total;
    const std::uint64_t seq = seqOf(raw[i]);
    if (*before && seq >= static_cast<std::uint64_t>(*before)) continue;
    // One match past a full page: there is an older page, asked for by the
    // cursor of this page's last entry.
    if (static_cast<std::int64_t>(entries.size()) == *limit) {
      if (!next) next = lastSeq;
      continue;
    }
    entries.push_back(e);
    lastSeq = seq;
  }
  page = {{"entries", entries}, {"total", total}, {"next", next}};
  return true;
}

json piles(std::int64_t total, std::int64_t paid) {
  return {{"total", total}, {"paid", paid}, {"earned", total - paid}};
}

// The report of a period: the QMC that came in (bought with money: method
// "paid") and went out, the balance before and after it, and the items got
// and used, each line with its entry's id.
json premiumReport(Peer::Impl& p, Account& a, std::int64_t from, std::int64_t to, bool withBeginning) {
  const StoreState& st = p.storeOf(a);
  const std::vector<json> qmc = staffBook(a, st, book::qmc), items = staffBook(a, st, book::item);
  std::int64_t begin = 0, end = 0, acquired = 0, paid = 0, spent = 0;
  bool seenEnd = false, sawOlder = false;
  json bought = json::array(), earned = json::array();
  // Older entries only move the opening balance forward, entries of the period are summed, and
  // later ones are passed over.
  for (const json& e : qmc) {
    const std::int64_t when = e.value("at", std::int64_t{0}), amount = e.value("amount", std::int64_t{0});
    const bool debit = str(e, "kind") == "debit";
    if (when < from) {
      begin = e.value("balance", std::int64_t{0});
      sawOlder = true;
      continue;
    }
    if (when >= to) continue;
    // The period's first entry tells the balance before it when no older
    // entry does (a book that starts after the account did).
    if (!seenEnd && !sawOlder) begin = e.value("balance", std::int64_t{0}) - (debit ? -amount : amount);
    end = e.value("balance", std::int64_t{0});
    seenEnd = true;
    if (debit) {
      spent += amount;
      continue;
    }
    acquired += amount;
    json line = {{"id", e["id"]}, {"at", when}, {"amount", amount}, {"method", str(e, "method")},
                 {"where", "the account"}, {"money", ""}};
    if (str(e, "method") == "paid") {
      paid += amount;
      bought.push_back(line);
    } else {
      earned.push_back(line);
    }
  }
  // With no entry in the period, the closing balance is the last older one, or the present balance
  // if there is none. Begin then equals end and the report still reconciles.
  if (!seenEnd) end = sawOlder ? begin : p.qmc(a);
  if (!seenEnd && !sawOlder) begin = end;
  json got = json::array(), used = json::array();
  for (const json& e : items) {
    const std::int64_t when = e.value("at", std::int64_t{0});
    if (when < from || when >= to) continue;
    json line = {{"id", e["id"]},       {"at", when},
                 {"n", e.value("n", std::int64_t{0})}, {"name", str(e, "item_name")},
                 {"item", str(e, "item")}, {"where", str(e, "world_name").empty() ? str(e, "world") : str(e, "world_name")},
                 {"paid_qmc", 0},       {"earned_qmc", 0}};
    // The line carries the sum of the paid and free shares of the entry's lots; without lots both
    // stay 0.
    for (const json& l : e.value("lots", json::array())) {
      line["paid_qmc"] = line["paid_qmc"].get<std::int64_t>() + l.value("paid", std::int64_t{0});
      line["earned_qmc"] = line["earned_qmc"].get<std::int64_t>() + l.value("free", std::int64_t{0});
    }
    (str(e, "kind") == "use" ? used : got).push_back(line);
  }
  auto group = [](const char* label, const json& lines) {
    std::int64_t n = 0;
    for (const json& l : lines) n += l.value("n", std::int64_t{0});
    return json{{"label", label}, {"count", n}, {"lines", lines}};
  };
  // If a book's first entry is a debit of 30 leaving 70, begin was worked back to 70 + 30 = 100,
  // and the check reads 100 + 0 - 30 = 70.
  json out = {{"audit", auditOf(p, a)},
              {"qmc_acquired", piles(acquired, paid)},
              {"qmc_spent", piles(spent, 0)},
              {"ending", piles(end, 0)},
              {"reconciles", begin + acquired - spent == end},
              {"qmc_bought", bought},
              {"qmc_earned", earned},
              {"items_acquired", json::array({group("Got", got)})},
              {"items_used", json::array({group("Bought with QMC", used)})}};
  // Without a start date no opening balance is reported; the key stays, with an empty object.
  out["beginning"] = withBeginning ? json{{"qmc", piles(begin, 0)}, {"items", json::array()}} : json::object();
  return out;
}

// "until" is the end of the whole membership, while the admin figures come only from the terms
// staff gave and leave out those already over.
json staffMembership(Peer::Impl& p, const Account& a) {
  const StoreState& st = p.storeOf(a);
  const json given = a.settings.value("admin_membership", json::object());
  std::int64_t terms = 0, last = 0;
  for (const json& t : given.value("terms", json::array()))
    if (t.value("until", std::int64_t{0}) > p.now()) {
      ++terms;
      last = std::max(last, t.value("until", std::int64_t{0}));
    }
  const bool renewing = st.subscription.is_object() && st.subscription.value("renewing", false);
  return {{"active", p.accountMember(a)},         {"permanent", given.value("permanent", false)},
          {"until", st.memberUntil},               {"auto_renew", renewing},
          {"admin_terms", terms},                  {"admin_until", last}};
}

// Returns true once a reply or refusal has been written, and false to let the Users area's own
// routes have the request. A missing account is therefore refused here only on the paths that mine
// accepts.
bool accountBooks(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  if (s.size() < 3 || s[0] != "users") return false;
  std::uint64_t id = 0;
  auto it = decimalId(s[1], id) ? p.accounts.find(id) : p.accounts.end();
  const std::string& tail = s[2];
  const bool mine = (s.size() == 3 && (tail == "qmc-log" || tail == "item-log" || tail == "billing-log" ||
                                       tail == "audit" || tail == "premium-report") && r.method == "GET") ||
                    (s.size() == 3 && (tail == "hold" || tail == "membership") && r.method == "POST") ||
                    (s.size() == 4 && tail == "membership" && s[3] == "remove" && r.method == "POST");
  // The report's PDF is made with the Users area's routes; its dates are
  // checked here first, as the report's own route checks them.
  if (s.size() == 3 && tail == "premium-report.pdf" && r.method == "GET") {
    // True only when the account exists and a date was refused, as the refusal is then in the
    // response. With good dates or an unknown account the request goes on to the route that makes
    // the PDF.
    std::int64_t from = 0, to = 0;
    return it != p.accounts.end() && !periodOf(r.req, r.res, from, to);
  }
  if (!mine) return false;
  if (it == p.accounts.end()) {
    refuse(r.res, 404, "no_account", "There is no such account.");
    return true;
  }
  Account& a = it->second;
  if (tail == "qmc-log" || tail == "item-log" || tail == "billing-log") {
    const book b = tail == "qmc-log" ? book::qmc : tail == "item-log" ? book::item : book::billing;
    json page;
    if (!bookPage(p, r, a, b, page)) return true;
    // Each read audits the books as they stand.
    page["audit"] = auditOf(p, a);
    if (b == book::billing) {
      // Three attempts and two results leave 1 open. The count reads the raw log, where an entry
      // without a kind counts for nothing; staffBook would show it as a result and lower the
      // figure. The floor of 0 covers books with more results than attempts.
      std::int64_t open = 0;
      for (const json& e : p.storeOf(a).billingLog) open += str(e, "kind") == "attempt" ? 1 : str(e, "kind") == "result" ? -1 : 0;
      page["on_hold"] = a.onHold;
      page["open_attempts"] = std::max<std::int64_t>(open, 0);
    } else if (b == book::qmc) {
      const std::int64_t total = p.qmc(a);
      const std::int64_t paid = p.premiumOf(a).value("global", json::object()).value("qmc_paid", std::int64_t{0});
      page["summary"] = {{"total", total}, {"paid", paid}, {"earned", total - paid}};
      page["refundable"] = a.settings.value("refundable", json::object());
    } else {
      json held = json::array();
      for (const auto& [item, n] : p.storeOf(a).items)
        if (n > 0)
          held.push_back({{"place", "account"}, {"item_name", itemName(p, item)}, {"n", n}, {"paid", 0}, {"free", 0}});
      page["held"] = held;
      page["refundable"] = a.settings.value("refundable", json::object());
    }
    reply(r.res, page);
    return true;
  }
  if (tail == "premium-report") {
    std::int64_t from = 0, to = 0;
    if (!periodOf(r.req, r.res, from, to)) return true;
    reply(r.res, premiumReport(p, a, from, to, r.req.has_param("from")));
    return true;
  }
  if (tail == "audit") {
    reply(r.res, auditOf(p, a));
    return true;
  }
  if (tail == "hold") {
    auto b = adminBody(r, {{"on", kFlag}, {"reason", kText}});
    if (!b) return true;
    auto on = b->find("on");
    const std::string reason = trim(str(*b, "reason"));
    if (on == b->end() || !on->is_boolean()) {
      refuse(r.res, 400, "bad_on", "Send \"on\": true or false.", "on");
      return true;
    }
    if (runes(reason) < 5) {
      refuse(r.res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason");
      return true;
    }
    // Changed only after the checks, so a refusal leaves neither a new hold state nor an entry.
    // Sending the state the account already has still writes an entry.
    a.onHold = on->get<bool>();
    const std::uint64_t seq = p.nextSeq++;
    p.storeOf(a).billingLog.push_back({{"seq", seq},
                                       {"id", "b" + std::to_string(seq)},
                                       {"at", p.now()},
                                       {"kind", "hold"},
                                       {"status", a.onHold ? "on" : "off"},
                                       {"reason", reason},
                                       {"actor_name", r.me.username},
                                       {"text", a.onHold ? "Put on hold" : "Hold lifted"}});
    reply(r.res, {{"ok", true}, {"on_hold", a.onHold}});
    return true;
  }
  if (tail == "membership" && s.size() == 3) {
    auto b = adminBody(r, {{"mode", kText}, {"months", kWhole}});
    if (!b) return true;
    const std::string mode = str(*b, "mode");
    // A copy, written back only after the checks, so an early return leaves the settings as they
    // were.
    json given = a.settings.value("admin_membership", json::object());
    StoreState& st = p.storeOf(a);
    if (mode == "permanent") {
      if (b->size() != 1) {
        refuse(r.res, 400, "bad_membership", "A permanent membership takes only \"mode\".");
        return true;
      }
      // Saved only on the first permanent grant. A second one would otherwise store the far-off
      // date as the earlier one, and removal could not bring the real one back.
      if (!given.value("permanent", false)) given["until_before"] = st.memberUntil;
      given["permanent"] = true;
      st.memberUntil = std::numeric_limits<std::int64_t>::max() / 4;
    } else if (mode == "months") {
      const json months = b->value("months", json());
      if (!wholeIn(months, 1, 12) || b->size() != 2) {
        refuse(r.res, 400, "bad_months", "Give 1 to 12 months.", "months");
        return true;
      }
      const std::int64_t n = months.get<std::int64_t>();
      // Months start from the present end or from now, whichever is later, so running time is
      // extended and a lapsed membership starts today. A permanent membership keeps its date; the
      // term is recorded as ending n months from now.
      if (!given.value("permanent", false)) st.memberUntil = std::max(st.memberUntil, p.now()) + n * kMonthMs;
      json terms = given.value("terms", json::array());
      terms.push_back({{"months", n}, {"until", given.value("permanent", false) ? p.now() + n * kMonthMs : st.memberUntil}});
      given["terms"] = terms;
    } else {
      refuse(r.res, 400, "bad_mode", "Send \"mode\": \"months\" or \"permanent\".", "mode");
      return true;
    }
    a.settings["admin_membership"] = given;
    json out = {{"ok", true}};
    if (st.subscription.is_object() && st.subscription.value("renewing", false))
      out["notice"] = "This player has a renewing subscription: it keeps billing after the free months end.";
    reply(r.res, out);
    return true;
  }
  if (tail == "membership") {  // remove
    if (!adminBody(r, {})) return true;
    json given = a.settings.value("admin_membership", json::object());
    StoreState& st = p.storeOf(a);
    std::int64_t removed = 0;
    // Terms still running are counted and their length comes off the end date: terms of 2 and 1
    // months move it back by 3. Under a permanent membership they are only counted, since the date
    // saved in "until_before" is put back below.
    for (const json& t : given.value("terms", json::array()))
      if (t.value("until", std::int64_t{0}) > p.now()) {
        ++removed;
        if (!given.value("permanent", false)) st.memberUntil -= t.value("months", std::int64_t{0}) * kMonthMs;
      }
    const bool permanent = given.value("permanent", false);
    if (permanent) st.memberUntil = given.value("until_before", std::int64_t{0});
    a.settings["admin_membership"] = json::object();
    reply(r.res, {{"ok", true}, {"removed_terms", removed}, {"removed_permanent", permanent}});
    return true;
  }
  return false;
}

// GET "<book>-entry/<id>": one entry, its account's name and the entries of
// that account's books that refer to it.
bool oneEntry(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() != 2 || r.method != "GET") return false;
  auto want = parseStaffId(r.seg[0], r.seg[1]);
  if (want) {
    // The path names no account, so the stores are searched in turn for the first entry with that
    // number in the wanted book. A store without an account is passed over.
    for (auto& [id, st] : p.stores) {
      auto acc = p.accounts.find(id);
      if (acc == p.accounts.end()) continue;
      const auto& raw = st.*logOf(want->first);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (seqOf(raw[i]) != want->second) continue;
        const std::string staff = staffId(want->first, want->second);
        json by = json::array();
        // Links sit on the referring entry only, so back links are found by going through all
        // three books of the account. A link with role "refund" is listed as "refund_of".
        for (book b : {book::qmc, book::item, book::billing})
          for (const json& e : staffBook(acc->second, st, b))
            for (const json& l : e.value("refs", json::array()))
              if (str(l, "id") == staff)
                by.push_back({{"id", e["id"]}, {"role", str(l, "role") + "_of"}, {"log", bookName(b)}});
        reply(r.res, {{"entry", staffBook(acc->second, st, want->first)[i]},
                      {"account_name", acc->second.username},
                      {"referenced_by", by}});
        return true;
      }
    }
  }
  refuse(r.res, 404, "no_entry", "There is no such entry.");
  return true;
}

// billing-books.json: {"<account id>": {"item": [...], "billing": [...]}};
// an entry's "ref" names it for the "refs" ({"ref", "role"}) of later ones.
void seedBooks(Peer::Impl& p) {
  auto f = readJson(p.opts.fixtures + "/billing-books.json");
  if (!f || !f->is_object()) return;
  for (const auto& [account, books] : f->items()) {
    std::uint64_t id = 0;
    if (!decimalId(account, id) || !p.accounts.count(id) || !books.is_object()) continue;
    StoreState& st = p.storeOf(p.accounts.at(id));
    std::map<std::string, std::pair<book, std::uint64_t>> named;
    // Billing goes first so that item entries can link to billing ones by name. A link resolves
    // only to an entry already read for the same account; others are dropped.
    for (book b : {book::billing, book::item}) {
      for (json e : books.value(bookName(b), json::array())) {
        // Numbers rise in file order, so each list has to run oldest first, the order staffBook
        // takes the log to be in.
        const std::uint64_t seq = p.nextSeq++;
        json refs = json::array();
        for (const json& l : e.value("refs", json::array())) {
          auto n = named.find(str(l, "ref"));
          if (n != named.end())
            refs.push_back({{"id", staffId(n->second.first, n->second.second)}, {"role", str(l, "role")},
                            {"log", bookName(n->second.first)}});
        }
        if (e.contains("ref")) named[str(e, "ref")] = {b, seq};
        e.erase("ref");
        e["refs"] = refs;
        e["seq"] = seq;
        e["id"] = (b == book::item ? "i" : "b") + std::to_string(seq);
        // The file gives ages, not dates: an ago_ms of 86400000 lies one day before the peer's
        // present time.
        e["at"] = p.now() - e.value("ago_ms", std::int64_t{0});
        e.erase("ago_ms");
        if (str(e, "kind") == "term") {  // a term begins when it was written
          e["term_start"] = e["at"];
          e["term_end"] = e["at"].get<std::int64_t>() + e.value("months", std::int64_t{0}) * kMonthMs;
        }
        (st.*logOf(b)).push_back(std::move(e));
      }
    }
  }
}

}  // namespace

json adminMembershipOf(Peer::Impl& p, const Account& a) { return staffMembership(p, a); }

// Run this once, after the accounts exist and the Users area has set its handler: seedBooks skips
// unknown accounts, and a handler assigned later would replace the wrapper. A second run would
// seed the entries again.
void adminBillingBooksRoutes(Peer::Impl& p) {
  seedBooks(p);
  for (const char* area : {"item-entry", "billing-entry", "qmc-entry"}) p.adminAreas[area] = {fullRights, oneEntry};
  // The books, the audit, the hold and the membership live under the Users
  // area's paths and are answered before its own routes.
  auto& users = p.adminAreas["users"];
  // The capture copies the old handler before the assignment replaces it, so the wrapper calls the
  // earlier routes and not itself. With no earlier handler, a request not answered here returns
  // false.
  users.handle = [before = users.handle](Peer::Impl& p, adminReq& r) {
    return accountBooks(p, r) || (before && before(p, r));
  };
}

}  // namespace qm::peer
