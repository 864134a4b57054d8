// The account log views.
#include "internal/desk/console/billing/books.h"

#include <fmt/core.h>

#include <chrono>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

// The first string of each pair is what the query sends as "kind", the second what the list shows.
// The empty choice sends no kind at all, because logView::query skips empty selections.
const std::vector<opt> billingKinds = {
    {"", "All kinds"},         {"attempt", "Charge attempts"},
    {"result", "Results"},     {"term", "Terms"},
    {"reversal", "Chargebacks and refunds"}, {"refund_request", "Refund requests"},
    {"hold", "Holds"},         {"acceptance", "Acceptances"},
    {"subscription", "Subscriptions"},
};

const std::vector<opt> itemKinds = {
    {"", "All kinds"},
    {"acquire", "Got"},
    {"use", "Used"},
    {"take", "Taken by an admin"},
    {"adopt", "Moved to the account"},
    {"refund", "Refunded at a reset (old)"},
    {"vault_in", "Moved to the vault (old)"},
    {"vault_out", "Left the vault (old)"},
};

namespace {

// One text box of a filter row: id is where the kit keeps the typed text, key the query parameter
// it is sent under.
struct filterBox {
  const char* id;
  const char* label;
  int max;
  double width;
  const char* key;
};
// What sets one book apart from the others. key names the pop-up and prefixes its buttons' names,
// tail ends the request path, drop is the dropdown's id in the kit and dropKey its query
// parameter.
struct member {
  const char* key;
  const char* title;
  const char* tail;
  const char* intro;
  const char* drop;
  const char* caption;
  const std::vector<opt>* opts;
  const char* dropKey;
  std::vector<filterBox> boxes;
};

// The statics are built on the first call and live to the end of the program, so callers may keep
// the reference. A kind that is neither billing nor qmc gets the item log's record.
const member& memberOf(bookKind k) {
  static const member billing{
      "billinglog", "Billing log: ", "/billing-log",
      "Every payment, membership term, chargeback, refund request and hold of this player, newest first. Nothing in "
      "the log is ever changed or deleted.",
      "billinglog.kind", "Kind", &billingKinds, "kind",
      {{"billinglog.from", "From (2026-10-26)", 10, 130, "from"}, {"billinglog.to", "To (2026-10-26)", 10, 130, "to"}}};
  static const member qmc{
      "qmclog", "QMC log: ", "/qmc-log",
      "Every change of this player's QMC, newest first. Nothing in the log is ever changed or deleted: a mistake is "
      "corrected by a new entry.",
      "qmclog.method", "Method", &qmcMethods, "method",
      {{"qmclog.from", "From (2026-10-26)", 10, 130, "from"}, {"qmclog.to", "To (2026-10-26)", 10, 130, "to"}}};
  static const member item{
      "itemlog", "Item log: ", "/item-log",
      "Every item this player got or used, in any world, newest first. Nothing in the log is ever changed or deleted.",
      "itemlog.kind", "Kind", &itemKinds, "kind",
      {{"itemlog.world", "World id", 40, 110, "world"},
       {"itemlog.from", "From (2026-10-26)", 10, 130, "from"},
       {"itemlog.to", "To (2026-10-26)", 10, 130, "to"}}};
  return k == bookKind::billing ? billing : k == bookKind::qmc ? qmc : item;
}


// The audit's lines under its heading (ok or the problems).
void auditLines(pane& p, const json& audit, const char* good, const char* bad) {
  // Only a set ok gives the single good line; otherwise the bad heading comes first and each
  // problem follows, indented.
  if (loose::flag(audit, "ok")) {
    p.label(good, colGood);
    p.nl();
    return;
  }
  p.textBlockW(bad, 14, colBad, p.w);
  for (const json& pr : ja(loose::at(audit, "problems"))) p.textBlockW("  " + js(pr), 14, colBad, p.w);
}

// Falls back from the world's name to its id, then to the account itself for an entry that names
// no world.
std::string whereOf(const json& e) {
  std::string w = loose::text(e, "world_name");
  if (w.empty()) w = loose::text(e, "world");
  return w.empty() ? "the account" : w;
}

}  // namespace

// The place "account" wins even over a given world name. With n 2, item_name "Golden banner", paid
// 100 and free 0 it reads "The account: 2 x Golden banner (bought with 100 paid QMC and 0 earned
// QMC)".
std::string heldLine(const json& h) {
  std::string place = loose::text(h, "world_name");
  if (place.empty()) place = loose::text(h, "place");
  if (loose::text(h, "place") == "account") place = "The account";
  return fmt::format("{}: {} x {} (bought with {} paid QMC and {} earned QMC)", place, commas(loose::number(h, "n")),
                     loose::text(h, "item_name"), commas(loose::number(h, "paid")), commas(loose::number(h, "free")));
}

void refundableLines(pane& p, const json& r) {
  // Without this, an absent value would be drawn as a real worth of 0 QMC.
  if (!r.is_object() || r.empty()) return;
  p.kv("Paid QMC", commas(loose::number(r, "paid_qmc")));
  p.kv("Items bought with paid QMC", fmt::format("{} QMC (at today's shop prices)", commas(loose::number(r, "items_qmc"))));
  p.kv("Total refundable value",
       fmt::format("{} QMC = {:.2f} USD", commas(loose::number(r, "total_qmc")), loose::number(r, "usd")));
}

// The filters live in the kit under fixed ids, not in the view, so a view opened for another
// account starts with the same ones. Typed text is trimmed first: " 2000-01-01 " is sent as
// from=2000-01-01, and a box of blanks sends nothing.
formValues logView::query(std::uint64_t cursor) const {
  const member& m = memberOf(kind);
  formValues q;
  if (auto it = kit.sel.find(m.drop); it != kit.sel.end() && !it->second.empty()) q[m.dropKey] = {it->second};
  for (const filterBox& b : m.boxes)
    if (std::string v(trimSpace(kit.value(b.id))); !v.empty()) q[b.key] = {v};
  q["limit"] = {"25"};
  if (cursor != 0) q["before"] = {std::to_string(cursor)};
  return q;
}

// For the item log of account 1001 with no filter set, cursor 0 gives
// "/api/admin/users/1001/item-log?limit=25".
std::string logView::path(std::uint64_t cursor) const {
  return fmt::format("/api/admin/users/{}{}", account, memberOf(kind).tail) + formQuery(query(cursor));
}

// The reply handler holds the view by shared_from_this, so closing the pop-up during a read cannot
// destroy it; the view must therefore be owned by a shared_ptr, as openBookLog makes it.
void logView::load(adminScene& s, std::uint64_t cursor) {
  led.err.clear();
  // Taken once, so the poller and the request see the same path even though the filters can change
  // afterwards.
  const std::string at = path(cursor);
  const std::uint64_t n = pages.begin(poller::clock::now(), at);
  std::weak_ptr<char> life = s.life;
  s.callT(std::chrono::seconds(45), "GET", at, std::nullopt,
          [self = shared_from_this(), life, cursor, n](adminReply r) {
            // The scene's life is tested before anything else. accept then turns away a reply that
            // a later read has overtaken, so it can neither replace nor extend the list.
            if (life.expired() || !self->pages.accept(n, r.has_value())) return;
            if (!r) {
              // A failed read sets only the error line: the entries, total and cursor stay as the
              // last good reply left them.
              self->led.err = adminError(r.error());
              return;
            }
            self->apply(*r, cursor);
          });
}

void logView::apply(const json& r, std::uint64_t cursor) {
  // Cleared here rather than in load, so the old list stays on screen until the new first page has
  // arrived.
  if (cursor == 0) entries.clear();
  for (const json& e : ja(loose::at(r, "entries"))) entries.push_back(loose::record(e));
  total = loose::whole(r, "total");
  // A cursor past the 64-bit range (or not finite) names no page: none,
  // rather than a cast out of range.
  const double n = loose::number(r, "next");
  // The bound is 2^64, the first double too large for the cursor's type. A NaN fails the
  // comparison with 0 and so also gives 0.
  next = n > 0 && n < 18446744073709551616.0 ? static_cast<std::uint64_t>(n) : 0;
  audit = loose::record(r, "audit");
  switch (kind) {
    case bookKind::billing:
      onHold = loose::flag(r, "on_hold");
      openAttempts = loose::whole(r, "open_attempts");
      break;
    case bookKind::qmc:
      summary = loose::record(r, "summary");
      break;
    case bookKind::item: {
      const json& h = loose::at(r, "held");
      // Anything but an array becomes an empty one, which draw shows as "Nothing."
      held = h.is_array() ? h : json::array();
      refundable = loose::record(r, "refundable");
      break;
    }
  }
}

void logView::openEntry(adminScene& s, const std::string& id) { led.open(s, id, shared_from_this()); }

// Shows either the opened entry on top of the stack or the list, never both. The entry page leaves
// the list's state alone, so going back finds it as it was.
void logView::draw(adminScene& s, pane& p) {
  auto open = [this, &s](const std::string& id) { openEntry(s, id); };
  if (!led.stack.empty()) {
    drawLedgerEntryPage(p, led.stack, led.err, open);
    return;
  }
  const member& m = memberOf(kind);
  p.textBlockW(m.intro, 14, colDim, p.w);
  if (!led.err.empty()) p.textBlockW(led.err, 14, colBad, p.w);
  switch (kind) {
    case bookKind::billing:
      if (onHold) p.textBlockW("This account is ON HOLD.", 14, colBad, p.w);
      if (audit)
        auditLines(p, *audit, "The three logs check out and agree with each other.", "The audit found problems:");
      if (openAttempts > 0) p.dim(fmt::format("{} charge attempt(s) have no result yet.", openAttempts));
      break;
    case bookKind::qmc:
      if (summary) {
        p.kv("QMC now", fmt::format("{} (paid for {}, earned {})", commas(loose::number(*summary, "total")),
                                    commas(loose::number(*summary, "paid")), commas(loose::number(*summary, "earned"))));
        auditLines(p, audit ? *audit : json::object(),
                   "The log checks out: it adds up to the balance and nothing has been changed.",
                   "The log does NOT check out:");
      }
      break;
    case bookKind::item:
      if (audit) {
        auditLines(p, *audit, "The log checks out: nothing has been changed and no use was left uncovered.",
                   "The log does NOT check out:");
        p.h3("What the player holds now");
        p.nl();
        // The conditional makes a temporary copy, which the const reference keeps alive to the end
        // of this block.
        const json& h = held ? *held : json::array();
        if (h.empty()) p.dim("Nothing.");
        for (const json& one : h) p.dim(heldLine(loose::record(one)));
        refundableLines(p, refundable ? *refundable : json::object());
      }
      break;
  }
  p.nl();
  p.gap(6);
  // The dropdown and boxes must use the same ids that query reads, or a filter would be shown but
  // not sent.
  p.dropdown(m.drop, m.caption, *m.opts, "");
  for (const filterBox& b : m.boxes) p.input(b.id, b.label, b.width, b.max);
  // Off while a page is being read. Searching starts again from cursor 0, since the old cursor
  // belongs to the previous list.
  if (notedButton(p, "Search", m.key + std::string(".search"), !loading(), "good")) load(s, 0);
  p.nl();
  p.gap(4);
  // Only a read with nothing to show yet hides the rest; a later one leaves the current rows
  // standing.
  if (loading() && entries.empty()) {
    p.dim("Reading the log...");
    return;
  }
  // total is the server's count over all pages, so it can exceed the rows below: 31 matches with
  // 25 loaded, for example.
  p.dim(fmt::format("{} entr{} match.", total, total == 1 ? "y" : "ies"));
  int row = 0;
  for (const json& e : entries) {
    p.label(fmtMs(loose::number(e, "at")), colDim);
    const std::string ekind = loose::text(e, "kind"), status = loose::text(e, "status");
    switch (kind) {
      case bookKind::billing: {
        // A hold is red only while being put on; its lifting, status "off", is drawn plain.
        const bool bad = status == "failed" || status == "denied" || status == "unprocessed" ||
                         (ekind == "hold" && status == "on");
        p.label(billingWhat(e), bad ? colBad : colText);
        break;
      }
      case bookKind::qmc:
        p.label(qmcWhat(e), colText);
        p.label(qmcSigned(e), ekind == "debit" ? colBad : colText);
        p.label("balance " + commas(loose::number(e, "balance")), colDim);
        break;
      case bookKind::item: {
        std::string item = loose::text(e, "item_name");
        if (item.empty()) item = loose::text(e, "item");
        p.label(itemWhat(e), colText);
        p.label(fmt::format("{} x {}", commas(loose::number(e, "n")), item), colGold);
        p.label(whereOf(e), colDim);
        break;
      }
    }
    // The row number restarts each frame and equals the entry's index, so the first item row's
    // button is "itemlog.details.0".
    if (notedButton(p, "Details", fmt::format("{}.details.{}", m.key, row++))) openEntry(s, loose::text(e, "id"));
    p.nl();
    if (kind == bookKind::item && !loose::text(e, "summary").empty()) p.dim(loose::text(e, "summary"));
  }
  // A next of 0 means the last page is loaded, and the button is then not drawn at all.
  if (next != 0 && notedButton(p, "Older entries", m.key + std::string(".older"), !loading())) load(s, next);
}

// The pop-up's draw function holds the view, so a caller may drop the returned pointer. The pop-up
// is set before the read starts and shows the waiting line until the first page comes.
std::shared_ptr<logView> openBookLog(adminScene& s, bookKind kind, std::int64_t account, const std::string& name) {
  auto v = std::make_shared<logView>();
  v->kind = kind;
  v->account = account;
  v->name = name;
  const member& m = memberOf(kind);
  s.gpop = adminPop{m.key, m.title + name, [v](adminScene& sc, pane& p) { v->draw(sc, p); }};
  v->load(s, 0);
  return v;
}

}  // namespace qm::desk
